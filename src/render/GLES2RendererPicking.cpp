// The renderer's touches: picking rays and planes, hit tests, selection, the
// touch state and dragging nodes.
#include "render/GLES2Renderer.h"

#include "core/CMisc.h"
#include "core/GLES2.h"
#include "core/GLES2MathUtil.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2Object.h"
#include "scene/GLES2World.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

// ---- touches, picking, selection and dragging ----

namespace {
// With multi-touch gestures off, two fingers still count as one and the callers use points[0];
// with them on, only exactly one point does. An empty list is false either way.
bool isOneFinger(const std::vector<GLKVector2> &points, bool multiTouchGestures) {
    return points.size() == 1 || (!multiTouchGestures && !points.empty());
}

// The plane n . X = d through a point, as (n, d).
GLKVector4 planeThrough(GLKVector3 point, GLKVector3 normal) {
    // For the point (2, 3, 4) and the normal (0, 1, 0) this gives (0, 1, 0, 3). A zero normal
    // gives an all-zero plane, which IntersectPickRayPlane refuses.
    return GLKVector4Make(normal.x, normal.y, normal.z, GLKVector3DotProduct(normal, point));
}

GLKVector3 planeNormal(GLKVector4 plane) { return GLKVector3Make(plane.x, plane.y, plane.z); }
} // namespace

// Starts a touch: records the press point, picks the node under it and, in edit mode, selects it
// and begins its drag. Returns true only when the press selected a node other than the current
// one.
bool GLES2Renderer::touchesBegan(GLKVector2 viewSize, const std::vector<GLKVector2> &points, GLES2World *world,
                                 GLES2Node **outNode) {
    // A press needs a point to start from.
    if (points.empty()) {
        return false;
    }
    _cameraTouchMoved = false;
    resetTouchState();
    _pinching = false;
    _dragging = false;
    // A second press while the first is still down ends pinch and drag, but keeps the first
    // press's points.
    if (_touchDown) {
        return false;
    }
    _touchDown = true;
    _touchStartPoint = _touchPreviousPoint = _touchCurrentPoint = points[0];
    const GLKVector3 zero = GLKVector3Make(0.0f, 0.0f, 0.0f);
    // These stay at the origin when the press hits no node.
    _clickGroundPoint = _dragStartPoint = _dragPreviousPoint = _dragPoint = zero;
    beginTouchState();
    bool result = false;
    if (isOneFinger(points, _multiTouchGestures)) {
        if (_viewType == GLES2ViewType::kOverview || _viewType == GLES2ViewType::kTop ||
            _viewType == GLES2ViewType::kFrontChase || _viewType == GLES2ViewType::kChase) {
            GLES2Node *hit = nullptr;
            GLKVector3 point = zero;
            if (pickNodeAt(viewSize, points[0], world, &hit, &point)) {
                _clickGroundPoint = _dragStartPoint = _dragPreviousPoint = _dragPoint = point;
            }
            if (isEditMode()) {
                // A press that hits nothing passes null, which clears the selection and gives
                // false.
                result = setSelectedNode(hit);
                if (hit != nullptr && !_dragging) {
                    hit->dragBegin(this, _dragPreviousPoint);
                    _dragging = true;
                    beginNodeDrag(hit);
                }
            }
            if (outNode != nullptr) {
                *outNode = getSelectedNode();
            }
        }
        // Both points are the press itself, so this turns nothing and pans by zero.
        applyTouchMovement(viewSize, _touchPreviousPoint, _touchCurrentPoint);
    } else if (isEditMode()) {
        GLES2Node *selected = getSelectedNode();
        GLES2Node *hit = nullptr;
        GLKVector3 point = zero;
        // The first finger must hit some selectable node, but the node dragged is the one already
        // selected, even if another was hit. _dragging stays false on this path.
        if (selected != nullptr && pickNodeAt(viewSize, points[0], world, &hit, &point)) {
            _clickGroundPoint = _dragStartPoint = _dragPreviousPoint = _dragPoint = point;
            selected->dragBegin(this, _dragPreviousPoint);
            beginNodeDrag(selected);
        }
    }
    return result;
}

