// The motion of a consist: its main locomotive runs the throttle and the
// slope physics and, each frame, moves every car of the consist by the same
// distance along its own track iterator.
#include "railway/BPRailwayTrain.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "core/CMisc.h"
#include "railway/BPRailwayPathPipe.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrackIterator.h"
#include "railway/BPRailwayTrackProxy.h"

namespace {

// Drifted cars are uncoupled beyond this many coupling distances.
constexpr float kDriftFactor = 1.5f;

} // namespace

// ---- speed ----

void BPRailwayTrain::stepSpeed(float timeStep) {
    // Every car may call this, but one speed is kept per consist, so cars other than the main
    // locomotive leave at once. A blocked train leaves before the base step: its speed is not
    // stepped, and _blocked_since keeps its value until an unblocked step or move clears it.
    if (!isMainLocomotive()) return;
    if (isBlockedAhead(nullptr)) return;
    _blocked_since = 0.0;
    BPPathPipeCar::stepSpeed(timeStep);
}

void BPRailwayTrain::applyThrottle(float timeStep) {
    if (isMainLocomotive()) BPPathPipeCar::applyThrottle(timeStep);
}

void BPRailwayTrain::updateSpeed(float timeStep) {
    if (isMainLocomotive()) BPPathPipeCar::updateSpeed(timeStep);
}

// On a pipe that is not a BPRailwayTrack the car moves alone through the base class. On a track
// the main locomotive moves the whole consist, so the other cars must return here or they would be
// moved twice in a frame. The sign of the speed carries the direction: -2 over a step of 0.5 asks
// for -1.
void BPRailwayTrain::moveAlongPath(float timeStep) {
    BPPathPipeIterator *it = findIterator();
    if (timeStep <= 0.0f || it == nullptr) return;
    if (dynamic_cast<BPRailwayTrack *>(it->getPathPipe()) == nullptr) {
        BPPathPipeCar::moveAlongPath(timeStep);
        return;
    }
    if (!isMainLocomotive()) return;
    const float v = getSignedSpeed();
    if (v == 0.0f || !isKinematic()) return;
    if (isBlockedAhead(nullptr)) return;
    _blocked_since = 0.0;
    // False also comes back when the front car moved but a car behind it could not, so the train
    // stops in that case too.
    if (!moveConsist(this, v * timeStep)) stop();
}

void BPRailwayTrain::updateWheels(float timeStep) {
    BPRailwayTrain *loco = getLocomotive();
    if (loco == nullptr || loco->getSignedSpeed() == 0.0f) return;
    advanceWheelAngle(timeStep);
    // The turning axis is the rolling axis swung a quarter turn in the horizontal plane: (1, 0, 0)
    // gives (0, 0, 1).
    const GLKVector3 a = getWheelRollingAxis();
    setWheelRotation(makeAxisAngleQuaternion(-getWheelAngle(), GLKVector3Make(-a.z, 0.0f, a.x)));
}

float BPRailwayTrain::getWheelAngleStep(float timeStep) const {
    // The speed is the lead train's, so cars with equal wheel parameters turn by equal steps
    // wherever they stand in the consist.
    BPRailwayTrain *lead = getLeadTrain();
    if (lead == nullptr) return 0.0f;
    const double v = lead->getSignedSpeed();
    if (v == 0.0) return 0.0f;
    return static_cast<float>(0.1 * 2.0 * M_PI * static_cast<double>(getWheelParameters().radius) * v *
                              static_cast<double>(timeStep));
}

// ---- the consist ----

bool BPRailwayTrain::collectConsist(BPRailwayTrain *train, std::vector<BPRailwayTrain *> &out) {
    // Clearing first means that a caller who ignores the result finds an empty list for an invalid
    // train, not the cars of the last call.
    out.clear();
    // Taken before the validity check, so that the check still holds during the walk. moveConsist
    // and isBlockedAhead call this with their own hold in place, so a hold must be able to nest on
    // one thread.
    CarListHold hold;
    if (!isValidTrain(train)) return false;
    BPRailwayTrain *lead = train->getLeadTrain();
    BPRailwayTrain *car = lead;
    // Bounds the walk when links form a ring that misses the lead. With 3 trains, links running A,
    // B, C, B end after 4 entries.
    const size_t limit = static_cast<size_t>(getTrainCount()) + 1;
    for (size_t steps = 0; car != nullptr && steps < limit; steps++) {
        out.push_back(car);
        if (car->isLastTrain()) break;
        BPRailwayTrain *next = car->getCoupledTrain(0);
        if (next == car || next == lead) break;
        car = next;
    }
    return true;
}

