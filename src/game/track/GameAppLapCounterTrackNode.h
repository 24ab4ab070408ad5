// The lap counter piece: a short straight that counts how often each train
// passes it and remembers when counting started.
#pragma once

#include "game/track/GameAppTrackNode.h"

#include <map>

class BPRailwayTrain;

class GameAppLapCounterTrackNode : public GameAppTrackNode {
public:
    GameAppLapCounterTrackNode(int32_t tag, CGLESGeometryPath *path);
    ~GameAppLapCounterTrackNode() override;

    const char *getClassName() const override { return "GameAppLapCounterTrackNode"; }
    bool canReshape() const override { return false; }
    bool canReshapeEnd(int) const override { return false; }
    bool isDrawnWithoutProxy() const override { return true; }
    // The counter's face lies on the ties between the rails, drawn with the
    // piece's node texture.
    void setupOnGLThread() override;

    virtual void resetLapCounts();
    virtual void removeTrain(BPRailwayTrain *train);
    virtual void countLap(BPRailwayTrain *train);
    virtual int getLapCount(BPRailwayTrain *train) const;
    virtual float getLapStartTime(BPRailwayTrain *train) const;

    // The oldest live counter, or null.
    static GameAppLapCounterTrackNode *getFirstLapCounter();
    static void resetAllLapCounters();

private:
    struct Entry {
        double startTime = 0.0;
        int laps = 0;
    };
    std::map<BPRailwayTrain *, Entry> _laps;
};
