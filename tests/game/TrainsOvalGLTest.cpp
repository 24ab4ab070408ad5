// Trains through the facade: cars added from the item bar, the train
// controls in play mode, and a locomotive with two wagons on an oval of game
// pieces saved, reopened and run a lap.
#include "game/GameFacadeFixture.h"

#include "game/track/GameAppTrackNode.h"
#include "game/trains/GameAppTrainNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"

#include "core/CFileUtil.h"
#include "physics/BPPathPipeIterator.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace trains_oval_gl_test {

using namespace gamefacadetest;

namespace {

// Starts the facade with a renderer in edit mode and clears the world again afterwards. World
// changes are made under a WorldLock in a block of their own, which ends before the next frame is
// run.
class TrainFacadeTest : public GameFacadeTest {
protected:
    void SetUp() override {
        GameFacadeTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so the failure has
        // to be checked here before going on.
        if (HasFatalFailure()) return;
        startRenderer();
        ASSERT_TRUE(GameAppIF::appSetEditMode(true, false));
        frameAfter(0.02);
    }
    void TearDown() override {
        // The world may be missing when SetUp stopped early. The nodes go before the base tears
        // down, and the static camera target is cleared so that it does not outlast the car it
        // followed.
        if (world() != nullptr) {
            GameAppIF::WorldLock lock;
            world()->deleteAllNodes();
        }
        GLES2Node::setCameraTargetNode(nullptr);
        GameFacadeTest::TearDown();
    }
    // Six game pieces, straight, two quarter arcs, straight, two quarter
    // arcs, closed into a loop.
    std::vector<GameAppTrackNode *> buildOval() {
        std::vector<GameAppTrackNode *> oval;
        {
            GameAppIF::WorldLock lock;
            for (int i = 0; i < 6; i++) {
                // Pieces 0 and 3 get type 0, the straights, and the other four type 1, the arcs.
                oval.push_back(GameAppTrackNode::createTrackNode(i == 0 || i == 3 ? 0 : 1));
                // End 0 of each piece meets end 1 of the one before, so the oval runs from end 0
                // to end 1 throughout. The last join closes it, and the pieces enter the world
                // once the loop is complete.
                if (i > 0) BPRailwayTrack::joinLines(oval[(size_t)i], 0, oval[(size_t)i - 1], 1);
            }
            BPRailwayTrack::joinLines(oval[0], 0, oval[5], 1);
            for (GameAppTrackNode *piece : oval) world()->addNode(piece);
        }
        frameAfter(0.02);
        return oval;
    }
    // Looks at the direct children of the root in their order there. Tests take the first entry as
    // the locomotive, so cars must be added from front to back.
    static std::vector<GameAppTrainNode *> cars() {
        std::vector<GameAppTrainNode *> out;
        for (GLES2Node *child : world()->getRootNode()->getChildren()) {
            if (auto *car = dynamic_cast<GameAppTrainNode *>(child)) out.push_back(car);
        }
        return out;
    }
    // Frames of 1/30 s for the given time.
    void runFor(double seconds) {
        // Rounded to the nearest whole frame: 2 seconds give 60 frames and 0.3 give 9.
        const int frames = (int)std::lround(seconds * 30.0);
        for (int i = 0; i < frames; i++) frameAfter(1.0 / 30.0);
    }
};

// Where a car stands: the index of its piece among the written pieces, its
// time there and the indices of its neighbours.
struct Seat {
    // An index of -1 means none: no written piece, or no neighbour at that end.
    int track = -1;
    float time = 0.0f;
    int rear = -1;
    int front = -1;
    GLKVector3 place = {{0, 0, 0}};
};

// Describes cars by index instead of by pointer, so that seats taken before a save can be compared
// with those of the new objects after opening. Neighbour indices refer to the list passed in; a
// neighbour outside it stays -1.
std::vector<Seat> seats(const std::vector<GameAppTrainNode *> &cars) {
    std::vector<GameAppTrackNode *> written;
    std::map<BPRailwayTrack *, int> index;
    GameAppTrackNode::makeWrittenTrackIndexMap(written, index);
    std::vector<Seat> out;
    for (GameAppTrainNode *car : cars) {
        Seat s;
        BPRailwayTrack *track = nullptr;
        // The count() check matters because reading a missing key with [] would insert 0, which
        // would pass for the first piece.
        if (car->getTrackPosition(&track, &s.time, nullptr)) s.track = index.count(track) ? index[track] : -1;
        for (size_t i = 0; i < cars.size(); i++) {
            // End 0 is the rear and end 1 the front. Each end is asked whether it is coupled
            // before its neighbour is compared.
            if (car->isEndCoupled(0) && car->getCoupledTrain(0) == cars[i]) s.rear = (int)i;
            if (car->isEndCoupled(1) && car->getCoupledTrain(1) == cars[i]) s.front = (int)i;
        }
        if (BPPathPipeIterator *it = car->findIterator()) s.place = it->getWorldPosition();
        out.push_back(s);
    }
    return out;
}

// How far along the oval a car stands from the start of its first written
// piece (the written pieces run in the oval's order).
float alongOval(const Seat &seat) {
    std::vector<GameAppTrackNode *> written;
    std::map<BPRailwayTrack *, int> index;
    GameAppTrackNode::makeWrittenTrackIndexMap(written, index);
    float before = 0.0f;
    // Adds the full lengths of the pieces before the car's own, then its distance into that piece.
    // For piece 2 that is the lengths of 0 and 1 plus the part travelled. Without a track the
    // result is NAN, which makes a later EXPECT_NEAR fail rather than pass by chance.
    for (int i = 0; i < seat.track && i < (int)written.size(); i++) before += written[(size_t)i]->getPathLength();
    return seat.track >= 0 ? before + written[(size_t)seat.track]->getTimeLength(seat.time) : NAN;
}

} // namespace

