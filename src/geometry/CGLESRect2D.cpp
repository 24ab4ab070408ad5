/*
 * Keeps four edge coordinates and writes them as two triangles at z = 0. setupVertexBuffer and
 * addRectVertices both derive the texture range from the scale and pass it to addQuadVertices,
 * which takes explicit texture edges. A scale of 2 shows half the texture, 0 to 0.5; the scale is
 * a divisor and must not be zero.
 */
#include "geometry/CGLESRect2D.h"

CGLESRect2D::CGLESRect2D(bool unique, GLKVector2 textureScale)
    : CGLESGeometry(unique, textureScale), _left(-1.0f), _top(1.0f), _right(1.0f), _bottom(-1.0f) {
    const std::string name =
        standardName(makeName("CGLESGeometry_CGLES2DRect_%f_%f_%f_%f", _left, _top, _right, _bottom));
    finishConstruction(name);
}

CGLESRect2D::CGLESRect2D(const char *name, bool unique, float left, float top, float right, float bottom,
                         GLKVector2 textureScale)
    : CGLESGeometry(unique, textureScale), _left(left), _top(top), _right(right), _bottom(bottom) {
    finishConstruction(name);
}

void CGLESRect2D::setupVertexBuffer(CGLESVertexBuffer *buffer) {
    fillRange(buffer, "01", GL_TRIANGLES, [&] {
        addQuadVertices(buffer, _left, _top, _right, _bottom, 0.0f, 0.0f, 1.0f / _textureScale.x,
                        1.0f / _textureScale.y);
    });
}

void CGLESRect2D::addQuadVertices(CGLESVertexBuffer *buffer, float left, float top, float right, float bottom, float uL,
                                  float vT, float uR, float vB) {
    if (buffer == nullptr) return;
    buffer->setNormal(0.0f, 0.0f, 1.0f);
    // Both triangles run counter-clockwise seen from +z as long as left < right and bottom < top.
    // Swapping one pair of edges reverses the winding, while the normal stays +z.
    const float corners[6][4] = {
        {left, top, uL, vT},  {left, bottom, uL, vB}, {right, top, uR, vT},
        {right, top, uR, vT}, {left, bottom, uL, vB}, {right, bottom, uR, vB},
    };
    for (const auto &c : corners) {
        buffer->setTexCoord(c[2], c[3]);
        buffer->addVertex(c[0], c[1], 0.0f);
    }
}

void CGLESRect2D::addRectVertices(CGLESVertexBuffer *buffer, float left, float top, float right, float bottom,
                                  GLKVector2 textureScale) {
    addQuadVertices(buffer, left, top, right, bottom, 0.0f, 0.0f, 1.0f / textureScale.x, 1.0f / textureScale.y);
}
