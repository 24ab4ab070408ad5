#include "render/GLES2RendererEmissionPass.h"

#include "core/CGLESFrameBuffer.h"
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
    // The emissive texture (role 2) is copied into the emission buffer and
    // blurred twice once the paint and blur filters draw.
    adoptFrameBuffer(emission);
    return true;
}
