#include "railway/BPRailwayTrack.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <mutex>
#include <typeinfo>

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CLiveRegistry.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "core/GLES2MathUtil.h"
#include "geometry/CGLESBezierPath.h"
#include "geometry/CGLESCirclePath.h"
#include "geometry/CGLESGeometryPathFrame.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2NodeLink.h"
#include "scene/GLES2NodeTexture.h"
#include "scene/GLES2World.h"
#include "railway/BPRailwayTrackBandingBand.h"
#include "railway/BPRailwayTrackBandingController.h"
#include "railway/BPRailwayTrackCellIndex.h"
#include "railway/BPRailwayTrackDummyDragTrack.h"
#include "railway/BPRailwayTrackLinkDragTrack.h"
#include "railway/BPRailwayTrackPickupDragTrack.h"
#include "railway/BPRailwayTrackSelectedDragTrack.h"
#include "railway/BPRailwayTrackTransformDragTrack.h"
#include "railway/BPRailwayTrackIterator.h"
#include "railway/BPRailwayTrackProxy.h"
#include "railway/BPRailwayTrackSwitch.h"
#include "railway/BPRailwayTrain.h"
#include "railway/BPRailwayTrackTube.h"

#ifndef GL_LIGHTING
#define GL_LIGHTING 0x0B50
#endif

namespace {

// The list of pieces in creation order and the current and selected piece.
// Pieces are made on the window's thread while the drawing thread counts them
// (a walk along a line is bounded by the count), so the list has a lock. It
// is a leaf: nothing is called under it; walks work on a copy.
struct TrackRegistry {
    std::mutex lock;
    std::vector<BPRailwayTrack *> list;
    BPRailwayTrack *current = nullptr;
    BPRailwayTrack *selected = nullptr;
    int selectedPart = -1;
    int lastId = 0;
};

TrackRegistry &trackRegistry() {
    static TrackRegistry *instance = new TrackRegistry;
    return *instance;
}

CLiveRegistry<BPRailwayTrack> &liveTracks() { return CLiveRegistry<BPRailwayTrack>::shared(); }

using TrackHold = std::lock_guard<std::mutex>;

std::vector<BPRailwayTrack *> listCopy() {
    TrackRegistry &r = trackRegistry();
    TrackHold hold(r.lock);
    return r.list;
}

GLKVector3 horizontal(GLKVector3 v) { return GLKVector3Make(v.x, 0.0f, v.z); }

GLKVector3 trackMidpoint(GLKVector3 a, GLKVector3 b) { return GLKVector3MultiplyScalar(GLKVector3Add(a, b), 0.5f); }

GLKVector3 transformPoint(const GLKMatrix4 &m, GLKVector3 p) { return GLKMatrix4MultiplyVector3WithTranslation(m, p); }

const std::string kMarkerNames[6] = {"marker_frame_0",    "marker_frame_1",    "marker_frame_track",
                                     "marker_boundary_0", "marker_boundary_1", "marker_boundary_track"};

// A piece's own link. It remembers its piece (and the piece's id), so that the
// piece at a neighbouring end is found without asking the object its class.
class TrackLink final : public GLES2NodeLink {
public:
    explicit TrackLink(BPRailwayTrack *track) : GLES2NodeLink(track), _track(track), _trackId(track->getObjectId()) {}

    // The piece while it is live (a piece leaves its registries before its
    // link goes), else null.
    BPRailwayTrack *liveTrack() const {
        return liveTracks().contains(_track, _trackId) && GLES2Object::isLiveObject(_track, _trackId) ? _track
                                                                                                       : nullptr;
    }

    // The piece's address, live or not.
    const BPRailwayTrack *address() const { return _track; }

private:
    BPRailwayTrack *const _track;
    const int64_t _trackId;
};

// The live piece owning a link: a piece's own link answers for itself, any
// other link by what its owner is.
BPRailwayTrack *trackOfLink(const GLES2NodeLink *link) {
    if (link == nullptr) return nullptr;
    if (typeid(*link) == typeid(TrackLink)) return static_cast<const TrackLink *>(link)->liveTrack();
    BPRailwayTrack *track = dynamic_cast<BPRailwayTrack *>(link->getLinkedOwnerOf());
    return BPRailwayTrack::isValidTrack(track) ? track : nullptr;
}

// A walk along a line cannot take more steps than there are pieces.
size_t walkLimit() { return static_cast<size_t>(BPRailwayTrack::getTrackCount()) + 1; }

// The rebuilds gathered on this thread, while a RebuildOnce lives on it.
thread_local std::vector<std::pair<BPRailwayTrack *, int64_t>> *t_gatheredRebuilds = nullptr;

} // namespace

// ---- construction ----

BPRailwayTrack::BPRailwayTrack(GLKVector3 position) : BPRailwayPathPipe(position) {
    _link = std::make_unique<TrackLink>(this);
    TrackRegistry &r = trackRegistry();
    {
        TrackHold hold(r.lock);
        _track_id = ++r.lastId;
    }
    if (liveTracks().enter(this, getObjectId())) {
        TrackHold hold(r.lock);
        r.list.push_back(this);
    }
    GLES2Node::addToPendingSetupList(this);
}

BPRailwayTrack::~BPRailwayTrack() {
    const bool live = isValidTrack(this);
    GLES2World *world = live ? getWorld() : nullptr;
    BPRailwayTrack *prev = getPrevTrack();
    BPRailwayTrack *next = getNextTrack();
    BPRailwayTrack *first = live ? getFirstTrack() : nullptr;
    deselect();
    removeLinkDragTracks();
    removePickupDragTrack();
    removeTransformDragTrack();
    removeSelectedDragTrack();
    // Pairings made during a drag point at this piece from the other side.
    detachEndObject(0);
    detachEndObject(1);
    if (_link) {
        _link->disconnect(0);
        _link->disconnect(1);
        _link.reset();
    }
    if (world != nullptr) {
        BPRailwayTrackProxy::replaceProxies(world, first, prev != nullptr ? prev->getFirstTrack() : nullptr, next, true,
                                            true);
    }
    TrackRegistry &r = trackRegistry();
    {
        TrackHold hold(r.lock);
        if (r.current == this) r.current = nullptr;
        if (r.selected == this) {
            r.selected = nullptr;
            r.selectedPart = -1;
        }
    }
    BPRailwayTrackSwitch::unregisterSwitchTrack(this);
    BPRailwayTrackCellIndex::shared().unregisterTrack(this);
    BPRailwayTrackBandingBand::destroyBandOfTrack(this);
    liveTracks().remove(this);
    TrackHold hold(r.lock);
    r.list.erase(std::remove(r.list.begin(), r.list.end(), this), r.list.end());
}

void BPRailwayTrack::willBeDeleted() {
    // Other threads stopped seeing this piece as live a moment ago; one that
    // is looking at it through the cell index finishes before the piece's
    // destructors start, and no later look finds it there.
    BPRailwayTrackCellIndex::shared().unregisterTrack(this);
    BPRailwayPathPipe::willBeDeleted();
}

// ---- registries ----

bool BPRailwayTrack::isValidTrack(const void *track) {
    // A piece another thread is still making (not yet shown) or is deleting
    // is not live here.
    return liveTracks().contains(track) && GLES2Object::isLiveObject(track);
}

std::vector<BPRailwayTrack *> BPRailwayTrack::getTrackList() { return listCopy(); }

int BPRailwayTrack::getTrackCount() {
    TrackRegistry &r = trackRegistry();
    TrackHold hold(r.lock);
    return static_cast<int>(r.list.size());
}

BPRailwayTrack *BPRailwayTrack::getCurrentTrack() {
    TrackRegistry &r = trackRegistry();
    TrackHold hold(r.lock);
    if (isValidTrack(r.current)) return r.current;
    r.current = r.list.empty() ? nullptr : r.list.front();
    return r.current;
}

void BPRailwayTrack::setCurrentTrack(BPRailwayTrack *track) {
    const bool live = isValidTrack(track);
    TrackHold hold(trackRegistry().lock);
    trackRegistry().current = live ? track : nullptr;
}

bool BPRailwayTrack::getSelectedTrackPart(BPRailwayTrack **track, int *part) {
    TrackRegistry &r = trackRegistry();
    TrackHold hold(r.lock);
    if (!isValidTrack(r.selected)) return false;
    if (track != nullptr) *track = r.selected;
    if (part != nullptr) *part = r.selectedPart;
    return true;
}

void BPRailwayTrack::setSelectedTrackPart(BPRailwayTrack *track, int part) {
    TrackRegistry &r = trackRegistry();
    const bool live = isValidTrack(track);
    TrackHold hold(r.lock);
    r.selected = live ? track : nullptr;
    r.selectedPart = live ? part : -1;
}

void BPRailwayTrack::clearSelectedTrackPart() { setSelectedTrackPart(nullptr, -1); }

int BPRailwayTrack::makeTrackIndexMap(std::map<BPRailwayTrack *, int> &out) {
    const std::vector<BPRailwayTrack *> list = listCopy();
    for (size_t i = 0; i < list.size(); i++) {
        if (isValidTrack(list[i])) out[list[i]] = static_cast<int>(i);
    }
    return static_cast<int>(list.size());
}

int BPRailwayTrack::getTrackId(const BPRailwayTrack *track) { return isValidTrack(track) ? track->_track_id : 0; }

