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

    // The frame-buffer binding and viewport as the scopes last set them.
    // Inside a trusted scope (a renderer frame, where every bind goes through
    // the engine) a scope reads them from this record instead of asking GL;
    // outside one GL is asked, so that a bind made elsewhere is seen.
    static void GetBinding(GLint &frameBuffer, GLint viewport[4]);
    // Sets the viewport and keeps the record right.
    static void SetViewport(GLint x, GLint y, GLint width, GLint height);
    // The record no longer tells the binding (a bind made outside the scopes).
    static void ForgetBinding();
    // A trusted scope for a whole frame: the caller's binding and viewport are
    // read once when it starts; inside it GL is not asked again.
    class TrustedBindingScope {
    public:
        TrustedBindingScope();
        ~TrustedBindingScope();
        TrustedBindingScope(const TrustedBindingScope &) = delete;
        TrustedBindingScope &operator=(const TrustedBindingScope &) = delete;
    };

private:
    bool _saved = false;
    bool _bindingSaved = false; // false for a null frame buffer: nothing to restore
    GLint _savedFrameBuffer = 0;
    GLint _savedViewport[4] = {0, 0, 0, 0};
};
