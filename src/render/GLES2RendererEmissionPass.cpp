#include "render/GLES2RendererEmissionPass.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "render/GLES2BlurFilter.h"
#include "render/GLES2PaintFilter.h"
#include "render/GLES2Renderer.h"

bool GLES2RendererEmissionPass::render(GLES2Renderer *renderer, GLES2World *) {
    if (renderer == nullptr || !renderer->isGLVersionAtLeast3()) {
        return false;
    }
    // Nothing glows while material emission is off (day): no glow buffer,
    // so the final pass leaves the glow out.
    if (!renderer->isMaterialEmission()) {
        disposeFrameBuffer(renderer, eFBOType_emission);
        return true;
    }
    auto *paint = dynamic_cast<GLES2PaintFilter *>(getRendererFilter(renderer, 4));
    auto *blur = dynamic_cast<GLES2BlurFilter *>(getRendererFilter(renderer, 1));
    if (paint == nullptr || blur == nullptr) {
        return false;
    }
    CGLESFrameBuffer *gbuffer = findFrameBuffer(renderer, eFBOType_gbuffer);
    CGLESFrameBuffer *emission = createFrameBuffer(renderer, eFBOType_emission);
    if (gbuffer == nullptr || emission == nullptr) {
        return false;
    }
    if (CGLESTexture *glow = gbuffer->getTextureByRole(2)) {
        paint->copyTextureToFrameBuffer(glow, emission, 1, true);
    }
    float x = gbuffer->getWidth() > 0 ? (float)emission->getWidth() / (float)gbuffer->getWidth() : 0.0f;
    blur->blurFrameBuffer(renderer, emission, emission, 2.0f * x);
    blur->blurFrameBuffer(renderer, emission, emission, 10.0f * x);
    adoptFrameBuffer(emission);
    return true;
}
