/*
 * Lists a triangle's corners in pairs, one pair per line segment.
 */
#include "geometry/CGLESTriangleLine.h"

CGLESTriangleLine::CGLESTriangleLine(const char *name, GLKVector3 a, GLKVector3 b, GLKVector3 c, bool unique)
    : CGLESLine(unique) {
    _points = {a, b, b, c, c, a};
    finishConstruction(name);
}
