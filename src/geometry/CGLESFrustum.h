// Frustum: a cylinder whose bottom ring has bottomFactor times the radius.
#pragma once

#include <string>

#include "geometry/CGLESCylinder.h"

// Adds no fields and does not override setupVertexBuffer, so a change to the cylinder's mesh code
// changes frustums as well.
class CGLESFrustum : public CGLESCylinder {
public:
    CGLESFrustum(bool unique, int axis, bool flat, float bottomFactor, GLKVector2 textureScale);
    CGLESFrustum(const std::string &name, int divisions, bool unique, int axis, bool flat, float radius, float height,
                 float bottomFactor, GLKVector2 textureScale);
    ~CGLESFrustum() override;

    // Opens no range of its own. The size holds full diameters, not radii, and axis is numbered as
    // for addCylinderVertices.
    static void addFrustumVertices(CGLESVertexBuffer *vertexBuffer, int divisions, int axis, bool flat, GLKVector3 size,
                                   GLKVector3 position, GLKQuaternion rotation, float bottomFactor,
                                   GLKVector2 textureScale);
};
