// The window's thread and the drawing thread at once: the drawing thread runs
// frames (update and draw) with the GL context current on it, while this
// thread edits through the facade the way the shell's buttons and menus do.
#include "game/render/GameApp2DView.h"
#include "game/render/GameAppBPRenderer.h"
#include "game/structures/GameAppBlockNode.h"
#include "game/terrain/GameAppTextureNode.h"
#include "game/track/GameAppTrackNode.h"
#include "railway/BPRailwayTrack.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "game/GameFacadeFixture.h"
#include "support/LogCapture.h"
#include "support/ScratchFolder.h"
#include "support/TwoThreadStress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace facade_threads_gl_test {

using namespace gamefacadetest;

namespace {

// No test here looks at a pixel: the frames still draw every pass over every
// node under the world lock, as in the game, into a twenty-fifth of the
// pixels of the usual test view.
constexpr int kThreadsView = 32;

class FacadeThreads : public GameFacadeTest {
protected:
    FacadeThreads() { _viewWidth = _viewHeight = kThreadsView; }

    void SetUp() override {
        GameFacadeTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        startRenderer();
        ASSERT_TRUE(GameAppIF::appSetEditMode(true, false));
        frameAfter(0.01);
    }
};

} // namespace

TEST_F(FacadeThreads, EditingFromTheWindowThreadWhileFramesRun) {
    // This thread holds the GL context and draws, as the drawing thread does;
    // the other thread edits the way the shell's buttons and menus do, over
    // and over for as long as the frames run.
    LogCapture::Start();
    const double start = _time;
    int presetIndex = 0;
    int frames = 0;
    RoundPace pace;
    runAlongside(
        300,
        [&](int i) {
            // A new layout every 20 frames, queued with the window's calls.
            // Each round adds pieces and duplicates and pastes whole groups,
            // so one layout kept for the run grew to anything from two
            // hundred to a thousand items (the interleaving decides), and
            // every edit and frame cost in proportion (a turned piece builds
            // every line's track again): the run lasted 10 to 60 s, and
            // under the sanitizers its time budget ended it after a third of
            // its frames. Kept to about sixty items, all 300 frames and all
            // the window's rounds run.
            if (i > 0 && i % 20 == 0) {
                GameAppIF::appNewDocument(true);
            }
            frameAt(start + (i + 1) / 60.0, true);
            frames++;
        },
        [&](int round) {
            // A window's pace: the calls of one round of twelve per frame,
            // as clicks come (each is queued now, no longer slowed by a lock).
            if (round % 12 == 0) {
                pace.awaitRoundAfter(pace.rounds());
            }
            switch (round % 12) {
            case 0: GameAppIF::appAddTrackItem(round % 3); break;
            case 1: GameAppIF::appRotateSelectedItem(); break;
            case 2: GameAppIF::appAddBlockItem(); break;
            case 3: GameAppIF::appAddStructureItem(round % 5); break;
            case 4: GameAppIF::appRemoveSelectedItem(); break;
            case 5: GameAppIF::appUndo(); break;
            case 6: GameAppIF::appChangeGroundTexture(&presetIndex); break;
            case 7: GameAppIF::appChangeSkyboxTexture(); break;
            case 8: GameAppIF::appRedo(); break;
            case 9: GameAppIF::appDuplicateSelectedItem(); break;
            case 10:
                GameAppIF::appCopy();
                GameAppIF::appPaste();
                break;
            default:
                (void)GameAppIF::appGetSelectedItemKind();
                (void)GameAppIF::appCanUndo();
                (void)GameAppIF::appCanPaste();
                (void)GameAppIF::appIsDocumentModified();
                (void)GameAppIF::appGetZoomScale();
                break;
            }
            std::this_thread::yield();
        },
        60.0, &pace);
    const std::string log = LogCapture::Stop();

    EXPECT_GT(frames, 0);
    EXPECT_EQ(log.find("==Error"), std::string::npos) << log;
    // The edits reached the world, and it still draws afterwards.
    frameAfter(0.5, true);
    EXPECT_GT(world()->getRootNode()->getChildren().size(), 0u);
    expectNoGLError();
}

