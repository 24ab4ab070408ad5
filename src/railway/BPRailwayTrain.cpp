/*
 * Keeps the program-wide list of railway cars and lets them couple into consists, drive, be
 * dragged and be laid on track. A coupling joins one car's front (end 1) to another's rear (end
 * 0); driving orders go to the first locomotive counted from the lead car, and the backward flag
 * is spread along the consist. The list, the position grid and the selected, active and dragged
 * cars share one re-entrant lock. A car made for a track or behind another car takes its place
 * later, in setupOnGLThread.
 */
#include "railway/BPRailwayTrain.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>

#include "core/CLiveRegistry.h"
#include "core/CMisc.h"
#include "physics/BPPathPipeIterator.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2NodeLink.h"
#include "railway/BPRailwayPathPipe.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrackIterator.h"

namespace {

// The car list and what hangs on it. The window's thread makes cars (and
// may delete them) while the drawing thread walks and moves them, so all of
// it is guarded by one lock, which also guards where live cars stand on their
// tracks (their iterators). A walk takes it once for the whole walk; it is
// re-entrant because walks call one another. Under it a walk calls members of
// the cars it finds live by (pointer, id): `delete` of a car takes the lock
// before its first destructor runs (willBeDeleted), so the car stays whole
// until the walk ends.
struct TrainRegistry {
    struct Entry {
        BPRailwayTrain *car;
        // The id tells the car from a later object made at the same address.
        int64_t id;
    };
    std::recursive_mutex lock;
    std::vector<Entry> list;
    // The two maps mirror each other, cell to cars and car to cell, so a car can be taken out
    // without searching the whole grid. Entries must be added and removed in both.
    std::multimap<uint64_t, BPRailwayTrain *> grid;
    std::multimap<BPRailwayTrain *, uint64_t> gridOfTrain;
    // These three are bare pointers: a car's destructor clears those that name it, and the getters
    // check that the car is live before handing it out.
    BPRailwayTrain *selected = nullptr;
    BPRailwayTrain *active = nullptr;
    BPRailwayTrain *dragging = nullptr;
};

TrainRegistry &trainRegistry() {
    // The registry is never deleted, so cars destroyed while the program exits still find the lock
    // and the list.
    static TrainRegistry *instance = new TrainRegistry;
    return *instance;
}

using TrainHold = std::lock_guard<std::recursive_mutex>;

// An entry of the list whose car this thread may use: made whole and shown,
// and not being deleted by another thread. Called under the lock.
bool isUsable(const TrainRegistry::Entry &entry) { return GLES2Object::isLiveObject(entry.car, entry.id); }

CLiveRegistry<BPRailwayTrain> &liveTrains() { return CLiveRegistry<BPRailwayTrain>::shared(); }

constexpr float kCellSize = 20.0f;
constexpr uint32_t kCellBias = 0x8fffffffu;

// One grid coordinate: 20 x trunc(v / 20), the value clamped to the 32-bit
// range first (NaN as 0), plus the bias, wrapping in 32 bits.
uint32_t trainCellCoordinate(float v) {
    // Rounding goes towards zero: 45 gives 40 and -45 gives -40, but -15 and 15 both give 0, so
    // the cell around zero is twice as wide as the others.
    double cell = std::isnan(v) ? 0.0 : std::trunc(static_cast<double>(v) / kCellSize) * kCellSize;
    // The clamp is done in double, which holds both limits exactly; converting a value outside the
    // range to a 32-bit integer would be undefined.
    cell = std::clamp(cell, static_cast<double>(std::numeric_limits<int32_t>::min()),
                      static_cast<double>(std::numeric_limits<int32_t>::max()));
    return static_cast<uint32_t>(static_cast<int32_t>(cell)) + kCellBias;
}

// The subtraction wraps like the addition did, and reading the result as signed brings negative
// values back, so -40 comes out as -40.
float cellValue(uint32_t coordinate) { return static_cast<float>(static_cast<int32_t>(coordinate - kCellBias)); }

// Visits the cars of a consist from `from` towards `direction` (1 front, 0
// rear), `from` first; stops at the free end, at a neighbour that is gone and
// on coming back to the start (then true: the consist is a ring). The
// visitor returns false to stop.
template <class Visit> bool walkConsist(const BPRailwayTrain *from, int direction, Visit &&visit) {
    TrainHold hold(trainRegistry().lock);
    const BPRailwayTrain *car = from;
    // A walk could enter a loop that does not contain its start and would then never meet `from`
    // again. The bound ends it: with 5 listed cars at most 6 visits are made.
    const size_t limit = trainRegistry().list.size() + 1;
    for (size_t steps = 0; car != nullptr && steps < limit; steps++) {
        // The visit comes before the links are read, so a visitor that changes the car's links
        // also changes where the walk goes next.
        if (!visit(const_cast<BPRailwayTrain *>(car))) return false;
        if (!car->isEndCoupled(direction)) return false;
        const BPRailwayTrain *next = car->getCoupledTrain(direction);
        if (next == from) return true;
        if (next == nullptr || next == car) return false;
        car = next;
    }
    return false;
}

// The car a trainRegistry slot holds while it is live; a dead one is forgotten.
BPRailwayTrain *liveOrCleared(BPRailwayTrain *&slot) {
    TrainHold hold(trainRegistry().lock);
    // The slot is a reference into the registry, so the test and the clearing must happen under
    // the same lock, or another thread could set a new car in between.
    if (!BPRailwayTrain::isValidTrain(slot)) slot = nullptr;
    return slot;
}

GLKVector3 zeroVector() { return GLKVector3Make(0.0f, 0.0f, 0.0f); }

} // namespace

// ---- construction ----

BPRailwayTrain::BPRailwayTrain(const char *modelPath, const char *wheelPath, GLKVector3 position, float mass,
                               GLKVector3 forwardAxis, BPRailwayTrain *frontTrain, BPRailwayTrack *track)
    : BPPathPipeCar(modelPath, 2, BPPathPipeCar::getDefaultWheelParameters(), position, GLKVector3Make(1, 1, 1), mass,
                    forwardAxis) {
    setWheelModelPath(wheelPath != nullptr ? wheelPath : "");
    setDragMode(4);
    resetDefaultSpeed();
    _coupling_link = std::make_unique<GLES2NodeLink>(this);
    // The place is only noted here; setupOnGLThread checks that the front car or track is still
    // live and then uses it.
    _pending_front_train = frontTrain;
    _pending_track = track;
    TrainRegistry &r = trainRegistry();
    TrainHold hold(r.lock);
    // The car is listed last, when its coupling link exists, because walks on other threads read
    // that link. A refused entry keeps the car from being listed twice.
    if (liveTrains().enter(this, getObjectId())) r.list.push_back({this, getObjectId()});
}

