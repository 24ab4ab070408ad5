// Three axis segments from the origin, drawn as lines.
#pragma once

#include "geometry/CGLESLine.h"

class CGLESOrientationLine : public CGLESLine {
public:
    // Segments of the given length along d1, d2 and d0, in that order. A
    // segment of no length (zero length or direction) is left out.
    CGLESOrientationLine(const char *name, GLKVector3 d0, GLKVector3 d1, GLKVector3 d2, bool unique, float length);
    // Segments along y, z and x, named "CGLESOrientationLine_%f_%f_%f".
    CGLESOrientationLine(float xLength, float yLength, float zLength);
    ~CGLESOrientationLine() override;

    // Index 0, 1 or 2: the axis of that index twice as long as the other two;
    // null for any other index.
    static CGLESOrientationLine *getStandardGeometry(int index);
};
