// A flat rectangle at z = 0 facing +z, given by its edges; the frame buffers
// draw their textures through it and the overlay views use its generators.
#pragma once

#include "geometry/CGLESGeometry.h"

class CGLESRect2D : public CGLESGeometry {
public:
    // The rectangle (-1, 1, 1, -1) named "CGLESGeometry_CGLES2DRect_...".
    CGLESRect2D(bool unique, GLKVector2 textureScale);
    CGLESRect2D(const char *name, bool unique, float left, float top, float right, float bottom,
                GLKVector2 textureScale);

    void setupVertexBuffer(CGLESVertexBuffer *buffer) override;

    // Six vertices (two triangles facing +z) with the given edge coordinates.
    static void addQuadVertices(CGLESVertexBuffer *buffer, float left, float top, float right, float bottom, float uL,
                                float vT, float uR, float vB);
    // The same with u from 0 to 1 / su and v from 0 (top) to 1 / sv (bottom).
    static void addRectVertices(CGLESVertexBuffer *buffer, float left, float top, float right, float bottom,
                                GLKVector2 textureScale);

    float getLeft() const { return _left; }
    float getTop() const { return _top; }
    float getRight() const { return _right; }
    float getBottom() const { return _bottom; }

private:
    float _left;
    float _top;
    float _right;
    float _bottom;
};