namespace {

// A frame held open on purpose: the hook waits inside the update (under the
// world lock) until the window's thread says it is done, or a safety bound
// passes (then a call of the window's waited for the frame).
std::atomic<bool> s_inHeldFrame{false};
std::atomic<bool> s_windowDone{false};
std::atomic<bool> s_releasedByWindow{false};

void holdFrameForWindow() {
    s_inHeldFrame = true;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!s_windowDone.load() && std::chrono::steady_clock::now() < bound) {
        std::this_thread::yield();
    }
    s_releasedByWindow = s_windowDone.load();
}

// Runs the body on a thread of its own, the way the window's thread calls in.
template <class F> void onWindowThread(F &&body) {
    std::thread window(std::forward<F>(body));
    window.join();
}

} // namespace

TEST_F(FacadeThreads, TheWindowsCallsDoNotWaitForAFrameInProgress) {
    s_inHeldFrame = false;
    s_windowDone = false;
    s_releasedByWindow = false;
    struct Seen {
        bool editMode, touchMove;
        GameAppEditTab tab;
        int quality;
        float zoom;
        bool flag3;
        float brushRadius, heightStep;
    } seen{};
    ASSERT_NE(nullptr, GameAppIF::appGetVTFTerrainNode()) << "the new layout's terrain";
    std::thread window([&] {
        while (!s_inHeldFrame.load()) {
            std::this_thread::yield();
        }
        // The shell's calls for a click on the play area, a tab and the tools.
        GameAppIF::appClearGameInfo();
        GameAppIF::appSetTrainsActive(false);
        GameAppIF::appResetCameraView();
        GameAppIF::appSetAutoRotateCamera(false);
        GameAppIF::appSetTouchMoveMode(true);
        GameAppIF::appSetEditMode(true, true);
        GameAppIF::appGameControlValue(GameAppGameControl::kGameInfo, 0.0f);
        GameAppIF::appSetEditTab(GameAppEditTab::kStructures, false);
        GameAppIF::appAddStructureItem(0);
        GameAppIF::appAddTrackItem(0);
        GameAppIF::appUndo();
        GameAppIF::appRedo();
        GameAppIF::appSetDisplayQuality(2);
        GameAppIF::appSetZoomScale(2.5f);
        GameAppIF::appSetRenderFlag(GLES2RenderFlag::kDeferred, true);
        GameAppIF::appSetLightParameter(0, 0.25f);
        GameAppIF::appScaleSelectedNode(0.1f);
        GameAppIF::appSetEditTerrainBrushRadius(0.25f);
        GameAppIF::appSetEditTerrainHeightStep(0.75f);
        (void)GameAppIF::appCanUndo();
        (void)GameAppIF::appCanCopy();
        (void)GameAppIF::appIsDocumentModified();
        (void)GameAppIF::appGetSelectedItemKind();
        (void)GameAppIF::appGetEditTerrainMode();
        (void)GameAppIF::appGetDocumentFilePath();
        (void)GameAppIF::appPlayButtonSound();
        seen = {GameAppIF::appIsEditMode(),
                GameAppIF::appIsTouchMoveMode(),
                GameAppIF::appGetEditTab(),
                GameAppIF::appGetDisplayQuality(),
                GameAppIF::appGetZoomScale(),
                GameAppIF::appIsRenderFlag(GLES2RenderFlag::kDeferred),
                GameAppIF::appGetEditTerrainBrushRadius(),
                GameAppIF::appGetEditTerrainHeightStep()};
        s_windowDone = true;
    });
    GameAppIF::setFrameHook(&holdFrameForWindow);
    frameAfter(0.02, true);
    GameAppIF::setFrameHook(nullptr);
    window.join();

    EXPECT_TRUE(s_releasedByWindow.load()) << "a call of the window's thread waited for the frame";
    // What the window asked for shows at once, before the engine catches up.
    EXPECT_TRUE(seen.editMode);
    EXPECT_TRUE(seen.touchMove);
    EXPECT_EQ(seen.tab, GameAppEditTab::kStructures);
    EXPECT_EQ(seen.quality, 2);
    EXPECT_FLOAT_EQ(seen.zoom, 2.5f);
    EXPECT_TRUE(seen.flag3);
    // A quarter of 1 .. 30 and three quarters of 1/255 .. 10/255.
    EXPECT_FLOAT_EQ(seen.brushRadius, 8.25f);
    EXPECT_FLOAT_EQ(seen.heightStep, 7.75f / 255.0f);
    // The engine has them after its next frame.
    frameAfter(0.02, true);
    EXPECT_FLOAT_EQ(GameAppIF::appGetVTFTerrainNode()->getBrushRadius(), 8.25f);
    EXPECT_FLOAT_EQ(GameAppIF::appGetVTFTerrainNode()->getHeightStep(), 7.75f / 255.0f);
    EXPECT_EQ(renderer()->getEditTab(), GameAppEditTab::kStructures);
    EXPECT_TRUE(renderer()->isTouchMoveMode());
    EXPECT_EQ(renderer()->getDisplayQuality(), 2);
    EXPECT_FLOAT_EQ(renderer()->getCameraZoom(), 2.5f);
    EXPECT_TRUE(renderer()->isRenderFlag(GLES2RenderFlag::kDeferred));
    expectNoGLError();
}

