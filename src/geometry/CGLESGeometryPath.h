#ifndef CGLESGEOMETRYPATH_H
#define CGLESGEOMETRYPATH_H

#include <vector>

#include "platform/GLKMath.h"

// Abstract base of every parametric path. A path is evaluated by time: for
// every time between 0 and the end time it gives a position and a frame of
// tangent, normal and binormal (binormal = tangent x normal). The reference
// frame has the tangent along +x, the normal along +y and the binormal along +z.
class CGLESGeometryPath {
public:
    CGLESGeometryPath();
    virtual ~CGLESGeometryPath();

    virtual const char *getClassName() const = 0;
    virtual CGLESGeometryPath *clone() const = 0;
    virtual bool isValid() const = 0;
    virtual void updateTotalLength() = 0;
    virtual float getLength() const = 0;
    virtual float calcTimeUnit() const = 0;
    virtual GLKVector3 getTimePosition(float time) const = 0;
    virtual GLKVector3 getTimeNormal(float time) const = 0;
    virtual GLKVector3 getTimeBinormal(float time) const = 0;
    virtual GLKVector3 getTimeTangent(float time) const = 0;
    virtual float getEndTime() const = 0;
    virtual GLKQuaternion getTimeQuaternion(float time) const;
    virtual void setStartPositionDirection(GLKVector3 position, GLKVector3 direction) = 0;
    virtual void setEndPositionDirection(GLKVector3 position, GLKVector3 direction) = 0;
    virtual void addStartHeight(float height) = 0;
    virtual void addEndHeight(float height) = 0;
    virtual void setStartHeight(float height) = 0;
    virtual void setEndHeight(float height) = 0;
    virtual void reverse() = 0;
    virtual void flip(bool end) = 0;
    // Whether flip mirrors this path into another shape (a straight line is
    // its own mirror image).
    virtual bool canFlip() const;
    virtual void rotate(GLKVector3 center, GLKVector3 axis, float angle) = 0;
    virtual void setStartEndPosition(GLKVector3 start, GLKVector3 end) = 0;
    virtual void scaleAroundCenter(float scale) = 0;
    virtual bool isLoop() const;
    virtual bool isReserved() const;
    virtual bool isBezier() const;
    // Whether the end points can be moved on their own (only Bezier paths).
    bool isEndShapeEditable() const { return isBezier(); }
    virtual void debugLog() const;
    virtual void debugLog(const char *name) const;
    virtual float getNormalizeTime(float time) const;
    virtual float getNearestTime(GLKVector3 position, float step) const;
    virtual GLKVector3 getNearestPosition(GLKVector3 position, float step, float stopDistance) const;
    virtual float getNearestTime(GLKVector3 position, float step, float stopDistance) const;
    virtual float getNearestTimeInRange(GLKVector3 position, float centerTime, float width, float step) const;
    virtual float calcSampledLength(bool horizontal, float fromTime, float toTime, float step) const;
    virtual float getHeightRange(float &lowestTime, float &highestTime, float fromTime, float toTime, float step) const;
    virtual float getTimeLength(float time) const;
    virtual bool moveTimeByLength(float time, float distance, float &outTime, float &outDistance) const;
    virtual float addTimeLength(float time, float distance) const;
    virtual float calcApproximateLength() const;
    // addTimeLength, moveTimeByLength and isReserved under the names the
    // physics and railway layers call them by.
    float getTimeAfterDistance(float time, float distance) const { return addTimeLength(time, distance); }
    bool moveTimeByDistance(float time, float distance, float &outTime, float &outDistance) const {
        return moveTimeByLength(time, distance, outTime, outDistance);
    }
    bool getPathFlag() const { return isReserved(); }
    virtual bool checkTimeNormalBinormalTangent() const;
    virtual bool checkTimeUnit() const;

    // The S-shaped ramp profile: 0 -> 0, 1 -> 1, level at both ends.
    static float calcSlopeCurve(float x);
    static float getSlopeHeight(const CGLESGeometryPath *path, float time, float height);
    static float calcPolylineLength(const std::vector<GLKVector3> &positions);
    // Mirrors a point or a direction in the upright plane through `point`
    // along `direction`.
    static GLKVector3 mirrorPosition(GLKVector3 position, GLKVector3 point, GLKVector3 direction);
    static GLKVector3 mirrorDirection(GLKVector3 vector, GLKVector3 direction);
    static bool getLinesMeetingPoint(GLKVector3 &out, GLKVector3 pointA, GLKVector3 directionA, GLKVector3 pointB,
                                     GLKVector3 directionB);

protected:
    // length / _time_unit, or 0 when the time unit is not positive.
    float endTimeForLength(float length) const;
    // The most samples a walk along the whole path takes, however long (or
    // infinite) its time: the step grows past 0.1 on longer paths.
    static constexpr float kMostSamples = 1.0e5f;
    // v scaled to unit length, also when its length overflows a float; a
    // zero vector stays zero, one with a part that is not finite unchanged.
    // A vector already of unit length to the last bits comes back as it is,
    // so that a unit vector made again is the same to the bit.
    static GLKVector3 unitVector(GLKVector3 v);

    float _end_time;
    float _time_unit;
    float _total_length;
};

#endif
