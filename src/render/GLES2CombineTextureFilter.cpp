#include "render/GLES2CombineTextureFilter.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"

bool GLES2CombineTextureFilter::combineTextures(GLES2Renderer *, CGLESTexture *texture0, CGLESTexture *texture1,
                                                CGLESFrameBuffer *destination, int mode) {
    if (!CGLESTexture::IsValidTexture(texture0) || !CGLESTexture::IsValidTexture(texture1) ||
        !CGLESFrameBuffer::IsValidFrameBuffer(destination)) {
        return false;
    }
    GLES2Shader *program = GLES2ShaderManager::GetShader(504);
    GLES2SaveRestoreShader scope(program);
    if (!scope.isValid()) {
        return false;
    }
    texture0->bindTexture(0);
    texture1->bindTexture(1);
    program->setUniform1i("u_combine_texture_0_unit", texture0->getBindTextureUnit());
    program->setUniform1i("u_combine_texture_1_unit", texture1->getBindTextureUnit());
    program->setUniform1i("u_combine_mode", mode);
    bool ok = CGLESFrameBuffer::DrawRectInFrameBuffer(destination, 0.0f, 0.0f, (float)destination->getWidth(),
                                                      (float)destination->getHeight(), false, false);
    texture0->unBindTexture();
    texture1->unBindTexture();
    return ok;
}
