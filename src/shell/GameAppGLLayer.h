// The drawing surface of the 3D view: one drawing thread with its own X
// connection and a GLX OpenGL 3.2 core context, current on the native X
// window of the view, runs one frame per display refresh (at most 60 a
// second): a grey clear, then the engine's set-up on the first frame and one
// update and one draw on every later one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class GameAppGLLayerView;

class GameAppGLLayer {
public:
    // The pixels of one frame's back buffer, read just before its swap (rows
    // from the bottom, RGBA).
    struct ReadBack {
        int width = 0;
        int height = 0;
        uint64_t frame = 0;
        std::vector<uint8_t> rgba;
    };

    static std::unique_ptr<GameAppGLLayer> layer();
    GameAppGLLayer();
    ~GameAppGLLayer();
    GameAppGLLayer(const GameAppGLLayer &) = delete;
    GameAppGLLayer &operator=(const GameAppGLLayer &) = delete;

    // The hosting view (not owned); frames draw only while it is set.
    void setView(GameAppGLLayerView *view) { _view.store(view); }
    GameAppGLLayerView *view() const { return _view.load(); }

    // The X visual the window must have for the layer's pixel format, on the
    // given Xlib display (0 when there is none).
    static unsigned long ChooseVisualId(void *xDisplay, int screen);

    // Starts the drawing thread on the window (X display name, window id).
    bool start(const std::string &displayName, unsigned long window);
    // Stops the thread: the engine is torn down on it with the context
    // current, the context and pixel format are released, then it is joined.
    void stop();
    bool isRunning() const { return _thread.joinable(); }

    // The drawable size: points and the scale factor (pixels = points x scale).
    void setSize(int widthPoints, int heightPoints, int scale);

    // The steps of a frame, run on the drawing thread.
    bool copyCGLPixelFormatForDisplayMask();
    bool copyCGLContextForPixelFormat();
    bool canDrawInCGLContext() const { return _view.load() != nullptr; }
    void drawInCGLContext();
    void releaseCGLContext();
    void releaseCGLPixelFormat();
    bool hasCGLContext() const { return _hasCGLContext; }
    bool hasCGLPixelFormat() const { return _hasCGLPixelFormat; }

    uint64_t frameCount() const { return _frames.load(); }
    // Steps the drawing thread has finished: its X connection, pixel format,
    // context, then every frame. Grows as long as the thread gets on.
    uint64_t progressCount() const { return _steps.load(); }

    // Test hook: the next frame from `afterFrame` on reads its back buffer
    // before the swap, swaps, waits for the X server, hands the pixels over
    // and holds the thread until resumeAfterReadBack.
    void requestReadBack(uint64_t afterFrame = 0);
    bool waitReadBack(ReadBack &out, double timeoutSeconds);
    void resumeAfterReadBack();
    // Errors the GL reported on the drawing thread (glGetError after each frame).
    unsigned glErrorCount() const { return _glErrors.load(); }

private:
    void run();
    void readBackFrame();

    std::atomic<bool> _hasCGLContext{false};
    std::atomic<bool> _hasCGLPixelFormat{false};
    std::atomic<GameAppGLLayerView *> _view{nullptr};

    std::string _displayName;
    unsigned long _window = 0;
    void *_display = nullptr; // the drawing thread's own X connection
    void *_config = nullptr;
    void *_context = nullptr;
    std::thread _thread;
    std::atomic<bool> _stop{false};
    std::atomic<int> _widthPoints{0};
    std::atomic<int> _heightPoints{0};
    std::atomic<int> _scale{1};
    std::atomic<uint64_t> _frames{0};
    std::atomic<uint64_t> _steps{0};
    std::atomic<unsigned> _glErrors{0};

    std::mutex _readBackLock;
    std::condition_variable _readBackChanged;
    bool _readBackWanted = false;
    uint64_t _readBackAfter = 0;
    bool _readBackReady = false;
    bool _readBackHeld = false;
    ReadBack _readBack;
};
