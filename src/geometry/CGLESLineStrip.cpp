/*
 * Feeds a list of points in order into a vertex buffer range and draws it as one connected line.
 */
#include "geometry/CGLESLineStrip.h"

CGLESLineStrip::CGLESLineStrip(const char *name, const std::vector<GLKVector3> &points, bool unique)
    : CGLESGeometry(unique, GLKVector2Make(1.0f, 1.0f)), _points(points) {
    // Comes after the points are stored, because setupVertexBuffer reads them.
    finishConstruction(name);
}

void CGLESLineStrip::draw() {
    CGLESVertexBuffer *buffer = getVertexBuffer();
    // Without a buffer nothing is drawn.
    if (buffer != nullptr) buffer->draw(GL_LINE_STRIP);
}

void CGLESLineStrip::drawWireframe() { draw(); }

void CGLESLineStrip::setupVertexBuffer(CGLESVertexBuffer *buffer) {
    fillRange(buffer, "LineStrip_01", GL_LINE_STRIP, [&] {
        for (const GLKVector3 &p : _points) buffer->addVertex(p);
    });
}
