// The sample layouts, built through the facade the way a player's edits build
// them, on a headless surfaceless EGL context. Shared by the sample tool, its
// tests and the frame benchmark.
#pragma once

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <string>
#include <vector>

namespace samplemaker {

// A desktop OpenGL 3.2 core context on Mesa's surfaceless platform, current
// on the calling thread while it lives, with a frame buffer of the given size
// bound for drawing.
class HeadlessGL {
public:
    HeadlessGL(int width, int height);
    ~HeadlessGL();
    HeadlessGL(const HeadlessGL &) = delete;
    HeadlessGL &operator=(const HeadlessGL &) = delete;
    bool isReady() const { return _ready; }
    const std::string &failure() const { return _why; }
    void bind() const;
    int width() const { return _width; }
    int height() const { return _height; }

private:
    EGLDisplay _display = EGL_NO_DISPLAY;
    EGLContext _context = EGL_NO_CONTEXT;
    GLuint _frameBuffer = 0;
    GLuint _color = 0;
    GLuint _depth = 0;
    int _width = 0;
    int _height = 0;
    bool _ready = false;
    std::string _why;
};

// The names of the samples this maker can build, in the order it builds them.
const std::vector<std::string> &sampleNames();

// Points the facade at the resource folder's files and shaders, the media
// clock at the given time and the sky at midday, as a session starts.
void prepareFacade(double mediaTime);

// The facade on the context: set up with the resource folder's shaders and a
// renderer of the context's size, the media clock pinned; torn down at the end.
class Session {
public:
    explicit Session(HeadlessGL &gl);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // One update at the media time advanced by the step; drawn when asked.
    void frame(double step, bool draw = false);
    // Frames until no node waits for its GL set-up (at most the given count).
    void settle(int maxFrames = 200);
    // Builds the sample in a new document and saves it to the path, then opens
    // that file and saves it again: the second file is the game's own fixed
    // point. False with a reason on stderr when any step fails.
    bool makeSample(const std::string &name, const std::string &path);
    // The open layout in play mode with its trains running, from the default
    // camera, written as a picture of the given size (".jpg" or ".png").
    bool capturePlay(const std::string &layout, const std::string &picture, int width, int height,
                     double runSeconds = 3.0);
    double time() const { return _time; }

private:
    bool build(const std::string &name);
    HeadlessGL &_gl;
    double _time = 1000.0;
};

} // namespace samplemaker
