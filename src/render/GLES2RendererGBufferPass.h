// Draws the world into the G-buffer (frame buffer 3) with the G-buffer program.
#pragma once

#include "render/GLES2RendererPass.h"

class GLES2RendererGBufferPass : public GLES2RendererPass {
public:
    explicit GLES2RendererGBufferPass(GLES2Renderer *renderer, CGLESFrameBuffer *frameBuffer = nullptr)
        : GLES2RendererPass(renderer, frameBuffer) {}

    bool render(GLES2Renderer *renderer, GLES2World *world) override;
    const char *getClassName() const override { return "GLES2RendererGBufferPass"; }
};
