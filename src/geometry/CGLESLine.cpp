/*
 * Keeps a list of points and draws it with GL_LINES, so each two points form a segment of their
 * own: four points A, B, C, D give AB and CD, with nothing between B and C.
 */
#include "geometry/CGLESLine.h"

namespace {
CGLESLine *standardLine = nullptr;
}

CGLESLine::CGLESLine(bool unique) : CGLESGeometry(unique, GLKVector2Make(1.0f, 1.0f)) {}

CGLESLine::CGLESLine(const char *name, GLKVector3 start, GLKVector3 end, bool unique) : CGLESLine(unique) {
    _points = {start, end};
    finishConstruction(name);
}

CGLESLine::CGLESLine(const char *name, const std::vector<GLKVector3> &points, bool unique) : CGLESLine(unique) {
    _points = points;
    finishConstruction(name);
}

CGLESLine::~CGLESLine() {
    // Clears the shared pointer when the standard line itself goes, so that it does not point to a
    // deleted object.
    if (standardLine == this) standardLine = nullptr;
}

CGLESLine *CGLESLine::getStandardGeometry() {
    return standardInstance(standardLine, [] {
        return new CGLESLine("CGLESLine_000_00-1", GLKVector3Make(0.0f, 0.0f, 0.0f), GLKVector3Make(0.0f, 0.0f, -1.0f),
                             false);
    });
}

void CGLESLine::draw() {
    CGLESVertexBuffer *buffer = getVertexBuffer();
    if (buffer != nullptr) buffer->draw(GL_LINES);
}

// Lines have no faces to outline, so both modes draw the same.
void CGLESLine::drawWireframe() { draw(); }

void CGLESLine::setupVertexBuffer(CGLESVertexBuffer *buffer) {
    fillRange(buffer, "Line_01", GL_LINES, [&] {
        for (const GLKVector3 &p : _points) buffer->addVertex(p);
    });
}