bool GLES2Renderer::touchesMoved(GLKVector2 viewSize, const std::vector<GLKVector2> &points, GLES2World *,
                                 GLES2Node **outNode) {
    // Only the first finger is compared. The negated test also turns away a distance that is not a
    // number.
    if (points.empty() || !(GLKVector2Distance(points[0], _touchPreviousPoint) > 0.0f)) {
        return false;
    }
    if (isOneFinger(points, _multiTouchGestures)) {
        // Only touchesBegan clears _pinching, so a finger left down after a pinch neither turns
        // the camera nor drags the node.
        if (_pinching) {
            return false;
        }
        _touchCurrentPoint = points[0];
        float moved = GLKVector2Distance(_touchCurrentPoint, _touchStartPoint);
        // Measured from the press, not from the last move. Once cleared, the flag stays cleared
        // even if the finger comes back.
        if (moved > 10.0f) {
            _touchDown = false; // no longer a click
        }
        moveTouchState();
        GLES2Node *selected = getSelectedNode();
        if (selected == nullptr || !isEditMode()) {
            applyTouchMovement(viewSize, _touchPreviousPoint, _touchCurrentPoint);
            _cameraTouchMoved = true;
        } else {
            // Usually touchesBegan has started the drag already; this covers a press that did not,
            // for instance one in a view type that does no picking.
            if (moved > 1.0f && !_dragging) {
                selected->dragBegin(this, _dragPreviousPoint);
                _dragging = true;
                beginNodeDrag(selected);
            }
            if (_dragging) {
                // _dragPoint is written only when the node was really moved, so after a failed
                // step it keeps the last good point.
                updateDrag(viewSize, _touchPreviousPoint, _touchCurrentPoint, _dragPreviousPoint, &_dragPoint);
            }
            if (outNode != nullptr) {
                *outNode = selected;
            }
        }
        // Rolled forward only after use: the next move starts from this touch point and this drag
        // point.
        _touchPreviousPoint = _touchCurrentPoint;
        _dragPreviousPoint = _dragPoint;
        return true;
    }
    _touchCurrentPoint = _touchPreviousPoint = points[0];
    _pinching = true;
    float distance = getTouchDistance(viewSize, points);
    if (distance <= 0.0f) {
        return true;
    }
    // Zero means that no pinch distance has been taken yet. The first one only serves as the base
    // for the next, so putting two fingers down does not make the zoom jump.
    if (_lastPinchDistance == 0.0f) {
        _lastPinchDistance = distance;
        return true;
    }
    float shorter = std::min(viewSize.x, viewSize.y);
    GLES2Node *selected = getSelectedNode();
    if (selected == nullptr) {
        // The change is a share of the shorter view side: on a 400 by 800 view, going from 100 to
        // 120 gives 20 / 400 = 0.05 more zoom. A share of 0.01 or less, here 4 units, leaves the
        // zoom alone.
        float f = (distance - _lastPinchDistance) / shorter;
        if (std::fabs(f) > 0.01f) {
            setCameraZoom(getCameraZoom() + f);
        }
    } else if (isEditMode()) {
        // Five times as strong as the zoom: the same 20 units on a shorter side of 400 give 20 /
        // 80 = 0.25. Outside edit mode a selected node blocks both zoom and scaling.
        float f = (distance - _lastPinchDistance) / (shorter * 0.2f);
        if (f != 0.0f) {
            selected->scaleBy(f);
        }
    }
    _lastPinchDistance = distance;
    return true;
}

