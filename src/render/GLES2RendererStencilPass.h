// Lets the world draw its stencil content before the colour passes.
#pragma once

#include "render/GLES2RendererPass.h"

class GLES2RendererStencilPass : public GLES2RendererPass {
public:
    explicit GLES2RendererStencilPass(GLES2Renderer *renderer, CGLESFrameBuffer *frameBuffer = nullptr)
        : GLES2RendererPass(renderer, frameBuffer) {}

    bool render(GLES2Renderer *renderer, GLES2World *world) override;
    const char *getClassName() const override { return "GLES2RendererStencilPass"; }
};
