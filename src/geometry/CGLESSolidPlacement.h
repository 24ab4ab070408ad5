// Placement of solid shapes built in their own frame (y up, centre at the
// origin): positions are rotated and then moved, normals only rotated.
#pragma once

#include "platform/GLKMath.h"
#include "geometry/CGLESGeometry.h"

class CGLESSolidPlacement {
public:
    CGLESSolidPlacement(const GLKVector3 &position, const GLKQuaternion &rotation)
        : _position(position), _rotation(rotation) {}

    GLKVector3 point(GLKVector3 p) const {
        CGLESGeometry::rotateVectorByQuaternion(&p, _rotation);
        return GLKVector3Add(p, _position);
    }

    GLKVector3 direction(GLKVector3 n) const {
        CGLESGeometry::rotateVectorByQuaternion(&n, _rotation);
        return n;
    }

private:
    GLKVector3 _position;
    GLKQuaternion _rotation;
};