float BPRailwayTrack::getMinimumHeight() { return BPRailwayPathPipe::getMinimumTrackHeight(); }

float BPRailwayTrack::getLineLength(const BPRailwayTrack *track) {
    if (!isValidTrack(track)) return 0.0f;
    float length = 0.0f;
    forEachOfLine(track->getFirstTrack(), [&length](BPRailwayTrack *t) {
        length += t->getPathLength();
        return true;
    });
    return length;
}

bool BPRailwayTrack::getEndWorldPosition(const BPRailwayTrack *track, int end, GLKVector3 *out) {
    if (!isValidTrack(track) || !validEnd(end) || out == nullptr) return false;
    const float time = end == 0 ? 0.0f : track->getEndTime();
    *out = transformPoint(track->getModelMatrix(true), track->getTimePosition(time));
    return true;
}

void BPRailwayTrack::clearAllEndObjects() {
    for (BPRailwayTrack *t : liveTracks().snapshot()) {
        t->_end_objects[0] = {nullptr, -1};
        t->_end_objects[1] = {nullptr, -1};
    }
}

void BPRailwayTrack::removeAllFromWorld(GLES2World *world, bool removeOnly) {
    if (world == nullptr) return;
    const std::vector<BPRailwayTrack *> snapshot = listCopy();
    for (BPRailwayTrack *t : snapshot) {
        if (!isValidTrack(t)) continue;
        if (removeOnly) {
            world->removeNode(t);
        } else {
            world->deleteNode(t);
        }
    }
}

void BPRailwayTrack::rebuildTrackProxies(GLES2World *world, bool deferred) {
    if (!BPRailwayTrackProxy::isProxyEnabled()) return;
    BPRailwayTrackProxy::clearProxies(world, false);
    for (BPRailwayTrack *t : collectProxyKeys()) BPRailwayTrackProxy::createProxy(world, t, deferred);
}

void BPRailwayTrack::updateTrackProxies(bool deferred) {
    if (!BPRailwayTrackProxy::isProxyEnabled()) return;
    for (BPRailwayTrack *t : collectProxyKeys()) BPRailwayTrackProxy::refreshProxyOfTrack(t, deferred);
}

void BPRailwayTrack::updateTrackProxiesOfGroup(const std::set<const void *> &group, bool deferred) {
    if (!BPRailwayTrackProxy::isProxyEnabled()) return;
    // The switches of the group are not pieces; a line met through several
    // of its pieces is rebuilt once.
    std::set<const BPRailwayTrackProxy *> done;
    for (const void *member : group) {
        if (!isValidTrack(member)) continue;
        auto *piece = static_cast<BPRailwayTrack *>(const_cast<void *>(member));
        BPRailwayTrackProxy *proxy = BPRailwayTrackProxy::findProxyOfTrack(piece, deferred);
        if (proxy != nullptr && done.insert(proxy).second) proxy->rebuildProxy(deferred);
    }
}

// The piece that keys each line's proxy: its first piece, and for a closed
// line (no free end 0) its piece made first, so a loop is drawn and cut into
// the terrain like any other line.
std::vector<BPRailwayTrack *> BPRailwayTrack::collectProxyKeys() {
    std::vector<BPRailwayTrack *> keys;
    std::set<const BPRailwayTrack *> looped;
    const std::vector<BPRailwayTrack *> snapshot = listCopy();
    for (BPRailwayTrack *t : snapshot) {
        if (!isValidTrack(t)) continue;
        if (t->isEndFree(0)) {
            keys.push_back(t);
        } else if (t->isEndLinked(0) && t->getFirstTrack() == t && looped.count(t) == 0) {
            forEachOfLine(t, [&looped](BPRailwayTrack *piece) { return looped.insert(piece).second; });
            keys.push_back(t);
        }
    }
    return keys;
}

BPRailwayTrack::RebuildOnce::RebuildOnce() : _outermost(t_gatheredRebuilds == nullptr) {
    if (_outermost) t_gatheredRebuilds = &_pieces;
}

BPRailwayTrack::RebuildOnce::~RebuildOnce() {
    if (!_outermost) return;
    t_gatheredRebuilds = nullptr;
    // A piece is taken only while the object at its address is still the one
    // listed.
    std::set<int64_t> done;
    for (const auto &[track, id] : _pieces) {
        if (done.insert(id).second && isValidTrack(track) && GLES2Object::isLiveObject(track, id)) {
            track->rebuildGeometry();
        }
    }
}

void BPRailwayTrack::normalizeLineHeights() {
    // A piece's end heights on either side and its end are set one by one.
    RebuildOnce once;
    std::set<const void *> visited;
    const std::vector<BPRailwayTrack *> snapshot = listCopy();
    for (BPRailwayTrack *t : snapshot) {
        if (isValidTrack(t) && t->isEndFree(0)) normalizeLine(t, visited);
    }
}

void BPRailwayTrack::normalizeLine(BPRailwayTrack *track, std::set<const void *> &visited) {
    if (!isValidTrack(track)) return;
    BPRailwayTrack *first = track->getFirstTrack();
    if (visited.count(first) != 0) return;
    forEachOfLine(first, [](BPRailwayTrack *t) {
        const GLKVector3 p = t->getPosition();
        t->setPosition(p.x, 0.0f, p.z);
        t->alignEndWithNeighbour(0);
        if (t->isEndFree(1)) {
            t->alignEndWithNeighbour(1);
            return false;
        }
        return true;
    });
    BPRailwayTrackProxy::refreshProxyOfTrack(first, true);
    visited.insert(first);
    BPRailwayTrack *ends[2] = {first, first->getLastTrack()};
    for (BPRailwayTrack *t : ends) {
        int end = -1;
        BPRailwayTrackSwitch *sw = BPRailwayTrackSwitch::getSwitchOfTrack(t, &end);
        if (sw == nullptr || visited.count(sw) != 0) continue;
        visited.insert(sw);
        const GLKVector3 p = sw->getPosition();
        sw->setPosition(p.x, 0.0f, p.z);
        std::vector<BPRailwayTrack *> branches;
        sw->getTracks(branches);
        for (BPRailwayTrack *branch : branches) normalizeLine(branch, visited);
    }
}

template <class Visit> void BPRailwayTrack::forEachOfLine(BPRailwayTrack *first, Visit &&visit) {
    BPRailwayTrack *t = first;
    for (size_t steps = walkLimit(); t != nullptr && steps > 0; steps--) {
        BPRailwayTrack *next = t->getNextTrack();
        if (!visit(t) || next == first) return;
        t = next;
    }
}

// ---- links ----

bool BPRailwayTrack::isEndLinked(int end) const { return _link && validEnd(end) && !_link->isLinkFree(end); }

bool BPRailwayTrack::isEndFree(int end) const { return _link && validEnd(end) && _link->isLinkFree(end); }

bool BPRailwayTrack::isLinked() const { return isEndLinked(0) || isEndLinked(1); }

bool BPRailwayTrack::linkTrack(int end, BPRailwayTrack *other) {
    if (!_link || !validEnd(end) || !isValidTrack(other) || !other->_link) return false;
    if (!isEndFree(end) || !other->isEndFree(1 - end)) return false;
    if (getLinkedTrack(0) == other || getLinkedTrack(1) == other) return false;
    return _link->connect(end, other->_link.get());
}

bool BPRailwayTrack::unlinkTrack(int end) {
    BPRailwayTrack *other = getLinkedTrack(end);
    if (other == nullptr || !isEndLinked(end) || !other->isEndLinked(1 - end)) return false;
    other->resetEndHeight(1 - end);
    resetEndHeight(end);
    return _link->disconnect(end);
}

BPRailwayTrack *BPRailwayTrack::getLinkedTrack(int end) const {
    if (!_link || !validEnd(end)) return nullptr;
    return trackOfLink(_link->getLink(end));
}

void BPRailwayTrack::prefetchPathAndLink() const {
    if (const char *path = reinterpret_cast<const char *>(_path.get())) {
        __builtin_prefetch(path);
        __builtin_prefetch(path + 64);
    }
    if (const char *link = reinterpret_cast<const char *>(_link.get())) {
        // The piece's link holds the piece's address just past the plain
        // link's part, often on the next line: its neighbours read it there.
        static_assert(sizeof(TrackLink) > sizeof(GLES2NodeLink));
        __builtin_prefetch(link);
        __builtin_prefetch(link + sizeof(GLES2NodeLink));
    }
}

const void *BPRailwayTrack::getLinkedTrackAddress(int end) const {
    if (!_link || !validEnd(end)) return nullptr;
    const GLES2NodeLink *link = _link->getLink(end);
    if (link == nullptr) return nullptr;
    if (typeid(*link) == typeid(TrackLink)) return static_cast<const TrackLink *>(link)->address();
    return trackOfLink(link);
}

BPRailwayTrack *BPRailwayTrack::getTerminalTrack(int end) const {
    BPRailwayTrack *self = const_cast<BPRailwayTrack *>(this);
    if (!_link || !validEnd(end)) return self;
    GLES2NodeLink *terminal = _link->findEnd(end);
    if (terminal == nullptr) return self;
    BPRailwayTrack *track = trackOfLink(terminal);
    return track != nullptr ? track : self;
}

bool BPRailwayTrack::isFirstOfLine() const { return isEndFree(0); }

