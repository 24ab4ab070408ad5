/*
 * Answers where a point is on a straight run at a given time, and which way it faces there. The
 * horizontal part moves uniformly while the height goes through the slope curve, so on a ramp the
 * tangent is measured between two nearby positions and the normal follows from it. All queries
 * read the same end points, directions and height difference. The calls that place the path anew
 * end with updateTotalLength, which refreshes the length and the end time that the time queries
 * divide by.
 */
#include "geometry/CGLESLinePath.h"

#include <cmath>
#include <cstdio>

#include "core/CMisc.h"

static const GLKVector3 kLinePathUp = {{0.0f, 1.0f, 0.0f}};

CGLESLinePath::CGLESLinePath(GLKVector3 start, GLKVector3 end, GLKVector3 tangent, GLKVector3 normal,
                             GLKVector3 binormal, float reserved, float timeUnit)
    : _start_position(start), _tangent(unitVector(tangent)), _binormal(unitVector(binormal)),
      _normal(unitVector(normal)), _end_position(end), _depth(end.y - start.y), _reserved(reserved) {
    _time_unit = timeUnit;
    updateTotalLength();
}

CGLESLinePath::~CGLESLinePath() {}

const char *CGLESLinePath::getClassName() const { return "CGLESLinePath"; }

// The caller owns the copy. Height difference, length and end time are not passed on; the
// constructor derives them again.
CGLESGeometryPath *CGLESLinePath::clone() const {
    return new CGLESLinePath(_start_position, _end_position, _tangent, _normal, _binormal, _reserved, _time_unit);
}

// Both tests guard divisions and directions elsewhere: getTimePosition divides by the end time,
// and two equal end points have no direction.
bool CGLESLinePath::isValid() const {
    return _end_time > 0.0f && GLKVector3Distance(_end_position, _start_position) > 0.0f;
}

void CGLESLinePath::updateTotalLength() {
    _total_length = getLength();
    _end_time = endTimeForLength(_total_length);
}

// The straight distance between the ends, not the length of the curve that a ramp follows through
// the slope curve.
float CGLESLinePath::getLength() const { return GLKVector3Distance(_end_position, _start_position); }

// Distance covered per unit of time, taken from the current length and end time: length 10 with
// end time 5 gives 2.
float CGLESLinePath::calcTimeUnit() const {
    if (!isValid()) return 0.0f;
    return getLength() / _end_time;
}

// An invalid path answers the origin, not its start point. For a run from (0, 0, 0) to (10, 4, 0)
// at half the end time, x is 5 and y is 4 times the slope curve's value at 0.5.
GLKVector3 CGLESLinePath::getTimePosition(float time) const {
    if (!isValid()) return GLKVector3Make(0.0f, 0.0f, 0.0f);
    float tn = getNormalizeTime(time);
    float f = tn / _end_time;
    float s = calcSlopeCurve(f);
    GLKVector3 p = GLKVector3Make(_start_position.x + f * (_end_position.x - _start_position.x),
                                  _start_position.y + s * (_end_position.y - _start_position.y),
                                  _start_position.z + f * (_end_position.z - _start_position.z));
    CMISC_REPORT_IF(std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z), "the line position came out NaN");
    return p;
}

GLKVector3 CGLESLinePath::getTimeNormal(float time) const {
    if (_depth == 0.0f) return _normal;
    // In this order the product points up: binormal (1, 0, 0) and tangent (0, 0, -1) give (0, 1,
    // 0).
    return GLKVector3Normalize(GLKVector3CrossProduct(_binormal, getTimeTangent(time)));
}

GLKVector3 CGLESLinePath::getTimeBinormal(float) const { return _binormal; }

GLKVector3 CGLESLinePath::getTimeTangent(float time) const {
    if (_depth == 0.0f) return _tangent;
    float t0 = getNormalizeTime(time + 0.0f);
    float t1 = getNormalizeTime(time + 0.05f);
    // At the end there is no later position to measure against. A ramp ends level, so the
    // horizontal part of the stored tangent is the direction there.
    if (t0 == getEndTime()) return GLKVector3Normalize(GLKVector3Make(_tangent.x, 0.0f, _tangent.z));
    GLKVector3 d = GLKVector3Subtract(getTimePosition(t1), getTimePosition(t0));
    // Nothing to measure (a path without time): keep the stored direction.
    CMISC_FAIL_IF_MSG(!(GLKVector3Length(d) > 0.0f), "the line has no direction at this time", _tangent);
    return GLKVector3Normalize(d);
}

float CGLESLinePath::getEndTime() const { return _end_time; }

float CGLESLinePath::horizontalLength() const {
    return GLKVector3Length(
        GLKVector3Make(_end_position.x - _start_position.x, 0.0f, _end_position.z - _start_position.z));
}

