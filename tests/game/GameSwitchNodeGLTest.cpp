// Switch items on the real facade: the branch layout and colour of every
// kind, clicks with and without the button sound, the arrow after a click,
// the level crossing's gate, lamps and bell, the signal's models, the marker
// box, the pieces each kind is made with, and the switches section written
// and read back, also from broken bytes.
#include "game/GameFacadeFixture.h"
#include "game/RailsApartTestUtil.h"

#include "game/track/GameAppSwitchNode.h"
#include "game/track/GameAppTrackNode.h"

#include "core/OpenALSource.h"
#include "geometry/CGLESBezierPath.h"
#include "geometry/CGLESGeometry.h"
#include "geometry/CGLESQuad.h"
#include "railway/BPRailwayPathPipe.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrain.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace game_switch_node_gl_test {

using namespace gamefacadetest;

namespace {

// Track width the expected sizes are built from, so 4 * W below is 10 and 7 * W is 17.5.
// LayoutAndStateColourOfEveryKind compares it with getTrackWidth(); if that check fails, the
// failures in the scaled sizes elsewhere follow from it.
constexpr float W = 2.5f;

// Records the models and boxes the drawings ask for instead of drawing them,
// and lets a test set the cars on the band and the passing direction.
class RecordingSwitch : public GameAppSwitchNode {
public:
    using GameAppSwitchNode::GameAppSwitchNode;
    // One entry per model call, in call order, which the tests index directly. The rotation and
    // the last vector of the call are dropped, so no test here can check them.
    struct Model {
        std::string name;
        GLKVector3 offset;
        GLKVector3 fitSize;
    };
    struct Box {
        GLKVector3 offset;
        GLKVector3 size;
        GLKVector3 colour;
    };
    void drawItemModelRotated(const char *name, GLKVector3 offset, GLKVector3 fitSize, GLKQuaternion,
                              GLKVector3) override {
        // A null name is stored as an empty string, because building a std::string from a null
        // pointer is undefined.
        models.push_back({name != nullptr ? name : "", offset, fitSize});
    }
    void drawColoredBox(GLKVector3 offset, GLKVector3 size, GLKVector3 colour) override {
        boxes.push_back({offset, size, colour});
    }
    // Stands in for the count of cars on the band, so gate, lamps and signal can be driven without
    // a train on real rails.
    int getTrainCount() const override { return cars; }
    // Writes the direction only when a passing train is set and the caller gave a place for it;
    // otherwise the caller's vector keeps its old value, as a caller must expect when null comes
    // back.
    BPRailwayTrain *getPassingTrain(GLKVector3 *direction) const override {
        if (passing != nullptr && direction != nullptr) *direction = passingDirection;
        return passing;
    }
    // Drops only the recordings. The cars, the passing train and whatever the node remembers
    // between draws stay, and the step tables below depend on that.
    void clear() {
        models.clear();
        boxes.clear();
    }

    std::vector<Model> models;
    std::vector<Box> boxes;
    int cars = 0;
    // Borrowed, not owned: the test that sets it keeps the train alive for as long as the drawing
    // may ask for it.
    BPRailwayTrain *passing = nullptr;
    GLKVector3 passingDirection = {{0, 0, 0}};
};

// Kept outside any object because the hook is a plain function with no fixture to count in. It
// survives from test to test, so a test sets it to zero before counting.
int s_buttonSounds = 0;
void countButtonSounds(GameAppSound id, const GLKVector3 *) {
    if (id == GameAppSound::kButton) s_buttonSounds++;
}

// Fixture for all the tests here: a running renderer in edit mode, and a world emptied of switches
// and tracks afterwards. Items the facade adds are found through the world; items made off the
// world have to be registered with loose(), since nothing else would delete them.
class SwitchFacade : public GameFacadeTest {
protected:
    void SetUp() override {
        // Saved before the base set-up runs, so that the values put back at the end are the ones
        // from before this test touched anything.
        BPRailwayPathPipe::getParameters(_saved);
        GameFacadeTest::SetUp();
        // A fatal assertion in the base set-up only returns from that function, so without this
        // check the renderer would be started on a half-built fixture.
        if (HasFatalFailure()) return;
        startRenderer();
        renderer()->setEditMode(true);
        frameAfter(0.01);
    }
    // The order matters: the hook goes first so the clean-up is not counted, the selection is
    // released before the nodes it may point to are deleted, and the pipe parameters are restored
    // only after the base has torn down.
    void TearDown() override {
        GameAppIF::setSoundHook(nullptr);
        GLES2Node::deselectAll();
        if (renderer() != nullptr) renderer()->setSelectedNode(nullptr);
        for (GameAppSwitchNode *node : switchesInWorld()) {
            // The list is a copy taken before the first deletion, so a node is checked for being
            // alive before its pointer is used.
            if (GLES2Object::isLiveObject(node)) world()->deleteNode(node);
        }
        // Copied on purpose, because deleting a track changes the global list while this loop is
        // walking. Validity is tested before getWorld() so that a track already gone is not
        // dereferenced, and tracks outside this world are left to the loose items.
        const std::vector<BPRailwayTrack *> tracks = BPRailwayTrack::getTrackList();
        for (BPRailwayTrack *track : tracks) {
            if (BPRailwayTrack::isValidTrack(track) && track->getWorld() == world()) world()->deleteNode(track);
        }
        for (GameAppSwitchNode *node : _loose) deleteOffWorld(node);
        GameFacadeTest::TearDown();
        BPRailwayPathPipe::setParameters(_saved);
    }
    // Looks only at the direct children of the root and returns them in child order.
    // SwitchesComeBackOnTheirTracks uses that order to pair the switches read with the ones
    // written.
    static std::vector<GameAppSwitchNode *> switchesInWorld() {
        std::vector<GameAppSwitchNode *> out;
        for (GLES2Node *child : world()->getRootNode()->getChildren()) {
            if (auto *node = dynamic_cast<GameAppSwitchNode *>(child)) out.push_back(node);
        }
        return out;
    }
    // A switch item made off the world, deleted with its pieces at the end.
    GameAppSwitchNode *loose(GameAppSwitchNode *node) {
        // Null passes straight through, so a caller can wrap the factory call first and assert on
        // the result afterwards.
        if (node != nullptr) _loose.push_back(node);
        return node;
    }
    static void deleteOffWorld(GameAppSwitchNode *node) {
        std::vector<BPRailwayTrack *> tracks;
        // The pieces have to be listed while the switch still exists, since only the switch can
        // name them. They are deleted after it, and only those that are still valid and belong to
        // no world.
        node->getTracks(tracks);
        delete node;
        for (BPRailwayTrack *track : tracks) {
            if (BPRailwayTrack::isValidTrack(track) && track->getWorld() == nullptr) delete track;
        }
    }
    // A switch item through the facade, set up.
    GameAppSwitchNode *addSwitch(int kind) {
        // A kind the facade refuses gives null here, which is why the tests assert on the result
        // before using it.
        if (!GameAppIF::appAddSwitchItem(kind)) return nullptr;
        frameAfter(0.01);
        frameAfter(0.01);
        // The facade call returns only success, so the new item is picked up as the selected node.
        // A change in what gets selected after adding would break every test that uses this
        // helper.
        return dynamic_cast<GameAppSwitchNode *>(GameAppIF::appGetSelectedNode());
    }