bool BPRailwayTrack::isLastOfLine() const { return isEndFree(1); }

bool BPRailwayTrack::isSwitchBranch(int end) const {
    int switchEnd = -1;
    return BPRailwayTrackSwitch::getSwitchOfTrack(this, &switchEnd) != nullptr && switchEnd == end;
}

bool BPRailwayTrack::isEndSelected(int end) const {
    TrackRegistry &r = trackRegistry();
    TrackHold hold(r.lock);
    return validEnd(end) && r.selected == this && r.selectedPart == end && isValidTrack(this);
}

bool BPRailwayTrack::isAnyEndSelected() const { return isEndSelected(0) || isEndSelected(1); }

bool BPRailwayTrack::isEndUnderPointer(int end) const { return isEndSelected(end); }

bool BPRailwayTrack::isAnyEndUnderPointer() const { return isEndUnderPointer(0) || isEndUnderPointer(1); }

bool BPRailwayTrack::isEndDraggable(int end) const {
    return isEndSelected(end) && (isEndFree(end) || canReshapeEnd(end));
}

bool BPRailwayTrack::isAnyEndDraggable() const { return isEndDraggable(0) || isEndDraggable(1); }

bool BPRailwayTrack::hasOpenLineEnd() const {
    BPRailwayTrack *found = nullptr;
    int foundEnd = -1;
    const bool before = BPRailwayTrackIterator::findNextTrack(getFirstTrack(), 0, &found, &foundEnd);
    const bool after = BPRailwayTrackIterator::findNextTrack(getLastTrack(), 1, &found, &foundEnd);
    return !(before && after);
}

bool BPRailwayTrack::canEditLinkAt(int end) const {
    if (!canEditLink()) return false;
    BPRailwayTrack *neighbour = getLinkedTrack(end);
    return neighbour == nullptr || neighbour->canEditLink();
}

bool BPRailwayTrack::canReshape() const {
    return BPRailwayTrackBandingBand::getBandOfTrack(this) == nullptr && getPath() != nullptr &&
           getPath()->isEndShapeEditable();
}

bool BPRailwayTrack::canReshapeEnd(int end) const {
    if (!validEnd(end) || isSwitchBranch(end) || !canReshape()) return false;
    BPRailwayTrack *neighbour = getLinkedTrack(end);
    return neighbour == nullptr || neighbour->canReshape();
}

bool BPRailwayTrack::canSnapEnd(int end) const { return !isSwitchBranch(end) && canSnap() && isEndFree(end); }

bool BPRailwayTrack::copyTextureNames(GLES2NodeTextureNames &out) const {
    const GLES2NodeTexture *texture = getNodeTexture();
    if (texture == nullptr) return false;
    texture->copyTextureNamesTo(out);
    return true;
}

bool BPRailwayTrack::isDrawnWithoutProxy() const { return !BPRailwayTrackProxy::isProxyDrawing(); }

bool BPRailwayTrack::getEndFlag(int end) const { return validEnd(end) && _end_flags[end]; }

void BPRailwayTrack::setEndFlag(int end, bool flag) {
    if (validEnd(end)) _end_flags[end] = flag;
}

void BPRailwayTrack::notifyTrainEntered(BPRailwayTrain *train) {
    BPRailwayTrackBandingController *controller = BPRailwayTrackBandingBand::getControllerOfTrack(this);
    if (controller != nullptr) controller->trainEntered(this, train);
}

void BPRailwayTrack::notifyTrainLeft(BPRailwayTrain *train) {
    BPRailwayTrackBandingController *controller = BPRailwayTrackBandingBand::getControllerOfTrack(this);
    if (controller != nullptr) controller->trainLeft(this, train);
}

void BPRailwayTrack::debugLog(const char *) const {}

// ---- lines ----

bool BPRailwayTrack::joinLines(BPRailwayTrack *a, int endA, BPRailwayTrack *b, int endB) {
    if (!isValidTrack(a) || !isValidTrack(b) || !validEnd(endA) || !validEnd(endB)) return false;
    if (!a->isEndFree(endA) || !b->isEndFree(endB)) return false;
    BPRailwayTrack *firstA = a->getFirstTrack();
    BPRailwayTrack *firstB = b->getFirstTrack();
    if (endB == 0) reverseLine(b);
    if (endA == 1) reverseLine(a);
    // B's line now ends where A's line starts.
    BPRailwayTrack *lastB = b->getLastTrack();
    BPRailwayTrack *start = a->getFirstTrack();
    if (!lastB->isEndFree(1) || !start->isEndFree(0)) return false;
    if (!start->linkTrack(0, lastB)) {
        CMisc::Assert(false, __FILE__, __LINE__);
        return false;
    }
    BPRailwayTrack *t = start;
    for (size_t steps = walkLimit(); t != nullptr && steps > 0; steps--) {
        t->alignToPrevious(t->getPrevTrack());
        t->releaseVertexBuffer();
        t = t->getNextTrack();
        if (t == start) break;
    }
    CMisc::Assert(start->_link->isChainConsistent(), __FILE__, __LINE__);
    GLES2World *world = start->getWorld();
    if (world != nullptr) BPRailwayTrackProxy::mergeProxiesOnLink(world, firstA, firstB, true);
    return true;
}

bool BPRailwayTrack::linkTracks(BPRailwayTrack *a, int endA, BPRailwayTrack *b, int endB) {
    if (!isValidTrack(a) || !isValidTrack(b) || !validEnd(endA) || !validEnd(endB)) return false;
    if (!a->isEndFree(endA) || !b->isEndFree(endB)) return false;
    // The turn A's line makes to continue out of B's end.
    GLKVector3 intoA = a->getTimeTangent(endA == 0 ? 0.0f : a->getEndTime());
    if (endA == 1) intoA = GLKVector3Negate(intoA);
    GLKVector3 outOfB = b->getTimeTangent(endB == 0 ? 0.0f : b->getEndTime());
    if (endB == 0) outOfB = GLKVector3Negate(outOfB);
    const GLKQuaternion turn = GLES2MathUtil::GetRotationQuaternion(intoA, outOfB);
    if (!joinLines(a, endA, b, endB)) return false;
    // A switch at the far end of the joined line stands at that line's end and
    // turns with it.
    BPRailwayTrack *first = a->getFirstTrack();
    BPRailwayTrack *last = a->getLastTrack();
    int switchEnd = -1;
    BPRailwayTrackSwitch *sw = BPRailwayTrackSwitch::getSwitchOfTrack(last, &switchEnd);
    GLKVector3 p;
    if (sw == nullptr || !getEndWorldPosition(last, 1, &p)) return true;
    sw->setPosition(p);
    const GLKVector3 axis = GLKQuaternionAxis(turn);
    const float angle = GLKQuaternionAngle(turn);
    std::set<const void *> visited = {first, last};
    rotateTrackGroup(sw, visited, axis.y < 0.0f ? -angle : angle);
    return true;
}

void BPRailwayTrack::reverseLine(BPRailwayTrack *track) {
    if (!isValidTrack(track)) return;
    BPRailwayTrack *first = track->getFirstTrack();
    BPRailwayTrack *t = first;
    for (size_t steps = walkLimit(); t != nullptr && steps > 0; steps--) {
        BPRailwayTrack *next = t->getNextTrack();
        if (t->_link) t->_link->swapEnds();
        t->reversePath();
        if (next == first) break;
        t = next;
    }
}

void BPRailwayTrack::reversePath() {
    if (getPath() == nullptr) return;
    getPath()->reverse();
    rebuildGeometry();
    releaseVertexBuffer();
    BPRailwayTrackSwitch::toggleSwitchTrackEnd(this);
    updateTrackCells(this);
}

void BPRailwayTrack::moveWithLinked(GLKVector3 delta) {
    const GLKVector3 step = horizontal(delta);
    std::set<BPRailwayTrack *> moved;
    auto move = [&moved, step](BPRailwayTrack *t) {
        if (!moved.insert(t).second) return false;
        t->translate(step);
        return true;
    };
    move(this);
    for (int direction = 0; direction < 2; direction++) {
        BPRailwayTrack *t = getLinkedTrack(direction);
        for (size_t steps = walkLimit(); t != nullptr && t != this && steps > 0; steps--) {
            if (!move(t)) break;
            t = t->getLinkedTrack(direction);
        }
    }
}

void BPRailwayTrack::moveLineEndTo(int end, GLKVector3 point) {
    GLKVector3 p;
    if (!validEnd(end) || !getEndWorldPosition(getTerminalTrack(end), end, &p)) return;
    moveWithLinked(GLKVector3Subtract(point, p));
}

// ---- end heights ----

float BPRailwayTrack::getEndHeight(int end) const { return getTimePosition(end == 0 ? 0.0f : getEndTime()).y; }

void BPRailwayTrack::setEndHeight(int end, float height) {
    if (!isEndLinked(end) || getPath() == nullptr) return;
    const float h = std::max(height, getMinimumHeight());
    if (end == 0) {
        getPath()->setStartHeight(h);
    } else {
        getPath()->setEndHeight(h);
    }
    rebuildGeometry();
    releaseVertexBuffer();
}

void BPRailwayTrack::resetEndHeight(int end) { setEndHeight(end, 0.0f); }

void BPRailwayTrack::moveLinkPartHeight(int end, float delta) {
    if (!isEndLinked(end)) return;
    setEndHeight(end, getEndHeight(end) + delta);
    debugLog("==moveLinkPartHeight");
}

