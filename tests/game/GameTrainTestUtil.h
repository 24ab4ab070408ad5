// Shared set-up of the train car tests: a scratch resource root whose train
// folder holds small models written by the test (a box 8 long, 3 high and 2.5
// wide along +x under every car name, thin discs as the wheels, a panel as
// the meter), the media clock pinned at 100 s and the rail block restored.
#pragma once

#include "railway/TrainTestUtil.h"

#include "game/facade/GameAppIF.h"
#include "game/base/GameAppResourseManager.h"
#include "game/trains/GameAppTrainNode.h"

#include "core/CFileUtil.h"
#include "platform/Platform.h"
#include "support/ColladaFixtures.h"
#include "support/LogCapture.h"

#include <string>
#include <vector>

#ifndef EXPECT_V3_NEAR
// Copies each vector argument into a local, so an expression with side effects, such as a call
// that runs a frame, is evaluated once and not once per component; the tolerance is expanded three
// times. The do/while (0) makes it one statement that fits an unbraced if. The guard around it
// keeps a definition that came first.
#define EXPECT_V3_NEAR(expected, actual, tolerance)                                                                    \
    do {                                                                                                               \
        const GLKVector3 e_ = (expected);                                                                              \
        const GLKVector3 a_ = (actual);                                                                                \
        EXPECT_NEAR(e_.x, a_.x, tolerance);                                                                            \
        EXPECT_NEAR(e_.y, a_.y, tolerance);                                                                            \
        EXPECT_NEAR(e_.z, a_.z, tolerance);                                                                            \
    } while (0)
#endif

class GameTrainGLTest : public TrainGLTest {
protected:
    static constexpr const char *kModelFolder = "3dmodels/3dmodels_data/3dmodels_train/model/";
    static constexpr const char *kTextureFolder = "3dmodels/3dmodels_data/3dmodels_train/texture/";

    void SetUp() override {
        TrainGLTest::SetUp();
        CFileUtil::MakeDirectories((_root / kModelFolder).c_str());
        CFileUtil::MakeDirectories((_root / kTextureFolder).c_str());
        CFileUtil::MakeDirectories((_root / "sounds/sounds_data").c_str());
        // These models are on disk before the resource path is switched below, so a test can name
        // one of them without writing it first.
        for (const char *name : {"toy_train_01.dae", "toy_train_02.dae", "steam_tank_01.dae", "steam_tender_01.dae",
                                 "steam_saddle_01.dae"}) {
            writeModel(name, ColladaFixtures::box(8, 3, 2.5f));
        }
        // The last box size is the thin one: a wheel is 2 by 2 and 0.25 thick, against 2.5 for the
        // width of a car.
        for (const char *name : {"wheel_00.dae", "wheel_driving_01.dae", "wheel_driving_02.dae",
                                 "wheel_trailing_01.dae"}) {
            writeModel(name, ColladaFixtures::box(2, 2, 0.25f));
        }
        writeModel("speedometer_01.dae", ColladaFixtures::box(1, 1, 0.1f));
        GameAppResourseManager::setResourcePath(_root.path().c_str());
        // Must equal the initial value of _clock, because runTimed counts on from _clock and not
        // from the platform's clock.
        Platform::SetMediaTime(100.0);
    }
    // Puts back process-wide state, since the callback, pause, camera target, resource path and
    // media clock outlive the fixture. The camera target is cleared before the world goes, so it
    // can't be left pointing at a car of that world.
    void TearDown() override {
        GameAppIF::appSetEventCallback(nullptr);
        GameAppIF::appSetPause(false);
        GLES2Node::setCameraTargetNode(nullptr);
        _world.reset();
        GameAppResourseManager::setResourcePath(Platform::ResourceFolder().c_str());
        Platform::ResetMediaTime();
        TrainGLTest::TearDown();
    }

    // The name is relative to the model folder; modelPath builds the path for the same name
    // without writing anything.
    std::string writeModel(const std::string &name, const std::string &bytes) {
        return _root.write(std::string(kModelFolder) + name, bytes);
    }
    std::string modelPath(const std::string &name) const { return _root / (std::string(kModelFolder) + name); }

    // Cars made by the test, added to the world and set up at once.
    GameAppTrainNode *freeTrain(int type, const char *model = nullptr, GLKVector3 at = GLKVector3Make(0, 0, 0)) {
        auto *car = GLES2Object::create<GameAppTrainNode>(type, model, at);
        _world->addNode(car);
        // Without this frame the car would be handed back before its set-up had run.
        run(1);
        return car;
    }
    // Differs from freeTrain only in the constructor chosen: the track is passed and the position
    // is left at zero.
    GameAppTrainNode *trainOn(int type, BPRailwayTrack *track, const char *model = nullptr) {
        auto *car = GLES2Object::create<GameAppTrainNode>(type, track, model, GLKVector3Make(0, 0, 0));
        _world->addNode(car);
        run(1);
        return car;
    }
    // Same again, with the train in front passed instead of a track. That train has to be made
    // first, so a row of cars is built from the front to the back.
    GameAppTrainNode *trainBehind(int type, BPRailwayTrain *front, const char *model = nullptr) {
        auto *car = GLES2Object::create<GameAppTrainNode>(type, front, model, GLKVector3Make(0, 0, 0));
        _world->addNode(car);
        run(1);
        return car;
    }
    // Frames of the given step, each at its own media-clock time.
    void runTimed(int frames, float step) {
        for (int i = 0; i < frames; i++) {
            // The clock moves before the frame, so the frame already sees its new time:
            // runTimed(3, 0.5f) in a fresh test gives frames at 100.5, 101.0 and 101.5. _clock
            // keeps its value between calls, so a second call goes on from there.
            _clock += step;
            Platform::SetMediaTime(_clock);
            run(1, step);
        }
    }
    // Looks at the direct children of the root only; smoke hung below another node is not counted.
    int smokeNodeCount() const {
        int count = 0;
        for (GLES2Node *child : _world->getRootNode()->getChildren()) {
            if (dynamic_cast<GameAppTrainNode::SLSmokeNode *>(child) != nullptr) count++;
        }
        return count;
    }

    ScratchFolder _root;
    double _clock = 100.0;
};
