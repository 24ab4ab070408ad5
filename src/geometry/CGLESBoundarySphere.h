// Three line circles around the origin (in the y-z, x-z and x-y planes) that
// mark a node's bounding sphere.
#pragma once

#include "geometry/CGLESGeometry.h"

class CGLESBoundarySphere : public CGLESGeometry {
public:
    // Radius 1, 36 segments per circle, named "CGLESBoundarySphere_%f".
    explicit CGLESBoundarySphere(bool unique);
    ~CGLESBoundarySphere() override;

    void draw() override;
    void drawWireframe() override;
    void setupVertexBuffer(CGLESVertexBuffer *buffer) override;

    static CGLESBoundarySphere *getStandardGeometry();

private:
    float _radius;
    int _segments;
    float _axes[3][3];
    float _starts[3][3];
};
