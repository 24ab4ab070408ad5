/*
 * Draws the view's renderer into an existing X window from a thread of its own, with its own
 * display connection and OpenGL context. ChooseVisualId names a visual suited to the window, and
 * start launches the thread, which finds the matching configuration, makes the context and loops
 * at up to 60 frames a second until stop. A caller can capture a frame by calling requestReadBack,
 * waitReadBack and resumeAfterReadBack in that order; a mutex and a condition variable carry this
 * exchange, and the drawing thread pauses in between.
 */
#include "shell/GameAppGLLayer.h"

#include "shell/GameAppGLLayerView.h"

#include "core/CMisc.h"

#include <X11/Xlib.h>
#include <chrono>
#include <epoxy/gl.h>
#include <epoxy/glx.h>

namespace {

// Pairs of name and value, ended by None. GLX takes the colour, depth and stencil sizes as
// minimums.
const int kConfigAttributes[] = {
    GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
    GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
    GLX_ALPHA_SIZE, 8, GLX_DEPTH_SIZE, 24, GLX_STENCIL_SIZE, 8, GLX_DOUBLEBUFFER, True, None};

// The first configuration with the attributes above; with a visual id, the
// first one whose visual is that one.
GLXFBConfig chooseConfig(Display *display, int screen, unsigned long visualId) {
    int count = 0;
    GLXFBConfig *configs = glXChooseFBConfig(display, screen, kConfigAttributes, &count);
    if (!configs) return nullptr;
    GLXFBConfig chosen = nullptr;
    for (int i = 0; i < count && !chosen; ++i) {
        XVisualInfo *info = glXGetVisualFromFBConfig(display, configs[i]);
        if (!info) continue;
        // A 24-bit visual draws straight into the window without blending.
        if (visualId ? info->visualid == visualId : info->depth == 24) chosen = configs[i];
        XFree(info);
    }
    // The first configuration will do only when no visual was asked for; one with another visual
    // could not be bound to the existing window.
    if (!chosen && !visualId && count > 0) chosen = configs[0];
    // Frees only the list; the chosen handle belongs to the display and stays valid.
    XFree(configs);
    return chosen;
}

} // namespace

std::unique_ptr<GameAppGLLayer> GameAppGLLayer::layer() { return std::make_unique<GameAppGLLayer>(); }

GameAppGLLayer::GameAppGLLayer() = default;

// Destroying a thread object that is still joinable would end the program, so it is joined first.
GameAppGLLayer::~GameAppGLLayer() { stop(); }

unsigned long GameAppGLLayer::ChooseVisualId(void *xDisplay, int screen) {
    auto *display = static_cast<Display *>(xDisplay);
    if (!display) return 0;
    GLXFBConfig config = chooseConfig(display, screen, 0);
    if (!config) return 0;
    XVisualInfo *info = glXGetVisualFromFBConfig(display, config);
    unsigned long id = info ? info->visualid : 0;
    if (info) XFree(info);
    return id;
}

bool GameAppGLLayer::start(const std::string &displayName, unsigned long window) {
    // A thread that ended by itself, say for want of a display, still counts as started until stop
    // joins it.
    if (_thread.joinable() || window == 0) return false;
    _displayName = displayName;
    _window = window;
    _stop = false;
    _thread = std::thread([this] { run(); });
    // True means only that the thread was launched; the display and the context are opened later,
    // on that thread.
    return true;
}

void GameAppGLLayer::stop() {
    if (!_thread.joinable()) return;
    // Set before the lock is taken: if the drawing thread marks a frame as held after the block
    // below, its wait still sees the stop and returns at once.
    _stop = true;
    {
        std::lock_guard<std::mutex> guard(_readBackLock);
        _readBackHeld = false;
        _readBackWanted = false;
    }
    _readBackChanged.notify_all();
    // Waits until the drawing thread has torn the renderer down and closed its display, so it must
    // be called from another thread.
    _thread.join();
}

void GameAppGLLayer::setSize(int widthPoints, int heightPoints, int scale) {
    _widthPoints = widthPoints;
    _heightPoints = heightPoints;
    _scale = scale < 1 ? 1 : scale;
}

