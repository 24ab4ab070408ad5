/*
 * Sets up a cylinder with _half off, _flat on and a bottom factor of 1. The fields are assigned
 * before finishConstruction, which comes last.
 */
#include "geometry/CGLESPrism.h"

// Divisions, radius and height are left as the base class set them.
CGLESPrism::CGLESPrism(bool unique, int axis, GLKVector2 textureScale) : CGLESCylinder(unique, textureScale) {
    _axis = axis;
    _half = false;
    _flat = true;
    _bottom_factor = 1.0f;
    finishConstruction(makeStandardName());
}

CGLESPrism::CGLESPrism(const std::string &name, int divisions, bool unique, int axis, float radius, float height,
                       GLKVector2 textureScale)
    : CGLESCylinder(unique, textureScale) {
    _height = height;
    _radius = radius;
    _divisions = divisions;
    _axis = axis;
    _half = false;
    _flat = true;
    _bottom_factor = 1.0f;
    finishConstruction(name);
}

CGLESPrism::~CGLESPrism() = default;

void CGLESPrism::addPrismVertices(CGLESVertexBuffer *vertexBuffer, int divisions, int axis, GLKVector3 size,
                                  GLKVector3 position, GLKQuaternion rotation, GLKVector2 textureScale) {
    // The literals false, true and 1.0f repeat the constructors' fixed choices.
    addCylinderVertices(vertexBuffer, divisions, axis, false, true, size, position, rotation, 1.0f, textureScale);
}
