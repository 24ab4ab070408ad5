/*
 * Joins track pieces at one point and picks the piece by which a train leaves. Four sides each
 * hold an ordered list of pieces and a position that selects one; a train coming in on one side
 * goes out by the selected piece of the opposite side. A program-wide map also records, for an
 * attached piece, its switch and which of its ends lies there. List and map must agree, since a
 * branch is looked up in the list and then confirmed in the map. Aligning moves whole lines in x
 * and z and leaves their height alone.
 */
#include "railway/BPRailwayTrackSwitch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "geometry/CGLESCube.h"
#include "scene/GLES2World.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrackBandingBand.h"
#include "railway/BPRailwayTrain.h"

namespace {

// The id is kept beside the pointer so that a switch that has gone is recognised even if its
// address is in use again.
struct SwitchEntry {
    BPRailwayTrackSwitch *sw;
    int64_t switchId;
    int end;
};

// Allocated once and not freed, so a switch destroyed during program exit can still reach the map.
std::map<const BPRailwayTrack *, SwitchEntry> &switchMap() {
    static auto *instance = new std::map<const BPRailwayTrack *, SwitchEntry>;
    return *instance;
}

} // namespace

BPRailwayTrackSwitch::BPRailwayTrackSwitch(int type, GLKVector3 position)
    : BPRailwayTrackBandingController(position), _switch_type(type) {
    BPRailwayParam param;
    BPRailwayPathPipe::getParameters(param);
    // Needed before the marker is built: both its edge and the name it is shared under derive from
    // this width.
    _track_width = param.track_width;
    updateColor();
}

BPRailwayTrackSwitch::BPRailwayTrackSwitch(int type, const int capacities[4], GLKVector3 position)
    : BPRailwayTrackSwitch(type, position) {
    if (capacities != nullptr) {
        for (int i = 0; i < 4; i++) _branch_capacities[i] = capacities[i];
    }
}

BPRailwayTrackSwitch::~BPRailwayTrackSwitch() {
    // Drops each entry that points here, so no piece can be led to a dead switch. The walk
    // continues from what erase returns, as the erased iterator is no longer usable. The pieces
    // themselves are not deleted.
    for (auto it = switchMap().begin(); it != switchMap().end();) {
        it = it->second.sw == this ? switchMap().erase(it) : std::next(it);
    }
    for (std::vector<BPRailwayTrack *> &tracks : _branch_tracks) tracks.clear();
}

// ---- controller overrides ----

void BPRailwayTrackSwitch::trainEntered(BPRailwayTrack *track, BPRailwayTrain *train) {
    BPRailwayTrackBandingController::trainEntered(track, train);
    // The first train to enter holds the switch; a later one does not replace it while the first
    // is alive. The direction is the one it had on entering and is not updated afterwards.
    if (getPassingTrain(nullptr) != nullptr || !BPRailwayTrain::isValidTrain(train)) return;
    _passing_train = train;
    _passing_train_id = train->getObjectId();
    _passing_direction = train->getDrivingDirection();
}

void BPRailwayTrackSwitch::purgeTrains() {
    BPRailwayTrackBandingController::purgeTrains();
    if (_passing_train == nullptr) return;
    BPRailwayTrain *passing = getPassingTrain(nullptr);
    // The passing train keeps its hold while it, or a train coupled with it, is still listed, so a
    // long train is not released when only its first part has left. If it has died, nothing
    // matches and the record is cleared.
    for (const auto &entry : getTrains()) {
        if (passing != nullptr && (entry.first == passing || BPRailwayTrain::isCoupledWith(entry.first, passing))) {
            return;
        }
    }
    _passing_train = nullptr;
    _passing_train_id = -1;
    _passing_direction = GLKVector3Make(0.0f, 0.0f, 0.0f);
}

// ---- node overrides ----