class TrainControlFacade : public TrainFacadeTest {};

TEST_F(TrainControlFacade, NewCarsByKindAndPlace) {
    std::vector<GameAppTrackNode *> oval = buildOval();
    // The item number in the bar is not the train type: item 0 makes type 1, item 1 type 4 and
    // item 7 type 0.
    struct Case {
        const char *name;
        int kind;
        int type;
    } cases[] = {{"toy locomotive", 0, 1}, {"toy wagon", 1, 4}, {"model car", 7, 0}};
    for (const Case &k : cases) {
        GameAppIF::WorldLock lock;
        GLES2Node::deselectAll();
        ASSERT_TRUE(GameAppIF::appAddTrainItem(k.kind)) << k.name;
        // Adding an item selects the new car, and that is how the test gets hold of it.
        auto *car = dynamic_cast<GameAppTrainNode *>(renderer()->getSelectedNode());
        ASSERT_NE(car, nullptr) << k.name;
        EXPECT_EQ(car->getTrainType(), k.type) << k.name;
        // Taken out within the same lock, before a frame has run, so that it does not stand in the
        // way of the placing checks below.
        world()->removeNode(car);
    }
    frameAfter(0.02);

    // Behind the selected car, else on the selected track, else free.
    GameAppTrainNode *first = nullptr;
    {
        GameAppIF::WorldLock lock;
        renderer()->setSelectedNode(oval[0]);
        ASSERT_TRUE(GameAppIF::appAddTrainItem(0));
        first = dynamic_cast<GameAppTrainNode *>(renderer()->getSelectedNode());
    }
    frameAfter(0.02);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getCurrentTrack(), oval[0]) << "on the selected track";
    {
        GameAppIF::WorldLock lock;
        renderer()->setSelectedNode(first);
        ASSERT_TRUE(GameAppIF::appAddTrainItem(1));
    }
    frameAfter(0.02);
    // A car with nothing behind it returns itself as its rear train, so any other result means
    // that the wagon was coupled.
    EXPECT_NE(first->getRearTrain(), first) << "behind the selected car";
}

