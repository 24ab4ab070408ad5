// Combines two textures into a frame buffer (program 504): mode 0
// multiplies, 1 adds, others copy the first.
#pragma once

#include "render/GLES2RendererFilter.h"

class CGLESTexture;

class GLES2CombineTextureFilter : public GLES2RendererFilter {
public:
    GLES2CombineTextureFilter() = default;
    ~GLES2CombineTextureFilter() override = default;

    // The renderer is not used. The result is that of the draw.
    virtual bool combineTextures(GLES2Renderer *renderer, CGLESTexture *texture0, CGLESTexture *texture1,
                                 CGLESFrameBuffer *destination, int mode);
};
