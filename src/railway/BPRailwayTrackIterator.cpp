/*
 * Carries a cursor along joined track pieces and works out which piece and end follow a given end.
 * A move works on local copies of piece, time and direction, asks findNextTrack at each end it
 * runs into, and writes the cursor back once at the finish. That lookup and the editing searches
 * rest on the same test: two ends meet when they are close enough and the way out of one agrees
 * with the way into the other. Nearby candidates come from the shared cell index, so the results
 * depend on the pieces it holds.
 */
#include "railway/BPRailwayTrackIterator.h"

#include <cmath>
#include <functional>
#include <vector>

#include "core/CMisc.h"
#include "scene/GLES2NodeLink.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrackCellIndex.h"
#include "railway/BPRailwayTrackSwitch.h"
#include "railway/BPRailwayTrain.h"

namespace {

// A move never takes more piece changes than this, however far it goes.
constexpr int kMaxPieceChanges = 100000;

} // namespace

BPRailwayTrackIterator::BPRailwayTrackIterator() {}

BPRailwayTrackIterator::BPRailwayTrackIterator(const BPRailwayTrackIterator &other) : BPPathPipeIterator(other) {}

BPRailwayTrackIterator::BPRailwayTrackIterator(BPRailwayTrack *track, float time) {
    // A piece that is not live leaves the cursor as the default base constructor made it, so
    // callers check isValid() before relying on it.
    if (BPRailwayTrack::isValidTrack(track)) setPathPipe(track, false, time);
}

BPRailwayTrackIterator::~BPRailwayTrackIterator() {}

// The class adds no fields of its own, so the base copy is the whole copy; operator= comes through
// here too.
void BPRailwayTrackIterator::assign(const BPPathPipeIterator *other) { BPPathPipeIterator::assign(other); }

bool BPRailwayTrackIterator::move(float *outDistance, float distance) {
    if (!isValid()) return false;
    BPRailwayTrack *piece = dynamic_cast<BPRailwayTrack *>(getPathPipe());
    if (piece == nullptr) {
        // A path that is not a railway piece cannot be followed, so the cursor is detached and
        // later moves stop at the validity test.
        setPathPipe(nullptr, false, 0.0f);
        if (outDistance != nullptr) *outDistance = 0.0f;
        return false;
    }
    // NaN or infinity is refused before anything changes; as with an invalid cursor, *outDistance
    // is not written.
    if (!std::isfinite(distance)) return false;
    bool reversed = isReverse();
    // The step is signed along the piece's own time: positive runs towards end 1, negative towards
    // end 0. A reversed cursor asked for 5 therefore steps by -5.
    float step = reversed ? -distance : distance;
    float time = getTime();
    float total = 0.0f;
    bool done = step == 0.0f;
    bool blocked = false;
    // The car riding on this iterator hears of every piece it enters.
    BPPathPipeCar *car = static_cast<BPPathPipeCar *>(getUserData());
    // The user data must be null or point to a BPPathPipeCar, since the static_cast checks
    // nothing. Null passes through the dynamic_cast as null, and a car that is not a train only
    // misses the train notices.
    BPRailwayTrain *train = dynamic_cast<BPRailwayTrain *>(car);
    // Running into the cap leaves done false, so the caller gets the part covered so far and a
    // false result.
    for (int changes = 0; !done && changes < kMaxPieceChanges; changes++) {
        float next = time, moved = 0.0f;
        if (piece->moveTimeByDistance(time, step, next, moved)) {
            total += std::fabs(moved);
            time = next;
            done = true;
            break;
        }
        total += std::fabs(moved);
        // The end is reached: the end crossed follows the direction of the step.
        const float left = step > 0.0f ? step - std::fabs(moved) : step + std::fabs(moved);
        const int end = step > 0.0f ? 1 : 0;
        BPRailwayTrack *entered = nullptr;
        int entry = -1;
        // With no piece to follow, the cursor stays at the end it reached. Asked for 5 with 3 left
        // on the piece, the move reports 3 and returns false.
        if (!findNextTrack(piece, end, &entered, &entry)) {
            time = next;
            // Landing exactly on a free end still covered the whole distance.
            done = left == 0.0f;
            break;
        }
        // A piece that leads back into itself is not left, so the train notices are skipped.
        if (train != nullptr && entered != piece) {
            piece->notifyTrainLeft(train);
            entered->notifyTrainEntered(train);
        }
        int switchEnd = -1;
        BPRailwayTrackSwitch *sw = BPRailwayTrackSwitch::getSwitchOfTrack(entered, &switchEnd);
        // Both switch types hold the cursor at the end of the current piece, as piece is not yet
        // replaced. Type 1 ends the move as incomplete; type 2 counts as done with the sign
        // turned, so 3 covered of a requested 5 comes back as -3.
        if (sw != nullptr && (sw->getSwitchType() == 1 || sw->getSwitchType() == 2)) {
            time = next;
            if (sw->getSwitchType() == 2) {
                done = true;
                blocked = true;
            }
            break;
        }
        piece = entered;
        // Entering at end 1 starts at the piece's last time, entering at end 0 starts at zero.
        time = entry == 1 ? entered->getEndTime() : 0.0f;
        step = left;
        // Equal end numbers mean the two pieces' times run against each other. With 2 left after
        // crossing end 1 into another end 1, the step becomes -2 from the end time, and the
        // cursor's facing flips with it so that the car keeps going the same way.
        if (end == entry) {
            step = -step;
            reversed = !reversed;
        }
        // The iterator itself still holds the piece and time from before the move at this point;
        // the car must take the new piece from the argument.
        if (car != nullptr) car->onTrackEntered(this, entered);
        // Nothing left: the move ends where it entered the piece.
        if (step == 0.0f) {
            done = true;
            break;
        }
        // A piece without length cannot be crossed.
        if (!(entered->getEndTime() > 0.0f)) break;
    }
    setPathPipe(piece, reversed, time);
    if (outDistance != nullptr) {
        // The total adds up unsigned lengths, so the sign is taken from the request and not from
        // the step, which may have flipped on the way.
        float out = distance < 0.0f ? -total : total;
        *outDistance = blocked ? -out : out;
    }
    return done;
}

