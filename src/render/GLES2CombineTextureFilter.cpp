/*
 * Draws a rectangle the size of the destination with a program that samples two textures, and
 * returns the result of that draw. The textures are bound to units 0 and 1 just for the draw.
 */
#include "render/GLES2CombineTextureFilter.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "render/GLES2RenderIds.h"

namespace {

// Uniforms set every frame, their locations looked up once per program.
CGLESUniformName kUniformCombineTexture0Unit("u_combine_texture_0_unit");
CGLESUniformName kUniformCombineTexture1Unit("u_combine_texture_1_unit");
CGLESUniformName kUniformCombineMode("u_combine_mode");

} // namespace

bool GLES2CombineTextureFilter::combineTextures(GLES2Renderer *, CGLESTexture *texture0, CGLESTexture *texture1,
                                                CGLESFrameBuffer *destination, int mode) {
    // The checks come before any binding, so a false return from here or from the scope leaves no
    // texture bound.
    if (!CGLESTexture::IsValidTexture(texture0) || !CGLESTexture::IsValidTexture(texture1) ||
        !CGLESFrameBuffer::IsValidFrameBuffer(destination)) {
        return false;
    }
    GLES2Shader *program = GLES2ShaderManager::GetShader(GLES2ShaderId::kCombineTexture);
    GLES2SaveRestoreShader scope(program);
    if (!scope.isValid()) {
        return false;
    }
    texture0->bindTexture(0);
    texture1->bindTexture(1);
    // A sampler uniform takes a unit index, not a texture name, so the units are asked for after
    // binding.
    program->setUniform1i(kUniformCombineTexture0Unit, texture0->getBindTextureUnit());
    program->setUniform1i(kUniformCombineTexture1Unit, texture1->getBindTextureUnit());
    program->setUniform1i(kUniformCombineMode, mode);
    // The result is kept so that both textures are unbound after a failed draw too.
    bool ok = CGLESFrameBuffer::DrawRectInFrameBuffer(destination, 0.0f, 0.0f, (float)destination->getWidth(),
                                                      (float)destination->getHeight(), false, false);
    texture0->unBindTexture();
    texture1->unBindTexture();
    return ok;
}
