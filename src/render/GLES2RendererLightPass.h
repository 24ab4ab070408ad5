// Accumulates the lights' deferred contributions into the light frame buffer (8).
#pragma once

#include "render/GLES2RendererPass.h"

class GLES2RendererLightPass : public GLES2RendererPass {
public:
    explicit GLES2RendererLightPass(GLES2Renderer *renderer, CGLESFrameBuffer *frameBuffer = nullptr)
        : GLES2RendererPass(renderer, frameBuffer) {}

    bool render(GLES2Renderer *renderer, GLES2World *world) override;
    const char *getClassName() const override { return "GLES2RendererLightPass"; }
};