BPRailwayTrain::BPRailwayTrain(const char *modelPath, const char *wheelPath, GLKVector3 position, float mass,
                               GLKVector3 forwardAxis)
    : BPRailwayTrain(modelPath, wheelPath, position, mass, forwardAxis, nullptr, nullptr) {}

BPRailwayTrain::BPRailwayTrain(const char *modelPath, BPRailwayTrack *track, const char *wheelPath, GLKVector3 position,
                               float mass, GLKVector3 forwardAxis)
    : BPRailwayTrain(modelPath, wheelPath, position, mass, forwardAxis, nullptr, nullptr) {
    // This runs after the delegated constructor, so the car is already in the list that is
    // searched and has to skip itself there.
    setPendingPlace(nullptr, track);
}

// Decides what the car will join. A given front car wins over the track; a track that already
// carries a car is replaced by the last car of that consist; otherwise the track is kept. At most
// one of the two pending pointers is set afterwards.
void BPRailwayTrain::setPendingPlace(BPRailwayTrain *front, BPRailwayTrack *track) {
    _pending_front_train = front;
    _pending_track = nullptr;
    if (front != nullptr || track == nullptr) return;
    // Other threads may be moving or deleting the cars looked at.
    TrainRegistry &r = trainRegistry();
    TrainHold hold(r.lock);
    for (const TrainRegistry::Entry &entry : r.list) {
        BPRailwayTrack *on = nullptr;
        if (entry.car != this && isUsable(entry) && entry.car->getTrackPosition(&on, nullptr, nullptr) &&
            on == track) {
            _pending_front_train = entry.car->getLastTrain();
            return;
        }
    }
    _pending_track = track;
}

BPRailwayTrain::BPRailwayTrain(const char *modelPath, BPRailwayTrain *frontTrain, const char *wheelPath,
                               GLKVector3 position, float mass, GLKVector3 forwardAxis)
    : BPRailwayTrain(modelPath, wheelPath, position, mass, forwardAxis, frontTrain, nullptr) {}

BPRailwayTrain::~BPRailwayTrain() {
    {
        // A car made for a track walks this consist under the same lock.
        TrainHold hold(trainRegistry().lock);
        // Both neighbours are let go while the link still exists; the link is destroyed only after
        // that, still under the lock, so no walk meets it half gone.
        uncouple(0);
        uncouple(1);
        _coupling_link.reset();
    }
    // Takes the highlight off whatever a drag had marked for this car.
    detachObject();
    TrainRegistry &r = trainRegistry();
    TrainHold hold(r.lock);
    if (r.active == this) r.active = nullptr;
    if (r.selected == this) r.selected = nullptr;
    if (r.dragging == this) r.dragging = nullptr;
    // The grid holds bare pointers, so its entries must go before the car's memory does.
    removeGridEntries();
    liveTrains().remove(this);
    r.list.erase(std::remove_if(r.list.begin(), r.list.end(),
                                [this](const TrainRegistry::Entry &entry) { return entry.car == this; }),
                 r.list.end());
}

void BPRailwayTrain::willBeDeleted() {
    // Other threads stopped seeing this car as live a moment ago; a walk that
    // found it before ends before its destructors start.
    { TrainHold hold(trainRegistry().lock); }
    BPPathPipeCar::willBeDeleted();
}

bool BPRailwayTrain::placeOnPath(BPPathPipe *pipe, bool reverse, float time) {
    // Other cars copy this car's iterator to find their own places, so it is changed only under
    // the lock that guards those reads.
    TrainHold hold(trainRegistry().lock);
    return BPPathPipeCar::placeOnPath(pipe, reverse, time);
}

bool BPRailwayTrain::leaveGonePath() {
    // Asked every frame: the piece is looked at before the registry's lock.
    BPPathPipeIterator *iterator = getIterator();
    // The common case, a piece that still exists, ends here without waiting for the lock.
    if (iterator == nullptr || !iterator->isPathPipeGone()) return false;
    TrainHold hold(trainRegistry().lock);
    if (!BPPathPipeCar::leaveGonePath()) return false;
    // A neighbour on a live path would lay this car back on the rails behind
    // it (or push it along them); one whose piece went too stays coupled.
    for (int end = 0; end < 2; end++) {
        BPRailwayTrain *neighbour = neighbourAt(end);
        if (neighbour != nullptr && neighbour->getPathPosition(nullptr, nullptr, nullptr)) uncouple(end);
    }
    return true;
}

// The speed follows the track width in force at the time of the call: a width of 4 gives 8.
void BPRailwayTrain::resetDefaultSpeed() { _default_speed = 2.0f * BPRailwayPathPipe::parameters().track_width; }

// ---- driving ----

void BPRailwayTrain::driveForward() { drive(false); }

void BPRailwayTrain::driveBackward() { drive(true); }

// The order reaches the whole train whichever car is asked, but the speed used is the default of
// the asked car, not of the locomotive. A consist without a locomotive ignores it.
void BPRailwayTrain::drive(bool backward) {
    BPRailwayTrain *loco = getFirstLocomotive();
    if (loco == nullptr) return;
    loco->setDriveBackward(backward);
    loco->start(_default_speed);
    loco->setReversed(backward);
}

BPRailwayTrack *BPRailwayTrain::getCurrentTrack() const {
    BPRailwayTrack *track = nullptr;
    // Null also means a car on a path that is not a track piece, not just one off the rails.
    return getTrackPosition(&track, nullptr, nullptr) ? track : nullptr;
}

void BPRailwayTrain::start(float speed) {
    BPRailwayTrain *loco = getFirstLocomotive();
    // The base class is named on purpose: a plain start() on the locomotive would find the same
    // locomotive again and call itself without end.
    if (loco != nullptr) loco->BPPathPipeCar::start(speed);
}

