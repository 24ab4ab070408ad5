/*
 * Builds a flat disc as a fan of separate triangles around a centre. The instance method fills its
 * range through the static addCircleVertices, which other geometry can call to add a disc to its
 * own buffer. One shared disc is kept for getStandardGeometry.
 */
#include "geometry/CGLESCircle.h"

#include <cmath>

namespace {
CGLESCircle *standardCircle = nullptr;
}

CGLESCircle::CGLESCircle(const char *name, int segments, float radius)
    : CGLESGeometry(false, GLKVector2Make(1.0f, 1.0f)), _radius(radius), _segments(segments) {
    finishConstruction(name);
}

// Only the shared disc resets the pointer; others leave it alone.
CGLESCircle::~CGLESCircle() {
    if (standardCircle == this) standardCircle = nullptr;
}

CGLESCircle *CGLESCircle::getStandardGeometry() {
    return standardInstance(standardCircle,
                            [] { return new CGLESCircle("CGLESCircle::CGLESCircle_standard", 32, 1.0f); });
}

void CGLESCircle::setupVertexBuffer(CGLESVertexBuffer *buffer) {
    fillRange(buffer, "01", GL_TRIANGLES,
              [&] { addCircleVertices(buffer, _segments, GLKVector3Make(0.0f, 0.0f, 0.0f), _radius, _textureScale); });
}

void CGLESCircle::addCircleVertices(CGLESVertexBuffer *buffer, int segments, GLKVector3 centre, float radius,
                                    GLKVector2 textureScale) {
    if (buffer == nullptr || segments <= 0) return;
    const auto step = static_cast<float>(2.0 * M_PI / segments);
    const float su = textureScale.x, sv = textureScale.y;
    auto emit = [&](float t) {
        const float s = std::sin(t), c = std::cos(t);
        // The texture scale divides, so neither part may be 0. At a quarter turn with scale 1 the
        // rim point is (-radius, 0) from the centre in x and z, and its texture coordinate is (1,
        // 0.5).
        buffer->setTexCoord((0.5f + 0.5f * s) / su, (0.5f + 0.5f * c) / sv);
        buffer->addVertex(centre.x - radius * s, centre.y, centre.z - radius * c);
    };
    buffer->setNormal(0.0f, 1.0f, 0.0f);
    for (int k = 0; k < segments; k++) {
        const float a = static_cast<float>(k) * step;
        const float b = a + step;
        buffer->setTexCoord(0.5f / su, 0.5f / sv);
        // Centre, start, end runs counter-clockwise seen from +y, in keeping with the normal.
        buffer->addVertex(centre);
        emit(a);
        emit(b);
    }
}
