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
// constructor.
//
// The tests of a program share one context, made on first use and kept to
// the end of the process (a context costs more to make than most tests take
// to run). It is handed on as a fresh one would be: TearDown drops the
// engine's GL-side singletons (resetEngineState); once the fixture is
// destroyed, every GL state the context had when it was made is put back
// (bindings, capabilities, blend, depth, stencil, cull, masks, clear values,
// viewport, scissor, pixel store, debug output), and the test that left GL
// objects of its own behind fails, naming them, before they are deleted. A test that needs a context of its own (one it
// destroys and makes again, a second one, other attributes) sets
// _ownContext in its fixture's constructor: SetUp then makes `_gl` for it and
// TearDown destroys it.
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

    // Puts the shared context's state back to what it was when the context
    // was made; fails the test for a state that does not come back, naming it.
    static void restoreDefaultState();

    // Fails the running test once for the GL objects made in the shared
    // context since its SetUp (or since the last call) that still exist,
    // naming each ("texture 12"), and deletes them.
    static void expectNoObjectsLeft();

    bool _setupShaders = true;
    bool _ownContext = false;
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