TEST_F(TrainControlFacade, AModelCarAddedWithNoTrackIsPutOnTheGround) {
    std::string model;
    GameAppResourseManager::getModelFilePath(2, "toy_train_02.dae", model);
    GameAppTrainNode *car = nullptr;
    {
        GameAppIF::WorldLock lock;
        // With a track in the world the car could be placed on it, so the list must be empty for
        // this case.
        ASSERT_TRUE(BPRailwayTrack::getTrackList().empty());
        GLES2Node::deselectAll();
        ASSERT_TRUE(GameAppIF::appAddModelItem(2, model.c_str()));
        car = dynamic_cast<GameAppTrainNode *>(renderer()->getSelectedNode());
    }
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->getTrainType(), 0);
    const GLKVector3 placed = car->getPosition();
    // A few frames let the car settle. Its x and z are compared with the place it was given, so
    // only its height may change noticeably.
    for (int i = 0; i < 4; i++) frameAfter(0.02);
    GameAppIF::WorldLock lock;
    EXPECT_EQ(car->getCurrentTrack(), nullptr);
    const GLKVector3 p = car->getPosition();
    EXPECT_NEAR(p.x, placed.x, 1e-3f);
    EXPECT_NEAR(p.z, placed.z, 1e-3f);
    // Stays 0 when there is no terrain node, so the check then measures against height zero.
    float ground = 0.0f;
    if (GameAppVTFTerrainNode *terrain = GameAppIF::appGetVTFTerrainNode()) {
        GameAppVTFTerrainNode::getTerrainHeightAt(terrain, &ground, p.x, p.z);
    }
    // The position is the middle of the car, so half its height is taken off to reach the base. A
    // car 2 high with its middle at 1 stands on ground 0.
    EXPECT_NEAR(p.y - 0.5f * car->getWorldBoundsSize(nullptr).y, ground, 0.05f) << "its base on the ground";
}

TEST_F(TrainControlFacade, DeselectingEverythingLeavesNoTrainToCoupleBehind) {
    std::vector<GameAppTrackNode *> oval = buildOval();
    GameAppTrainNode *first = nullptr;
    {
        GameAppIF::WorldLock lock;
        renderer()->setSelectedNode(oval[0]);
        ASSERT_TRUE(GameAppIF::appAddTrainItem(0));
        first = dynamic_cast<GameAppTrainNode *>(renderer()->getSelectedNode());
        ASSERT_NE(first, nullptr);
        // The selected train is kept apart from the selected node, so both are checked after
        // deselecting. A train left selected would pull the next car in behind the first one.
        ASSERT_EQ(BPRailwayTrain::getSelectedTrain(), first);
        GLES2Node::deselectAll();
        EXPECT_EQ(BPRailwayTrain::getSelectedTrain(), nullptr);
        EXPECT_EQ(renderer()->getSelectedNode(), nullptr);
        // A new car on another piece starts a train of its own there.
        renderer()->setSelectedNode(oval[3]);
        ASSERT_TRUE(GameAppIF::appAddTrainItem(0));
    }
    frameAfter(0.02);
    auto *second = dynamic_cast<GameAppTrainNode *>(renderer()->getSelectedNode());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getCurrentTrack(), oval[3]);
    // Returning itself is the sign of an uncoupled rear end.
    EXPECT_EQ(first->getRearTrain(), first) << "nothing coupled behind the first";
}

TEST_F(TrainControlFacade, PlayModeCodesReadTheCurrentTrain) {
    std::vector<GameAppTrackNode *> oval = buildOval();
    {
        GameAppIF::WorldLock lock;
        auto *loco = GLES2Object::create<GameAppTrainNode>(1, oval[0], nullptr, GLKVector3Make(0, 0, 0));
        world()->addNode(loco);
        world()->addNode(GLES2Object::create<GameAppTrainNode>(4, loco, nullptr, GLKVector3Make(0, 0, 0)));
    }
    frameAfter(0.02);
    // One float serves both directions: reading codes write their answer to it and kSpeedRatio
    // takes its input from it. Codes that need no value get a null pointer.
    float value = -1.0f;
    EXPECT_FALSE(GameAppIF::appUserControl(GameAppUserControl::kConsistCount, &value)) << "refused in edit mode";
    ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
    frameAfter(0.02);
    ASSERT_TRUE(GameAppIF::appUserControl(GameAppUserControl::kConsistCount, &value));
    // A locomotive and its wagon are coupled into one consist, so the answer counts trains and not
    // cars.
    EXPECT_EQ(value, 1.0f) << "one consist";
    GameAppTrainNode *current = GameAppTrainNode::getCurrentTrain();
    ASSERT_NE(current, nullptr);
    float ratio = 1.0f;
    ASSERT_TRUE(GameAppIF::appUserControl(GameAppUserControl::kSpeedRatio, &ratio));
    ASSERT_TRUE(GameAppIF::appUserControl(GameAppUserControl::kForward, nullptr));
    {
        GameAppIF::WorldLock lock;
        // Set directly, with no frame before the reading, so neither acceleration nor braking can
        // move it away from exactly 4.
        current->setSpeed(4.0f);
    }
    ASSERT_TRUE(GameAppIF::appUserControl(GameAppUserControl::kCurrentSpeed, &value));
    EXPECT_FLOAT_EQ(value, 4.0f);
    ASSERT_TRUE(GameAppIF::appUserControl(GameAppUserControl::kTargetSpeed, &value));
    EXPECT_FLOAT_EQ(value, 5.0f) << "the default speed, 2 W";
    ASSERT_TRUE(GameAppIF::appUserControl(GameAppUserControl::kStop, nullptr));
    // Checked without running a frame, so the stop has to take effect at once.
    EXPECT_FALSE(current->isRunning());
}

