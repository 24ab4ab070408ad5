// A long play of a sample for hunting memory faults (run it under the
// sanitizers, or with glibc's heap checks: GLIBC_TUNABLES=glibc.malloc.check=3):
// the sample opened in play mode and drawn at W x H, its trains stopped and
// started every 20 frames, every 500 frames an edit (edit mode, a track piece
// added, undo, redo, play mode again), and at the end of each cycle the GL
// side torn down and set up anew.
//
//   soak_play [--threads] [sample width height frames cycles]
//
// --threads runs the frames on a drawing thread of their own while this thread
// stops and starts the trains and edits through the facade, as the shell's
// window thread does. Prints its progress every 1000 frames; exits 0 when
// every cycle ran to its end and the engine reported no error on the way (a
// cycle that draws nothing is no soak).

#include "SampleMaker.h"

#include "core/CMisc.h"
#include "game/facade/GameAppIF.h"
#include "game/trains/GameAppTrainNode.h"
#include "scene/GLES2Node.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::atomic<long> gFrames{0};
std::atomic<bool> gPlaying{false};
std::atomic<bool> gCycleDone{false};
std::atomic<long> gErrors{0};

// The engine's lines go on to standard error; those that report an error
// ("Error" lines, "glerror=") are counted.
void countErrors(const char *text) {
    if (std::strstr(text, "rror") != nullptr) gErrors.fetch_add(1);
    std::fputs(text, stderr);
}

// The window thread's part of frame i: trains and edits.
void windowCalls(long i) {
    if (i % 20 == 0) {
        if ((i / 20) % 2 == 0) {
            GameAppIF::appGameControlValue(GameAppGameControl::kLapRaceStop, 1.0f); // stop the race
            GameAppIF::WorldLock lock;
            GameAppIF::appSetTrainsActive(false);
        } else if ((i / 20) % 4 == 1) {
            GameAppIF::appGameControlValue(GameAppGameControl::kLapRace, 1.0f); // start the race
        } else {
            GameAppIF::WorldLock lock;
            GameAppTrainNode::startAllTrains();
        }
    }
    if (i % 500 == 250) {
        GameAppIF::appSetEditMode(true, true);
    } else if (i % 500 == 260) {
        GameAppIF::appAddTrackItem((int)(i / 500) % 3);
    } else if (i % 500 == 270) {
        GameAppIF::appUndo();
    } else if (i % 500 == 280) {
        GameAppIF::appRedo();
    } else if (i % 500 == 290) {
        GameAppIF::appRemoveSelectedItem();
    } else if (i % 500 == 300) {
        GameAppIF::appSetEditMode(false, true);
    }
}

bool playCycle(const std::string &sample, int width, int height, long frames, bool threads, int cycle) {
    samplemaker::HeadlessGL gl(width, height);
    if (!gl.isReady()) {
        std::fprintf(stderr, "soak_play: no GL context: %s\n", gl.failure().c_str());
        return false;
    }
    samplemaker::Session session(gl);
    const char *folder = GameAppIF::appGetSampleDirPath();
    if (folder == nullptr) {
        std::fprintf(stderr, "soak_play: no sample folder\n");
        return false;
    }
    const std::string path = std::string(folder) + "/" + sample + ".tpe";
    GameAppIF::appSetEditMode(false, false);
    if (!GameAppIF::appOpenDocument(path.c_str(), false)) {
        std::fprintf(stderr, "soak_play: %s does not open\n", path.c_str());
        return false;
    }
    session.settle();
    gPlaying = true;
    for (long i = 0; i < frames; i++) {
        if (!threads) windowCalls(i);
        session.frame(1.0 / 30.0, true);
        gFrames.store(i + 1);
        if ((i + 1) % 1000 == 0) {
            std::printf("cycle %d: %ld frames\n", cycle, i + 1);
            std::fflush(stdout);
        }
    }
    gPlaying = false;
    return true;
}

} // namespace

int main(int argc, char **argv) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    bool threads = false;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--threads") == 0) {
        threads = true;
        first = 2;
    }
    const std::string sample = argc > first ? argv[first] : "round_02";
    const int width = argc > first + 1 ? std::atoi(argv[first + 1]) : 64;
    const int height = argc > first + 2 ? std::atoi(argv[first + 2]) : 36;
    const long frames = argc > first + 3 ? std::atol(argv[first + 3]) : 4000;
    const int cycles = argc > first + 4 ? std::atoi(argv[first + 4]) : 1;
    CMisc::SetOutputFunction(countErrors);
    for (int cycle = 0; cycle < cycles; cycle++) {
        bool ok = true;
        if (threads) {
            gFrames = 0;
            gCycleDone = false;
            std::thread drawing([&] {
                ok = playCycle(sample, width, height, frames, true, cycle);
                gCycleDone = true;
            });
            long done = -1;
            while (!gCycleDone.load()) {
                const long now = gFrames.load();
                if (gPlaying.load() && now != done) {
                    for (long i = done + 1; i <= now; i++) windowCalls(i);
                    done = now;
                }
                std::this_thread::yield();
            }
            drawing.join();
        } else {
            ok = playCycle(sample, width, height, frames, false, cycle);
        }
        if (!ok) return 1;
        if (const long errors = gErrors.load()) {
            std::fprintf(stderr, "soak_play: cycle %d: the engine reported %ld errors\n", cycle, errors);
            return 1;
        }
        std::printf("cycle %d done (%ld frames, torn down)\n", cycle, frames);
        std::fflush(stdout);
    }
    return 0;
}
