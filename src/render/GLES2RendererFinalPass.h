// Composes albedo, diffuse, light, occlusion and emission into the target.
#pragma once

#include "render/GLES2RendererPass.h"

class GLES2RendererFinalPass : public GLES2RendererPass {
public:
    // Each read buffer may be missing: what it would add is left out.
    struct Buffers {
        CGLESFrameBuffer *target;   // writes: its target, else eFBOType_display (none: the one bound)
        CGLESFrameBuffer *gbuffer;  // reads: eFBOType_gbuffer, material colour and lit colour
        CGLESFrameBuffer *light;    // reads: eFBOType_light
        CGLESFrameBuffer *ssao;     // reads: eFBOType_ssao
        CGLESFrameBuffer *emission; // reads: eFBOType_emission
    };

    explicit GLES2RendererFinalPass(GLES2Renderer *renderer, CGLESFrameBuffer *frameBuffer = nullptr)
        : GLES2RendererPass(renderer, frameBuffer) {}

    bool render(GLES2Renderer *renderer, GLES2World *world) override;
    const char *getClassName() const override { return "GLES2RendererFinalPass"; }
};
