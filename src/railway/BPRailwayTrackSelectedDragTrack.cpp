/*
 * Collects the outline once, at construction, over the piece's whole length and with its part
 * defaults.
 */
#include "railway/BPRailwayTrackSelectedDragTrack.h"

#include "geometry/CGLESCirclePath.h"

BPRailwayTrack::SelectedDragTrack::SelectedDragTrack(BPRailwayTrack *track)
    : DummyDragTrack(true, GLKVector3Make(0.0f, 1.0f, 0.0f)) {
    SelectedDragTrack::setupOutline(track);
}

void BPRailwayTrack::SelectedDragTrack::setupOutline(BPRailwayTrack *track) {
    if (track == nullptr) return;
    const auto *circle = dynamic_cast<const CGLESCirclePath *>(track->getPath());
    const int axis = circle != nullptr ? circle->getAxisType() : 0;
    // Circles of axis type 1 or 2 get 36; other circles, and paths that are no circle, get 10.
    const int count = axis == 1 || axis == 2 ? 36 : 10;
    BPRailwayPartParam param;
    track->getPartDefaults(param);
    _outline.clear();
    track->collectLocalOutlineQuads(count, _outline, &param, 0.0f, track->getEndTime());
}
