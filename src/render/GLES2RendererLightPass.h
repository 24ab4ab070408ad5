// Adds the lamps' light up, lamp by lamp, at the G-buffer's surfaces.
#pragma once

#include "render/GLES2RendererPass.h"

class GLES2RendererLightPass : public GLES2RendererPass {
public:
    struct Buffers {
        CGLESFrameBuffer *gbuffer; // reads: eFBOType_gbuffer, positions, normals and material colour
        CGLESFrameBuffer *light;   // writes: eFBOType_light, the light added up
    };

    explicit GLES2RendererLightPass(GLES2Renderer *renderer, CGLESFrameBuffer *frameBuffer = nullptr)
        : GLES2RendererPass(renderer, frameBuffer) {}

    bool render(GLES2Renderer *renderer, GLES2World *world) override;
    const char *getClassName() const override { return "GLES2RendererLightPass"; }
};
