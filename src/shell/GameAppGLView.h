// A second 3D view kind that hides itself and draws nothing; its frame tick
// (about 60 a second while prepared) only calls getFrameForTime.
#pragma once

#include <cstdint>
#include <memory>

namespace Gtk {
class Widget;
}
class GameAppRenderer;

class GameAppGLView {
public:
    GameAppGLView();
    ~GameAppGLView();
    GameAppGLView(const GameAppGLView &) = delete;
    GameAppGLView &operator=(const GameAppGLView &) = delete;

    Gtk::Widget &widget();
    void awakeFromNib();
    void prepareOpenGL();
    void initGL();
    void reshape() {}
    void renewGState() {}
    // Stops the frame tick.
    void windowWillClose();
    int getFrameForTime();
    void drawView() {}
    uint64_t frameTicks() const { return _ticks; }

private:
    struct Impl;
    GameAppRenderer *mGameAppRenderer = nullptr; // never made by this class
    bool _needUpdateGL = false;
    double _viewRectSize[2] = {0, 0};
    uint64_t _ticks = 0;
    std::unique_ptr<Impl> _impl;
};
