#include "render/GLES2BlurFilter.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"

namespace {

constexpr int kBlurProgram = 501;

} // namespace

GLES2BlurFilter::~GLES2BlurFilter() { deleteTmpFrameBuffer(_tmpTextureFrameBuffer); }

bool GLES2BlurFilter::blurFrameBuffer(GLES2Renderer *renderer, CGLESFrameBuffer *source, CGLESFrameBuffer *destination,
                                      float radius) {
    if (renderer == nullptr || !CGLESFrameBuffer::IsValidFrameBuffer(source)) {
        return false;
    }
    return blurTwoPasses(renderer, source, source->getTexture(0), _tmpFrameBuffer, destination, 0, radius);
}

bool GLES2BlurFilter::blurTexture(GLES2Renderer *renderer, CGLESTexture *source, CGLESFrameBuffer *destination,
                                  uint32_t drawBuffer, float radius) {
    if (renderer == nullptr || !CGLESTexture::IsValidTexture(source)) {
        return false;
    }
    return blurTwoPasses(renderer, nullptr, source, _tmpTextureFrameBuffer, destination, drawBuffer, radius);
}

bool GLES2BlurFilter::blurTwoPasses(GLES2Renderer *renderer, CGLESFrameBuffer *sourceFrameBuffer,
                                    CGLESTexture *sourceTexture, GLES2Renderer::FrameBufferPtr &slot,
                                    CGLESFrameBuffer *destination, uint32_t drawBuffer, float radius) {
    GLES2Shader *program = GLES2ShaderManager::GetShader(kBlurProgram);
    GLES2SaveRestoreShader scope(program);
    if (!scope.isValid()) {
        return false;
    }
    program->setUniform1f("u_blur_radius", radius);
    program->setUniform1i("u_blur_texture_unit", 0);
    if (sourceFrameBuffer != nullptr) {
        createTmpFrameBuffer(sourceFrameBuffer->getWidth(), sourceFrameBuffer->getHeight(),
                             CGLESFrameBuffer::kKindColor, slot);
    } else if (sourceTexture != nullptr) {
        createTmpFrameBuffer(sourceTexture->getWidth(), sourceTexture->getHeight(), CGLESFrameBuffer::kKindColor, slot);
    }
    CGLESFrameBuffer *tmp = slot.get();
    if (tmp != nullptr) {
        program->setUniform2f("u_blur_step", 1.0f, 0.0f);
        if (sourceFrameBuffer != nullptr) {
            renderer->drawFrameBufferImage(sourceFrameBuffer, tmp, 0, false, 0, nullptr);
        } else {
            renderer->drawTextureImage(sourceTexture, tmp, 0, false, 0, nullptr);
        }
    }
    // Without a temporary frame buffer this pass finds no source and draws nothing.
    program->setUniform2f("u_blur_step", 0.0f, 1.0f);
    const uint32_t drawBuffers[1] = {drawBuffer};
    renderer->drawFrameBufferImage(tmp, destination, 0, false, drawBuffer != 0 ? 1 : 0,
                                   drawBuffer != 0 ? drawBuffers : nullptr);
    return true;
}
