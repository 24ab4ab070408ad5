#include "render/GLES2RendererStencilPass.h"

#include "render/GLES2Renderer.h"

bool GLES2RendererStencilPass::render(GLES2Renderer *renderer, GLES2World *world) {
    if (renderer == nullptr) {
        return false;
    }
    CGLESFrameBuffer *frameBuffer = getFrameBuffer();
    if (frameBuffer == nullptr && renderer->isRenderFlag(GLES2RenderFlag::kDeferred)) {
        frameBuffer = createFrameBuffer(renderer, eFBOType_gbuffer);
    }
    renderer->drawStencilPass(world, frameBuffer);
    adoptFrameBuffer(frameBuffer);
    return true;
}
