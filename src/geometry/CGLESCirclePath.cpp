/*
 * Describes a path that turns about an axis and may climb or shift while it does. The constructor
 * picks one of three kinds by comparing the axis with the start frame, and nearly every later step
 * branches on that kind. Positions come from turning the start point about a derived centre;
 * tangents are differences of positions, and normals and binormals follow from tangent and axis.
 * The stored length and end time are refreshed by updateTotalLength, which the constructor and
 * flip call; getLength works from the current fields.
 */
#include "geometry/CGLESCirclePath.h"

#include <cmath>
#include <cstdio>

#include "core/CMisc.h"
#include "core/GLES2MathUtil.h"

// The radius loses its sign, so the direction of the turn rests on the sign of radian alone.
CGLESCirclePath::CGLESCirclePath(GLKVector3 start, GLKVector3 tangent, GLKVector3 normal, GLKVector3 binormal,
                                 float radius, float radian, GLKVector3 axis, float depth, float height, float timeUnit)
    : _start_position(start), _tangent(unitVector(tangent)), _normal(unitVector(normal)),
      _binormal(unitVector(binormal)), _axis(unitVector(axis)), _radius(std::fabs(radius)), _radian(radian),
      _depth(depth), _height(height), _axis_type(0) {
    _time_unit = timeUnit;
    // A product above 0.95 means within about 18 degrees. Type 0 turns about the normal (a level
    // curve), type 1 about the binormal (a loop) and type 2 about the tangent (a twist). In type 0
    // the climb is the depth, so the height is kept equal to it.
    if (GLKVector3DotProduct(_normal, _axis) > 0.95f) {
        _axis_type = 0;
        _height = _depth;
    } else if (GLKVector3DotProduct(_binormal, _axis) > 0.95f) {
        _axis_type = 1;
    } else if (GLKVector3DotProduct(_tangent, _axis) > 0.95f) {
        _axis_type = 2;
    }
    updateTotalLength();
}

CGLESCirclePath::~CGLESCirclePath() {}

const char *CGLESCirclePath::getClassName() const { return "CGLESCirclePath"; }

// The constructor works out the axis type again, so the axis must still match the frame as it did
// before.
CGLESGeometryPath *CGLESCirclePath::clone() const {
    return new CGLESCirclePath(_start_position, _tangent, _normal, _binormal, _radius, _radian, _axis, _depth, _height,
                               _time_unit);
}

bool CGLESCirclePath::isValid() const { return _radius > 0.0f; }

void CGLESCirclePath::updateTotalLength() {
    _total_length = getLength();
    _end_time = endTimeForLength(_total_length);
}

// The arc is radius times angle. With a depth the path is a helix, which unrolls to the long side
// of a right triangle: radius 2, angle 2 and depth 3 give an arc of 4 and a length of 5.
float CGLESCirclePath::getArcLength(float radius, float radian, float depth) {
    float c = (float)((double)(std::fabs(radius) * 2.0f) * M_PI);
    float arc = (float)((double)c * ((double)std::fabs(radian) / (2.0 * M_PI)));
    if (depth == 0.0f) return arc;
    return std::sqrt(depth * depth + arc * arc);
}

float CGLESCirclePath::getLength() const {
    if (!isValid()) return 0.0f;
    return getArcLength(_radius, _radian, _depth);
}

float CGLESCirclePath::calcTimeUnit() const { return _time_unit; }

int CGLESCirclePath::getAxisType() const { return _axis_type; }

float CGLESCirclePath::getRadius() const { return _radius; }

float CGLESCirclePath::getRadian() const { return _radian; }

float CGLESCirclePath::getDepth() const { return _depth; }

float CGLESCirclePath::getHeight() const { return _height; }

GLKVector3 CGLESCirclePath::getAxis() const { return _axis; }

// The centre is derived on each call from the start frame. In type 0 with tangent +x, binormal +z,
// radius 5 and a positive angle it lies 5 toward -z, so that a positive turn about +y sets off
// along +x; a negative angle puts it on the other side.
GLKVector3 CGLESCirclePath::getCenterPosition() const {
    GLKVector3 c;
    if (_axis_type == 0) {
        GLKVector3 side = GLKVector3MultiplyScalar(_binormal, _radius);
        c = _radian > 0.0f ? GLKVector3Subtract(_start_position, side) : GLKVector3Add(_start_position, side);
    } else {
        // Loops and twists have their centre along the normal: above the start for a positive
        // angle if the normal points up.
        GLKVector3 side = GLKVector3MultiplyScalar(_normal, _radius);
        c = _radian > 0.0f ? GLKVector3Add(_start_position, side) : GLKVector3Subtract(_start_position, side);
    }
    CMISC_REPORT_IF(std::isnan(c.x) || std::isnan(c.y) || std::isnan(c.z), "the circle centre came out NaN");
    return c;
}

