#include "railway/BPRailwayTrackBandingController.h"

#include "platform/Platform.h"
#include "railway/BPRailwayTrackBandingBand.h"

BPRailwayTrackBandingController::BPRailwayTrackBandingController(GLKVector3 position)
    : BPRigidBody(2, position, GLKQuaternionIdentity, 1.0f, -1.0f) {}

BPRailwayTrackBandingController::~BPRailwayTrackBandingController() {
    // The pieces of the band would otherwise report to a freed controller.
    BPRailwayTrackBandingBand::destroyBandOfTrack(this);
}

void BPRailwayTrackBandingController::trainEntered(BPRailwayTrack *, BPRailwayTrain *train) { _entered.insert(train); }

void BPRailwayTrackBandingController::trainLeft(BPRailwayTrack *, BPRailwayTrain *train) { _left.insert(train); }

int BPRailwayTrackBandingController::getTrainCount() const { return static_cast<int>(_trains.size()); }

void BPRailwayTrackBandingController::purgeTrains() {}

void BPRailwayTrackBandingController::update(GLES2Renderer *, float) {
    const double now = Platform::MediaTime();
    if (_entered.empty() && _left.empty()) {
        purgeTrains();
        return;
    }
    _last_change_time = now;
    for (BPRailwayTrain *train : _left) _trains.erase(train);
    _trains.insert(_entered.begin(), _entered.end());
    _entered.clear();
    _left.clear();
    purgeTrains();
}

void BPRailwayTrackBandingController::drawGL(GLES2Renderer *, GLKMatrix4) {}
