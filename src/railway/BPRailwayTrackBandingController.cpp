/*
 * Keeps the set of cars on a band up to date from reports that arrive between frames. Reports wait
 * in two maps, one for arrivals and one for departures, and update merges them into the counted
 * cars, then drops those that have died. Until that merge the count and the car list show the
 * state of the last update.
 */
#include "railway/BPRailwayTrackBandingController.h"

#include "platform/Platform.h"
#include "railway/BPRailwayTrackBandingBand.h"
#include "railway/BPRailwayTrain.h"

BPRailwayTrackBandingController::BPRailwayTrackBandingController(GLKVector3 position)
    : BPRigidBody(2, position, GLKQuaternionIdentity, 1.0f, -1.0f) {}

BPRailwayTrackBandingController::~BPRailwayTrackBandingController() {
    // The pieces of the band would otherwise report to a freed controller.
    BPRailwayTrackBandingBand::destroyBandOfTrack(this);
}

void BPRailwayTrackBandingController::trainEntered(BPRailwayTrack *, BPRailwayTrain *train) {
    // The piece is ignored, since cars are counted for the band as a whole.
    if (BPRailwayTrain::isValidTrain(train)) _entered.emplace(train, train->getObjectId());
}

void BPRailwayTrackBandingController::trainLeft(BPRailwayTrack *, BPRailwayTrain *train) {
    if (BPRailwayTrain::isValidTrain(train)) _left.emplace(train, train->getObjectId());
}

int BPRailwayTrackBandingController::getTrainCount() const { return static_cast<int>(_trains.size()); }

void BPRailwayTrackBandingController::purgeTrains() {
    std::erase_if(_trains, [](const auto &entry) {
        return !BPRailwayTrain::isValidTrain(entry.first) || !GLES2Object::isLiveObject(entry.first, entry.second);
    });
}

void BPRailwayTrackBandingController::update(GLES2Renderer *, float) {
    const double now = Platform::MediaTime();
    if (_entered.empty() && _left.empty()) {
        // A car deleted without a leave report is dropped here, and the change time does not move.
        purgeTrains();
        return;
    }
    _last_change_time = now;
    for (const auto &entry : _left) {
        auto it = _trains.find(entry.first);
        // The id must match too. If car 5 was freed and car 9 at the same address leaves, entry 5
        // stays here and the purge below removes it as dead.
        if (it != _trains.end() && it->second == entry.second) _trains.erase(it);
    }
    for (const auto &entry : _entered) {
        if (!_trains.contains(entry.first)) _trains.insert(entry);
    }
    _entered.clear();
    _left.clear();
    // Comes last because a car may have died between its report and this update.
    purgeTrains();
}

void BPRailwayTrackBandingController::drawGL(GLES2Renderer *, GLKMatrix4) {}