bool GLES2Renderer::touchesEnded(GLKVector2 viewSize, const std::vector<GLKVector2> &points, GLES2World *,
                                 GLES2Node **outNode) {
    GLES2Node *selected = getSelectedNode();
    if (isOneFinger(points, _multiTouchGestures) && !_pinching) {
        if (selected == nullptr) {
            _touchCurrentPoint = points[0];
            // While the flag is set the touch still counts as a click, so its last stretch does
            // not move the camera.
            if (!_touchDown) {
                applyTouchMovement(viewSize, _touchPreviousPoint, _touchCurrentPoint);
            }
            _touchPreviousPoint = _touchCurrentPoint;
        } else if (isEditMode()) {
            // The drag is closed before the click, and clickEnd is sent even if the node was never
            // dragged.
            if (_dragging) {
                selected->dragEnd(this, _dragPoint);
                updateNodeDrag();
            }
            selected->clickEnd(this, _clickGroundPoint);
        }
    } else if (points.size() >= 2 && selected != nullptr && isEditMode()) {
        // _dragging is not asked here, because a press with several fingers calls dragBegin
        // without setting it.
        selected->dragEnd(this, _dragPoint);
        updateNodeDrag();
    }
    // The node's own handlers may have dropped the selection.
    selected = getSelectedNode();
    if (outNode != nullptr && selected != nullptr) {
        *outNode = selected;
    }
    _touchDown = false;
    _cameraTouchMoved = false;
    _dragging = false;
    _lastPinchDistance = 0.0f;
    resetTouchState();
    return selected != nullptr;
}

// Turns the camera by the movement, or pans it in move mode. Equal points or an empty view size
// cause no turn, and panning needs both view sides above zero.
void GLES2Renderer::applyTouchMovement(GLKVector2 viewSize, GLKVector2 previous, GLKVector2 current) {
    if (!_touchMoveMode) {
        if (previous.x == current.x && previous.y == current.y) {
            return;
        }
        float larger = std::max(viewSize.x, viewSize.y);
        if (!(larger > 0.0f)) {
            return;
        }
        float dx = current.x - previous.x;
        float dy = current.y - previous.y;
        if (dx != 0.0f) {
            // Crossing the larger side is half a turn: on an 800 by 400 view, 200 units give 200 *
            // 180 / 800 = 45 degrees. Both axes divide by the same side, so equal distances turn
            // by equal angles.
            addUserRotateH(dx * 180.0f / larger);
        }
        if (dy != 0.0f) {
            addUserRotateV(dy * 180.0f / larger);
        }
        return;
    }
    if (viewSize.x > 0.0f && viewSize.y > 0.0f) {
        // Panning goes by the share of each side: 40 units on a width of 800 add 0.05.
        addPendingPanX((current.x - previous.x) / viewSize.x);
        addPendingPanY((current.y - previous.y) / viewSize.y);
    }
}

float GLES2Renderer::getTouchDistance(GLKVector2, const std::vector<GLKVector2> &points) {
    return points.size() < 2 ? 0.0f : GLKVector2Distance(points[0], points[1]);
}

// The limit is a distance from the world's origin, not from where the drag began. computeDragPoint
// refuses points at or beyond it, so a limit of zero stops dragging altogether.
void GLES2Renderer::setDragLimit(float limit) { _dragLimit = limit; }

// ---- rays and planes ----