bool BPRailwayTrain::moveConsist(BPRailwayTrain *train, float distance) {
    CarListHold hold;
    if (!isValidTrain(train)) return false;
    // The car at the leading end goes first: end 1 for a positive distance, end 0 otherwise.
    // followEnd below is the opposite end, and the two must stay opposite for zero as well, or the
    // walk would start on the wrong side.
    const int frontEnd = distance > 0.0f ? 1 : 0;
    BPRailwayTrain *first = train->getEndTrain(frontEnd);
    CMISC_FAIL_IF_MSG(first == nullptr, "a consist without a front car", false);
    BPPathPipeIterator *it = first->findIterator();
    if (it == nullptr) return false;
    float travelled = 0.0f;
    bool moved = it->move(&travelled, distance);
    if (!moved) return false;
    if (travelled * distance < 0.0f) {
        // Stopped before a switch that sends trains back: run the other way.
        first->isDriveBackward() ? first->driveForward() : first->driveBackward();
    }
    // The others follow by the same distance, one after the other.
    const int followEnd = distance <= 0.0f ? 1 : 0;
    BPRailwayTrain *c = first->getCoupledTrain(followEnd);
    const size_t limit = static_cast<size_t>(getTrainCount()) + 1;
    for (size_t steps = 0; c != nullptr && c != first && steps < limit; steps++) {
        BPPathPipeIterator *own = c->findIterator();
        float step = 0.0f;
        // Followers get the requested distance, not what the front car reported. A failure ends
        // the loop with the cars before it already moved, and the drift check below still runs.
        if (own == nullptr || !own->move(&step, distance)) {
            moved = false;
            break;
        }
        BPRailwayTrain *next = c->getCoupledTrain(followEnd);
        if (next == c) break;
        c = next;
    }
    // Cars that took different ways (or were left behind) come apart. The
    // list is kept between frames so that it is not made anew each time.
    thread_local std::vector<BPRailwayTrain *> consist;
    collectConsist(train, consist);
    // The walk goes over the collected list and not over the couplings, because uncouple changes
    // those links on the way.
    for (BPRailwayTrain *car : consist) {
        if (!isValidTrain(car)) continue;
        for (int j = 0; j < 2; j++) {
            BPRailwayTrain *n = car->getCoupledTrain(j);
            if (n == nullptr || n == car) continue;
            const float apart = GLKVector3Distance(car->getPosition(), n->getPosition());
            // With a coupling distance of 10, neighbours part beyond 15 in a straight line; at
            // exactly 15 they stay coupled.
            if (apart > kDriftFactor * getCouplingDistance(car, n)) car->uncouple(j);
        }
    }
    return moved;
}

void BPRailwayTrain::repositionConsist(BPRailwayTrain *train, int end) {
    CarListHold hold;
    if (!isValidTrain(train)) return;
    BPRailwayTrain *e = train->getEndTrain(end);
    CMISC_FAIL_IF_MSG(e == nullptr, "a consist without an end car");
    // A copy is walked along the line, so the end car's own iterator stays where it is.
    std::unique_ptr<BPRailwayTrackIterator> it = e->copyIterator();
    if (!it) return;
    layConsist(e, end, *it, [](BPRailwayTrain *car, const BPRailwayTrackIterator &at) {
        car->assignIterator(&at);
        return true;
    });
}

// The iterator must start at the end car. It is moved on from car to car, so the spacings add up:
// with end 1 and coupling distances of 10 and 12, the cars are laid at -10 and -22. When a move or
// the callback fails, the cars further along are not laid.
void BPRailwayTrain::layConsist(BPRailwayTrain *endCar, int end, BPRailwayTrackIterator &it,
                                const std::function<bool(BPRailwayTrain *, const BPRailwayTrackIterator &)> &lay) {
    CarListHold hold;
    if (!isValidTrain(endCar)) return;
    BPRailwayTrain *previous = endCar;
    BPRailwayTrain *next = endCar->getCoupledTrain(1 - end);
    const size_t limit = static_cast<size_t>(getTrainCount()) + 1;
    for (size_t steps = 0; next != nullptr && next != previous && next != endCar && steps < limit; steps++) {
        float travelled = 0.0f;
        if (!it.move(&travelled, -getCouplingDistance(previous, next))) break;
        if (!lay(next, it)) break;
        previous = next;
        next = next->getCoupledTrain(1 - end);
    }
}

// The car at end 1 keeps its place and the others are laid from it. A lead without a positive
// length is passed over together with its consist.
void BPRailwayTrain::updateConsists() {
    std::vector<BPRailwayTrain *> leads;
    collectLeadTrains(leads);
    for (BPRailwayTrain *car : leads) {
        if (isValidTrain(car) && car->getCarLength() > 0.0f) repositionConsist(car, 1);
    }
}

// ---- look-ahead ----

