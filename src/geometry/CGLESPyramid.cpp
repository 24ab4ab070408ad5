/*
 * Turns a cone into a pyramid by setting _type to 1 before finishConstruction, which has to come
 * last. The short constructor leaves divisions, radius and height to the base class.
 */
#include "geometry/CGLESPyramid.h"

CGLESPyramid::CGLESPyramid(bool unique, GLKVector2 textureScale) : CGLESCone(unique, textureScale) {
    _type = 1;
    finishConstruction(makeStandardName());
}

CGLESPyramid::CGLESPyramid(const std::string &name, int divisions, bool unique, float radius, float height,
                           GLKVector2 textureScale)
    : CGLESCone(unique, textureScale) {
    _height = height;
    _radius = radius;
    _divisions = divisions;
    _type = 1;
    finishConstruction(name);
}

CGLESPyramid::~CGLESPyramid() = default;

void CGLESPyramid::addPyramidVertices(CGLESVertexBuffer *vertexBuffer, int divisions, GLKVector3 size,
                                      GLKVector3 position, GLKQuaternion rotation) {
    // The literal 1 must stay equal to the constructors' _type.
    addConeVertices(vertexBuffer, divisions, 1, size, position, rotation);
}
