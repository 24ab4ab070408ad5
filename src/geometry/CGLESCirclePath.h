#ifndef CGLESCIRCLEPATH_H
#define CGLESCIRCLEPATH_H

#include <cstdint>

#include "geometry/CGLESGeometryPath.h"

// A circular arc about an axis through a centre, optionally displaced along
// the axis (a helix) and raised. The axis decides the shape:
//   axis type 0: a curve turning about the start normal,
//   axis type 1: a vertical loop turning about the start binormal,
//   axis type 2: a corkscrew twist turning about the start tangent.
class CGLESCirclePath : public CGLESGeometryPath {
public:
    CGLESCirclePath(GLKVector3 start, GLKVector3 tangent, GLKVector3 normal, GLKVector3 binormal, float radius,
                    float radian, GLKVector3 axis, float depth, float height, float timeUnit);
    ~CGLESCirclePath() override;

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
    void scaleAroundCenter(float scale) override;
    using CGLESGeometryPath::debugLog;
    void debugLog() const override;

    int getAxisType() const;
    float getRadius() const;
    float getRadian() const;
    float getDepth() const;
    float getHeight() const;
    GLKVector3 getAxis() const;
    GLKVector3 getCenterPosition() const;
    // The start point and frame the circle was made from (the time queries
    // sample the tangent a little along the arc).
    void getStartFrame(GLKVector3 &position, GLKVector3 &tangent, GLKVector3 &normal, GLKVector3 &binormal) const;
    // Swept angle at a time.
    float getTimeRadian(float time) const;
    // Length of a helix of the radius and swept angle, risen by the depth.
    static float getArcLength(float radius, float radian, float depth);

private:
    GLKVector3 _start_position;
    GLKVector3 _tangent;
    GLKVector3 _normal;
    GLKVector3 _binormal;
    GLKVector3 _axis;
    float _radius;
    float _radian;
    float _depth;
    float _height;
    int32_t _axis_type;
};

#endif
