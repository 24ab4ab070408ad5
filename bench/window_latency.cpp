// The window's wait: the shell's main-thread facade calls for a scripted
// session (Edit, Play, a track piece, a structure, Undo, Redo, Start, Stop,
// the speed, the lighting, a wheel notch, New, Open of the sample, Save) made
// while the drawing thread's frames are slow on purpose (a frame hook that
// stretches every frame to S seconds). Prints, for each frame time, the
// longest and the 99th-percentile wait of one call, and the longest wait per
// step of the script, each also as a ratio to the frame time (the baseline:
// what a call waits that waits for the frame in progress). Goal: the longest
// wait stays at or below 20 ms at both frame times. For Edit and Play it also
// prints the frames from the click to the first frame drawn in the other mode
// (1: the frame after the one the click landed in).
//
//   window_latency [--smoke] [stretch seconds...]
//
// Without arguments the frames take 0.5 s and 2 s; --smoke stretches them to
// 0.01 s and 0.03 s and runs the script once (CI runs it so that it cannot rot).

#include "SampleMaker.h"

#include "game/facade/GameAppIF.h"
#include "game/base/GameAppIFServices.h"
#include "game/render/GameAppBPRenderer.h"
#include "game/world/GameAppBPWorld.h"
#include "platform/Platform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<double> s_stretch{0.0};
// The mode a step waits to see drawn (-1 none, 0 play, 1 edit) and the first
// frame whose draw shows it.
std::atomic<int> s_wantMode{-1};
std::atomic<uint64_t> s_modeFrame{0};

// The slow frame: the drawing thread sleeps inside its update, holding the
// world lock as a long frame does. Before that it notes whether this frame
// draws the mode a step waits for: the renderer is in it and no node of the
// world waits for its set-up (which would hold back the draw).
void stretchFrame() {
    const int want = s_wantMode.load();
    if (want >= 0 && s_modeFrame.load() == 0) {
        GameAppBPRenderer *renderer = GameAppIF::getRenderer();
        GameAppBPWorld *world = GameAppIF::getWorld();
        if (renderer != nullptr && world != nullptr && renderer->isEditMode() == (want == 1) &&
            !world->hasNodesWaitingForSetup()) {
            s_modeFrame = GameAppIF::appGetFrameCount();
        }
    }
    const double seconds = s_stretch.load();
    if (seconds > 0.0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
}

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

struct Step {
    const char *name;
    std::function<void()> calls; // the shell's calls for one click
    int mode = -1;                // the mode the click shows (0 play, 1 edit)
};

// Waits (yielding) until the drawing thread has begun another frame.
void awaitNextFrame() {
    const uint64_t frame = GameAppIF::appGetFrameCount();
    while (GameAppIF::appGetFrameCount() == frame) {
        std::this_thread::yield();
    }
}

// The calls of the window controller's area switch (play 1, edit 2).
void switchArea(int area) {
    (void)GameAppIF::appGetEditTab();
    GameAppIF::appClearGameInfo();
    GameAppIF::appSetTrainsActive(area == 1);
    GameAppIF::appResetCameraView();
    GameAppIF::appSetAutoRotateCamera(false);
    GameAppIF::appSetTouchMoveMode(false);
    GameAppIF::appSetEditMode(area == 2, true);
    GameAppIF::appGameControlValue(GameAppGameControl::kGameInfo, area == 1 ? 1.0f : 0.0f);
    if (area == 2) {
        (void)GameAppIF::appGetEditTerrainMode();
        GameAppIF::appSetEditTab(GameAppEditTab::kTracks, false);
    }
    (void)GameAppIF::appIsTouchMoveMode();
    float consists = 0.0f;
    GameAppIF::appUserControl(GameAppUserControl::kConsistCount, &consists);
    (void)GameAppIF::appGetSelectedItemKind();
}

// The menu's validation, as GTK asks for it when the menu opens.
void validateMenu() {
    (void)GameAppIF::appIsDocumentModified();
    (void)GameAppIF::appCanCopy();
    (void)GameAppIF::appCanPaste();
    (void)GameAppIF::appCanUndo();
    (void)GameAppIF::appCanRedo();
    (void)GameAppIF::appGetSelectedItemKind();
    (void)GameAppIF::appIsEditMode();
}

void soundWhen(bool happened) {
    if (happened) {
        GameAppIF::appPlayButtonSound();
    }
}

} // namespace

