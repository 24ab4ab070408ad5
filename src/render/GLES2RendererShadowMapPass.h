// Draws the light's depth into the shadow map (frame buffer 2).
#pragma once

#include "render/GLES2RendererPass.h"

class GLES2RendererShadowMapPass : public GLES2RendererPass {
public:
    explicit GLES2RendererShadowMapPass(GLES2Renderer *renderer, CGLESFrameBuffer *frameBuffer = nullptr)
        : GLES2RendererPass(renderer, frameBuffer) {}

    bool render(GLES2Renderer *renderer, GLES2World *world) override;
    const char *getClassName() const override { return "GLES2RendererShadowMapPass"; }
};
