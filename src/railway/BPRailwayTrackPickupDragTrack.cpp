/*
 * Builds one strip of outline quads across a joint and bends it upwards as the pointer rises.
 * Steps are summed by addDragStep and applied together by applyPendingDrag, which moves the quads
 * and sends the new vertices.
 */
#include "railway/BPRailwayTrackPickupDragTrack.h"

#include <cmath>

#include "core/CMisc.h"
#include "geometry/CGLESGeometryPath.h"

BPRailwayTrack::PickupDragTrack::PickupDragTrack(BPRailwayTrack *track, int end, BPRailwayTrack *neighbour,
                                                 int neighbourEnd)
    : DummyDragTrack(true, GLKVector3Make(1.0f, 0.5f, 0.0f)) {
    // The qualified name makes plain that a constructor runs this class's version, not an
    // override.
    PickupDragTrack::setupOutline(track, end, neighbour, neighbourEnd);
}

void BPRailwayTrack::PickupDragTrack::setupOutline(BPRailwayTrack *track, int end, BPRailwayTrack *neighbour,
                                                   int neighbourEnd) {
    _lift = 0.0f;
    CMISC_REPORT_IF(end == neighbourEnd, "the picked end and its neighbour's end are the same end");
    BPRailwayTrack *first = end == 1 ? track : neighbour;
    BPRailwayTrack *second = end == 1 ? neighbour : track;
    std::vector<GLKVector3> outline;
    // The first piece stops short of the joint, where the second one starts.
    if (first != nullptr) first->collectWorldOutlineQuads(9, outline, nullptr, 0.0f, 0.9f * first->getEndTime());
    if (second != nullptr) second->collectWorldOutlineQuads(10, outline, nullptr, 0.0f, second->getEndTime());
    CMISC_REPORT_IF(!(_outline.empty() || outline.size() == _outline.size()), "the pick-up outline changed its size");
    _outline.swap(outline);
    _changed = true;
}

void BPRailwayTrack::PickupDragTrack::addDragStep(GLKVector3 from, GLKVector3 to) {
    _lift += to.y - from.y;
    if (_lift != 0.0f) _changed = true;
}

void BPRailwayTrack::PickupDragTrack::applyPendingDrag() {
    if (!_changed) return;
    const float half = static_cast<float>(getQuadCount()) * 0.5f;
    if (half > 0.0f) {
        // The weight peaks at the middle and falls to the ends: with 19 quads half is 9.5, so
        // index 0 feeds 0 to the curve and index 9 about 0.95.
        moveQuads(GLKVector3Make(0.0f, _lift, 0.0f), [half](size_t i, size_t) {
            return CGLESGeometryPath::calcSlopeCurve(1.0f - std::fabs(static_cast<float>(i) - half) / half);
        });
    }
    // The quads keep the lift they were given, so it must not be applied twice.
    _lift = 0.0f;
    _changed = false;
    updateOutlineVertices();
}
