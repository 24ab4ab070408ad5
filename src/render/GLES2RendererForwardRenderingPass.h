// Draws the world with the default program (the picture without the G-buffer).
#pragma once

#include "render/GLES2RendererPass.h"

class GLES2RendererForwardRenderingPass : public GLES2RendererPass {
public:
    struct Buffers {
        CGLESFrameBuffer *target; // writes: its target (none: the frame buffer bound at the time)
    };

    explicit GLES2RendererForwardRenderingPass(GLES2Renderer *renderer, CGLESFrameBuffer *frameBuffer = nullptr)
        : GLES2RendererPass(renderer, frameBuffer) {}

    bool render(GLES2Renderer *renderer, GLES2World *world) override;
    // The program the pass draws with: the default one, or (for the default
    // Gouraud program) its variant without the clip test, and also without the
    // shadow lookup while shadows are off, as the GL state stands now.
    static GLES2ShaderId ForwardProgramId();
    const char *getClassName() const override { return "GLES2RendererForwardRenderingPass"; }
};
