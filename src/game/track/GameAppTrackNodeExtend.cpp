/*
 * Shows arrows at the free ends of a track piece in edit mode and turns a picked one into a new
 * piece linked there. updateExtends() adds or removes the arrows of each end, setUpNewExtends()
 * readies new ones at once and layoutExtends() places them against the path. intersectExtends()
 * marks the arrow a ray hits, and extendFromPickedArrow() reads that mark, creates and places a
 * piece, links it and lets linkMeetingEnds() join ends that have come together. Each arrow is a
 * child of the piece and also sits in _extends by end and slot, so the two have to change
 * together.
 */
#include "game/track/GameAppTrackNodeExtend.h"

#include "game/base/GameAppIFServices.h"
#include "game/base/GameAppResourseManager.h"

#include "core/GLES2.h"
#include "core/GLES2MathUtil.h"
#include "railway/BPRailwayPathPipe.h"
#include "railway/BPRailwayTrackIterator.h"
#include "railway/BPRailwayTrackProxy.h"
#include "railway/BPRailwayTrackSwitch.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2World.h"

#include <cmath>
#include <string>

namespace {

constexpr GLenum kLighting = 0x0B50;
constexpr int32_t kBoxShape = 2;
// Indexed by slot: 0 and 2 are the side arrows and 1 is straight ahead. extendFromPickedArrow()
// relies on the sign and on the middle angle being exactly 0.
const float kFanAngles[3] = {-GameAppTrackNode::GameAppTrackExtend::kFanAngle, 0.0f,
                             GameAppTrackNode::GameAppTrackExtend::kFanAngle};

std::string arrowModelPath() {
    std::string path;
    GameAppResourseManager::getModelFilePath(GameAppResourseManager::kModelKindTrack,
                                             "cursor_track_extender_arrow.dae", path);
    return path;
}

// Guards the end used as an index into _extends, which has one row for each of the two ends.
bool isArrowEnd(int end) { return end == 0 || end == 1; }

} // namespace

// ---- the arrow ----

GameAppTrackNode::GameAppTrackExtend::GameAppTrackExtend(GameAppTrackNode *track, int end, float angle)
    : BPModelBody(arrowModelPath().c_str(), kBoxShape, GLKVector3Make(0.0f, 0.0f, 0.0f),
                  GLKVector3Make(kFitSize, kFitSize, kFitSize), 0.0f),
      _track(track), _end(end == 1 ? 1 : 0), _angle(angle) {
    setSelectable(true);
}

GameAppTrackNode::GameAppTrackExtend::~GameAppTrackExtend() = default;

void GameAppTrackNode::GameAppTrackExtend::setPicked(bool flag, const GLKVector3 *point) {
    _picked = flag;
    // Without a point the old one stays stored, so clearing the mark does not clear the point.
    if (point != nullptr) _picked_point = *point;
}

// The point is written even when the arrow is not picked, so callers must go by the result before
// using it.
bool GameAppTrackNode::GameAppTrackExtend::getPickedPoint(GLKVector3 *point) const {
    if (point != nullptr) *point = _picked_point;
    return _picked;
}

float GameAppTrackNode::GameAppTrackExtend::endTime() const { return _end == 1 ? _track->getEndTime() : 0.0f; }

