// Computes screen-space ambient occlusion from the G-buffer into frame buffer 6.
#pragma once

#include "render/GLES2RendererPass.h"

class GLES2RendererSSAOPass : public GLES2RendererPass {
public:
    explicit GLES2RendererSSAOPass(GLES2Renderer *renderer, CGLESFrameBuffer *frameBuffer = nullptr)
        : GLES2RendererPass(renderer, frameBuffer) {}

    bool render(GLES2Renderer *renderer, GLES2World *world) override;
    const char *getClassName() const override { return "GLES2RendererSSAOPass"; }
};
