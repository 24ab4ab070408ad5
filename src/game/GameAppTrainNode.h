// A train car of the game: a railway train with the game's car data.
#pragma once

#include "railway/BPRailwayTrain.h"

class GameAppTrainNode : public BPRailwayTrain {
public:
    using BPRailwayTrain::BPRailwayTrain;
    ~GameAppTrainNode() override;

    const char *getClassName() const override { return "GameAppTrainNode"; }

    // The lane the car runs on; kept only for 0 <= lane < lane count.
    int getLaneIndex() const { return _laneIndex; }
    void setLaneIndex(int lane);

    // A game track iterator with this car as its user data.
    BPPathPipeIterator *createIterator() override;
    // The car's own iterator counts laps and changes lanes; copies made for
    // looking ahead stay silent.
    void onTrackEntered(BPPathPipeIterator *iterator, BPRailwayTrack *track) override;

private:
    int _laneIndex = 0;
};
