// The ambient occlusion pass and the renderer's occlusion step.
#include "render/GLES2RendererSSAOPass.h"

#include "core/CGLESFrameBuffer.h"
#include "render/GLES2Renderer.h"
#include "render/GLES2SSAOFilter.h"

// Gathers the two buffers before any drawing; false means one was not to be had, and then nothing
// is drawn or adopted.
bool GLES2RendererSSAOPass::render(GLES2Renderer *renderer, GLES2World *) {
    if (renderer == nullptr || !renderer->isGLVersionAtLeast3()) {
        return false;
    }
    const Buffers buffers = {findFrameBuffer(renderer, eFBOType_gbuffer), createFrameBuffer(renderer, eFBOType_ssao)};
    if (buffers.gbuffer == nullptr || buffers.ssao == nullptr) {
        return false;
    }
    renderer->drawSSAOPass(buffers.gbuffer, buffers.ssao);
    adoptFrameBuffer(buffers.ssao);
    return true;
}

// ---- the renderer's occlusion step ----

bool GLES2Renderer::drawSSAOPass(CGLESFrameBuffer *gbuffer, CGLESFrameBuffer *ssao) {
    if (!isGLVersionAtLeast3() || gbuffer == nullptr || ssao == nullptr) {
        return false;
    }
    // The cast gives null both for no filter and for one of another type, so either case ends
    // here.
    auto *filter = dynamic_cast<GLES2SSAOFilter *>(getRendererFilter(GLES2FilterKind::kSSAO));
    // The width check also keeps the division below from a zero divisor.
    if (filter == nullptr || gbuffer->getWidth() <= 0) {
        return false;
    }
    // The blur grows with the occlusion buffer's share of the G-buffer's width: 960 over 1920
    // gives r = 0.5 and blur 2.0, while equal widths give 0, which makes applySSAO skip the blur.
    float r = (float)ssao->getWidth() / (float)gbuffer->getWidth();
    return filter->applySSAO(this, gbuffer, ssao, 5.0f, 0.5f, r < 1.0f ? 4.0f * r : 0.0f);
}
