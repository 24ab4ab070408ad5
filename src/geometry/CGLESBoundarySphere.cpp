/*
 * Builds and draws three circles as line segments, each made by turning a start vector about its
 * axis. setupVertexBuffer fills a named range that draw later asks for by the same name, and a
 * single shared instance is kept for getStandardGeometry.
 */
#include "geometry/CGLESBoundarySphere.h"

#include <cmath>

namespace {
CGLESBoundarySphere *standardSphere = nullptr;
}

// Each start vector must be square to its axis; otherwise the turn would trace a smaller circle
// away from the origin.
CGLESBoundarySphere::CGLESBoundarySphere(bool unique)
    : CGLESGeometry(unique, GLKVector2Make(1.0f, 1.0f)), _radius(1.0f),
      _segments(36), _axes{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, _starts{{0, 1, 0}, {0, 0, -1}, {0, 1, 0}} {
    const std::string name = standardName(makeName("CGLESBoundarySphere_%f", _radius));
    finishConstruction(name);
}

CGLESBoundarySphere::~CGLESBoundarySphere() {
    if (standardSphere == this) standardSphere = nullptr;
}

CGLESBoundarySphere *CGLESBoundarySphere::getStandardGeometry() {
    return standardInstance(standardSphere, [] { return new CGLESBoundarySphere(false); });
}

void CGLESBoundarySphere::draw() {
    CGLESVertexBuffer *buffer = getVertexBuffer();
    if (buffer != nullptr) buffer->drawRange("boundary_sphere");
}

void CGLESBoundarySphere::drawWireframe() { draw(); }

void CGLESBoundarySphere::setupVertexBuffer(CGLESVertexBuffer *buffer) {
    fillRange(buffer, "boundary_sphere", GL_LINES, [&] {
        for (int c = 0; c < 3; c++) {
            const GLKVector3 start = GLKVector3MakeWithArray(_starts[c]);
            auto pointAt = [&](int i) {
                // The factor 2.0 makes this a double calculation, so no integer division takes
                // place. With 36 segments, i = 9 is a quarter turn and i = 36, used by the last
                // segment, a full one.
                const auto t = static_cast<float>(i * 2.0 * M_PI / _segments);
                GLKVector3 p = start;
                rotateVectorByQuaternion(&p,
                                         GLKQuaternionMakeWithAngleAndAxis(t, _axes[c][0], _axes[c][1], _axes[c][2]));
                return GLKVector3MultiplyScalar(p, _radius);
            };
            for (int i = 0; i < _segments; i++) {
                buffer->addVertex(pointAt(i));
                buffer->addVertex(pointAt(i + 1));
            }
        }
    });
}
