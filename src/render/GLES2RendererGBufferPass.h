// Draws the world into the G-buffer with the G-buffer program: material
// colour, world position, world normal and lit colour, one texture each.
#pragma once

#include "render/GLES2RendererPass.h"

class GLES2RendererGBufferPass : public GLES2RendererPass {
public:
    struct Buffers {
        CGLESFrameBuffer *gbuffer; // writes: eFBOType_gbuffer, its textures' roles GLES2GBufferRole::kGBufferRoles
    };

    explicit GLES2RendererGBufferPass(GLES2Renderer *renderer, CGLESFrameBuffer *frameBuffer = nullptr)
        : GLES2RendererPass(renderer, frameBuffer) {}

    bool render(GLES2Renderer *renderer, GLES2World *world) override;
    const char *getClassName() const override { return "GLES2RendererGBufferPass"; }
};