    BPRailwayParam _saved;
    std::vector<GameAppSwitchNode *> _loose;
};

using GameSwitchNode = SwitchFacade;
using GameSwitchNodeItems = SwitchFacade;
using SwitchSection = SwitchFacade;

std::vector<std::string> names(const RecordingSwitch &node) {
    std::vector<std::string> out;
    for (const RecordingSwitch::Model &m : node.models) out.push_back(m.name);
    return out;
}

// Writes the highest byte first whatever the host's byte order: 0x3F800000 becomes 3F 80 00 00.
// The section's numbers are stored this way, and getInt is the inverse.
void putInt(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}
uint32_t getInt(const uint8_t *p) {
    // The bytes are widened to uint32_t before the shift; as plain int, a first byte of 0x80 or
    // more shifted by 24 would not fit the signed range.
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

} // namespace

TEST_F(GameSwitchNode, LayoutAndStateColourOfEveryKind) {
    struct Case {
        int type;
        // Branches one side can hold: two for kinds 0 to 2, one for kinds 100 to 102. The same
        // number is expected on the four sides, including those that get no piece.
        int capacity;
    } cases[] = {{0, 2}, {1, 2}, {2, 2}, {100, 1}, {101, 1}, {102, 1}};
    for (const Case &c : cases) {
        std::unique_ptr<GameAppSwitchNode> node(GameAppSwitchNode::create(c.type, GLKVector3Make(0, 0, 0)));
        EXPECT_STREQ("GameAppSwitchNode", node->getClassName());
        EXPECT_EQ(c.type, node->getSwitchType());
        EXPECT_FLOAT_EQ(W, node->getTrackWidth());
        for (int side = 0; side < 4; side++) EXPECT_EQ(c.capacity, node->getBranchCapacity(side)) << c.type;
        for (int position = 0; position < 4; position++) {
            const GLKVector3 colour = node->getStateColor(position);
            EXPECT_FLOAT_EQ(0.8f, colour.x);
            EXPECT_FLOAT_EQ(0.8f, colour.y);
            EXPECT_FLOAT_EQ(0.8f, colour.z);
        }
    }
}

// Side 1 of a kind 0 item has two branches, so its position goes 0, 1 and back to 0 over two
// clicks. The first click is made in edit mode and the second in play mode, which shows that the
// toggling does not depend on the mode while the sound does.
TEST_F(GameSwitchNode, ClickTogglesBranchesAndSoundsOnlyInPlayMode) {
    GameAppSwitchNode *node = addSwitch(0);
    ASSERT_NE(nullptr, node);
    GameAppIF::setSoundHook(countButtonSounds);
    s_buttonSounds = 0;
    ASSERT_EQ(2, node->getBranchTrackCount(1));
    EXPECT_EQ(0, node->getMaxBranchPosition());

    // The clock is set by hand so that the click time can be compared exactly instead of within a
    // tolerance.
    Platform::SetMediaTime(2000.0);
    node->clickBegin(renderer(), node->getPosition());
    EXPECT_EQ(1, node->getBranchPosition(1));
    EXPECT_EQ(0, s_buttonSounds) << "no sound in edit mode";
    EXPECT_DOUBLE_EQ(2000.0, node->getClickTime());

    renderer()->setEditMode(false);
    Platform::SetMediaTime(2010.0);
    node->clickBegin(renderer(), node->getPosition());
    EXPECT_EQ(0, node->getBranchPosition(1));
    EXPECT_EQ(1, s_buttonSounds) << "play mode plays the button sound";
    EXPECT_DOUBLE_EQ(2010.0, node->getClickTime());
}

// The click time doubles as the arrow's on switch: it holds the moment of the click while the
// arrow shows and is reset to 0 once three seconds are over. The frames at 2.9 s and 3.0 s sit on
// either side of that limit.
TEST_F(GameSwitchNode, ArrowShowsForThreeSecondsAfterAClick) {
    GameAppSwitchNode *node = addSwitch(0);
    ASSERT_NE(nullptr, node);
    node->clickBegin(renderer(), node->getPosition());
    const double clicked = node->getClickTime();
    ASSERT_GT(clicked, 0.0);

    // Arrows of the branch pieces' free ends appear in the first frames and
    // are set up in the next one.
    frameAt(clicked + 0.5);
    frameAt(clicked + 2.9, true);
    // The quad is looked up by its geometry name, so finding it proves that the arrow was built.
    // The end of the arrow is read from the click time instead of from this lookup.
    auto *quad = dynamic_cast<CGLESQuad *>(CGLESGeometry::findNameGeometry("GameAppSwitchNode_Arrow"));
    ASSERT_NE(nullptr, quad) << "drawn at 2.9 s";
    EXPECT_FLOAT_EQ(4 * W, quad->getWidth());
    EXPECT_FLOAT_EQ(W, quad->getHeight());
    EXPECT_DOUBLE_EQ(clicked, node->getClickTime());

    frameAt(clicked + 3.0, true);
    EXPECT_DOUBLE_EQ(0.0, node->getClickTime()) << "gone at 3.0 s";

    // The second click comes after the first arrow has ended. The frame one second later must
    // leave the new click time alone, so the count starts from the latest click.
    Platform::SetMediaTime(clicked + 5.0);
    node->clickBegin(renderer(), node->getPosition());
    EXPECT_DOUBLE_EQ(clicked + 5.0, node->getClickTime());
    frameAt(clicked + 6.0, true);
    EXPECT_DOUBLE_EQ(clicked + 5.0, node->getClickTime()) << "back after the next click";
}

// The gate moves 90 degrees in 3 s, which is 30 degrees a second or 3 degrees for each 0.1 s
// update. The car count is set directly, so only the mode and the elapsed time decide the angle.
TEST_F(GameSwitchNode, CrossingGateFollowsTheCarsInPlayModeOnly) {
    std::unique_ptr<RecordingSwitch> node(GLES2Object::create<RecordingSwitch>(101, GLKVector3Make(0, 0, 0)));
    node->cars = 1;
    node->update(renderer(), 0.1f);
    EXPECT_FLOAT_EQ(0.0f, node->getGateAngle()) << "edit mode leaves the gate";

    renderer()->setEditMode(false);
    // Thirty steps of 3 degrees add up to 90 with some float rounding, hence the tolerance. The
    // step after them must land on exactly 90, which only clamping gives.
    for (int i = 0; i < 30; i++) node->update(renderer(), 0.1f);
    EXPECT_NEAR(90.0f, node->getGateAngle(), 1e-3);
    node->update(renderer(), 0.1f);
    EXPECT_FLOAT_EQ(90.0f, node->getGateAngle()) << "clamped";
    OpenALSource *bell = node->getBellSource();
    // The bell's settings are compared only if a source was made; the gate checks do not depend on
    // it.
    if (bell != nullptr) {
        EXPECT_FLOAT_EQ(0.2f, bell->getGain());
        EXPECT_FLOAT_EQ(5.0f, bell->getReferenceDistance());
        EXPECT_FALSE(bell->isLooping());
    }

    node->cars = 0;
    // After 29 steps down about 3 degrees are left, so the gate is still above 0. The 30th step
    // may miss 0 by a rounding error, and the 31st lets the clamp bring it to exactly 0.
    for (int i = 0; i < 29; i++) node->update(renderer(), 0.1f);
    EXPECT_GT(node->getGateAngle(), 0.0f);
    node->update(renderer(), 0.1f);
    node->update(renderer(), 0.1f);
    EXPECT_FLOAT_EQ(0.0f, node->getGateAngle()) << "open 3 s after the car left";

    // Other kinds have no gate.
    std::unique_ptr<RecordingSwitch> lever(GLES2Object::create<RecordingSwitch>(0, GLKVector3Make(0, 0, 0)));
    lever->cars = 1;
    // A whole second would move a crossing's gate by 30 degrees, so an angle of 0 here cannot be
    // put down to a step that was too small.
    lever->update(renderer(), 1.0f);
    EXPECT_FLOAT_EQ(0.0f, lever->getGateAngle());
    EXPECT_EQ(nullptr, lever->getBellSource());
}

TEST_F(GameSwitchNode, PausedCrossingStaysSilent) {
    std::unique_ptr<RecordingSwitch> node(GLES2Object::create<RecordingSwitch>(101, GLKVector3Make(0, 0, 0)));
    renderer()->setEditMode(false);
    // The pause belongs to the app and not to this node, so it is taken back at the end. The check
    // in between is an EXPECT, which does not leave the test early and skip that.
    GameAppIF::appSetPause(true);
    node->cars = 1;
    node->update(renderer(), 0.1f);
    if (node->getBellSource() != nullptr) {
        EXPECT_FALSE(node->getBellSource()->isPlaying());
    }
    GameAppIF::appSetPause(false);
}

// The steps share one node and run in order. With a car present the lamp is B at 0.0 and 0.2 s, C
// at 0.7 s and B again at 1.2 s, which fits a change about every half second; with no car it is A
// whatever the time.
TEST_F(GameSwitchNode, CrossingLampsBlinkWhileCarsArePresent) {
    std::unique_ptr<RecordingSwitch> node(GLES2Object::create<RecordingSwitch>(101, GLKVector3Make(0, 0, 0)));
    struct Step {
        double time;
        int cars;
        const char *lamp;
    } steps[] = {{3000.0, 0, "track_crossing_01_A.dae"}, {3000.0, 1, "track_crossing_01_B.dae"},
                 {3000.2, 1, "track_crossing_01_B.dae"}, {3000.7, 1, "track_crossing_01_C.dae"},
                 {3001.2, 1, "track_crossing_01_B.dae"}, {3001.3, 0, "track_crossing_01_A.dae"}};
    for (const Step &s : steps) {
        Platform::SetMediaTime(s.time);
        node->cars = s.cars;
        node->clear();
        // Called directly instead of through a frame, so the recordings hold this drawing alone.
        // Four models are expected in a fixed order, with the lamp second.
        node->drawLevelCrossing(renderer());
        const std::vector<std::string> drawn = names(*node);
        ASSERT_EQ(4u, drawn.size());
        EXPECT_EQ("track_crossing_01.dae", drawn[0]);
        EXPECT_EQ(s.lamp, drawn[1]) << s.time;
        EXPECT_EQ("track_crossing_01_pole.dae", drawn[2]);
        // Two grey posts on each side, as tall as the pole stands plus two rail heights.
        ASSERT_EQ(4u, node->boxes.size());
        // In numbers: 2 * 0.25 + 0.8 * 2.5 = 2.5 high. The posts checked below stand at z = -3.75
        // and 3.75, with x = 8.125 for the second one, and the indices rely on the order in which
        // the posts are drawn.
        EXPECT_FLOAT_EQ(2 * 0.25f + 0.8f * W, node->boxes[0].size.y);
        EXPECT_FLOAT_EQ(0.5f, node->boxes[0].colour.x);
        EXPECT_FLOAT_EQ(-1.5f * W, node->boxes[0].offset.z);
        EXPECT_FLOAT_EQ(3.25f * W, node->boxes[1].offset.x);
        EXPECT_FLOAT_EQ(1.5f * W, node->boxes[3].offset.z);
    }
}

// The larger part of the passing direction picks the model: (0.3, 0.95) runs mostly along z and
// gives B, (0.9, 0.4) runs mostly along x and gives C. The node remembers the last choice while
// cars remain and falls back to A when the count is 0, so the steps must keep their order.
TEST_F(GameSwitchNode, SignalModelFollowsThePassingDirection) {
    std::unique_ptr<RecordingSwitch> node(GLES2Object::create<RecordingSwitch>(100, GLKVector3Make(0, 0, 0)));
    // Made without a track, as it only has to be a train that getPassingTrain can hand out; the
    // direction comes from the step and not from the train.
    std::unique_ptr<BPRailwayTrain> car(
        new BPRailwayTrain(nullptr, nullptr, GLKVector3Make(0, 0, 0), 1.0f, GLKVector3Make(1, 0, 0)));
    struct Step {
        int cars;
        bool passing;
        GLKVector3 direction;
        const char *model;
    } steps[] = {
        {0, false, {{0, 0, 0}}, "track_signal_01_A.dae"},
        {1, true, {{0.3f, 0, 0.95f}}, "track_signal_01_B.dae"},
        {1, true, {{0.9f, 0, 0.4f}}, "track_signal_01_C.dae"},
        {1, false, {{0, 0, 0}}, "track_signal_01_C.dae"}, // no passing train: it stays
        {0, false, {{0, 0, 0}}, "track_signal_01_A.dae"},
    };
    for (const Step &s : steps) {
        node->cars = s.cars;
        node->passing = s.passing ? car.get() : nullptr;
        node->passingDirection = s.direction;
        node->clear();
        node->drawSignal(renderer());
        ASSERT_EQ(1u, node->models.size());
        EXPECT_EQ(s.model, node->models[0].name);
        EXPECT_FLOAT_EQ(-2 * W, node->models[0].offset.x);
        EXPECT_FLOAT_EQ(7 * W, node->models[0].fitSize.y);
    }
}

TEST_F(GameSwitchNode, MarkerDrawsABlueBoxTurnedWithTheItem) {
    std::unique_ptr<RecordingSwitch> node(GLES2Object::create<RecordingSwitch>(102, GLKVector3Make(1, 2, 3)));
    node->drawSwitch(renderer(), 102, GLKMatrix4Identity);
    ASSERT_EQ(1u, node->boxes.size());
    EXPECT_FLOAT_EQ(20.0f, node->boxes[0].size.x);
    EXPECT_FLOAT_EQ(5.0f, node->boxes[0].size.z);
    EXPECT_FLOAT_EQ(1.0f, node->boxes[0].colour.z);
    EXPECT_FLOAT_EQ(0.0f, node->boxes[0].colour.x);
    // Without this the first box would still be in the list and the count of one below would fail.
    node->clear();
    // A quarter turn about y swaps the long and short sides: 20 by 5 along x and z becomes 5 by
    // 20. The sizes have to stay positive, and the tolerance is there because the cosine of a
    // float quarter turn is not exactly 0.
    node->setRotation(GLKQuaternionMakeWithAngleAndAxis((float)M_PI_2, 0, 1, 0));
    node->drawSwitch(renderer(), 102, GLKMatrix4Identity);
    ASSERT_EQ(1u, node->boxes.size());
    EXPECT_NEAR(5.0f, node->boxes[0].size.x, 1e-4);
    EXPECT_NEAR(5.0f, node->boxes[0].size.y, 1e-4);
    EXPECT_NEAR(20.0f, node->boxes[0].size.z, 1e-4);
    EXPECT_TRUE(names(*node).empty());

    // Lever and stopper models with their fit sizes.
    std::unique_ptr<RecordingSwitch> lever(GLES2Object::create<RecordingSwitch>(0, GLKVector3Make(0, 0, 0)));
    // In numbers, the lever sits at z = -3.125 with a fit length of 62.5, and the stopper further
    // down has a fit length of 30.
    lever->drawSwitch(renderer(), 0, GLKMatrix4Identity);
    ASSERT_EQ(1u, lever->models.size());
    EXPECT_EQ("switch_01.dae", lever->models[0].name);
    EXPECT_FLOAT_EQ(-1.25f * W, lever->models[0].offset.z);
    EXPECT_FLOAT_EQ(25 * W, lever->models[0].fitSize.z);
    std::unique_ptr<RecordingSwitch> stopper(GLES2Object::create<RecordingSwitch>(2, GLKVector3Make(0, 0, 0)));
    stopper->drawSwitch(renderer(), 2, GLKMatrix4Identity);
    ASSERT_EQ(1u, stopper->models.size());
    EXPECT_EQ("stopper.dae", stopper->models[0].name);
    EXPECT_FLOAT_EQ(12 * W, stopper->models[0].fitSize.z);
}

TEST_F(GameSwitchNode, ModelPathsResolveInTheTrackFolder) {
    std::unique_ptr<GameAppSwitchNode> node(GameAppSwitchNode::create(0, GLKVector3Make(0, 0, 0)));
    std::string path;
    EXPECT_TRUE(node->resolveModelPath("switch_01.dae", path));
    EXPECT_NE(std::string::npos, path.find("3dmodels_track/model/switch_01.dae"));
    // The path still holds the file found just before, so the empty string checked next shows that
    // a failed lookup clears the caller's string.
    EXPECT_FALSE(node->resolveModelPath("no_such_model.dae", path));
    EXPECT_TRUE(path.empty());
    EXPECT_FALSE(node->resolveModelPath("", path));
}

// Eight numbers describe a piece, as x and z of its four control points. Where P1 equals P2 the
// piece is straight, with both in the middle; the last piece of kind 0 goes (0,0), (10,0),
// (10,10), (20,10) and so bends 10 aside while running 20 forward.
TEST_F(GameSwitchNodeItems, EveryKindComesWithItsBranchPieces) {
    struct Case {
        int kind;
        std::vector<std::vector<float>> pieces; // P0..P3 as (x, z)
    } cases[] = {
        {0, {{0, 0, -5, 0, -5, 0, -10, 0}, {0, 0, 10, 0, 10, 0, 20, 0}, {0, 0, 10, 0, 10, 10, 20, 10}}},
        {1, {{0, 0, 5, 0, 5, 0, 10, 0}}},
        {2, {{0, 0, 5, 0, 5, 0, 10, 0}}},
        {100,
         {{0, 0, -10, 0, -10, 0, -20, 0},
          {0, 0, 10, 0, 10, 0, 20, 0},
          {0, 0, 0, -10, 0, -10, 0, -20},
          {0, 0, 0, 10, 0, 10, 0, 20}}},
        {101, {{0, 0, -10, 0, -10, 0, -20, 0}, {0, 0, 10, 0, 10, 0, 20, 0}}},
        {102, {{0, 0, -10, 0, -10, 0, -20, 0}, {0, 0, 10, 0, 10, 0, 20, 0}}},
    };
    for (const Case &c : cases) {
        // makeSwitchItem leaves the item outside the world, so it is registered at once; a failed
        // assertion further down then still gets it deleted.
        GameAppSwitchNode *node = loose(GameAppIF::makeSwitchItem(c.kind));
        ASSERT_NE(nullptr, node) << c.kind;
        EXPECT_EQ(c.kind, node->getSwitchType());
        std::vector<BPRailwayTrack *> tracks;
        ASSERT_EQ(c.pieces.size(), (size_t)node->getTracks(tracks)) << c.kind;
        for (size_t i = 0; i < tracks.size(); i++) {
            auto *path = dynamic_cast<CGLESBezierPath *>(tracks[i]->getPath());
            ASSERT_NE(nullptr, path);
            GLKVector3 p[4];
            path->getControlPoints(p[0], p[1], p[2], p[3]);
            // Pieces are listed side by side; find this one among the expected.
            bool found = false;
            for (const std::vector<float> &e : c.pieces) {
                bool same = true;
                for (int k = 0; k < 4; k++) {
                    // Point k has its x at 2 * k and its z at 2 * k + 1. Heights are not compared.
                    same = same && std::fabs(p[k].x - e[2 * k]) < 1e-4 && std::fabs(p[k].z - e[2 * k + 1]) < 1e-4;
                }
                found = found || same;
            }
            EXPECT_TRUE(found) << "kind " << c.kind << " piece " << i;
            // Starts at -1 so that the 0 expected below must have been written by the lookup. End
            // 0 is the end at P0, the one lying on the switch itself.
            int end = -1;
            EXPECT_EQ(node, BPRailwayTrackSwitch::getSwitchOfTrack(tracks[i], &end));
            EXPECT_EQ(0, end);
        }
    }
    EXPECT_EQ(nullptr, GameAppIF::makeSwitchItem(3));
}

TEST_F(GameSwitchNodeItems, AddedItemIsPlacedWithItsPiecesInTheWorld) {
    ScopedTracing tracing;
    // A refused kind must still leave its trace line in the log, so the capture surrounds just
    // that call.
    LogCapture::Start();
    EXPECT_FALSE(GameAppIF::appAddSwitchItem(3));
    EXPECT_NE(std::string::npos, LogCapture::Stop().find("==GameAppIF::appAddSwitchItem (3)\n"));
    // Cleared first, because otherwise the flag could be left over from earlier and would say
    // nothing about the adding.
    document()->setModified(false);
    GameAppSwitchNode *node = addSwitch(101);
    ASSERT_NE(nullptr, node);
    EXPECT_TRUE(document()->isModified());
    EXPECT_TRUE(node->isSetUp());
    EXPECT_TRUE(node->isTransparent());
    std::vector<BPRailwayTrack *> tracks;
    ASSERT_EQ(2, node->getTracks(tracks));
    for (BPRailwayTrack *track : tracks) {
        EXPECT_EQ(world(), track->getWorld());
        // Time 0 is the start of the piece, so in the world too the branches have to begin where
        // the switch stands.
        const GLKVector3 e = track->getWorldTimePosition(0.0f);
        EXPECT_NEAR(node->getPosition().x, e.x, 1e-3);
        EXPECT_NEAR(node->getPosition().z, e.z, 1e-3);
    }
    // Duplicating gives the same kind beside it, whether the switch itself
    // or one of its rails is selected; the rail is never copied alone. At
    // twice the track width aside in x and z a crossing's gate posts would
    // stand on the other's rails, so the copy lands a little farther along
    // that way: within three bed widths of it.
    std::vector<GLES2Node *> sources = {node};
    sources.insert(sources.end(), tracks.begin(), tracks.end());
    for (size_t i = 0; i < sources.size(); i++) {
        SCOPED_TRACE(i);
        renderer()->setSelectedNode(sources[i]);
        frameAfter(0.01);
        // Counted anew in every round, so the expected growth of one switch and two pieces does
        // not depend on what the earlier rounds left.
        const size_t switchesBefore = switchesInWorld().size();
        const size_t piecesBefore = BPRailwayTrack::getTrackList().size();
        ASSERT_TRUE(GameAppIF::appDuplicateSelectedItem());
        frameAfter(0.01);
        auto *copy = dynamic_cast<GameAppSwitchNode *>(GameAppIF::appGetSelectedNode());
        ASSERT_NE(nullptr, copy);
        EXPECT_NE(node, copy);
        EXPECT_EQ(101, copy->getSwitchType());
        // What remains after the plain shift of 2 * W, or 5, is the extra distance the copy was
        // moved. It must be above 0 and equal in x and z, which means the copy went on along the
        // same diagonal.
        const float alongX = copy->getPosition().x - node->getPosition().x - 2 * W;
        const float alongZ = copy->getPosition().z - node->getPosition().z - 2 * W;
        EXPECT_GT(alongX, 0.0f);
        EXPECT_NEAR(alongX, alongZ, 1e-3);
        EXPECT_LE(std::hypot(alongX, alongZ), 3.0f * railsaparttest::bedWidth() + 1e-3f);
        std::vector<BPRailwayTrack *> copied;
        EXPECT_EQ(2, copy->getTracks(copied));
        EXPECT_EQ(switchesBefore + 1, switchesInWorld().size());
        EXPECT_EQ(piecesBefore + 2, BPRailwayTrack::getTrackList().size());
        // The next copy finds the place beside the source free again.
        renderer()->setSelectedNode(nullptr);
        world()->deleteNode(copy);
        for (BPRailwayTrack *track : copied) {
            // Deleting the copy may already have taken its pieces along, so each pointer is tested
            // before it is used.
            if (BPRailwayTrack::isValidTrack(track)) world()->deleteNode(track);
        }
        frameAfter(0.01);
    }
}

// With no switches the section is 88 bytes: the tag, the total length at 4, two more values of 88
// at 8 and 12, the length of the records at 16 and their count at 20, then zeros. The broken
// sections further down are built on the same layout.
TEST_F(SwitchSection, EmptyWorldWritesTheHeadOnly) {
    std::string out;
    EXPECT_FALSE(GameAppSwitchNode::archiveSwitches(nullptr, out));
    ASSERT_TRUE(GameAppSwitchNode::archiveSwitches(world(), out));
    ASSERT_EQ(88u, out.size());
    const auto *b = reinterpret_cast<const uint8_t *>(out.data());
    EXPECT_EQ(0, std::memcmp(b, "Swch", 4));
    EXPECT_EQ(88u, getInt(b + 4));
    EXPECT_EQ(88u, getInt(b + 8));
    EXPECT_EQ(88u, getInt(b + 12));
    EXPECT_EQ(0u, getInt(b + 16));
    EXPECT_EQ(0u, getInt(b + 20));
    for (size_t i = 24; i < 88; i++) EXPECT_EQ(0, b[i]);
}

TEST_F(SwitchSection, SwitchesComeBackOnTheirTracks) {
    GameAppSwitchNode *lever = addSwitch(0);
    GameAppSwitchNode *crossing = addSwitch(101);
    ASSERT_NE(nullptr, lever);
    ASSERT_NE(nullptr, crossing);
    // Moves the lever off position 0, so that the positions compared after reading are not just
    // the defaults of a new switch.
    lever->advanceBranchPositions();
    std::string tracks, first;
    ASSERT_TRUE(GameAppTrackNode::archiveTrackSection(world(), tracks));
    ASSERT_TRUE(GameAppSwitchNode::archiveSwitches(world(), first));
    // The head plus two records of 188 bytes, 464 in all.
    ASSERT_EQ(88u + 2 * 188u, first.size());
    EXPECT_EQ(2u, getInt(reinterpret_cast<const uint8_t *>(first.data()) + 20));

    // What each switch held, by track index.
    struct Held {
        int type;
        GLKVector3 position;
        int positions[4];
    };
    std::vector<Held> before;
    // Copied as plain values because both nodes are deleted before the comparison. The order
    // matches the children of the world, and the later loop pairs old and new by index.
    for (GameAppSwitchNode *node : {lever, crossing}) {
        Held h{node->getSwitchType(), node->getPosition(), {}};
        for (int side = 0; side < 4; side++) h.positions[side] = node->getBranchPosition(side);
        before.push_back(h);
    }

    renderer()->setSelectedNode(nullptr);
    world()->deleteAllNodes();
    frameAfter(0.01);
    ASSERT_TRUE(switchesInWorld().empty());
    // Tracks have to be read before switches, because a switch record names its branches by track
    // index and would otherwise find nothing to join.
    ASSERT_TRUE(GameAppTrackNode::unarchiveTrackSection(world(), reinterpret_cast<const uint8_t *>(tracks.data()),
                                                        (int64_t)tracks.size()));
    ASSERT_TRUE(GameAppSwitchNode::unarchiveSwitches(world(), reinterpret_cast<const uint8_t *>(first.data()),
                                                     (int64_t)first.size()));
    frameAfter(0.01);
    frameAfter(0.01);
    const std::vector<GameAppSwitchNode *> read = switchesInWorld();
    ASSERT_EQ(2u, read.size());
    for (size_t i = 0; i < read.size(); i++) {
        EXPECT_TRUE(read[i]->isSetUp());
        // A switch read back holds on to its bytes until it is set up; after these frames they
        // must be used up.
        EXPECT_FALSE(read[i]->hasArchiveBytes());
        EXPECT_EQ(before[i].type, read[i]->getSwitchType());
        EXPECT_NEAR(before[i].position.x, read[i]->getPosition().x, 1e-4);
        EXPECT_NEAR(before[i].position.z, read[i]->getPosition().z, 1e-4);
        for (int side = 0; side < 4; side++) EXPECT_EQ(before[i].positions[side], read[i]->getBranchPosition(side));
    }
    std::vector<BPRailwayTrack *> branches;
    EXPECT_EQ(3, read[0]->getTracks(branches));
    EXPECT_EQ(2, read[1]->getTracks(branches));
    std::string second;
    ASSERT_TRUE(GameAppSwitchNode::archiveSwitches(world(), second));
    // Comparing whole strings also covers the fields that the checks above do not look at one by
    // one.
    EXPECT_EQ(first, second) << "the second write is the same";
}

TEST_F(SwitchSection, SwitchWithADeletedBranchIsLeftOut) {
    GameAppSwitchNode *node = addSwitch(1);
    ASSERT_NE(nullptr, node);
    std::vector<BPRailwayTrack *> tracks;
    ASSERT_EQ(1, node->getTracks(tracks));
    std::string item;
    EXPECT_TRUE(node->archiveItem(item));
    // Taken before the deletion, since the switch may go together with its only branch. The
    // address alone could by then belong to another object, so the later test asks for address and
    // id together.
    const int64_t id = node->getObjectId();
    world()->deleteNode(tracks[0]);
    if (GLES2Object::isLiveObject(node, id)) {
        EXPECT_FALSE(node->archiveItem(item));
    }
    std::string out;
    ASSERT_TRUE(GameAppSwitchNode::archiveSwitches(world(), out));
    EXPECT_EQ(88u, out.size());
    EXPECT_EQ(0u, getInt(reinterpret_cast<const uint8_t *>(out.data()) + 20));
}

TEST_F(SwitchSection, BrokenSectionsReadNothingOutside) {
    // Ten tracks for the indices to name.
    for (int i = 0; i < 10; i++) {
        GameAppTrackNode *piece = GameAppTrackNode::createTrackNode(0);
        piece->setPosition(0.0f, 0.0f, 10.0f * (float)i);
        world()->addNodeNow(piece);
    }
    // Builds one 188-byte record: the tag, the stated length at 4, and sixteen integers from 60
    // on, set to -1 and then overwritten at the first (60) and the ninth (92). The stated length
    // is independent of the real size, so a case can make the two disagree.
    auto record = [](int32_t trackIndex, uint32_t length) {
        std::vector<uint8_t> r(188, 0);
        std::memcpy(r.data(), "swch", 4);
        putInt(r.data() + 4, length);
        putInt(r.data() + 36, 0x3F800000); // scale 1
        for (int k = 0; k < 16; k++) putInt(r.data() + 60 + 4 * k, 0xFFFFFFFFu);
        putInt(r.data() + 60, (uint32_t)trackIndex);
        putInt(r.data() + 92, 0);
        return r;
    };
    // Fills in the true total and the true length of the records but takes the count as given.
    // Cases that need other wrong values overwrite the finished bytes.
    auto section = [](const std::vector<std::vector<uint8_t>> &records, uint32_t count) {
        std::vector<uint8_t> s(88, 0);
        std::memcpy(s.data(), "Swch", 4);
        putInt(s.data() + 8, 88);
        putInt(s.data() + 12, 88);
        uint32_t items = 0;
        for (const auto &r : records) {
            s.insert(s.end(), r.begin(), r.end());
            items += (uint32_t)r.size();
        }
        putInt(s.data() + 4, (uint32_t)s.size());
        putInt(s.data() + 16, items);
        putInt(s.data() + 20, count);
        return s;
    };
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        int64_t length; // -1: all
        bool result;
        size_t switches;
        std::string line;
    };
    std::vector<Case> cases;
    // One byte less than the head, which has to be turned down before the tag is looked at; that
    // is why no log line is expected.
    cases.push_back({"length 87", section({}, 0), 87, false, 0, ""});
    {
        std::vector<uint8_t> s = section({}, 0);
        std::memcpy(s.data(), "Swcx", 4);
        cases.push_back({"tag", s, -1, false, 0, "Error not supperted format : dataType=Swcx\n"});
    }
    {
        std::vector<uint8_t> s = section({}, 0);
        // The tag is right but the head claims 87 bytes. It takes the same refusal as a wrong tag,
        // and the log line shows the tag as read.
        putInt(s.data() + 8, 87);
        cases.push_back({"head 87", s, -1, false, 0, "Error not supperted format : dataType=Swch\n"});
    }
    // The record really has 188 bytes and only states 187. That skips the record but not the
    // section, so the result is true with no switches.
    cases.push_back({"record 187", section({record(-1, 187)}, 1), -1, true, 0, ""});
    {
        std::vector<uint8_t> s = section({record(-1, 188)}, 1);
        putInt(s.data() + 16, 100); // the items block ends inside the record
        cases.push_back({"record past the items", s, -1, true, 0, ""});
    }
    {
        std::vector<uint8_t> s = section({record(-1, 188)}, 1);
        // 275 of the 276 bytes are handed over while the head still states 276, so the real length
        // has to limit the reading and not the stated one.
        cases.push_back({"record past the section", s, (int64_t)s.size() - 1, true, 0, ""});
    }
    // The count is only an upper limit: two records are there, so two switches are read and the
    // loop ends with the data.
    cases.push_back({"count 0x7FFFFFFF", section({record(-1, 188), record(-1, 188)}, 0x7FFFFFFF), -1, true, 2, ""});
    // The third record is intact, but the reading ends at the second one. One switch is expected,
    // where skipping over the bad record would give two.
    cases.push_back({"wrong record tag stops", section({record(-1, 188), [&] {
                                                            auto r = record(-1, 188);
                                                            r[0] = 'x';
                                                            return r;
                                                        }(),
                                                        record(-1, 188)},
                                                       3),
                     -1, true, 1, ""});
    // With ten tracks the indices 0 to 9 exist. For 99 and -5 the switch is still made but joins
    // no track, while 3 gives it one branch.
    cases.push_back({"track 99", section({record(99, 188)}, 1), -1, true, 1, ""});
    cases.push_back({"track -5", section({record(-5, 188)}, 1), -1, true, 1, ""});
    cases.push_back({"track 3", section({record(3, 188)}, 1), -1, true, 1, ""});
    for (const Case &c : cases) {
        // Exactly the bytes given: the sanitizer sees any read past them.
        const size_t n = c.length < 0 ? c.bytes.size() : (size_t)c.length;
        std::unique_ptr<uint8_t[]> exact(new uint8_t[n]);
        std::memcpy(exact.get(), c.bytes.data(), n);
        LogCapture::Start();
        EXPECT_EQ(c.result, GameAppSwitchNode::unarchiveSwitches(world(), exact.get(), (int64_t)n)) << c.what;
        // Cases with an empty line must log nothing at all, so an unexpected message fails as
        // well.
        EXPECT_EQ(c.line, LogCapture::Stop()) << c.what;
        frameAfter(0.01);
        const std::vector<GameAppSwitchNode *> read = switchesInWorld();
        EXPECT_EQ(c.switches, read.size()) << c.what;
        for (GameAppSwitchNode *node : read) {
            std::vector<BPRailwayTrack *> tracks;
            const bool named = std::string(c.what) == "track 3";
            EXPECT_EQ(named ? 1 : 0, node->getTracks(tracks)) << c.what;
            // The switches are removed after each case so that the next count starts from none;
            // the ten tracks stay for all the cases.
            world()->deleteNode(node);
        }
        frameAfter(0.01);
    }
}

// One byte short of a record, so the bytes are refused as a whole. The item still sets up, as type
// 0 without branches, and the 101 written at offset 40 must not show up as its type.
TEST_F(SwitchSection, ShortItemSetsUpAsAPlainSwitch) {
    std::vector<uint8_t> bytes(187, 0);
    std::memcpy(bytes.data(), "swch", 4);
    putInt(bytes.data() + 40, 101);
    auto *node = GLES2Object::create<GameAppSwitchNode>(bytes.data(), (int64_t)bytes.size());
    EXPECT_FALSE(node->hasArchiveBytes());
    world()->addNodeNow(node);
    frameAfter(0.01);
    EXPECT_TRUE(node->isSetUp());
    EXPECT_EQ(0, node->getSwitchType());
    std::vector<BPRailwayTrack *> tracks;
    EXPECT_EQ(0, node->getTracks(tracks));
    EXPECT_FALSE(node->unarchiveItem(bytes.data(), (int64_t)bytes.size()));
}

} // namespace game_switch_node_gl_test
