#include "core/CGLESTextureManager.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/GLES2ShaderManager.h"
#include "formats/GLModelCache.h"
#include "game/GameFacadeFixture.h"
#include "core/CGLESVertexBuffer.h"
#include "geometry/CGLESCone.h"
#include "geometry/CGLESGeometry.h"
#include "game/track/GameAppTrackNode.h"
#include "physics/BPBlock.h"
#include "physics/BPNode.h"
#include "railway/BPRailwayTrack.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2Object.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace facade_life_cycle_gl_test {

using namespace gamefacadetest;

namespace {

// A plain node in the world whose elapsed time tells how far the world stepped.
BPNode *addClockNode(GameAppBPWorld *world) {
    auto *node = new BPNode(0, GLKVector3Make(0, 0, 0), GLKQuaternionIdentity, 1.0f);
    world->addNodeNow(node);
    return node;
}

struct HookCall {
    unsigned int code = 0;
    GLES2Node *node = nullptr;
    float ratio = -1.0f;
    int calls = 0;
};
HookCall g_hook;

int recordHook(unsigned int code, GLES2Node *node, void *data) {
    g_hook.code = code;
    g_hook.node = node;
    g_hook.ratio = data != nullptr ? *static_cast<float *>(data) : -1.0f;
    g_hook.calls++;
    return 7;
}

class FacadeLifeCycle : public GameFacadeTest {};

class FacadeLifeCycleNotSetUp : public GameFacadeTest {
protected:
    FacadeLifeCycleNotSetUp() { _setUpFacade = false; }
};

// A resource root without a Shaders folder.
class FacadeLifeCycleWithoutShaders : public GameFacadeTest {
protected:
    std::string resourceRoot() override { return _root.path(); }
    ScratchFolder _root;
};

} // namespace

TEST_F(FacadeLifeCycleNotSetUp, UpdateBeforeSetUpChangesNothing) {
    EXPECT_FALSE(GameAppIF::appIsSetupGL());
    uint64_t frames = GameAppIF::appGetFrameCount();
    frameAfter(0.5, true);
    EXPECT_EQ(GameAppIF::appGetFrameCount(), frames);
    EXPECT_EQ(GameAppIF::getRenderer(), nullptr);
    // Requests are refused while not set up.
    EXPECT_FALSE(GameAppIF::addRequestQueue(GameAppIF::NightLightRequest{false}, 0.0));
    EXPECT_FALSE(GameAppIF::appNewDocument(true));
}

TEST_F(FacadeLifeCycleWithoutShaders, SetUpWithoutShadersIsReadyAndDrawsNothing) {
    EXPECT_NE(GameAppIF::getRenderer(), nullptr);
    EXPECT_FALSE(GLES2::getInstance()->isInitialized());
    EXPECT_FALSE(GameAppIF::appIsSetupGL()) << "no shaders: the GL state is not initialised";
    // Ready all the same: requests are taken.
    EXPECT_TRUE(GameAppIF::addRequestQueue(GameAppIF::NightLightRequest{false}, 0.0));
    _target->bind();
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    GameAppIF::appSetupRenderer((float)kWidth, (float)kHeight);
    frameAfter(0.1, true);
    frameAfter(0.1, true);
    EXPECT_EQ(GameAppIF::appGetFrameCount(), 2u);
    std::vector<uint8_t> p = _target->pixel(kWidth / 2, kHeight / 2);
    EXPECT_EQ(p, (std::vector<uint8_t>{255, 0, 255, 255})) << "nothing drawn over the clear colour";
}

TEST_F(FacadeLifeCycle, ClockStartsAtTheSecondUpdateAndPauseStopsIt) {
    ASSERT_TRUE(GameAppIF::appIsSetupGL());
    startRenderer();
    BPNode *node = addClockNode(world());
    // A renderer set-up restarts the clock: its first update steps nothing.
    GameAppIF::appSetupRenderer((float)kWidth, (float)kHeight);
    EXPECT_EQ(GameAppIF::appGetFrameCount(), 0u);
    frameAfter(5.0);
    EXPECT_EQ(node->getElapsedTime(), 0.0) << "the first update only starts the clock";
    frameAfter(0.5);
    EXPECT_NEAR(node->getElapsedTime(), 3.0, 1e-5) << "0.5 s at six times the speed";
    EXPECT_EQ(GameAppIF::appGetFrameCount(), 2u);

    // Paused: a step of exactly 0, while queued requests still run.
    GameAppIF::appSetPause(true);
    EXPECT_TRUE(GameAppIF::appIsPaused());
    GameAppIF::queueNightLight(true, true);
    frameAfter(0.5);
    EXPECT_NEAR(node->getElapsedTime(), 3.0, 1e-5);
    EXPECT_TRUE(GLES2LightNode::isMainLightDimmed()) << "the night request ran while paused";
    GameAppIF::appSetPause(false);
    frameAfter(0.25);
    EXPECT_NEAR(node->getElapsedTime(), 4.5, 1e-5);
    GameAppIF::queueNightLight(false, true);
    frameAfter(0.0);
}

