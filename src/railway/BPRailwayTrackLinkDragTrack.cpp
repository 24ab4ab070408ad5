/*
 * Collects the outline of a line once, from the chosen end towards the other, then shows it moved
 * as a rigid body onto another piece's end. The constructor records the world point and direction
 * of the line's end; followEnd turns these and the target end into one matrix and makes the
 * outline visible. drawOutline applies that matrix at draw time, so following a new end leaves the
 * vertices as they are.
 */
#include "railway/BPRailwayTrackLinkDragTrack.h"

#include <set>

#include "core/GLES2.h"
#include "core/GLES2MathUtil.h"
#include "scene/GLES2NodeLink.h"

namespace {

// The world position and the direction along the path of a piece's end.
void endPointAndTangent(const BPRailwayTrack *track, int end, GLKVector3 &point, GLKVector3 &tangent) {
    const float t = end == 1 ? track->getEndTime() : 0.0f;
    point = GLKMatrix4MultiplyVector3WithTranslation(track->getModelMatrix(true), track->getTimePosition(t));
    tangent = GLKQuaternionRotateVector3(track->getRotation(), track->getTimeTangent(t));
}

BPRailwayTrack *trackOf(GLES2NodeLink *link) {
    BPRailwayTrack *track = link != nullptr ? dynamic_cast<BPRailwayTrack *>(link->getLinkedOwnerOf()) : nullptr;
    return BPRailwayTrack::isValidTrack(track) ? track : nullptr;
}

} // namespace

BPRailwayTrack::LinkDragTrack::LinkDragTrack(BPRailwayTrack *track, int end)
    : DummyDragTrack(false, GLKVector3Make(0.0f, 1.0f, 0.0f)), _end(end) {
    if (track == nullptr || track->getLink() == nullptr) return;
    _line_end = trackOf(track->getLink()->findEnd(end));
    if (_line_end == nullptr) _line_end = track;
    endPointAndTangent(_line_end, end, _initial_point, _initial_direction);
    // A tangent runs with the path, so at end 1 it points out of the line; negated, the direction
    // points into the line for either end.
    if (end == 1) _initial_direction = GLKVector3Negate(_initial_direction);

    // The line from this end on, each piece once.
    std::vector<BPRailwayTrack *> pieces;
    std::set<const BPRailwayTrack *> seen;
    // The set ends the walk on a closed line, which would otherwise come round to its starting
    // piece again.
    for (BPRailwayTrack *t = _line_end; t != nullptr && seen.insert(t).second;) {
        pieces.push_back(t);
        GLES2NodeLink *link = t->getLink();
        t = link != nullptr ? trackOf(link->getLink(1 - end)) : nullptr;
    }
    for (size_t i = 0; i < pieces.size(); i++) {
        BPRailwayTrack *t = pieces[i];
        const float e = t->getEndTime();
        const bool last = i + 1 == pieces.size();
        // Each piece stops short of the next one, the last runs to its end.
        const float reach = last ? 0.0f : 0.1f * e;
        if (end == 0) {
            t->collectWorldOutlineQuads(last ? 10 : 9, _outline, nullptr, 0.0f, e - reach);
        } else {
            // Runs against the path: with e = 1, nine quads go from 1.0 back to 0.1, a tenth each.
            t->collectWorldOutlineQuads(last ? 10 : 9, _outline, nullptr, e, reach);
        }
    }
}

void BPRailwayTrack::LinkDragTrack::followEnd(int end, BPRailwayTrack *other, int otherEnd) {
    if (other == nullptr) return;
    GLKVector3 point, direction;
    endPointAndTangent(other, otherEnd, point, direction);
    if (otherEnd == 0) direction = GLKVector3Negate(direction);
    const GLKQuaternion q = GLKQuaternionNormalize(GLES2MathUtil::GetRotationQuaternion(_initial_direction, direction));
    // Read from the right: the line's end goes to the origin, turns there, then moves to the
    // target point.
    _snap = GLKMatrix4Multiply(
        GLKMatrix4MakeTranslation(point.x, point.y, point.z),
        GLKMatrix4Multiply(GLKMatrix4MakeWithQuaternion(q),
                           GLKMatrix4MakeTranslation(-_initial_point.x, -_initial_point.y, -_initial_point.z)));
    _front_face = end == 0 ? GL_CCW : GL_CW;
    setVisible(true);
}

void BPRailwayTrack::LinkDragTrack::drawOutline() {
    // The first call sets up the buffer, even while hidden, and draws nothing.
    if (!_built) {
        _built = true;
        setupOutlineBuffer();
        return;
    }
    if (!_active) return;
    CGLESVertexBuffer *buffer = findDrawableBuffer();
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (buffer == nullptr || gl == nullptr) return;
    gl->pushMatrix();
    const GLenum frontFace = gl->getFrontFace();
    gl->glFrontFace(_front_face);
    // The outline is already in world space, so the snap stands alone as the model matrix.
    gl->loadIdentity(GLES2::MatrixModel);
    gl->multMatrix(_snap);
    drawBuffer(buffer);
    gl->glFrontFace(frontFace);
    gl->popMatrix();
}
