// The piece's two ends: where they are, their heights, reshaping them, the
// snapping pairs of a drag (end objects) and the cell index of end points.
#include "railway/BPRailwayTrack.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "core/CMisc.h"
#include "core/GLES2MathUtil.h"
#include "geometry/CGLESBezierPath.h"
#include "scene/GLES2NodeLink.h"
#include "railway/BPRailwayTrackBandingBand.h"
#include "railway/BPRailwayTrackCellIndex.h"
#include "railway/BPRailwayTrackInternal.h"
#include "railway/BPRailwayTrackIterator.h"
#include "railway/BPRailwayTrackProxy.h"
#include "railway/BPRailwayTrain.h"

using namespace BPRailwayTrackInternal;

// ---- end places and flags ----

bool BPRailwayTrack::getEndWorldPosition(const BPRailwayTrack *track, int end, GLKVector3 *out) {
    // On false the output is left untouched, so callers must check the result before using the
    // point.
    if (!isValidTrack(track) || !validEnd(end) || out == nullptr) return false;
    const float time = end == 0 ? 0.0f : track->getEndTime();
    *out = transformPoint(track->getModelMatrix(true), track->getTimePosition(time));
    return true;
}

bool BPRailwayTrack::canReshape() const {
    // A piece held by a banding band keeps its shape, and so does one whose path has no editable
    // ends.
    return BPRailwayTrackBandingBand::getBandOfTrack(this) == nullptr && getPath() != nullptr &&
           getPath()->isEndShapeEditable();
}

// A joint is shared, so the neighbour has to be reshapable as well; otherwise moving this end
// would pull the two pieces apart. A free end depends on this piece alone.
bool BPRailwayTrack::canReshapeEnd(int end) const {
    if (!validEnd(end) || isSwitchBranch(end) || !canReshape()) return false;
    BPRailwayTrack *neighbour = getLinkedTrack(end);
    return neighbour == nullptr || neighbour->canReshape();
}

bool BPRailwayTrack::canSnapEnd(int end) const { return !isSwitchBranch(end) && canSnap() && isEndFree(end); }

bool BPRailwayTrack::getEndFlag(int end) const { return validEnd(end) && _end_flags[end]; }

void BPRailwayTrack::setEndFlag(int end, bool flag) {
    if (validEnd(end)) _end_flags[end] = flag;
}

// ---- end heights ----

float BPRailwayTrack::getEndHeight(int end) const { return getTimePosition(end == 0 ? 0.0f : getEndTime()).y; }

// Changes linked ends only and never goes below the minimum height: with a minimum of 0.5, asking
// for 0.2 gives 0.5. Callers that need the true result must read it back with getEndHeight.
void BPRailwayTrack::setEndHeight(int end, float height) {
    if (!isEndLinked(end) || getPath() == nullptr) return;
    const float h = std::max(height, getMinimumHeight());
    if (end == 0) {
        getPath()->setStartHeight(h);
    } else {
        getPath()->setEndHeight(h);
    }
    // The part lists are rebuilt before the vertex buffer is released, because the marker ranges
    // of the next buffer are written from those lists.
    rebuildGeometry();
    releaseVertexBuffer();
}

void BPRailwayTrack::resetEndHeight(int end) { setEndHeight(end, 0.0f); }

// Takes a step relative to the current height, which setEndHeight then limits, so a large downward
// step stops at the minimum.
void BPRailwayTrack::moveLinkPartHeight(int end, float delta) {
    if (!isEndLinked(end)) return;
    setEndHeight(end, getEndHeight(end) + delta);
    debugLog("==moveLinkPartHeight");
}