void GameAppTrackNode::GameAppTrackExtend::layout() {
    if (_track == nullptr || _track->getPath() == nullptr) return;
    const float t = endTime();
    GLKVector3 d = GLKQuaternionRotateVector3(_track->getRotation(), _track->getTimeTangent(t));
    // The tangent runs towards growing path time, which at end 0 points into the piece; turned
    // round, it points outwards at both ends.
    if (_end == 0) d = GLKVector3Negate(d);
    // Written as a negated comparison so that a NaN length leaves here as well as a zero one,
    // which could not be normalised.
    if (!(GLKVector3Length(d) > 0.0f)) return;
    const GLKQuaternion q1 = GLES2MathUtil::GetRotationQuaternion(GLKVector3Make(1.0f, 0.0f, 0.0f),
                                                                  GLKVector3Normalize(d));
    const GLKQuaternion q2 = GLKQuaternionMakeWithAngleAndAxis(_angle, 0.0f, 1.0f, 0.0f);
    // The right-hand factor acts first: the arrow is fanned about the vertical axis, then its x
    // axis is swung onto the outward direction. With angle 0 the arrow points straight along d.
    const GLKQuaternion q = GLKQuaternionMultiply(q1, q2);
    const GLKVector3 a = GLKQuaternionRotateVector3(q, GLKVector3Make(1.0f, 0.0f, 0.0f));
    BPRailwayParam param;
    BPRailwayPathPipe::getParameters(param);
    // The arrow is centred three quarters of its fit size out along its own direction, which
    // spreads the three arrows apart, and raised by twice the tie size.
    const GLKVector3 at = GLKVector3Add(GLKVector3Add(_track->getWorldTimePosition(t),
                                                      GLKVector3MultiplyScalar(a, 0.75f * kFitSize)),
                                        GLKVector3Make(0.0f, 2.0f * param.tie_size, 0.0f));
    setPosition(at.x, at.y, at.z);
    // A model with z up is first turned by kZUpRotation and then given the arrow's rotation, hence
    // its place on the right.
    setRotation(isModelZUp() ? GLKQuaternionMultiply(q, kZUpRotation) : q);
}

int GameAppTrackNode::GameAppTrackExtend::getSideOfPoint(GLKVector3 point) const {
    if (_track == nullptr) return 0;
    const float t = endTime();
    const GLKVector3 u = GLKVector3Normalize(GLKVector3Subtract(point, _track->getWorldTimePosition(t)));
    GLKVector3 b = GLKQuaternionRotateVector3(_track->getRotation(), _track->getTimeBinormal(t));
    // Turned round at end 0 so that the sign means the same side at both ends when looking out of
    // the piece.
    if (_end == 0) b = GLKVector3Negate(b);
    const float s = GLKVector3DotProduct(u, b);
    // The dot product is the sideways share of the direction to the point, and up to 0.15 counts
    // as straight ahead. A point 10 ahead and 1 aside gives about 0.10 and answer 0; 2 aside gives
    // about 0.20 and a side.
    if (s < -0.15f) return -1;
    if (s > 0.15f) return 1;
    return 0;
}

void GameAppTrackNode::GameAppTrackExtend::setupOnGLThread() {
    BPModelBody::setupOnGLThread();
    layout();
}

void GameAppTrackNode::GameAppTrackExtend::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    if (!isSetUp() || renderer == nullptr || !renderer->isEditMode() || _track->isDragging()) return;
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) return;
    // Drawn unlit, so the arrow's look does not depend on the scene's lights; lighting is switched
    // on again for the nodes that follow.
    gl->glDisable(kLighting);
    BPModelBody::drawGL(renderer, parentMatrix);
    gl->glEnable(kLighting);
}

// ---- the piece's arrows ----

GameAppTrackNode::GameAppTrackExtend *GameAppTrackNode::getExtend(int end, int slot) const {
    return isArrowEnd(end) && slot >= 0 && slot < 3 ? _extends[end][slot] : nullptr;
}

void GameAppTrackNode::showExtends(int end) {
    if (!isArrowEnd(end)) return;
    for (int slot = 0; slot < 3; slot++) {
        // Filled slots are kept, so calling this again only adds the arrows that are missing.
        if (_extends[end][slot] != nullptr) continue;
        auto *arrow = new GameAppTrackExtend(this, end, kFanAngles[slot]);
        // An arrow the piece did not take on still belongs to this method and is deleted; its slot
        // stays null and is tried again at the next call.
        if (!addChild(arrow)) {
            delete arrow;
            continue;
        }
        _extends[end][slot] = arrow;
    }
}

