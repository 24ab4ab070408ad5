// A real window with the 3D view on the test's X server: building it,
// waiting for frames, the drawing thread's read-back and what X shows.
#pragma once

#include "shell/GameAppGLLayer.h"
#include "shell/GameAppGLLayerView.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Gtk {
class Window;
}

class ShellWindowFixture {
public:
    // A window holding only the view, at the size in points.
    ShellWindowFixture(int widthPoints, int heightPoints);
    ~ShellWindowFixture();

    GameAppGLLayerView &view() { return *_view; }
    GameAppGLLayer &layer() { return *_view->layer(); }
    Gtk::Window &window() { return *_window; }
    // Shows the window and waits for the drawing thread's first frames.
    bool showAndWaitForFrames(uint64_t frames);
    // Waits (turning the main loop) until the layer has drawn that many
    // frames; false only when the drawing thread stopped getting on.
    bool waitForFrames(uint64_t frames);
    // Reads back the first frame after `afterFrame`, holding the drawing
    // thread after its swap until resume(); false when the thread stopped
    // getting on.
    bool readBack(uint64_t afterFrame, GameAppGLLayer::ReadBack &out);
    void resume() { layer().resumeAfterReadBack(); }
    // The view's window as X shows it, RGB rows from the top.
    bool grabX(std::vector<uint8_t> &rgb, int &width, int &height);
    // Closes the window (the view unrealizes, the drawing thread ends).
    void close();

private:
    std::unique_ptr<Gtk::Window> _window;
    std::unique_ptr<GameAppGLLayerView> _view;
};

// A read-back (RGBA rows from the bottom) as RGB rows from the top.
std::vector<uint8_t> flippedRgb(const GameAppGLLayer::ReadBack &back);
// Whether the RGB pixel is the drawing layer's grey clear (127 or 128 in each
// channel), that is no frame of the engine's.
bool IsClearGrey(const uint8_t *rgb);

// Writes RGB rows from the top to a PNG in the test output folder.
void WriteTestPng(const std::string &name, const std::vector<uint8_t> &rgb, int width, int height);