// Tries the sources in a fixed order: link, closing gap of the same line, switch route, then any
// free end nearby. The first that answers wins, and either output pointer may be null.
bool BPRailwayTrackIterator::findNextTrack(BPRailwayTrack *track, int end, BPRailwayTrack **out, int *outEnd) {
    if (!BPRailwayTrack::isValidTrack(track) || (end != 0 && end != 1)) return false;
    auto give = [out, outEnd](BPRailwayTrack *t, int e) {
        if (out != nullptr) *out = t;
        if (outEnd != nullptr) *outEnd = e;
        return true;
    };
    BPRailwayTrack *linked = track->getLinkedTrack(end);
    // A link joins opposite end numbers, so crossing one never turns the direction; only a switch
    // route or a nearby free end can.
    if (linked != nullptr) return give(linked, 1 - end);
    // The far end must be linked, because a lone piece has no other piece to close the line with.
    if (track->isEndFree(end) && track->isEndLinked(1 - end)) {
        BPRailwayTrack *a = track->getTerminalTrack(end);
        BPRailwayTrack *b = track->getTerminalTrack(1 - end);
        int direction = 0;
        // Only whether the two end pieces lie on one chain matters here; the direction found is
        // not read.
        if (a != b && a->getLink()->findDirectionTo(b->getLink(), &direction)) {
            CMISC_REPORT_IF(a != track, "the piece with the free end is not its line's end piece");
            if (areEndsConnected(a, end, b, 1 - end, getConnectGap())) return give(b, 1 - end);
        }
    }
    BPRailwayTrack *routed = nullptr;
    int routedEnd = -1;
    if (BPRailwayTrackSwitch::getRouteFromTrack(track, end, &routed, &routedEnd)) return give(routed, routedEnd);
    return findNearEnd(track, end, out, outEnd, getConnectGap());
}

float BPRailwayTrackIterator::getConnectGap(int *laneCount) {
    BPRailwayParam param;
    BPRailwayPathPipe::getParameters(param);
    if (laneCount != nullptr) *laneCount = param.lane_count;
    return static_cast<float>(static_cast<double>(BPRailwayPathPipe::getLaneWidth()) * 0.5);
}

float BPRailwayTrackIterator::getSearchRadius(int *laneCount) {
    BPRailwayParam param;
    BPRailwayPathPipe::getParameters(param);
    if (laneCount != nullptr) *laneCount = param.lane_count;
    return BPRailwayPathPipe::getLaneWidth() * 4.0f;
}

GLKVector3 BPRailwayTrackIterator::getEndDirection(const BPRailwayTrack *track, int end, int sense) {
    if (!BPRailwayTrack::isValidTrack(track) || (end != 0 && end != 1) || (sense != 0 && sense != 1)) {
        return GLKVector3Make(0.0f, 0.0f, 0.0f);
    }
    const GLKVector3 t = track->getTimeTangent(end == 0 ? 0.0f : track->getEndTime());
    // The tangent follows rising time, which leads into the piece at end 0 and out of it at end 1.
    // With a tangent of (1, 0, 0) at end 0, sense 0 gives (-1, 0, 0) and sense 1 leaves it as it
    // is.
    const bool negate = sense == 0 ? end == 0 : end == 1;
    return negate ? GLKVector3Negate(t) : t;
}

