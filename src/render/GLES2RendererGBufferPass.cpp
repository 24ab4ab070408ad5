#include "render/GLES2RendererGBufferPass.h"

#include "render/GLES2Renderer.h"

bool GLES2RendererGBufferPass::render(GLES2Renderer *renderer, GLES2World *world) {
    if (renderer == nullptr || !renderer->isGLVersionAtLeast3()) {
        return false;
    }
    CGLESFrameBuffer *frameBuffer = createFrameBuffer(renderer, eFBOType_gbuffer);
    if (frameBuffer == nullptr) {
        return false;
    }
    int roles[4] = {0, 0, 0, 0};
    renderer->getGBufferTextureRoles(roles);
    renderer->drawGBufferPass(world, frameBuffer, roles);
    adoptFrameBuffer(frameBuffer);
    return true;
}
