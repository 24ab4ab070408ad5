// Editing a piece by pointer: clicks and drags on its parts, the outlines
// drawn while an edit is in progress and what a drag does when it ends.
#include "railway/BPRailwayTrack.h"

#include <set>

#include "core/CMisc.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2World.h"
#include "railway/BPRailwayTrackDummyDragTrack.h"
#include "railway/BPRailwayTrackInternal.h"
#include "railway/BPRailwayTrackIterator.h"
#include "railway/BPRailwayTrackLinkDragTrack.h"
#include "railway/BPRailwayTrackPickupDragTrack.h"
#include "railway/BPRailwayTrackSelectedDragTrack.h"
#include "railway/BPRailwayTrackTransformDragTrack.h"

using namespace BPRailwayTrackInternal;

// ---- drag modes ----

bool BPRailwayTrack::isDraggable() const { return hasOpenLineEnd() && BPRailwayPathPipe::isDraggable(); }

// Works out which drag the pointer would start, using the part picked on this very piece. The
// middle part gives 1 even without a renderer. An end part depends on the touch state: state 2
// gives 2 when an end is selected, state 1 gives 1 when an end can be dragged, and every other
// combination gives 0.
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

// ---- drag tracks ----

namespace {

// Ends an outline's life in one of two ways. If the world accepts it for later deletion, the world
// deletes it, so the pointer must be released rather than reset or it would be deleted twice.
// Without a world, or when the world refuses, it is destroyed here. The pointer is empty
// afterwards in both cases.
void dropDragTrack(GLES2World *world, std::unique_ptr<BPRailwayTrack::DummyDragTrack> &track) {
    if (!track) return;
    if (world != nullptr && world->deleteObjectLater(track.get())) {
        (void)track.release();
    } else {
        track.reset();
    }
}

} // namespace

// Does nothing while a pick-up outline exists, so repeated calls are harmless. Two linked pieces
// meet with opposite ends, hence 1 - part: end 1 here touches end 0 of the neighbour.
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
    // A neighbour outline that is still held is kept, as replacing it would lose the steps it has
    // been fed.
    if (_neighbour_transform_drag_track) return;
    BPRailwayTrack *neighbour = getLinkedTrack(part);
    // The neighbour gets an outline only if its touching end can be reshaped; otherwise this
    // piece's outline is shown alone.
    if (neighbour != nullptr && neighbour->canReshapeEnd(1 - part)) {
        _neighbour_transform_drag_track = std::make_unique<TransformDragTrack>(neighbour, 1 - part);
    }
}

void BPRailwayTrack::createSelectedDragTrack() {
    if (!_selected_drag_track) _selected_drag_track = std::make_unique<SelectedDragTrack>(this);
}

// Each end's slot is filled separately, so a call with one outline already present makes only the
// other. They start hidden; dragMove hands one of them a partner once the line has an end close
// enough to snap.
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

// Clears the edit outlines of this piece and of the pieces linked directly to it, because a
// transform drag shows both sides of a joint. It does not spread further along the line, and it
// leaves the selection outline alone.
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
    // From here on update may create outlines; while this flag is false, update removes them
    // instead.
    _dragging = true;
    _last_pointer = point;
    // The start point stays fixed for the whole drag, unlike _last_pointer, since dragEnd applies
    // the full distance in one go.
    _drag_start = point;
}

// Creates the outlines an edit needs, one frame at a time, as the touch state may only become
// known after the drag has begun. It acts only while the selected part belongs to this piece, and
// each outline is made just once because its pointer is checked first.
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
    // The outlines are held by their base type. The cast yields null both for a missing outline
    // and for one of another kind, so such a step is dropped quietly.
    if (auto *outline = dynamic_cast<Outline *>(track)) outline->addDragStep(from, to);
}

} // namespace

// Routes one pointer step. While an end is being edited only the outlines receive it, and the
// piece itself changes in dragEnd. In the remaining case the whole track group is moved at once,
// and the line's ends are then searched for a partner to snap to.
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
    // mine.second says which end of the line found a partner, 0 or 1, and so picks the matching
    // link outline of this piece.
    if (auto *link = dynamic_cast<LinkDragTrack *>(_link_drag_tracks[mine.second].get())) {
        link->followEnd(mine.second, theirs.first, theirs.second);
    }
}