// Moves and turns the path but keeps its horizontal length and height difference. With length 10
// and depth 2, position (5, 1, 0) and direction (1, 0, 0) put the end at (15, 3, 0).
void CGLESLinePath::setStartPositionDirection(GLKVector3 position, GLKVector3 direction) {
    // Must be read before the end points are overwritten, since it is measured between them.
    float h = horizontalLength();
    _normal = kLinePathUp;
    _binormal = GLKVector3Normalize(GLKVector3CrossProduct(direction, kLinePathUp));
    _tangent = direction;
    _start_position = position;
    GLKVector3 dh = GLKVector3Normalize(GLKVector3Make(direction.x, 0.0f, direction.z));
    _end_position = GLKVector3Make(position.x + h * dh.x, position.y + _depth, position.z + h * dh.z);
    updateTotalLength();
}

// The mirror of setStartPositionDirection: the end is fixed and the start is found by going back.
// With length 10 and depth 2, end (15, 3, 0) and direction (1, 0, 0) put the start at (5, 1, 0).
void CGLESLinePath::setEndPositionDirection(GLKVector3 position, GLKVector3 direction) {
    float h = horizontalLength();
    _normal = kLinePathUp;
    _binormal = GLKVector3Normalize(GLKVector3CrossProduct(direction, kLinePathUp));
    _tangent = direction;
    _end_position = position;
    GLKVector3 dh = GLKVector3Normalize(GLKVector3Make(direction.x, 0.0f, direction.z));
    _start_position = GLKVector3Make(position.x - h * dh.x, position.y - _depth, position.z - h * dh.z);
    updateTotalLength();
}

void CGLESLinePath::addStartHeight(float height) { setStartHeight(_start_position.y + height); }

void CGLESLinePath::addEndHeight(float height) { setEndHeight(_end_position.y + height); }

void CGLESLinePath::setStartHeight(float height) {
    _start_position.y = height;
    // Kept equal to end height minus start height, because tangent and normal choose between level
    // and ramp by it: start 2 and end 5 give 3.
    _depth = _end_position.y - height;
}

void CGLESLinePath::setEndHeight(float height) {
    _end_position.y = height;
    _depth = height - _start_position.y;
}

void CGLESLinePath::reverse() {
    // Everything is sampled before the first field changes, because these queries read the fields
    // that are about to be swapped.
    float e = getEndTime();
    GLKVector3 t = getTimeTangent(e);
    GLKVector3 b = getTimeBinormal(e);
    GLKVector3 n = getTimeNormal(e);
    GLKVector3 pe = getTimePosition(e);
    GLKVector3 ps = getTimePosition(0.0f);
    _start_position = pe;
    _tangent = GLKVector3Negate(t);
    // Tangent and binormal are both negated, so their cross product, the normal, keeps its
    // direction.
    _binormal = GLKVector3Negate(b);
    _normal = n;
    _end_position = ps;
    _depth = _end_position.y - _start_position.y;
}

void CGLESLinePath::flip(bool) {}

void CGLESLinePath::rotate(GLKVector3 center, GLKVector3 axis, float angle) {
    GLKQuaternion q = GLKQuaternionMakeWithAngleAndVector3Axis(angle, axis);
    // Points turn about the centre, so it is taken off first and added back. The directions below
    // have no place and are turned as they are.
    _start_position = GLKVector3Add(center, GLKQuaternionRotateVector3(q, GLKVector3Subtract(_start_position, center)));
    _end_position = GLKVector3Add(center, GLKQuaternionRotateVector3(q, GLKVector3Subtract(_end_position, center)));
    _tangent = GLKQuaternionRotateVector3(q, _tangent);
    _binormal = GLKQuaternionRotateVector3(q, _binormal);
    _normal = GLKQuaternionRotateVector3(q, _normal);
}

void CGLESLinePath::setStartEndPosition(GLKVector3 start, GLKVector3 end) {
    _normal = kLinePathUp;
    _tangent = GLKVector3Normalize(GLKVector3Subtract(end, start));
    // A sloping tangent is not at right angles to the up vector, so the product is shorter than 1
    // and needs normalizing. From (0, 0, 0) to (3, 4, 0) the tangent is (0.6, 0.8, 0) and the
    // binormal (0, 0, 1).
    _binormal = GLKVector3Normalize(GLKVector3CrossProduct(_tangent, kLinePathUp));
    _start_position = start;
    _end_position = end;
    _depth = end.y - start.y;
    updateTotalLength();
}

void CGLESLinePath::scaleAroundCenter(float scale) {
    GLKVector3 a = getTimePosition(0.0f);
    GLKVector3 b = getTimePosition(getEndTime());
    GLKVector3 m = GLKVector3MultiplyScalar(GLKVector3Add(a, b), 0.5f);
    // Half the scaled vector from end to start. Ends at x = 0 and 10 with scale 0.5 have the
    // middle 5 and half -2.5, so they become 2.5 and 7.5.
    GLKVector3 half = GLKVector3MultiplyScalar(GLKVector3Subtract(a, b), scale / 2.0f);
    _start_position = GLKVector3Add(m, half);
    _end_position = GLKVector3Subtract(m, half);
}

void CGLESLinePath::debugLog() const {
    // The length printed here is the horizontal one, which on a ramp is less than getLength.
    CMisc::Print("%s::debugLog length(%f), depth(%f)\n", "CGLESLinePath", (double)horizontalLength(), (double)_depth);
    CGLESGeometryPath::debugLog("CGLESLinePath");
}
