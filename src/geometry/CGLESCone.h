// Cone over a circular base, or a pyramid over a regular polygon when the
// type is not 0; also the opening-angle cone of spot lights.
#pragma once

#include <cstdint>
#include <string>

#include "geometry/CGLESGeometry.h"
#include "platform/GLKMath.h"

class CGLESVertexBuffer;

class CGLESCone : public CGLESGeometry {
public:
    // Standard cone: height 2, radius 1, 36 divisions.
    CGLESCone(bool unique, int type, GLKVector2 textureScale);
    CGLESCone(const std::string &name, int divisions, bool unique, int type, float radius, float height,
              GLKVector2 textureScale);
    ~CGLESCone() override;

    void setupVertexBuffer(CGLESVertexBuffer *vertexBuffer) override;

    // The shared unit cone ("CGLESCone::CGLESCone_standard": radius 1,
    // height 1, 32 divisions), built again when it was deleted or lost its buffer.
    static CGLESCone *getStandardGeometry();

    // Apex at +size.y/2, base of diameter size.x at -size.y/2; a type other
    // than 0 gives a pyramid whose corners lie at sqrt(2) times the radius.
    static void addConeVertices(CGLESVertexBuffer *vertexBuffer, int divisions, int type, GLKVector3 size,
                                GLKVector3 position, GLKQuaternion rotation);

    // Cone of length length.x whose base radius is length.x * sin(angle),
    // apex at +length/2; the trailing pair is not used.
    static void addAngleConeVertices(CGLESVertexBuffer *vertexBuffer, int divisions, bool flat, float angle,
                                     GLKVector3 length, GLKVector3 position, GLKQuaternion rotation, GLKVector2 unused);

    float _height = 2.0f;
    float _radius = 1.0f;
    int _divisions = 36;
    uint8_t _type = 0;

protected:
    // Stores the standard values only (for subclasses).
    CGLESCone(bool unique, GLKVector2 textureScale);
    std::string makeStandardName();
};
