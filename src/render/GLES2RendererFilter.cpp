/*
 * Manages the temporary frame buffers that post-process filters draw through. Both creation
 * methods first ask prepareSlot whether the slot needs a new buffer, and allocate only if it does.
 * A matching size is therefore reused from frame to frame, and a change of size replaces the
 * buffer. Their false result means that nothing new was made, not that the slot is empty.
 */
#include "render/GLES2RendererFilter.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CMisc.h"

GLES2RendererFilter::~GLES2RendererFilter() { deleteTmpFrameBuffer(_tmpFrameBuffer); }

bool GLES2RendererFilter::prepareSlot(int width, int height, GLES2Renderer::FrameBufferPtr &slot) {
    // A size without area leaves the slot as it was, including any buffer it holds.
    if (width <= 0 || height <= 0) {
        return false;
    }
    CGLESFrameBuffer *old = slot.get();
    if (old == nullptr) {
        return true;
    }
    if (!CGLESFrameBuffer::IsValidFrameBuffer(old)) {
        slot.reset();
        return true;
    }
    // Only the size is compared; a different kind or attachment list does not replace the buffer.
    if (old->getWidth() == width && old->getHeight() == height) {
        return false;
    }
    // Saved before the reset, as the message below needs them once the old buffer is gone.
    int oldWidth = old->getWidth();
    int oldHeight = old->getHeight();
    slot.reset();
    CMisc::Print(
        "#Warning : GLES2RendererFilter::createTmpFrameBuffer refresh tmpFBO! oldSize[%d,%d], newSize[%d,%d]\n",
        oldWidth, oldHeight, width, height);
    return true;
}

bool GLES2RendererFilter::createTmpFrameBuffer(int width, int height, int kind, GLES2Renderer::FrameBufferPtr &slot) {
    if (!prepareSlot(width, height, slot)) {
        return false;
    }
    slot.reset(new CGLESFrameBuffer(width, height, kind, false));
    return true;
}

bool GLES2RendererFilter::createTmpFrameBuffer(int width, int height,
                                               const std::vector<GLES2RendererAttachment> &attachments,
                                               GLES2Renderer::FrameBufferPtr &slot) {
    if (!prepareSlot(width, height, slot)) {
        return false;
    }
    std::vector<CGLESTextureParams> params;
    // Keeps the order, so attachment i describes texture i.
    for (const GLES2RendererAttachment &a : attachments) {
        params.push_back({a.internalFormat, a.format, a.type, a.filter, a.wrap});
    }
    slot.reset(new CGLESFrameBuffer(width, height, params, false));
    return true;
}

bool GLES2RendererFilter::deleteTmpFrameBuffer(GLES2Renderer::FrameBufferPtr &slot) {
    slot.reset();
    return false;
}
