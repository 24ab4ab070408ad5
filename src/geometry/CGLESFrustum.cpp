/*
 * Builds frustums entirely out of the cylinder code: the constructors fill the inherited fields
 * and the static generator forwards to addCylinderVertices. The half option is fixed to false on
 * each of these paths.
 */
#include "geometry/CGLESFrustum.h"

CGLESFrustum::CGLESFrustum(bool unique, int axis, bool flat, float bottomFactor, GLKVector2 textureScale)
    : CGLESCylinder(unique, textureScale) {
    _axis = axis;
    _half = false;
    _flat = flat;
    _bottom_factor = bottomFactor;
    // Both the name and the mesh are made from the fields, so this has to stay the last step;
    // height, radius and divisions keep the cylinder defaults.
    finishConstruction(makeStandardName());
}

CGLESFrustum::CGLESFrustum(const std::string &name, int divisions, bool unique, int axis, bool flat, float radius,
                           float height, float bottomFactor, GLKVector2 textureScale)
    : CGLESCylinder(unique, textureScale) {
    _height = height;
    _radius = radius;
    _divisions = divisions;
    _axis = axis;
    _half = false;
    _flat = flat;
    _bottom_factor = bottomFactor;
    finishConstruction(name);
}

CGLESFrustum::~CGLESFrustum() = default;

void CGLESFrustum::addFrustumVertices(CGLESVertexBuffer *vertexBuffer, int divisions, int axis, bool flat,
                                      GLKVector3 size, GLKVector3 position, GLKQuaternion rotation, float bottomFactor,
                                      GLKVector2 textureScale) {
    addCylinderVertices(vertexBuffer, divisions, axis, false, flat, size, position, rotation, bottomFactor,
                        textureScale);
}
