// A w x h rectangle in the x-y plane facing +z (and -z when double-sided),
// with the texture's v running downwards.
#pragma once

#include "geometry/CGLESGeometry.h"

class CGLESQuad : public CGLESGeometry {
public:
    // The 1 x 1 quad named "CGLESGeometry_quad_...".
    CGLESQuad(bool doubleSided, bool unique, GLKVector2 textureScale);
    // A named quad; always double-sided.
    CGLESQuad(const char *name, bool unique, float width, float height, GLKVector2 textureScale);
    ~CGLESQuad() override;

    void setupVertexBuffer(CGLESVertexBuffer *buffer) override;

    // The shared double-sided 1 x 1 quad.
    static CGLESQuad *getStandardGeometry();

    // Two triangles p0 p1 p3 and p1 p2 p3 facing unit((p1 - p0) x (p3 - p0)),
    // texture corners (0, 0), (0, 1), (1, 1), (1, 0) divided by the scale;
    // the same pair wound the other way and facing back when double-sided.
    static void addQuadVertices(CGLESVertexBuffer *buffer, bool doubleSided, GLKVector3 p0, GLKVector3 p1,
                                GLKVector3 p2, GLKVector3 p3, GLKVector2 textureScale);
    // A flat band of the given width along the segment a-b.
    static void addLineQuadVertices(CGLESVertexBuffer *buffer, bool doubleSided, GLKVector3 a, GLKVector3 b,
                                    float width, GLKVector2 textureScale);

    bool isDoubleSided() const { return _doubleSided; }
    float getWidth() const { return _width; }
    float getHeight() const { return _height; }

private:
    bool _doubleSided;
    float _width;
    float _height;
};