class TrainsOvalRoundTrip : public TrainFacadeTest {};

TEST_F(TrainsOvalRoundTrip, SavedTrainsReopenCoupledAndRunALap) {
    std::vector<GameAppTrackNode *> oval = buildOval();
    {
        GameAppIF::WorldLock lock;
        // Each car is created with the one in front of it, so the chain runs locomotive, wagon,
        // wagon and the list order is also the order in the train.
        auto *loco = GLES2Object::create<GameAppTrainNode>(1, oval[0], nullptr, GLKVector3Make(0, 0, 0));
        world()->addNode(loco);
        auto *wagon = GLES2Object::create<GameAppTrainNode>(4, loco, nullptr, GLKVector3Make(0, 0, 0));
        world()->addNode(wagon);
        world()->addNode(GLES2Object::create<GameAppTrainNode>(4, wagon, nullptr, GLKVector3Make(0, 0, 0)));
    }
    frameAfter(0.02);
    ASSERT_EQ(cars().size(), 3u);
    ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
    frameAfter(0.02);
    float ratio = 1.0f;
    ASSERT_TRUE(GameAppIF::appUserControl(GameAppUserControl::kSpeedRatio, &ratio));
    ASSERT_TRUE(GameAppIF::appUserControl(GameAppUserControl::kForward, nullptr));
    {
        GameAppIF::WorldLock lock;
        cars()[0]->setSpeed(5.0f);
    }
    runFor(2.0);
    const std::vector<Seat> before = seats(cars());
    // The locomotive must have left the start of its piece. Otherwise a file that lost the time
    // would reopen with the same value and the comparison would prove nothing.
    EXPECT_NE(before[0].time, 0.0f);

    ScratchFolder folder;
    const std::string path = folder / "oval.tpe";
    ASSERT_TRUE(GameAppIF::appSaveDocument(path.c_str(), false));
    ASSERT_TRUE(GameAppIF::appOpenDocument(path.c_str(), false));
    frameAfter(0.02);
    // Opening replaces the world's contents, so the cars are looked up afresh, and the old oval
    // and car pointers are not used from here on.
    std::vector<GameAppTrainNode *> back = cars();
    ASSERT_EQ(back.size(), 3u);
    const std::vector<Seat> after = seats(back);
    for (size_t i = 0; i < 3; i++) {
        // The neighbours are compared as list indices, so this also requires the cars to come back
        // in the order they were saved.
        EXPECT_EQ(after[i].rear, before[i].rear) << "car " << i;
        EXPECT_EQ(after[i].front, before[i].front) << "car " << i;
    }
    // The locomotive reopens where it stood, each wagon where the open lays
    // it: the coupling distance behind the car in front, along the oval.
    EXPECT_EQ(after[0].track, before[0].track);
    EXPECT_NEAR(after[0].time, before[0].time, 1e-4f);
    float ovalLength = 0.0f;
    for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) ovalLength += track->getPathLength();
    for (size_t i = 1; i < 3; i++) {
        // The index is about to be converted to an unsigned type and used on two vectors, so -1
        // has to stop the test here.
        ASSERT_GE(after[i].front, 0) << "car " << i;
        const size_t front = (size_t)after[i].front;
        // Adding the length before fmod handles a train lying across the start of the oval. On an
        // oval of 60, a front car at 2 and a follower at 58 give 2 - 58 + 60 = 4; at 30 and 26 the
        // sum is 64, which fmod also brings to 4.
        const float behind = std::fmod(alongOval(after[front]) - alongOval(after[i]) + ovalLength, ovalLength);
        EXPECT_NEAR(behind, BPRailwayTrain::getCouplingDistance(back[front], back[i]), 1e-3f) << "car " << i;
    }

    // One lap at a steady 5 brings every car back to where it was read.
    frameAfter(0.2);
    {
        GameAppIF::WorldLock lock;
        // The reopened trains are driven forward at full ratio, and the speed is then set directly
        // so that the lap does not begin with a slow start.
        GameAppTrainNode::driveAllTrainsForward();
        GameAppTrainNode::setAllTrainsSpeedRatio(1.0f);
        back[0]->setSpeed(5.0f);
    }
    // Taken after the start but before a frame has moved anything, so it marks exactly where the
    // lap begins.
    const std::vector<Seat> start = seats(back);
    float lap = 0.0f;
    for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) lap += track->getPathLength();
    ASSERT_GT(lap, 0.0f);
    const double seconds = lap / 5.0;
    // Whole frames first, then one shorter frame for the rest. A length of 52.1 takes 10.42 s: 312
    // frames cover 10.4 s and the last one 0.02 s. Stopping at whole frames would leave the train
    // short of its mark.
    const int frames = (int)std::floor(seconds * 30.0);
    for (int i = 0; i < frames; i++) frameAfter(1.0 / 30.0);
    frameAfter(seconds - frames / 30.0);
    const std::vector<Seat> end = seats(back);
    for (size_t i = 0; i < 3; i++) {
        // World places are compared instead of piece and time, so a car that ends just across a
        // joint still counts as back.
        EXPECT_LT(GLKVector3Distance(end[i].place, start[i].place), 0.1f) << "car " << i;
    }
}

