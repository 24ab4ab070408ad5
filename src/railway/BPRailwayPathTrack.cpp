/*
 * Joins a piece to a neighbour by rewriting one end of its path and then moving its node, so that
 * the path end meets the neighbour's end frame in x and z. Both public calls pick a step from a
 * table through alignBy, the step reads the neighbour's frame, and layStart or layEnd changes path
 * and node together. Heights live in the path points, because the node itself is put at y 0. The
 * tables list their steps in the order of the kinds array in alignBy, so a change to one needs the
 * same change in the others.
 */
#include "railway/BPRailwayPathTrack.h"

#include <algorithm>
#include <cstring>

#include "core/CMisc.h"
#include "geometry/CGLESBezierPath.h"
#include "geometry/CGLESCirclePath.h"
#include "geometry/CGLESGeometryPath.h"

namespace {

// Compares the exact class name, so a path subclass that reports its own name does not match,
// while the dynamic_cast tests in this code accept subclasses too.
bool isPathClass(const CGLESGeometryPath *path, const char *name) {
    return path != nullptr && path->getClassName() != nullptr && std::strcmp(path->getClassName(), name) == 0;
}

// A track without a path counts as not Bezier, since dynamic_cast of a null pointer gives null.
bool hasBezierPath(const BPRailwayTrack *track) { return dynamic_cast<CGLESBezierPath *>(track->getPath()) != nullptr; }

} // namespace

BPRailwayPathTrack::BPRailwayPathTrack(int32_t kind, CGLESGeometryPath *path)
    : BPRailwayTrack(GLKVector3Make(0.0f, 0.0f, 0.0f)), _track_kind(kind) {
    _upright_frame = 0;
    setPath(path);
    // The qualified name fixes the call to this class's version; an override in a subclass does
    // not run during construction.
    BPRailwayPathTrack::setupPath(path);
    setPosition(0.0f, 0.0f, 0.0f);
    setRotation(GLKQuaternionIdentity);
    // A null path is accepted: the piece then has no geometry built here and its path size stays
    // 0.
    if (path != nullptr) rebuildGeometry();
}

BPRailwayPathTrack::~BPRailwayPathTrack() {}

void BPRailwayPathTrack::setupPath(CGLESGeometryPath *path) {
    if (path == nullptr) return;
    if (isPathClass(path, "CGLESLinePath")) {
        // This is the distance in space, slope included: ends at (0, 0, 0) and (3, 4, 0) give 5.
        // The straight align steps need the horizontal length, 3 here, and measure it themselves.
        _path_size = GLKVector3Distance(path->getTimePosition(0.0f), path->getTimePosition(path->getEndTime()));
    } else if (const auto *circle = dynamic_cast<const CGLESCirclePath *>(path)) {
        _path_size = circle->getRadius();
    } else {
        // The other accepted path kinds leave _path_size as it was.
        CMISC_REPORT_IF(!(isPathClass(path, "CGLESSplinePath") || isPathClass(path, "CGLESBezierPath") ||
                          isPathClass(path, "CGLESCompoundPath")),
                        "a piece on a path of a kind pieces are not laid on");
    }
}

bool BPRailwayPathTrack::alignBy(BPRailwayTrack *other, const AlignStep steps[5]) {
    if (other == nullptr) return false;
    // A Bezier neighbour takes the free alignment whatever this piece's kind.
    AlignStep step = hasBezierPath(other) ? steps[4] : nullptr;
    // Reached for a neighbour that is not on a Bezier path. "trk4" is missing from the kinds, so
    // such a piece finds no step and is refused, although beside a Bezier neighbour it would get
    // the free one.
    if (step == nullptr) {
        const int32_t kinds[5] = {kKindStraight, kKindArc, kKindArc2, kKindArc3, kKindFree};
        for (int i = 0; i < 5; i++) {
            if (_track_kind == kinds[i]) step = steps[i];
        }
    }
    CMISC_FAIL_IF_MSG(step == nullptr, "a piece of an unknown kind is not aligned", false);
    (this->*step)(other);
    // The cells are updated after the step because the step may have moved the piece. The result
    // true means that a step was run; a step returns early, leaving the piece where it is, when
    // the neighbour gives no end frame.
    updateTrackCells(this);
    return true;
}