void BPRailwayTrackSwitch::setParent(GLES2Node *parent) {
    BPRailwayTrackBandingController::setParent(parent);
    GLES2World *world = parent != nullptr ? parent->getWorld() : nullptr;
    if (world == nullptr) return;
    // Ends the walk along a line that closes into a ring, and keeps a line that meets the switch
    // twice from being handled twice.
    std::set<const BPRailwayTrack *> visited;
    auto addToWorld = [world, &visited](BPRailwayTrack *track) {
        if (!visited.insert(track).second) return false;
        if (track->getParent() == nullptr) world->addNode(track);
        return true;
    };
    for (int side = 0; side < 4; side++) {
        for (int index = 0; index < getBranchTrackCount(side); index++) {
            BPRailwayTrack *track = nullptr;
            int end = -1;
            if (!getBranchTrack(side, index, &track, &end) || !BPRailwayTrack::isValidTrack(track)) continue;
            // A piece already visited came in with another branch's line; aligning it again could
            // pull that line off the place it was just given.
            if (!visited.count(track)) {
                // Tracks placed by a loaded layout already touch the switch;
                // a track that does not is brought to it with its line.
                alignTrackEnd(track, end);
            }
            if (!addToWorld(track)) continue;
            // Links are followed from the piece both ways. The inner loop has no body because
            // addToWorld does the work in its condition and stops the walk at a piece already
            // seen.
            for (int direction = 0; direction < 2; direction++) {
                for (BPRailwayTrack *t = track->getLinkedTrack(direction); t != nullptr && addToWorld(t);
                     t = t->getLinkedTrack(direction)) {}
            }
        }
    }
}

void BPRailwayTrackSwitch::setupOnGLThread() {
    char name[128];
    const double size = 2.0 * _track_width;
    // The size is part of the name, so switches of equal width share one mesh: a width of 0.5
    // gives "BPRailwayTrackSwitch_1.000000_1.000000_1.000000".
    std::snprintf(name, sizeof(name), "BPRailwayTrackSwitch_%f_%f_%f", size, size, size);
    buildMarkerMesh(name);
    setVertexBufferName(name);
    updateColor();
    BPRailwayTrackBandingController::setupOnGLThread();
}

void BPRailwayTrackSwitch::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    drawSwitch(renderer, getSwitchType(), parentMatrix);
}

bool BPRailwayTrackSwitch::clickBegin(GLES2Renderer *renderer, GLKVector3 point) {
    const bool selected = GLES2Node::clickBegin(renderer, point);
    // One click steps all four sides together, whether or not the base call reports a selection.
    advanceBranchPositions();
    return selected;
}

void BPRailwayTrackSwitch::dragBegin(GLES2Renderer *renderer, GLKVector3 point) {
    GLES2Node::dragBegin(renderer, point);
}

void BPRailwayTrackSwitch::dragMove(GLES2Renderer *, GLKVector3 previous, GLKVector3 current) {
    for (int side = 0; side < 4; side++) {
        for (int index = 0; index < getBranchTrackCount(side); index++) {
            BPRailwayTrack *track = nullptr;
            if (!getBranchTrack(side, index, &track, nullptr)) continue;
            std::set<const void *> visited;
            // The step is applied through the first branch found and then the method returns, so
            // one drag step is not added once per branch. A switch without branches ignores the
            // drag.
            BPRailwayTrack::moveTrackGroupBy(track, visited, GLKVector3Subtract(current, previous));
            return;
        }
    }
}

void BPRailwayTrackSwitch::dragEnd(GLES2Renderer *renderer, GLKVector3 point) {
    BPCollisionBody::dragEnd(renderer, point);
}

void BPRailwayTrackSwitch::scaleBy(float) {}

// ---- the switch itself ----

void BPRailwayTrackSwitch::moveWithTracks(GLKVector3 position) {
    setPosition(position);
    for (int side = 0; side < 4; side++) {
        for (int index = 0; index < getBranchTrackCount(side); index++) {
            BPRailwayTrack *track = nullptr;
            int end = -1;
            if (!getBranchTrack(side, index, &track, &end) || !BPRailwayTrack::isValidTrack(track)) continue;
            // Starting from the target makes the shift zero should the end be neither 0 nor 1.
            // Otherwise each branch moves by its own gap: an end at x 3, z 4 and a switch going to
            // x 5, z 4 give a shift of 2 along x.
            GLKVector3 e = position;
            if (end == 0 || end == 1) e = track->getWorldTimePosition(end == 0 ? 0.0f : track->getEndTime());
            track->moveWithLinked(GLKVector3Make(position.x - e.x, 0.0f, position.z - e.z));
        }
    }
}

