// The node that controls a band of track pieces (a switch and its branch
// tracks): it hears of the trains that enter and leave the band's pieces.
// For now a fixed box body whose train bookkeeping does nothing.
#pragma once

#include "physics/BPRigidBody.h"

class BPRailwayTrack;
class BPRailwayTrain;

class BPRailwayTrackBandingController : public BPRigidBody {
public:
    explicit BPRailwayTrackBandingController(GLKVector3 position);
    ~BPRailwayTrackBandingController() override;

    const char *getClassName() const override { return "BPRailwayTrackBandingController"; }

    virtual void trainEntered(BPRailwayTrack *track, BPRailwayTrain *train);
    virtual void trainLeft(BPRailwayTrack *track, BPRailwayTrain *train);
    virtual int getTrainCount() const;
    virtual void purgeTrains();
};