bool GameAppGLLayer::copyCGLPixelFormatForDisplayMask() {
    auto *display = static_cast<Display *>(_display);
    if (!display) return false;
    XWindowAttributes attributes{};
    // The window's visual was fixed when it was created, so the configuration is looked up from
    // that visual and not chosen anew.
    if (!XGetWindowAttributes(display, _window, &attributes) || !attributes.visual) {
        CMisc::Print("Error GameAppGLLayer no window 0x%lx on the display\n", _window);
        return false;
    }
    GLXFBConfig config =
        chooseConfig(display, XScreenNumberOfScreen(attributes.screen), XVisualIDFromVisual(attributes.visual));
    _config = config;
    _hasCGLPixelFormat = config != nullptr;
    if (!config) CMisc::Print("Error GameAppGLLayer no pixel format for the window\n");
    return _hasCGLPixelFormat;
}

bool GameAppGLLayer::copyCGLContextForPixelFormat() {
    auto *display = static_cast<Display *>(_display);
    if (!display || !_config) return false;
    const int attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 2,
                              GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
    GLXContext context = nullptr;
    // The extension is checked first because epoxy aborts the program when an entry point it can't
    // find is called.
    if (epoxy_has_glx_extension(display, DefaultScreen(display), "GLX_ARB_create_context_profile"))
        context = glXCreateContextAttribsARB(display, static_cast<GLXFBConfig>(_config), nullptr, True, attributes);
    _context = context;
    _hasCGLContext = context != nullptr;
    if (!context) CMisc::Print("Error GameAppGLLayer no OpenGL 3.2 core context\n");
    return _hasCGLContext;
}

void GameAppGLLayer::releaseCGLContext() {
    _hasCGLContext = false;
    CMisc::Trace("==GameAppGLLayer releaseCGLContext\n");
    if (_context && _display) {
        // A context that is still current is not destroyed until it is let go, so it is unbound
        // first.
        glXMakeContextCurrent(static_cast<Display *>(_display), None, None, nullptr);
        glXDestroyContext(static_cast<Display *>(_display), static_cast<GLXContext>(_context));
    }
    _context = nullptr;
}

void GameAppGLLayer::releaseCGLPixelFormat() {
    _hasCGLPixelFormat = false;
    CMisc::Trace("==GameAppGLLayer releaseCGLPixelFormat\n");
    _config = nullptr;
}

void GameAppGLLayer::drawInCGLContext() {
    if (!_hasCGLContext || !_hasCGLPixelFormat) return;
    GameAppGLLayerView *view = _view.load();
    if (!view) return;
    const int scale = _scale.load();
    // Binds the window's own framebuffer, so the clear reaches the window whichever one was bound
    // before.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The viewport is in pixels: 640 x 480 points at scale 2 give 1280 x 960.
    glViewport(0, 0, _widthPoints.load() * scale, _heightPoints.load() * scale);
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // A frame that finds the renderer not set up runs the set-up and shows only the grey clear
    // colour; drawing can begin with the next one.
    if (view->rendererIsSetupedGL()) {
        view->rendererUpdateGL();
        view->rendererDrawGL();
    } else {
        view->rendererSetupGL();
    }
}

