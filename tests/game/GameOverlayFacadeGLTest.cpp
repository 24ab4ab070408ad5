/*
 * Drives the overlay through the whole game facade: frames build the frame-rate view, and the race
 * codes of the game controls act on a lap-time view, a lap counter and a locomotive in the
 * facade's world. The race tests send a code, then set the media clock and step the view's texts
 * by hand, so that each countdown tick falls at a known time. Sounds reach a global list through a
 * hook. The world outlives each test, so the fixture takes its nodes out again.
 */
#include "game/GameFacadeFixture.h"

#include "game/render/GameApp2DView.h"
#include "game/track/GameAppLapCounterTrackNode.h"
#include "game/trains/GameAppTrainNode.h"
#include "render/GLES2ViewManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gamefacadetest {
namespace {

using GameOverlayFacade = StartedFacadeTest;

// The game builds its frame-rate view by itself on the first sized frame and
// gives it up at tear-down.
TEST_F(GameOverlayFacade, FramesBuildTheFrameRateViewAndTearDownDisposesIt) {
    frameAfter(1.0 / 60.0);
    GameApp2DView *view = GameApp2DView::GetView(GameApp2DView::kTagFPS);
    ASSERT_NE(view, nullptr);
    std::string text;
    ASSERT_TRUE(view->getText(GameApp2DView::kItemFPS, &text));
    // Four characters of rate, padded with zeros, and the four of " FPS" make eight whatever the
    // rate is, as long as it stays below 100.
    EXPECT_EQ(text.size(), 8u);
    EXPECT_EQ(text.substr(4), " FPS");
    frameAfter(1.0 / 60.0);
    // Counts the manager's whole list, since a lookup by tag returns one view and would not show a
    // second with the same tag.
    size_t views = GLES2ViewManager::getInstance()->getViews().size();
    EXPECT_EQ(views, 1u) << "built once";
    // The fixture's TearDown calls this once more, so the facade's tear-down runs twice in this
    // test.
    GameAppIF::appTearDownGL();
    EXPECT_EQ(GameApp2DView::GetView(GameApp2DView::kTagFPS), nullptr);
}

// Global because the hook is a free function with no fixture to write to; SetUp empties it for
// each test.
std::vector<GameAppSound> gRaceSounds;
void countRaceSound(GameAppSound id, const GLKVector3 *) { gRaceSounds.push_back(id); }

// The game's lap-time view, a lap counter with a locomotive on it in the
// facade's world, and the race codes of the game controls.
class LapTimeViewRace : public StartedFacadeTest {
protected:
    // Edit mode goes off before the lap-time views are made, and a frame runs after each of the
    // two steps. The second frame lists the queued view, so that the lookup by tag can find it.
    void SetUp() override {
        StartedFacadeTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        renderer()->setEditMode(false);
        frameAfter(0.01);
        GameApp2DView::CreateLapTimeViews((float)kWidth, (float)kHeight);
        frameAfter(0.01);
        _view = GameApp2DView::GetView(GameApp2DView::kTagGameInfo);
        ASSERT_NE(_view, nullptr);
        gRaceSounds.clear();
        GameAppIF::setSoundHook(countRaceSound);
    }
    // The hook goes first, so that nothing done here is recorded. The trains stop and the camera
    // lets go of its target before the car is removed, and the car leaves before the piece it
    // stands on. The last frame lets the world work through the removals while the facade is still
    // set up.
    void TearDown() override {
        GameAppIF::setSoundHook(nullptr);
        GameAppTrainNode::stopAllTrains();
        GLES2Node::setCameraTargetNode(nullptr);
        if (world() != nullptr) {
            if (_car != nullptr) world()->removeNode(_car);
            if (_counter != nullptr) world()->removeNode(_counter);
            frameAfter(0.01);
        }
        StartedFacadeTest::TearDown();
    }
    void putTrainOnALapCounter() {
        _counter = GameAppTrackNode::createTrackNode(7);
        ASSERT_NE(dynamic_cast<GameAppLapCounterTrackNode *>(_counter), nullptr);
        // The piece is in the world and has had a frame before the car is created on it. The car
        // in turn gets two frames, because it becomes the current train only once it has been set
        // up on its track.
        world()->addNodeNow(_counter);
        frameAfter(0.01);
        _car = GLES2Object::create<GameAppTrainNode>(1, _counter, nullptr, GLKVector3Make(0, 0, 0));
        _car->setLocomotive(true);
        world()->addNode(_car);
        frameAfter(0.01);
        frameAfter(0.01);
        ASSERT_EQ(GameAppTrainNode::getCurrentTrain(), _car);
    }
    std::string text(int id) const {
        std::string out;
        EXPECT_TRUE(_view->getText(id, &out)) << id;
        return out;
    }