// A steam tank engine and a wagon on the oval, smoke and all.
TEST_F(TrainsOvalRoundTrip, PictureOfASteamTrain) {
    std::vector<GameAppTrackNode *> oval = buildOval();
    {
        GameAppIF::WorldLock lock;
        std::string tank;
        // Type 0 draws a model of its own, so the path is looked up, whereas the wagon of type 4
        // does with a null one.
        GameAppResourseManager::getModelFilePath(GameAppResourseManager::kModelKindTrain, "steam_tank_01.dae", tank);
        auto *loco = GLES2Object::create<GameAppTrainNode>(0, oval[0], tank.c_str(), GLKVector3Make(0, 0, 0));
        world()->addNode(loco);
        world()->addNode(GLES2Object::create<GameAppTrainNode>(4, loco, nullptr, GLKVector3Make(0, 0, 0)));
    }
    frameAfter(0.02);
    {
        GameAppIF::WorldLock lock;
        // Run after the pieces have had a frame in the world and before play mode starts.
        BPRailwayTrack::rebuildTrackProxies(world(), false);
    }
    ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
    frameAfter(0.02);
    GameAppIF::appSetZoomScale(4.0f);
    float ratio = 1.0f;
    ASSERT_TRUE(GameAppIF::appUserControl(GameAppUserControl::kSpeedRatio, &ratio));
    ASSERT_TRUE(GameAppIF::appUserControl(GameAppUserControl::kForward, nullptr));
    {
        GameAppIF::WorldLock lock;
        cars()[0]->setSpeed(5.0f);
    }
    runFor(3.0);
    GameAppTrainNode::SLSmokeNode *smoke = GameAppTrainNode::getSmokeNode();
    ASSERT_NE(smoke, nullptr);
    // The game world runs six times faster than the clock: a puff fades
    // within about a second, while four a second are puffed.
    EXPECT_GE(smoke->getPuffs().size(), 3u);
    // The screen image is taken by the next drawn frame.
    auto picture = [&](const std::string &name) {
        const std::string png = std::string(TINPLATE_TEST_OUTPUT) + name;
        // A picture left by an earlier run would satisfy the existence check, so it is removed
        // first.
        CFileUtil::RemoveFile(png.c_str());
        // The ASSERT leaves only this lambda, not the test, so a failed picture is recorded and
        // the following ones are still tried.
        ASSERT_TRUE(GameAppIF::appSaveScreenImage(480, 360, png.c_str(), 0.0));
        frameAfter(0.02);
        frameAfter(0.02, true);
        frameAfter(0.02);
        EXPECT_TRUE(CFileUtil::IsExistFile(png.c_str())) << name;
    };
    picture("trains_oval.png");
    // Close up from the views that follow the current train: from behind
    // the train, from its cab and from beside it.
    for (GLES2ViewType view : {GLES2ViewType::kFrontChase, GLES2ViewType::kCabFront, GLES2ViewType::kChase}) {
        GameAppIF::setViewType(view);
        // Nine frames let the camera reach the new view before its picture is asked for.
        runFor(0.3);
        // The number of the view goes into the file name, so the pictures do not overwrite each
        // other.
        picture("trains_oval_view" + std::to_string(static_cast<int>(view)) + ".png");
    }
}

} // namespace trains_oval_gl_test
