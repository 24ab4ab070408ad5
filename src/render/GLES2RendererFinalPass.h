// Composes albedo, diffuse, light, occlusion and emission into the target.
#pragma once

#include "render/GLES2RendererPass.h"

class GLES2RendererFinalPass : public GLES2RendererPass {
public:
    explicit GLES2RendererFinalPass(GLES2Renderer *renderer, CGLESFrameBuffer *frameBuffer = nullptr)
        : GLES2RendererPass(renderer, frameBuffer) {}

    bool render(GLES2Renderer *renderer, GLES2World *world) override;
    const char *getClassName() const override { return "GLES2RendererFinalPass"; }
};
