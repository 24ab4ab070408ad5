// The GL test fixture: the headless context of support/GLTestContext.h made
// current for each test, with the engine's GL state set up and torn down.
#pragma once

#include "support/GLTestContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// Base fixture for every GL test: makes a context current, marks this thread as
// the GL thread, points the shader folder at resources/Shaders and runs the
// engine's shader set-up (GLES2::setupShaders with the default program only),
// so GLES2::isInitialized holds. Textures of pictures loaded before in the
// process get the smaller levels kept then (support/KeptMipmaps.h). A derived
// fixture that wants the state before set-up clears _setupShaders in its
// constructor. TearDown deletes the shader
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
