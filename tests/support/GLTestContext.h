// Headless OpenGL: an OpenGL 3.2+ core context on Mesa's surfaceless EGL
// platform (llvmpipe), and a frame buffer to draw into. No display is needed;
// tests and benchmarks draw into frame buffers they make themselves and read
// pixels back. The test framework stays out of this header, so that the
// benchmarks that share the context do not parse it.
#pragma once

#include <epoxy/gl.h>
#include <epoxy/egl.h>

#include <cstdint>
#include <string>
#include <vector>

class GLTestContext {
public:
    // Creates the display (once per process) and a fresh debug context made
    // current on the calling thread, with synchronous debug output on: every GL
    // error message the driver sends fails the running test with its text.
    // Returns false with a reason when EGL refuses.
    bool create(std::string *why);
    void destroy();
    bool isCurrent() const;
    // Makes the context current on the calling thread again; false when there
    // is none or EGL refuses.
    bool makeCurrent();
    ~GLTestContext() { destroy(); }

private:
    EGLDisplay _display = EGL_NO_DISPLAY;
    EGLContext _context = EGL_NO_CONTEXT;
};

// A frame buffer of our own with an RGBA8 colour and a depth-stencil
// renderbuffer, bound and with the viewport set while it lives.
class GLTestTarget {
public:
    GLTestTarget(int width, int height);
    ~GLTestTarget();
    GLTestTarget(const GLTestTarget &) = delete;
    GLTestTarget &operator=(const GLTestTarget &) = delete;
    bool isComplete() const { return _complete; }
    // Binds it again for drawing, with its viewport.
    void bind() const;
    // RGBA of one pixel (x, y counted from the bottom left).
    std::vector<uint8_t> pixel(int x, int y) const;

private:
    GLuint _frameBuffer = 0;
    GLuint _color = 0;
    GLuint _depth = 0;
    int _width = 0;
    int _height = 0;
    bool _complete = false;
};
