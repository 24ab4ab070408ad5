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
    // Creates the display (once per process) and a fresh debug context made
    // current on the calling thread, with synchronous debug output on: every GL
    // error message the driver sends fails the running test with its text.
    // Returns false with a reason when EGL refuses.
    bool create(std::string *why);
    void destroy();
    bool isCurrent() const;
    ~GLTestContext() { destroy(); }

private:
    EGLDisplay _display = EGL_NO_DISPLAY;
    EGLContext _context = EGL_NO_CONTEXT;
};

// Base fixture for every GL test: makes a context current, marks this thread as
// the GL thread, points the shader folder at resources/Shaders and runs the
// engine's shader set-up (GLES2::setupShaders with the default program only),
// so GLES2::isInitialized holds. A derived fixture that wants the state before
// set-up clears _setupShaders in its constructor. TearDown deletes the shader
// programs while the context is still current, destroys the GL state object
// and the shader manager, and then the context.
class GLTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The shader folder of the source tree, ending with '/'.
    static const char *shaderFolder();

    // Reads back a rectangle of the bound read frame buffer as RGBA bytes,
    // bottom row first (GL order).
    static std::vector<uint8_t> readPixels(int x, int y, int w, int h);

    // Drops every GL-side singleton of the engine (shader manager with its
    // programs, GL state object, compile records, registered textures); the
    // context stays.
    static void resetEngineState();

    // Takes every pending glGetError code and fails the test once per code,
    // naming it ("GL_INVALID_ENUM"). TearDown calls it before the context goes.
    static void expectNoGLError();

    bool _setupShaders = true;
    GLTestContext _gl;
};

// While one lives, GL error messages on this thread are expected and do not
// fail the test (a test that provokes an error on purpose, or code that probes
// what the driver accepts). The test still clears the error flag itself.
class GLExpectedErrors {
public:
    GLExpectedErrors();
    ~GLExpectedErrors();
    GLExpectedErrors(const GLExpectedErrors &) = delete;
    GLExpectedErrors &operator=(const GLExpectedErrors &) = delete;
    // How many error messages arrived while this lived.
    int count() const;

private:
    int _start;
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