bool BPRailwayPathTrack::alignToPrevious(BPRailwayTrack *previous) {
    static const AlignStep steps[5] = {
        &BPRailwayPathTrack::alignStraightToPrevious, &BPRailwayPathTrack::alignArcToPrevious,
        &BPRailwayPathTrack::alignKind2ToPrevious, &BPRailwayPathTrack::alignKind3ToPrevious,
        &BPRailwayPathTrack::alignFreeToPrevious};
    return alignBy(previous, steps);
}

bool BPRailwayPathTrack::alignNextTo(BPRailwayTrack *next) {
    static const AlignStep steps[5] = {&BPRailwayPathTrack::alignStraightToNext, &BPRailwayPathTrack::alignArcToNext,
                                       &BPRailwayPathTrack::alignKind2ToNext, &BPRailwayPathTrack::alignKind3ToNext,
                                       &BPRailwayPathTrack::alignFreeToNext};
    return alignBy(next, steps);
}

// The order matters: path and node are both set before the rebuild, which would otherwise use the
// old layout. With the rotation cleared, the direction can go into the path without being turned
// into local axes.
void BPRailwayPathTrack::layStart(GLKVector3 start, GLKVector3 direction, GLKVector3 place) {
    setRotation(GLKQuaternionIdentity);
    if (getPath() != nullptr) getPath()->setStartPositionDirection(start, direction);
    setPosition(place.x, 0.0f, place.z);
    rebuildGeometry();
}

void BPRailwayPathTrack::layEnd(GLKVector3 end, GLKVector3 direction, GLKVector3 place) {
    setRotation(GLKQuaternionIdentity);
    if (getPath() != nullptr) getPath()->setEndPositionDirection(end, direction);
    setPosition(place.x, 0.0f, place.z);
    rebuildGeometry();
}

void BPRailwayPathTrack::alignStraightToPrevious(BPRailwayTrack *previous) {
    BPRailwayEndFrame f;
    if (!previous->getEndFrame(1, f)) return;
    const float m = getMinimumHeight();
    const GLKVector3 a = getTimePosition(0.0f), b = getTimePosition(getEndTime());
    const float o = GLKVector3Length(GLKVector3Make(b.x - a.x, 0.0f, b.z - a.z));
    // The node stands half a length beyond the joint, and the path starts half a length behind the
    // node. With a horizontal length of 10, tangent (1, 0, 0) and the joint at x 20, half is 5:
    // the local start is x -5, the node is at x 25, and the start falls on 20.
    const GLKVector3 half = GLKVector3MultiplyScalar(f.tangent, o * 0.5f);
    const GLKVector3 start = GLKVector3Make(-half.x, std::max(m, f.position.y - half.y), -half.z);
    layStart(start, f.tangent, GLKVector3Add(f.position, half));
    checkEndTangent(0.0f, f.tangent);
}

void BPRailwayPathTrack::alignArcToPrevious(BPRailwayTrack *previous) {
    const auto *circle = dynamic_cast<const CGLESCirclePath *>(getPath());
    BPRailwayEndFrame f;
    CMISC_FAIL_IF_MSG(circle == nullptr, "an arc piece without a circle path is not aligned");
    if (!previous->getEndFrame(1, f)) return;
    const float m = getMinimumHeight();
    // The sign of the sweep picks the side of the joint on which the node stands, one radius away
    // along the binormal. For radius 10, a positive sweep, binormal (0, 0, 1) and a joint at z 0,
    // the local start is z 10 and the node is at z -10, so they cancel at the joint.
    const float e = circle->getRadian() > 0.0f ? circle->getRadius() : -circle->getRadius();
    const GLKVector3 o = GLKVector3MultiplyScalar(f.binormal, e);
    const GLKVector3 start = GLKVector3Make(o.x, std::max(m, std::max(m, f.position.y) + o.y), o.z);
    layStart(start, f.tangent, GLKVector3Subtract(f.position, o));
    checkEndTangent(0.0f, f.tangent);
}