void BPRailwayTrain::toggleDirection() {
    BPRailwayTrain *loco = getFirstLocomotive();
    // A standing train has no direction to turn, so its flag stays as it is too.
    if (loco == nullptr || loco->getSignedSpeed() == 0.0f) return;
    loco->BPPathPipeCar::toggleDirection();
    // The cars' shared flag has to follow the locomotive's new direction, since the driving car
    // and the travel direction are worked out from it.
    setDriveBackward(!isDriveBackward());
}

// ---- coupling ----

BPRailwayTrain *BPRailwayTrain::neighbourAt(int end) const {
    if (!_coupling_link || (end != 0 && end != 1)) return nullptr;
    GLES2Object *owner = _coupling_link->getLinkedOwner(end);
    BPRailwayTrain *train = dynamic_cast<BPRailwayTrain *>(owner);
    // A link may still name a car that another thread is deleting; such a neighbour counts as
    // gone.
    return isValidTrain(train) ? train : nullptr;
}

bool BPRailwayTrain::couple(int end, BPRailwayTrain *other) {
    // Walks of a consist on other threads read the links under this lock.
    TrainHold hold(trainRegistry().lock);
    if (!_coupling_link || (end != 0 && end != 1) || !isValidTrain(other) || other == this) return false;
    // Ends pair front to rear: end 1 of this car needs end 0 of the other. Walks rely on this, as
    // they leave each car by the same end number.
    if (!isEndFree(end) || !other->isEndFree(1 - end)) return false;
    GLES2NodeLink *link = other->_coupling_link.get();
    // Two cars already joined at one end are not joined at the other as well, which would close a
    // ring of two.
    if (link == nullptr || _coupling_link->getLink(0) == link || _coupling_link->getLink(1) == link) return false;
    return _coupling_link->connect(end, link);
}

bool BPRailwayTrain::uncouple(int end) {
    TrainHold hold(trainRegistry().lock);
    if (!_coupling_link || (end != 0 && end != 1)) return false;
    BPRailwayTrain *neighbour = neighbourAt(end);
    // The link is cut only when both cars see it as taken; with a neighbour that is no longer live
    // the answer is false.
    if (neighbour == nullptr || !isEndCoupled(end) || !neighbour->isEndCoupled(1 - end)) return false;
    return _coupling_link->disconnect(end);
}

bool BPRailwayTrain::isEndFree(int end) const {
    if (!_coupling_link || (end != 0 && end != 1)) return false;
    return _coupling_link->isLinkFree(end);
}

bool BPRailwayTrain::isCoupled() const { return isEndCoupled(0) || isEndCoupled(1); }

bool BPRailwayTrain::isEndCoupled(int end) const {
    if (!_coupling_link || (end != 0 && end != 1)) return false;
    // This is not simply the opposite of isEndFree for callers: with an end number other than 0 or
    // 1, or with no link, both answer false.
    return !isEndFree(end);
}

BPRailwayTrain *BPRailwayTrain::getRearTrain() const { return getCoupledTrain(0); }

BPRailwayTrain *BPRailwayTrain::getFrontTrain() const { return getCoupledTrain(1); }

BPRailwayTrain *BPRailwayTrain::getCoupledTrain(int end) const {
    // A free end answers with the car itself, while a taken end whose neighbour is gone answers
    // null. Loops along a consist must test for both.
    if (!isEndCoupled(end)) return const_cast<BPRailwayTrain *>(this);
    return neighbourAt(end);
}

BPRailwayTrain *BPRailwayTrain::getLeadTrain() const { return getEndTrain(1); }

BPRailwayTrain *BPRailwayTrain::getLastTrain() const { return getEndTrain(0); }

// In a consist A, B, C with C in front, asking B for end 1 gives C and for end 0 gives A. A car on
// its own is its own end, both ways.
BPRailwayTrain *BPRailwayTrain::getEndTrain(int end) const {
    if (end != 0 && end != 1) return const_cast<BPRailwayTrain *>(this);
    // A ring has no end: the walk comes back to this car.
    BPRailwayTrain *last = nullptr;
    const bool ring = walkConsist(this, end, [&last](BPRailwayTrain *car) {
        last = car;
        return true;
    });
    return ring ? const_cast<BPRailwayTrain *>(this) : last;
}

bool BPRailwayTrain::isLeadTrain() const { return !isEndCoupled(1); }

bool BPRailwayTrain::isLastTrain() const { return !isEndCoupled(0); }

bool BPRailwayTrain::isDrivingHead() const {
    // A train driving backward is led by its rear car, so the end that must be uncoupled depends
    // on the flag.
    const bool head = _drive_backward ? isLastTrain() : isLeadTrain();
    // The car's own flag is looked at first, which saves a walk along the consist for a
    // locomotive.
    return head && (_is_locomotive || getLocomotive() != nullptr);
}

BPRailwayTrain *BPRailwayTrain::getDrivingCar() const {
    if (getLocomotive() == nullptr) return nullptr;
    BPRailwayTrain *lead = getLeadTrain();
    if (lead == nullptr) return nullptr;
    // The lead car's flag decides for the consist, not the flag of the car that was asked.
    return lead->isDriveBackward() ? getLastTrain() : lead;
}

GLKVector3 BPRailwayTrain::getDrivingDirection() const {
    BPRailwayTrain *driving = getDrivingCar();
    if (driving == nullptr) return zeroVector();
    GLKVector3 forward = driving->getWorldForwardAxis();
    // The car's axis still points to the front of the train, so it is turned round when the rear
    // car leads.
    return driving->isDriveBackward() ? GLKVector3Negate(forward) : forward;
}

bool BPRailwayTrain::isHeadEndFree() const { return isEndFree(headEnd()); }

bool BPRailwayTrain::isTailEndFree() const { return isEndFree(1 - headEnd()); }

BPRailwayTrain *BPRailwayTrain::getHeadTrain() const { return getEndTrain(headEnd()); }

BPRailwayTrain *BPRailwayTrain::getTailTrain() const { return getEndTrain(1 - headEnd()); }

