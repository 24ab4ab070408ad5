/*
 * Sweeps an inner and an outer start point around the y axis and joins successive positions with
 * two triangles per segment. setupVertexBuffer calls the static generator with the stored sizes
 * and a centre at the origin.
 */
#include "geometry/CGLESRing.h"

#include <cmath>

CGLESRing::CGLESRing(const char *name, int segments, bool unique, float radius, float width, GLKVector2 textureScale)
    : CGLESGeometry(unique, textureScale), _radius(radius), _width(width), _segments(segments) {
    finishConstruction(name);
}

void CGLESRing::setupVertexBuffer(CGLESVertexBuffer *buffer) {
    fillRange(buffer, "01", GL_TRIANGLES, [&] {
        addRingVertices(buffer, _segments, GLKVector3Make(0.0f, 0.0f, 0.0f), _radius, _width, _textureScale);
    });
}

void CGLESRing::addRingVertices(CGLESVertexBuffer *buffer, int segments, GLKVector3 centre, float radius, float width,
                                GLKVector2 textureScale) {
    if (buffer == nullptr || segments <= 0) return;
    // Radius 5 and width 2 give edges at 4 and 6 on the -z side. A width above twice the radius
    // would carry the inner edge across the centre.
    const GLKVector3 inner0 = GLKVector3Make(0.0f, 0.0f, -(radius - width * 0.5f));
    const GLKVector3 outer0 = GLKVector3Make(0.0f, 0.0f, -(radius + width * 0.5f));
    const float su = textureScale.x, sv = textureScale.y;
    const GLKVector2 c0 = GLKVector2Make(0.0f, 0.0f), c1 = GLKVector2Make(0.0f, 1.0f / sv),
                     c2 = GLKVector2Make(1.0f / su, 1.0f / sv), c3 = GLKVector2Make(1.0f / su, 0.0f);
    auto pointAt = [&](int i, GLKVector3 start) {
        const float t = static_cast<float>(i * 2.0 * M_PI / segments);
        GLKVector3 p = start;
        // A quaternion holds half the rotation angle, hence t * 0.5f.
        rotateVectorByQuaternion(&p, GLKQuaternionMake(0.0f, std::sin(t * 0.5f), 0.0f, std::cos(t * 0.5f)));
        return GLKVector3Add(centre, p);
    };
    auto emit = [buffer](GLKVector2 tc, GLKVector3 p) {
        buffer->setTexCoord(tc);
        buffer->addVertex(p);
    };
    GLKVector3 innerPrev = pointAt(0, inner0), outerPrev = pointAt(0, outer0);
    // The last step turns by the full circle and so closes the band, to within rounding. Fewer
    // than three segments give triangles without area.
    for (int i = 1; i <= segments; i++) {
        const GLKVector3 inner = pointAt(i, inner0), outer = pointAt(i, outer0);
        buffer->setNormal(0.0f, 1.0f, 0.0f);
        emit(c0, innerPrev);
        emit(c1, outerPrev);
        emit(c3, inner);
        emit(c1, outerPrev);
        emit(c2, outer);
        emit(c3, inner);
        innerPrev = inner;
        outerPrev = outer;
    }
}
