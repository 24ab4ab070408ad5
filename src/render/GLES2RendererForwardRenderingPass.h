// Draws the world with the default program into the target.
#pragma once

#include "render/GLES2RendererPass.h"

class GLES2RendererForwardRenderingPass : public GLES2RendererPass {
public:
    explicit GLES2RendererForwardRenderingPass(GLES2Renderer *renderer, CGLESFrameBuffer *frameBuffer = nullptr)
        : GLES2RendererPass(renderer, frameBuffer) {}

    bool render(GLES2Renderer *renderer, GLES2World *world) override;
    const char *getClassName() const override { return "GLES2RendererForwardRenderingPass"; }
};
