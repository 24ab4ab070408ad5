/*
 * Keeps a pass's optional target frame buffer and forwards buffer and filter requests to the
 * renderer passed in. The target is not owned and may die between frames, so it is read through
 * getFrameBuffer, which forgets a dead one. A null renderer yields null or does nothing.
 */
#include "render/GLES2RendererPass.h"

#include "core/CGLESFrameBuffer.h"
#include "render/GLES2Renderer.h"

GLES2RendererPass::GLES2RendererPass(GLES2Renderer *renderer, CGLESFrameBuffer *frameBuffer)
    : _renderer(renderer), _frameBuffer(frameBuffer) {}

CGLESFrameBuffer *GLES2RendererPass::getFrameBuffer() {
    if (!CGLESFrameBuffer::IsValidFrameBuffer(_frameBuffer)) {
        _frameBuffer = nullptr;
    }
    return _frameBuffer;
}

void GLES2RendererPass::adoptFrameBuffer(CGLESFrameBuffer *frameBuffer) {
    // Asking through getFrameBuffer lets a dead target be replaced too, while a live one stays.
    if (getFrameBuffer() == nullptr) {
        _frameBuffer = frameBuffer;
    }
}

CGLESFrameBuffer *GLES2RendererPass::getTargetOrDisplay(GLES2Renderer *renderer) {
    CGLESFrameBuffer *target = getFrameBuffer();
    return target != nullptr ? target : findFrameBuffer(renderer, eFBOType_display);
}

CGLESFrameBuffer *GLES2RendererPass::createFrameBuffer(GLES2Renderer *renderer, int id) {
    return renderer != nullptr ? renderer->createFrameBuffer(id) : nullptr;
}

CGLESFrameBuffer *GLES2RendererPass::findFrameBuffer(GLES2Renderer *renderer, int id) {
    return renderer != nullptr ? renderer->findFrameBuffer(id) : nullptr;
}

void GLES2RendererPass::disposeFrameBuffer(GLES2Renderer *renderer, int id) {
    if (renderer != nullptr) {
        renderer->disposeFrameBuffer(id);
    }
}

GLES2RendererFilter *GLES2RendererPass::getRendererFilter(GLES2Renderer *renderer, int kind) {
    return renderer != nullptr ? renderer->getRendererFilter(kind) : nullptr;
}
