// Shapes with two parallel rings: cylinders along y, x or z, elliptic
// cylinders, prisms (flat sides), frustums (a bottom ring of another radius)
// and half cylinders closed by a flat face.
#pragma once

#include <string>

#include "geometry/CGLESGeometry.h"
#include "platform/GLKMath.h"

class CGLESVertexBuffer;

class CGLESCylinder : public CGLESGeometry {
public:
    // Standard cylinder: height 2, radius 1, 36 divisions.
    CGLESCylinder(bool unique, int axis, bool half, bool flat, float bottomFactor, GLKVector2 textureScale);
    CGLESCylinder(const std::string &name, int divisions, bool unique, int axis, bool half, float radius, float height,
                  float bottomFactor, GLKVector2 textureScale, bool flat);
    ~CGLESCylinder() override;

    void setupVertexBuffer(CGLESVertexBuffer *vertexBuffer) override;

    // Appends the shape that fills the box size (diameter, height, diameter
    // for axis 0 = y; height along x for axis 1; along z for axis 2), rotated
    // and then moved to position.
    static void addCylinderVertices(CGLESVertexBuffer *vertexBuffer, int divisions, int axis, bool half, bool flat,
                                    GLKVector3 size, GLKVector3 position, GLKQuaternion rotation, float bottomFactor,
                                    GLKVector2 textureScale);

    float _height = 2.0f;
    float _radius = 1.0f;
    int _divisions = 36;
    int _axis = 0;
    bool _half = false;
    bool _flat = false;
    float _bottom_factor = 1.0f;

protected:
    // Stores the standard values only; the subclass sets its own and then
    // calls finishConstruction.
    CGLESCylinder(bool unique, GLKVector2 textureScale);
    // The key of a standard shape; a unique shape gets a unique name instead.
    std::string makeStandardName();
    // Builds the standard key of the given values.
    static std::string makeStandardKey(int axis, float radius, int divisions, float height, bool half, bool flat,
                                       GLKVector2 textureScale);
};
