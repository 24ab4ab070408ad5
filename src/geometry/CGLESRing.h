// A flat band in the x-z plane facing +y between radius - width / 2 and
// radius + width / 2; each segment maps the whole texture once.
#pragma once

#include "geometry/CGLESGeometry.h"

class CGLESRing : public CGLESGeometry {
public:
    CGLESRing(const char *name, int segments, bool unique, float radius, float width, GLKVector2 textureScale);

    void setupVertexBuffer(CGLESVertexBuffer *buffer) override;

    // Six vertices per segment; nothing for segments < 1.
    static void addRingVertices(CGLESVertexBuffer *buffer, int segments, GLKVector3 centre, float radius, float width,
                                GLKVector2 textureScale);

    float getRadius() const { return _radius; }
    float getWidth() const { return _width; }
    int getSegments() const { return _segments; }

private:
    float _radius;
    float _width;
    int _segments;
};