// Brings the two sides of a joint to one height and one place. The neighbour's height leads,
// unless it lies below this piece's minimum. An end without a neighbour is reset, and an end 1 may
// additionally draw a close end of another piece onto itself.
void BPRailwayTrack::alignEndWithNeighbour(int end) {
    if (!validEnd(end)) return;
    BPRailwayTrack *neighbour = getLinkedTrack(end);
    if (neighbour != nullptr) {
        const int touching = 1 - end;
        float y = neighbour->getEndHeight(touching);
        const float m = getMinimumHeight();
        // The neighbour is lifted first, so both sides can share the value: with a minimum of 0.5
        // and a neighbour at 0.2, both ends are asked to take 0.5.
        if (m > y) {
            neighbour->setEndHeight(touching, m);
            y = m;
        }
        // When both ends still have exactly the places they were read with, and this one is high
        // enough, the joint is left alone. Without this, rounding would alter a stored layout a
        // little on each reading.
        if (getEndHeight(end) >= m && JointsAsRead::endAsRead(this, end) &&
            JointsAsRead::endAsRead(neighbour, touching)) {
            return;
        }
        setEndHeight(end, y);
        GLKVector3 mine, theirs;
        if (getEndWorldPosition(this, end, &mine) && getEndWorldPosition(neighbour, touching, &theirs) &&
            !GLKVector3AllEqualToVector3(mine, theirs)) {
            // In both branches the piece that meets the joint with its end 0 is the one moved, and
            // the end 1 on the other side stays. The result therefore does not depend on which of
            // the two pieces is aligned.
            if (end == 0) {
                moveEndTo(0, theirs);
            } else {
                neighbour->moveEndTo(0, mine);
            }
        }
        return;
    }
    resetEndHeight(end);
    if (end == 1) {
        // Only an end the trains already run on to (within the connect gap)
        // is drawn onto this one. This runs as a layout is read: an end
        // further off is one the player left apart, or the edge of a gap a
        // piece that could not be read left, and pulling it over would
        // reshape that piece each time the layout is opened.
        GLKVector3 p;
        BPRailwayTrack *other = nullptr;
        int otherEnd = -1;
        if (getEndWorldPosition(this, 1, &p) &&
            BPRailwayTrackIterator::findEndNearPointWithin(this, 1, &other, &otherEnd, p,
                                                           BPRailwayTrackIterator::getConnectGap())) {
            other->drawEndAtRead(otherEnd, p);
        }
    }
}

namespace {

// The ends of the pieces as a layout read found them, while a JointsAsRead
// lives on this thread.
thread_local const std::map<const BPRailwayTrack *, std::pair<GLKVector3, GLKVector3>> *t_endsAsRead = nullptr;

// Compares the stored bits, not the values: 0.0 and -0.0 count as different, and a NaN equals an
// identical NaN. That suits the question asked here, whether anything has written to the point.
bool sameBits(GLKVector3 a, GLKVector3 b) { return std::memcmp(a.v, b.v, sizeof a.v) == 0; }

} // namespace

// Records the world places of both ends of each listed piece. A nested instance does nothing, so
// the places recorded by the outermost one stay the reference throughout.
BPRailwayTrack::JointsAsRead::JointsAsRead() : _outermost(t_endsAsRead == nullptr) {
    if (!_outermost) return;
    for (BPRailwayTrack *track : getTrackList()) {
        GLKVector3 first, last;
        if (getEndWorldPosition(track, 0, &first) && getEndWorldPosition(track, 1, &last)) {
            _ends[track] = {first, last};
        }
    }
    // Published only once the map is filled. The pointer refers to a member of this object, so it
    // must not outlive it.
    t_endsAsRead = &_ends;
}

BPRailwayTrack::JointsAsRead::~JointsAsRead() {
    // Only the instance that set the pointer clears it; a nested one would otherwise end the outer
    // one's comparison too early.
    if (_outermost) t_endsAsRead = nullptr;
}

// Answers false when no record is active on this thread or the piece was not in the list when the
// record was taken. In doubt an end therefore counts as changed, and alignment goes ahead.
bool BPRailwayTrack::JointsAsRead::endAsRead(const BPRailwayTrack *track, int end) {
    if (t_endsAsRead == nullptr || !validEnd(end)) return false;
    const auto found = t_endsAsRead->find(track);
    GLKVector3 now;
    return found != t_endsAsRead->end() && getEndWorldPosition(track, end, &now) &&
           sameBits(now, end == 0 ? found->second.first : found->second.second);
}

namespace {

// The path point of a piece's end, in the node's frame.
bool endPathPoint(const CGLESBezierPath *bezier, int end, GLKVector3 *out) {
    if (bezier == nullptr) return false;
    GLKVector3 p[4];
    // A cubic Bezier curve runs from its first to its last control point, so indexes 0 and 3 are
    // the ends and the two between are handles.
    bezier->getControlPoints(p[0], p[1], p[2], p[3]);
    *out = p[end == 0 ? 0 : 3];
    return true;
}

} // namespace

