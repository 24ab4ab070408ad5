#include "geometry/CGLESCurve.h"

#include "geometry/CGLESGeometryPath.h"

CGLESCurve::CGLESCurve(const char *name, CGLESGeometryPath *path, bool unique)
    : CGLESGeometry(unique, GLKVector2Make(1.0f, 1.0f)), _path(path) {
    finishConstruction(name);
}

void CGLESCurve::draw() {
    CGLESVertexBuffer *buffer = getVertexBuffer();
    if (buffer != nullptr) buffer->draw(GL_LINE_STRIP);
}

void CGLESCurve::drawWireframe() { draw(); }

void CGLESCurve::setupVertexBuffer(CGLESVertexBuffer *buffer) {
    if (_path == nullptr) return;
    fillRange(buffer, "Curve_01", GL_LINE_STRIP, [&] {
        // One point per whole time unit; the end point only when the end time is whole.
        const float end = _path->getEndTime();
        for (int t = 0; static_cast<float>(t) <= end; t++) {
            buffer->addVertex(_path->getTimePosition(static_cast<float>(t)));
        }
    });
}