GLKVector3 BPRailwayTrackIterator::getEndPosition(const BPRailwayTrack *track, int end) {
    GLKVector3 p = GLKVector3Make(0.0f, 0.0f, 0.0f);
    BPRailwayTrack::getEndWorldPosition(track, end, &p);
    return p;
}

bool BPRailwayTrackIterator::canConnectEnds(const BPRailwayTrack *a, int endA, const BPRailwayTrack *b, int endB,
                                            GLKVector3 point, float gap) {
    if (a == b || !BPRailwayTrack::isValidTrack(a) || !BPRailwayTrack::isValidTrack(b)) return false;
    // Only the end of b is measured against the point; a supplies just its direction. A distance
    // equal to the gap does not connect, and the negated test also turns NaN away.
    if (!(GLKVector3Distance(getEndPosition(b, endB), point) < gap)) return false;
    // For unit tangents 0.9 allows a bend of about 25 degrees. An invalid end number yields a zero
    // direction, hence a product of 0 and no connection.
    return GLKVector3DotProduct(getEndDirection(a, endA, 0), getEndDirection(b, endB, 1)) > 0.9f;
}

bool BPRailwayTrackIterator::areEndsConnected(const BPRailwayTrack *a, int endA, const BPRailwayTrack *b, int endB,
                                              float gap) {
    if (a == nullptr || b == nullptr || a == b) return false;
    return canConnectEnds(a, endA, b, endB, getEndPosition(a, endA), gap);
}

// Takes the first match in visiting order, not the nearest, which is enough for a small gap. The
// outputs are written only on a match.
bool BPRailwayTrackIterator::findNearEnd(BPRailwayTrack *track, int end, BPRailwayTrack **out, int *outEnd, float gap) {
    if (!BPRailwayTrack::isValidTrack(track)) return false;
    auto meets = [track, end, out, outEnd, gap](BPRailwayTrack *other) {
        if (other == track || !BPRailwayTrack::isValidTrack(other)) return false;
        for (int j = 0; j < 2; j++) {
            if (!other->isEndFree(j) || !areEndsConnected(track, end, other, j, gap)) continue;
            if (out != nullptr) *out = other;
            if (outEnd != nullptr) *outEnd = j;
            return true;
        }
        return false;
    };
    // Walked over the cell index in place: the end markers ask this while drawing.
    return BPRailwayTrackCellIndex::shared().visitTracksAround(getEndPosition(track, end), gap, meets);
}

bool BPRailwayTrackIterator::findNearEndDefault(BPRailwayTrack *track, int end, BPRailwayTrack **out, int *outEnd) {
    return findNearEnd(track, end, out, outEnd, getConnectGap());
}

bool BPRailwayTrackIterator::findEndNearPoint(BPRailwayTrack *track, int end, BPRailwayTrack **out, int *outEnd,
                                              GLKVector3 point) {
    return findEndNearPointWithin(track, end, out, outEnd, point, getSearchRadius());
}

// The radius is measured from the given point, not from the track's own end, which contributes
// only its direction.
bool BPRailwayTrackIterator::findEndNearPointWithin(BPRailwayTrack *track, int end, BPRailwayTrack **out, int *outEnd,
                                                    GLKVector3 point, float radius) {
    if (!BPRailwayTrack::isValidTrack(track)) return false;
    // The nearest free end that connects wins (of equally near ones, the piece
    // first in address order, at its lower end), so that an end another piece
    // already meets is not passed over for one further along the line. Only a
    // free end can be met, so a piece linked at both ends is passed over
    // before anything of it is measured; an end right on the point ends the
    // search.
    BPRailwayTrack *best = nullptr;
    int bestEnd = -1;
    float bestDistance = 0.0f;
    BPRailwayTrackCellIndex::shared().visitTracksAround(point, radius, [&](BPRailwayTrack *other) {
        if (other == track || !BPRailwayTrack::isValidTrack(other)) return false;
        for (int j = 0; j < 2; j++) {
            if (!other->isEndFree(j) || !canConnectEnds(track, end, other, j, point, radius)) continue;
            const float distance = GLKVector3Distance(getEndPosition(other, j), point);
            // The null test comes first because bestDistance means nothing until a candidate is
            // stored. std::less is used since a plain < on pointers to unrelated objects has no
            // guaranteed order.
            if (best == nullptr || distance < bestDistance ||
                (distance == bestDistance && std::less<const void *>()(other, best))) {
                best = other;
                bestEnd = j;
                bestDistance = distance;
            }
        }
        // Returning true stops the walk; the null test keeps the starting distance of 0 from
        // looking like an exact hit.
        return best != nullptr && bestDistance == 0.0f;
    });
    if (best == nullptr) return false;
    if (out != nullptr) *out = best;
    if (outEnd != nullptr) *outEnd = bestEnd;
    return true;
}
