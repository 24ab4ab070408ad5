// The bridge between the 3D view and the engine's facade: the one-time set-up
// (shader cache, engine, preferences and the start-up document), one update
// and one draw per frame, and the pointer and wheel events of the view.
#pragma once

#include <atomic>
#include <string>

class GameAppGLLayerView;
class GameAppPreferences;

class GameAppRenderer {
public:
    GameAppRenderer();
    ~GameAppRenderer();
    GameAppRenderer(const GameAppRenderer &) = delete;
    GameAppRenderer &operator=(const GameAppRenderer &) = delete;

    GameAppGLLayerView *view() const { return _view; }
    void setView(GameAppGLLayerView *view) { _view = view; }

    // Drawing thread.
    bool isSetuped();
    void setupGL();
    void tearDownGL();
    void updateGL();
    void drawGL();

    void setDrawPausFlg(bool paused) { _drawPausFlg = paused; }
    bool getDrawPausFlg() const { return _drawPausFlg; }

    // Main thread: positions in the view's points, y from the top edge.
    void mouseDown(double x, double y);
    void mouseDragged(double x, double y);
    void mouseUp(double x, double y);
    void mouseMoved(double x, double y);
    int rightMouseDownHitTest(double x, double y);
    // deltaY: positive away from the user.
    void scrollWheel(double deltaY);
    float lastZoomScale() const { return _scale; }

    // The document to open at start: the launch file when it is a regular
    // file; else the remembered one when it still is a regular file inside
    // the Documents or the sample folder; else the sample layout; else "".
    static std::string startupDocumentPath(GameAppPreferences &preferences, const std::string &launchFile);
    // The launch file when it is no regular file (gone, a folder); without a
    // launch file, the remembered document that the preferences found gone
    // (taken once); else "".
    static std::string unopenableStartupDocument(GameAppPreferences &preferences, const std::string &launchFile);
    // True once the preference and start-up document step has run.
    static bool didRunStartupStep();

private:
    void viewSize(float &width, float &height) const;

    float _rotation = 0;
    float _scale = 1;
    float _toucheDistance = 0;
    bool _multiTouched = false;
    bool _clickedFlg = false;
    double _clickedPt[2] = {0, 0};
    double _startPt[2] = {0, 0};
    double _endPt[2] = {0, 0};
    bool _busySetupGameAppBPWorld = false;
    std::atomic<bool> _drawPausFlg{false};
    GameAppGLLayerView *_view = nullptr; // the hosting view, not owned
};
