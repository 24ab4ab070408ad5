// Draws the light's depth into the shadow map, seen from the world's main
// light over the whole world.
#pragma once

#include "render/GLES2RendererPass.h"

class GLES2RendererShadowMapPass : public GLES2RendererPass {
public:
    struct Buffers {
        CGLESFrameBuffer *shadowMap; // writes: eFBOType_shadowmap, the light's depth
    };

    explicit GLES2RendererShadowMapPass(GLES2Renderer *renderer, CGLESFrameBuffer *frameBuffer = nullptr)
        : GLES2RendererPass(renderer, frameBuffer) {}

    bool render(GLES2Renderer *renderer, GLES2World *world) override;
    const char *getClassName() const override { return "GLES2RendererShadowMapPass"; }
};