// Finishes a drag in a fixed order: link the line to a partner found while dragging, apply the
// height or position edit, then clear the state. The selected part must be cleared last, because
// dragEndHeight and dragEndPosition read it to learn which end to change.
void BPRailwayTrack::dragEnd(GLES2Renderer *renderer, GLKVector3 point) {
    BPRailwayPathPipe::dragEnd(renderer, point);
    BPRailwayTrack *first = getFirstTrack();
    BPRailwayTrack *last = getLastTrack();
    bool linked = false;
    // Only one end is linked per drag, and the start of the line is preferred when both ends have
    // a partner.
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

// Applies just the vertical part of the drag: from y 1.0 to y 1.5 raises the end by 0.5, whatever
// the sideways movement.
void BPRailwayTrack::dragEndHeight(GLKVector3 from, GLKVector3 to) {
    BPRailwayTrack *track = nullptr;
    int end = -1;
    if (!isAnyEndSelected() || !getSelectedTrackPart(&track, &end) || track != this || !validEnd(end)) return;
    moveLinkPartHeight(end, to.y - from.y);
    BPRailwayTrack *neighbour = getLinkedTrack(end);
    // The neighbour takes the height read back from this end, not the same step. If setEndHeight
    // raised the value to the minimum, both sides of the joint still agree.
    if (neighbour != nullptr) neighbour->setEndHeight(1 - end, getEndHeight(end));
}

void BPRailwayTrack::dragEndPosition(GLKVector3 from, GLKVector3 to) {
    BPRailwayTrack *track = nullptr;
    int end = -1;
    if (!isAnyEndDraggable() || !getSelectedTrackPart(&track, &end) || track != this || !validEnd(end)) return;
    // Height is left out here, so an end's position edit is purely horizontal; heights belong to
    // dragEndHeight.
    GLKVector3 delta = GLKVector3Make(to.x - from.x, 0.0f, to.z - from.z);
    BPRailwayTrack *neighbour = getLinkedTrack(end);
    // At a joint both touching ends get the same step, which keeps them together. Snapping is only
    // tried for a free end below.
    if (neighbour != nullptr) {
        moveEndBy(end, delta);
        neighbour->moveEndBy(1 - end, delta);
        return;
    }
    BPRailwayTrack *first = getFirstTrack();
    BPRailwayTrack *last = getLastTrack();
    CMISC_REPORT_IF(first != this && last != this, "the piece of a free end is not at an end of its line");
    GLKVector3 start, finish;
    getEndWorldPosition(first, 0, &start);
    getEndWorldPosition(last, 1, &finish);
    // Tangents come in the piece's own frame and are turned into the world, so that the two ends
    // of the line can be compared.
    const GLKVector3 startDirection = GLKQuaternionRotateVector3(first->getRotation(), first->getTimeTangent(0.0f));
    const GLKVector3 finishDirection =
        GLKQuaternionRotateVector3(last->getRotation(), last->getTimeTangent(last->getEndTime()));
    const GLKVector3 moved = GLKVector3Add(end == 1 ? finish : start, delta);
    const GLKVector3 target = end == 1 ? start : finish;
    BPRailwayTrack *other = nullptr;
    int otherEnd = -1;
    GLKVector3 there;
    // A dot product above 0.95 means the line leaves its start and arrives at its finish within
    // about 18 degrees of the same heading. With a lane width of 1, the moved end must also come
    // within 3 units of the other end.
    if (GLKVector3DotProduct(startDirection, finishDirection) > 0.95f &&
        GLKVector3Distance(moved, target) < 3.0f * BPRailwayPathPipe::getLaneWidth()) {
        // The line closes on itself: the moved end lands exactly on the other end.
        moveEndTo(end, target);
    } else if (BPRailwayTrackIterator::findEndNearPoint(this, end, &other, &otherEnd, to) &&
               getEndWorldPosition(other, otherEnd, &there)) {
        // The search above used the pointer's final place, not the place the end would have moved
        // to, so the end jumps to whatever track end the pointer was near.
        moveEndTo(end, there);
    } else {
        moveEndBy(end, delta);
    }
}
