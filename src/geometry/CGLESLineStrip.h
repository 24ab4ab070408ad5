// Points drawn as one connected GL_LINE_STRIP (range "LineStrip_01").
#pragma once

#include "geometry/CGLESGeometry.h"

#include <vector>

class CGLESLineStrip : public CGLESGeometry {
public:
    // Keeps its own copy of the points, so the caller's list may change afterwards.
    CGLESLineStrip(const char *name, const std::vector<GLKVector3> &points, bool unique);

    void draw() override;
    // The same as draw, since a line has no faces to outline.
    void drawWireframe() override;
    void setupVertexBuffer(CGLESVertexBuffer *buffer) override;

    const std::vector<GLKVector3> &getPoints() const { return _points; }

private:
    std::vector<GLKVector3> _points;
};
