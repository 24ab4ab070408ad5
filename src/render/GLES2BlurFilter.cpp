/*
 * Blurs an image with one shader program in two draws, across into a temporary frame buffer and
 * then down into the destination. The public methods check their arguments, choose the working
 * size and the temporary slot, and leave the drawing to blurTwoPasses. blurTexture works in a slot
 * of its own, while the other two share _tmpFrameBuffer. A false result means that nothing was
 * drawn.
 */
#include "render/GLES2BlurFilter.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "render/GLES2RenderIds.h"

namespace {

// Uniforms set every frame, their locations looked up once per program.
CGLESUniformName kUniformBlurRadius("u_blur_radius");
CGLESUniformName kUniformBlurTextureUnit("u_blur_texture_unit");
CGLESUniformName kUniformBlurStep("u_blur_step");

} // namespace

// Only the slot declared by this class is released here; _tmpFrameBuffer is not declared in it.
GLES2BlurFilter::~GLES2BlurFilter() { deleteTmpFrameBuffer(_tmpTextureFrameBuffer); }

bool GLES2BlurFilter::blurFrameBuffer(GLES2Renderer *renderer, CGLESFrameBuffer *source, CGLESFrameBuffer *destination,
                                      float radius) {
    if (renderer == nullptr || !CGLESFrameBuffer::IsValidFrameBuffer(source)) {
        return false;
    }
    // The second pass reads only the temporary frame buffer, which is why the source may also be
    // the destination.
    return blurTwoPasses(renderer, source, source->getTexture(0), _tmpFrameBuffer, destination, 0, radius,
                         source->getWidth(), source->getHeight());
}

bool GLES2BlurFilter::blurTextureDown(GLES2Renderer *renderer, CGLESTexture *source, CGLESFrameBuffer *destination,
                                      float radius) {
    if (renderer == nullptr || !CGLESTexture::IsValidTexture(source) ||
        !CGLESFrameBuffer::IsValidFrameBuffer(destination)) {
        return false;
    }
    // The working size is the destination's, so the shrinking happens in the first pass.
    return blurTwoPasses(renderer, nullptr, source, _tmpFrameBuffer, destination, 0, radius, destination->getWidth(),
                         destination->getHeight());
}

bool GLES2BlurFilter::blurTexture(GLES2Renderer *renderer, CGLESTexture *source, CGLESFrameBuffer *destination,
                                  uint32_t drawBuffer, float radius) {
    if (renderer == nullptr || !CGLESTexture::IsValidTexture(source)) {
        return false;
    }
    return blurTwoPasses(renderer, nullptr, source, _tmpTextureFrameBuffer, destination, drawBuffer, radius,
                         source->getWidth(), source->getHeight());
}

bool GLES2BlurFilter::blurTwoPasses(GLES2Renderer *renderer, CGLESFrameBuffer *sourceFrameBuffer,
                                    CGLESTexture *sourceTexture, GLES2Renderer::FrameBufferPtr &slot,
                                    CGLESFrameBuffer *destination, uint32_t drawBuffer, float radius, int width,
                                    int height) {
    GLES2Shader *program = GLES2ShaderManager::GetShader(GLES2ShaderId::kBlur);
    GLES2SaveRestoreShader scope(program);
    if (!scope.isValid()) {
        return false;
    }
    // Uniforms go to the current program, so they are set only after the scope is known to be
    // valid.
    program->setUniform1f(kUniformBlurRadius, radius);
    program->setUniform1i(kUniformBlurTextureUnit, 0);
    createTmpFrameBuffer(width, height, CGLESFrameBuffer::kKindColor, slot);
    CGLESFrameBuffer *tmp = slot.get();
    if (tmp != nullptr) {
        // The program steps in texels of the texture it reads: a source wider
        // than the temporary frame buffer is stepped in the temporary's texels.
        int sourceWidth = sourceTexture != nullptr ? sourceTexture->getWidth() : width;
        // A source 1920 wide with a temporary 480 wide gives a step of 4, which is one temporary
        // texel. Equal widths give 1, and a width of 0 falls back to 1 instead of dividing by
        // zero.
        program->setUniform2f(kUniformBlurStep, width > 0 ? (float)sourceWidth / (float)width : 1.0f, 0.0f);
        if (sourceFrameBuffer != nullptr) {
            renderer->drawFrameBufferImage(sourceFrameBuffer, tmp, 0, false, 0, nullptr);
        } else {
            renderer->drawTextureImage(sourceTexture, tmp, 0, false, 0, nullptr);
        }
    }
    // Without a temporary frame buffer this pass finds no source and draws nothing.
    program->setUniform2f(kUniformBlurStep, 0.0f, 1.0f);
    // Zero is passed on as an empty list; any other value becomes a list of one, so
    // GL_COLOR_ATTACHMENT2 selects that attachment alone.
    const uint32_t drawBuffers[1] = {drawBuffer};
    renderer->drawFrameBufferImage(tmp, destination, 0, false, drawBuffer != 0 ? 1 : 0,
                                   drawBuffer != 0 ? drawBuffers : nullptr);
    return true;
}