void GameAppGLLayer::run() {
    // This connection belongs to the thread, which opens it here and closes it at the end. An
    // empty name means the default display.
    Display *display = XOpenDisplay(_displayName.empty() ? nullptr : _displayName.c_str());
    if (!display) {
        CMisc::Print("Error GameAppGLLayer can't open the display %s\n", _displayName.c_str());
        return;
    }
    _display = display;
    // The step count rises as the start-up gets further and then once a frame.
    ++_steps;
    if (copyCGLPixelFormatForDisplayMask()) {
        ++_steps;
        copyCGLContextForPixelFormat();
    }
    // If any earlier step failed this is false: the loop and the renderer's teardown are skipped,
    // and only what was acquired is released.
    const bool current = _hasCGLContext && glXMakeContextCurrent(display, _window, _window,
                                                                 static_cast<GLXContext>(_context));
    if (current) {
        ++_steps;
        // Xvfb offers no interval; the frame cap below holds the rate there.
        if (epoxy_has_glx_extension(display, DefaultScreen(display), "GLX_EXT_swap_control"))
            glXSwapIntervalEXT(display, _window, 1);
        else if (epoxy_has_glx_extension(display, DefaultScreen(display), "GLX_MESA_swap_control"))
            glXSwapIntervalMESA(1);
    }
    if (!current && _hasCGLContext) CMisc::Print("Error GameAppGLLayer can't make the context current\n");
    using Clock = std::chrono::steady_clock;
    // 16667 microseconds a frame is about 60 frames a second.
    const auto period = std::chrono::microseconds(16667);
    auto next = Clock::now();
    while (current && !_stop) {
        drawInCGLContext();
        while (glGetError() != GL_NO_ERROR) _glErrors.fetch_add(1);
        ++_frames;
        ++_steps;
        bool wanted;
        {
            std::lock_guard<std::mutex> guard(_readBackLock);
            // The frame just drawn is already counted, so a request made after frame 10 is met by
            // frame 11 or a later one.
            wanted = _readBackWanted && _frames.load() > _readBackAfter;
        }
        // Read before the swap, since the back buffer's content is undefined afterwards. The lock
        // is not held here because readBackFrame takes it itself.
        if (wanted) readBackFrame();
        glXSwapBuffers(display, _window);
        if (wanted) {
            // Waits until GL and the X server have processed the swap, so the requester is not
            // told of the frame before the window has it.
            glXWaitGL();
            XSync(display, False);
            std::unique_lock<std::mutex> guard(_readBackLock);
            _readBackWanted = false;
            _readBackReady = true;
            _readBackHeld = true;
            _readBackChanged.notify_all();
            // Holds the drawing here, with that frame left in the window, until
            // resumeAfterReadBack or stop.
            _readBackChanged.wait(guard, [this] { return !_readBackHeld || _stop; });
        }
        next += period;
        const auto now = Clock::now();
        // A late frame moves the schedule to the present instead of rushing to catch up: after a
        // frame of 30 ms the next starts at once, and the one after that is due 16.7 ms later.
        if (next < now)
            next = now;
        else
            std::this_thread::sleep_until(next);
    }
    if (current) {
        // The renderer frees its GL objects while the context is still current, so this comes
        // before the context's release.
        if (GameAppGLLayerView *view = _view.load()) view->rendererTearDownGL();
        while (glGetError() != GL_NO_ERROR) _glErrors.fetch_add(1);
    }
    if (_context) releaseCGLContext();
    if (_config) releaseCGLPixelFormat();
    XCloseDisplay(display);
    _display = nullptr;
}

void GameAppGLLayer::readBackFrame() {
    const int scale = _scale.load();
    ReadBack frame;
    frame.width = _widthPoints.load() * scale;
    frame.height = _heightPoints.load() * scale;
    frame.frame = _frames.load();
    // Four bytes a pixel: 640 x 480 takes 1,228,800 bytes. The cast makes the product size_t, so
    // large frames don't overflow int.
    frame.rgba.resize(static_cast<size_t>(frame.width) * frame.height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // OpenGL delivers the bottom row first.
    glReadPixels(0, 0, frame.width, frame.height, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
    // The lock is taken only to hand over the finished frame, so the slow pixel read keeps nobody
    // waiting.
    std::lock_guard<std::mutex> guard(_readBackLock);
    _readBack = std::move(frame);
}

void GameAppGLLayer::requestReadBack(uint64_t afterFrame) {
    std::lock_guard<std::mutex> guard(_readBackLock);
    _readBackWanted = true;
    // Clears an earlier result, so waitReadBack can't return a frame from before this request.
    // There is one slot, and a new request replaces the pending one.
    _readBackReady = false;
    _readBackAfter = afterFrame;
}

bool GameAppGLLayer::waitReadBack(ReadBack &out, double timeoutSeconds) {
    std::unique_lock<std::mutex> guard(_readBackLock);
    // On a timeout the output is left untouched and the request stays pending.
    if (!_readBackChanged.wait_for(guard, std::chrono::duration<double>(timeoutSeconds),
                                   [this] { return _readBackReady; }))
        return false;
    // Each result is given out once; a second wait needs a new request.
    _readBackReady = false;
    out = _readBack;
    return true;
}

void GameAppGLLayer::resumeAfterReadBack() {
    {
        std::lock_guard<std::mutex> guard(_readBackLock);
        // Changed under the lock, so the drawing thread can't miss the wake-up between testing the
        // flag and going to sleep.
        _readBackHeld = false;
    }
    _readBackChanged.notify_all();
}
