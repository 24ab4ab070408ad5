#include "render/GLES2RendererSSAOPass.h"

#include "render/GLES2Renderer.h"

bool GLES2RendererSSAOPass::render(GLES2Renderer *renderer, GLES2World *) {
    if (renderer == nullptr || !renderer->isGLVersionAtLeast3()) {
        return false;
    }
    CGLESFrameBuffer *gbuffer = findFrameBuffer(renderer, eFBOType_gbuffer);
    CGLESFrameBuffer *ssao = createFrameBuffer(renderer, eFBOType_ssao);
    if (gbuffer == nullptr || ssao == nullptr) {
        return false;
    }
    renderer->drawSSAOPass(gbuffer, ssao);
    adoptFrameBuffer(ssao);
    return true;
}