bool GLES2Renderer::PickRay(const PickState &state, GLKVector2 viewSize, GLKVector2 point, GLKVector3 *outNear,
                            GLKVector3 *outFar) {
    // The size check also keeps the divisions below from dividing by zero. On failure the outputs
    // are left untouched.
    if (!state.frustumValid || !(viewSize.x > 0.0f) || !(viewSize.y > 0.0f)) {
        return false;
    }
    float width = state.planeSize.x;
    float height = state.planeSize.y;
    // Maps the view point to an offset from the middle of the plane. With a view of 800 by 600, a
    // plane of 8 by 6 and the point (600, 150), x is 6 - 4 = 2 and y is 1.5 - 3 = -1.5. View y
    // grows downwards, hence -y along up, here 1.5 upwards.
    float x = width * point.x / viewSize.x - width / 2.0f;
    float y = height * point.y / viewSize.y - height / 2.0f;
    GLKVector3 side = GLKVector3Add(GLKVector3MultiplyScalar(state.right, x), GLKVector3MultiplyScalar(state.up, -y));
    GLKVector3 far =
        GLKVector3Add(GLKVector3Add(state.frustumEye, GLKVector3MultiplyScalar(state.forward, 100.0f)), side);
    GLKVector3 near = state.frustumEye;
    // In the top view both ends carry the same side offset, so all rays run parallel to forward.
    // In the other views they fan out from the eye.
    if (state.viewType == GLES2ViewType::kTop) {
        near = GLKVector3Add(GLKVector3Add(state.frustumEye, GLKVector3MultiplyScalar(state.forward, -100.0f)), side);
    }
    if (outNear != nullptr) {
        *outNear = near;
    }
    if (outFar != nullptr) {
        *outFar = far;
    }
    return true;
}

// Builds the plane a touch is projected on: kind 1 is level, kind 2 upright and turned to the
// viewer, kind 3 square to the view direction. Any other kind gives the zero plane, which no ray
// meets.
GLKVector4 GLES2Renderer::PickDragPlane(const PickState &state, GLKVector3 point, int kind) {
    GLKVector3 d = WorldEyeOf(state).direction;
    switch (kind) {
    case 1: return planeThrough(point, GLKVector3Make(0.0f, 1.0f, 0.0f));
    case 2: {
        GLKVector3 n = GLKVector3Make(-d.x, 0.0f, -d.z);
        // Looking straight up or down leaves no level part, and normalising a zero vector would
        // divide by zero. Otherwise d = (0.6, -0.8, 0) gives (-0.6, 0, 0), normalised to (-1, 0,
        // 0).
        return planeThrough(point, GLKVector3Length(n) > 0.0f ? GLKVector3Normalize(n) : n);
    }
    case 3: return planeThrough(point, GLKVector3Negate(d));
    case 4: break;
    default: CMISC_REPORT("unknown drag plane kind"); break;
    }
    return GLKVector4Make(0.0f, 0.0f, 0.0f, 0.0f);
}

bool GLES2Renderer::IntersectPickRayPlane(const PickState &state, GLKVector2 viewSize, GLKVector2 point,
                                          GLKVector4 plane, GLKVector3 *outPoint) {
    GLKVector3 near, far;
    if (!(GLKVector3Length(planeNormal(plane)) > 0.0f) || !PickRay(state, viewSize, point, &near, &far)) {
        return false;
    }
    // PickRay works with the unrotated frustum, so both ends are turned back before they meet a
    // plane given in world space.
    near = InverseRotate(state, near);
    far = InverseRotate(state, far);
    GLES2MathUtil::Plane p(plane.x, plane.y, plane.z, plane.w);
    // The reach passed on is at least 1000: a zFar of 300 gives 1000, one of 5000 stays 5000.
    float reach = std::max(state.camera.zFar, 1000.0f);
    return GLES2MathUtil::IntersectSegmentPlane(near, far, p, outPoint, reach);
}

bool GLES2Renderer::getTouchRay(GLKVector2 viewSize, GLKVector2 point, GLKVector3 *outNear, GLKVector3 *outFar) {
    // The ends are returned as PickRay makes them, without the InverseRotate that hitTest applies.
    return PickRay(copyPickState(), viewSize, point, outNear, outFar);
}

bool GLES2Renderer::intersectTouchRayPlane(GLKVector2 viewSize, GLKVector2 point, GLKVector4 plane,
                                           GLKVector3 *outPoint) {
    return IntersectPickRayPlane(copyPickState(), viewSize, point, plane, outPoint);
}

GLKVector4 GLES2Renderer::makeDragPlane(GLKVector3 point, int kind) {
    // Kind 0 takes the kind from the touch state: 1 for a level plane, 2 for an upright one.
    return PickDragPlane(copyPickState(), point, kind == 0 ? getTouchStateOf() : kind);
}