void BPRailwayTrack::alignEndWithNeighbour(int end) {
    if (!validEnd(end)) return;
    BPRailwayTrack *neighbour = getLinkedTrack(end);
    if (neighbour != nullptr) {
        const int touching = 1 - end;
        float y = neighbour->getEndHeight(touching);
        BPRailwayParam param;
        BPRailwayPathPipe::getParameters(param);
        const float m = getMinimumHeight();
        if (m > y || std::fabs(y - m) <= 2.0f * param.rail_size) {
            neighbour->setEndHeight(touching, m);
            y = m;
        }
        setEndHeight(end, y);
        GLKVector3 mine, theirs;
        if (getEndWorldPosition(this, end, &mine) && getEndWorldPosition(neighbour, touching, &theirs) &&
            !GLKVector3AllEqualToVector3(mine, theirs)) {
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
        GLKVector3 p;
        BPRailwayTrack *other = nullptr;
        int otherEnd = -1;
        if (getEndWorldPosition(this, 1, &p) &&
            BPRailwayTrackIterator::findEndNearPoint(this, 1, &other, &otherEnd, p)) {
            other->moveEndTo(otherEnd, p);
        }
    }
}

// ---- end editing ----

bool BPRailwayTrack::snapToAxis(GLKVector3 &d) const {
    static const GLKVector3 axes[6] = {{{0, 0, 1}}, {{0, 0, -1}}, {{1, 0, 0}}, {{-1, 0, 0}}, {{0, 1, 0}}, {{0, -1, 0}}};
    for (const GLKVector3 &axis : axes) {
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
    out.binormal = GLKVector3Length(b) > 0.0f ? GLKVector3Normalize(b) : b;
    out.tangent = GLKVector3Length(t) > 0.0f ? GLKVector3Normalize(t) : t;
    const GLKQuaternion q = getRotation();
    for (GLKVector3 *v : {&out.normal, &out.binormal, &out.tangent}) {
        snapToAxis(*v);
        *v = GLKQuaternionRotateVector3(q, *v);
        snapToAxis(*v);
    }
    return true;
}

bool BPRailwayTrack::checkEndTangent(float time, GLKVector3 direction) const {
    const bool ok = std::fabs(1.0f - GLKVector3DotProduct(getTimeTangent(time), direction)) < 0.01f;
    CMisc::Assert(ok, __FILE__, __LINE__);
    return ok;
}

void BPRailwayTrack::moveEndTo(int end, GLKVector3 point) {
    // A Bezier path's end time falls a little short of its end point, so the
    // end is moved again by what is left until it lies on the point. An end
    // already on the point is left as it is: reshaping it by rounding noise
    // would change the piece each time a layout is read. The noise grows with
    // the distance from the origin (a float's last bit far out is a tenth of
    // a thousandth), so "on the point" allows a few last bits of the point.
    const float reach = std::max({std::fabs(point.x), std::fabs(point.y), std::fabs(point.z)});
    const float noise = std::max(1.0e-5f, 4.0f * FLT_EPSILON * reach);
    for (int step = 0; step < 8; step++) {
        GLKVector3 p;
        if (!canReshapeEnd(end) || !getEndWorldPosition(this, end, &p)) return;
        const GLKVector3 left = GLKVector3Subtract(point, p);
        if (!(GLKVector3Length(left) > noise)) return;
        moveEndBy(end, left);
    }
}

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

void BPRailwayTrack::attachEndObject(int end, EndObject object) {
    if (!validEnd(end)) return;
    if (_end_objects[end] != object) detachEndObject(end);
    _end_objects[end] = object;
    if (isValidTrack(object.first)) object.first->setEndObject(object.second, EndObject(this, end));
}

void BPRailwayTrack::detachEndObject(int end) {
    if (!validEnd(end)) return;
    const EndObject paired = _end_objects[end];
    if (isValidTrack(paired.first) && paired.first->getEndObject(paired.second) == EndObject(this, end)) {
        paired.first->setEndObject(paired.second, EndObject(nullptr, -1));
    }
    _end_objects[end] = EndObject(nullptr, -1);
}

bool BPRailwayTrack::findEndObjects(EndObject &thisSide, EndObject &otherSide) {
    BPRailwayTrack *terminals[2] = {getTerminalTrack(0), getTerminalTrack(1)};
    CMISC_FAIL_IF(terminals[0] == nullptr || terminals[1] == nullptr, false);
    for (int e = 0; e < 2; e++) {
        BPRailwayTrack *t = terminals[e];
        if (!t->isEndFree(e)) continue;
        const GLKVector3 centre = t->getPartCenter(e);
        const float radius = t->getPartRadius(e);
        for (BPRailwayTrack *p : liveTracks().snapshot()) {
            int direction = 0;
            if (p == t || t->_link->findDirectionTo(p->_link.get(), &direction)) continue;
            for (int i = 0; i < 2; i++) {
                if (!p->canSnapEnd(i)) continue;
                const float r = p->getPartRadius(i);
                CMisc::Assert(radius > 0.0f && r > 0.0f, __FILE__, __LINE__);
                if (GLES2MathUtil::IsInsideSphere(centre, p->getPartCenter(i), radius, r)) {
                    t->attachEndObject(e, EndObject(p, i));
                    thisSide = EndObject(t, e);
                    otherSide = EndObject(p, i);
                    return true;
                }
            }
        }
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
    unregisterTrackCells(track);
    registerTrackCells(track);
}

bool BPRailwayTrack::findTrackTouchingTrain(const BPRailwayTrain *train, BPRailwayTrack **out) {
    if (!BPRailwayTrain::isValidTrain(train)) return false;
    GLKVector3 centre = {{0.0f, 0.0f, 0.0f}};
    float radius = 0.0f;
    if (!train->getWorldBoundingSphere(&centre, &radius)) return false;
    CMISC_FAIL_IF(!(radius > 0.0f), false);
    const BPRailwayTrack *current = train->getCurrentTrack();
    for (BPRailwayTrack *t : liveTracks().snapshot()) {
        if (t == current || !isValidTrack(t)) continue;
        GLKVector3 c = {{0.0f, 0.0f, 0.0f}};
        float r = 0.0f;
        if (!t->getWorldBoundingSphere(&c, &r)) continue;
        CMisc::Assert(r > 0.0f, __FILE__, __LINE__);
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
    out.insert(out.end(), near.begin(), near.end());
    return !near.empty();
}

// ---- node overrides ----

void BPRailwayTrack::setParent(GLES2Node *parent) {
    BPRailwayPathPipe::setParent(parent);
    if (parent != nullptr && isEndFree(0)) BPRailwayTrackProxy::findProxyOfTrack(this, true);
    updateTrackCells(this);
}

void BPRailwayTrack::setPosition(float x, float, float z) {
    BPRailwayPathPipe::setPosition(x, 0.0f, z);
    updateTrackCells(this);
}

void BPRailwayTrack::translate(GLKVector3 delta) {
    BPRailwayPathPipe::translate(delta);
    updateTrackCells(this);
}

void BPRailwayTrack::setScale(float) {}

bool BPRailwayTrack::isDraggable() const { return hasOpenLineEnd() && BPRailwayPathPipe::isDraggable(); }

int BPRailwayTrack::getDragMode(const GLES2Renderer *renderer) const {
    BPRailwayTrack *track = nullptr;
    int part = -1;
    if (!getSelectedTrackPart(&track, &part) || track != this || part < 0) return 0;
    if (part == 2) return 1;
    if (part > 2 || renderer == nullptr) return 0;
    // The touch state is read, not changed.
    const int state = const_cast<GLES2Renderer *>(renderer)->getTouchStateOf();
    if (state == 2) return isAnyEndSelected() ? 2 : 0;
    if (state == 1) return isAnyEndDraggable() ? 1 : 0;
    return 0;
}

void BPRailwayTrack::releaseVertexBuffer() {
    renewVertexBuffer();
    deleteStructures();
}

bool BPRailwayTrack::setupPipeVertexBuffer(CGLESVertexBuffer *buffer) {
    const bool built = BPRailwayPathPipe::setupPipeVertexBuffer(buffer);
    addPartMarkerVertices(buffer);
    return built;
}

// ---- parts ----

void BPRailwayTrack::makePartDefaults(BPRailwayPartParam &out) {
    BPRailwayParam param;
    BPRailwayPathPipe::getParameters(param);
    const float w = BPRailwayPathPipe::getLaneWidth();
    out.outline_count = 4;
    out.offset_y = 0.2f * w;
    out.width = 1.25f * param.track_width;
    out.height = 0.4f * w;
}

void BPRailwayTrack::getPartDefaults(BPRailwayPartParam &out) const { makePartDefaults(out); }

const char *BPRailwayTrack::getMarkerName(int index) {
    if (index < 0 || index > 5) {
        CMisc::Assert(false, __FILE__, __LINE__);
        return "";
    }
    return kMarkerNames[index].c_str();
}

void BPRailwayTrack::makePathPartOutline(CGLESGeometryPath *path, GLKVector3 *out, const BPRailwayPartParam *param,
                                         float time) {
    CMISC_FAIL_IF(path == nullptr || out == nullptr);
    BPRailwayPartParam defaults;
    if (param == nullptr) {
        makePartDefaults(defaults);
        param = &defaults;
    }
    const float t = std::min(std::max(time, 0.0f), path->getEndTime());
    // The part tubes are always boxes of four points.
    CGLESGeometryPathFrame::getPathFrameOutline(path, 4, out, t, 0.0f, GLKVector2Make(param->width, param->height));
    for (int i = 0; i < 4; i++) out[i].y += param->offset_y;
}

void BPRailwayTrack::collectPathOutlineQuads(CGLESGeometryPath *path, int count, std::vector<GLKVector3> &out,
                                             const BPRailwayPartParam *param, float startTime, float endTime,
                                             const GLKMatrix4 *matrix) {
    if (path == nullptr || count < 1) return;
    GLKVector3 quad[4];
    for (int i = 0; i <= count; i++) {
        const float t = startTime + static_cast<float>(i) * (endTime - startTime) / static_cast<float>(count);
        makePathPartOutline(path, quad, param, t);
        for (const GLKVector3 &p : quad) out.push_back(matrix != nullptr ? transformPoint(*matrix, p) : p);
    }
}

void BPRailwayTrack::getPartOutline(GLKVector3 *out, const BPRailwayPartParam *param, float time) const {
    CMISC_FAIL_IF(getPath() == nullptr || out == nullptr);
    BPRailwayPartParam defaults;
    if (param == nullptr) {
        getPartDefaults(defaults);
        param = &defaults;
    }
    makePathPartOutline(getPath(), out, param, time);
}

void BPRailwayTrack::collectOutlineQuads(int count, std::vector<GLKVector3> &out, bool world,
                                         const BPRailwayPartParam *param, float startTime, float endTime) const {
    if (getPath() == nullptr || count < 1) return;
    BPRailwayPartParam defaults;
    if (param == nullptr) {
        getPartDefaults(defaults);
        param = &defaults;
    }
    const GLKMatrix4 m = getModelMatrix(true);
    collectPathOutlineQuads(getPath(), count, out, param, startTime, endTime, world ? &m : nullptr);
}

void BPRailwayTrack::collectWorldOutlineQuads(int count, std::vector<GLKVector3> &out, const BPRailwayPartParam *param,
                                              float startTime, float endTime) const {
    collectOutlineQuads(count, out, true, param, startTime, endTime);
}

void BPRailwayTrack::collectLocalOutlineQuads(int count, std::vector<GLKVector3> &out, const BPRailwayPartParam *param,
                                              float startTime, float endTime) const {
    collectOutlineQuads(count, out, false, param, startTime, endTime);
}

void BPRailwayTrack::clearPartLists() {
    for (int i = 0; i < 3; i++) {
        _part_outlines[i].clear();
        _part_triangles[i].clear();
    }
}

void BPRailwayTrack::setPartCenterRadius(int part, GLKVector3 a, GLKVector3 b) {
    _part_centers[part] = trackMidpoint(a, b);
    _part_radii[part] = 0.5f * GLKVector3Distance(a, b);
}

void BPRailwayTrack::rebuildGeometry() {
    if (getPath() == nullptr) return;
    if (t_gatheredRebuilds != nullptr) {
        t_gatheredRebuilds->emplace_back(this, getObjectId());
        return;
    }
    BPRailwayParam param;
    BPRailwayPathPipe::getParameters(param);
    const float e = getEndTime();
    const float w = BPRailwayPathPipe::getLaneWidth();
    const float d = param.lane_count == 1 ? w * 0.5f : w * 0.25f;
    const float g = getTimeAfterDistance(0.0f, d);
    const float a = getTimeAfterDistance(e, -d);
    const float h = std::min(e - g, a);
    _part_times[0] = {0.0f, g};
    _part_times[1] = {h, e};
    _part_times[2] = {g, h};
    clearPartLists();

    GLKVector3 q0[4], q1[4], q2[4], q3[4];
    getPartOutline(q0, nullptr, 0.0f);
    getPartOutline(q1, nullptr, g);
    _part_outlines[0].assign(q0, q0 + 4);
    _part_outlines[0].insert(_part_outlines[0].end(), q1, q1 + 4);
    setPartCenterRadius(0, q0[0], q1[2]);
    const float l0 = GLKVector3Distance(q0[0], q1[0]);
    CMisc::Assert(!std::isnan(_part_radii[0]) && !std::isnan(_part_centers[0].x), __FILE__, __LINE__);
    CMisc::Assert(h < e && std::fabs(g - (e - h)) < 1e-4f, __FILE__, __LINE__);

    getPartOutline(q2, nullptr, h);
    getPartOutline(q3, nullptr, e);
    if (l0 > GLKVector3Distance(q2[0], q3[0])) {
        const GLKVector3 back = GLKVector3MultiplyScalar(getTimeTangent(e), l0);
        for (int i = 0; i < 4; i++) q2[i] = GLKVector3Subtract(q3[i], back);
        CMisc::Assert(GLKVector3Distance(q2[0], q3[0]) > 0.0f, __FILE__, __LINE__);
    }
    _part_outlines[1].assign(q2, q2 + 4);
    _part_outlines[1].insert(_part_outlines[1].end(), q3, q3 + 4);
    setPartCenterRadius(1, q2[0], q3[2]);

    const int n = _middle_outline_count;
    if (n < 0) {
        _part_centers[2] = GLKVector3Make(0.0f, 0.0f, 0.0f);
        _part_radii[2] = 0.0f;
    } else {
        std::vector<GLKVector3> centres;
        centres.reserve(static_cast<size_t>(n) + 1);
        GLKVector3 quad[4];
        for (int i = 0; i <= n; i++) {
            const float t = i == 0 ? g : (i == n ? h : g + static_cast<float>(i) * (h - g) / static_cast<float>(n));
            getPartOutline(quad, nullptr, t);
            _part_outlines[2].insert(_part_outlines[2].end(), quad, quad + 4);
            centres.push_back(trackMidpoint(quad[0], quad[2]));
        }
        _part_centers[2] = trackMidpoint(centres[static_cast<size_t>(n / 2)], centres[static_cast<size_t>(n / 2 + n % 2)]);
        float sum = 0.0f;
        for (size_t i = 1; i < centres.size(); i++) sum += GLKVector3Distance(centres[i - 1], centres[i]);
        _part_radii[2] = 0.5f * sum;
    }
    for (int i = 0; i < 3; i++) {
        if (BPRailwayTrackTube::getQuadCount(_part_outlines[i]) != 0) {
            BPRailwayTrackTube::makeBoxTubeTriangles(_part_outlines[i], _part_triangles[i]);
        }
    }
}

float BPRailwayTrack::getPartRadius(int part) const { return part >= 0 && part < 3 ? _part_radii[part] : 0.0f; }

GLKVector3 BPRailwayTrack::getPartCenter(int part) const {
    if (part < 0 || part > 2) return GLKVector3Make(0.0f, 0.0f, 0.0f);
    return transformPoint(getModelMatrix(true), _part_centers[part]);
}

std::pair<float, float> BPRailwayTrack::getPartTimes(int part) const {
    return part >= 0 && part < 3 ? _part_times[part] : std::pair<float, float>(0.0f, 0.0f);
}

const std::vector<GLKVector3> &BPRailwayTrack::getPartOutlinePoints(int part) const {
    static const std::vector<GLKVector3> none;
    return part >= 0 && part < 3 ? _part_outlines[part] : none;
}

const std::vector<GLKVector3> &BPRailwayTrack::getPartTriangleList(int part) const {
    static const std::vector<GLKVector3> none;
    return part >= 0 && part < 3 ? _part_triangles[part] : none;
}

void BPRailwayTrack::getBoundingTriangles(std::vector<GLKVector3> &out) const {
    out.assign(36, GLKVector3Make(0.0f, 0.0f, 0.0f));
    getWorldBoundingBoxTriangles(out.data());
}

void BPRailwayTrack::getPartTriangles(int end, std::vector<GLKVector3> &out) const {
    if (!validEnd(end) || getPath() == nullptr) return;
    const float e = getEndTime();
    const float a = end == 0 ? 0.0f : 0.1f * e;
    const float b = end == 0 ? 0.1f * e : e;
    GLKVector3 corners[8];
    getPartOutline(corners, nullptr, a);
    getPartOutline(corners + 4, nullptr, b);
    out.assign(36, GLKVector3Make(0.0f, 0.0f, 0.0f));
    convertBoxCornersToTriangles(corners, out.data());
}

void BPRailwayTrack::addPartMarkerVertices(CGLESVertexBuffer *buffer) {
    if (buffer == nullptr) return;
    for (int i = 0; i < 3; i++) {
        if (!buffer->beginRange(kMarkerNames[i], GL_LINES)) continue;
        BPRailwayTrackTube::addOutlineEdgeVertices(buffer, _part_outlines[i]);
        buffer->endRange();
    }
    for (int i = 0; i < 3; i++) {
        if (!buffer->beginRange(kMarkerNames[3 + i], GL_TRIANGLES)) continue;
        BPRailwayTrackTube::addTriangleVertices(buffer, _part_triangles[i]);
        buffer->endRange();
    }
}

CGLESVertexBuffer *BPRailwayTrack::makeTubeVertexBuffer(BPRailwayTrack *track, const char *name,
                                                        const BPRailwayPartParam *param, bool wireframe,
                                                        float startTime, float endTime, float segmentLength) {
    if (!isValidTrack(track) || name == nullptr || !track->isValidPath() || !(segmentLength > 0.0f)) return nullptr;
    if (CGLESVertexBufferManager::FindVertexBuffer(name) != nullptr) return nullptr;
    const float e = track->getEndTime();
    const double stations = static_cast<double>(endTime - startTime) / e * track->getPathLength() / segmentLength;
    // At least five intervals; a tube finer than its path's samples gains nothing.
    const double cap = std::max(5.0, static_cast<double>(track->getPathLength()) * 16.0);
    const int n = static_cast<int>(std::min(std::max(std::isnan(stations) ? 0.0 : stations, 5.0), cap));
    std::vector<GLKVector3> outline;
    track->collectLocalOutlineQuads(n, outline, param, startTime, endTime);
    CGLESVertexBuffer *buffer = CGLESVertexBufferManager::CreateVertexBuffer(name, 274, true, false);
    if (buffer == nullptr) return nullptr;
    if (wireframe) {
        if (buffer->beginRange("marker_wireframe_0", GL_LINES)) {
            BPRailwayTrackTube::addOutlineEdgeVertices(buffer, outline);
            buffer->endRange();
        }
    } else {
        std::vector<GLKVector3> triangles;
        BPRailwayTrackTube::makeBoxTubeTriangles(outline, triangles);
        if (buffer->beginRange("marker_solid_0", GL_TRIANGLES)) {
            BPRailwayTrackTube::addTriangleVertices(buffer, triangles);
            buffer->endRange();
        }
    }
    CGLESVertexBufferManager::SetupVertexBuffer(name);
    return buffer;
}

// ---- drawing and picking ----

GLKVector4 BPRailwayTrack::getEndMarkerColor(GLES2Renderer *, int end) const {
    const GLKVector4 red = GLKVector4Make(1.0f, 0.0f, 0.0f, 1.0f);
    const GLKVector4 orange = GLKVector4Make(1.0f, 0.5f, 0.0f, 1.0f);
    const GLKVector4 blue = GLKVector4Make(0.0f, 0.0f, 1.0f, 1.0f);
    const GLKVector4 green = GLKVector4Make(0.0f, 1.0f, 0.0f, 1.0f);
    const GLKVector4 violet = GLKVector4Make(0.5f, 0.0f, 1.0f, 1.0f);
    if (isEndUnderPointer(end)) return red;
    if (isEndLinked(end)) return canEditLinkAt(end) ? orange : blue;
    if (hasEndObject(end)) return green;
    BPRailwayTrack *other = nullptr;
    int otherEnd = -1;
    if (BPRailwayTrackIterator::findNearEndDefault(const_cast<BPRailwayTrack *>(this), end, &other, &otherEnd)) {
        return violet;
    }
    return canReshapeEnd(end) ? green : blue;
}

void BPRailwayTrack::drawEndBoundaries(GLES2Renderer *renderer) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    CGLESVertexBuffer *buffer = getVertexBuffer();
    if (gl == nullptr || renderer == nullptr || !renderer->canEditNode(this) ||
        !CGLESVertexBufferManager::IsValidVertexBuffer(buffer)) {
        return;
    }
    gl->glDisable(GL_LIGHTING);
    for (int end = 0; end < 2; end++) {
        const GLKVector4 c = getEndMarkerColor(renderer, end);
        gl->glColor4f(c.x, c.y, c.z, c.w);
        buffer->drawRangesContaining(kMarkerNames[3 + end]);
    }
    gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    gl->glEnable(GL_LIGHTING);
}

namespace {

// Draws an outline under the matrix, between a push and a pop of the model matrix.
void drawOutlineUnder(GLES2 *gl, BPRailwayTrack::DummyDragTrack *track, const GLKMatrix4 &parentMatrix) {
    if (track == nullptr) return;
    gl->pushMatrix();
    gl->multMatrix(parentMatrix);
    track->drawOutline();
    gl->popMatrix();
}

} // namespace

void BPRailwayTrack::drawPickupDragTrack() {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl != nullptr && isAnyEndSelected()) drawOutlineUnder(gl, _pickup_drag_track.get(), GLKMatrix4Identity);
}

void BPRailwayTrack::drawTransformDragTracks() {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || !isAnyEndDraggable()) return;
    drawOutlineUnder(gl, _transform_drag_track.get(), GLKMatrix4Identity);
    drawOutlineUnder(gl, _neighbour_transform_drag_track.get(), GLKMatrix4Identity);
}

void BPRailwayTrack::drawLinkDragTracks() {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) return;
    const bool atStart = getFirstTrack()->hasEndObject(0);
    const bool atEnd = getLastTrack()->hasEndObject(1);
    if (atStart) drawOutlineUnder(gl, _link_drag_tracks[0].get(), GLKMatrix4Identity);
    if (atEnd) drawOutlineUnder(gl, _link_drag_tracks[1].get(), GLKMatrix4Identity);
}

