// Brush painting with selectable blend modes, fills and texture copies into
// frame buffers (programs 502 and 503). The terrain painting of the game
// makes paint filters of its own as plain values; nothing here needs the
// renderer's filter table.
#pragma once

#include "platform/GLKMath.h"
#include "render/GLES2RendererFilter.h"

class CGLESTexture;

class GLES2PaintFilter : public GLES2RendererFilter {
public:
    GLES2PaintFilter() = default;
    ~GLES2PaintFilter() override = default;

    // Colours are r, g, b, a; a missing texture matrix means the identity.
    // Rectangles are GL pixel coordinates (origin at the lower left).

    // Paints into the frame buffer bound now, sized by the renderer's render size.
    virtual bool paintRenderTarget(GLES2Renderer *renderer, CGLESTexture *brush, int blendMode,
                                   const GLKMatrix4 *textureMatrix, float centreX, float centreY, float width,
                                   float height, const float colour[4]);
    // The brush over the whole frame buffer.
    virtual bool paintFrameBuffer(CGLESFrameBuffer *frameBuffer, CGLESTexture *brush, int blendMode,
                                  const GLKMatrix4 *textureMatrix, const float colour[4]);
    // The brush over the pixel rectangle (trunc(cx - w/2), trunc(cy - h/2), trunc(w), trunc(h)).
    virtual bool paintBrush(CGLESFrameBuffer *frameBuffer, CGLESTexture *brush, int blendMode,
                            const GLKMatrix4 *textureMatrix, float centreX, float centreY, float width, float height,
                            const float colour[4]);
    virtual bool fillFrameBuffer(CGLESFrameBuffer *frameBuffer, const float colour[4]);
    // Copies the texture over the whole frame buffer; reversed flips it vertically.
    virtual bool copyTextureToFrameBuffer(CGLESTexture *texture, CGLESFrameBuffer *frameBuffer, int unused,
                                          bool reversed);
    // The unit the brush is bound on, -1 when it is absent or cannot be bound.
    virtual int bindBrushTexture(CGLESTexture *texture);
    virtual void setBrushUniforms(GLES2Shader *shader, int unit, const GLKMatrix4 *textureMatrix,
                                  const float colour[4]);
    // 1 replaces, 4 subtracts in reverse, 5 keeps the maximum, 6 the minimum;
    // the other modes blend by source alpha.
    virtual void setBlendMode(int mode);
    virtual void resetBlendMode();

private:
    // Draws the brush into the pixel rectangle of a frame size, in the given
    // frame buffer (none: the one bound now).
    bool drawBrush(CGLESFrameBuffer *frameBuffer, int frameWidth, int frameHeight, CGLESTexture *brush, int blendMode,
                   const GLKMatrix4 *textureMatrix, const float rect[4], const float colour[4], bool reversed);
};
