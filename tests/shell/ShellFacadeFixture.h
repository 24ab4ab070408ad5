// The real facade for the shell's panels: set up on the headless GL context
// of the test thread (which is also GTK's), the renderer started with a new
// layout, frames pumped by the test at pinned media-clock times.
#pragma once

#include "game/GameFacadeFixture.h"

class ShellFacadeTest : public gamefacadetest::GameFacadeTest {
protected:
    void SetUp() override {
        GameFacadeTest::SetUp();
        if (HasFatalFailure()) return;
        startRenderer();
        // A layout of its own: nothing left by an earlier test.
        GameAppIF::appNewDocument(false);
        frameAfter(0.02);
    }
    // Switches the engine's edit mode and runs a frame so that it holds.
    void setEditMode(bool on) {
        GameAppIF::appSetEditMode(on, false);
        frameAfter(0.02);
    }
};
