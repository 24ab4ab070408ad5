/*
 * Answers position-by-time queries from a spline; fewer than two points give no spline, a zero
 * position and end time 0.
 */
#include "physics/BPPath.h"

#include "geometry/CGLESSplinePath.h"

BPPath::BPPath(const std::vector<GLKVector3> &points) {
    if (points.size() < 2) return;
    // Divides by points, not segments: length 20 over 3 points gives about 6.67.
    const float timeUnit = CGLESGeometryPath::calcPolylineLength(points) / static_cast<float>(points.size());
    _spline = std::make_unique<CGLESSplinePath>(points, timeUnit);
}

BPPath::~BPPath() = default;

GLKVector3 BPPath::getStartPosition() const { return getTimePosition(0.0f); }

GLKVector3 BPPath::getTimePosition(float time) const {
    return _spline ? _spline->getTimePosition(time) : getZeroPosition();
}

GLKVector3 BPPath::getPositionAtTimeOne() const { return getTimePosition(1.0f); }

float BPPath::getEndTime() const { return _spline ? _spline->getEndTime() : 0.0f; }