namespace {

// What the held frame saw of the window's camera calls once the window's
// thread had made them (read on the drawing thread, inside the frame).
std::atomic<float> s_rotateInFrame{0.0f};
std::atomic<int32_t> s_keyInFrame{0};

void holdFrameAndLook() {
    holdFrameForWindow();
    if (GameAppBPRenderer *renderer = GameAppIF::getRenderer()) {
        s_rotateInFrame = renderer->getPendingRotateH() + renderer->getPendingRotateV();
        int32_t keys[GLES2Renderer::kKeyCount] = {};
        renderer->getKeyState(keys);
        s_keyInFrame = keys[3];
    }
}

} // namespace

// The camera's passes, the pieces and textures by index and the run-at-once
// game controls, called from the window's thread while a frame holds the
// world: none waits for the frame, and each lands at the next one, in order.
TEST_F(FacadeThreads, TheWindowsCameraAndByIndexCallsWaitForNoFrameAndLandAtTheNext) {
    GameAppIF::appSetEditTab(GameAppEditTab::kTracks, false);
    ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
    frameAfter(0.02, true);
    frameAfter(0.02, true);
    auto *selected = dynamic_cast<GameAppTrackNode *>(renderer()->getSelectedNode());
    ASSERT_NE(selected, nullptr) << "the piece to link to";
    BPRailwayTrack::setSelectedTrackPart(selected, 0);
    GameApp2DView *overlay = GameApp2DView::GetView(GameApp2DView::kTagFPS);
    ASSERT_NE(overlay, nullptr);
    const GLKVector4 margin = overlay->getMargin();
    auto pieceCount = [] { return BPRailwayTrack::getTrackList().size(); };
    const size_t pieces = pieceCount();
    GameAppTextureNode::setGroundTextureName("another_ground.png", nullptr);
    const int skyBefore = GameAppTextureNode::getCurrentSkyTextureIndex();
    renderer()->setPendingRotateH(0.0f);
    renderer()->setPendingRotateV(0.0f);
    renderer()->setAutoRotate(false);
    s_inHeldFrame = false;
    s_windowDone = false;
    s_releasedByWindow = false;
    s_rotateInFrame = -1.0f;
    s_keyInFrame = -1;
    bool autoRotateSeen = false, linked = false, ground = false, sky = false;
    std::thread window([&] {
        while (!s_inHeldFrame.load()) {
            std::this_thread::yield();
        }
        int32_t keys[GLES2Renderer::kKeyCount] = {};
        keys[3] = 7;
        GameAppIF::appAddUserRotateH(30.0f);
        GameAppIF::appAddUserRotateV(-10.0f);
        GameAppIF::appSetKeyState(keys);
        GameAppIF::appResetCamera();
        GameAppIF::appApplyCamera();
        GameAppIF::appSetNeedsUpdateViewSize();
        GameAppIF::appSetAutoRotateCamera(true);
        autoRotateSeen = GameAppIF::appIsAutoRotateCamera();
        (void)GameAppIF::appIsMaterialEmission();
        linked = GameAppIF::appAddLinkedTrackItem(0, 1, 0);
        ground = GameAppIF::appSetGroundTextureIndex(0);
        sky = GameAppIF::appSetSkyTextureIndex(skyBefore == 1 ? 2 : 1);
        GameAppIF::appGameControlNow2(GameAppGameControl::kOverlayMargin, 50.0f, 0.0f);
        GameAppIFGameControlRecord record;
        record.value = 60.0f;
        const float second = 0.0f;
        GameAppIF::appGameControlRecordNow(GameAppGameControl::kOverlayMargin, &record, &second);
        s_windowDone = true;
    });
    GameAppIF::setFrameHook(&holdFrameAndLook);
    frameAfter(0.02, true);
    GameAppIF::setFrameHook(nullptr);
    window.join();

    EXPECT_TRUE(s_releasedByWindow.load()) << "a call of the window's thread waited for the frame";
    EXPECT_EQ(s_rotateInFrame.load(), 0.0f) << "the rotation reached the renderer inside the held frame";
    EXPECT_EQ(s_keyInFrame.load(), 0) << "the keys reached the renderer inside the held frame";
    EXPECT_TRUE(autoRotateSeen) << "what the window asked for shows at once";
    EXPECT_TRUE(linked);
    EXPECT_TRUE(ground);
    EXPECT_TRUE(sky);
    EXPECT_EQ(pieceCount(), pieces) << "nothing ran on the window's thread";
    EXPECT_EQ(GameAppTextureNode::getCurrentGroundTextureName(), "another_ground.png");

    // The next frame runs them, in the order made.
    frameAfter(0.02, true);
    int32_t keys[GLES2Renderer::kKeyCount] = {};
    renderer()->getKeyState(keys);
    EXPECT_EQ(keys[3], 7);
    EXPECT_TRUE(renderer()->isAutoRotate());
    EXPECT_EQ(GameAppTextureNode::getCurrentGroundTextureName(), "flooring_01.png");
    EXPECT_EQ(GameAppTextureNode::getCurrentSkyTextureIndex(), skyBefore == 1 ? 2 : 1);
    EXPECT_FLOAT_EQ(overlay->getMargin().y, GLES2Renderer::GetScreenScale() * 60.0f) << "the later control last";
    frameAfter(0.02, true);
    frameAfter(0.02, true);
    EXPECT_EQ(pieceCount(), pieces + 1) << "the linked piece";

    renderer()->setAutoRotate(false);
    renderer()->setKeyState(nullptr);
    overlay->setMargin(margin.x, margin.y, margin.z, margin.w);
    overlay->updateLayout();
    GameAppTextureNode::setSkyTextureByIndex(skyBefore);
    expectNoGLError();
}

