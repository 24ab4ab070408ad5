// The facade's track calls on the real facade: adding a factory piece,
// duplicating a lap counter, pasting a copied piece twice, and the lap race
// start that resets every lap counter.
#include "game/GameFacadeFixture.h"
#include "game/RailsApartTestUtil.h"

#include "game/document/GameAppClipboard.h"
#include "game/track/GameAppLapCounterTrackNode.h"
#include "game/track/GameAppTrackNode.h"
#include "game/track/GameAppTrackNodeAccessory.h"
#include "game/trains/GameAppTrainNode.h"

#include "geometry/CGLESGeometryPath.h"
#include "railway/BPRailwayPathPipe.h"
#include "railway/BPRailwayTrack.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace game_track_facade_gl_test {

using namespace gamefacadetest;
using railsaparttest::expectNear;
using railsaparttest::expectSamePath;

namespace {

GLKVector3 v3(float x, float y, float z) { return GLKVector3Make(x, y, z); }

// The facade in edit mode with the default camera and rail block.
class GameTrackFacade : public GameFacadeTest {
protected:
    // The rail parameters are global, so they are read before the base fixture starts the facade
    // and TearDown can put back what was there before. A failed ASSERT in the base SetUp only
    // returns from that function, so the early return here keeps the renderer calls from running
    // on a facade that did not come up.
    void SetUp() override {
        BPRailwayPathPipe::getParameters(_saved);
        GameFacadeTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        startRenderer();
        renderer()->setEditMode(true);
        frameAfter(0.01);
    }
    // Whatever may still point at a node is cleared before nodes are deleted: the camera target,
    // the node selection and the renderer's selected node. The renderer can be null because SetUp
    // may stop before starting it. The rail parameters go back last, after the base fixture is
    // down, so its own teardown cannot overwrite them.
    void TearDown() override {
        GLES2Node::setCameraTargetNode(nullptr);
        GLES2Node::deselectAll();
        // The facade's world outlives the test: the pieces made here go.
        if (renderer() != nullptr) renderer()->setSelectedNode(nullptr);
        // The loop runs over its own copy of the list, so deleting pieces cannot upset the
        // iteration. Each pointer is checked as valid before getWorld reads it, and pieces in
        // another world are left alone.
        const std::vector<BPRailwayTrack *> tracks = BPRailwayTrack::getTrackList();
        for (BPRailwayTrack *track : tracks) {
            if (BPRailwayTrack::isValidTrack(track) && track->getWorld() == world()) world()->deleteNode(track);
        }
        GameFacadeTest::TearDown();
        BPRailwayPathPipe::setParameters(_saved);
    }
    // Gives null both when nothing is selected and when the selected node is no track piece, so
    // callers assert on the result before using it.
    static GameAppTrackNode *selectedPiece() {
        return dynamic_cast<GameAppTrackNode *>(GameAppIF::appGetSelectedNode());
    }
    BPRailwayParam _saved;
};

} // namespace

TEST_F(GameTrackFacade, AddTrackItemPlacesTheFactoryPiece) {
    ScopedTracing tracing;
    LogCapture::Start();
    // 17 is one past the last type the factory makes, so the call is refused, yet its trace line
    // is still logged.
    EXPECT_FALSE(GameAppIF::appAddTrackItem(17));
    EXPECT_NE(LogCapture::Stop().find("==GameAppIF::appAddTrackItem (17)\n"), std::string::npos);
    // Cleared after the refused call, so that a set flag further down can only come from adding
    // type 9.
    document()->setModified(false);
    ASSERT_TRUE(GameAppIF::appAddTrackItem(9));
    GameAppTrackNode *piece = selectedPiece();
    ASSERT_NE(nullptr, piece);
    EXPECT_STREQ("GameAppGuardrailTrackNode", piece->getClassName());
    EXPECT_TRUE(document()->isModified());
    frameAfter(0.01);
    EXPECT_TRUE(piece->isSetUp());
}

TEST_F(GameTrackFacade, ADuplicatedLapCounterIsAPlainPieceBesideIt) {
    GameAppTrackNode *lap = GameAppTrackNode::createTrackNode(7);
    // Both accessories get values other than zero, so the zeros read from the copy show that
    // duplicating drops them and does not merely repeat an unset piece.
    lap->setBridgeType(100);
    lap->setTunnelType(1);
    lap->setPosition(3.0f, 0.0f, -4.0f);
    ASSERT_TRUE(GameAppIF::placeNewItem(lap, false));
    frameAfter(0.01);
    ASSERT_TRUE(GameAppIF::appDuplicateSelectedItem());
    GameAppTrackNode *copy = selectedPiece();
    ASSERT_NE(nullptr, copy);
    ASSERT_NE(lap, copy);
    EXPECT_STREQ("GameAppTrackNode", copy->getClassName());
    EXPECT_EQ(0, copy->getPieceKind());
    EXPECT_EQ(0, copy->getBridgeType());
    EXPECT_EQ(0, copy->getTunnelType());
    // From (3, 0, -4) both x and z move by 5, which gives (8, 0, 1): two widths of 2.5.
    expectNear(v3(8.0f, 0.0f, 1.0f), copy->getPosition(), "beside by twice the track width");
    expectSamePath(lap, copy);
    // Anything but a track piece is not duplicated.
    auto *node = new GLES2Node(0, v3(0, 0, 0), GLKQuaternionIdentity, 1.0f);
    ASSERT_TRUE(GameAppIF::placeNewItem(node, false));
    EXPECT_FALSE(GameAppIF::appDuplicateSelectedItem());
    // TearDown deletes only track pieces, so this plain node has to be removed here, and it is
    // deselected first so the renderer does not keep a pointer to it.
    renderer()->setSelectedNode(nullptr);
    world()->deleteNode(node);
}

