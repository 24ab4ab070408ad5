// A disc in the x-z plane facing +y, cut into segments that start toward -z
// and turn toward -x.
#pragma once

#include "geometry/CGLESGeometry.h"

class CGLESCircle : public CGLESGeometry {
public:
    CGLESCircle(const char *name, int segments, float radius);
    ~CGLESCircle() override;

    void setupVertexBuffer(CGLESVertexBuffer *buffer) override;

    // The shared circle "CGLESCircle::CGLESCircle_standard": 32 segments, radius 1.
    static CGLESCircle *getStandardGeometry();

    // Three vertices per segment (centre, start, end); nothing for segments < 1.
    static void addCircleVertices(CGLESVertexBuffer *buffer, int segments, GLKVector3 centre, float radius,
                                  GLKVector2 textureScale);

    float getRadius() const { return _radius; }
    int getSegments() const { return _segments; }

private:
    float _radius;
    int _segments;
};