// The window's panels show each render flag as the renderer answers it,
// including those the game draws with whatever the mask says.
TEST_F(FacadeThreads, TheWindowSeesEveryRenderFlagAsTheRendererAnswersIt) {
    frameAfter(0.02, true);
    bool seen[32] = {};
    onWindowThread([&] {
        for (int i = 0; i < 32; ++i) seen[i] = GameAppIF::appIsRenderFlag(static_cast<GLES2RenderFlag>(i));
    });
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(renderer()->isRenderFlag(static_cast<GLES2RenderFlag>(i)), seen[i]) << "flag " << i;
}

// The terrain takes a tool in its own update once the clock has moved past
// the ask. The window shows the tool the player picked from the click on,
// through the frame that takes the request in while the terrain still holds
// the tool before it, and after.
TEST_F(FacadeThreads, TheWindowShowsTheTerrainToolPickedWhileTheTerrainTakesIt) {
    ASSERT_NE(nullptr, GameAppIF::appGetVTFTerrainNode());
    GameAppIF::appSetEditTab(GameAppEditTab::kTerrain, false);
    for (int i = 0; i < 3; ++i) frameAfter(1.0 / 30.0, true);
    ASSERT_EQ(1, GameAppIF::appGetVTFTerrainNode()->getEditMode()) << "the tab starts with Move";

    enum Ask { kBump, kHandOn, kHandOff };
    struct Step {
        const char *name;
        Ask ask;
        int tool; // 1 Move, 2 Bump
    };
    const Step steps[] = {{"Bump picked", kBump, 2}, {"Hand ticked", kHandOn, 1}, {"Hand unticked", kHandOff, 2}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        int asked = -1, taking = -1, taken = -1;
        onWindowThread([&] {
            if (step.ask == kBump)
                GameAppIF::appSetEditTerrainMode(2);
            else
                GameAppIF::appSetTouchMoveMode(step.ask == kHandOn);
            asked = GameAppIF::appGetEditTerrainMode();
        });
        // The request is taken in at the same media time: the terrain's
        // command is not due yet.
        frameAfter(0.0, true);
        const int before = GameAppIF::appGetVTFTerrainNode()->getEditMode();
        onWindowThread([&] { taking = GameAppIF::appGetEditTerrainMode(); });
        frameAfter(1.0 / 30.0, true);
        onWindowThread([&] { taken = GameAppIF::appGetEditTerrainMode(); });
        EXPECT_NE(step.tool, before) << "the frame that took the request in left the terrain its tool";
        EXPECT_EQ(step.tool, asked) << "at the click";
        EXPECT_EQ(step.tool, taking) << "while the terrain takes it";
        EXPECT_EQ(step.tool, taken) << "once taken";
        EXPECT_EQ(step.tool, GameAppIF::appGetVTFTerrainNode()->getEditMode());
    }
}