void BPRailwayTrack::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    if (!isDrawnWithoutProxy() && (renderer == nullptr || !renderer->isEditMode())) return;
    BPRailwayPathPipe::drawGL(renderer, parentMatrix);
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || renderer == nullptr || !renderer->canEditNode(this)) return;
    drawPickupDragTrack();
    drawTransformDragTracks();
    drawLinkDragTracks();
    gl->pushMatrix();
    gl->multMatrix(GLKMatrix4Multiply(parentMatrix, getModelMatrix(true)));
    drawEndBoundaries(renderer);
    gl->popMatrix();
}

void BPRailwayTrack::drawSelectionBox(GLES2Renderer *renderer, GLKMatrix4 matrix) {
    if (renderer == nullptr || !isSelected() || !renderer->canEditNode(this) || renderer->getSelectedNode() != this) {
        return;
    }
    if (!_selected_drag_track) {
        createSelectedDragTrack();
        return;
    }
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl != nullptr) drawOutlineUnder(gl, _selected_drag_track.get(), matrix);
}

bool BPRailwayTrack::intersectRay(GLKVector3 *hitPoint, float *distance, GLKVector3 from, GLKVector3 to) {
    const GLKVector3 along = GLKVector3Subtract(to, from);
    if (!(GLKVector3Length(along) > 0.0f)) return false;
    const GLKVector3 d = GLKVector3Normalize(along);
    GLKVector3 centre;
    float radius = 0.0f;
    if (!getWorldBoundingSphere(&centre, &radius)) centre = getPosition();
    const float reach = 2.0f * GLKVector3Distance(from, centre);
    const GLKMatrix4 m = getModelMatrix(true);
    for (int part = 0; part < 3; part++) {
        const std::vector<GLKVector3> &tris = _part_triangles[part];
        for (size_t i = 0; i + 2 < tris.size(); i += 3) {
            const GLKVector3 p0 = transformPoint(m, tris[i]);
            const GLKVector3 p1 = transformPoint(m, tris[i + 1]);
            const GLKVector3 p2 = transformPoint(m, tris[i + 2]);
            const GLKVector3 n = GLKVector3CrossProduct(GLKVector3Subtract(p0, p1), GLKVector3Subtract(p2, p1));
            if (!(GLKVector3DotProduct(n, d) > 0.0f)) continue;
            GLKVector3 hit;
            if (!GLES2MathUtil::IntersectSegmentTriangle(from, to, p0, p1, p2, &hit, reach)) continue;
            if (hitPoint != nullptr) *hitPoint = hit;
            if (distance != nullptr) *distance = GLKVector3Distance(hit, from);
            setSelectedTrackPart(this, part);
            return true;
        }
    }
    return false;
}