int BPRailwayTrackSwitch::getMaxBranchPosition() const {
    int largest = 0;
    for (int position : _branch_positions) largest = std::max(largest, position);
    return largest;
}

void BPRailwayTrackSwitch::advanceBranchPositions() {
    for (int side = 0; side < 4; side++) {
        // Wraps after the last piece: three pieces give 0, 1, 2, 0. A side with one piece or none
        // stays at 0.
        const int next = _branch_positions[side] + 1;
        _branch_positions[side] = next < getBranchTrackCount(side) ? next : 0;
    }
    updateColor();
}

bool BPRailwayTrackSwitch::removeBranchTrack(BPRailwayTrack *track) {
    int side = -1, index = -1;
    // Called without outputs, getBranchTrack only confirms that the map also assigns the piece to
    // this switch.
    if (!findLiveTrack(track, &side, &index) || !getBranchTrack(side, index, nullptr, nullptr)) return false;
    GLES2World *world = track->getWorld();
    if (world != nullptr) {
        world->removeNode(track);
    } else {
        delete track;
    }
    return true;
}

bool BPRailwayTrackSwitch::buildBand() {
    // A switch that is already in a band is refused. The new band lists the switch first, then its
    // live pieces.
    if (BPRailwayTrackBandingBand::getBandOfTrack(this) != nullptr) return false;
    std::vector<BPRailwayTrack *> tracks;
    getTracks(tracks);
    std::vector<GLES2Node *> members{this};
    members.insert(members.end(), tracks.begin(), tracks.end());
    return BPRailwayTrackBandingBand::createBand(members);
}

void BPRailwayTrackSwitch::drawSwitch(GLES2Renderer *renderer, int type, GLKMatrix4 parentMatrix) {
    // Other types draw nothing but still route trains, as routing does not look at the type.
    if (type == 0 || type == 2) GLES2Node::drawWireframe(renderer, parentMatrix);
}

void BPRailwayTrackSwitch::buildMarkerMesh(const char *name) {
    // A buffer found under this name was built for the same width and is used as it is.
    if (name == nullptr || CGLESVertexBufferManager::FindVertexBuffer(name) != nullptr) return;
    CGLESVertexBuffer *buffer = CGLESVertexBufferManager::CreateVertexBuffer(name, 274, false, 0);
    if (buffer == nullptr) return;
    const float edge = 2.0f * _track_width;
    buffer->beginNamedRange("marker_01", 4);
    CGLESCube::addCubeVertices(buffer, GLKVector3Make(edge, edge, edge), GLKVector3Make(0.0f, 0.0f, 0.0f),
                               GLKQuaternionIdentity, GLKVector2Make(1.0f, 1.0f));
    buffer->endNamedRange();
    CGLESVertexBufferManager::SetupVertexBuffer(name);
}

GLKVector3 BPRailwayTrackSwitch::getStateColor(int position) const {
    // These types stay grey whatever their positions. For the rest the largest position of the
    // four sides counts: positions 0, 2, 1, 0 give 2, magenta; 3 and above give cyan.
    if (_switch_type == 1 || _switch_type == 2) return GLKVector3Make(0.5f, 0.5f, 0.5f);
    switch (position) {
    case 0: return GLKVector3Make(1.0f, 0.0f, 0.0f);
    case 1: return GLKVector3Make(1.0f, 1.0f, 0.0f);
    case 2: return GLKVector3Make(1.0f, 0.0f, 1.0f);
    default: return GLKVector3Make(0.0f, 1.0f, 1.0f);
    }
}

void BPRailwayTrackSwitch::updateColor() {
    const GLKVector3 color = getStateColor(getMaxBranchPosition());
    setColor(color.x, color.y, color.z, 1.0f);
}