TEST_F(FacadeThreads, QueuedCallsRunInTheirOrderAtTheNextFrame) {
    const size_t before = world()->getRootNode()->getChildren().size();
    const float angle = GameAppIF::getPlacementAngle();
    bool structure = false, block = false;
    GameAppEditTab tabSeen = GameAppEditTab::kNone;
    onWindowThread([&] {
        GameAppIF::appSetEditTab(GameAppEditTab::kStructures, false);
        structure = GameAppIF::appAddStructureItem(0);
        block = GameAppIF::appAddBlockItem();
        GameAppIF::appSetEditTab(GameAppEditTab::kTracks, false);
        tabSeen = GameAppIF::appGetEditTab();
    });
    EXPECT_TRUE(structure);
    EXPECT_TRUE(block);
    EXPECT_EQ(tabSeen, GameAppEditTab::kTracks);
    // Nothing ran on the window's thread.
    EXPECT_FLOAT_EQ(GameAppIF::getPlacementAngle(), angle);
    frameAfter(0.02, true);
    EXPECT_EQ(renderer()->getEditTab(), GameAppEditTab::kTracks) << "the last tab asked for holds";
    EXPECT_NE(dynamic_cast<GameAppBlockNode *>(renderer()->getSelectedNode()), nullptr) << "the block came second";
    frameAfter(0.02, true);
    frameAfter(0.02, true);
    EXPECT_EQ(world()->getRootNode()->getChildren().size(), before + 2);
    EXPECT_FLOAT_EQ(GameAppIF::getPlacementAngle(), angle + 2 * 0.5235988f);
}

