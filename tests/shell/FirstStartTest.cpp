// The very first start, with fresh configuration and Documents folders: the
// shell's start path opens the sample layout round_01, and its train runs.
#include "shell/ShellTestSupport.h"
#include "shell/ShellWindowFixture.h"

#include "game/facade/GameAppIF.h"
#include "game/trains/GameAppTrainNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "platform/Platform.h"
#include "railway/BPRailwayTrack.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

// Brings up the shell window in a scratch home and steps it frame by frame on a media clock set by
// hand. After one second of that time it checks the open layout, the track, the train and the
// terrain, then goes on until the train moves. World state is read under the world lock, in blocks
// that let go of it before more frames are awaited.
TEST(FirstStart, OpensRoundOneWithItsTrainRunning) {
    if (ShellTestSupport::RunInOwnProcess("FirstStart.OpensRoundOneWithItsTrainRunning")) return;
    ScratchFolder folder;
    ScopedEnv home("HOME", (folder.path() + "/home").c_str());
    ScopedEnv config("XDG_CONFIG_HOME", (folder.path() + "/config").c_str());
    ASSERT_EQ(folder.path() + "/home/Documents", Platform::DocumentsFolder());
    const char *sample = GameAppIF::appGetDefaultDocumentPath();
    ASSERT_NE(sample, nullptr) << "round_01 ships in the sample folder";
    const std::string expected = sample;

    double now = 100.0;
    // Set before the window exists, so that its first frames already run on the fixed clock.
    Platform::SetMediaTime(now);
    ShellWindowFixture fixture(640, 360);
    ASSERT_TRUE(fixture.showAndWaitForFrames(3));
    // The media clock moves only here, a thirtieth of a second a frame.
    auto frames = [&](int count) {
        for (int i = 0; i < count; i++) {
            now += 1.0 / 30.0;
            Platform::SetMediaTime(now);
            // Waits for one frame beyond those drawn so far, which keeps clock and drawing in
            // step. A failed assertion here leaves only the lambda, so the loop below wraps its
            // call to stop the test as well.
            ASSERT_TRUE(fixture.waitForFrames(fixture.layer().frameCount() + 1));
        }
    };
    frames(30);
    {
        GameAppIF::WorldLock lock;
        const char *open = GameAppIF::appGetDocumentFilePath();
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(expected, open);
        EXPECT_FALSE(GameAppIF::appIsEditMode()) << "the first start plays";

        const std::vector<BPRailwayTrack *> tracks = BPRailwayTrack::getTrackList();
        EXPECT_FALSE(tracks.empty());
        for (BPRailwayTrack *track : tracks) {
            // With both ends of each piece linked, the track has no open end.
            EXPECT_TRUE(track->isEndLinked(0) && track->isEndLinked(1)) << "track " << BPRailwayTrack::getTrackId(track);
        }

        GameAppTrainNode *current = GameAppTrainNode::getCurrentTrain();
        ASSERT_NE(current, nullptr);
        BPRailwayTrain *car = current;
        // Walks to the front car, then counts backwards from it. If the current train is the last
        // of three, two steps reach the front and the count runs 1, 2, 3. Both walks stop on a
        // closed ring, and the limit of 64 bounds them in any case.
        int guard = 0;
        while (car->getFrontTrain() != nullptr && car->getFrontTrain() != current && guard++ < 64) car = car->getFrontTrain();
        int cars = 1;
        for (BPRailwayTrain *c = car->getRearTrain(); c != nullptr && c != car && cars < 64; c = c->getRearTrain()) cars++;
        EXPECT_GE(cars, 3) << "a locomotive with its wagons";

        GameAppVTFTerrainNode *terrain = GameAppIF::appGetVTFTerrainNode();
        ASSERT_NE(terrain, nullptr);
        // The range starts inside out, so the first height found sets both ends. If none is found,
        // the difference stays hugely negative and the check fails.
        float low = 1e9f, high = -1e9f;
        for (int i = 0; i < 10; i++) {
            for (int j = 0; j < 10; j++) {
                float h = 0.0f;
                // Samples a grid of 100 points, from -135 to 135 in steps of 30 on both axes.
                if (GameAppVTFTerrainNode::getTerrainHeightAt(terrain, &h, -135.0f + 30.0f * i, -135.0f + 30.0f * j)) {
                    low = std::min(low, h);
                    high = std::max(high, h);
                }
            }
        }
        EXPECT_GE(high - low, 1.0f) << "the terrain is not flat";
    }
    // The train gets going within two more seconds; the wait ends as it does.
    auto speed = [] {
        GameAppIF::WorldLock lock;
        GameAppTrainNode *current = GameAppTrainNode::getCurrentTrain();
        return current ? current->getSpeed() : 0.0f;
    };
    // At most 60 frames of a thirtieth of a second, which makes the two seconds.
    for (int i = 0; i < 60 && !(speed() > 0.0f); i++) ASSERT_NO_FATAL_FAILURE(frames(1));
    {
        GameAppIF::WorldLock lock;
        GameAppTrainNode *current = GameAppTrainNode::getCurrentTrain();
        ASSERT_NE(current, nullptr);
        EXPECT_GT(current->getSpeed(), 0.0f) << "the train runs";
    }
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    if (fixture.grabX(rgb, width, height)) WriteTestPng("FirstStart.png", rgb, width, height);
    fixture.close();
    Platform::ResetMediaTime();
}
