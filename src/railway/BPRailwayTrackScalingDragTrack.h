// The outline of a piece being scaled, in the piece's own space, with a copy
// of its path. Steps change nothing yet.
#pragma once

#include <memory>

#include "railway/BPRailwayTrackDummyDragTrack.h"

class CGLESGeometryPath;

class BPRailwayTrack::ScalingDragTrack : public BPRailwayTrack::DummyDragTrack {
public:
    explicit ScalingDragTrack(BPRailwayTrack *track);
    ~ScalingDragTrack() override;

    const char *getClassName() const override { return "ScalingDragTrack"; }

    void applyPendingDrag() override {}
    virtual void addDragStep(GLKVector3, GLKVector3) {}
    virtual void setupOutline(BPRailwayTrack *track);

    const CGLESGeometryPath *getPathCopy() const { return _path.get(); }
    float getScaling() const { return _scaling; }

private:
    std::unique_ptr<CGLESGeometryPath> _path;
    float _scaling = 0.0f;
};
