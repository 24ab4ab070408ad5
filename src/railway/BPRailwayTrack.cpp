// A placed piece's life and the program-wide registries: the list of pieces,
// the current piece and the selected piece part, the proxies of whole lines
// and the heights of whole lines. The piece's links and lines, ends, geometry
// and pointer editing live in BPRailwayTrackLines, -Ends, -Geometry and
// -Editing.
#include "railway/BPRailwayTrack.h"

#include <algorithm>
#include <mutex>

#include "scene/GLES2NodeLink.h"
#include "scene/GLES2World.h"
#include "railway/BPRailwayTrackBandingBand.h"
#include "railway/BPRailwayTrackBandingController.h"
#include "railway/BPRailwayTrackCellIndex.h"
#include "railway/BPRailwayTrackDummyDragTrack.h"
#include "railway/BPRailwayTrackInternal.h"
#include "railway/BPRailwayTrackProxy.h"
#include "railway/BPRailwayTrackSwitch.h"

using namespace BPRailwayTrackInternal;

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

using TrackHold = std::lock_guard<std::mutex>;

std::vector<BPRailwayTrack *> listCopy() {
    TrackRegistry &r = trackRegistry();
    TrackHold hold(r.lock);
    return r.list;
}

} // namespace

// ---- construction ----

BPRailwayTrack::BPRailwayTrack(GLKVector3 position) : BPRailwayPathPipe(position) {
    _link = makeTrackLink(this);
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

// ---- the selected piece part ----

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

// ---- trains ----

void BPRailwayTrack::notifyTrainEntered(BPRailwayTrain *train) {
    BPRailwayTrackBandingController *controller = BPRailwayTrackBandingBand::getControllerOfTrack(this);
    if (controller != nullptr) controller->trainEntered(this, train);
}

void BPRailwayTrack::notifyTrainLeft(BPRailwayTrain *train) {
    BPRailwayTrackBandingController *controller = BPRailwayTrackBandingBand::getControllerOfTrack(this);
    if (controller != nullptr) controller->trainLeft(this, train);
}