// A twist rests for the first and last twentieth of its time. With an end time of 100 it turns
// between 5 and 95, and time 50 gives calcSlopeCurve(0.5). Both rests answer 0, so the turn joins
// up with the last rest only for whole turns.
float CGLESCirclePath::getTimeRadian(float time) const {
    if (!(_end_time > 0.0f)) return 0.0f;
    if (_axis_type == 2) {
        float d = 0.05f * _end_time;
        if (d <= time && time <= _end_time - d) return calcSlopeCurve((time - d) / (_end_time - 2.0f * d)) * _radian;
        return 0.0f;
    }
    if (time == _end_time) return _radian;
    return (time / _end_time) * _radian;
}

GLKVector3 CGLESCirclePath::getTimePosition(float time) const {
    // Without time there is nowhere to go: the path stays at its start.
    if (!(_end_time > 0.0f)) return _start_position;
    float tn = getNormalizeTime(time);
    float a = getTimeRadian(tn);
    GLKVector3 c = getCenterPosition();
    GLKQuaternion q = GLKQuaternionMakeWithAngleAndVector3Axis(a, _axis);
    // The start is turned about the centre first; the climb and shift are added to the result and
    // do not alter the circle.
    GLKVector3 p = GLKVector3Add(c, GLKQuaternionRotateVector3(q, GLKVector3Subtract(_start_position, c)));
    if (_depth != 0.0f) {
        float f = tn / _end_time;
        float k = calcSlopeCurve(f);
        if (_axis_type == 0) {
            p = GLKVector3Add(p, GLKVector3MultiplyScalar(_axis, _depth * k));
        } else if (_axis_type == 1) {
            p = GLKVector3Add(p, GLKVector3MultiplyScalar(_axis, _depth * k));
            p.y += _height * k;
        } else {
            // A twist moves along its axis evenly with time, while its height, like the climb of
            // the other kinds, follows calcSlopeCurve.
            p = GLKVector3Add(p, GLKVector3MultiplyScalar(_axis, _depth * f));
            p.y += _height * k;
        }
    }
    CMISC_REPORT_IF(std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z), "the circle position came out NaN");
    return p;
}

// Type 0 asks for the binormal here, and getTimeBinormal asks for the normal in the other two
// types. The branches must stay paired this way, or the two methods would call each other without
// end.
GLKVector3 CGLESCirclePath::getTimeNormal(float time) const {
    if (_axis_type == 0)
        return GLKVector3Normalize(GLKVector3CrossProduct(getTimeBinormal(time), getTimeTangent(time)));
    if (_axis_type == 1) return GLKVector3Normalize(GLKVector3CrossProduct(_axis, getTimeTangent(time)));
    // A twist turns its start normal by the same angle as the position, so the normal goes round
    // with the path.
    GLKQuaternion q = GLKQuaternionMakeWithAngleAndVector3Axis(getTimeRadian(time), _axis);
    return GLKQuaternionRotateVector3(q, _normal);
}

GLKVector3 CGLESCirclePath::getTimeBinormal(float time) const {
    float tn = getNormalizeTime(time);
    // Square to the axis, so the side of a level curve stays level even while it climbs.
    if (_axis_type == 0) return GLKVector3Normalize(GLKVector3CrossProduct(getTimeTangent(tn), _axis));
    return GLKVector3Normalize(GLKVector3CrossProduct(getTimeTangent(tn), getTimeNormal(tn)));
}

