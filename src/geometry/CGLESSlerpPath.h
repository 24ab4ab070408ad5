#ifndef CGLESSLERPPATH_H
#define CGLESSLERPPATH_H

#include "geometry/CGLESGeometryPath.h"

// A path that joins a start frame to an end frame by turning about the
// meeting point of their side lines: the start is carried round by a
// quaternion interpolated by slerp, and the height follows the slope curve.
// When the side lines are parallel the path is a straight segment.
class CGLESSlerpPath : public CGLESGeometryPath {
public:
    CGLESSlerpPath(GLKVector3 startPosition, GLKVector3 startTangent, GLKVector3 startNormal, GLKVector3 startBinormal,
                   GLKVector3 endPosition, GLKVector3 endTangent, GLKVector3 endNormal, GLKVector3 endBinormal,
                   float timeUnit);
    ~CGLESSlerpPath() override;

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
    void rotate(GLKVector3 center, GLKVector3 axis, float angle) override;
    void setStartEndPosition(GLKVector3 start, GLKVector3 end) override;
    void scaleAroundCenter(float scale) override;

private:
    GLKQuaternion getTimeRotation(float time) const;

    GLKVector3 _start_position;
    GLKVector3 _start_tangent;
    GLKVector3 _start_normal;
    GLKVector3 _start_binormal;
    GLKVector3 _end_position;
    GLKVector3 _end_binormal;
    float _radius;
    float _angle;
    GLKVector3 _axis;
    GLKVector3 _center;
    GLKQuaternion _start_rotation;
    GLKQuaternion _end_rotation;
    bool _straight;
};

#endif
