// The lines of a flat grid of cols x rows cells in the x-z plane, turned by a
// quaternion and moved by an offset.
#pragma once

#include "geometry/CGLESLine.h"

class CGLESGridLine : public CGLESLine {
public:
    // A direction with fewer than one cell draws no lines.
    CGLESGridLine(const char *name, int cols, int rows, GLKVector3 offset, float width, float depth,
                  GLKQuaternion rotation);
};