BPRailwayTrain *BPRailwayTrackSwitch::getPassingTrain(GLKVector3 *direction) const {
    // The id noted on entering must match too, or a new train at the same address would pass for
    // the old one.
    if (!BPRailwayTrain::isValidTrain(_passing_train) ||
        !GLES2Object::isLiveObject(_passing_train, _passing_train_id)) {
        return nullptr;
    }
    if (direction != nullptr) *direction = _passing_direction;
    return _passing_train;
}

// A side outside 0 to 3 reads as 0 here and in the two getters below, so loops over its pieces
// simply do not run.
int BPRailwayTrackSwitch::getBranchPosition(int side) const { return validSide(side) ? _branch_positions[side] : 0; }

int BPRailwayTrackSwitch::getBranchTrackCount(int side) const {
    return validSide(side) ? static_cast<int>(_branch_tracks[side].size()) : 0;
}

int BPRailwayTrackSwitch::getBranchCapacity(int side) const { return validSide(side) ? _branch_capacities[side] : 0; }

bool BPRailwayTrackSwitch::getBranchTrack(int side, int index, BPRailwayTrack **track, int *end) const {
    if (!validSide(side) || index < 0 || index >= getBranchTrackCount(side)) return false;
    BPRailwayTrack *candidate = _branch_tracks[side][static_cast<size_t>(index)];
    int switchEnd = -1;
    BPRailwayTrackSwitch *owner = nullptr;
    // A listed piece counts as a branch only if the map gives it this live switch. The outputs are
    // written only on success, and whether the piece itself is alive is not tested here.
    if (!findSwitchOfTrack(candidate, &switchEnd, &owner)) return false;
    CMISC_FAIL_IF_MSG(owner != this, "the branch piece is listed with another switch", false);
    if (track != nullptr) *track = candidate;
    if (end != nullptr) *end = switchEnd;
    return true;
}

