// Scoped binding of a frame buffer. It binds the frame buffer with its own
// viewport and pushes it on the stack of current frame buffers; the
// destructor pops it and restores the binding and viewport that were there
// before. A null frame buffer changes neither.
#pragma once

#include <epoxy/gl.h>

class CGLESFrameBuffer;

class CGLESSaveRestoreFrameBuffer {
public:
    explicit CGLESSaveRestoreFrameBuffer(CGLESFrameBuffer *frameBuffer);
    ~CGLESSaveRestoreFrameBuffer();

    CGLESSaveRestoreFrameBuffer(const CGLESSaveRestoreFrameBuffer &) = delete;
    CGLESSaveRestoreFrameBuffer &operator=(const CGLESSaveRestoreFrameBuffer &) = delete;

    bool saveFrameBuffer(CGLESFrameBuffer *frameBuffer);
    bool restoreFrameBuffer();
    bool isSaved() const { return _saved; }

private:
    bool _saved = false;
    bool _bindingSaved = false; // false for a null frame buffer: nothing to restore
    GLint _savedFrameBuffer = 0;
    GLint _savedViewport[4] = {0, 0, 0, 0};
};
