#include "geometry/CGLESOrientationLine.h"

namespace {

CGLESOrientationLine *standardLines[3] = {nullptr, nullptr, nullptr};

GLKVector3 scaledDirection(GLKVector3 d, float length) {
    const float len = GLKVector3Length(d);
    if (!(len > 0.0f)) return GLKVector3Make(0.0f, 0.0f, 0.0f);
    return GLKVector3MultiplyScalar(d, length / len);
}

} // namespace

CGLESOrientationLine::CGLESOrientationLine(const char *name, GLKVector3 d0, GLKVector3 d1, GLKVector3 d2, bool unique,
                                           float length)
    : CGLESLine(unique) {
    const GLKVector3 origin = GLKVector3Make(0.0f, 0.0f, 0.0f);
    _points = {origin, scaledDirection(d1, length), origin, scaledDirection(d2, length),
               origin, scaledDirection(d0, length)};
    finishConstruction(name);
}

CGLESOrientationLine::CGLESOrientationLine(float xLength, float yLength, float zLength) : CGLESLine(false) {
    const GLKVector3 origin = GLKVector3Make(0.0f, 0.0f, 0.0f);
    _points = {origin, GLKVector3Make(0.0f, yLength, 0.0f), origin, GLKVector3Make(0.0f, 0.0f, zLength),
               origin, GLKVector3Make(xLength, 0.0f, 0.0f)};
    finishConstruction(makeName("CGLESOrientationLine_%f_%f_%f", xLength, yLength, zLength).c_str());
}

CGLESOrientationLine::~CGLESOrientationLine() {
    for (CGLESOrientationLine *&slot : standardLines) {
        if (slot == this) slot = nullptr;
    }
}

CGLESOrientationLine *CGLESOrientationLine::getStandardGeometry(int index) {
    if (index < 0 || index > 2) return nullptr;
    return standardInstance(standardLines[index], [index] {
        return new CGLESOrientationLine(index == 0 ? 20.0f : 10.0f, index == 1 ? 20.0f : 10.0f,
                                        index == 2 ? 20.0f : 10.0f);
    });
}