void BPRailwayPathTrack::alignKind2ToPrevious(BPRailwayTrack *previous) {
    BPRailwayEndFrame f;
    if (!previous->getEndFrame(1, f)) return;
    // The node stands on the joint itself and the path starts above its origin at the minimum
    // height; the neighbour's own height is not taken over.
    layStart(GLKVector3Make(0.0f, getMinimumHeight(), 0.0f), f.tangent, f.position);
}

void BPRailwayPathTrack::alignKind3ToPrevious(BPRailwayTrack *previous) { alignKind2ToPrevious(previous); }

void BPRailwayPathTrack::alignFlatToPrevious(BPRailwayTrack *previous) { alignKind2ToPrevious(previous); }

void BPRailwayPathTrack::alignFreeToPrevious(BPRailwayTrack *previous) {
    BPRailwayEndFrame f;
    if (!previous->getEndFrame(1, f)) return;
    // Unlike the kind 2 step, this keeps the neighbour's height, without raising it to the
    // minimum.
    layStart(GLKVector3Make(0.0f, f.position.y, 0.0f), f.tangent, f.position);
}

void BPRailwayPathTrack::alignStraightToNext(BPRailwayTrack *next) {
    BPRailwayEndFrame f;
    if (!next->getEndFrame(0, f)) return;
    const float m = getMinimumHeight();
    const GLKVector3 a = getTimePosition(0.0f), b = getTimePosition(getEndTime());
    const float o = GLKVector3Length(GLKVector3Make(b.x - a.x, 0.0f, b.z - a.z));
    // Mirror of the step behind a previous piece: with length 10, tangent (1, 0, 0) and the joint
    // at x 20, the node is at x 15 and the local end at x 5.
    const GLKVector3 half = GLKVector3MultiplyScalar(f.tangent, o * 0.5f);
    const GLKVector3 end = GLKVector3Make(half.x, std::max(m, f.position.y + half.y), half.z);
    layEnd(end, f.tangent, GLKVector3Subtract(f.position, half));
}

// No radius offset is used on this side: the arc's end lies over the node's origin, and the node
// stands on the joint.
void BPRailwayPathTrack::alignArcToNext(BPRailwayTrack *next) { alignKind2ToNext(next); }

void BPRailwayPathTrack::alignKind2ToNext(BPRailwayTrack *next) {
    BPRailwayEndFrame f;
    if (!next->getEndFrame(0, f)) return;
    layEnd(GLKVector3Make(0.0f, getMinimumHeight(), 0.0f), f.tangent, f.position);
}

void BPRailwayPathTrack::alignKind3ToNext(BPRailwayTrack *next) { alignKind2ToNext(next); }

void BPRailwayPathTrack::alignFlatToNext(BPRailwayTrack *next) { alignKind2ToNext(next); }

void BPRailwayPathTrack::alignFreeToNext(BPRailwayTrack *next) {
    BPRailwayEndFrame f;
    if (!next->getEndFrame(0, f)) return;
    layEnd(GLKVector3Make(0.0f, f.position.y, 0.0f), f.tangent, f.position);
}

void BPRailwayPathTrack::reversePath() {
    // The kind codes are consecutive integers, so a range test covers "trk0" to "trk5", with
    // "trk4" taken out by hand.
    const bool known = _track_kind >= kKindStraight && _track_kind <= kKindFree && _track_kind != kKindUnused;
    CMISC_FAIL_IF_MSG(!known, "a piece of an unknown kind is not reversed");
    BPRailwayTrack::reversePath();
}

// Scaling is switched off for pieces, here and in scaleBy. The align steps use path lengths
// directly as world distances, which a scaled node would break.
void BPRailwayPathTrack::setScale(float) {}

void BPRailwayPathTrack::scaleBy(float) {}
