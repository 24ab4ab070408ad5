/*
 * Shows how a track piece will look while one of its ends is dragged, working on copies of the
 * piece's path and outline. setupOutline takes the copies, addDragStep only adds up movement, and
 * applyPendingDrag turns the sum into new quads and clears it, so many small steps cost one
 * rebuild.
 */
#include "railway/BPRailwayTrackTransformDragTrack.h"

#include "core/CMisc.h"
#include "geometry/CGLESBezierPath.h"

BPRailwayTrack::TransformDragTrack::TransformDragTrack(BPRailwayTrack *track, int end)
    : DummyDragTrack(true, GLKVector3Make(0.0f, 1.0f, 0.0f)) {
    TransformDragTrack::setupOutline(track, end);
}

BPRailwayTrack::TransformDragTrack::~TransformDragTrack() { _path.reset(); }

void BPRailwayTrack::TransformDragTrack::setupOutline(BPRailwayTrack *track, int end) {
    if (track == nullptr) return;
    _path.reset(track->getPath() != nullptr ? track->getPath()->clone() : nullptr);
    _end = end;
    _step = GLKVector3Make(0.0f, 0.0f, 0.0f);
    _model_matrix = track->getModelMatrix(true);
    _outline.clear();
    track->collectWorldOutlineQuads(10, _outline, nullptr, 0.0f, track->getEndTime());
}

void BPRailwayTrack::TransformDragTrack::addDragStep(GLKVector3 from, GLKVector3 to) {
    // The height difference is left out, which keeps the drag in the ground plane.
    _step.x += to.x - from.x;
    _step.z += to.z - from.z;
    if (GLKVector3Length(_step) > 0.0f) _changed = true;
}

void BPRailwayTrack::TransformDragTrack::applyPendingDrag() {
    if (!_changed) return;
    auto *bezier = dynamic_cast<CGLESBezierPath *>(_path.get());
    if (bezier != nullptr) {
        // The copy lies in the piece's frame: the world step is turned into it.
        bool invertible = false;
        const GLKMatrix4 inverse = GLKMatrix4Invert(_model_matrix, &invertible);
        // Multiplying as a vector leaves out the matrix's translation, as a step has no place.
        const GLKVector3 local = invertible ? GLKMatrix4MultiplyVector3(inverse, _step) : _step;
        GLKVector3 p[4];
        bezier->getControlPoints(p[0], p[1], p[2], p[3]);
        // Points 0 and 3 are the curve's ends; the inner two stay where they are.
        const int moved = _end == 0 ? 0 : 3;
        p[moved] = GLKVector3Add(p[moved], local);
        bezier->setStartEndPosition(p[0], p[1], p[2], p[3]);
        _relaid.clear();
        BPRailwayTrack::collectPathOutlineQuads(bezier, 10, _relaid, nullptr, 0.0f, bezier->getEndTime(),
                                                &_model_matrix);
        CMISC_REPORT_IF(_relaid.size() != _outline.size(), "the relaid outline changed its size; the old one is kept");
        if (_relaid.size() == _outline.size()) _outline.swap(_relaid);
    } else {
        const bool atEnd1 = _end == 1;
        moveQuads(_step, [atEnd1](size_t i, size_t quads) {
            // With i = 2 and quads = 10, s is 0.2; for a drag of end 0 the curve gets 0.8 instead.
            const float s = static_cast<float>(i) / static_cast<float>(quads);
            return CGLESGeometryPath::calcSlopeCurve(atEnd1 ? s : 1.0f - s);
        });
    }
    // The step is already in the copy or the outline, so keeping it would apply it twice.
    _step = GLKVector3Make(0.0f, 0.0f, 0.0f);
    _changed = false;
    updateOutlineVertices();
}
