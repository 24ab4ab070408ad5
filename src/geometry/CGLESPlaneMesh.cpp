/*
 * Forwards both constructors to the height mesh, the named one with null heights and a zero
 * vector.
 */
#include "geometry/CGLESPlaneMesh.h"

CGLESPlaneMesh::CGLESPlaneMesh(bool unique, GLKVector2 textureScale) : CGLESHeightMesh(unique, textureScale) {}

CGLESPlaneMesh::CGLESPlaneMesh(const char *name, int cols, int rows, GLKVector3 size, GLKVector2 textureScale)
    : CGLESHeightMesh(name, cols, rows, nullptr, false, size, GLKVector3Make(0.0f, 0.0f, 0.0f), textureScale) {}