// ---- hit test and selection ----

bool GLES2Renderer::hitTestTouches(GLKVector2 viewSize, const std::vector<GLKVector2> &points, GLES2World *world,
                                   GLES2Node **outNode, GLKVector3 *outPoint) {
    // Needs exactly one point, whatever the multi-touch setting, unlike isOneFinger.
    return points.size() == 1 && hitTest(viewSize, points[0], world, outNode, outPoint);
}

bool GLES2Renderer::hitTest(GLKVector2 viewSize, GLKVector2 point, GLES2World *world, GLES2Node **outNode,
                            GLKVector3 *outPoint) {
    // One copy of camera, rotation and frustum for the whole test: it may run
    // on another thread while the drawing thread moves the camera.
    PickState state = copyPickState();
    if (!state.frustumValid) {
        return false;
    }
    if (outNode != nullptr) {
        *outNode = nullptr;
    }
    GLKVector3 start, end;
    if (!PickRay(state, viewSize, point, &start, &end) || world == nullptr) {
        return false;
    }
    start = InverseRotate(state, start);
    end = InverseRotate(state, end);
    GLES2Node *found = nullptr;
    GLKVector3 foundPoint = GLKVector3Make(0.0f, 0.0f, 0.0f);
    // The node list and the tests on it stay inside the critical section. The loop leaves only by
    // continue or break; a return in it would skip threadEndCritical.
    world->threadBeginCritical();
    std::vector<GLES2Node *> nodes;
    collectVisibleNodes(world, nodes);
    GLES2Node *first = GLES2Node::getFirstSelectedNode();
    float best = FLT_MAX;
    // Walks the list from its end. As only a strictly smaller distance replaces the best, the node
    // later in the list wins a tie.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        GLES2Node *node = *it;
        if (!GLES2Object::isLiveObject(node) || !canSelectNode(node)) {
            continue;
        }
        GLKVector3 hit = node->getPosition();
        if (!intersectNodeRay(node, start, end, &hit, false)) {
            continue;
        }
        GLKVector3 p;
        // Moves the hit onto the touch ray: p is where the ray meets the plane that faces the
        // camera through the hit. Distances are then measured from the ray's start to p.
        if (!IntersectPickRayPlane(state, viewSize, point, PickDragPlane(state, hit, 3), &p)) {
            continue;
        }
        float distance = GLKVector3Distance(start, p);
        // The first selected node wins as soon as the ray hits it, even behind a nearer node, and
        // ends the search. This lets a selected node be grabbed again when others cover it.
        if (node == first || distance < best) {
            found = node;
            foundPoint = p;
            best = distance;
        }
        if (node == first) {
            break;
        }
    }
    world->threadEndCritical();
    if (found == nullptr) {
        return false;
    }
    if (outNode != nullptr) {
        *outNode = found;
    }
    if (outPoint != nullptr) {
        *outPoint = foundPoint;
    }
    return true;
}

// A hit test that also tells the node: clickBegin is sent after hitTest has left the critical
// section, and before touchesBegan changes the selection. Use hitTest to look without side
// effects.
bool GLES2Renderer::pickNodeAt(GLKVector2 viewSize, GLKVector2 point, GLES2World *world, GLES2Node **outNode,
                               GLKVector3 *outPoint) {
    GLES2Node *node = nullptr;
    GLKVector3 hit;
    if (!hitTest(viewSize, point, world, &node, &hit)) {
        return false;
    }
    if (outNode != nullptr) {
        *outNode = node;
    }
    if (outPoint != nullptr) {
        *outPoint = hit;
    }
    node->clickBegin(this, hit);
    return true;
}

bool GLES2Renderer::canSelectNode(GLES2Node *node) { return node != nullptr && node->isSelectable(); }

bool GLES2Renderer::canEditNode(GLES2Node *node) { return isEditMode() && canSelectNode(node); }

