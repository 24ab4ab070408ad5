/*
 * Builds up to three line segments from a common origin and stores them as a flat list of point
 * pairs. Both constructors fill _points first and call finishConstruction last. A standard
 * instance per axis is kept in standardLines: getStandardGeometry hands the slot to
 * standardInstance along with a way to create the object, and the destructor empties the slot
 * again.
 */
#include "geometry/CGLESOrientationLine.h"

#include <initializer_list>
#include <vector>

namespace {

CGLESOrientationLine *standardLines[3] = {nullptr, nullptr, nullptr};

GLKVector3 scaledDirection(GLKVector3 d, float length) {
    const float len = GLKVector3Length(d);
    // The negated test turns away NaN as well as zero, so the division below has a positive
    // divisor.
    if (!(len > 0.0f)) return GLKVector3Make(0.0f, 0.0f, 0.0f);
    return GLKVector3MultiplyScalar(d, length / len);
}

// The segments from the origin to each end, in order; a segment without
// length (zero direction or zero length) is left out rather than drawn as a
// point at the origin.
std::vector<GLKVector3> axisSegments(std::initializer_list<GLKVector3> ends) {
    std::vector<GLKVector3> points;
    for (const GLKVector3 &end : ends) {
        if (!(GLKVector3Length(end) > 0.0f)) continue;
        points.push_back(GLKVector3Make(0.0f, 0.0f, 0.0f));
        points.push_back(end);
    }
    return points;
}

} // namespace

CGLESOrientationLine::CGLESOrientationLine(const char *name, GLKVector3 d0, GLKVector3 d1, GLKVector3 d2, bool unique,
                                           float length)
    : CGLESLine(unique) {
    _points = axisSegments({scaledDirection(d1, length), scaledDirection(d2, length), scaledDirection(d0, length)});
    finishConstruction(name);
}

CGLESOrientationLine::CGLESOrientationLine(float xLength, float yLength, float zLength) : CGLESLine(false) {
    _points = axisSegments({GLKVector3Make(0.0f, yLength, 0.0f), GLKVector3Make(0.0f, 0.0f, zLength),
                            GLKVector3Make(xLength, 0.0f, 0.0f)});
    finishConstruction(makeName("CGLESOrientationLine_%f_%f_%f", xLength, yLength, zLength).c_str());
}

CGLESOrientationLine::~CGLESOrientationLine() {
    // Without this reset a slot would keep pointing at the destroyed object.
    for (CGLESOrientationLine *&slot : standardLines) {
        if (slot == this) slot = nullptr;
    }
}

CGLESOrientationLine *CGLESOrientationLine::getStandardGeometry(int index) {
    if (index < 0 || index > 2) return nullptr;
    return standardInstance(standardLines[index], [index] {
        // Index 1 gives lengths 10, 20 and 10, so y is the long axis.
        return new CGLESOrientationLine(index == 0 ? 20.0f : 10.0f, index == 1 ? 20.0f : 10.0f,
                                        index == 2 ? 20.0f : 10.0f);
    });
}