// A call the window queues keeps its own copy of what it was given: the
// caller's key record and path are overwritten and freed before the frame
// runs the calls.
TEST_F(FacadeThreads, AQueuedCallKeepsItsOwnCopyOfWhatTheWindowGaveIt) {
    ScratchFolder folder;
    const std::string file = folder / "open.tpe";
    document()->setFilePath(file.c_str());
    frameAfter(0.02, true);
    bool forgot = false;
    onWindowThread([&] {
        auto keys = std::make_unique<int32_t[]>(GLES2Renderer::kKeyCount);
        keys[3] = 7;
        GameAppIF::appSetKeyState(keys.get());
        keys[3] = 9;
        keys.reset();
        auto path = std::make_unique<std::string>(file);
        forgot = GameAppIF::appForgetDocumentFile(path->c_str());
        path->assign(path->size(), 'x');
        path.reset();
    });
    EXPECT_TRUE(forgot);
    ASSERT_NE(document()->getFilePath(), nullptr) << "nothing ran on the window's thread";
    frameAfter(0.02, true);
    int32_t keys[GLES2Renderer::kKeyCount] = {};
    renderer()->getKeyState(keys);
    EXPECT_EQ(keys[3], 7) << "the record as it was at the call";
    EXPECT_EQ(document()->getFilePath(), nullptr) << "the layout let go of the file the window named";
    renderer()->setKeyState(nullptr);
}

// A click in edit mode with a pixel of movement between press and release
// edits nothing: the redo the window offered before stays offered while the
// drawing thread has not yet run the release.
TEST_F(FacadeThreads, AClickThatEditsNothingKeepsTheRedo) {
    ASSERT_TRUE(GameAppIF::appAddBlockItem());
    for (int i = 0; i < 4; i++) {
        frameAfter(0.2, true);
    }
    ASSERT_TRUE(GameAppIF::appUndo());
    for (int i = 0; i < 4; i++) {
        frameAfter(0.2, true);
    }
    ASSERT_EQ(document()->getRedoStepCount(), 1);
    bool redoOffered = false;
    onWindowThread([&] {
        const GLKVector2 size = GLKVector2Make((float)_viewWidth, (float)_viewHeight);
        const GLKVector2 at = GLKVector2Make(_viewWidth / 2.0f, 4.0f);
        GameAppIF::appMouseDown(size, {at});
        GameAppIF::appMouseDragged(size, {GLKVector2Make(at.x + 1.0f, at.y)});
        GameAppIF::appMouseUp(size, {GLKVector2Make(at.x + 1.0f, at.y)});
        redoOffered = GameAppIF::appCanRedo();
    });
    EXPECT_TRUE(redoOffered);
}

// An edit whose undo snapshot could not be written is no step to undo: the
// window's Undo goes grey with the frame that follows the failed write, not
// only at the next edit, undo or redo.
TEST_F(FacadeThreads, AnEditWhoseSnapshotFailedIsNotOfferedForUndo) {
    for (int i = 0; i < 4; i++) {
        frameAfter(0.2, true);
    }
    document()->waitForSaves(); // the base of the history written
    {
        FailingSnapshotWrites failing;
        ASSERT_TRUE(GameAppIF::appAddBlockItem());
        for (int i = 0; i < 4; i++) {
            frameAfter(0.2, true);
        }
        document()->waitForSaves(); // the block's snapshot failed
    }
    frameAfter(0.02, true);
    bool undoOffered = true;
    onWindowThread([&] { undoOffered = GameAppIF::appCanUndo(); });
    EXPECT_FALSE(undoOffered);
}