// ---- drag tracks ----

namespace {

void dropDragTrack(GLES2World *world, std::unique_ptr<BPRailwayTrack::DummyDragTrack> &track) {
    if (!track) return;
    if (world != nullptr && world->deleteObjectLater(track.get())) {
        (void)track.release();
    } else {
        track.reset();
    }
}

} // namespace

void BPRailwayTrack::createPickupDragTrack() {
    BPRailwayTrack *track = nullptr;
    int part = -1;
    if (_pickup_drag_track || !isAnyEndSelected() || !getSelectedTrackPart(&track, &part)) return;
    if (track != this || !validEnd(part)) return;
    BPRailwayTrack *neighbour = getLinkedTrack(part);
    _pickup_drag_track = std::make_unique<PickupDragTrack>(this, part, neighbour, 1 - part);
}

void BPRailwayTrack::createTransformDragTrack() {
    BPRailwayTrack *track = nullptr;
    int part = -1;
    if (_transform_drag_track || !isAnyEndDraggable() || !getSelectedTrackPart(&track, &part)) return;
    if (track != this || !validEnd(part)) return;
    _transform_drag_track = std::make_unique<TransformDragTrack>(this, part);
    if (_neighbour_transform_drag_track) return;
    BPRailwayTrack *neighbour = getLinkedTrack(part);
    if (neighbour != nullptr && neighbour->canReshapeEnd(1 - part)) {
        _neighbour_transform_drag_track = std::make_unique<TransformDragTrack>(neighbour, 1 - part);
    }
}

void BPRailwayTrack::createSelectedDragTrack() {
    if (!_selected_drag_track) _selected_drag_track = std::make_unique<SelectedDragTrack>(this);
}

