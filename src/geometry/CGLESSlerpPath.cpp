/*
 * Carries a start frame to an end position along an arc, or along a straight segment when the side
 * lines do not meet. The constructor derives centre, radius, angle and axis once, and the time
 * queries interpolate from them without changing anything. On an arc, position and the three frame
 * vectors go through the same rotation and so stay in step, while height is computed apart from
 * the turn. An invalid path answers with fixed defaults.
 */
#include "geometry/CGLESSlerpPath.h"

#include <algorithm>
#include <cmath>

#include "core/CMisc.h"

CGLESSlerpPath::CGLESSlerpPath(GLKVector3 startPosition, GLKVector3 startTangent, GLKVector3 startNormal,
                               GLKVector3 startBinormal, GLKVector3 endPosition,
                               GLKVector3 /* endTangent: follows from the turn */,
                               GLKVector3 /* endNormal: follows from the turn */, GLKVector3 endBinormal,
                               float timeUnit)
    : _start_position(startPosition), _start_tangent(startTangent), _start_normal(startNormal),
      _start_binormal(startBinormal), _end_position(endPosition), _end_binormal(endBinormal), _radius(0.0f),
      _angle(0.0f), _axis(GLKVector3Make(0.0f, 0.0f, 0.0f)), _center(GLKVector3Make(0.0f, 0.0f, 0.0f)),
      _start_rotation(GLKQuaternionIdentity), _end_rotation(GLKQuaternionIdentity), _straight(false) {
    _time_unit = timeUnit;
    _end_time = endTimeForLength(getLength());

    GLKVector3 center;
    // The centre is where the line along the start binormal meets the line along the end binormal.
    // Without one, radius and angle stay 0 and _straight selects the other formulas.
    if (getLinesMeetingPoint(center, _start_position, _start_binormal, _end_position, _end_binormal)) {
        _center = center;
        GLKVector3 u0 = GLKVector3Subtract(_start_position, _center);
        _radius = GLKVector3Length(u0);
        GLKVector3 n0 = GLKVector3MultiplyScalar(u0, 1.0f / _radius);
        GLKVector3 n1 = GLKVector3Normalize(GLKVector3Subtract(_end_position, _center));
        // Rounding can push the dot product of two unit vectors just past 1, and acos would then
        // return NaN.
        float dot = std::clamp(GLKVector3DotProduct(n0, n1), -1.0f, 1.0f);
        // The angle lies between 0 and pi, so the path takes the shorter way round; the order n0,
        // n1 in the cross product gives the axis the matching sense of turn.
        _angle = std::acos(dot);
        _axis = GLKVector3Normalize(GLKVector3CrossProduct(n0, n1));
        // sin 0 = 0 and cos 0 = 1 make this the identity for a finite axis, so time 0 gives the
        // start frame itself.
        _start_rotation = GLKQuaternionMakeWithVector3(GLKVector3MultiplyScalar(_axis, std::sin(0.0f)), std::cos(0.0f));
        _end_rotation = GLKQuaternionMakeWithAngleAndVector3Axis(_angle, _axis);
    } else {
        _straight = true;
    }
    // Must come last: getLength reads the radius, angle, axis and _straight, and gives 0 until
    // they are set.
    updateTotalLength();
}

CGLESSlerpPath::~CGLESSlerpPath() {}

const char *CGLESSlerpPath::getClassName() const { return "CGLESSlerpPath"; }

CGLESGeometryPath *CGLESSlerpPath::clone() const { CMISC_FAIL_MSG("a slerp path does not support clone", nullptr); }

bool CGLESSlerpPath::isValid() const {
    if (_straight) return GLKVector3Distance(_start_position, _end_position) > 0.0f;
    // Written so that a NaN axis (start and end opposite about the centre)
    // does not count as a turn.
    return _radius > 0.0f && _angle > 0.0f && !std::isnan(_axis.x) && !std::isnan(_axis.y) && !std::isnan(_axis.z);
}

void CGLESSlerpPath::updateTotalLength() {
    _total_length = getLength();
    _end_time = endTimeForLength(_total_length);
}

float CGLESSlerpPath::getLength() const {
    if (!isValid()) return 0.0f;
    if (_straight) return GLKVector3Distance(_start_position, _end_position);
    // The share of a full circle times its circumference, which equals radius times angle: radius
    // 10 with a quarter turn gives 0.25 * 62.83 = 15.71.
    return (float)(((double)_angle / 6.283185307179586) * ((double)_radius * 3.141592653589793 * 2.0));
}

float CGLESSlerpPath::calcTimeUnit() const {
    if (!isValid() || !(_end_time > 0.0f)) return 0.0f;
    return getLength() / _end_time;
}

