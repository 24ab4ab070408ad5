// Blurs the target by depth around the focus point (depth of field).
#pragma once

#include "render/GLES2RendererPass.h"

class GLES2RendererDOFPass : public GLES2RendererPass {
public:
    struct Buffers {
        CGLESFrameBuffer *target;  // reads the picture, then writes it blurred: its target, else eFBOType_display
        CGLESFrameBuffer *gbuffer; // reads: eFBOType_gbuffer, positions
        CGLESFrameBuffer *dof;     // writes: eFBOType_dof, the picture blurred (eFBOType_blur in between)
    };

    explicit GLES2RendererDOFPass(GLES2Renderer *renderer, CGLESFrameBuffer *frameBuffer = nullptr)
        : GLES2RendererPass(renderer, frameBuffer) {}

    bool render(GLES2Renderer *renderer, GLES2World *world) override;
    const char *getClassName() const override { return "GLES2RendererDOFPass"; }
};