void BPRailwayTrack::createLinkDragTracks() {
    for (int end = 0; end < 2; end++) {
        if (_link_drag_tracks[end]) continue;
        _link_drag_tracks[end] = std::make_unique<LinkDragTrack>(this, end);
        _link_drag_tracks[end]->setVisible(false);
    }
}

void BPRailwayTrack::removePickupDragTrack() { dropDragTrack(getWorld(), _pickup_drag_track); }

void BPRailwayTrack::removeTransformDragTrack() {
    dropDragTrack(getWorld(), _transform_drag_track);
    dropDragTrack(getWorld(), _neighbour_transform_drag_track);
}

void BPRailwayTrack::removeSelectedDragTrack() { dropDragTrack(getWorld(), _selected_drag_track); }

void BPRailwayTrack::removeLinkDragTracks() {
    dropDragTrack(getWorld(), _link_drag_tracks[0]);
    dropDragTrack(getWorld(), _link_drag_tracks[1]);
}

void BPRailwayTrack::removeDragTracks() {
    if (_pickup_drag_track) removePickupDragTrack();
    if (_transform_drag_track || _neighbour_transform_drag_track) removeTransformDragTrack();
    if (_link_drag_tracks[0] || _link_drag_tracks[1]) removeLinkDragTracks();
    for (int end = 0; end < 2; end++) {
        BPRailwayTrack *neighbour = getLinkedTrack(end);
        if (neighbour == nullptr) continue;
        neighbour->removePickupDragTrack();
        neighbour->removeTransformDragTrack();
        neighbour->removeLinkDragTracks();
    }
}

// ---- path makers ----

namespace {

float railTimeUnit() {
    BPRailwayParam param;
    BPRailwayPathPipe::getParameters(param);
    return param.time_unit;
}

} // namespace

CGLESBezierPath *BPRailwayTrack::makeStraightPath(GLKVector3 start, GLKVector3 end) {
    const GLKVector3 mid = trackMidpoint(start, end);
    return new CGLESBezierPath(start, mid, mid, end, railTimeUnit());
}

CGLESBezierPath *BPRailwayTrack::makeBezierPath(GLKVector3 p0, GLKVector3 p1, GLKVector3 p2, GLKVector3 p3) {
    return new CGLESBezierPath(p0, p1, p2, p3, railTimeUnit());
}

CGLESBezierPath *BPRailwayTrack::makeSlopePath(GLKVector3 base, GLKVector3 start, GLKVector3 end) {
    const GLKVector3 d = GLKVector3Subtract(end, start);
    const float h = std::hypot(d.x, d.z);
    // Ends whose run or rise is not a finite float make no slope.
    if (!std::isfinite(h) || !std::isfinite(d.y) || !std::isfinite(base.y) || !std::isfinite(start.y)) {
        return nullptr;
    }
    const float y0 = std::max(base.y, start.y);
    const GLKVector3 s = GLKVector3Make(-d.x * 0.5f, y0, -d.z * 0.5f);
    const GLKVector3 f = GLKVector3Make(d.x * 0.5f, y0 + d.y, d.z * 0.5f);
    const float l = GLKVector3Distance(s, f);
    if (!std::isfinite(l) || !std::isfinite(f.y)) return nullptr;
    // A slope without horizontal run has no level direction: its handles stay at its ends.
    const GLKVector3 u = h > 0.0f ? GLKVector3Make(d.x / h, 0.0f, d.z / h) : GLKVector3Make(0.0f, 0.0f, 0.0f);
    return new CGLESBezierPath(s, GLKVector3Add(s, GLKVector3MultiplyScalar(u, l * 0.5f)),
                               GLKVector3Subtract(f, GLKVector3MultiplyScalar(u, l * 0.5f)), f, railTimeUnit());
}

CGLESGeometryPath *BPRailwayTrack::makeArcPath(GLKVector3 base, GLKVector3 p1, GLKVector3 p2, GLKVector3 direction,
                                               GLKVector3 up, GLKVector3 side, GLKVector3 axis, float radius,
                                               float angle, float depth, float secondDepth) {
    GLKVector3 start = GLKVector3Make(p2.x, std::max(base.y, p2.y), p2.z);
    if (direction.x == 0.0f && direction.y == 0.0f && direction.z == 0.0f) {
        const GLKVector3 run = GLKVector3Make(p2.x - p1.x, 0.0f, p2.z - p1.z);
        const float length = GLKVector3Length(run);
        side = length > 0.0f ? GLKVector3MultiplyScalar(run, 1.0f / length) : run;
        if (angle < 0.0f) side = GLKVector3Negate(side);
        up = GLKVector3Make(0.0f, 1.0f, 0.0f);
        direction = GLKVector3CrossProduct(up, side);
        start = GLKVector3Make(p2.x - p1.x, std::max(base.y, p2.y + (p2.y - p1.y)), p2.z - p1.z);
        radius = GLKVector3Distance(p1, p2);
    }
    auto *circle =
        new CGLESCirclePath(start, direction, up, side, radius, angle, axis, depth, secondDepth, railTimeUnit());
    if (GLKVector3DotProduct(axis, GLKVector3Make(0.0f, 1.0f, 0.0f)) <= 0.9f) return circle;
    const GLKVector3 q0 = circle->getTimePosition(0.0f);
    const GLKVector3 q3 = circle->getTimePosition(circle->getEndTime());
    // The arc's tangents exactly: the start direction given, and, as a
    // circular arc meets its chord at the same angle at both ends, that
    // direction mirrored about the chord (the path's own tangents are sampled
    // a little along the arc and would skew the curve).
    GLKVector3 t0 = circle->getTimeTangent(0.0f);
    GLKVector3 t1 = circle->getTimeTangent(circle->getEndTime());
    const GLKVector3 chord = GLKVector3Subtract(q3, q0);
    if (GLKVector3Length(chord) > 0.0f && GLKVector3Length(direction) > 0.0f) {
        t0 = GLKVector3Normalize(direction);
        const GLKVector3 c = GLKVector3Normalize(chord);
        t1 = GLKVector3Subtract(GLKVector3MultiplyScalar(c, 2.0f * GLKVector3DotProduct(c, t0)), t0);
    }
    const float k = static_cast<float>(std::fabs(static_cast<double>(radius)) * 0.55228474983);
    delete circle;
    return new CGLESBezierPath(q0, GLKVector3Add(q0, GLKVector3MultiplyScalar(t0, k)),
                               GLKVector3Subtract(q3, GLKVector3MultiplyScalar(t1, k)), q3, railTimeUnit());
}

// ---- editing by pointer ----

void BPRailwayTrack::select() {
    if (isSelected()) return;
    BPRailwayPathPipe::select();
    setCurrentTrack(this);
    createSelectedDragTrack();
}

void BPRailwayTrack::deselect() {
    BPRailwayPathPipe::deselect();
    removeSelectedDragTrack();
}

bool BPRailwayTrack::clickBegin(GLES2Renderer *renderer, GLKVector3 point) {
    const bool result = BPRailwayPathPipe::clickBegin(renderer, point);
    BPRailwayTrack *track = nullptr;
    int part = -1;
    if (getSelectedTrackPart(&track, &part) && track == this) setSelectedTrackPart(this, part);
    return result;
}

void BPRailwayTrack::clickEnd(GLES2Renderer *, GLKVector3) { clearSelectedTrackPart(); }

void BPRailwayTrack::dragBegin(GLES2Renderer *renderer, GLKVector3 point) {
    BPRailwayPathPipe::dragBegin(renderer, point);
    _dragging = true;
    _last_pointer = point;
    _drag_start = point;
}

void BPRailwayTrack::update(GLES2Renderer *renderer, float timeStep) {
    BPRailwayPathPipe::update(renderer, timeStep);
    BPRailwayTrack *track = nullptr;
    int part = -1;
    if (!getSelectedTrackPart(&track, &part) || track != this) return;
    if (!_dragging) {
        removeDragTracks();
        return;
    }
    const int state = renderer != nullptr ? renderer->getTouchStateOf() : 0;
    if (validEnd(part)) {
        if (state == 1 && isAnyEndDraggable() && !_transform_drag_track) createTransformDragTrack();
        if (state == 2 && isAnyEndSelected() && !_pickup_drag_track) createPickupDragTrack();
    } else if (part == 2 && (!_link_drag_tracks[0] || !_link_drag_tracks[1])) {
        createLinkDragTracks();
    }
}

namespace {

// Hands one pointer step to a pick-up or transform outline.
template <class Outline> void feedStep(BPRailwayTrack::DummyDragTrack *track, GLKVector3 from, GLKVector3 to) {
    if (auto *outline = dynamic_cast<Outline *>(track)) outline->addDragStep(from, to);
}

} // namespace

void BPRailwayTrack::dragMove(GLES2Renderer *renderer, GLKVector3 from, GLKVector3 to) {
    if (GLKVector3AllEqualToVector3(from, to)) return;
    _last_pointer = to;
    const int state = renderer != nullptr ? renderer->getTouchStateOf() : 0;
    if (state == 1 && isAnyEndDraggable()) {
        feedStep<TransformDragTrack>(_transform_drag_track.get(), from, to);
        feedStep<TransformDragTrack>(_neighbour_transform_drag_track.get(), from, to);
        return;
    }
    if (state == 2 && isAnyEndSelected()) {
        feedStep<PickupDragTrack>(_pickup_drag_track.get(), from, to);
        return;
    }
    if (!hasOpenLineEnd()) return;
    std::set<const void *> visited;
    moveTrackGroupBy(this, visited, GLKVector3Subtract(to, from));
    EndObject mine, theirs;
    if (!findEndObjects(mine, theirs) || !validEnd(mine.second)) return;
    if (auto *link = dynamic_cast<LinkDragTrack *>(_link_drag_tracks[mine.second].get())) {
        link->followEnd(mine.second, theirs.first, theirs.second);
    }
}