// Moves an end while a layout is read and remembers where it was, so that restoreEndDrawnAtRead
// can undo it. The comparison uses control points rather than world places, because those are what
// gets written back.
void BPRailwayTrack::drawEndAtRead(int end, GLKVector3 point) {
    const CGLESBezierPath *bezier = dynamic_cast<const CGLESBezierPath *>(getPath());
    GLKVector3 before, after;
    if (!endPathPoint(bezier, end, &before)) return;
    moveEndTo(end, point);
    // If the move was refused, or the end already lay on the point, nothing changed and nothing is
    // recorded.
    if (!endPathPoint(bezier, end, &after) || sameBits(after, before)) return;
    // Drawn from A to B and then from B to C, the record keeps A as the place to return to. If
    // something else moved the end to X in between, X becomes the new starting place.
    DrawnEnd &drawn = _drawn_ends[end];
    // Drawn again in a later pass of the same read: the first place stays.
    if (!drawn.drawn || !sameBits(drawn.after, before)) drawn.before = before;
    drawn.drawn = true;
    drawn.after = after;
}

// Undoes a draw made during reading, but only if the end has not been moved since. Returns true
// only when the end was really put back.
bool BPRailwayTrack::restoreEndDrawnAtRead(int end) {
    if (!validEnd(end) || !_drawn_ends[end].drawn) return false;
    const DrawnEnd drawn = _drawn_ends[end];
    // The record is used up before the checks, so a second call returns false even when this one
    // restores nothing.
    _drawn_ends[end] = DrawnEnd{};
    CGLESBezierPath *bezier = dynamic_cast<CGLESBezierPath *>(getPath());
    GLKVector3 now;
    if (!endPathPoint(bezier, end, &now) || !sameBits(now, drawn.after)) return false;
    GLKVector3 p[4];
    bezier->getControlPoints(p[0], p[1], p[2], p[3]);
    p[end == 0 ? 0 : 3] = drawn.before;
    // Only the end point differs from the current control points; both handles are passed back as
    // they are.
    bezier->setStartEndPosition(p[0], p[1], p[2], p[3]);
    rebuildGeometry();
    releaseVertexBuffer();
    // The index finds pieces by their end points, so it must be renewed after the path has changed
    // and before anyone searches again.
    updateTrackCells(this);
    BPRailwayTrackProxy::refreshProxyOfTrack(this, true);
    return true;
}

// ---- end editing ----

bool BPRailwayTrack::snapToAxis(GLKVector3 &d) const {
    static const GLKVector3 axes[6] = {{{0, 0, 1}}, {{0, 0, -1}}, {{1, 0, 0}}, {{-1, 0, 0}}, {{0, 1, 0}}, {{0, -1, 0}}};
    for (const GLKVector3 &axis : axes) {
        // Expects a unit vector. 0.95 allows about 18 degrees of deviation, so (0.99, 0.1, 0.1)
        // becomes (1, 0, 0). Two axes can't both pass for a unit vector, so the order of the table
        // does not matter.
        if (GLKVector3DotProduct(d, axis) > 0.95f) {
            d = axis;
            return true;
        }
    }
    return false;
}

bool BPRailwayTrack::getEndFrame(int end, BPRailwayEndFrame &out) const {
    if (!validEnd(end)) return false;
    out.time = end == 0 ? 0.0f : getEndTime();
    out.position = transformPoint(getModelMatrix(true), getTimePosition(out.time));
    out.normal = GLKVector3Make(0.0f, 1.0f, 0.0f);
    const GLKVector3 b = horizontal(getTimeBinormal(out.time));
    const GLKVector3 t = horizontal(getTimeTangent(out.time));
    // A direction with no horizontal part has length zero and is kept as it is, since normalising
    // it would divide by zero.
    out.binormal = GLKVector3Length(b) > 0.0f ? GLKVector3Normalize(b) : b;
    out.tangent = GLKVector3Length(t) > 0.0f ? GLKVector3Normalize(t) : t;
    const GLKQuaternion q = getRotation();
    for (GLKVector3 *v : {&out.normal, &out.binormal, &out.tangent}) {
        // Snapped in the piece's frame first and again after turning. A quarter turn about the
        // vertical takes (0, 0, 1) to something like (1, 0, 0.0000001), and the second snap makes
        // that exactly (1, 0, 0).
        snapToAxis(*v);
        *v = GLKQuaternionRotateVector3(q, *v);
        snapToAxis(*v);
    }
    return true;
}

bool BPRailwayTrack::checkEndTangent(float time, GLKVector3 direction) const {
    // Both directions are taken as unit vectors. A dot product of 0.995 passes and 0.98 fails,
    // which allows about 8 degrees; an opposite direction gives -1 and fails as well. Nothing is
    // corrected, the mismatch is only reported.
    const bool ok = std::fabs(1.0f - GLKVector3DotProduct(getTimeTangent(time), direction)) < 0.01f;
    CMISC_REPORT_IF(!ok, "the piece's end does not run in the given direction");
    return ok;
}

