// Lets the world draw its stencil content before the colour passes.
#pragma once

#include "render/GLES2RendererPass.h"

class GLES2RendererStencilPass : public GLES2RendererPass {
public:
    struct Buffers {
        // writes: its target; without one the G-buffer while deferred
        // shading is on, else the frame buffer bound at the time (none)
        CGLESFrameBuffer *target;
    };

    explicit GLES2RendererStencilPass(GLES2Renderer *renderer, CGLESFrameBuffer *frameBuffer = nullptr)
        : GLES2RendererPass(renderer, frameBuffer) {}

    bool render(GLES2Renderer *renderer, GLES2World *world) override;
    const char *getClassName() const override { return "GLES2RendererStencilPass"; }
};
