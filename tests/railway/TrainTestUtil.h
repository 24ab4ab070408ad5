// A GL fixture for railway cars: a physics world, a car model written by the
// test (a box 10 long in x, 3 high, 2.5 wide) and the rail block's defaults
// put back after every test.
#pragma once

#include <string>
#include <vector>

#include "../physics/PhysicsTestUtil.h"
#include "railway/RailwayTestUtil.h"

#include "core/CGLESTextureManager.h"
#include "formats/GLModelCache.h"
#include "railway/BPRailwayPathPipe.h"
#include "railway/BPRailwayTrackIterator.h"
#include "railway/BPRailwayTrain.h"
#include "support/ColladaFixtures.h"
#include "support/ScratchFolder.h"

class TrainGLTest : public PhysicsGLTest {
protected:
    void SetUp() override {
        PhysicsGLTest::SetUp();
        BPRailwayPathPipe::getParameters(_savedParameters);
        _carPath = _scratch.write("car.dae", ColladaFixtures::box(10, 3, 2.5f));
    }
    void TearDown() override {
        _world.reset();
        _loose.clear();
        while (!_tracks.pieces.empty()) _tracks.pieces.pop_back();
        GLModelCache::destroyAllModels();
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        CGLESTextureManager::DeleteAllTextures();
        BPRailwayPathPipe::setParameters(_savedParameters);
        PhysicsGLTest::TearDown();
    }

    // A free car added to the world (set up on the next frame).
    BPRailwayTrain *addCar(GLKVector3 position = GLKVector3Make(0, 0, 0), const char *wheel = nullptr) {
        return add(new BPRailwayTrain(_carPath.c_str(), wheel, position, 1.0f, GLKVector3Make(1, 0, 0)));
    }
    // A car for the track, set up at once.
    BPRailwayTrain *addCarOn(BPRailwayTrack *track) {
        BPRailwayTrain *car = add(new BPRailwayTrain(_carPath.c_str(), track, nullptr, GLKVector3Make(0, 0, 0), 1.0f,
                                                     GLKVector3Make(1, 0, 0)));
        run(1);
        return car;
    }
    // A car coupled behind the consist of the front car, set up at once.
    BPRailwayTrain *addCarBehind(BPRailwayTrain *front) {
        BPRailwayTrain *car = add(new BPRailwayTrain(_carPath.c_str(), front, nullptr, GLKVector3Make(0, 0, 0), 1.0f,
                                                     GLKVector3Make(1, 0, 0)));
        run(1);
        return car;
    }
    // A car that is never set up nor put in a world (for link bookkeeping).
    BPRailwayTrain *looseCar() {
        _loose.emplace_back(
            new BPRailwayTrain(_carPath.c_str(), nullptr, GLKVector3Make(0, 0, 0), 1.0f, GLKVector3Make(1, 0, 0)));
        return _loose.back().get();
    }
    BPRailwayTrain *add(BPRailwayTrain *car) {
        _world->addNode(car);
        return car;
    }
    // Hands a piece of the test's set to the world, which deletes it.
    BPRailwayTrack *inWorld(BPRailwayTrack *track) {
        for (auto it = _tracks.pieces.begin(); it != _tracks.pieces.end(); ++it) {
            if (it->get() == track) {
                it->release();
                _tracks.pieces.erase(it);
                break;
            }
        }
        _world->addNode(track);
        return track;
    }
    // A consist of `count` cars on the track, the first in its middle.
    std::vector<BPRailwayTrain *> consistOn(BPRailwayTrack *track, int count) {
        std::vector<BPRailwayTrain *> cars{addCarOn(track)};
        while (static_cast<int>(cars.size()) < count) cars.push_back(addCarBehind(cars.front()));
        return cars;
    }

    static float distanceXZ(GLKVector3 a, GLKVector3 b) { return std::hypot(a.x - b.x, a.z - b.z); }
    static GLKVector3 placeOf(const BPRailwayTrain *car) {
        BPPathPipeIterator *it = car->findIterator();
        return it != nullptr ? it->getWorldPosition() : GLKVector3Make(NAN, NAN, NAN);
    }

    TrackSet _tracks;
    ScratchFolder _scratch;
    std::string _carPath;
    BPRailwayParam _savedParameters;
    std::vector<std::unique_ptr<BPRailwayTrain>> _loose;
};
