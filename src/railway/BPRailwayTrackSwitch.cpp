#include "railway/BPRailwayTrackSwitch.h"

#include <cmath>
#include <map>

#include "core/CMisc.h"
#include "scene/GLES2World.h"
#include "railway/BPRailwayTrack.h"

namespace {

struct SwitchEntry {
    BPRailwayTrackSwitch *sw;
    int64_t switchId;
    int end;
};

std::map<const BPRailwayTrack *, SwitchEntry> &switchMap() {
    static auto *instance = new std::map<const BPRailwayTrack *, SwitchEntry>;
    return *instance;
}

} // namespace

BPRailwayTrackSwitch::BPRailwayTrackSwitch(int type, GLKVector3 position)
    : BPRailwayTrackBandingController(position), _switch_type(type) {
    BPRailwayParam param;
    BPRailwayPathPipe::getParameters(param);
    _track_width = param.track_width;
}

BPRailwayTrackSwitch::BPRailwayTrackSwitch(int type, const int capacities[4], GLKVector3 position)
    : BPRailwayTrackSwitch(type, position) {
    if (capacities != nullptr) {
        for (int i = 0; i < 4; i++) _branch_capacities[i] = capacities[i];
    }
}

BPRailwayTrackSwitch::~BPRailwayTrackSwitch() {}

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
    if (!findSwitchOfTrack(candidate, &switchEnd, &owner)) return false;
    CMISC_FAIL_IF(owner != this, false);
    if (track != nullptr) *track = candidate;
    if (end != nullptr) *end = switchEnd;
    return true;
}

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
    const int opposite = side < 2 ? side + 2 : side - 2;
    const int count = getBranchTrackCount(opposite);
    if (count == 0) return false;
    const int position = std::min(std::max(_branch_positions[opposite], 0), count - 1);
    BPRailwayTrack *exit = _branch_tracks[opposite][static_cast<size_t>(position)];
    int switchEnd = -1;
    BPRailwayTrackSwitch *owner = nullptr;
    CMISC_FAIL_IF(!BPRailwayTrack::isValidTrack(exit) || !findSwitchOfTrack(exit, &switchEnd, &owner) || owner != this,
                  false);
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
    static const GLKVector3 directions[4] = {{{0, 0, -1}}, {{1, 0, 0}}, {{0, 0, 1}}, {{-1, 0, 0}}};
    return validSide(side) ? directions[side] : GLKVector3Make(0.0f, 0.0f, 0.0f);
}

GLKVector3 BPRailwayTrackSwitch::getTrackEndTangent(const BPRailwayTrack *track, int end) const {
    if (track == nullptr) return GLKVector3Make(0.0f, 0.0f, 0.0f);
    return track->getTimeTangent(end == 0 ? 0.0f : track->getEndTime());
}

int BPRailwayTrackSwitch::findSideOfTrackEnd(const BPRailwayTrack *track, int end) const {
    GLKVector3 v = getTrackEndTangent(track, end);
    if (end == 1) v = GLKVector3Negate(v);
    if (!(GLKVector3Length(v) > 0.0f)) return -1;
    for (int side = 0; side < 4; side++) {
        if (GLKVector3DotProduct(getSideDirection(side), v) > 0.99f) return side;
    }
    return -1;
}

bool BPRailwayTrackSwitch::pushBranchTrack(int side, BPRailwayTrack *track) {
    if (track == nullptr || !validSide(side)) return false;
    const bool erased = eraseBranchTrack(track);
    CMisc::Assert(!erased, __FILE__, __LINE__);
    _branch_tracks[side].push_back(track);
    return erased;
}

bool BPRailwayTrackSwitch::eraseBranchTrack(const BPRailwayTrack *track) {
    int side = -1, index = -1;
    if (!findValidTrack(track, &side, &index)) return false;
    _branch_tracks[side].erase(_branch_tracks[side].begin() + index);
    return true;
}

bool BPRailwayTrackSwitch::addBranchTrack(BPRailwayTrack *track, int side, int end) {
    CMisc::Assert(end == 0 || end == 1, __FILE__, __LINE__);
    if (track == nullptr || (end != 0 && end != 1)) return false;
    track->setSelectable(true);
    if (!validSide(side) || getBranchTrackCount(side) >= _branch_capacities[side]) return false;
    if (findLiveTrack(track, nullptr, nullptr) || !track->isEndFree(end)) return false;
    pushBranchTrack(side, track);
    alignTrackEnd(track, end);
    registerSwitchTrack(this, track, end);
    GLES2World *world = getWorld();
    if (world != nullptr && track->getParent() == nullptr) world->addNode(track);
    return true;
}

bool BPRailwayTrackSwitch::attachTrackAtEnd(BPRailwayTrack *track, int end) {
    CMisc::Assert(end == 0 || end == 1, __FILE__, __LINE__);
    if (track == nullptr) return false;
    track->setSelectable(true);
    const int side = findSideOfTrackEnd(track, end);
    if (!validSide(side) || getBranchTrackCount(side) >= _branch_capacities[side]) return false;
    return addBranchTrack(track, side, end);
}

void BPRailwayTrackSwitch::alignTrackEnd(BPRailwayTrack *track, int end) {
    if (!BPRailwayTrack::isValidTrack(track)) return;
    const GLKVector3 p = getPosition();
    const GLKVector3 e = track->getWorldTimePosition(end == 0 ? 0.0f : track->getEndTime());
    track->moveWithLinked(GLKVector3Make(p.x - e.x, 0.0f, p.z - e.z));
}

// ---- the switch map ----

void BPRailwayTrackSwitch::registerSwitchTrack(BPRailwayTrackSwitch *sw, BPRailwayTrack *track, int end) {
    if (sw == nullptr || track == nullptr || switchMap().count(track) != 0) return;
    switchMap()[track] = SwitchEntry{sw, sw->getObjectId(), end};
}

void BPRailwayTrackSwitch::unregisterSwitchTrack(const BPRailwayTrack *track) {
    auto it = switchMap().find(track);
    if (it == switchMap().end()) return;
    if (GLES2Object::isLiveObject(it->second.sw, it->second.switchId)) it->second.sw->eraseBranchTrack(track);
    switchMap().erase(it);
}

bool BPRailwayTrackSwitch::findSwitchOfTrack(const BPRailwayTrack *track, int *end, BPRailwayTrackSwitch **sw) {
    auto it = switchMap().find(track);
    if (it == switchMap().end()) return false;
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
    if (it != switchMap().end()) it->second.end = 1 - it->second.end;
}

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
    return sw != nullptr && end == switchEnd && sw->getRouteTrack(track, out, outEnd);
}
