/*
 * Describes a path by two end points, three stored directions and a height difference, with the
 * time unit, length and end time held in the base class. A level path answers with the stored
 * directions; a ramp derives its tangent and normal from the time asked for.
 */
#ifndef CGLESLINEPATH_H
#define CGLESLINEPATH_H

#include "geometry/CGLESGeometryPath.h"

// A straight path from a start point to an end point. Seen from above it runs
// uniformly in time; its height follows the slope curve so that a ramp starts
// and ends level.
class CGLESLinePath : public CGLESGeometryPath {
public:
    // The three directions are brought to unit length; the height difference comes from the two
    // points.
    CGLESLinePath(GLKVector3 start, GLKVector3 end, GLKVector3 tangent, GLKVector3 normal, GLKVector3 binormal,
                  float reserved, float timeUnit);
    ~CGLESLinePath() override;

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
    using CGLESGeometryPath::debugLog;
    void debugLog() const override;

private:
    float horizontalLength() const;

    GLKVector3 _start_position;
    GLKVector3 _tangent;
    GLKVector3 _binormal;
    GLKVector3 _normal;
    GLKVector3 _end_position;
    // End height minus start height, negative for a descent. Exactly zero marks a level path.
    float _depth;
    // Carried along for clone; no position, direction or time depends on it.
    float _reserved;
};

#endif