TEST_F(FacadeLifeCycle, FirstFrameMakesANewDocumentAndALaterPathOpensNextUpdate) {
    ScratchFolder folder;
    // A layout file to open later: the current (empty) layout saved.
    std::string path = folder / "later.tpe";
    ASSERT_TRUE(document()->saveDocument(path.c_str()));
    document()->setFilePath(path.c_str());
    // A marker node that the new document must remove before the first draw.
    BPNode *marker = addClockNode(world());
    GameAppIF::appSetupRenderer((float)kWidth, (float)kHeight);
    frameAfter(0.1);
    EXPECT_FALSE(GLES2Object::isLiveObject(marker)) << "the first frame made a new document";
    EXPECT_EQ(document()->getFilePath(), nullptr);
    EXPECT_FALSE(document()->isModified());

    // A startup path given after the first frame is queued by the next update
    // and opened by the drain of the one after.
    BPNode *second = addClockNode(world());
    GameAppIF::appSetStartupDocument(path.c_str());
    frameAfter(0.1);
    EXPECT_EQ(document()->getFilePath(), nullptr);
    frameAfter(0.1);
    ASSERT_NE(document()->getFilePath(), nullptr);
    EXPECT_EQ(std::string(document()->getFilePath()), path);
    EXPECT_FALSE(GLES2Object::isLiveObject(second)) << "the open replaced the layout";

    // A missing file or null is ignored.
    GameAppIF::appSetStartupDocument((folder / "missing.tpe").c_str());
    GameAppIF::appSetStartupDocument(nullptr);
    BPNode *third = addClockNode(world());
    frameAfter(0.1);
    frameAfter(0.1);
    EXPECT_TRUE(GLES2Object::isLiveObject(third));
}

TEST_F(FacadeLifeCycle, WheelGestureMarksModifiedOnceHalfASecondAfterItsLastStep) {
    startRenderer();
    document()->setModified(false);
    BPNode *node = addClockNode(world());
    double t = _time;
    GameAppIF::appNoteWheelScale(node, 0.1f);
    frameAt(t + 0.3);
    GameAppIF::appNoteWheelScale(node, 0.1f);
    frameAt(t + 0.7);
    EXPECT_FALSE(document()->isModified()) << "0.4 s after the last step";
    frameAt(t + 0.85);
    EXPECT_TRUE(document()->isModified()) << "0.55 s after the last step";
    // Committed once: clearing the flag stays cleared.
    document()->setModified(false);
    frameAt(t + 2.0);
    EXPECT_FALSE(document()->isModified());

    // Another node's step ends the gesture without a snapshot.
    BPNode *other = addClockNode(world());
    GameAppIF::appNoteWheelScale(node, 0.1f);
    GameAppIF::appNoteWheelScale(other, 0.1f);
    frameAt(t + 3.0);
    EXPECT_FALSE(document()->isModified());
}

// A wheel gesture still pending when the engine is torn down goes with the
// nodes: it marks nothing once the engine is set up again.
TEST_F(FacadeLifeCycle, AWheelGesturePendingAtTeardownMarksNoLaterLayout) {
    startRenderer();
    GameAppIF::appNoteWheelScale(addClockNode(world()), 0.1f);
    GameAppIF::appTearDownGL();
    GLES2::getInstance()->setGLThread();
    GameAppIF::appSetupGL();
    startRenderer();
    // The new layout's own marks settle within 0.4 s; the gesture would
    // have been due 0.5 s after its step.
    const double t = _time;
    frameAt(t + 0.2);
    frameAt(t + 0.4);
    document()->setModified(false);
    frameAt(t + 0.6);
    frameAt(t + 1.2);
    EXPECT_FALSE(document()->isModified());
}

