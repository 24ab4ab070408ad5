// Launch to first frame: in one process, each start-up step from the GL
// set-up to the first drawn frame of round_01, in wall and CPU milliseconds
// (the CPU time counts every thread, software GL's included):
//   - the GL set-up (`appSetupGL`: the shader programs compiled and linked),
//   - the renderer set-up,
//   - the first frame, update and draw (the empty world: terrain, water, sky
//     and their textures),
//   - the open of round_01 (the layout read, its nodes made),
//   - the set-up frames until no node waits (models, textures, vertex buffers),
//   - the first drawn frame of round_01 with every node set up.
// The sum is printed as a ratio to a baseline: one running frame of the same
// layout once everything is loaded (so "the start costs N frames"), and as a
// ratio to the two-second goal.
//
//   first_frame [--smoke] [width height frames]
//
// frames is the number of running frames the baseline averages. --smoke draws
// 64 x 36 and one baseline frame (CI runs it so that it cannot rot).

#include "BenchGL.h"
#include "SampleMaker.h"

#include "core/GLES2.h"
#include "game/facade/GameAppIF.h"
#include "game/terrain/GameAppTextureNode.h"
#include "platform/Platform.h"
#include "scene/GLES2Node.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

using benchgl::cpuMs;
using benchgl::nowMs;

namespace {

// Wall and CPU milliseconds of one start-up step, its GL work finished.
struct Step {
    const char *name;
    double wallMs = 0.0;
    double cpuMs = 0.0;
};

template <typename F> Step timeStep(const char *name, F &&body) {
    Step step{name};
    const double wall = nowMs();
    const double cpu = cpuMs();
    body();
    glFinish();
    step.wallMs = nowMs() - wall;
    step.cpuMs = cpuMs() - cpu;
    return step;
}

} // namespace

int main(int argc, char **argv) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    benchgl::FrameSize size;
    if (!benchgl::parseFrameSize(argc, argv, "first_frame", 10, size)) {
        return 2;
    }
    const bool smoke = size.frames == 2 && size.width == 64;
    const int baselineFrames = smoke ? 1 : size.frames;
    double contextMs = nowMs();
    samplemaker::HeadlessGL gl(size.width, size.height);
    contextMs = nowMs() - contextMs;
    if (!gl.isReady()) {
        std::fprintf(stderr, "first_frame: no GL context: %s\n", gl.failure().c_str());
        return 1;
    }
    double time = 1000.0;
    samplemaker::prepareFacade(time);
    const char *sample = GameAppIF::appGetDefaultDocumentPath();
    if (sample == nullptr) {
        std::fprintf(stderr, "first_frame: no round_01 in the sample folder\n");
        return 1;
    }
    const std::string path = sample;
    auto frame = [&](bool draw) {
        time += 1.0 / 30.0;
        Platform::SetMediaTime(time);
        gl.bind();
        GameAppIF::appUpdateGL((float)gl.width(), (float)gl.height());
        if (draw) {
            gl.bind();
            GameAppIF::appDrawGL();
        }
    };

    Step steps[6];
    int setupFrames = 0;
    gl.bind();
    steps[0] = timeStep("GL set-up (shader programs)", [] { GameAppIF::appSetupGL(); });
    steps[1] = timeStep("renderer set-up", [&] {
        GameAppIF::appSetupRenderer((float)gl.width(), (float)gl.height());
        GameAppIF::appSetEditMode(false, false);
    });
    steps[2] = timeStep("first frame, empty world", [&] { frame(true); });
    steps[3] = timeStep("open round_01", [&] { GameAppIF::appOpenDocument(path.c_str(), false); });
    steps[4] = timeStep("set-up frames (models, textures)", [&] {
        // The open is carried out by the next update; the nodes it makes are
        // set up on the following ones.
        do {
            frame(false);
            setupFrames++;
        } while (!GLES2Node::isPendingSetupListEmpty() && setupFrames < 1000);
    });
    steps[5] = timeStep("first drawn frame of round_01", [&] { frame(true); });

    double totalWall = 0.0, totalCpu = 0.0;
    std::printf("first_frame round_01, %d x %d (context made in %.1f ms)\n", size.width, size.height, contextMs);
    for (const Step &step : steps) {
        std::printf("  %-36s %9.1f ms wall %9.1f ms CPU\n", step.name, step.wallMs, step.cpuMs);
        totalWall += step.wallMs;
        totalCpu += step.cpuMs;
    }
    std::printf("  (%d set-up frames)\n", setupFrames);
    std::printf("  %-36s %9.1f ms wall %9.1f ms CPU\n", "launch to first frame", totalWall, totalCpu);

    // The baseline: one running frame once everything is loaded.
    double baselineMs = nowMs();
    for (int i = 0; i < baselineFrames; i++) frame(true);
    glFinish();
    baselineMs = (nowMs() - baselineMs) / baselineFrames;
    std::printf("  baseline, one running frame:         %9.1f ms\n", baselineMs);
    std::printf("  launch to first frame / baseline:    %9.2f\n", totalWall / baselineMs);
    std::printf("  launch to first frame / 2 s goal:    %9.2f\n", totalWall / 2000.0);
    GameAppIF::appTearDownGL();
    GameAppTextureNode::setLocalHourFunction(nullptr);
    Platform::ResetMediaTime();
    return baselineMs > 0.0 && totalWall > 0.0 ? 0 : 1;
}
