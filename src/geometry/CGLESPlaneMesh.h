// A height mesh without heights: a flat grid at y = 0.
#pragma once

#include "geometry/CGLESHeightMesh.h"

class CGLESPlaneMesh : public CGLESHeightMesh {
public:
    CGLESPlaneMesh(bool unique, GLKVector2 textureScale);
    CGLESPlaneMesh(const char *name, int cols, int rows, GLKVector3 size, GLKVector2 textureScale);
};
