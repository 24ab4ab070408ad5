// Vectors and rotations between the engine's math types and Bullet's, as the
// physics sources hand them back and forth.
#pragma once

#include "platform/GLKMath.h"

#include <LinearMath/btQuaternion.h>
#include <LinearMath/btVector3.h>

inline GLKVector3 toGLK(const btVector3 &v) { return GLKVector3Make(v.x(), v.y(), v.z()); }

inline GLKQuaternion toGLK(const btQuaternion &q) { return GLKQuaternionMake(q.x(), q.y(), q.z(), q.w()); }

inline btVector3 toBt(GLKVector3 v) { return btVector3(v.x, v.y, v.z); }

inline btQuaternion toBt(GLKQuaternion q) { return btQuaternion(q.x, q.y, q.z, q.w); }