GLKVector3 BPRailwayTrain::getTravelDirection() const {
    BPPathPipe *pipe = nullptr;
    float time = 0.0f;
    bool reverse = false;
    if (!getPathPosition(&pipe, &time, &reverse) || pipe == nullptr) return zeroVector();
    GLKVector3 t = pipe->getTimeTangent(time);
    // The car may stand against the path's own direction. This turn and the one for driving
    // backward cancel out: a reversed car driving backward travels along the plain tangent.
    if (reverse) t = GLKVector3Negate(t);
    // Height is dropped before scaling, so the result has unit length on a slope too; a vertical
    // tangent stays zero.
    t.y = 0.0f;
    const float length = std::sqrt(t.x * t.x + t.z * t.z);
    if (length > 0.0f) t = GLKVector3MultiplyScalar(t, 1.0f / length);
    return _drive_backward ? GLKVector3Negate(t) : t;
}

GLKVector3 BPRailwayTrain::getReverseTravelDirection() const { return GLKVector3Negate(getTravelDirection()); }

// ---- locomotives ----

BPRailwayTrain *BPRailwayTrain::getLocomotive() const {
    BPRailwayTrain *lead = getLeadTrain();
    BPRailwayTrain *found = nullptr;
    // The search runs from the front to the rear and stops at the first locomotive. With a null
    // lead car nothing is visited and the result is null.
    walkConsist(lead, 0, [&found](BPRailwayTrain *car) {
        if (car->isLocomotive()) found = car;
        return found == nullptr;
    });
    return found;
}

BPRailwayTrain *BPRailwayTrain::getFirstLocomotive() const { return getLocomotive(); }

// Of two locomotives in one consist only the one nearer the front is the main one.
bool BPRailwayTrain::isMainLocomotive() const { return _is_locomotive && getFirstLocomotive() == this; }

BPRailwayTrain *BPRailwayTrain::setDriveBackward(bool flag) {
    // The flag is set here as well because the walk reaches this car only if the lead car was
    // found.
    _drive_backward = flag;
    walkConsist(getLeadTrain(), 0, [flag](BPRailwayTrain *car) {
        car->_drive_backward = flag;
        return true;
    });
    return getLastTrain();
}

// ---- attached objects ----

void BPRailwayTrain::attachObject(GLES2Object *object) {
    // The old object loses its highlight first, even when the new one is then refused.
    detachObject();
    if (object == nullptr || !GLES2Object::isLiveObject(object)) return;
    _attached_object = object;
    // The id is kept so that detachObject does not touch a newer object at the same address.
    _attached_object_id = object->getObjectId();
    object->setHighlighted(true);
}

void BPRailwayTrain::detachObject() {
    if (GLES2Object::isLiveObject(_attached_object, _attached_object_id)) _attached_object->setHighlighted(false);
    _attached_object = nullptr;
    _attached_object_id = 0;
}

// ---- registries ----

bool BPRailwayTrain::isValidTrain(const void *train) {
    // A car another thread is still making or already deleting is not live here.
    return train != nullptr && liveTrains().contains(train) && GLES2Object::isLiveObject(train);
}

// The list is a copy and the lock is given back on return. A caller that goes on to use the cars
// while other threads may delete them needs a CarListHold around both steps.
std::vector<BPRailwayTrain *> BPRailwayTrain::getTrainList() {
    TrainRegistry &r = trainRegistry();
    TrainHold hold(r.lock);
    std::vector<BPRailwayTrain *> out;
    out.reserve(r.list.size());
    for (const TrainRegistry::Entry &entry : r.list) {
        if (isUsable(entry)) out.push_back(entry.car);
    }
    return out;
}

// Keeps the registry locked for as long as the object lives, so indexes stay steady across
// getTrainCount and getListedTrain. Those calls lock again, which the re-entrant lock allows on
// the same thread.
BPRailwayTrain::CarListHold::CarListHold() { trainRegistry().lock.lock(); }

BPRailwayTrain::CarListHold::~CarListHold() { trainRegistry().lock.unlock(); }

BPRailwayTrain *BPRailwayTrain::getListedTrain(size_t index) {
    TrainRegistry &r = trainRegistry();
    TrainHold hold(r.lock);
    // An index within the count can still give null, for a car that is being made or deleted, so
    // loops by index must skip nulls.
    if (index >= r.list.size() || !isUsable(r.list[index]) || !isValidTrain(r.list[index].car)) return nullptr;
    return r.list[index].car;
}

int BPRailwayTrain::getTrainCount() {
    TrainRegistry &r = trainRegistry();
    TrainHold hold(r.lock);
    // Every entry counts, usable or not: this is the bound for getListedTrain, and getTrainList
    // may return fewer cars.
    return static_cast<int>(r.list.size());
}

void BPRailwayTrain::collectLeadTrains(std::vector<BPRailwayTrain *> &out) {
    out.clear();
    TrainRegistry &r = trainRegistry();
    TrainHold hold(r.lock);
    for (const TrainRegistry::Entry &entry : r.list) {
        // A car on its own is its own lead. Each open consist adds one car, and a closed ring adds
        // none because no front end is free.
        if (isUsable(entry) && isValidTrain(entry.car) && entry.car->isLeadTrain()) out.push_back(entry.car);
    }
}

void BPRailwayTrain::driveAllForward() {
    // The cars stay whole while they are driven: a deletion takes this lock first.
    TrainHold hold(trainRegistry().lock);
    std::vector<BPRailwayTrain *> leads;
    // Driving acts on a whole consist, so one call per lead is enough; calling every car would
    // only repeat the order.
    collectLeadTrains(leads);
    for (BPRailwayTrain *car : leads) {
        if (isValidTrain(car)) car->driveForward();
    }
}

void BPRailwayTrain::stopAll() {
    TrainHold hold(trainRegistry().lock);
    std::vector<BPRailwayTrain *> leads;
    collectLeadTrains(leads);
    for (BPRailwayTrain *car : leads) {
        if (!isValidTrain(car)) continue;
        car->stop();
        // A coasting car ignores the driving part of a click, so the flag must go for the stopped
        // train to answer clicks again.
        car->setCoasting(false);
    }
}