// A wheel gesture still pending when a new or opened layout takes the
// world's place scaled an item that is gone: the layout shown next is not
// modified by it. An open the engine refuses leaves the layout, and the
// gesture on it still counts.
TEST_F(FacadeLifeCycle, AWheelGesturePendingWhenTheLayoutIsReplacedMarksOnlyTheLayoutItScaled) {
    ScratchFolder folder;
    startRenderer();
    const std::string saved = folder / "saved.tpe";
    ASSERT_TRUE(document()->saveDocument(saved.c_str()));
    const std::string damaged = folder.write("damaged.tpe", std::string(300, 'x'));
    struct Case {
        const char *name;
        std::string open; // "" for a new layout
        bool modified;
    };
    const Case cases[] = {{"new layout", "", false},
                          {"opened layout", saved, false},
                          {"refused open", damaged, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Whatever the last case left is settled first.
        frameAfter(1.0);
        document()->setModified(false);
        GameAppIF::appNoteWheelScale(addClockNode(world()), 0.1f);
        const double t = _time;
        if (c.open.empty()) {
            ASSERT_NE(GameAppIF::appQueueNewDocument(), 0);
        } else {
            ASSERT_NE(GameAppIF::appQueueOpenDocument(c.open.c_str()), 0);
        }
        frameAt(t + 0.1);
        // The new layout's own marks settle within 0.4 s; the gesture is due
        // 0.5 s after its step.
        frameAt(t + 0.4);
        document()->setModified(false);
        frameAt(t + 0.6);
        frameAt(t + 1.2);
        EXPECT_EQ(c.modified, document()->isModified());
    }
}

TEST_F(FacadeLifeCycle, TeardownEmptiesTheRegistriesAndKeepsDocumentAndWorld) {
    startRenderer();
    GameAppDocument *doc = document();
    GameAppBPWorld *gameWorld = world();
    frameAfter(0.1, true);
    frameAfter(0.1, true);
    // One entry in each registry.
    std::string modelPath;
    GameAppResourseManager::get3DModelFilePath("cursor_move_01.dae", modelPath);
    ASSERT_NE(GLModelCache::getModel(modelPath.c_str()), nullptr);
    CGLESGeometry *cone = CGLESCone::getStandardGeometry();
    ASSERT_TRUE(CGLESGeometry::isLiveGeometry(cone));
    std::string texturePath = Platform::ResourceFolder() + "/icon_button_hand_01.png";
    ASSERT_TRUE(CGLESTextureManager::BindNameTextureWithFile(texturePath.c_str(), "teardown-texture", 0));
    ASSERT_NE(CGLESVertexBufferManager::CreateVertexBuffer("teardown-buffer", CGLESVertexBuffer::FORMAT_CODE, false, 0),
              nullptr);
    GameAppIF::appTearDownGL();
    EXPECT_EQ(GameAppIF::getRenderer(), nullptr);
    EXPECT_EQ(GLModelCache::findModel(modelPath.c_str()), nullptr);
    EXPECT_FALSE(CGLESGeometry::isLiveGeometry(cone));
    EXPECT_EQ(CGLESTextureManager::FindNameTexture("teardown-texture"), nullptr);
    EXPECT_EQ(CGLESVertexBufferManager::FindVertexBuffer("teardown-buffer"), nullptr);
    EXPECT_EQ(GameAppIF::getDocument(), doc);
    EXPECT_EQ(GameAppIF::getWorld(), gameWorld);
    // Requests are refused while torn down; a second teardown does nothing.
    EXPECT_FALSE(GameAppIF::addRequestQueue(GameAppIF::NightLightRequest{false}, 0.0));
    GameAppIF::appTearDownGL();

    // Set-up works again, with a fresh renderer on the same document.
    GLES2::getInstance()->setGLThread();
    GameAppIF::appSetupGL();
    EXPECT_TRUE(GameAppIF::appIsSetupGL());
    ASSERT_NE(GameAppIF::getRenderer(), nullptr);
    startRenderer();
    EXPECT_EQ(GameAppIF::getDocument(), doc);
    _target->bind();
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    frameAfter(0.1, true);
    std::vector<uint8_t> p = _target->pixel(kWidth / 2, kHeight / 2);
    EXPECT_NE(p, (std::vector<uint8_t>{255, 0, 255, 255})) << "the renewed facade draws again";
}

// A tear-down leaves no node of the facade's world waiting for its set-up
// (the line a linked piece lays, an item queued after the last frame), so
// that another world of the process steps its physics.
TEST_F(FacadeLifeCycle, TeardownLeavesNoNodeWaitingAndAnotherWorldSteps) {
    startRenderer();
    renderer()->setEditMode(true);
    ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
    auto *piece = dynamic_cast<GameAppTrackNode *>(GameAppIF::appGetSelectedNode());
    ASSERT_NE(piece, nullptr);
    BPRailwayTrack::setSelectedTrackPart(piece, 0);
    ASSERT_TRUE(GameAppIF::appAddLinkedTrackItem(0, 1, 0));
    world()->addNode(new BPNode(0, GLKVector3Make(0, 0, 0), GLKQuaternionIdentity, 1.0f));
    GameAppIF::appTearDownGL();
    EXPECT_TRUE(GLES2Node::isPendingSetupListEmpty());

    GLES2::getInstance()->setGLThread();
    GLES2Renderer renderer;
    renderer.setRenderFlag(GLES2RenderFlag::kPhysics, true);
    GameAppBPWorld fresh;
    fresh.resetScene(false);
    auto *block = new BPBlock(0, GLKVector3Make(20, 30, 20), GLKVector3Make(1, 1, 1), GLKVector3Make(1, 0, 0), 1.0f,
                              GLKVector2Make(0, 0));
    fresh.addNode(block);
    for (int i = 0; i < 4; i++) fresh.update(&renderer, 1.0f / 60.0f);
    EXPECT_LT(block->getPosition().y, 30.0f) << "the block falls";
}

// A node made and never added to the world (or taken out and kept) waits
// for its set-up for ever: the game's frames, its physics step and its sky
// go on without it.
TEST_F(FacadeLifeCycle, ANodeOutsideTheWorldHoldsBackNoFrame) {
    startRenderer();
    ASSERT_TRUE(GameAppIF::appNewDocument(false));
    ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
    ASSERT_TRUE(GameAppIF::appSetRenderFlag(GLES2RenderFlag::kPhysics, true));
    settle();
    auto stray = std::make_unique<GLES2Node>();
    auto *block = new BPBlock(0, GLKVector3Make(0, 30, 0), GLKVector3Make(1, 1, 1), GLKVector3Make(1, 0, 0), 1.0f,
                              GLKVector2Make(0, 0));
    world()->addNode(block);
    _target->bind();
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const double drawnBefore = renderer()->getLastFrameTime();
    for (int i = 0; i < 10; i++) frameAfter(1.0 / 30.0, true);
    EXPECT_TRUE(GLES2Node::isInPendingSetupList(stray.get()));
    EXPECT_NE(renderer()->getLastFrameTime(), drawnBefore) << "the frames are drawn";
    EXPECT_NE(_target->pixel(kWidth / 2, kHeight - 2), (std::vector<uint8_t>{255, 0, 255, 255})) << "the sky is drawn";
    writePicture("frame_beside_a_node_outside_the_world.png");
    {
        GameAppIF::WorldLock lock;
        EXPECT_LT(block->getPosition().y, 29.0f) << "the block falls";
    }
    world()->deleteNode(block);
}

TEST_F(FacadeLifeCycle, GameInfoBitsAndTheProgressHook) {
    GameAppIF::appClearGameInfo();
    g_hook = HookCall{};
    GameAppIF::appSetEventCallback(recordHook);
    GameAppIFGameInfo info;
    info.value = 3;
    info.text = "lost";
    GameAppIF::appPostGameInfo(1, &info);
    GameAppIF::appPostGameInfo(1, nullptr);
    EXPECT_EQ(g_hook.calls, 2);
    EXPECT_EQ(g_hook.code, 1u);
    GameAppIFGameInfo out;
    EXPECT_EQ(GameAppIF::appGetGameInfo(&out), 1);
    EXPECT_EQ(out.value, 3);
    EXPECT_EQ(out.text, "lost");
    GameAppIF::appClearGameInfo();
    EXPECT_EQ(GameAppIF::appGetGameInfo(&out), 0);
    EXPECT_EQ(out.value, 0);
    EXPECT_EQ(out.text, "lost") << "the text stays";

    // The engine's progress callback reaches the hook as event 8.
    GLES2Node node(0, GLKVector3Make(0, 0, 0), GLKQuaternionIdentity, 1.0f);
    CMisc::CallGlobalCallback(&node, 3.0f, 4.0f);
    EXPECT_EQ(g_hook.code, 8u);
    EXPECT_EQ(g_hook.node, &node);
    EXPECT_FLOAT_EQ(g_hook.ratio, 0.75f);
    GameAppIF::progressCallback(&node, 3.0f, 0.0f);
    EXPECT_FLOAT_EQ(g_hook.ratio, 0.0f);
    EXPECT_EQ(GameAppIF::appNotifyEvent(4, &node, nullptr), 7);
    GameAppIF::appSetEventCallback(nullptr);
    EXPECT_EQ(GameAppIF::appNotifyEvent(4, &node, nullptr), 0);
}

} // namespace facade_life_cycle_gl_test