void GameAppTrackNode::hideExtends(int end) {
    if (!isArrowEnd(end)) return;
    // The slot is taken by reference so that the null lands in _extends itself; otherwise layout
    // and picking would go on using a removed arrow.
    for (GameAppTrackExtend *&arrow : _extends[end]) {
        if (arrow == nullptr) continue;
        removeChild(arrow);
        arrow = nullptr;
    }
}

void GameAppTrackNode::updateExtendsAtEnd(int end) {
    int switchEnd = -1;
    // An end occupied by a switch counts as taken even when isEndFree() says it is free. The
    // starting value -1 matches neither end.
    if (!isEndFree(end) || (BPRailwayTrackSwitch::getSwitchOfTrack(this, &switchEnd) != nullptr && switchEnd == end)) {
        hideExtends(end);
    } else {
        showExtends(end);
    }
}

void GameAppTrackNode::updateExtends() {
    if (!isVisible() || isDragging()) return;
    updateExtendsAtEnd(0);
    updateExtendsAtEnd(1);
}

void GameAppTrackNode::setUpNewExtends() {
    // Set up in the frame that made them: a node waiting for its set-up
    // keeps the whole world from being drawn.
    if (getWorld() == nullptr || GLES2::GetGLThreadInstance() == nullptr) return;
    for (GameAppTrackExtend *(&arrows)[3] : _extends) {
        for (GameAppTrackExtend *arrow : arrows) {
            if (arrow != nullptr && !arrow->isSetUp()) arrow->setupAtOnce();
        }
    }
}

void GameAppTrackNode::layoutExtendsAtEnd(int end) {
    if (!isArrowEnd(end)) return;
    for (GameAppTrackExtend *arrow : _extends[end]) {
        if (arrow != nullptr) arrow->layout();
    }
}

void GameAppTrackNode::layoutExtends() {
    layoutExtendsAtEnd(0);
    layoutExtendsAtEnd(1);
}

bool GameAppTrackNode::intersectExtends(GLKVector3 *hitPoint, float *distance, GLKVector3 from, GLKVector3 to) {
    // All marks are cleared in a pass of their own, because the search below returns at its first
    // hit and would leave an old mark on an arrow it did not reach.
    for (auto &end : _extends) {
        for (GameAppTrackExtend *arrow : end) {
            if (arrow != nullptr) arrow->setPicked(false, nullptr);
        }
    }
    for (auto &end : _extends) {
        for (GameAppTrackExtend *arrow : end) {
            if (arrow == nullptr) continue;
            GLKVector3 hit;
            // The first arrow hit wins, in order of end and then slot, not the nearest one. The
            // qualified name calls the GLES2Node version directly, past any override.
            if (!arrow->GLES2Node::intersectRay(&hit, distance, from, to)) continue;
            arrow->setPicked(true, &hit);
            if (hitPoint != nullptr) *hitPoint = hit;
            return true;
        }
    }
    return false;
}

bool GameAppTrackNode::extendFromPickedArrow(GLES2Renderer *renderer) {
    if (renderer == nullptr || !renderer->isEditMode()) return false;
    GameAppTrackExtend *picked = nullptr;
    for (int slot = 0; slot < 3 && picked == nullptr; slot++) {
        for (int end = 0; end < 2 && picked == nullptr; end++) {
            GameAppTrackExtend *arrow = _extends[end][slot];
            if (arrow != nullptr && arrow->isPicked()) picked = arrow;
        }
    }
    if (picked == nullptr) return false;
    // End and angle are copied out now, because hiding the arrows or linking the piece can remove
    // the picked arrow before they are needed.
    const int end = picked->getEnd();
    const float angle = picked->getAngle();
    bool linked = false;
    GLES2World *world = getWorld();
    if (world != nullptr) {
        // A quarter curve for a side arrow, the standard straight ahead.
        GameAppTrackNode *piece = createTrackNode(angle != 0.0f ? 1 : 0);
        if (piece == nullptr) {
            hideExtends(end);
            return false;
        }
        // A piece that could not be placed is still owned here and deleted directly; once placed
        // it is known to the world, so a failed link below leaves its removal to
        // deleteObjectLater().
        if (!GameAppIF::placeNewItem(piece, false)) {
            delete piece;
            hideExtends(end);
            return false;
        }
        // Both side arrows use the same curve: entered at its end 0 it bends one way, entered at
        // its end 1 the other. The straight piece, with angle 0, joins by its end 0.
        if (BPRailwayTrack::linkTracks(piece, angle >= 0.0f ? 0 : 1, this, end)) {
            piece->rebuildGeometry();
            piece->releaseVertexBuffer();
            piece->removeSelectedDragTrack();
            piece->fitTunnelsWhereLinked();
            // Comes after the link and the new geometry, since it compares the positions of the
            // piece's ends.
            piece->linkMeetingEnds();
            linked = true;
        } else {
            world->deleteObjectLater(piece);
        }
    }
    hideExtends(end);
    return linked;
}

