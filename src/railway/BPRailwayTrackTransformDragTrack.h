// The outline of a piece whose end is being reshaped in the ground plane, in
// world space. On a Bezier piece the steps move the end point of a copy of
// the path and the outline is laid along the copy again; on other paths the
// outline is bent so that the dragged end moves most and the far end stays.
#pragma once

#include <memory>

#include "railway/BPRailwayTrackDummyDragTrack.h"

class CGLESGeometryPath;

class BPRailwayTrack::TransformDragTrack : public BPRailwayTrack::DummyDragTrack {
public:
    TransformDragTrack(BPRailwayTrack *track, int end);
    ~TransformDragTrack() override;

    const char *getClassName() const override { return "TransformDragTrack"; }

    void applyPendingDrag() override;
    virtual void addDragStep(GLKVector3 from, GLKVector3 to);
    virtual void setupOutline(BPRailwayTrack *track, int end);

    int getEnd() const { return _end; }
    GLKVector3 getStep() const { return _step; }
    const CGLESGeometryPath *getPathCopy() const { return _path.get(); }

private:
    std::unique_ptr<CGLESGeometryPath> _path;
    int _end = 0;
    GLKVector3 _step = {{0.0f, 0.0f, 0.0f}};
    GLKMatrix4 _model_matrix = GLKMatrix4Identity;
    // The outline laid along the copy, kept between steps.
    std::vector<GLKVector3> _relaid;
};