void BPRailwayTrack::moveEndTo(int end, GLKVector3 point) {
    // A Bezier path's end time falls a little short of its end point, so the
    // end is moved again by what is left until it lies on the point. An end
    // already on the point is left as it is: reshaping it by rounding noise
    // would change the piece each time a layout is read.
    for (int step = 0; step < 8; step++) {
        // The place is read afresh in each round, because the previous move changed the path.
        // Eight rounds are the limit, so an end that does not settle stays as near as it got, and
        // an end that may not be reshaped is left without a message.
        GLKVector3 p;
        if (!canReshapeEnd(end) || !getEndWorldPosition(this, end, &p)) return;
        if (liesOnPoint(p, point)) return;
        moveEndBy(end, GLKVector3Subtract(point, p));
    }
}

// The tolerance grows with the coordinates, as float steps do. Near 1 it is the floor of 0.00001,
// while at 1000 it is about 0.00048. The negated comparison makes a NaN distance count as lying on
// the point, which stops the loop in moveEndTo.
bool BPRailwayTrack::liesOnPoint(GLKVector3 at, GLKVector3 point) {
    const float reach = std::max({std::fabs(point.x), std::fabs(point.y), std::fabs(point.z)});
    const float noise = std::max(1.0e-5f, 4.0f * FLT_EPSILON * reach);
    return !(GLKVector3Length(GLKVector3Subtract(point, at)) > noise);
}

// The step is given in world directions. Pieces whose path is not a Bezier path are left unchanged
// without notice, so a caller can't take the move for granted.
void BPRailwayTrack::moveEndBy(int end, GLKVector3 delta) {
    if (!canReshapeEnd(end)) return;
    CGLESBezierPath *bezier = dynamic_cast<CGLESBezierPath *>(getPath());
    if (bezier == nullptr) return;
    // The path lives in the node's frame: the world step is turned back into it.
    const GLKVector3 local = GLKQuaternionRotateVector3(GLKQuaternionInvert(getRotation()), delta);
    GLKVector3 p[4];
    bezier->getControlPoints(p[0], p[1], p[2], p[3]);
    const int moved = end == 0 ? 0 : 3;
    p[moved] = GLKVector3Add(p[moved], local);
    bezier->setStartEndPosition(p[0], p[1], p[2], p[3]);
    rebuildGeometry();
    releaseVertexBuffer();
    updateTrackCells(this);
}

// ---- end objects ----

void BPRailwayTrack::setEndObject(int end, EndObject object) {
    if (validEnd(end)) _end_objects[end] = object;
}

BPRailwayTrack::EndObject BPRailwayTrack::getEndObject(int end) const {
    return validEnd(end) ? _end_objects[end] : EndObject(nullptr, -1);
}

bool BPRailwayTrack::hasEndObject(int end) const { return getEndObject(end).first != nullptr; }

// Keeps pairs two-sided: after this call a valid partner names this end in return. An earlier,
// different partner is released first, or it would go on pointing here.
void BPRailwayTrack::attachEndObject(int end, EndObject object) {
    if (!validEnd(end)) return;
    if (_end_objects[end] != object) detachEndObject(end);
    _end_objects[end] = object;
    if (isValidTrack(object.first)) object.first->setEndObject(object.second, EndObject(this, end));
}

void BPRailwayTrack::detachEndObject(int end) {
    if (!validEnd(end)) return;
    const EndObject paired = _end_objects[end];
    // The partner is cleared only while it still names this end. It may have been deleted, or
    // paired with another end since, and that newer pair must survive.
    if (isValidTrack(paired.first) && paired.first->getEndObject(paired.second) == EndObject(this, end)) {
        paired.first->setEndObject(paired.second, EndObject(nullptr, -1));
    }
    _end_objects[end] = EndObject(nullptr, -1);
}