// Direction between two positions a hundredth of the end time apart.
GLKVector3 CGLESCirclePath::getTimeTangent(float time) const {
    float e = getEndTime();
    float tn = getNormalizeTime(time);
    float h = 0.01f * e;
    float t0 = getNormalizeTime(tn);
    float t1 = getNormalizeTime(tn + h);
    // Too close to the end to look ahead, so the step is taken backwards. With an end time of 200
    // the step is 2: time 50 compares 50 and 52, time 199 compares 197 and 199.
    if (h > std::fabs(t0 - e)) {
        t0 = getNormalizeTime(tn - h);
        t1 = getNormalizeTime(tn);
    }
    GLKVector3 d = GLKVector3Subtract(getTimePosition(t1), getTimePosition(t0));
    if (!(GLKVector3Length(d) > 0.0f)) {
        // A path without time (radius 0) has no direction of its own.
        CMISC_REPORT("the circle has no direction at this time");
        if (std::isnan(d.x) || std::isnan(d.y) || std::isnan(d.z)) CMisc::Print("Error getTimeTangent NaN\n");
        return _tangent;
    }
    GLKVector3 t = GLKVector3Normalize(d);
    if (std::isnan(t.x) || std::isnan(t.y) || std::isnan(t.z)) CMisc::Print("Error getTimeTangent NaN\n");
    return t;
}

float CGLESCirclePath::getEndTime() const { return _end_time; }

// Turns the stored frame by the rotation from the old tangent to the new one. The direction is
// stored without normalising, so it has to be of unit length.
void CGLESCirclePath::setStartPositionDirection(GLKVector3 position, GLKVector3 direction) {
    GLKQuaternion q = GLES2MathUtil::GetRotationQuaternion(_tangent, direction);
    _tangent = direction;
    _normal = GLKQuaternionRotateVector3(q, _normal);
    _binormal = GLKQuaternionRotateVector3(q, _binormal);
    _start_position = position;
    if (_axis_type == 0) {
        CMISC_REPORT_IF(!(_axis.y > 0.0f), "a level circle's axis points down");
    } else if (_axis_type == 1) {
        // The axis of a loop or twist is a vector of the frame and has to follow it; a level curve
        // keeps its axis upright.
        _axis = _binormal;
    } else {
        _axis = _tangent;
    }
}

void CGLESCirclePath::setEndPositionDirection(GLKVector3 position, GLKVector3 direction) {
    float e = getEndTime();
    // The end position and tangent depend on the frame, so both are read before it is turned.
    GLKVector3 pe = getTimePosition(e);
    GLKVector3 te = getTimeTangent(e);
    GLKQuaternion q = GLES2MathUtil::GetRotationQuaternion(te, direction);
    _tangent = GLKQuaternionRotateVector3(q, _tangent);
    _normal = GLKQuaternionRotateVector3(q, _normal);
    _binormal = GLKQuaternionRotateVector3(q, _binormal);
    // The offset from end to start gets the same turn and is laid off from the new end position.
    _start_position = GLKVector3Add(position, GLKQuaternionRotateVector3(q, GLKVector3Subtract(_start_position, pe)));
}

// Raising the start takes the same amount off the climb, so the end keeps its height: start 0 and
// depth 10 raised by 3 become 3 and 7.
void CGLESCirclePath::addStartHeight(float height) {
    _start_position.y += height;
    if (_axis_type == 0) {
        _depth -= height;
        _height = _depth;
    } else {
        _height -= height;
    }
}

void CGLESCirclePath::addEndHeight(float height) {
    if (_axis_type == 0) {
        _depth += height;
        _height = _depth;
    } else {
        _height += height;
    }
}

void CGLESCirclePath::setStartHeight(float height) {
    if (_axis_type == 0) {
        // Needs the old start height, which is why that is overwritten last. Start 2 with depth 5
        // set to 4 gives depth 3, and the end stays at 7.
        _depth = _start_position.y - height + _depth;
        _height = _depth;
    } else {
        _height = _start_position.y - height + _height;
    }
    _start_position.y = height;
}

void CGLESCirclePath::setEndHeight(float height) {
    if (_axis_type == 0) {
        _depth = height - _start_position.y;
        _height = _depth;
    } else {
        _height = height - _start_position.y;
    }
}