float CGLESSlerpPath::getEndTime() const { return isValid() ? _end_time : 0.0f; }

GLKQuaternion CGLESSlerpPath::getTimeRotation(float time) const {
    if (!isValid()) return GLKQuaternionIdentity;
    if (_straight) return _start_rotation;
    float e = getEndTime();
    // Equality is tested before dividing, so time 0 with an end time of 0 gives 1, not 0 / 0.
    // Slerp turns at an even rate: half the end time of a 90 degree arc gives 45 degrees.
    float f = time == e ? 1.0f : time / e;
    return GLKQuaternionSlerp(_start_rotation, _end_rotation, f);
}

GLKVector3 CGLESSlerpPath::getTimePosition(float time) const {
    float e = getEndTime();
    if (!isValid() || !(e > 0.0f)) return GLKVector3Make(0.0f, 0.0f, 0.0f);
    float y = _start_position.y + calcSlopeCurve(time / e) * (_end_position.y - _start_position.y);
    if (_straight) {
        // The unit direction includes the climb, so x and z stay in proportion: from (0, 0, 0) to
        // (3, 4, 0) the length is 5, d.x is 0.6, and the end time gives x = 3. Its y is left out
        // because the slope curve sets the height.
        float s = time / e * getLength();
        GLKVector3 d = GLKVector3Normalize(GLKVector3Subtract(_end_position, _start_position));
        return GLKVector3Make(_start_position.x + s * d.x, y, _start_position.z + s * d.z);
    }
    GLKVector3 v = GLKQuaternionRotateVector3(getTimeRotation(time), GLKVector3Subtract(_start_position, _center));
    return GLKVector3Make(_center.x + v.x, y, _center.z + v.z);
}

// Only the turn acts on the start vector, so normal, binormal and tangent keep their angles to one
// another and do not tilt with the slope curve.
GLKVector3 CGLESSlerpPath::getTimeNormal(float time) const {
    if (!isValid()) return GLKVector3Make(0.0f, 1.0f, 0.0f);
    CMISC_FAIL_IF_MSG(_straight, "a straight slerp path does not turn", _start_normal);
    return GLKQuaternionRotateVector3(getTimeRotation(time), _start_normal);
}

GLKVector3 CGLESSlerpPath::getTimeBinormal(float time) const {
    if (!isValid()) return GLKVector3Make(0.0f, 0.0f, 1.0f);
    CMISC_FAIL_IF_MSG(_straight, "a straight slerp path does not turn", _start_binormal);
    return GLKQuaternionRotateVector3(getTimeRotation(time), _start_binormal);
}

GLKVector3 CGLESSlerpPath::getTimeTangent(float time) const {
    if (!isValid()) return GLKVector3Make(1.0f, 0.0f, 0.0f);
    CMISC_FAIL_IF_MSG(_straight, "a straight slerp path does not turn", _start_tangent);
    return GLKQuaternionRotateVector3(getTimeRotation(time), _start_tangent);
}

void CGLESSlerpPath::setStartPositionDirection(GLKVector3, GLKVector3) {
    CMISC_FAIL_MSG("a slerp path does not support setStartPositionDirection");
}

void CGLESSlerpPath::setEndPositionDirection(GLKVector3, GLKVector3) {
    CMISC_FAIL_MSG("a slerp path does not support setEndPositionDirection");
}

void CGLESSlerpPath::addStartHeight(float) { CMISC_FAIL_MSG("a slerp path does not support addStartHeight"); }

void CGLESSlerpPath::addEndHeight(float) { CMISC_FAIL_MSG("a slerp path does not support addEndHeight"); }

void CGLESSlerpPath::setStartHeight(float) { CMISC_FAIL_MSG("a slerp path does not support setStartHeight"); }

void CGLESSlerpPath::setEndHeight(float) { CMISC_FAIL_MSG("a slerp path does not support setEndHeight"); }

void CGLESSlerpPath::reverse() { CMISC_FAIL_MSG("a slerp path does not support reverse"); }

void CGLESSlerpPath::flip(bool) { CMISC_FAIL_MSG("a slerp path does not support flip"); }

void CGLESSlerpPath::rotate(GLKVector3, GLKVector3, float) { CMISC_FAIL_MSG("a slerp path does not support rotate"); }

void CGLESSlerpPath::setStartEndPosition(GLKVector3, GLKVector3) {
    CMISC_FAIL_MSG("a slerp path does not support setStartEndPosition");
}

void CGLESSlerpPath::scaleAroundCenter(float) { CMISC_FAIL_MSG("a slerp path does not support scaleAroundCenter"); }