void GLES2Renderer::collectVisibleNodes(GLES2World *world, std::vector<GLES2Node *> &out) {
    if (world != nullptr) {
        world->collectVisibleNodes(this, out);
    }
}

bool GLES2Renderer::intersectNodeRay(GLES2Node *node, GLKVector3 start, GLKVector3 end, GLKVector3 *outHit, bool) {
    if (node == nullptr) {
        return false;
    }
    float distance = 0.0f;
    // The node's own distance is dropped, since hitTest measures along the touch ray. The unnamed
    // flag has no effect here.
    return node->intersectRay(outHit, &distance, start, end);
}

bool GLES2Renderer::intersectNodeFromEye(GLES2Node *node, GLKVector3 end, GLKVector3 *outHit, bool flag) {
    // Starts from the camera's eye as it is now, not from a copied pick state.
    return intersectNodeRay(node, getCamera().eye, end, outHit, flag);
}

GLES2Node *GLES2Renderer::getSelectedNode() {
    // The id is checked with the pointer because a new object may sit at a dead one's address.
    // Liveness comes first, so isSelected is not called on a dead node. A node deselected
    // elsewhere is forgotten here.
    if (_selectedNode != nullptr &&
        (!GLES2Object::isLiveObject(_selectedNode, _selectedNodeId) || !_selectedNode->isSelected())) {
        _selectedNode = nullptr;
    }
    return _selectedNode;
}

bool GLES2Renderer::setSelectedNode(GLES2Node *node) {
    if (!isEditMode()) {
        return false;
    }
    // Reads the field rather than getSelectedNode, so a live node that has lost its selected mark
    // still counts as current.
    GLES2Node *current =
        _selectedNode != nullptr && GLES2Object::isLiveObject(_selectedNode, _selectedNodeId) ? _selectedNode : nullptr;
    if (node != nullptr && GLES2Object::isLiveObject(node)) {
        bool changed = current != node;
        if (current != nullptr && current != node) {
            current->deselect();
        }
        _selectedNode = node;
        _selectedNodeId = node->getObjectId();
        node->select();
        // Selecting the current node again calls select once more but returns false.
        return changed;
    }
    if (current != nullptr && current != node) {
        current->deselect();
    }
    _selectedNode = nullptr;
    return false;
}

GLES2Node *GLES2Renderer::getDraggingNode() { return _dragging ? getSelectedNode() : nullptr; }

// Remembers the node and its pose at the start of a drag, for updateNodeDrag to compare with. A
// null or dead node ends the comparison.
void GLES2Renderer::beginNodeDrag(GLES2Node *node) {
    if (node == nullptr || !GLES2Object::isLiveObject(node)) {
        _draggedNode = nullptr;
        return;
    }
    _draggedNode = node;
    _draggedNodeId = node->getObjectId();
    _dragStartPosition = node->getPosition();
    _dragStartRotation = node->getRotation();
    _dragStartScale = node->getScale();
}

// Moves nothing: it tells whether the dragged node's pose differs from the one beginNodeDrag
// stored. The comparison is exact, so a node put back precisely counts as unchanged.
bool GLES2Renderer::updateNodeDrag() {
    GLES2Node *selected = getSelectedNode();
    if (selected == nullptr || _draggedNode == nullptr || selected != _draggedNode ||
        !GLES2Object::isLiveObject(_draggedNode, _draggedNodeId)) {
        return false;
    }
    GLKVector3 p = selected->getPosition();
    GLKQuaternion q = selected->getRotation();
    bool samePosition = p.x == _dragStartPosition.x && p.y == _dragStartPosition.y && p.z == _dragStartPosition.z;
    bool sameRotation = q.x == _dragStartRotation.x && q.y == _dragStartRotation.y && q.z == _dragStartRotation.z &&
                        q.w == _dragStartRotation.w;
    return !(samePosition && sameRotation && selected->getScale() == _dragStartScale);
}