// The end frame is read in full first, as each value is derived from the fields changed below.
void CGLESCirclePath::reverse() {
    float e = getEndTime();
    GLKVector3 te = getTimeTangent(e);
    GLKVector3 be = getTimeBinormal(e);
    GLKVector3 ne = getTimeNormal(e);
    GLKVector3 pe = getTimePosition(e);
    if (_axis_type == 0) {
        _start_position = pe;
        _tangent = GLKVector3Negate(te);
        // Tangent and binormal both turn round while the normal stays, which keeps the frame
        // right-handed. With the angle negated as well, getCenterPosition finds the same centre.
        _binormal = GLKVector3Negate(be);
        _normal = ne;
        _radian = -_radian;
        _depth = -_depth;
        _height = _depth;
    } else {
        // A half turn about y, with sine 1 and cosine about 0. Since the axis turns round too, the
        // angle and depth keep their signs and only the height changes sign.
        GLKQuaternion r = GLKQuaternionMake(0.0f, 1.0f, 0.0f, std::cos((float)M_PI / 2.0f));
        _tangent = GLKQuaternionRotateVector3(r, _tangent);
        _binormal = GLKQuaternionRotateVector3(r, _binormal);
        _axis = _axis_type == 1 ? _binormal : _tangent;
        _height = -_height;
        _start_position = pe;
    }
}

// A level curve is mirrored in the upright plane along it at that end: the
// end stays and leaves the same way, and the curve turns the other way.
// Loops and twists stay as they are.
void CGLESCirclePath::flip(bool end) {
    // Past this point the path is type 0 with an upright axis and has a level direction to mirror
    // along.
    if (!canFlip()) return;
    GLKVector3 point = _start_position, direction = _tangent;
    if (end) {
        point = getTimePosition(getEndTime());
        // The start tangent turned by the full angle gives the end direction directly, where
        // getTimeTangent would give a chord a little before the end.
        direction = GLKQuaternionRotateVector3(GLKQuaternionMakeWithAngleAndVector3Axis(_radian, _axis), _tangent);
    }
    direction.y = 0.0f;
    // The mirror image of the right-handed frame is left-handed: its
    // binormal turns round, and the turn goes the other way.
    const GLKVector3 binormal = mirrorDirection(_binormal, direction);
    _start_position = mirrorPosition(_start_position, point, direction);
    _tangent = mirrorDirection(_tangent, direction);
    _binormal = GLKVector3Negate(binormal);
    // Normal, axis, depth and height need no change, because an upright plane leaves vertical
    // directions and heights as they are.
    _radian = -_radian;
    updateTotalLength();
}

// The axis has to be almost vertical because flip does not mirror it, and the tangent needs a
// level part to define the plane.
bool CGLESCirclePath::canFlip() const {
    return _axis_type == 0 && _radian != 0.0f && _radius > 0.0f && std::fabs(_axis.y) > 0.99f &&
           GLKVector3Length(GLKVector3Make(_tangent.x, 0.0f, _tangent.z)) > 1e-6f;
}

// Turning about its own axis leaves _axis unchanged, so only the start point and the frame are
// rotated.
void CGLESCirclePath::rotate(GLKVector3 center, GLKVector3 axis, float angle) {
    CMISC_REPORT_IF(!(axis.x == _axis.x && axis.y == _axis.y && axis.z == _axis.z),
                    "a circle turns about its own axis only");
    GLKQuaternion q = GLKQuaternionMakeWithAngleAndVector3Axis(angle, axis);
    _start_position = GLKVector3Add(center, GLKQuaternionRotateVector3(q, GLKVector3Subtract(_start_position, center)));
    _tangent = GLKQuaternionRotateVector3(q, _tangent);
    _binormal = GLKQuaternionRotateVector3(q, _binormal);
    _normal = GLKQuaternionRotateVector3(q, _normal);
}

void CGLESCirclePath::setStartEndPosition(GLKVector3, GLKVector3) {
    CMISC_FAIL_MSG("a circle path does not support setStartEndPosition");
}

void CGLESCirclePath::scaleAroundCenter(float) { CMISC_FAIL_MSG("a circle path does not support scaleAroundCenter"); }

void CGLESCirclePath::debugLog() const {
    CMisc::Print("%s::debugLog radius(%f), radian(%f), depth(%f)\n", "CGLESCirclePath", (double)_radius,
                 (double)_radian, (double)_depth);
    CGLESGeometryPath::debugLog("CGLESCirclePath");
}

// Gives the stored frame, not one sampled at time 0, so it is available even when the path takes
// no time.
void CGLESCirclePath::getStartFrame(GLKVector3 &position, GLKVector3 &tangent, GLKVector3 &normal,
                                    GLKVector3 &binormal) const {
    position = _start_position;
    tangent = _tangent;
    normal = _normal;
    binormal = _binormal;
}
