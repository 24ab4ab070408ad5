// Free line segments: the points are drawn pairwise as GL_LINES (range
// "Line_01"). Debug and marker drawings; no normals or texture coordinates.
#pragma once

#include "geometry/CGLESGeometry.h"

#include <vector>

class CGLESLine : public CGLESGeometry {
public:
    CGLESLine(const char *name, GLKVector3 start, GLKVector3 end, bool unique);
    // The list in its order; an odd last point has no partner.
    CGLESLine(const char *name, const std::vector<GLKVector3> &points, bool unique);
    ~CGLESLine() override;

    void draw() override;
    void drawWireframe() override;
    void setupVertexBuffer(CGLESVertexBuffer *buffer) override;

    // The segment (0, 0, 0) to (0, 0, -1) named "CGLESLine_000_00-1".
    static CGLESLine *getStandardGeometry();

    const std::vector<GLKVector3> &getPoints() const { return _points; }

protected:
    // For subclasses: they fill the points, then call finishConstruction.
    explicit CGLESLine(bool unique);

    std::vector<GLKVector3> _points;
};
