/*
 * Builds and draws a box as separate line segments around the origin. The constructor fixes the
 * sizes, setupVertexBuffer writes the edges into one named range, and draw plays that same range
 * back, so the name must match in both. One shared instance is reached through
 * getStandardGeometry.
 */
#include "geometry/CGLESBoundaryBox.h"

namespace {
CGLESBoundaryBox *standardBox = nullptr;
}

CGLESBoundaryBox::CGLESBoundaryBox(bool unique)
    : CGLESGeometry(unique, GLKVector2Make(1.0f, 1.0f)), _sizeX(1.0f), _sizeY(1.0f), _sizeZ(1.0f) {
    const std::string name = standardName(makeName("CGLESBoundaryBox_%f_%f_%f", _sizeX, _sizeY, _sizeZ));
    finishConstruction(name);
}

// Clears the shared pointer only if it refers to this box, so getStandardGeometry does not hand
// out a deleted one.
CGLESBoundaryBox::~CGLESBoundaryBox() {
    if (standardBox == this) standardBox = nullptr;
}

CGLESBoundaryBox *CGLESBoundaryBox::getStandardGeometry() {
    return standardInstance(standardBox, [] { return new CGLESBoundaryBox(false); });
}

void CGLESBoundaryBox::draw() {
    CGLESVertexBuffer *buffer = getVertexBuffer();
    if (buffer != nullptr) buffer->drawRange("boundary_box");
}

void CGLESBoundaryBox::drawWireframe() { draw(); }

void CGLESBoundaryBox::setupVertexBuffer(CGLESVertexBuffer *buffer) {
    const float hx = _sizeX * 0.5f, hy = _sizeY * 0.5f, hz = _sizeZ * 0.5f;
    // The corners of the top and bottom rectangles, in (x, z).
    const float corners[4][2] = {{-hx, hz}, {hx, hz}, {hx, -hz}, {-hx, -hz}};
    fillRange(buffer, "boundary_box", GL_LINES, [&] {
        buffer->setNormal(0.0f, 0.0f, 1.0f);
        for (float y : {hy, -hy}) {
            for (int i = 0; i < 4; i++) {
                const float *a = corners[i];
                // The remainder joins corner 3 back to corner 0 and closes the rectangle.
                const float *b = corners[(i + 1) % 4];
                buffer->addVertex(a[0], y, a[1]);
                buffer->addVertex(b[0], y, b[1]);
            }
        }
        for (int i = 0; i < 4; i++) {
            // The uprights run down and up in turn. With eight edges above and four here, the
            // range holds 24 vertices.
            const float from = (i % 2 == 0) ? hy : -hy;
            buffer->addVertex(corners[i][0], from, corners[i][1]);
            buffer->addVertex(corners[i][0], -from, corners[i][1]);
        }
    });
}
