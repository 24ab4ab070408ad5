#include "render/GLES2RendererLightPass.h"

#include "render/GLES2Renderer.h"

bool GLES2RendererLightPass::render(GLES2Renderer *renderer, GLES2World *) {
    if (renderer == nullptr || !renderer->isGLVersionAtLeast3()) {
        return false;
    }
    CGLESFrameBuffer *gbuffer = findFrameBuffer(renderer, eFBOType_gbuffer);
    CGLESFrameBuffer *light = createFrameBuffer(renderer, eFBOType_light);
    if (gbuffer == nullptr || light == nullptr) {
        return false;
    }
    renderer->drawLightPass(gbuffer, light);
    adoptFrameBuffer(light);
    return true;
}
