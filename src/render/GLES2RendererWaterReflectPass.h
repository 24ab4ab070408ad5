// Draws the world mirrored in the plane y = 0 for the water program, only
// where the water can show it.
#pragma once

#include "render/GLES2RendererPass.h"

class GLES2RendererWaterReflectPass : public GLES2RendererPass {
public:
    struct Buffers {
        CGLESFrameBuffer *reflection; // writes: eFBOType_reflect, the mirrored picture at half size
    };

    explicit GLES2RendererWaterReflectPass(GLES2Renderer *renderer, CGLESFrameBuffer *frameBuffer = nullptr)
        : GLES2RendererPass(renderer, frameBuffer) {}

    bool render(GLES2Renderer *renderer, GLES2World *world) override;
    const char *getClassName() const override { return "GLES2RendererWaterReflectPass"; }
};