int BPRailwayTrain::makeTrainIndexMap(std::map<BPRailwayTrain *, int> &out) {
    out.clear();
    TrainRegistry &r = trainRegistry();
    TrainHold hold(r.lock);
    for (size_t i = 0; i < r.list.size(); i++) {
        // The numbers are list positions, the ones getListedTrain takes, so skipped cars leave
        // gaps: of three entries with the second unusable, the map holds 0 and 2 and the result is
        // 3.
        if (isUsable(r.list[i]) && isValidTrain(r.list[i].car)) out[r.list[i].car] = static_cast<int>(i);
    }
    return static_cast<int>(r.list.size());
}

BPRailwayTrain *BPRailwayTrain::getSelectedTrain() { return liveOrCleared(trainRegistry().selected); }

void BPRailwayTrain::setSelectedTrain(BPRailwayTrain *train) {
    TrainHold hold(trainRegistry().lock);
    // An invalid car clears the selection, whereas setActiveTrain keeps the earlier car in that
    // case.
    trainRegistry().selected = isValidTrain(train) ? train : nullptr;
}

BPRailwayTrain *BPRailwayTrain::getActiveTrain() {
    TrainRegistry &r = trainRegistry();
    TrainHold hold(r.lock);
    if (r.active == nullptr && !r.list.empty() && isUsable(r.list.front()) && isValidTrain(r.list.front().car)) {
        // With nobody active, the lead of the first listed car is chosen and stored, so later
        // calls give the same car until it is changed or gone.
        r.active = r.list.front().car->getLeadTrain();
    }
    return liveOrCleared(r.active);
}

void BPRailwayTrain::setActiveTrain(BPRailwayTrain *train) {
    TrainHold hold(trainRegistry().lock);
    if (isValidTrain(train)) trainRegistry().active = train;
}

BPRailwayTrain *BPRailwayTrain::getDraggingTrain() { return liveOrCleared(trainRegistry().dragging); }

void BPRailwayTrain::setDraggingTrain(BPRailwayTrain *train) {
    TrainHold hold(trainRegistry().lock);
    trainRegistry().dragging = isValidTrain(train) ? train : nullptr;
}

bool BPRailwayTrain::isCoupledWith(const BPRailwayTrain *a, const BPRailwayTrain *b) {
    if (!isValidTrain(a) || !isValidTrain(b) || a == b) return false;
    bool found = false;
    // The car may lie on either side of a, so the consist is walked from a to the front and, if
    // needed, to the rear.
    for (int direction = 0; direction < 2 && !found; direction++) {
        walkConsist(a, direction, [b, &found](BPRailwayTrain *car) {
            found = car == b;
            return !found;
        });
    }
    return found;
}

float BPRailwayTrain::getCouplingDistance(const BPRailwayTrain *a, const BPRailwayTrain *b) {
    if (a == nullptr || b == nullptr) return 0.0f;
    // The distance runs from centre to centre: lengths of 10 and 14 with a gap of 1 give 5 + 7 + 1
    // = 13.
    return 0.5f * a->getCarLength() + 0.5f * b->getCarLength() + getCouplingGap();
}

float BPRailwayTrain::getCouplingGap() { return 0.5f * BPRailwayPathPipe::getLaneWidth(); }

bool BPRailwayTrain::reverseConsist(BPRailwayTrain *train) {
    if (!isValidTrain(train)) return false;
    BPRailwayTrain *last = train->getLastTrain();
    if (last == nullptr) return false;
    // Collected first: swapping the ends turns the direction the walk follows.
    std::vector<BPRailwayTrain *> cars;
    walkConsist(last, 1, [&cars](BPRailwayTrain *car) {
        cars.push_back(car);
        return true;
    });
    // Every car has to be swapped, since a coupling joins a front to a rear and a half-turned
    // consist would join two fronts. This function lays no car anew; front and rear only trade
    // names.
    for (BPRailwayTrain *car : cars) car->_coupling_link->swapEnds();
    return true;
}

void BPRailwayTrain::throwOffTrack(BPRailwayTrain *train, GLKVector3 velocity) {
    if (!isValidTrain(train)) return;
    // This has to be asked before the car is uncoupled, because afterwards its front is free and
    // any car would count as a lead.
    if (train->isLeadTrain()) train->stop();
    train->uncouple(0);
    train->uncouple(1);
    // The car leaves the path before physics takes it over, and it stops being kinematic before it
    // is given its velocity.
    train->placeOnPath(nullptr, false, 0.0f);
    train->setKinematic(false);
    train->setLinearVelocity(velocity);
}

// ---- places on the track ----

bool BPRailwayTrain::getTrackPosition(BPRailwayTrack **track, float *time, bool *reverse) const {
    // The values go into locals first, so the caller's variables stay untouched on failure; each
    // output pointer may be null.
    BPPathPipe *pipe = nullptr;
    float t = 0.0f;
    bool r = false;
    if (!getPathPosition(&pipe, &t, &r)) return false;
    BPRailwayTrack *piece = dynamic_cast<BPRailwayTrack *>(pipe);
    if (piece == nullptr) return false;
    if (track != nullptr) *track = piece;
    if (time != nullptr) *time = t;
    if (reverse != nullptr) *reverse = r;
    return true;
}

bool BPRailwayTrain::getCouplingPosition(BPRailwayTrain *other, int end, BPRailwayTrack **track, float *time,
                                         bool *reverse) const {
    if (!isValidTrain(other)) return false;
    // The search moves a copy of the other car's iterator, so that car itself stays where it is.
    std::unique_ptr<BPRailwayTrackIterator> it = other->copyIterator();
    if (!it) return false;
    // A place in front lies at a positive distance along the other car's path, one behind at a
    // negative distance.
    const float distance = getCouplingDistance(this, other) * (end == 1 ? 1.0f : -1.0f);
    float travelled = 0.0f;
    // A product below zero means the iterator went the wrong way: asked for -13, a travel of 2 is
    // refused, while -13 is accepted.
    if (!it->move(&travelled, distance) || travelled * distance < 0.0f) return false;
    BPRailwayTrack *piece = dynamic_cast<BPRailwayTrack *>(it->getPathPipe());
    if (piece == nullptr) return false;
    if (track != nullptr) *track = piece;
    if (time != nullptr) *time = it->getTime();
    if (reverse != nullptr) *reverse = it->isReverse();
    return true;
}

