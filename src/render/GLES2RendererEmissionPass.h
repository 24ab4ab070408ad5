// Copies the G-buffer's emissive content into the half-size emission frame buffer (9) and blurs it;
// while the renderer's material emission is off nothing glows and the buffer is let go instead.
#pragma once

#include "render/GLES2RendererPass.h"

class GLES2RendererEmissionPass : public GLES2RendererPass {
public:
    explicit GLES2RendererEmissionPass(GLES2Renderer *renderer, CGLESFrameBuffer *frameBuffer = nullptr)
        : GLES2RendererPass(renderer, frameBuffer) {}

    bool render(GLES2Renderer *renderer, GLES2World *world) override;
    const char *getClassName() const override { return "GLES2RendererEmissionPass"; }
};