TEST_F(FacadeThreads, NewAndOpenDeleteRunningTrainsWhileTheWindowStartsAndStopsThem) {
    const char *sample = GameAppIF::appGetDefaultDocumentPath();
    if (sample == nullptr) {
        GTEST_SKIP() << "no sample layout";
    }
    const std::string samplePath = sample;
    GameAppIF::appSetEditMode(false, false);
    GameAppIF::appOpenDocument(samplePath.c_str(), false);
    frameAfter(0.2, true);
    frameAfter(0.2, true);
    LogCapture::Start();
    const double start = _time;
    int frames = 0;
    RoundPace pace;
    runAlongside(
        160,
        [&](int i) {
            frameAt(start + (i + 1) / 30.0, (i % 4) == 0);
            frames++;
        },
        [&](int round) {
            // One click a frame, as a player makes them.
            pace.awaitRoundAfter(pace.rounds());
            float value = 0.5f;
            switch (round % 16) {
            case 0: GameAppIF::appSetTrainsActive(true); break;
            case 1: GameAppIF::appUserControl(GameAppUserControl::kForward, nullptr); break;
            case 2: GameAppIF::appUserControl(GameAppUserControl::kSpeedRatio, &value); break;
            case 3: GameAppIF::appUserControl(GameAppUserControl::kCurrentSpeed, &value); break;
            case 4: GameAppIF::appUserControl(GameAppUserControl::kStop, nullptr); break;
            case 5: GameAppIF::appNewDocument(true); break;
            case 6: GameAppIF::appSetTrainsActive(false); break;
            case 7: GameAppIF::appOpenDocument(samplePath.c_str(), true); break;
            case 8: GameAppIF::appSetTrainsActive(true); break;
            case 9: GameAppIF::appUserControl(GameAppUserControl::kBackward, nullptr); break;
            case 10: GameAppIF::appUserControl(GameAppUserControl::kConsistCount, &value); break;
            case 11: GameAppIF::appUserControl(GameAppUserControl::kNextTrain, nullptr); break;
            case 12: GameAppIF::appSetAutoRotateCamera(round % 32 == 12); break;
            case 13:
                (void)GameAppIF::appIsEditMode();
                (void)GameAppIF::appGetEditTab();
                (void)GameAppIF::appIsTouchMoveMode();
                (void)GameAppIF::appGetDisplayQuality();
                break;
            case 14: GameAppIF::appChangeView(); break;
            default: GameAppIF::appSetTrainsActive(false); break;
            }
            std::this_thread::yield();
        },
        60.0, &pace);
    const std::string log = LogCapture::Stop();
    EXPECT_GT(frames, 0);
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    frameAfter(0.5, true);
    expectNoGLError();
}

namespace {

long soakSetting(const char *name, long fallback) {
    const char *text = getenv(name);
    const long value = text != nullptr ? std::atol(text) : 0;
    return value > 0 ? value : fallback;
}

} // namespace