// Compares addresses without touching the piece, so it also finds one that has died; findLiveTrack
// adds that test.
bool BPRailwayTrackSwitch::findTrack(const BPRailwayTrack *track, int *side, int *index) const {
    if (track == nullptr) return false;
    for (int s = 0; s < 4; s++) {
        for (size_t i = 0; i < _branch_tracks[s].size(); i++) {
            if (_branch_tracks[s][i] != track) continue;
            if (side != nullptr) *side = s;
            if (index != nullptr) *index = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

bool BPRailwayTrackSwitch::findLiveTrack(const BPRailwayTrack *track, int *side, int *index) const {
    return BPRailwayTrack::isValidTrack(track) && findTrack(track, side, index);
}

bool BPRailwayTrackSwitch::findValidTrack(const BPRailwayTrack *track, int *side, int *index) const {
    return findLiveTrack(track, side, index);
}

int BPRailwayTrackSwitch::getTracks(std::vector<BPRailwayTrack *> &out) const {
    out.clear();
    for (const std::vector<BPRailwayTrack *> &tracks : _branch_tracks) {
        for (BPRailwayTrack *t : tracks) {
            if (BPRailwayTrack::isValidTrack(t)) out.push_back(t);
        }
    }
    return static_cast<int>(out.size());
}

bool BPRailwayTrackSwitch::getExitTrack(int side, int index, BPRailwayTrack **track, int *end) const {
    if (!getBranchTrack(side, index, nullptr, nullptr)) return false;
    // Opposite sides are two apart: 0 with 2, and 1 with 3.
    const int opposite = side < 2 ? side + 2 : side - 2;
    const int count = getBranchTrackCount(opposite);
    if (count == 0) return false;
    // Erasing a piece leaves the position as it was, so it may point past the end: position 2 with
    // two pieces left selects index 1.
    const int position = std::min(std::max(_branch_positions[opposite], 0), count - 1);
    BPRailwayTrack *exit = _branch_tracks[opposite][static_cast<size_t>(position)];
    int switchEnd = -1;
    BPRailwayTrackSwitch *owner = nullptr;
    CMISC_FAIL_IF_MSG(!BPRailwayTrack::isValidTrack(exit) || !findSwitchOfTrack(exit, &switchEnd, &owner) ||
                          owner != this,
                      "the exit piece is not a live branch of this switch", false);
    if (track != nullptr) *track = exit;
    if (end != nullptr) *end = switchEnd;
    return true;
}

bool BPRailwayTrackSwitch::getRouteTrack(const BPRailwayTrack *track, BPRailwayTrack **out, int *end) const {
    int side = -1, index = -1;
    return findTrack(track, &side, &index) && getExitTrack(side, index, out, end);
}

void BPRailwayTrackSwitch::setBranchPosition(int side, int position) {
    if (validSide(side) && position >= 0 && position < getBranchTrackCount(side)) _branch_positions[side] = position;
}

GLKVector3 BPRailwayTrackSwitch::getSideDirection(int side) const {
    // The order matters: getExitTrack relies on sides two apart facing opposite ways.
    static const GLKVector3 directions[4] = {{{0, 0, -1}}, {{1, 0, 0}}, {{0, 0, 1}}, {{-1, 0, 0}}};
    return validSide(side) ? directions[side] : GLKVector3Make(0.0f, 0.0f, 0.0f);
}

GLKVector3 BPRailwayTrackSwitch::getTrackEndTangent(const BPRailwayTrack *track, int end) const {
    if (track == nullptr) return GLKVector3Make(0.0f, 0.0f, 0.0f);
    return track->getTimeTangent(end == 0 ? 0.0f : track->getEndTime());
}

int BPRailwayTrackSwitch::findSideOfTrackEnd(const BPRailwayTrack *track, int end) const {
    GLKVector3 v = getTrackEndTangent(track, end);
    // Tangents follow rising time, so at end 1 they point out of the piece. Negating makes both
    // ends give the direction from the switch into the piece: (0, 0, 1) at end 1 becomes (0, 0,
    // -1), side 0.
    if (end == 1) v = GLKVector3Negate(v);
    if (!(GLKVector3Length(v) > 0.0f)) return -1;
    for (int side = 0; side < 4; side++) {
        // For a unit tangent this allows about 8 degrees off the axis; a piece at 45 degrees
        // scores 0.71 and gets no side.
        if (GLKVector3DotProduct(getSideDirection(side), v) > 0.99f) return side;
    }
    return -1;
}

// The result tells whether the piece was listed before, not whether the call succeeded. It is
// erased first so that it does not stand in two places.
bool BPRailwayTrackSwitch::pushBranchTrack(int side, BPRailwayTrack *track) {
    if (track == nullptr || !validSide(side)) return false;
    const bool erased = eraseBranchTrack(track);
    CMISC_REPORT_IF(erased, "the piece was a branch of this switch already");
    _branch_tracks[side].push_back(track);
    return erased;
}

bool BPRailwayTrackSwitch::eraseBranchTrack(const BPRailwayTrack *track) {
    int side = -1, index = -1;
    if (!findValidTrack(track, &side, &index)) return false;
    // Later pieces move down one index, so an index found earlier must not be reused after this.
    _branch_tracks[side].erase(_branch_tracks[side].begin() + index);
    return true;
}

bool BPRailwayTrackSwitch::addBranchTrack(BPRailwayTrack *track, int side, int end) {
    CMISC_REPORT_IF(end != 0 && end != 1, "a piece end is 0 or 1");
    if (track == nullptr || (end != 0 && end != 1)) return false;
    track->setSelectable(true);
    if (!validSide(side) || getBranchTrackCount(side) >= _branch_capacities[side]) return false;
    if (findLiveTrack(track, nullptr, nullptr) || !track->isEndFree(end)) return false;
    pushBranchTrack(side, track);
    // Its end is the switch's: where the layout read drew it onto another
    // piece's end, it goes back first.
    track->restoreEndDrawnAtRead(end);
    alignTrackEnd(track, end);
    // From here on getBranchTrack accepts the piece; until the map has it, its place in the list
    // is not enough.
    registerSwitchTrack(this, track, end);
    GLES2World *world = getWorld();
    // While the switch has no world the piece waits, and setParent adds it with its line.
    if (world != nullptr && track->getParent() == nullptr) world->addNode(track);
    return true;
}

bool BPRailwayTrackSwitch::attachTrackAtEnd(BPRailwayTrack *track, int end) {
    CMISC_REPORT_IF(end != 0 && end != 1, "a piece end is 0 or 1");
    if (track == nullptr) return false;
    track->setSelectable(true);
    // The side follows from the way the piece points; one that lies along no axis gets -1 and is
    // refused.
    const int side = findSideOfTrackEnd(track, end);
    if (!validSide(side) || getBranchTrackCount(side) >= _branch_capacities[side]) return false;
    return addBranchTrack(track, side, end);
}

void BPRailwayTrackSwitch::alignTrackEnd(BPRailwayTrack *track, int end) {
    if (!BPRailwayTrack::isValidTrack(track)) return;
    const GLKVector3 p = getPosition();
    const GLKVector3 e = track->getWorldTimePosition(end == 0 ? 0.0f : track->getEndTime());
    // An end already on the switch is left where it is: moving the line by
    // rounding noise would move it again, a last bit at a time, each time
    // the layout is read.
    if (BPRailwayTrack::liesOnPoint(GLKVector3Make(e.x, p.y, e.z), p)) return;
    track->moveWithLinked(GLKVector3Make(p.x - e.x, 0.0f, p.z - e.z));
}

// ---- the switch map ----

void BPRailwayTrackSwitch::registerSwitchTrack(BPRailwayTrackSwitch *sw, BPRailwayTrack *track, int end) {
    // A piece belongs to one switch at a time: an existing entry is kept, not replaced.
    if (sw == nullptr || track == nullptr || switchMap().count(track) != 0) return;
    switchMap()[track] = SwitchEntry{sw, sw->getObjectId(), end};
}

void BPRailwayTrackSwitch::unregisterSwitchTrack(const BPRailwayTrack *track) {
    auto it = switchMap().find(track);
    if (it == switchMap().end()) return;
    // The switch is touched only if it is alive. Its erase changes the side list and not the map,
    // so the iterator is still valid below.
    if (GLES2Object::isLiveObject(it->second.sw, it->second.switchId)) it->second.sw->eraseBranchTrack(track);
    switchMap().erase(it);
}

bool BPRailwayTrackSwitch::findSwitchOfTrack(const BPRailwayTrack *track, int *end, BPRailwayTrackSwitch **sw) {
    auto it = switchMap().find(track);
    if (it == switchMap().end()) return false;
    // Both outputs are filled even when the switch has died and the result is false, so they may
    // be used only after true.
    if (end != nullptr) *end = it->second.end;
    if (sw != nullptr) *sw = it->second.sw;
    return GLES2Object::isLiveObject(it->second.sw, it->second.switchId);
}

BPRailwayTrackSwitch *BPRailwayTrackSwitch::getSwitchOfTrack(const BPRailwayTrack *track, int *end) {
    BPRailwayTrackSwitch *sw = nullptr;
    return findSwitchOfTrack(track, end, &sw) ? sw : nullptr;
}

void BPRailwayTrackSwitch::toggleSwitchTrackEnd(const BPRailwayTrack *track) {
    auto it = switchMap().find(track);
    // Swaps 0 and 1. The side lists need no change, as they do not store ends.
    if (it != switchMap().end()) it->second.end = 1 - it->second.end;
}

// True means that the piece has a live switch, not that it had to be moved.
bool BPRailwayTrackSwitch::alignSwitchTrack(BPRailwayTrack *track) {
    int end = -1;
    BPRailwayTrackSwitch *sw = BPRailwayTrack::isValidTrack(track) ? getSwitchOfTrack(track, &end) : nullptr;
    if (sw == nullptr) return false;
    sw->alignTrackEnd(track, end);
    return true;
}

bool BPRailwayTrackSwitch::getRouteFromTrack(const BPRailwayTrack *track, int end, BPRailwayTrack **out, int *outEnd) {
    int switchEnd = -1;
    BPRailwayTrackSwitch *sw = getSwitchOfTrack(track, &switchEnd);
    // Only the end at the switch leads through it: a piece attached by end 1 has no route from end
    // 0. The end handed back is the one by which the exit piece touches the switch, where a train
    // enters it.
    return sw != nullptr && end == switchEnd && sw->getRouteTrack(track, out, outEnd);
}
