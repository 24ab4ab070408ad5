/*
 * Takes a snapshot of a piece at construction: a clone of its path, owned here, and outline quads
 * collected over its whole length.
 */
#include "railway/BPRailwayTrackScalingDragTrack.h"

#include "geometry/CGLESGeometryPath.h"

BPRailwayTrack::ScalingDragTrack::ScalingDragTrack(BPRailwayTrack *track)
    : DummyDragTrack(true, GLKVector3Make(1.0f, 0.5f, 0.0f)) {
    ScalingDragTrack::setupOutline(track);
}

BPRailwayTrack::ScalingDragTrack::~ScalingDragTrack() { _path.reset(); }

void BPRailwayTrack::ScalingDragTrack::setupOutline(BPRailwayTrack *track) {
    _scaling = 0.0f;
    _path.reset();
    // Without a piece or a path, the copy stays null and the scaling 0.
    if (track == nullptr || track->getPath() == nullptr) return;
    _path.reset(track->getPath()->clone());
    _outline.clear();
    track->collectLocalOutlineQuads(10, _outline, nullptr, 0.0f, track->getEndTime());
}