bool BPRailwayTrain::findTrackAlongPath(BPRailwayTrack *track, float *time, bool *reverse, float step,
                                        float range) const {
    // A zero step would never get anywhere.
    if (track == nullptr || range == 0.0f || step == 0.0f || !std::isfinite(step)) return false;
    std::unique_ptr<BPRailwayTrackIterator> it = copyIterator();
    if (!it) return false;
    float covered = 0.0f;
    // The piece the car stands on is not tested before the first step. With a range of 10 and a
    // step of 3 it looks at 3, 6, 9 and 12, so the last look may lie beyond the range.
    while (covered < std::fabs(range)) {
        float travelled = 0.0f;
        if (!it->move(&travelled, step)) return false;
        // The asked step is counted, not the distance travelled, so the loop ends for every finite
        // range. A piece shorter than the step can be passed over unseen.
        covered += std::fabs(step);
        if (it->getPathPipe() == track) {
            if (time != nullptr) *time = it->getTime();
            if (reverse != nullptr) *reverse = it->isReverse();
            return true;
        }
    }
    return false;
}

bool BPRailwayTrain::placeInFrontOf(BPRailwayTrain *other) { return placeAtEndOf(other, 1); }

bool BPRailwayTrain::placeBehind(BPRailwayTrain *other) { return placeAtEndOf(other, 0); }

bool BPRailwayTrain::placeAtEndOf(BPRailwayTrain *other, int end) {
    if (!isValidTrain(other)) return false;
    // The place is measured from the outermost car of the other consist, so any of its cars may be
    // passed in.
    BPRailwayTrain *e = other->getEndTrain(end);
    BPRailwayTrack *track = nullptr;
    float time = 0.0f;
    bool reverse = false;
    if (e == nullptr || !getCouplingPosition(e, end, &track, &time, &reverse)) return false;
    // This only lays the car down; coupling is left to the caller.
    placeOnPath(track, reverse, time);
    return true;
}

void BPRailwayTrain::moveBy(GLKVector3 offset) {
    stop();
    translate(offset);
}

void BPRailwayTrain::putOnTrack(BPRailwayTrack *track) {
    // Half the end time is the middle of the piece by path time: an end time of 4 gives 2.
    if (BPRailwayTrack::isValidTrack(track)) putOnTrackAt(track, 0.5f * track->getEndTime());
}

void BPRailwayTrain::putOnTrackAt(BPRailwayTrack *track, float time) {
    if (!BPRailwayTrack::isValidTrack(track) || !GLES2Object::isLiveObject(track)) return;
    TrainRegistry &r = trainRegistry();
    TrainHold hold(r.lock);
    // A car already on this piece keeps its place, even when another time was asked for.
    if (getCurrentTrack() == track) return;
    for (const TrainRegistry::Entry &entry : r.list) {
        if (entry.car != this && isUsable(entry) && isValidTrain(entry.car) && entry.car->getCurrentTrack() == track) {
            // A piece with a car on it is not shared by loose cars: the new one joins the end of
            // that consist, and the asked time is not used.
            attachToTrain(entry.car->getLastTrain());
            return;
        }
    }
    // The old neighbours are let go first, or the car would stay coupled to a train on another
    // piece.
    uncouple(0);
    uncouple(1);
    placeOnPath(track, false, time);
}

void BPRailwayTrain::attachToTrain(BPRailwayTrain *other) {
    if (other == nullptr || other == this || !isValidTrain(other) || isCoupledWith(this, other)) return;
    // Only this car changes trains; the cars it was coupled to stay behind. Its front is then
    // free, as coupleAndPlace demands.
    uncouple(0);
    uncouple(1);
    placeOnPath(nullptr, false, 0.0f);
    coupleAndPlace(this, 1, other->getLastTrain(), 0);
}

// Unlike attachToTrain, this drops no couplings and does not leave the path first, so it does
// nothing when this car's front is already taken.
void BPRailwayTrain::attachToTrainInPlace(BPRailwayTrain *other) {
    if (other == nullptr || other == this || !isValidTrain(other) || isCoupledWith(this, other)) return;
    coupleAndPlace(this, 1, other->getLastTrain(), 0);
}

bool BPRailwayTrain::coupleAndPlace(BPRailwayTrain *a, int endA, BPRailwayTrain *b, int endB) {
    TrainHold hold(trainRegistry().lock);
    if (!isValidTrain(a) || !a->isEndFree(endA) || !isValidTrain(b) || !b->isEndFree(endB)) return false;
    // The place is found before the ends are joined, so a failure, such as the other car being off
    // the rails, leaves both cars uncoupled.
    if (!a->placeAtEndOf(b, endB)) return false;
    a->couple(endA, b);
    // The cars behind a on the far side follow it, each behind the one before.
    BPRailwayTrain *previous = a;
    BPRailwayTrain *c = a->getCoupledTrain(endB);
    const size_t limit = trainRegistry().list.size() + 1;
    // A free end gives back the car itself, so meeting the previous car means the consist has
    // ended. Meeting a means a ring, and the step bound covers other loops.
    for (size_t steps = 0; c != nullptr && c != previous && c != a && steps < limit; steps++) {
        if (!c->placeAtEndOf(previous, endB)) break;
        BPRailwayTrain *next = c->getCoupledTrain(endB);
        previous = c;
        c = next;
    }
    return false;
}

std::unique_ptr<BPRailwayTrackIterator> BPRailwayTrain::copyIterator() const {
    const BPRailwayTrackIterator *own = dynamic_cast<const BPRailwayTrackIterator *>(findIterator());
    if (own == nullptr) return nullptr;
    // The new iterator stays owned here until its kind is known, so a wrong kind is deleted on the
    // early return.
    std::unique_ptr<BPPathPipeIterator> made(const_cast<BPRailwayTrain *>(this)->createIterator());
    BPRailwayTrackIterator *copy = dynamic_cast<BPRailwayTrackIterator *>(made.get());
    if (copy == nullptr) return nullptr;
    // Ownership passes to the pointer that is returned; without the release both would delete the
    // same iterator.
    made.release();
    copy->assign(own);
    return std::unique_ptr<BPRailwayTrackIterator>(copy);
}

// ---- car set-up ----

