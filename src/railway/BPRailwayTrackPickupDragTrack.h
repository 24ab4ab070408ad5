// The outline of a joint being lifted: the piece and its neighbour at the
// lifted end, in travel order, in world space. A step of the pointer's height
// raises the joint in the middle by the full step and bends both pieces down
// to their far ends, which stay.
#pragma once

#include "railway/BPRailwayTrackDummyDragTrack.h"

class BPRailwayTrack::PickupDragTrack : public BPRailwayTrack::DummyDragTrack {
public:
    PickupDragTrack(BPRailwayTrack *track, int end, BPRailwayTrack *neighbour, int neighbourEnd);

    const char *getClassName() const override { return "PickupDragTrack"; }

    void applyPendingDrag() override;
    virtual void addDragStep(GLKVector3 from, GLKVector3 to);
    virtual void setupOutline(BPRailwayTrack *track, int end, BPRailwayTrack *neighbour, int neighbourEnd);

    float getLift() const { return _lift; }

private:
    float _lift = 0.0f;
};