namespace {

// Two free ends at one point (a hundredth of a unit) facing each other
// (within about two degrees).
bool endsMeetExactly(const BPRailwayTrack *a, int endA, const BPRailwayTrack *b, int endB) {
    const GLKVector3 da = BPRailwayTrackIterator::getEndDirection(a, endA, 0);
    const GLKVector3 db = BPRailwayTrackIterator::getEndDirection(b, endB, 1);
    // The cosine test is scaled by both lengths instead of dividing by them, so a direction of
    // zero length fails the test without a division by zero.
    const float lengths = GLKVector3Length(da) * GLKVector3Length(db);
    return GLKVector3Distance(BPRailwayTrackIterator::getEndPosition(a, endA),
                              BPRailwayTrackIterator::getEndPosition(b, endB)) < 0.01f &&
           lengths > 0.0f && GLKVector3DotProduct(da, db) > 0.9994f * lengths;
}

} // namespace

bool GameAppTrackNode::linkMeetingEnds() {
    bool linked = false;
    for (int end = 0; end < 2; end++) {
        BPRailwayTrack *other = nullptr;
        int otherEnd = -1;
        // Whether the end is free is asked anew on each turn, because a join made for end 0 may
        // also have changed end 1.
        if (!isEndFree(end) || !BPRailwayTrackIterator::findNearEndDefault(this, end, &other, &otherEnd)) continue;
        BPRailwayTrack *first = getFirstTrack();
        bool joined = false;
        // Two pieces with the same first piece belong to one line, so joining them closes it into
        // a ring.
        if (other->getFirstTrack() == first) {
            // The line's own free ends meet: its last piece's end 1 and its
            // first piece's end 0. The first piece's end moves onto the last
            // piece's, at the joint's height.
            BPRailwayTrack *last = getLastTrack();
            // A line of one piece is left open, as it would have to be linked to itself.
            joined = first != last && first->linkTrack(0, last);
            if (joined) {
                first->alignEndWithNeighbour(0);
                BPRailwayTrackProxy::refreshProxyOfTrack(first, true);
            }
        } else if (endsMeetExactly(this, end, other, otherEnd)) {
            // Another line is joined only where it truly meets this end:
            // linking lines aligns the whole of this one onto the other, which
            // a near miss would swing visibly.
            joined = BPRailwayTrack::linkTracks(this, end, other, otherEnd);
        }
        if (!joined) continue;
        linked = true;
        // Neither side of the joint shows arrows any more.
        for (BPRailwayTrack *piece : {static_cast<BPRailwayTrack *>(this), other}) {
            auto *node = dynamic_cast<GameAppTrackNode *>(piece);
            for (int e = 0; node != nullptr && e < 2; e++) {
                // Only ends that are now taken lose their arrows; a piece's other end keeps them
                // while it is free.
                if (!node->isEndFree(e)) node->hideExtends(e);
            }
        }
    }
    return linked;
}
