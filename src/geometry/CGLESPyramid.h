// Pyramid: a cone of type 1.
#pragma once

#include <string>

#include "geometry/CGLESCone.h"

// Fixes the cone type at 1, both for objects built through the constructors and for vertices
// written straight into a buffer by the static generator.
class CGLESPyramid : public CGLESCone {
public:
    CGLESPyramid(bool unique, GLKVector2 textureScale);
    CGLESPyramid(const std::string &name, int divisions, bool unique, float radius, float height,
                 GLKVector2 textureScale);
    ~CGLESPyramid() override;

    static void addPyramidVertices(CGLESVertexBuffer *vertexBuffer, int divisions, GLKVector3 size, GLKVector3 position,
                                   GLKQuaternion rotation);
};
