// The piece's links to its neighbours and the lines they make: joining,
// reversing, moving and turning a whole line, and moving or turning a group of
// lines with the switches between them.
#include "railway/BPRailwayTrack.h"

#include <cmath>
#include <typeinfo>

#include "core/CMisc.h"
#include "core/GLES2MathUtil.h"
#include "geometry/CGLESBezierPath.h"
#include "scene/GLES2NodeLink.h"
#include "railway/BPRailwayTrackBandingBand.h"
#include "railway/BPRailwayTrackInternal.h"
#include "railway/BPRailwayTrackIterator.h"
#include "railway/BPRailwayTrackProxy.h"
#include "railway/BPRailwayTrackSwitch.h"

using namespace BPRailwayTrackInternal;

namespace {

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

} // namespace

std::unique_ptr<GLES2NodeLink> BPRailwayTrackInternal::makeTrackLink(BPRailwayTrack *track) {
    return std::make_unique<TrackLink>(track);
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
    if (!start->linkTrack(0, lastB)) CMISC_FAIL_MSG("the two lines' free ends do not link", false);
    forEachOfLine(start, [](BPRailwayTrack *t) {
        t->alignToPrevious(t->getPrevTrack());
        t->releaseVertexBuffer();
        return true;
    });
    CMISC_REPORT_IF(!start->_link->isChainConsistent(), "the joined line's links do not run one way");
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
    forEachOfLine(track->getFirstTrack(), [](BPRailwayTrack *t) {
        if (t->_link) t->_link->swapEnds();
        t->reversePath();
        return true;
    });
    // A Bezier piece's end time falls a little short of its last point, by
    // how much its shape makes it: turned round, a piece's ends swap those
    // places, and at a joint of two pieces of unlike shape (a curve and a
    // straight, a straight sloping up a bank and a level one) the ends come
    // apart. Each piece's start is laid on the end of the piece before it,
    // as a read lays it.
    BPRailwayTrack *first = track->getFirstTrack();
    forEachOfLine(
        first->getNextTrack(),
        [](BPRailwayTrack *t) {
            t->alignEndWithNeighbour(0);
            return true;
        },
        1, first);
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
    // Back from this piece, then on from it, each way until the walk meets it.
    auto moveOther = [this, &move](BPRailwayTrack *t) { return t != this && move(t); };
    for (int direction = 0; direction < 2; direction++) forEachOfLine(getLinkedTrack(direction), moveOther, direction);
}

void BPRailwayTrack::moveLineEndTo(int end, GLKVector3 point) {
    GLKVector3 p;
    if (!validEnd(end) || !getEndWorldPosition(getTerminalTrack(end), end, &p)) return;
    moveWithLinked(GLKVector3Subtract(point, p));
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

bool BPRailwayTrack::canApplyPathFlag() const {
    // A switch's rail keeps the shape its switch gave it.
    return !isLinked() && BPRailwayTrackBandingBand::getBandOfTrack(this) == nullptr && getPath() != nullptr &&
           getPath()->canFlip();
}

void BPRailwayTrack::applyPathFlag(bool flag) {
    if (canApplyPathFlag()) {
        getPath()->flip(flag);
        rebuildGeometry();
        releaseVertexBuffer();
        removeSelectedDragTrack();
    }
    if (!isLinked()) updateTrackCells(this);
}

void BPRailwayTrack::rotateLine(float angle) {
    const GLKVector3 before = getPosition();
    BPRailwayTrack *first = getFirstTrack();
    first->rotate(angle);
    BPRailwayTrack *previous = first;
    forEachOfLine(
        first->getNextTrack(),
        [first, angle, &previous](BPRailwayTrack *next) {
            if (next == first) return false;
            next->rotate(angle);
            next->alignToPrevious(previous);
            previous = next;
            return true;
        },
        1, first);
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
        CMISC_REPORT_IF(!visited.empty(), "a line's turn begins with pieces visited already");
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
    CMISC_FAIL_IF_MSG(sw == nullptr || !GLES2Object::isLiveObject(sw), "neither a live piece nor a live switch to turn",
                      false);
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
        CMISC_REPORT_IF(!branch->isEndFree(0) && !branch->isEndFree(1), "a switch's branch line has no free end");
        const int away = branch->isEndFree(0) ? 1 : 0;
        BPRailwayTrack *far = branch->getTerminalTrack(away);
        int farEnd = -1;
        BPRailwayTrackSwitch *next = BPRailwayTrackSwitch::getSwitchOfTrack(far, &farEnd);
        if (far == branch || next == nullptr || next == sw) continue;
        visited.insert(far);
        if (visited.count(next) != 0) {
            // A ring of lines closing on a switch turned already: the switch
            // and the lines it has taken stay, and this line is brought onto
            // it as a read would bring it, instead of the switch moving off
            // its other lines by what the turn rounded away on the way round.
            BPRailwayTrackSwitch::alignSwitchTrack(far);
            continue;
        }
        GLKVector3 p;
        if (getEndWorldPosition(far, away, &p)) next->setPosition(p);
        rotateTrackGroup(next, visited, angle);
    }
    return false;
}