bool GLES2Renderer::getDragPosition(GLKVector3 *out) {
    // A selected node is enough to get a position, even with no finger down.
    if (!_touchDown && !_cameraTouchMoved && getSelectedNode() == nullptr) {
        return false;
    }
    if (out != nullptr) {
        *out = _dragPoint;
    }
    return true;
}

bool GLES2Renderer::getTouchPoint(GLKVector2 *out) {
    if (!_touchDown && !_cameraTouchMoved) {
        return false;
    }
    if (out != nullptr) {
        *out = _touchCurrentPoint;
    }
    return true;
}

// ---- touch state ----

void GLES2Renderer::resetTouchState() {
    _touchStateStartPoint = GLKVector2Make(0.0f, 0.0f);
    _touchStateStartGround = _touchStateLatestGround = GLKVector3Make(0.0f, 0.0f, 0.0f);
    // State 0 is undecided, and time 0 means that the finger has not yet moved far enough to be
    // timed.
    _touchState = 0;
    _touchStateTime = 0.0;
}

void GLES2Renderer::beginTouchState() {
    resetTouchState();
    _touchStateStartPoint = _touchCurrentPoint;
    // Equal start and latest points tell decideTouchState that it has not tried yet.
    _touchStateStartGround = _touchStateLatestGround = _dragPoint;
}

void GLES2Renderer::moveTouchState() {
    double now = GetMediaTime();
    if (_touchStateTime > 0.0 && now - _touchStateTime > 1.0) {
        beginTouchState(); // a pause starts the decision again
    }
    // The clock starts once the finger is more than 4 units from the start point; from then on
    // each move renews it. After a restart the start point is the current one, so the clock waits
    // for another 4 units.
    if (_touchStateTime != 0.0 || GLKVector2Distance(_touchCurrentPoint, _touchStateStartPoint) > 4.0f) {
        _touchStateTime = now;
    }
}