// A long play through the facade, the window's calls on a thread of their own:
// the sample in play mode, its trains stopped and started every 20 frames,
// every 500 frames an edit (edit mode, a track piece, undo, redo, remove, play
// mode) and a save, and at the end of each cycle the GL side torn down and set
// up anew. TINPLATE_SOAK_FRAMES and TINPLATE_SOAK_CYCLES make it as long as a
// hunt for memory faults needs (run it under the sanitizers).
TEST_F(FacadeThreads, SoakPlayWithEditsSavesAndTearDowns) {
    const char *sample = GameAppIF::appGetDefaultDocumentPath();
    if (sample == nullptr) {
        GTEST_SKIP() << "no sample layout";
    }
    const std::string samplePath = sample;
    const long frames = soakSetting("TINPLATE_SOAK_FRAMES", 320);
    const long cycles = soakSetting("TINPLATE_SOAK_CYCLES", 2);
    ScratchFolder folder;
    long stepped = 0;
    std::string errors; // the engine's error lines
    std::vector<int> saves;
    for (long cycle = 0; cycle < cycles; cycle++) {
        if (cycle > 0) {
            GameAppIF::appTearDownGL();
            GameAppIF::appSetupGL();
            startRenderer();
        }
        LogCapture::Start();
        GameAppIF::appSetEditMode(false, false);
        ASSERT_TRUE(GameAppIF::appOpenDocument(samplePath.c_str(), false));
        frameAfter(0.2, true);
        frameAfter(0.2, true);
        const double start = _time;
        std::vector<int> tickets;
        uint64_t next = 0;
        RoundPace pace;
        runAlongside(
            (int)frames,
            [&](int i) {
                // Every other frame is drawn, the even ones: the window's
                // calls come for even frames and run in their updates, so
                // what each call changed is drawn in its frame (or, when the
                // window is late, two frames on). The window's thread takes
                // no lock that a drawing holds; the drawing is most of the
                // soak's time.
                frameAt(start + (i + 1) / 30.0, i % 2 == 0);
                stepped++;
            },
            [&](int) {
                // The window's calls for each frame run since it last looked.
                const uint64_t now = std::min<uint64_t>(pace.rounds(), (uint64_t)frames - 1);
                for (uint64_t i = next; i <= now; i++) {
                    if (i % 20 == 0) {
                        switch ((i / 20) % 4) {
                        case 0:
                        case 2:
                            GameAppIF::appGameControlValue(GameAppGameControl::kLapRaceStop, 1.0f);
                            GameAppIF::appSetTrainsActive(false);
                            break;
                        case 1: GameAppIF::appGameControlValue(GameAppGameControl::kLapRace, 1.0f); break;
                        default: GameAppIF::appSetTrainsActive(true); break;
                        }
                    }
                    switch (i % 500) {
                    case 250: GameAppIF::appSetEditMode(true, true); break;
                    case 260: GameAppIF::appAddTrackItem((int)(i / 500) % 3); break;
                    case 270: GameAppIF::appUndo(); break;
                    case 280: GameAppIF::appRedo(); break;
                    case 290: GameAppIF::appRemoveSelectedItem(); break;
                    case 300: GameAppIF::appSetEditMode(false, true); break;
                    case 310: {
                        const std::string path = folder / ("soak_" + std::to_string(cycle) + "_" +
                                                           std::to_string(tickets.size()) + ".tpe");
                        tickets.push_back(GameAppIF::appQueueSaveDocument(path.c_str()));
                        break;
                    }
                    default: break;
                    }
                }
                next = std::max(next, now + 1);
                pace.awaitRoundAfter(now);
            },
            3600.0, &pace);
        // The calls of the last frame run at the next; a save it hands to
        // the writer is answered by the frame after the write finished.
        frameAfter(0.1, true);
        document()->waitForSaves();
        frameAfter(0.1, true);
        for (int ticket : tickets) {
            saves.push_back(GameAppIF::appGetSaveDocumentResult(ticket));
        }
        const std::string log = LogCapture::Stop();
        for (size_t at = 0; at < log.size();) {
            const size_t end = std::min(log.find('\n', at), log.size());
            const std::string line = log.substr(at, end - at);
            if (line.find("rror") != std::string::npos) {
                errors += line + "\n";
            }
            at = end + 1;
        }
        printf("soak: cycle %ld done, %ld frames run\n", cycle, stepped);
        fflush(stdout);
    }
    printf("soak: %ld frames in %ld cycles, %zu saves\n", stepped, cycles, saves.size());
    EXPECT_EQ(stepped, frames * cycles);
    const size_t savesPerCycle = frames > 310 ? (size_t)(frames - 311) / 500 + 1 : 0;
    EXPECT_EQ(saves, std::vector<int>(savesPerCycle * (size_t)cycles, 1)) << "every save was written";
    EXPECT_EQ(errors, "");
    expectNoGLError();
}

} // namespace facade_threads_gl_test
