#include "render/GLES2RendererEmissionPass.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "render/GLES2BlurFilter.h"
#include "render/GLES2PaintFilter.h"
#include "render/GLES2Renderer.h"

#include <cmath>

bool GLES2RendererEmissionPass::render(GLES2Renderer *renderer, GLES2World *) {
    if (renderer == nullptr || !renderer->isGLVersionAtLeast3()) {
        return false;
    }
    auto *paint = dynamic_cast<GLES2PaintFilter *>(getRendererFilter(renderer, GLES2FilterKind::kPaint));
    auto *blur = dynamic_cast<GLES2BlurFilter *>(getRendererFilter(renderer, GLES2FilterKind::kBlur));
    if (paint == nullptr || blur == nullptr) {
        return false;
    }
    const Buffers buffers = {findFrameBuffer(renderer, eFBOType_gbuffer),
                             createFrameBuffer(renderer, eFBOType_emission)};
    if (buffers.gbuffer == nullptr || buffers.emission == nullptr) {
        return false;
    }
    float x = buffers.gbuffer->getWidth() > 0 ? (float)buffers.emission->getWidth() / (float)buffers.gbuffer->getWidth()
                                              : 0.0f;
    if (CGLESTexture *glow = buffers.gbuffer->getTextureByRole(GLES2GBufferRole::kDiffuse)) {
        // The glow is the lit colour blurred by 2x, then by 10x. Blurs in a
        // row spread as one whose squared radius is the sum of theirs, so one
        // blur of that radius draws the same glow (within a level) at half
        // the cost; it reads the lit colour itself at the glow buffer's size,
        // which is what a copy down to that size would hold, so no copy is drawn.
        blur->blurTextureDown(renderer, glow, buffers.emission, std::sqrt(2.0f * 2.0f + 10.0f * 10.0f) * x);
    } else {
        blur->blurFrameBuffer(renderer, buffers.emission, buffers.emission, 2.0f * x);
        blur->blurFrameBuffer(renderer, buffers.emission, buffers.emission, 10.0f * x);
    }
    adoptFrameBuffer(buffers.emission);
    return true;
}
