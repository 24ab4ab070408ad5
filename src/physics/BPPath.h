// A spline through a list of points, with a few position queries. Not a node;
// no physics.
#pragma once

#include "platform/GLKMath.h"

#include <memory>
#include <vector>

class CGLESSplinePath;

class BPPath {
public:
    // Fewer than two points make no spline. The time unit is the polyline
    // length divided by the number of points.
    explicit BPPath(const std::vector<GLKVector3> &points);
    virtual ~BPPath();

    BPPath(const BPPath &) = delete;
    BPPath &operator=(const BPPath &) = delete;

    // All (0, 0, 0) without a spline.
    GLKVector3 getStartPosition() const;
    GLKVector3 getTimePosition(float time) const;
    GLKVector3 getPositionAtTimeOne() const;
    // 0 without a spline.
    float getEndTime() const;
    GLKVector3 getZeroPosition() const { return GLKVector3Make(0.0f, 0.0f, 0.0f); }
    const CGLESSplinePath *getSpline() const { return _spline.get(); }

private:
    std::unique_ptr<CGLESSplinePath> _spline;
};