// Looks for a foreign track end close enough to snap to, starting from the free ends of this
// piece's line. The start is tried first and the first hit ends the search, so the finish is not
// examined when the start has found a partner.
bool BPRailwayTrack::findEndObjects(EndObject &thisSide, EndObject &otherSide) {
    BPRailwayTrack *terminals[2] = {getTerminalTrack(0), getTerminalTrack(1)};
    CMISC_FAIL_IF_MSG(terminals[0] == nullptr || terminals[1] == nullptr, "the line has no end piece", false);
    for (int e = 0; e < 2; e++) {
        BPRailwayTrack *t = terminals[e];
        if (!t->isEndFree(e)) continue;
        const GLKVector3 centre = t->getPartCenter(e);
        const float radius = t->getPartRadius(e);
        for (BPRailwayTrack *p : liveTracks().snapshot()) {
            int direction = 0;
            // Pieces that can be reached through the links belong to the same line and are passed
            // over, so a line is not offered its own ends.
            if (p == t || t->_link->findDirectionTo(p->_link.get(), &direction)) continue;
            for (int i = 0; i < 2; i++) {
                if (!p->canSnapEnd(i)) continue;
                const float r = p->getPartRadius(i);
                CMISC_REPORT_IF(!(radius > 0.0f && r > 0.0f), "an end part has no radius");
                if (GLES2MathUtil::IsInsideSphere(centre, p->getPartCenter(i), radius, r)) {
                    t->attachEndObject(e, EndObject(p, i));
                    thisSide = EndObject(t, e);
                    otherSide = EndObject(p, i);
                    return true;
                }
            }
        }
        // No partner was found in this pass, so an older pair is dropped; otherwise dragEnd would
        // link to an end the line has already been dragged away from.
        t->detachEndObject(e);
    }
    return false;
}

// ---- cell index ----

void BPRailwayTrack::registerTrackCells(BPRailwayTrack *track) {
    GLKVector3 start, end;
    if (!getEndWorldPosition(track, 0, &start) || !getEndWorldPosition(track, 1, &end)) return;
    BPRailwayTrackCellIndex::shared().registerTrack(track, start, end);
}

void BPRailwayTrack::unregisterTrackCells(BPRailwayTrack *track) {
    if (track != nullptr) BPRailwayTrackCellIndex::shared().unregisterTrack(track);
}

void BPRailwayTrack::updateTrackCells(BPRailwayTrack *track) {
    if (!isValidTrack(track)) return;
    // Removed before being added again, so that no entry stays behind under the cells of the old
    // end points.
    unregisterTrackCells(track);
    registerTrackCells(track);
}

bool BPRailwayTrack::findTrackTouchingTrain(const BPRailwayTrain *train, BPRailwayTrack **out) {
    if (!BPRailwayTrain::isValidTrain(train)) return false;
    GLKVector3 centre = {{0.0f, 0.0f, 0.0f}};
    float radius = 0.0f;
    if (!train->getWorldBoundingSphere(&centre, &radius)) return false;
    CMISC_FAIL_IF_MSG(!(radius > 0.0f), "the car's bounding sphere has no radius", false);
    const BPRailwayTrack *current = train->getCurrentTrack();
    for (BPRailwayTrack *t : liveTracks().snapshot()) {
        // The piece the car already runs on is passed over, because it would nearly always be the
        // one found.
        if (t == current || !isValidTrack(t)) continue;
        GLKVector3 c = {{0.0f, 0.0f, 0.0f}};
        float r = 0.0f;
        if (!t->getWorldBoundingSphere(&c, &r)) continue;
        CMISC_REPORT_IF(!(r > 0.0f), "a piece's bounding sphere has no radius; it is passed over");
        // Only the plan distance counts: spheres of radius 2 and 5 touch when their centres are 6
        // apart horizontally, however much their heights differ. The negated tests also pass over
        // NaN values. The first such piece is returned, not the nearest.
        if (!(r > 0.0f) || !(std::hypot(c.x - centre.x, c.z - centre.z) < radius + r)) continue;
        if (out != nullptr) *out = t;
        return true;
    }
    return false;
}

bool BPRailwayTrack::findTracksNearPoint(std::vector<BPRailwayTrack *> &out, GLKVector3 point, float radius) {
    // Measured during the walk over the index: a piece found there stays
    // whole until the walk ends, even when another thread deletes it.
    // A piece listed under both its end cells is measured once, both ends
    // through one model matrix.
    std::set<BPRailwayTrack *> near;
    std::set<const BPRailwayTrack *> measured;
    BPRailwayTrackCellIndex::shared().visitTracksAround(point, radius, [&](BPRailwayTrack *t) {
        if (!measured.insert(t).second || !isValidTrack(t)) return false;
        const GLKMatrix4 m = t->getModelMatrix(true);
        const GLKVector3 start = transformPoint(m, t->getTimePosition(0.0f));
        const GLKVector3 end = transformPoint(m, t->getTimePosition(t->getEndTime()));
        if (GLKVector3Distance(start, point) < radius || GLKVector3Distance(end, point) < radius) near.insert(t);
        return false;
    });
    // Results are appended and earlier entries in the list are kept, while the return value speaks
    // only of this search. A piece appears once even if both its ends are near.
    out.insert(out.end(), near.begin(), near.end());
    return !near.empty();
}
