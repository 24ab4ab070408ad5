// Driving every train at once: consists and their representatives, the
// current train, the speed ratio and contact recording.
#include "game/GameTrainTestUtil.h"

#include <gtest/gtest.h>

namespace {

// The callback is a plain function that ignores its user pointer, so events land in this
// file-level vector. It outlives a single test, so a test must clear it before counting.
std::vector<std::pair<unsigned int, GLES2Node *>> gEvents;
int recordEvent(unsigned int code, GLES2Node *node, void *) {
    gEvents.emplace_back(code, node);
    return 0;
}

} // namespace

class TrainControl : public GameTrainGLTest {};

// The cases share one world, so each builds its own cars and deletes them all at the end; the
// tracks stay behind.
TEST_F(TrainControl, ConsistsAndTheCurrentTrain) {
    struct Case {
        const char *name;
        int consists;     // consists made, one per track
        int carsEach;     // cars per consist
        int expectCount;  // consists reported
    } cases[] = {
        {"no car on a track", 0, 0, 0},
        {"two coupled cars", 1, 2, 1},
        {"three consists", 3, 1, 3},
    };
    for (const Case &k : cases) {
        // The car off the track is made before the others, so if it were counted it would add to
        // the count and could take the first place. In the first case it is the only car, and both
        // the list and the current train must be empty.
        GameAppTrainNode *loose = freeTrain(4, nullptr, GLKVector3Make(0, 0, 40));
        std::vector<GameAppTrainNode *> firsts;
        std::vector<GameAppTrainNode *> made{loose};
        for (int c = 0; c < k.consists; c++) {
            BPRailwayTrack *track = _tracks.line(GLKVector3Make(0, 0, 10.0f * c), GLKVector3Make(100, 0, 10.0f * c));
            GameAppTrainNode *first = trainOn(1, track);
            firsts.push_back(first);
            made.push_back(first);
            for (int i = 1; i < k.carsEach; i++) made.push_back(trainBehind(4, first));
        }
        std::vector<GameAppTrainNode *> consists;
        // The return value only tells whether the list got an entry: false for the case with no
        // car on a track, true for one or three consists.
        EXPECT_EQ(GameAppTrainNode::collectConsists(consists), k.expectCount > 0) << k.name;
        EXPECT_EQ((int)consists.size(), k.expectCount) << k.name;
        // EXPECT does not stop the test, so both bounds keep the indexing valid after a wrong
        // count. The entries must follow the order of making, and each must be the locomotive, not
        // the wagon coupled to it.
        for (size_t i = 0; i < consists.size() && i < firsts.size(); i++) EXPECT_EQ(consists[i], firsts[i]) << k.name;
        EXPECT_EQ(GameAppTrainNode::getCurrentTrain(), firsts.empty() ? nullptr : firsts.front()) << k.name;
        for (GameAppTrainNode *car : made) _world->deleteNode(car);
    }
}

TEST_F(TrainControl, NextTrainWrapsAndTellsTheShell) {
    GameAppTrainNode *only = trainOn(1, _tracks.straight(0, 100));
    ASSERT_EQ(GameAppTrainNode::getCurrentTrain(), only);
    // With a null target, a call that finds no other consist but still writes the target would
    // show.
    GLES2Node::setCameraTargetNode(nullptr);
    EXPECT_FALSE(GameAppTrainNode::selectNextTrain()) << "one consist";
    EXPECT_EQ(GLES2Node::getCameraTargetNode(), nullptr) << "the camera target is kept";

    GameAppTrainNode *second = trainOn(1, _tracks.line(GLKVector3Make(0, 0, 10), GLKVector3Make(100, 0, 10)));
    GameAppTrainNode *third = trainOn(1, _tracks.line(GLKVector3Make(0, 0, 20), GLKVector3Make(100, 0, 20)));
    // Both steps must succeed, as the wrap below can only be seen when starting from the last
    // consist.
    ASSERT_TRUE(GameAppTrainNode::selectNextTrain());
    ASSERT_EQ(GameAppTrainNode::getCurrentTrain(), second);
    ASSERT_TRUE(GameAppTrainNode::selectNextTrain());
    ASSERT_EQ(GameAppTrainNode::getCurrentTrain(), third);
    // Clearing and registering just before the wrapping step ties the single expected event to
    // that step; the two earlier steps would otherwise add their own.
    gEvents.clear();
    GameAppIF::appSetEventCallback(recordEvent);
    EXPECT_TRUE(GameAppTrainNode::selectNextTrain());
    EXPECT_EQ(GameAppTrainNode::getCurrentTrain(), only) << "after the last comes the first";
    EXPECT_EQ(GLES2Node::getCameraTargetNode(), only);
    ASSERT_EQ(gEvents.size(), 1u);
    EXPECT_EQ(gEvents[0].first, 4u);
    EXPECT_EQ(gEvents[0].second, only);
}

// The second car has the same type number as the first but is coupled behind it, so being a
// locomotive is not enough to receive the ratio.
TEST_F(TrainControl, SpeedRatioReachesOnlyDrivingLocomotives) {
    BPRailwayTrack *track = _tracks.straight(0, 200);
    GameAppTrainNode *loco = trainOn(1, track);
    GameAppTrainNode *second = trainBehind(1, loco);
    GameAppTrainNode *wagon = trainBehind(4, loco);
    ASSERT_TRUE(loco->isMainLocomotive());
    ASSERT_FALSE(second->isMainLocomotive());
    loco->setSpeed(8.0f);

    // The cases run in order on the same cars. 1.5 must leave the 0.25 set by the case before;
    // clamping it would show as 1. The other two cars stay at 0.5, a value that neither case
    // passes in.
    struct Case {
        const char *name;
        float ratio;
        float loco, second, wagon;
    } cases[] = {
        {"quarter", 0.25f, 0.25f, 0.5f, 0.5f},
        {"out of range", 1.5f, 0.25f, 0.5f, 0.5f},
    };
    for (const Case &k : cases) {
        GameAppTrainNode::setAllTrainsSpeedRatio(k.ratio);
        EXPECT_FLOAT_EQ(loco->getSpeedRatio(), k.loco) << k.name;
        EXPECT_FLOAT_EQ(second->getSpeedRatio(), k.second) << k.name;
        EXPECT_FLOAT_EQ(wagon->getSpeedRatio(), k.wagon) << k.name;
        // No frame runs after the ratio changes, so the speed limit must already hold when the
        // call returns.
        EXPECT_LE(loco->getSignedSpeed(), loco->getTargetSpeed()) << k.name;
    }
    // The reported speed is the car's speed times its ratio.
    EXPECT_FLOAT_EQ(loco->getSignedSpeed(), 2.0f);
}

// Recording starts with the preparation, before any train runs, and takes in the car off the track
// as well. Stopping must end both the recording and the run.
TEST_F(TrainControl, ContactRecordingFollowsRacesAndStops) {
    GameAppTrainNode *loco = trainOn(1, _tracks.straight(0, 100));
    GameAppTrainNode *loose = freeTrain(4, nullptr, GLKVector3Make(0, 0, 30));
    GameAppTrainNode::prepareAllTrains();
    EXPECT_TRUE(loco->isContactRecording());
    EXPECT_TRUE(loose->isContactRecording());
    EXPECT_EQ(GLES2Node::getCameraTargetNode(), loco);
    GameAppTrainNode::startAllTrains();
    EXPECT_TRUE(loco->isRunning());
    GameAppTrainNode::stopAllTrains();
    EXPECT_FALSE(loco->isContactRecording());
    EXPECT_FALSE(loose->isContactRecording());
    EXPECT_FALSE(loco->isRunning());
}