float BPRailwayTrain::getCarWidth() const {
    const BPRailwayParam param = BPRailwayPathPipe::parameters();
    // With no lanes set the whole width is used, which avoids a division by zero; a width of 6
    // with 2 lanes gives 3.
    return param.lane_count > 0 ? param.track_width / static_cast<float>(param.lane_count) : param.track_width;
}

BPPathPipeIterator *BPRailwayTrain::createIterator() { return new BPRailwayTrackIterator(); }

void BPRailwayTrain::setupModelSize() {
    const float a = BPRailwayPathPipe::parameters().track_width;
    const GLKVector3 forward = getForwardAxis();
    // The limit along the forward axis is the tight one, 4 track widths against 100 for the
    // others: with a width of 2 that is 8 against 200.
    setFitSize(forward.x > forward.z ? GLKVector3Make(4 * a, 100 * a, 100 * a)
                                     : GLKVector3Make(100 * a, 100 * a, 4 * a));
}

void BPRailwayTrain::setupWheelParameters() {
    // A car without a wheel model keeps its wheel values unchanged.
    if (getWheelParameters().modelPath.empty()) return;
    const BPRailwayParam param = BPRailwayPathPipe::parameters();
    WheelParameters &wheels = wheelParameters();
    wheels.width = param.rail_size;
    // Both values come from the track width, so the wheels fit the rails: a width of 2 gives a
    // radius of 1 and a gauge of 2.
    wheels.radius = param.track_width / 2;
    wheels.gauge = param.track_width;
    wheels.extra = param.rail_size / 2;
}

void BPRailwayTrain::setupOnGLThread() {
    setupModelSize();
    setupWheelParameters();
    // Time may have passed since the constructor, so the noted car or track is checked again
    // before it is used.
    if (isValidTrain(_pending_front_train)) {
        BPRailwayTrain *last = _pending_front_train->getLastTrain();
        // The noted car's consist may by now end in this very car, and a car cannot follow itself.
        if (last != nullptr && last != this) coupleAndPlace(this, 1, last, 0);
    } else if (GLES2Object::isLiveObject(_pending_track) && BPRailwayTrack::isValidTrack(_pending_track)) {
        placeOnPath(_pending_track, false, 0.5f * _pending_track->getEndTime());
    }
    // Both are cleared so that a second set-up does not move the car back to its first place.
    _pending_front_train = nullptr;
    _pending_track = nullptr;
    BPPathPipeCar::setupOnGLThread();
}

void BPRailwayTrain::recordContact(BPNode *) {}

// ---- node overrides ----

void BPRailwayTrain::setPosition(float x, float y, float z) {
    BPPathPipeCar::setPosition(x, y, z);
    // The grid entry is made from getPosition, so the base class has to store the new position
    // first.
    renewGridEntry();
}

void BPRailwayTrain::update(GLES2Renderer *renderer, float timeStep) {
    // While any car is being dragged, all cars stand still, not only the dragged one; a time step
    // of zero moves nothing either.
    if (timeStep > 0.0f && getDraggingTrain() == nullptr) BPPathPipeCar::update(renderer, timeStep);
}

void BPRailwayTrain::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    if (isVisible()) BPPathPipeCar::drawGL(renderer, parentMatrix);
}

void BPRailwayTrain::select() {
    BPPathPipeCar::select();
    TrainHold hold(trainRegistry().lock);
    // The selected car itself becomes active, whereas getActiveTrain picks a lead car when it has
    // to choose.
    trainRegistry().active = this;
    setSelectedTrain(this);
}

void BPRailwayTrain::deselect() {
    BPPathPipeCar::deselect();
    TrainRegistry &r = trainRegistry();
    TrainHold hold(r.lock);
    if (r.active == this) r.active = nullptr;
    r.selected = nullptr;
}

int BPRailwayTrain::getDragMode(const GLES2Renderer *) const { return 4; }

bool BPRailwayTrain::clickBegin(GLES2Renderer *renderer, GLKVector3 point) {
    if (renderer == nullptr) return false;
    // The highlight goes even when the click is then refused for the mode or the view.
    detachObject();
    const GLES2ViewType viewType = renderer->getViewType();
    if (renderer->isEditMode() || (viewType != GLES2ViewType::kOverview && viewType != GLES2ViewType::kTop))
        return false;
    // The base class's answer is what the caller gets in every case below; driving or stopping the
    // train does not change it.
    const bool selected = BPPathPipeCar::clickBegin(renderer, point);
    BPRailwayTrain *loco = getFirstLocomotive();
    if (loco == nullptr || isCoasting()) return selected;
    // Speed and direction are read before any driving call, since those calls change them.
    const float speed = loco->getSignedSpeed();
    const bool back = loco->isDriveBackward();
    if (isHeld()) {
        back ? loco->driveForward() : loco->driveBackward();
        GLKVector3 f = getWorldForwardAxis();
        // The printed vector is turned by the old direction, the one the train had before this
        // click.
        if (back) f = GLKVector3Negate(f);
        setHeld(false);
        CMisc::Print("BPRailwayTrain::clickBegin driveBackward=[%d]->[%d] forwardVec[%f,%f,%f]\n", back ? 1 : 0,
                     loco->isDriveBackward() ? 1 : 0, f.x, f.y, f.z);
    } else if (speed != 0.0f) {
        // A click on a running train only stops it; turning it round takes another click.
        loco->stop();
    } else {
        // A standing train starts the other way from its last run.
        back ? loco->driveForward() : loco->driveBackward();
    }
    return selected;
}

void BPRailwayTrain::dragBegin(GLES2Renderer *renderer, GLKVector3 point) {
    detachObject();
    BPPathPipeCar::dragBegin(renderer, point);
    // From here until dragEnd clears it, update holds every car still.
    setDraggingTrain(this);
}

void BPRailwayTrain::dragMove(GLES2Renderer *renderer, GLKVector3 previous, GLKVector3 current) {
    if (getDraggingTrain() != this) return;
    BPPathPipeCar::dragMove(renderer, previous, current);
    BPRailwayTrain *under = nullptr;
    BPRailwayTrack *track = nullptr;
    // A car is looked for before a track, because a car on the rails can overlap together with its
    // track. dragEnd asks in the same order, so the highlighted object is the one a drop would
    // use.
    if (findTrainUnder(this, &under)) {
        attachObject(under);
    } else if (BPRailwayTrack::findTrackTouchingTrain(this, &track)) {
        attachObject(track);
    } else {
        detachObject();
    }
}