    GameApp2DView *_view = nullptr;
    GameAppTrackNode *_counter = nullptr;
    GameAppTrainNode *_car = nullptr;
};

// The race codes run on the drawing thread (the facade queues them there).
TEST_F(LapTimeViewRace, CodeFourCountsDownThenStartsCodeThreeStopsCodeTwoStartsAtOnce) {
    putTrainOnALapCounter();
    const double start = 3000.0;
    // The clock is set by hand and no frames run from here on, so the countdown moves only when
    // updateTexts is called.
    Platform::SetMediaTime(start);
    ASSERT_TRUE(GameAppIF::runGameControlValue(GameAppGameControl::kLapRaceCountdown, 0.0f, 0.0f));
    EXPECT_TRUE(_view->isLapTimeShown());
    EXPECT_TRUE(_view->isTextVisible(GameApp2DView::kItemCountdown));
    EXPECT_EQ(text(GameApp2DView::kItemCountdown), "04");
    EXPECT_EQ(gRaceSounds, std::vector<GameAppSound>{GameAppSound::kCarReady}) << "the start signal";
    EXPECT_FALSE(_car->isRunning());
    const char *shown[] = {"03", "02", "01", "Go"};
    for (int tick = 0; tick < 4; tick++) {
        // Each step is slightly longer than the one-second interval, so rounding cannot leave a
        // tick short: the calls fall at 1.001, 2.002, 3.003 and 4.004 seconds.
        Platform::SetMediaTime(start + 1.001 * (tick + 1));
        _view->updateTexts(0.016);
        EXPECT_EQ(text(GameApp2DView::kItemCountdown), shown[tick]) << tick;
        EXPECT_FALSE(_car->isRunning()) << tick;
    }
    Platform::SetMediaTime(start + 1.001 * 5);
    _view->updateTexts(0.016);
    EXPECT_TRUE(_car->isRunning()) << "started one second after Go";

    ASSERT_TRUE(GameAppIF::runGameControlValue(GameAppGameControl::kLapRaceStop, 0.0f, 0.0f));
    EXPECT_FALSE(_view->isLapTimeShown()) << "a stopped race hides its lap times";
    EXPECT_FALSE(_car->isRunning());
    EXPECT_FALSE(_view->isTextVisible(GameApp2DView::kItemCountdown));

    // Drops the sounds of the countdown, so that the empty list below speaks for the immediate
    // start alone.
    gRaceSounds.clear();
    ASSERT_TRUE(GameAppIF::runGameControlValue(GameAppGameControl::kLapRace, 0.0f, 0.0f));
    EXPECT_TRUE(_view->isLapTimeShown());
    EXPECT_TRUE(_car->isRunning()) << "no countdown: the trains start at once";
    EXPECT_FALSE(_view->isTextVisible(GameApp2DView::kItemCountdown));
    EXPECT_TRUE(gRaceSounds.empty());
}

TEST_F(LapTimeViewRace, WithoutALapCounterNoRaceStarts) {
    // The code counts as handled, and returns true, even though no race comes of it.
    ASSERT_TRUE(GameAppIF::runGameControlValue(GameAppGameControl::kLapRaceCountdown, 0.0f, 0.0f));
    EXPECT_FALSE(_view->isTextVisible(GameApp2DView::kItemCountdown));
    ASSERT_TRUE(GameAppIF::runGameControlValue(GameAppGameControl::kLapRace, 0.0f, 0.0f));
    EXPECT_FALSE(_view->isLapTimeShown());
    EXPECT_TRUE(gRaceSounds.empty());
}

} // namespace
} // namespace gamefacadetest
