// The twelve edges of a box centred on the origin, as line segments; marks a
// node's bounding box.
#pragma once

#include "geometry/CGLESGeometry.h"

class CGLESBoundaryBox : public CGLESGeometry {
public:
    // Size (1, 1, 1), named "CGLESBoundaryBox_%f_%f_%f".
    explicit CGLESBoundaryBox(bool unique);
    ~CGLESBoundaryBox() override;

    void draw() override;
    void drawWireframe() override;
    void setupVertexBuffer(CGLESVertexBuffer *buffer) override;

    static CGLESBoundaryBox *getStandardGeometry();

private:
    float _sizeX;
    float _sizeY;
    float _sizeZ;
};
