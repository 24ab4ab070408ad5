#include "render/GLES2RendererShadowMapPass.h"

#include "render/GLES2Renderer.h"

bool GLES2RendererShadowMapPass::render(GLES2Renderer *renderer, GLES2World *world) {
    if (renderer == nullptr) {
        return false;
    }
    CGLESFrameBuffer *frameBuffer = createFrameBuffer(renderer, eFBOType_shadowmap);
    if (frameBuffer == nullptr) {
        return false;
    }
    renderer->drawShadowMapPass(world, frameBuffer);
    adoptFrameBuffer(frameBuffer);
    return true;
}
