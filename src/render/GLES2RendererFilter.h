// Base of the post-process filters: small drawing objects that run one
// shader program over full-frame quads to turn textures and frame buffers
// into other frame buffers. The renderer keeps one filter of each kind.
#pragma once

#include "render/GLES2Renderer.h"

#include <vector>

class GLES2RendererFilter {
public:
    GLES2RendererFilter() = default;
    virtual ~GLES2RendererFilter();

    GLES2RendererFilter(const GLES2RendererFilter &) = delete;
    GLES2RendererFilter &operator=(const GLES2RendererFilter &) = delete;

    // Makes the slot hold a frame buffer of the size (one colour texture of
    // the kind). True when a new one was made; a slot already holding that
    // size is reused, one of another size is replaced.
    static bool createTmpFrameBuffer(int width, int height, int kind, GLES2Renderer::FrameBufferPtr &slot);
    static bool createTmpFrameBuffer(int width, int height, const std::vector<GLES2RendererAttachment> &attachments,
                                     GLES2Renderer::FrameBufferPtr &slot);
    // Deletes what the slot holds and empties it; always false.
    static bool deleteTmpFrameBuffer(GLES2Renderer::FrameBufferPtr &slot);

    CGLESFrameBuffer *getTmpFrameBuffer() const { return _tmpFrameBuffer.get(); }

protected:
    GLES2Renderer::FrameBufferPtr _tmpFrameBuffer;

private:
    // False when the slot can be kept; otherwise empties it (with the warning
    // when it held another size).
    static bool prepareSlot(int width, int height, GLES2Renderer::FrameBufferPtr &slot);
};
