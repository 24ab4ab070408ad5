// A path sampled once per time unit and drawn as a GL_LINE_STRIP (range
// "Curve_01"). The path is not owned; it must outlive every fill of the
// buffer (construction and restoreVertexBuffer).
#pragma once

#include "geometry/CGLESGeometry.h"

class CGLESGeometryPath;

class CGLESCurve : public CGLESGeometry {
public:
    CGLESCurve(const char *name, CGLESGeometryPath *path, bool unique);

    void draw() override;
    void drawWireframe() override;
    void setupVertexBuffer(CGLESVertexBuffer *buffer) override;

    CGLESGeometryPath *getPath() const { return _path; }

private:
    CGLESGeometryPath *_path;
};