bool BPRailwayTrain::isBlockedAhead(GLKVector3 *direction) const {
    // One walk over the list under its lock, which keeps the cars it meets whole.
    CarListHold hold;
    // Set before the first return, so the caller gets a zero vector when there is no driving car.
    // Once one is found its direction is handed out, even if the tests below then return false.
    if (direction != nullptr) *direction = GLKVector3Make(0.0f, 0.0f, 0.0f);
    BPRailwayTrain *driving = getDrivingCar();
    if (driving == nullptr) return false;
    const GLKVector3 d = driving->getDrivingDirection();
    if (direction != nullptr) *direction = d;
    const float length = driving->getCarLength();
    // Written as negated comparisons so that NaN is refused too, before the vector is normalized.
    if (!(GLKVector3Length(d) > 0.0f) || !(length > 0.0f)) return false;
    const GLKVector3 u = GLKVector3Normalize(d);
    const GLKVector3 p = driving->getPosition();
    const GLKVector3 q = GLKVector3Add(p, GLKVector3MultiplyScalar(u, length));
    // The driving car's own consist is collected once (into a list kept
    // between frames).
    thread_local std::vector<BPRailwayTrain *> own;
    collectConsist(driving, own);
    const size_t count = static_cast<size_t>(getTrainCount());
    for (size_t i = 0; i < count; i++) {
        BPRailwayTrain *t = getListedTrain(i);
        // Cars of the same consist are left out, since a coupled neighbour within one car length
        // would otherwise count as an obstacle.
        if (t == nullptr || t == driving || std::find(own.begin(), own.end(), t) != own.end()) continue;
        GLKVector3 hit = p;
        float distance = 0.0f;
        if (!t->intersectRay(&hit, &distance, p, q) || !(distance < length)) continue;
        const GLKVector3 toHit = GLKVector3Subtract(hit, p);
        const float reach = GLKVector3Length(toHit);
        // The dot product is the cosine of the angle to the driving direction, so a hit counts
        // within 60 degrees. A hit at the start point has no direction and is ignored.
        if (reach > 0.0f && GLKVector3DotProduct(GLKVector3MultiplyScalar(toHit, 1.0f / reach), u) > 0.5f) return true;
    }
    return false;
}

// ---- line peak ----

float BPRailwayTrain::findLinePeak(BPRailwayPathPipe **track, float *time) const {
    // Returns the height span of the line. The outputs are written only when a peak is found, so
    // callers must set them beforehand.
    BPPathPipeIterator *it = findIterator();
    if (it == nullptr) return 0.0f;
    if (auto *proxy = dynamic_cast<BPRailwayTrackProxy *>(it->getPathPipe())) {
        // A proxy is one pipe along the whole line.
        const float end = proxy->getEndTime();
        float lowTime = 0.0f, highTime = 0.0f;
        const float span = proxy->getHeightRange(lowTime, highTime, 0.0f, end, end / 100.0f);
        if (span > 0.0f) {
            if (track != nullptr) *track = proxy;
            if (time != nullptr) *time = highTime;
        }
        return span;
    }
    BPRailwayTrack *on = dynamic_cast<BPRailwayTrack *>(it->getPathPipe());
    if (on == nullptr) return 0.0f;
    BPRailwayTrack *first = on->getFirstTrack();
    if (first == nullptr) return -INFINITY;
    float lowest = FLT_MAX, highest = -FLT_MAX, highestTime = 0.0f;
    BPRailwayTrack *lowestTrack = nullptr, *highestTrack = nullptr;
    std::set<const BPRailwayTrack *> visited;
    // The visited set ends the walk on a line that closes into a loop.
    for (BPRailwayTrack *t = first; t != nullptr && visited.insert(t).second; t = t->getNextTrack()) {
        const float end = t->getEndTime();
        float lowTime = 0.0f, highTime = 0.0f;
        t->getHeightRange(lowTime, highTime, 0.0f, end, end / 100.0f);
        // Heights are compared across tracks, so they are read as positions: tracks spanning 0 to
        // 4 and 3 to 9 give a span of 9 with the peak on the second.
        const float low = t->getTimePosition(lowTime).y;
        const float high = t->getTimePosition(highTime).y;
        if (low < lowest) {
            lowest = low;
            lowestTrack = t;
        }
        if (high > highest) {
            highest = high;
            highestTrack = t;
            highestTime = highTime;
        }
    }
    if (highestTrack != nullptr && lowestTrack != nullptr) {
        if (track != nullptr) *track = highestTrack;
        if (time != nullptr) *time = highestTime;
    }
    return highest - lowest;
}

void BPRailwayTrain::moveToLinePeak() {
    BPRailwayPathPipe *track = nullptr;
    float time = 0.0f;
    const float span = findLinePeak(&track, &time);
    // This turns away a flat line, a missing iterator and the -INFINITY of a line without a first
    // track.
    if (!(span > 0.0f) || track == nullptr) return;
    placeOnPath(track, false, time);
    // Comes before the move, because moveConsist uncouples neighbours that stand too far apart.
    repositionConsist(this, 1);
    moveConsist(this, 1.0f);
}