namespace {
bool samePoint(GLKVector3 a, GLKVector3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
} // namespace

void GLES2Renderer::decideTouchState(GLKVector2 viewSize, GLKVector2 previous, GLKVector2 current, GLKVector3 through) {
    // Goes on only while the state is undecided, no try has been made and the drag point has left
    // its start.
    if (_touchState != 0 || !samePoint(_touchStateLatestGround, _touchStateStartGround) ||
        samePoint(_dragPoint, _touchStateStartGround)) {
        return;
    }
    // Marks the try as made before it can fail, so a failure below leaves the state at 0 until the
    // touch state is reset.
    _touchStateLatestGround = _dragPoint;
    PickState state = copyPickState();
    GLKVector4 facing = PickDragPlane(state, through, 3);
    GLKVector3 a, b;
    if (!IntersectPickRayPlane(state, viewSize, previous, facing, &a) ||
        !IntersectPickRayPlane(state, viewSize, current, facing, &b)) {
        return;
    }
    GLKVector3 u = GLKVector3Subtract(b, a);
    if (!(GLKVector3Length(u) > 0.0f)) {
        return;
    }
    u = GLKVector3Normalize(u);
    // A stroke at least 30 degrees off level counts as vertical. In the facing plane, (3, 4, 0)
    // normalises to y = 0.8 and gives 2, while (3, 1, 0) gives about 0.32 and so 1.
    _touchState = std::fabs(u.y) >= 0.5f ? 2 : 1;
}

int GLES2Renderer::getTouchState() { return _touchState; }

int GLES2Renderer::getTouchStateOf() { return getTouchState(); }

// ---- dragging ----

bool GLES2Renderer::updateDrag(GLKVector2 viewSize, GLKVector2 previous, GLKVector2 current, GLKVector3 from,
                               GLKVector3 *outPoint) {
    GLES2Node *selected = getSelectedNode();
    if (selected == nullptr) {
        return false;
    }
    // Decided before the drag mode is asked, so that a node looking at the touch state there sees
    // this move's result.
    decideTouchState(viewSize, previous, current, from);
    switch (selected->getDragMode(this)) {
    case 1:
    case 4: return dragNodeOnGroundPlane(viewSize, previous, current, from, selected, outPoint);
    case 2: return dragNodeOnVerticalPlane(viewSize, previous, current, from, selected, outPoint);
    default: return false;
    }
}

namespace {
// Moves the node from `from` to where the pointer meets the drag plane of the kind.
bool dragNodeOnPlane(GLES2Renderer *renderer, GLKVector2 viewSize, GLKVector2 current, GLKVector3 base, GLKVector3 from,
                     GLES2Node *node, int kind, GLKVector3 *outPoint) {
    GLKVector3 p;
    // Any failure leaves both the node and outPoint as they were.
    if (node == nullptr || !node->isSelected() ||
        !renderer->computeDragPoint(viewSize, current, base, node, kind, &p)) {
        return false;
    }
    node->dragMove(renderer, from, p);
    if (outPoint != nullptr) {
        *outPoint = p;
    }
    return true;
}
} // namespace

bool GLES2Renderer::dragNodeOnVerticalPlane(GLKVector2 viewSize, GLKVector2, GLKVector2 current, GLKVector3 from,
                                            GLES2Node *node, GLKVector3 *outPoint) {
    // The base is the latest drag point, so the node rises and falls at the x and z it has been
    // dragged to.
    return dragNodeOnPlane(this, viewSize, current, _dragPoint, from, node, 2, outPoint);
}

bool GLES2Renderer::dragNodeOnGroundPlane(GLKVector2 viewSize, GLKVector2, GLKVector2 current, GLKVector3 from,
                                          GLES2Node *node, GLKVector3 *outPoint) {
    // The base is the press's own point, so the height stays fixed through the drag and cannot
    // drift from move to move.
    return dragNodeOnPlane(this, viewSize, current, _dragStartPoint, from, node, 1, outPoint);
}

bool GLES2Renderer::computeDragPoint(GLKVector2 viewSize, GLKVector2 point, GLKVector3 base, GLES2Node *node, int kind,
                                     GLKVector3 *outPoint) {
    if (node == nullptr || !node->isSelected()) {
        return false;
    }
    CMISC_FAIL_IF_MSG(kind != 1 && kind != 2 && kind != 3, "unknown drag point kind", false);
    PickState state = copyPickState();
    // Both planes pass through base and both must be hit: a is the point on the wanted plane, b
    // the one on the plane facing the camera.
    GLKVector4 plane = PickDragPlane(state, base, kind);
    GLKVector4 facing = PickDragPlane(state, base, 3);
    GLKVector3 a, b;
    if (!IntersectPickRayPlane(state, viewSize, point, plane, &a) ||
        !IntersectPickRayPlane(state, viewSize, point, facing, &b)) {
        return false;
    }
    // Kind 2 may change only the height and kind 1 only x and z; the rest is pinned to base. Kind
    // 3 pins nothing, as its two planes are the same.
    if (kind == 2) {
        a.x = b.x = base.x;
        a.z = b.z = base.z;
    } else if (kind == 1) {
        a.y = b.y = base.y;
    }
    // b is checked too, even when the result will be a alone.
    if (GLKVector3Length(a) >= _dragLimit || GLKVector3Length(b) >= _dragLimit) {
        return false;
    }
    // Seen nearly edge-on, the plane alone places the point badly: take the
    // middle of it and the plane facing the camera.
    float c = std::fabs(GLKVector3DotProduct(planeNormal(plane), planeNormal(facing)));
    GLKVector3 result = a;
    if (kind == 2) {
        result = GLKVector3Make(base.x, c < 0.2f ? (a.y + b.y) / 2.0f : a.y, base.z);
    } else if (kind == 1) {
        result = c < 0.2f ? GLKVector3Make((a.x + b.x) / 2.0f, base.y, (a.z + b.z) / 2.0f)
                          : GLKVector3Make(a.x, base.y, a.z);
    }
    if (outPoint != nullptr) {
        *outPoint = result;
    }
    return true;
}
