// Headless OpenGL for tests: an OpenGL 3.2+ core context on Mesa's surfaceless
// EGL platform (llvmpipe). No display is needed; tests draw into frame buffers
// they make themselves and read pixels back.
#pragma once

#include <gtest/gtest.h>
#include <epoxy/gl.h>
#include <epoxy/egl.h>

#include <cstdint>
#include <vector>

class GLTestContext {
public:
    // Creates the display (once per process) and a fresh context made current
    // on the calling thread. Returns false with a reason when EGL refuses.
    bool create(std::string *why);
    void destroy();
    bool isCurrent() const;
    ~GLTestContext() { destroy(); }

private:
    EGLDisplay _display = EGL_NO_DISPLAY;
    EGLContext _context = EGL_NO_CONTEXT;
};

// Base fixture for every GL test: makes a context current, marks this thread as
// the GL thread and points the shader folder at resources/Shaders.
class GLTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Reads back a rectangle of the bound read frame buffer as RGBA bytes,
    // bottom row first (GL order).
    static std::vector<uint8_t> readPixels(int x, int y, int w, int h);

    GLTestContext _gl;
};
