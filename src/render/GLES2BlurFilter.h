// Separable blur of a frame buffer or a texture into a frame buffer: a
// horizontal pass into a temporary frame buffer, then a vertical pass into
// the destination (program 501).
#pragma once

#include "render/GLES2RendererFilter.h"

#include <cstdint>

class CGLESTexture;

class GLES2BlurFilter : public GLES2RendererFilter {
public:
    GLES2BlurFilter() = default;
    ~GLES2BlurFilter() override;

    // Source and destination may be the same frame buffer. True when the
    // program was current and the passes were issued.
    virtual bool blurFrameBuffer(GLES2Renderer *renderer, CGLESFrameBuffer *source, CGLESFrameBuffer *destination,
                                 float radius);
    // drawBuffer: the colour attachment of the destination written (GL_COLOR_ATTACHMENT0 + i).
    virtual bool blurTexture(GLES2Renderer *renderer, CGLESTexture *source, CGLESFrameBuffer *destination,
                             uint32_t drawBuffer, float radius);

    // Blurs a texture larger than the destination at the destination's size:
    // the first pass reads the texture itself, where its linear filter gives
    // each texel of the destination's size what a copy down to that size
    // would hold, so no copy is drawn first. Radius in destination texels.
    bool blurTextureDown(GLES2Renderer *renderer, CGLESTexture *source, CGLESFrameBuffer *destination, float radius);

    CGLESFrameBuffer *getTmpTextureFrameBuffer() const { return _tmpTextureFrameBuffer.get(); }

protected:
    // The horizontal pass from the source (frame buffer, else texture) into
    // the slot's temporary frame buffer of width x height, then the vertical
    // pass into the destination (drawBuffer 0: its first attachment).
    bool blurTwoPasses(GLES2Renderer *renderer, CGLESFrameBuffer *sourceFrameBuffer, CGLESTexture *sourceTexture,
                       GLES2Renderer::FrameBufferPtr &slot, CGLESFrameBuffer *destination, uint32_t drawBuffer,
                       float radius, int width, int height);

    // Used when the source is a texture.
    GLES2Renderer::FrameBufferPtr _tmpTextureFrameBuffer;
};
