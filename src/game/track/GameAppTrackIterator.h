// The game's track iterator: positions on a lane of the current piece, and
// the lane change a crossing causes, applied when the train enters the next
// piece.
#pragma once

#include "railway/BPRailwayTrackIterator.h"

class GameAppTrackNode;
class GameAppTrainNode;

class GameAppTrackIterator : public BPRailwayTrackIterator {
public:
    GameAppTrackIterator();
    ~GameAppTrackIterator() override;

    virtual void onEnterTrack(GameAppTrainNode *train, GameAppTrackNode *piece);
    virtual GLKQuaternion getLaneRotation(int lane) const;
    virtual GLKVector3 getLaneWorldPosition(int lane) const;
    virtual GLKVector3 getLanePosition(int lane) const;
    virtual GLKVector3 getLaneTangent(int lane) const;

    int getPendingLaneChange() const { return _pending_lane_change; }

private:
    int _pending_lane_change = 0;
};