void BPRailwayTrain::dragEnd(GLES2Renderer *renderer, GLKVector3 point) {
    BPPathPipeCar::dragEnd(renderer, point);
    BPRailwayTrain *under = nullptr;
    BPRailwayTrack *track = nullptr;
    if (findTrainUnder(this, &under)) {
        attachToTrain(under);
    } else if (BPRailwayTrack::findTrackTouchingTrain(this, &track)) {
        putOnTrack(track);
    }
    // Cleared only after the car has its new place, so no car is updated while it is being laid.
    setDraggingTrain(nullptr);
    detachObject();
}

bool BPRailwayTrain::findTrainUnder(BPRailwayTrain *train, BPRailwayTrain **other) {
    if (!isValidTrain(train)) return false;
    GLKVector3 centre = zeroVector();
    float radius = 0.0f;
    if (!train->getWorldBoundingSphere(&centre, &radius)) return false;
    TrainRegistry &r = trainRegistry();
    TrainHold hold(r.lock);
    for (const TrainRegistry::Entry &entry : r.list) {
        BPRailwayTrain *car = entry.car;
        // Cars of the dragged car's own consist are passed over, as they nearly touch it all the
        // time.
        if (car == train || !isUsable(entry) || !isValidTrain(car) || isCoupledWith(train, car)) continue;
        GLKVector3 c = zeroVector();
        float r = 0.0f;
        if (!car->getWorldBoundingSphere(&c, &r)) continue;
        const float dx = c.x - centre.x, dz = c.z - centre.z;
        // Overlap is judged from above, without height: centres 3 and 4 apart are 5 apart, which
        // is a hit for radii of 2 and 4. Written as a negation, it also skips positions that are
        // not numbers.
        if (!(std::sqrt(dx * dx + dz * dz) < radius + r)) continue;
        // The first overlapping car decides: if it is off the rails there is nothing to couple to,
        // and no further car is tried.
        if (car->getCurrentTrack() == nullptr) return false;
        if (other != nullptr) *other = car;
        return true;
    }
    return false;
}

// ---- position grid ----

uint64_t BPRailwayTrain::getCellKey(float x, float z) {
    // The x coordinate fills the upper 32 bits and z the lower. Both are unsigned, so no sign bits
    // of z spill into x.
    return (static_cast<uint64_t>(trainCellCoordinate(x)) << 32) | trainCellCoordinate(z);
}

GLKVector2 BPRailwayTrain::getCellOrigin(uint64_t key) {
    // This gives the cell's corner nearest to zero: the key of (45, -45) comes back as (40, -40).
    return GLKVector2Make(cellValue(static_cast<uint32_t>(key >> 32)), cellValue(static_cast<uint32_t>(key)));
}

void BPRailwayTrain::removeGridEntries() {
    TrainRegistry &r = trainRegistry();
    TrainHold hold(r.lock);
    auto range = r.gridOfTrain.equal_range(this);
    for (auto it = range.first; it != range.second; ++it) {
        bool found = false;
        auto cell = r.grid.equal_range(it->second);
        for (auto c = cell.first; c != cell.second; ++c) {
            // Several cars can share a cell, so only this car's entry is erased; erasing by key
            // would drop the others as well.
            if (c->second == this) {
                r.grid.erase(c);
                found = true;
                // The erased iterator cannot be advanced, so the search has to stop here.
                break;
            }
        }
        CMISC_REPORT_IF(!found, "a car's grid cell does not list the car");
    }
    r.gridOfTrain.erase(range.first, range.second);
}

void BPRailwayTrain::renewGridEntry() {
    // Base constructors place the node before the car is registered.
    if (!isValidTrain(this)) return;
    const GLKVector3 p = getPosition();
    const uint64_t key = getCellKey(p.x, p.z);
    TrainRegistry &r = trainRegistry();
    TrainHold hold(r.lock);
    // A car that stays in its cell keeps its one entry.
    auto own = r.gridOfTrain.equal_range(this);
    // Positions change far more often than cells, so this exit spares most calls the removal and
    // two insertions.
    if (own.first != own.second && std::next(own.first) == own.second && own.first->second == key) return;
    removeGridEntries();
    r.grid.emplace(key, this);
    r.gridOfTrain.emplace(this, key);
}

bool BPRailwayTrain::findTrainsNear(std::vector<BPRailwayTrain *> &out, GLKVector3 centre, float radius) {
    if (!std::isfinite(radius) || !std::isfinite(centre.x) || !std::isfinite(centre.z)) return false;
    TrainRegistry &r = trainRegistry();
    TrainHold hold(r.lock);
    // The search reaches 40 beyond the radius, two cell sizes, so cars near the edge of the area
    // are not missed through the rounding of cells.
    const float d = 40.0f + radius;
    // A set is needed because two search steps can land in the same cell: x = -10 and x = 10 both
    // belong to the cell around zero.
    std::set<BPRailwayTrain *> near;
    // A radius of 10 gives d = 50 and 6 steps a side, so 36 cells would be visited; with fewer
    // grid entries than that, going through the entries is cheaper.
    const double side = std::floor(2.0 * d / kCellSize) + 1.0;
    if (side * side > static_cast<double>(r.grid.size())) {
        // More cells than entries: every entry is looked at once instead.
        for (const auto &entry : r.grid) {
            if (isValidTrain(entry.second)) near.insert(entry.second);
        }
    } else {
        for (float z = centre.z - d; z <= centre.z + d; z += kCellSize) {
            for (float x = centre.x - d; x <= centre.x + d; x += kCellSize) {
                auto cell = r.grid.equal_range(getCellKey(x, z));
                for (auto it = cell.first; it != cell.second; ++it) {
                    if (isValidTrain(it->second)) near.insert(it->second);
                }
            }
        }
    }
    bool appended = false;
    for (BPRailwayTrain *car : near) {
        // The cells only narrow the choice; the real distance, height included, decides, and a car
        // exactly at the radius is left out.
        if (GLKVector3Distance(car->getPosition(), centre) < radius) {
            // Results are added to what the caller's list already holds, and the return value
            // tells whether this call added any.
            out.push_back(car);
            appended = true;
        }
    }
    return appended;
}
