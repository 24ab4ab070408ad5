// Regular prism: a cylinder with flat side faces.
#pragma once

#include <string>

#include "geometry/CGLESCylinder.h"

// Narrows the cylinder to its prism settings: callers choose axis, divisions and size, while the
// half, flat and bottom factor choices are fixed in the constructors and in the static generator.
class CGLESPrism : public CGLESCylinder {
public:
    CGLESPrism(bool unique, int axis, GLKVector2 textureScale);
    CGLESPrism(const std::string &name, int divisions, bool unique, int axis, float radius, float height,
               GLKVector2 textureScale);
    ~CGLESPrism() override;

    static void addPrismVertices(CGLESVertexBuffer *vertexBuffer, int divisions, int axis, GLKVector3 size,
                                 GLKVector3 position, GLKQuaternion rotation, GLKVector2 textureScale);
};
