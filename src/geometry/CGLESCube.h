// A box of the given edge lengths centred on the origin; every face shows its
// own aspect ratio with the shortest edge as one texture unit, and face k is
// shifted by k texture units along both axes.
#pragma once

#include "geometry/CGLESGeometry.h"

class CGLESCube : public CGLESGeometry {
public:
    // The unit cube named "CGLESGeometry_cube_...".
    CGLESCube(bool unique, GLKVector2 textureScale);
    CGLESCube(const char *name, bool unique, float sizeX, float sizeY, float sizeZ, GLKVector2 textureScale);
    ~CGLESCube() override;

    void setupVertexBuffer(CGLESVertexBuffer *buffer) override;

    static CGLESCube *getStandardGeometry();

    // 36 vertices: the box turned by the rotation and centred on the offset.
    static void addCubeVertices(CGLESVertexBuffer *buffer, GLKVector3 size, GLKVector3 offset, GLKQuaternion rotation,
                                GLKVector2 textureScale);

    GLKVector3 getSize() const { return GLKVector3Make(_sizeX, _sizeY, _sizeZ); }

private:
    float _sizeX;
    float _sizeY;
    float _sizeZ;
};