TEST_F(GameTrackFacade, ACopiedPiecePastedTwiceGivesTwoPiecesWithItsPath) {
    ScopedTracing tracing;
    GameAppTrackNode *source = GameAppTrackNode::createTrackNode(10);
    ASSERT_TRUE(GameAppIF::placeNewItem(source, false));
    LogCapture::Start();
    ASSERT_TRUE(GameAppIF::appCopy());
    EXPECT_NE(LogCapture::Stop().find("appTrakType=0\n"), std::string::npos);
    std::vector<GameAppTrackNode *> pasted;
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(GameAppIF::appPaste());
        // Each paste leaves its new piece selected, which is how the test gets hold of it before
        // the next paste moves the selection on.
        pasted.push_back(selectedPiece());
        ASSERT_NE(nullptr, pasted.back());
    }
    EXPECT_NE(pasted[0], pasted[1]);
    frameAfter(0.01);
    for (GameAppTrackNode *piece : pasted) {
        EXPECT_TRUE(GLES2Object::isLiveObject(piece));
        EXPECT_EQ(BPRailwayPathTrack::kKindFree, piece->getTrackKind());
        expectSamePath(source, piece);
    }
}

TEST_F(GameTrackFacade, ALapRaceStartsEveryCounterAgain) {
    GameAppTrackNode *lap = GameAppTrackNode::createTrackNode(7);
    ASSERT_TRUE(GameAppIF::placeNewItem(lap, false));
    auto *counter = dynamic_cast<GameAppLapCounterTrackNode *>(lap);
    ASSERT_NE(nullptr, counter);
    // The car is never added to the world; the test owns it and uses it only as the key for the
    // counter's laps. It is destroyed when the test body ends, before TearDown deletes the
    // counter.
    std::unique_ptr<GameAppTrainNode> car(
        new GameAppTrainNode(0, "no-model.dae", v3(0, 0, 0)));
    frameAt(2000.0);
    counter->countLap(car.get());
    // The first call only opens the count for this car and the second completes a lap, so two
    // calls give a count of 1.
    counter->countLap(car.get());
    ASSERT_EQ(1, counter->getLapCount(car.get()));
    ASSERT_TRUE(GameAppIF::appGameControlValue(GameAppGameControl::kLapRace, 0.0f));
    frameAt(2010.0);
    EXPECT_EQ(0, counter->getLapCount(car.get()));
    // The start time is that of the frame after the race control, 2010, and not the 2000 at which
    // the laps were counted.
    EXPECT_FLOAT_EQ(2010.0f, counter->getLapStartTime(car.get()));
}

TEST_F(GameTrackFacade, TheEditMenuStepsTheSelectedPiecesAccessories) {
    // Nothing selected: nothing to step.
    renderer()->setSelectedNode(nullptr);
    EXPECT_FALSE(GameAppIF::appAddBridge());
    EXPECT_FALSE(GameAppIF::appAddTrussBridge());
    EXPECT_FALSE(GameAppIF::appAddTunnel());

    GameAppTrackNode *piece = GameAppTrackNode::createLineTrackNode(v3(-20, 10, 0), v3(20, 10, 0));
    ASSERT_TRUE(GameAppIF::placeNewItem(piece, false));
    frameAfter(0.01);
    document()->setModified(false);
    ASSERT_TRUE(GameAppIF::appAddBridge());
    // One step takes the bridge type straight to 100, while the truss bridge and the tunnel step
    // to 1.
    EXPECT_EQ(100, piece->getBridgeType());
    EXPECT_TRUE(document()->isModified());
    ASSERT_TRUE(GameAppIF::appAddTrussBridge());
    EXPECT_EQ(1, piece->getTrussBridgeType());
    ASSERT_TRUE(GameAppIF::appAddTunnel());
    EXPECT_EQ(1, piece->getTunnelType());
    EXPECT_TRUE(piece->hasTunnels());
    // Read again after the truss and tunnel steps, to show that neither replaced the bridge.
    ASSERT_NE(nullptr, piece->getBridge());
    EXPECT_EQ(100, piece->getBridge()->getKind());
    // A drawn frame builds the bridge.
    frameAfter(0.02, true);
    EXPECT_FALSE(piece->getBridge()->getVertexBufferName().empty());
}

} // namespace game_track_facade_gl_test