int main(int argc, char **argv) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    std::vector<double> stretches = {0.5, 2.0};
    bool smoke = false;
    if (argc > 1 && std::strcmp(argv[1], "--smoke") == 0) {
        smoke = true;
        stretches = {0.01, 0.03};
    } else if (argc > 1) {
        stretches.clear();
        for (int i = 1; i < argc; i++) {
            stretches.push_back(std::atof(argv[i]));
        }
    }
    for (double s : stretches) {
        if (!(s > 0.0)) {
            std::fprintf(stderr, "usage: window_latency [--smoke] [stretch seconds...]\n");
            return 2;
        }
    }

    // The drawing thread: the facade set up on its own headless context, a
    // frame after another until told to stop.
    std::atomic<bool> stop{false};
    std::atomic<int> drawing{0}; // 1 running, -1 failed
    std::string sample;
    std::thread drawer([&] {
        samplemaker::HeadlessGL gl(64, 36);
        if (!gl.isReady()) {
            std::fprintf(stderr, "window_latency: no GL context: %s\n", gl.failure().c_str());
            drawing = -1;
            return;
        }
        samplemaker::Session session(gl);
        const char *path = GameAppIF::appGetDefaultDocumentPath();
        if (path == nullptr) {
            std::fprintf(stderr, "window_latency: no round_01 in the sample folder\n");
            drawing = -1;
            return;
        }
        sample = path;
        GameAppIF::appOpenDocument(sample.c_str(), false);
        session.settle();
        drawing = 1;
        while (!stop.load()) {
            session.frame(1.0 / 60.0, true);
        }
        GameAppIF::setFrameHook(nullptr);
    });
    while (drawing.load() == 0) {
        std::this_thread::yield();
    }
    if (drawing.load() < 0) {
        drawer.join();
        return 1;
    }

    const std::string saveFolder = Platform::TemporaryFolder() + "window_latency";
    const std::vector<Step> script = {
        {"Edit", [] { switchArea(2); }, 1},
        {"track piece", [] { soundWhen(GameAppIF::appAddTrackItem(0)); }},
        {"structure", [] { soundWhen(GameAppIF::appAddStructureItem(0)); }},
        {"wheel notch",
         [] {
             if (GameAppIF::appGetSelectedNode() == nullptr) {
                 GameAppIF::appSetZoomScale(std::clamp(GameAppIF::appGetZoomScale() + 0.1f, 0.5f, 4.0f));
             } else {
                 GameAppIF::appScaleSelectedNode(0.1f);
             }
         }},
        {"Undo",
         [] {
             validateMenu();
             if (GameAppIF::appCanUndo()) GameAppIF::appUndo();
         }},
        {"Redo",
         [] {
             validateMenu();
             if (GameAppIF::appCanRedo()) GameAppIF::appRedo();
         }},
        {"Play", [] { switchArea(1); }, 0},
        {"Start", [] { GameAppIF::appUserControl(GameAppUserControl::kForward, nullptr); }},
        {"speed",
         [] {
             float ratio = 0.7f;
             GameAppIF::appUserControl(GameAppUserControl::kSpeedRatio, &ratio);
             float speed = 0.0f, top = 0.0f;
             GameAppIF::appUserControl(GameAppUserControl::kCurrentSpeed, &speed);
             GameAppIF::appUserControl(GameAppUserControl::kTargetSpeed, &top);
             (void)GameAppIF::appIsEditMode();
         }},
        {"Stop", [] { GameAppIF::appUserControl(GameAppUserControl::kStop, nullptr); }},
        {"lighting",
         [] {
             for (int i = 0; i < 5; i++) (void)GameAppIF::appGetLightParameter(i);
             GameAppIF::appSetRenderFlag(GLES2RenderFlag::kLightingPanel, true);
             GameAppIF::appSetLightParameter(3, 0.6f);
         }},
        {"Save",
         [&saveFolder] {
             validateMenu();
             const char *path = GameAppIF::appGetSaveFilePath(saveFolder.c_str());
             const int ticket = GameAppIF::appQueueSaveDocument(path);
             (void)GameAppIF::appGetSaveDocumentResult(ticket);
         }},
        {"New",
         [] {
             (void)GameAppIF::appIsDocumentModified();
             GameAppIF::appNewDocument(true);
         }},
        {"Open sample",
         [&sample] {
             (void)GameAppIF::appIsDocumentModified();
             GameAppIF::appOpenDocument(sample.c_str(), true);
             (void)GameAppIF::appGetDocumentFilePath();
         }},
    };

    const int rounds = smoke ? 1 : 2;
    std::printf("window_latency: the window's wait per call while every frame takes the stretch time\n");
    std::printf("%-12s %10s %10s %10s %12s %12s\n", "frame (ms)", "calls", "p99 (ms)", "max (ms)", "p99/frame",
                "max/frame");
    double worst = 0.0;
    std::vector<std::pair<double, std::map<std::string, double>>> perStep;
    std::vector<std::pair<double, std::map<std::string, uint64_t>>> modeFrames;
    GameAppIF::setFrameHook(&stretchFrame);
    for (double stretch : stretches) {
        s_stretch = stretch;
        awaitNextFrame();
        std::vector<double> waits;
        std::map<std::string, double> longest;
        std::map<std::string, uint64_t> mostFrames;
        for (int round = 0; round < rounds; round++) {
            for (const Step &step : script) {
                // A click lands in the middle of a frame.
                awaitNextFrame();
                const uint64_t clicked = GameAppIF::appGetFrameCount();
                s_modeFrame = 0;
                s_wantMode = step.mode;
                const double start = nowMs();
                step.calls();
                const double wait = nowMs() - start;
                waits.push_back(wait);
                longest[step.name] = std::max(longest[step.name], wait);
                if (step.mode >= 0) {
                    while (s_modeFrame.load() == 0) {
                        std::this_thread::yield();
                    }
                    mostFrames[step.name] = std::max(mostFrames[step.name], s_modeFrame.load() - clicked);
                }
                s_wantMode = -1;
            }
        }
        std::sort(waits.begin(), waits.end());
        const double max = waits.back();
        const double p99 = waits[std::min(waits.size() - 1, (size_t)((double)waits.size() * 0.99))];
        const double frameMs = stretch * 1000.0;
        std::printf("%-12.0f %10zu %10.3f %10.3f %12.5f %12.5f\n", frameMs, waits.size(), p99, max, p99 / frameMs,
                    max / frameMs);
        worst = std::max(worst, max);
        perStep.emplace_back(frameMs, std::move(longest));
        modeFrames.emplace_back(frameMs, std::move(mostFrames));
    }
    for (const auto &[frameMs, longest] : perStep) {
        std::printf("longest wait per step at a %.0f ms frame:\n", frameMs);
        for (const Step &step : script) {
            std::printf("  %-12s %8.3f ms\n", step.name, longest.at(step.name));
        }
    }
    for (const auto &[frameMs, mostFrames] : modeFrames) {
        std::printf("frames from the click to the other mode drawn at a %.0f ms frame (most):", frameMs);
        for (const auto &[name, frames] : mostFrames) {
            std::printf("  %s %llu (%.0f ms)", name.c_str(), (unsigned long long)frames, (double)frames * frameMs);
        }
        std::printf("\n");
    }
    std::printf("goal: the longest wait <= 20 ms: %s (%.3f ms)\n", worst <= 20.0 ? "met" : "NOT met", worst);
    s_stretch = 0.0;
    stop = true;
    drawer.join();
    return 0;
}
