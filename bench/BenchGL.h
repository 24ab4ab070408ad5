// What the benchmarks that draw share: the GL set-up on the test support's
// headless context with the test shaders, a millisecond clock, the average of
// a timed step, and the frame benchmarks' command line "[--smoke] [width
// height frames]".
#pragma once

#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "support/GLTestContext.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <ctime>

namespace benchgl {

struct FrameSize {
    int width = 1280;
    int height = 720;
    int frames = 0;
};

// The size from the command line: --smoke is 64 x 36 for 2 frames, three
// numbers are width, height and frames, nothing is 1280 x 720 for
// `defaultFrames`. False (the usage printed) for a size below one.
inline bool parseFrameSize(int argc, char **argv, const char *program, int defaultFrames, FrameSize &out) {
    out = FrameSize();
    out.frames = defaultFrames;
    if (argc > 1 && std::strcmp(argv[1], "--smoke") == 0) {
        out.width = 64;
        out.height = 36;
        out.frames = 2;
    } else if (argc > 3) {
        out.width = std::atoi(argv[1]);
        out.height = std::atoi(argv[2]);
        out.frames = std::atoi(argv[3]);
    }
    if (out.width < 1 || out.height < 1 || out.frames < 1) {
        std::fprintf(stderr, "usage: %s [--smoke] [width height frames]\n", program);
        return false;
    }
    return true;
}

inline double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The CPU time of the whole process (every thread, llvmpipe's among them) in milliseconds.
inline double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1.0e6;
}

// The average milliseconds of one call, after `warmUps` calls that are not timed.
inline double perCall(int count, int warmUps, const std::function<void()> &step) {
    for (int i = 0; i < warmUps; i++) step();
    glFinish();
    const double start = nowMs();
    for (int i = 0; i < count; i++) step();
    glFinish();
    return (nowMs() - start) / (double)count;
}

// Makes the context current on this thread as the GL thread, with the test
// shaders set up; false with the reason printed under the program's name.
inline bool setUpGL(GLTestContext &context, const char *program) {
    std::string why;
    if (!context.create(&why)) {
        std::fprintf(stderr, "%s: no GL context: %s\n", program, why.c_str());
        return false;
    }
    GLES2 *gl = GLES2::getInstance();
    gl->setGLThread();
    GLES2ShaderManager::SetShaderFolderPath(TINPLATE_TEST_SHADERS);
    if (!gl->setupShaders(TINPLATE_TEST_SHADERS, GLES2ShaderId::kGouraud, {})) {
        std::fprintf(stderr, "%s: shader set-up failed\n", program);
        return false;
    }
    return true;
}

} // namespace benchgl
