// Latitude-longitude sphere (or its lower half) as a shared geometry.
#pragma once

#include <string>

#include "geometry/CGLESGeometry.h"
#include "platform/GLKMath.h"

class CGLESVertexBuffer;

class CGLESSphere : public CGLESGeometry {
public:
    // Standard sphere: radius 1, 16 divisions, latitude-longitude texture.
    CGLESSphere(bool unique, GLKVector2 textureScale);
    // Named sphere; a division count above 128 is stored as 128. With
    // upperHalfFirst its triangles above the equator come first in its one
    // range, so that the upper half alone can be drawn.
    CGLESSphere(const std::string &name, int divisions, bool unique, float radius, float discTextureFactor,
                GLKVector2 textureScale, bool upperHalfFirst = false);
    ~CGLESSphere() override;

    void setupVertexBuffer(CGLESVertexBuffer *vertexBuffer) override;

    // The shared unit sphere, built again when it was deleted or lost its buffer.
    static CGLESSphere *getStandardGeometry();

    // Appends a sphere of diameter size.x centred on position. The rotation is
    // accepted for symmetry with the other solids and has no effect on a sphere.
    static void addSphereVertices(CGLESVertexBuffer *vertexBuffer, int divisions, bool lowerHalfOnly,
                                  float discTextureFactor, GLKVector3 size, GLKVector3 position, GLKQuaternion rotation,
                                  GLKVector2 textureScale);

    // The rows of cells firstRow .. endRow - 1 (row 0 at the top) of such a
    // sphere.
    static void addSphereBand(CGLESVertexBuffer *vertexBuffer, int divisions, int firstRow, int endRow,
                              float discTextureFactor, GLKVector3 size, GLKVector3 position, GLKVector2 textureScale);
    static constexpr int kMaxDivisions = 128;

    // The vertices of the upper half at the start of the buffer (0 unless
    // the sphere was made with upperHalfFirst).
    int64_t getUpperHalfVertexCount() const { return _upperHalfVertexCount; }

    // The divisions a sphere of the radius needs, at most `requested`: the
    // fewest whose facets stand no further than kFacetDepth inside the true
    // surface (a toy ball of radius 5 needs 16, not 36), never below 8.
    static int divisionsForRadius(int requested, float radius);
    static constexpr float kFacetDepth = 0.025f;

    float _radius = 1.0f;
    int _divisions = 16;
    bool _upperHalfFirst = false;
    int64_t _upperHalfVertexCount = 0;
    float _disc_texture_factor = 0.0f;
};