void BPRailwayTrack::dragEnd(GLES2Renderer *renderer, GLKVector3 point) {
    BPRailwayPathPipe::dragEnd(renderer, point);
    BPRailwayTrack *first = getFirstTrack();
    BPRailwayTrack *last = getLastTrack();
    bool linked = false;
    if (first->hasEndObject(0) && first->isEndFree(0)) {
        const EndObject other = first->getEndObject(0);
        linked = linkTracks(first, 0, other.first, other.second);
    } else if (last->hasEndObject(1) && last->isEndFree(1)) {
        const EndObject other = last->getEndObject(1);
        linked = linkTracks(last, 1, other.first, other.second);
    }
    if (linked) removeSelectedDragTrack();
    // An end edit is the whole drag, as its outline showed it.
    if (isLinked() && isAnyEndSelected()) {
        dragEndHeight(_drag_start, point);
        removeSelectedDragTrack();
    }
    if (isAnyEndDraggable()) {
        dragEndPosition(_drag_start, point);
        removeTransformDragTrack();
        removeSelectedDragTrack();
    }
    clearSelectedTrackPart();
    _dragging = false;
    _last_pointer = point;
    removeDragTracks();
}

void BPRailwayTrack::dragEndHeight(GLKVector3 from, GLKVector3 to) {
    BPRailwayTrack *track = nullptr;
    int end = -1;
    if (!isAnyEndSelected() || !getSelectedTrackPart(&track, &end) || track != this || !validEnd(end)) return;
    moveLinkPartHeight(end, to.y - from.y);
    BPRailwayTrack *neighbour = getLinkedTrack(end);
    if (neighbour != nullptr) neighbour->setEndHeight(1 - end, getEndHeight(end));
}

void BPRailwayTrack::dragEndPosition(GLKVector3 from, GLKVector3 to) {
    BPRailwayTrack *track = nullptr;
    int end = -1;
    if (!isAnyEndDraggable() || !getSelectedTrackPart(&track, &end) || track != this || !validEnd(end)) return;
    GLKVector3 delta = GLKVector3Make(to.x - from.x, 0.0f, to.z - from.z);
    BPRailwayTrack *neighbour = getLinkedTrack(end);
    if (neighbour != nullptr) {
        moveEndBy(end, delta);
        neighbour->moveEndBy(1 - end, delta);
        return;
    }
    BPRailwayTrack *first = getFirstTrack();
    BPRailwayTrack *last = getLastTrack();
    CMisc::Assert(first == this || last == this, __FILE__, __LINE__);
    GLKVector3 start, finish;
    getEndWorldPosition(first, 0, &start);
    getEndWorldPosition(last, 1, &finish);
    const GLKVector3 startDirection = GLKQuaternionRotateVector3(first->getRotation(), first->getTimeTangent(0.0f));
    const GLKVector3 finishDirection =
        GLKQuaternionRotateVector3(last->getRotation(), last->getTimeTangent(last->getEndTime()));
    const GLKVector3 moved = GLKVector3Add(end == 1 ? finish : start, delta);
    const GLKVector3 target = end == 1 ? start : finish;
    BPRailwayTrack *other = nullptr;
    int otherEnd = -1;
    GLKVector3 there;
    if (GLKVector3DotProduct(startDirection, finishDirection) > 0.95f &&
        GLKVector3Distance(moved, target) < 3.0f * BPRailwayPathPipe::getLaneWidth()) {
        // The line closes on itself: the moved end lands exactly on the other end.
        moveEndTo(end, target);
    } else if (BPRailwayTrackIterator::findEndNearPoint(this, end, &other, &otherEnd, to) &&
               getEndWorldPosition(other, otherEnd, &there)) {
        moveEndTo(end, there);
    } else {
        moveEndBy(end, delta);
    }
}

// ---- turns and group moves ----

void BPRailwayTrack::rotate(float angle) {
    const GLKVector3 up = GLKVector3Make(0.0f, 1.0f, 0.0f);
    if (auto *bezier = dynamic_cast<CGLESBezierPath *>(getPath())) {
        bezier->rotate(GLKVector3Make(0.0f, 0.0f, 0.0f), up, angle);
    } else {
        BPRailwayPathPipe::rotate(GLKQuaternionMakeWithAngleAndAxis(angle, 0.0f, 1.0f, 0.0f));
    }
    rebuildGeometry();
    releaseVertexBuffer();
    removeSelectedDragTrack();
    if (!isLinked()) updateTrackCells(this);
}

void BPRailwayTrack::applyPathFlag(bool flag) {
    if (!isLinked() && getPath() != nullptr) {
        getPath()->flip(flag);
        rebuildGeometry();
        releaseVertexBuffer();
    }
    if (!isLinked()) updateTrackCells(this);
}

void BPRailwayTrack::rotateLine(float angle) {
    const GLKVector3 before = getPosition();
    BPRailwayTrack *first = getFirstTrack();
    first->rotate(angle);
    BPRailwayTrack *previous = first;
    for (size_t steps = walkLimit(); steps > 0; steps--) {
        BPRailwayTrack *next = previous->getNextTrack();
        if (next == nullptr || next == first) break;
        next->rotate(angle);
        next->alignToPrevious(previous);
        previous = next;
    }
    moveWithLinked(GLKVector3Subtract(before, getPosition()));
}

bool BPRailwayTrack::moveTrackGroupBy(BPRailwayTrack *track, std::set<const void *> &visited, GLKVector3 delta) {
    if (!isValidTrack(track)) return false;
    bool moved = false;
    BPRailwayTrack *first = track->getFirstTrack();
    if (visited.insert(first).second) {
        first->moveWithLinked(delta);
        BPRailwayTrackProxy::refreshProxyOfTrack(first, true);
        moved = true;
    }
    for (BPRailwayTrack *t : {first, first->getLastTrack()}) {
        int end = -1;
        BPRailwayTrackSwitch *sw = BPRailwayTrackSwitch::getSwitchOfTrack(t, &end);
        if (sw == nullptr || !visited.insert(sw).second) continue;
        // The switch moves with its lines, in the ground plane as they do.
        sw->translate(horizontal(delta));
        std::vector<BPRailwayTrack *> branches;
        sw->getTracks(branches);
        for (BPRailwayTrack *branch : branches) {
            if (moveTrackGroupBy(branch, visited, delta)) moved = true;
        }
    }
    return moved;
}

bool BPRailwayTrack::rotateTrackGroup(GLES2Node *node, std::set<const void *> &visited, float angle) {
    BPRailwayTrackSwitch *sw = nullptr;
    auto *track = dynamic_cast<BPRailwayTrack *>(node);
    if (track != nullptr && isValidTrack(track)) {
        BPRailwayTrack *first = track->getFirstTrack();
        BPRailwayTrack *last = track->getLastTrack();
        CMisc::Assert(visited.empty(), __FILE__, __LINE__);
        int end = -1;
        sw = BPRailwayTrackSwitch::getSwitchOfTrack(first, &end);
        if (sw == nullptr) sw = BPRailwayTrackSwitch::getSwitchOfTrack(last, &end);
        if (sw == nullptr) {
            first->rotateLine(angle);
            BPRailwayTrackProxy::refreshProxyOfTrack(first, true);
            visited.insert(first);
            return true;
        }
    } else {
        sw = dynamic_cast<BPRailwayTrackSwitch *>(node);
    }
    if (sw == nullptr || !GLES2Object::isLiveObject(sw)) {
        CMisc::Assert(false, __FILE__, __LINE__);
        return false;
    }
    if (!visited.insert(sw).second) return false;
    const float s = std::sin(angle * 0.5f);
    sw->setRotation(GLKQuaternionMultiply(sw->getRotation(), GLKQuaternionMake(0.0f, s, 0.0f, std::cos(angle * 0.5f))));
    std::vector<BPRailwayTrack *> branches;
    sw->getTracks(branches);
    for (BPRailwayTrack *branch : branches) {
        if (!isValidTrack(branch) || !visited.insert(branch).second) continue;
        branch->rotateLine(angle);
        BPRailwayTrackProxy::refreshProxyOfTrack(branch, true);
        BPRailwayTrackSwitch::alignSwitchTrack(branch);
        // The far end of the branch's line, away from this switch.
        CMisc::Assert(branch->isEndFree(0) || branch->isEndFree(1), __FILE__, __LINE__);
        const int away = branch->isEndFree(0) ? 1 : 0;
        BPRailwayTrack *far = branch->getTerminalTrack(away);
        int farEnd = -1;
        BPRailwayTrackSwitch *next = BPRailwayTrackSwitch::getSwitchOfTrack(far, &farEnd);
        if (far == branch || next == nullptr || next == sw) continue;
        visited.insert(far);
        GLKVector3 p;
        if (getEndWorldPosition(far, away, &p)) next->setPosition(p);
        rotateTrackGroup(next, visited, angle);
    }
    return false;
}
