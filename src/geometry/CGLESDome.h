// Hemisphere (y >= 0) built on a square grid with cosine spacing.
#pragma once

#include <string>

#include "geometry/CGLESGeometry.h"
#include "platform/GLKMath.h"

class CGLESVertexBuffer;

class CGLESDome : public CGLESGeometry {
public:
    // Standard dome: height 1, radius 1, 32 divisions.
    CGLESDome(bool unique, GLKVector2 textureScale);
    CGLESDome(const std::string &name, int divisions, bool unique, float radius, float height, GLKVector2 textureScale);
    ~CGLESDome() override;

    void setupVertexBuffer(CGLESVertexBuffer *vertexBuffer) override;

    // Appends the hemisphere of diameter size.x on the origin; size.y (the
    // height) does not change the shape, which is always a full hemisphere.
    static void addDomeVertices(CGLESVertexBuffer *vertexBuffer, int divisions, GLKVector2 size);

    float _height = 1.0f;
    float _radius = 1.0f;
    int _divisions = 32;
};
