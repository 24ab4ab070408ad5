#ifndef CGLESBEZIERPATH_H
#define CGLESBEZIERPATH_H

#include <vector>

#include "geometry/CGLESGeometryPath.h"

// A cubic Bezier curve through four control points. Time is mapped to the
// curve parameter through a table of parameters taken at equal arc-length
// steps, so that travel along the curve runs at nearly even speed.
class CGLESBezierPath : public CGLESGeometryPath {
public:
    CGLESBezierPath(GLKVector3 p0, GLKVector3 p1, GLKVector3 p2, GLKVector3 p3, float timeUnit);
    // Control points start, start + handle * startTangent, end - handle * endTangent, end.
    CGLESBezierPath(GLKVector3 startPosition, GLKVector3 startTangent, GLKVector3 startNormal, GLKVector3 startBinormal,
                    GLKVector3 endPosition, GLKVector3 endTangent, GLKVector3 endNormal, GLKVector3 endBinormal,
                    float timeUnit, float handleLength);
    ~CGLESBezierPath() override;

    const char *getClassName() const override;
    CGLESGeometryPath *clone() const override;
    bool isValid() const override;
    void updateTotalLength() override;
    float getLength() const override;
    float calcTimeUnit() const override;
    GLKVector3 getTimePosition(float time) const override;
    GLKVector3 getTimeNormal(float time) const override;
    GLKVector3 getTimeBinormal(float time) const override;
    GLKVector3 getTimeTangent(float time) const override;
    float getEndTime() const override;
    void setStartPositionDirection(GLKVector3 position, GLKVector3 direction) override;
    void setEndPositionDirection(GLKVector3 position, GLKVector3 direction) override;
    void addStartHeight(float height) override;
    void addEndHeight(float height) override;
    void setStartHeight(float height) override;
    void setEndHeight(float height) override;
    void reverse() override;
    void flip(bool end) override;
    bool canFlip() const override;
    void rotate(GLKVector3 center, GLKVector3 axis, float angle) override;
    void setStartEndPosition(GLKVector3 start, GLKVector3 end) override;
    // Replaces all four points, then the length and the time table.
    void setStartEndPosition(GLKVector3 p0, GLKVector3 p1, GLKVector3 p2, GLKVector3 p3);
    void scaleAroundCenter(float scale) override;
    bool isBezier() const override;
    using CGLESGeometryPath::debugLog;
    void debugLog() const override;

    GLKVector3 calcBezierPt(float s) const;
    float calcBezierLength() const;
    void buildTimeTable();
    float getTimeParameter(float time) const;
    void getControlPoints(GLKVector3 &p0, GLKVector3 &p1, GLKVector3 &p2, GLKVector3 &p3) const;
    // Number of entries in the time table.
    size_t getTimeTableCount() const;

private:
    GLKVector3 mP[4];
    std::vector<float> _time_table;
};

#endif
