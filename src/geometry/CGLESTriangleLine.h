// The outline of one triangle as three line segments.
//
// The name keys the vertex buffer like every shared geometry: a triangle line
// built under the name of one deleted before the next purge shares that
// queued buffer and draws the earlier triangle's points.
#pragma once

#include "geometry/CGLESLine.h"

class CGLESTriangleLine : public CGLESLine {
public:
    CGLESTriangleLine(const char *name, GLKVector3 a, GLKVector3 b, GLKVector3 c, bool unique);
};
