// A train car of the game: a railway train with the game's car data.
#pragma once

#include "railway/BPRailwayTrain.h"

#include <vector>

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

    // ---- all trains (the current train is a weak link, checked on every read) ----
    // The current train; when none is set or it has gone, the first consist's car.
    static GameAppTrainNode *getCurrentTrain();
    // One car per consist of cars on a track, in list order; true when any.
    static bool collectConsists(std::vector<GameAppTrainNode *> &out);
    // Every driving locomotive on a track drives forward (or all stop).
    static void setAllTrainsRunning(bool run);
    // The start at the end of the race countdown.
    static void startAllTrainsAfterCountdown();

private:
    int _laneIndex = 0;
};
