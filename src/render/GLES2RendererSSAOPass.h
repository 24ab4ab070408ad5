// Computes screen-space ambient occlusion from the G-buffer.
#pragma once

#include "render/GLES2RendererPass.h"

class GLES2RendererSSAOPass : public GLES2RendererPass {
public:
    struct Buffers {
        CGLESFrameBuffer *gbuffer; // reads: eFBOType_gbuffer, positions and normals
        CGLESFrameBuffer *ssao;    // writes: eFBOType_ssao, the occlusion
    };

    explicit GLES2RendererSSAOPass(GLES2Renderer *renderer, CGLESFrameBuffer *frameBuffer = nullptr)
        : GLES2RendererPass(renderer, frameBuffer) {}

    bool render(GLES2Renderer *renderer, GLES2World *world) override;
    const char *getClassName() const override { return "GLES2RendererSSAOPass"; }
};
