// The glow: the G-buffer's lit colour blurred into the half-size emission frame buffer (9), by day
// and by night alike; the final pass brightens the picture where the glow reaches beyond it.
#pragma once

#include "render/GLES2RendererPass.h"

class GLES2RendererEmissionPass : public GLES2RendererPass {
public:
    struct Buffers {
        CGLESFrameBuffer *gbuffer;  // reads: eFBOType_gbuffer, the lit colour
        CGLESFrameBuffer *emission; // writes: eFBOType_emission, the glow
    };

    explicit GLES2RendererEmissionPass(GLES2Renderer *renderer, CGLESFrameBuffer *frameBuffer = nullptr)
        : GLES2RendererPass(renderer, frameBuffer) {}

    bool render(GLES2Renderer *renderer, GLES2World *world) override;
    const char *getClassName() const override { return "GLES2RendererEmissionPass"; }
};
