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
    float x = gbuffer->getWidth() > 0 ? (float)emission->getWidth() / (float)gbuffer->getWidth() : 0.0f;
    if (CGLESTexture *glow = gbuffer->getTextureByRole(2)) {
        // The first blur reads the lit colour itself at the glow buffer's
        // size: the same picture as copying it down first, without the copy.
        blur->blurTextureDown(renderer, glow, emission, 2.0f * x);
    } else {
        blur->blurFrameBuffer(renderer, emission, emission, 2.0f * x);
    }
    blur->blurFrameBuffer(renderer, emission, emission, 10.0f * x);
    adoptFrameBuffer(emission);
    return true;
}
