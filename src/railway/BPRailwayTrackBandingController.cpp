#include "railway/BPRailwayTrackBandingController.h"

BPRailwayTrackBandingController::BPRailwayTrackBandingController(GLKVector3 position)
    : BPRigidBody(2, position, GLKQuaternionIdentity, 1.0f, -1.0f) {}

BPRailwayTrackBandingController::~BPRailwayTrackBandingController() {}

void BPRailwayTrackBandingController::trainEntered(BPRailwayTrack *, BPRailwayTrain *) {}

void BPRailwayTrackBandingController::trainLeft(BPRailwayTrack *, BPRailwayTrain *) {}

int BPRailwayTrackBandingController::getTrainCount() const { return 0; }

void BPRailwayTrackBandingController::purgeTrains() {}
