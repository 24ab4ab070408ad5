// The 3D view of the main window: a drawing area with a native X window that
// GTK never paints, hosting the drawing layer (GameAppGLLayer) and the bridge
// to the engine (GameAppRenderer), and passing pointer and wheel events on.
#pragma once

#include <atomic>
#include <memory>

namespace Gtk {
class Widget;
}
class GameAppGLLayer;
class GameAppRenderer;

class GameAppGLLayerView {
public:
    GameAppGLLayerView();
    ~GameAppGLLayerView();
    GameAppGLLayerView(const GameAppGLLayerView &) = delete;
    GameAppGLLayerView &operator=(const GameAppGLLayerView &) = delete;

    Gtk::Widget &widget();
    // Makes the bridge and the layer (once).
    void awakeFromNib();
    void initGL();
    GameAppRenderer *renderer() const { return mGameAppRenderer.get(); }
    GameAppGLLayer *layer() const { return _gameAppGLLayer.get(); }

    bool rendererIsSetupedGL();
    void rendererSetupGL();
    void rendererUpdateGL();
    void rendererDrawGL();
    void rendererTearDownGL();

    // The size in points and the scale factor of the last allocation; safe to
    // read from the drawing thread.
    float boundsWidth() const { return _boundsWidth.load(); }
    float boundsHeight() const { return _boundsHeight.load(); }
    float backingScaleFactor() const { return static_cast<float>(_scale.load()); }

    // Pointer positions in the view's points, y from the top edge.
    void mouseDown(double x, double y);
    void mouseDragged(double x, double y);
    void mouseUp(double x, double y);
    // The pointer moved with no button down.
    void mouseMoved(double x, double y);
    // deltaY: positive away from the user, 3 per wheel notch.
    void scrollWheel(double deltaY);
    // The deltaY of a GDK scroll (its GdkScrollDirection and, for smooth
    // scrolling, its delta_y, which grows toward the user); 0 for sideways.
    static double wheelDeltaY(int direction, double smoothDeltaY);

private:
    struct Impl;
    std::unique_ptr<GameAppRenderer> mGameAppRenderer;
    bool _needUpdateGL = false;
    double _viewRectSize[2] = {0, 0};
    std::unique_ptr<GameAppGLLayer> _gameAppGLLayer;
    std::atomic<float> _boundsWidth{0};
    std::atomic<float> _boundsHeight{0};
    std::atomic<int> _scale{1};
    std::unique_ptr<Impl> _impl;
};
