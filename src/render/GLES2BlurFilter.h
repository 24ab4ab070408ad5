// Separable blur of a frame buffer or a texture into a frame buffer.
#pragma once

#include "render/GLES2RendererFilter.h"

class GLES2BlurFilter : public GLES2RendererFilter {
public:
    GLES2BlurFilter() = default;
    ~GLES2BlurFilter() override;

protected:
    // Used when the source is a texture.
    GLES2Renderer::FrameBufferPtr _tmpTextureFrameBuffer;
};
