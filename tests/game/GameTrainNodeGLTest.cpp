// Train cars of the game: set-up by type and model file, wheel layouts,
// speed ratio, coasting, lanes, reversing when blocked, clicks and
// selection, and the running sound.
#include "game/GameTrainTestUtil.h"

#include "core/OpenALManager.h"
#include "core/OpenALSource.h"

#include <gtest/gtest.h>

#include <cmath>

namespace game_train_node_gl_test {

namespace {

struct Event {
    unsigned int code;
    GLES2Node *node;
};
// Global because the event callback is a plain function pointer. Tests clear it before they count.
std::vector<Event> gEvents;
int recordEvent(unsigned int code, GLES2Node *node, void *) {
    gEvents.push_back({code, node});
    return 0;
}

// The size check comes first because the subtraction is unsigned and would wrap round for a text
// shorter than the tail.
bool endsWith(const std::string &text, const std::string &tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

class GameTrainNode : public GameTrainGLTest {};

TEST_F(GameTrainNode, SetUpByTypeAndModelFile) {
    struct Case {
        const char *name;
        int type;
        const char *modelFile; // given to the constructor, inside the train folder
        bool removeFile;       // the built-in model file is missing
        const char *expectModel;
        bool locomotive;
        // Smoke is read twice: right after construction, when only the type is known, and after
        // set-up, when the model file has been looked at. The tender engine of type 0 therefore
        // goes from false to true.
        bool steamBefore;
        bool steamAfter;
        const char *line; // a line the set-up prints
        bool removed;
    } cases[] = {
        {"toy locomotive", 1, nullptr, false, "toy_train_01.dae", true, true, false, nullptr, false},
        {"toy wagon", 4, nullptr, false, "toy_train_02.dae", false, false, false, nullptr, false},
        {"tender engine by file", 0, "steam_tender_01.dae", false, "steam_tender_01.dae", true, false, true, nullptr,
         false},
        {"unknown type", 7, nullptr, false, "", true, false, false, "GameAppTrainNode::setupTranType : unknown type \n",
         true},
        {"missing file", 1, nullptr, true, "", true, true, false, "GameAppTrainNode::setupTranType : file not found [",
         true},
    };
    for (const Case &k : cases) {
        const std::string built = modelPath("toy_train_01.dae");
        // Removed before the car is made, and written again at the end of the case so that later
        // cases find the model.
        if (k.removeFile) CFileUtil::RemoveFile(built.c_str());
        const std::string given = k.modelFile != nullptr ? modelPath(k.modelFile) : std::string();
        // Capturing starts before the constructor and covers the first frame, in which the set-up
        // prints its line.
        LogCapture::Start();
        auto *car = GLES2Object::create<GameAppTrainNode>(k.type, k.modelFile != nullptr ? given.c_str() : nullptr,
                                                          GLKVector3Make(0, 0, 0));
        EXPECT_EQ(car->hasSmoke(), k.steamBefore) << k.name;
        HeldNode held(car);
        _world->addNode(car);
        run(1);
        const std::string log = LogCapture::Stop();
        if (k.line != nullptr) {
            EXPECT_NE(log.find(k.line), std::string::npos) << k.name << ": " << log;
        }
        // A second frame is run before the check, so that a car that asked to be removed during
        // its set-up is really gone.
        run(1);
        EXPECT_EQ(held.live(), !k.removed) << k.name;
        // A removed car is already deleted, so the pointer may be used only when the holder says
        // it still lives.
        if (held.live()) {
            EXPECT_TRUE(endsWith(car->getModelPath(), std::string("/") + k.expectModel)) << k.name;
            EXPECT_EQ(car->isLocomotive(), k.locomotive) << k.name;
            EXPECT_EQ(car->hasSmoke(), k.steamAfter) << k.name;
            _world->deleteNode(car);
        }
        if (k.removeFile) writeModel("toy_train_01.dae", ColladaFixtures::box(8, 3, 2.5f));
    }
}

TEST_F(GameTrainNode, ACarWhoseModelFileDoesNotReadLeavesItsWorld) {
    // The file is there but holds no model: the car would have no body, no
    // size and nothing to draw, so it goes the way a missing file does.
    const std::string broken = writeModel("broken_01.dae", "<COLLADA><library_geometries>");
    LogCapture::Start();
    auto *car = GLES2Object::create<GameAppTrainNode>(0, broken.c_str(), GLKVector3Make(0, 0, 0));
    HeldNode held(car);
    _world->addNode(car);
    // One frame for the set-up that fails and one for the removal to take effect.
    run(2);
    LogCapture::Stop();
    EXPECT_FALSE(held.live());
}

TEST_F(GameTrainNode, FitRideHeightAndCamera) {
    GameAppTrainNode *car = freeTrain(4);
    // Length and height get generous limits of 100, so it is the width of 2.5 that restricts the
    // car.
    EXPECT_V3_NEAR(GLKVector3Make(100, 100, 2.5f), car->getFitSize(), 1e-6f);
    EXPECT_FLOAT_EQ(car->getWheelParameters().radius, 0.875f);
    // h + half the box's height + half the wheel radius.
    EXPECT_V3_NEAR(GLKVector3Make(0, 2.1875f, 0), car->getCenterOffset(), 1e-5f);
    EXPECT_NEAR(car->getCameraOffset().x, -1.6f, 1e-5f);
    EXPECT_NEAR(car->getCameraOffset().z, 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(car->getCarLength(), 8.0f);
    // The cab camera looks along the car's forward axis, its target moved
    // two back and one aside: (8 - 2, 0, 1) for the unturned car 8 long.
    GLES2Node::setCameraTargetNode(car);
    _renderer->setViewType(GLES2ViewType::kCabFront);
    const GLES2RendererCameraPosition cab = car->getCameraLookAt(_renderer.get());
    // The direction is brought to length 10: (6, 0, 1) is about 6.083 long, so the expected vector
    // is about (9.864, 0, 1.644).
    EXPECT_V3_NEAR(GLKVector3MultiplyScalar(GLKVector3Normalize(GLKVector3Make(6, 0, 1)), 10.0f), cab.direction, 1e-4f);

    BPRailwayParam twoLanes = _savedParameters;
    twoLanes.lane_count = 2;
    // The lane count is set before the second car is made, because its fit is worked out at
    // set-up: 2.5 / 2 lanes = 1.25.
    BPRailwayPathPipe::setParameters(twoLanes);
    GameAppTrainNode *narrow = freeTrain(4);
    EXPECT_FLOAT_EQ(narrow->getFitSize().z, 1.25f);
    EXPECT_FLOAT_EQ(narrow->getCarWidth(), 1.25f);
    // Two cars set up in one world share one smoke node.
    EXPECT_EQ(smokeNodeCount(), 1);
}

TEST_F(GameTrainNode, WheelLayouts) {
    auto *car = GLES2Object::create<GameAppTrainNode>(4, nullptr, GLKVector3Make(0, 0, 0));
    std::unique_ptr<GameAppTrainNode> owned(car);
    struct Case {
        const char *name;
        int id;
        // Axles in each of the three groups. Their sum is the number of offsets: the tender's 0 +
        // 2 + 1 gives 2.1, 0 and -2.1, listed in group order. A group without axles has scale 0
        // and kind 0.
        int counts[3];
        std::vector<float> offsets;
        float scales[3];
        int kinds[3];
        // Normally the id that was asked for. An unknown id such as 7 gets the wagon's layout but
        // reports type 0.
        int wheelType;
    } cases[] = {
        {"tank", 1, {0, 2, 0}, {2.1f, 0}, {0, 1, 0}, {0, 1, 0}, 1},
        {"saddle", 3, {0, 2, 0}, {2.1f, 0}, {0, 1, 0}, {0, 1, 0}, 3},
        {"tender", 2, {0, 2, 1}, {2.1f, 0, -2.1f}, {0, 1, 0.85f}, {0, 2, 2}, 2},
        {"wagon", 100, {1, 0, 1}, {2.1f, -2.1f}, {0.85f, 0, 0.85f}, {3, 0, 3}, 100},
        {"zero", 0, {1, 0, 1}, {2.1f, -2.1f}, {0.85f, 0, 0.85f}, {3, 0, 3}, 0},
        {"unknown", 7, {1, 0, 1}, {2.1f, -2.1f}, {0.85f, 0, 0.85f}, {3, 0, 3}, 0},
    };
    for (const Case &k : cases) {
        // One car is used for all cases, so each call has to replace the former layout completely;
        // left-over offsets would show in the size check, for instance when the tender's three are
        // followed by the wagon's two.
        car->setupWheelInfo(k.id);
        const GameAppTrainNode::TrainWheelInfo &w = car->getTrainWheelInfo();
        EXPECT_EQ(w._wheelType, k.wheelType) << k.name;
        // Fatal on purpose, since the loop below indexes the offsets by the expected count.
        ASSERT_EQ(w._wheelAxleOffset.size(), k.offsets.size()) << k.name;
        for (size_t i = 0; i < k.offsets.size(); i++) EXPECT_NEAR(w._wheelAxleOffset[i], k.offsets[i], 1e-5f) << k.name;
        for (int g = 0; g < 3; g++) {
            EXPECT_EQ(w._axleCount[g], k.counts[g]) << k.name << " group " << g;
            EXPECT_FLOAT_EQ(w._wheelScale[g], k.scales[g]) << k.name << " group " << g;
            EXPECT_EQ(w._wheelModelType[g], k.kinds[g]) << k.name << " group " << g;
        }
    }
    // The file names belong to the wheel kinds listed in the table above, not to the layout ids.
    EXPECT_STREQ(car->getWheelModelFileName(1), "wheel_driving_01.dae");
    EXPECT_STREQ(car->getWheelModelFileName(2), "wheel_driving_02.dae");
    EXPECT_STREQ(car->getWheelModelFileName(3), "wheel_trailing_01.dae");
}

TEST_F(GameTrainNode, SpeedRatioCoastingAndLanes) {
    auto *free = GLES2Object::create<GameAppTrainNode>(4, nullptr, GLKVector3Make(0, 0, 0));
    std::unique_ptr<GameAppTrainNode> owned(free);
    free->setSpeed(6);
    // The default ratio of one half applies to the reported speed: 6 * 0.5 = 3. Once a target
    // speed has been set, even 0, the full 6 is reported.
    EXPECT_FLOAT_EQ(free->getSignedSpeed(), 3.0f);
    free->setTargetSpeed(0);
    EXPECT_FLOAT_EQ(free->getSignedSpeed(), 6.0f);

    BPRailwayParam twoLanes = _savedParameters;
    twoLanes.lane_count = 2;
    BPRailwayPathPipe::setParameters(twoLanes);
    // With two lanes the valid indices are 0 and 1. Both 2 and -1 are ignored rather than clamped,
    // since clamping -1 would have left lane 0.
    for (int lane : {1, 2, -1}) free->setLaneIndex(lane);
    EXPECT_EQ(free->getLaneIndex(), 1);
    // Put back before the track and its cars are made, so the coasting cases run with the usual
    // lanes.
    BPRailwayPathPipe::setParameters(_savedParameters);

    // A car left to roll loses a tenth of its speed per second, and stops
    // below 1. The loss starts from the speed the car reports, so at the
    // default ratio of one half a rolling car halves its speed every frame.
    struct Case {
        const char *name;
        float ratio;
        float speed;
        int frames;
        // Each frame lasts 0.1 s and keeps 99 percent of the reported speed. At ratio 1, ten
        // frames give 10 * 0.99^10 = 9.0438. At one half, each frame multiplies by 0.495: 4.95,
        // 2.45, 1.2128, and then 0.60, which is below 1 and becomes 0. In the same way 1.005 falls
        // to 0.995 and stops at once.
        float expect;
    } cases[] = {{"rolling", 1.0f, 10.0f, 10, 9.0438f},
                 {"nearly standing", 1.0f, 1.005f, 1, 0.0f},
                 {"rolling at the default ratio", 0.5f, 10.0f, 1, 4.95f},
                 {"three frames at the default ratio", 0.5f, 10.0f, 3, 1.2128f},
                 {"stopped at the default ratio", 0.5f, 10.0f, 4, 0.0f}};
    BPRailwayTrack *line = _tracks.straight(0, 200);
    for (const Case &k : cases) {
        GameAppTrainNode *car = trainOn(1, line);
        EXPECT_FLOAT_EQ(car->getSpeedRatio(), 0.5f) << "the default";
        car->setSpeedRatio(k.ratio);
        car->setSpeed(k.speed);
        // Coasting applies to a car that has speed but was not started, so this has to hold before
        // the frames are run.
        ASSERT_FALSE(car->isRunning());
        runTimed(k.frames, 0.1f);
        EXPECT_NEAR(car->getSpeed(), k.expect, 0.01f) << k.name;
        // The car is taken off before the next case puts its own on the same line.
        _world->deleteNode(car);
    }
}

TEST_F(GameTrainNode, BlockedLocomotiveReversesAfterOneAndAHalfSeconds) {
    struct Case {
        const char *name;
        int type;
        bool reverses;
    } cases[] = {{"locomotive", 1, true}, {"wagon", 4, false}};
    BPRailwayTrack *line = _tracks.straight(0, 100);
    for (const Case &k : cases) {
        GameAppTrainNode *car = trainOn(k.type, line);
        GameAppTrainNode *standing = freeTrain(4);
        // The second car stands still on the same line and is the obstacle.
        ASSERT_TRUE(standing->placeOnPath(line, false, 59.0f));
        run(1);
        // At ratio 1 the car reports the 5 it is given instead of half of it.
        car->setSpeedRatio(1.0f);
        // The qualified name calls the base class version directly, so no override of start() in a
        // derived class runs.
        car->BPPathPipeCar::start(5.0f);
        car->setSpeed(5.0f);
        // Only a car with a locomotive has a way ahead to be blocked on.
        EXPECT_EQ(car->isBlockedAhead(nullptr), k.reverses) << k.name;
        // The first frame sees the blocking; 1.5 s later the car still waits.
        for (int i = 0; i <= 15; i++) {
            Platform::SetMediaTime(200.0 + 0.1 * i);
            run(1, 0.1f);
        }
        EXPECT_FALSE(car->isDriveBackward()) << k.name;
        // At 201.6 the wait of 1.6 s exceeds the limit and the locomotive turns round. The wagon,
        // which is not blocked, keeps its direction.
        Platform::SetMediaTime(200.0 + 1.6);
        run(1, 0.1f);
        EXPECT_EQ(car->isDriveBackward(), k.reverses) << k.name;
        // Both cars leave the line so that the next case does not meet them as obstacles.
        _world->deleteNode(car);
        _world->deleteNode(standing);
    }
}

TEST_F(GameTrainNode, ClickDrivesOnlyInPlayModeAndSelectionRaisesEvents) {
    BPRailwayTrack *line = _tracks.straight(0, 100);
    GameAppTrainNode *loco = trainOn(1, line);
    GameAppTrainNode *wagon = trainBehind(4, loco);
    // Cleared first, so the null check below shows that a click in edit mode does not move the
    // camera to the train.
    GLES2Node::setCameraTargetNode(nullptr);

    _renderer->setEditMode(true);
    wagon->clickBegin(_renderer.get(), wagon->getPosition());
    EXPECT_FALSE(loco->isDriveBackward());
    EXPECT_EQ(loco->getSpeed(), 0.0f);
    EXPECT_EQ(GLES2Node::getCameraTargetNode(), nullptr);

    _renderer->setEditMode(false);
    // The click lands on the wagon, but it is the locomotive that changes direction and the lead
    // car that the camera follows: a click on any of the two cars acts on the whole train.
    wagon->clickBegin(_renderer.get(), wagon->getPosition());
    // A standing train starts the other way from its last run.
    EXPECT_TRUE(loco->isDriveBackward());
    EXPECT_EQ(GLES2Node::getCameraTargetNode(), loco->getLeadTrain());

    // Clears whatever selection the click left behind, so the next select() is a real change and
    // raises an event.
    GLES2Node::deselectAll();
    run(1);
    loco->setSelectable(true);
    gEvents.clear();
    GameAppIF::appSetEventCallback(recordEvent);
    loco->select();
    // Selecting a selected car is silent, so one event is expected for two calls; the pair of
    // deselect() calls below adds one more.
    loco->select();
    ASSERT_EQ(gEvents.size(), 1u);
    EXPECT_EQ(gEvents[0].code, 4u);
    EXPECT_EQ(gEvents[0].node, loco);
    loco->deselect();
    loco->deselect();
    ASSERT_EQ(gEvents.size(), 2u);
    EXPECT_EQ(gEvents[1].node, loco);
}

// A one-second WAV of 8 kHz 8-bit mono silence.
static std::string silentWav() {
    const uint32_t samples = 8000;
    std::string wav = "RIFF";
    // WAV numbers are stored lowest byte first, so the bytes are pushed one by one instead of
    // copying the host's layout.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) wav.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](uint16_t v) {
        wav.push_back(static_cast<char>(v & 0xff));
        wav.push_back(static_cast<char>(v >> 8));
    };
    // The RIFF size leaves out the first 8 bytes of the file: a 44-byte header plus 8000 samples,
    // less 8, is 8036.
    u32(36 + samples);
    wav += "WAVEfmt ";
    // The format chunk in order: its size 16, PCM, one channel, 8000 samples per second, 8000
    // bytes per second, 1 byte per frame, 8 bits per sample.
    u32(16), u16(1), u16(1), u32(8000), u32(8000), u16(1), u16(8);
    wav += "data";
    u32(samples);
    // Samples of 8 bits are unsigned, so silence is the midpoint 0x80; zeros would be the lowest
    // level.
    wav.append(samples, static_cast<char>(0x80));
    return wav;
}

TEST_F(GameTrainNode, RunningSoundFollowsTheLeadCar) {
    OpenALManager *sound = OpenALManager::getInstance();
    sound->openDevice();
    BPRailwayTrack *line = _tracks.straight(0, 200);

    // Without the sound file: no source and no line.
    GameAppTrainNode *quiet = trainOn(1, line);
    quiet->setSpeedRatio(1.0f);
    quiet->setSpeed(5.0f);
    LogCapture::Start();
    run(1, 0.1f);
    // A missing sound file is passed over quietly: the log must not mention its name, although the
    // car is moving.
    EXPECT_EQ(LogCapture::Stop().find("train_se_00"), std::string::npos);
    EXPECT_TRUE(quiet->getSoundSources().empty());
    _world->deleteNode(quiet);

    // Written only now, because the part above needs the file to be absent.
    _root.write("sounds/sounds_data/train_se_00.wav", silentWav());
    GameAppTrainNode *loco = trainOn(1, line);
    loco->setSpeedRatio(1.0f);
    loco->BPPathPipeCar::start(5.0f);
    loco->setSpeed(5.0f);
    // Paused before the first frame, which shows that the source is created during a pause but is
    // not played.
    GameAppIF::appSetPause(true);
    run(1, 0.1f);
    ASSERT_EQ(loco->getSoundSources().size(), 1u);
    EXPECT_FALSE(loco->getSoundSources()[0]->isPlaying()) << "paused";
    GameAppIF::appSetPause(false);
    run(1, 0.1f);
    // Still one source: resuming starts the existing one instead of adding a second.
    ASSERT_EQ(loco->getSoundSources().size(), 1u);
    // Valid only while the car keeps its source; after the stop below the list is empty, so this
    // pointer is not used again.
    OpenALSource *source = loco->getSoundSources()[0];
    EXPECT_FLOAT_EQ(source->getGain(), 0.5f);
    EXPECT_FLOAT_EQ(source->getReferenceDistance(), 5.0f);
    EXPECT_TRUE(source->isPlaying());
    EXPECT_V3_NEAR(loco->getPosition(), source->getPosition(), 1e-4f);

    loco->stop();
    // Stopping alone is not checked; the source is gone after the next frame.
    run(1, 0.1f);
    EXPECT_TRUE(loco->getSoundSources().empty());
    // The car leaves the world before the sound device is closed.
    _world->deleteNode(loco);
    sound->closeDevice();
}

} // namespace game_train_node_gl_test
