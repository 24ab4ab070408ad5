// Capsule: a straight band along y closed by two half spheres.
#pragma once

#include <string>

#include "geometry/CGLESGeometry.h"
#include "platform/GLKMath.h"

class CGLESVertexBuffer;

class CGLESCapsule : public CGLESGeometry {
public:
    // Standard capsule: total height 2, radius 1, 36 divisions.
    CGLESCapsule(bool unique, GLKVector2 textureScale);
    CGLESCapsule(const std::string &name, int divisions, bool unique, float radius, float height,
                 GLKVector2 textureScale);
    ~CGLESCapsule() override;

    void setupVertexBuffer(CGLESVertexBuffer *vertexBuffer) override;

    // Appends a capsule of diameter size.x and total length size.y (caps
    // included) along its local y axis, rotated and then moved to position.
    static void addCapsuleVertices(CGLESVertexBuffer *vertexBuffer, int divisions, GLKVector3 size, GLKVector3 position,
                                   GLKQuaternion rotation);

    float _height = 2.0f;
    float _radius = 1.0f;
    int _divisions = 36;
};
