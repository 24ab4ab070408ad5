#include "render/GLES2RendererDOFPass.h"

#include "render/GLES2Renderer.h"

bool GLES2RendererDOFPass::render(GLES2Renderer *renderer, GLES2World *) {
    if (renderer == nullptr || !renderer->isGLVersionAtLeast3()) {
        return false;
    }
    CGLESFrameBuffer *target = getTargetOrDisplay(renderer);
    CGLESFrameBuffer *gbuffer = findFrameBuffer(renderer, eFBOType_gbuffer);
    CGLESFrameBuffer *dof = createFrameBuffer(renderer, eFBOType_dof);
    if (target == nullptr || gbuffer == nullptr || dof == nullptr) {
        return false;
    }
    bool ok = renderer->drawDOFPass(target, gbuffer, dof);
    if (ok) {
        ok = renderer->copyFrameBuffer(dof, target);
    }
    adoptFrameBuffer(target);
    return ok;
}
