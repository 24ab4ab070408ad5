/*
 * Holds a cubic curve as four control points and answers position, tangent, binormal and normal
 * for a given time. A time passes through getNormalizeTime and the time table to become a curve
 * parameter, which calcBezierPt turns into a point; tangents are differences of such points, and
 * the side and up directions are built from the tangent. Length, end time and table all derive
 * from the points, so each method that moves a point ends with updateTotalLength. The remaining
 * methods turn, raise, reverse or mirror the points, or stretch them between new ends.
 */
#include "geometry/CGLESBezierPath.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/CMisc.h"
#include "core/GLES2MathUtil.h"

static const GLKVector3 kUp = {{0.0f, 1.0f, 0.0f}};

static bool hasNaN(GLKVector3 v) { return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z); }

// The same float bit for bit (so 0 and -0 differ, as they do once written).
static bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

CGLESBezierPath::CGLESBezierPath(GLKVector3 p0, GLKVector3 p1, GLKVector3 p2, GLKVector3 p3, float timeUnit) {
    mP[0] = p0;
    mP[1] = p1;
    mP[2] = p2;
    mP[3] = p3;
    _time_unit = timeUnit;
    updateTotalLength();
}

// The end tangent points the way the curve travels, so its handle is subtracted: an end at x = 10
// with tangent +x and a handle of 3 puts mP[2] at x = 7. The normals and binormals have no effect
// here, as the frame is worked out from the points.
CGLESBezierPath::CGLESBezierPath(GLKVector3 startPosition, GLKVector3 startTangent, GLKVector3, GLKVector3,
                                 GLKVector3 endPosition, GLKVector3 endTangent, GLKVector3, GLKVector3, float timeUnit,
                                 float handleLength) {
    mP[0] = startPosition;
    mP[1] = GLKVector3Add(startPosition, GLKVector3MultiplyScalar(startTangent, handleLength));
    mP[2] = GLKVector3Subtract(endPosition, GLKVector3MultiplyScalar(endTangent, handleLength));
    mP[3] = endPosition;
    _time_unit = timeUnit;
    updateTotalLength();
}

CGLESBezierPath::~CGLESBezierPath() {}

const char *CGLESBezierPath::getClassName() const { return "CGLESBezierPath"; }

CGLESGeometryPath *CGLESBezierPath::clone() const {
    return new CGLESBezierPath(mP[0], mP[1], mP[2], mP[3], _time_unit);
}

// Coinciding points give length 0, which counts as invalid, and so does a NaN length; the frame
// methods then answer with fixed axes instead of dividing by it.
bool CGLESBezierPath::isValid() const { return _total_length > 0.0f; }

// The order matters: the end time comes from the length, and buildTimeTable reads both.
void CGLESBezierPath::updateTotalLength() {
    _total_length = calcBezierLength();
    _end_time = endTimeForLength(_total_length);
    buildTimeTable();
}

float CGLESBezierPath::getLength() const { return _total_length; }

float CGLESBezierPath::calcTimeUnit() const { return isValid() ? _time_unit : 0.0f; }

float CGLESBezierPath::getEndTime() const { return _end_time; }

bool CGLESBezierPath::isBezier() const { return true; }

void CGLESBezierPath::setStartEndPosition(GLKVector3 p0, GLKVector3 p1, GLKVector3 p2, GLKVector3 p3) {
    mP[0] = p0;
    mP[1] = p1;
    mP[2] = p2;
    mP[3] = p3;
    updateTotalLength();
}

size_t CGLESBezierPath::getTimeTableCount() const { return _time_table.size(); }

void CGLESBezierPath::getControlPoints(GLKVector3 &p0, GLKVector3 &p1, GLKVector3 &p2, GLKVector3 &p3) const {
    p0 = mP[0];
    p1 = mP[1];
    p2 = mP[2];
    p3 = mP[3];
}

// Weighs the four points with the cubic Bernstein polynomials, in double to limit rounding. At s =
// 0.5 the weights are 0.125, 0.375, 0.375 and 0.125; they add up to 1 for every s.
GLKVector3 CGLESBezierPath::calcBezierPt(float s) const {
    // Written as a negation so that a NaN parameter is caught too; the caller then gets the
    // origin, not a point of the curve.
    if (!(s >= 0.0f && s <= 1.0f)) {
        CMisc::Print("CGLESBezierPath::calcBezierPt param Error! t=(%f)\n", (double)s);
        return GLKVector3Make(0.0f, 0.0f, 0.0f);
    }
    double t = s;
    double c = 1.0 - t;
    double k0 = c * c * c;
    double k1 = 3.0 * t * c * c;
    double k2 = 3.0 * t * t * c;
    double k3 = t * t * t;
    GLKVector3 r;
    for (int i = 0; i < 3; i++) r.v[i] = (float)(k0 * mP[0].v[i] + k1 * mP[1].v[i] + k2 * mP[2].v[i] + k3 * mP[3].v[i]);
    return r;
}

// Adds up straight chords between samples a hundredth of the parameter apart, so the result is a
// polyline's length and does not depend on the time table, which is built from it.
float CGLESBezierPath::calcBezierLength() const {
    float sum = 0.0f;
    GLKVector3 previous = calcBezierPt(0.0f);
    for (int i = 1; i < 100; i++) {
        GLKVector3 p = calcBezierPt((float)i / 100.0f);
        sum += GLKVector3Distance(p, previous);
        previous = p;
    }
    return sum;
}

namespace {
// At about ten curve samples per step, this bounds one table build to roughly 100000 evaluations.
const float kMaxTimeTableSteps = 10000.0f;
} // namespace

// Entry i holds the curve parameter for time i. The walk takes small parameter steps, adds up the
// distance covered and notes the parameter whenever another share g of the length is done.
void CGLESBezierPath::buildTimeTable() {
    _time_table.clear();
    _time_table.push_back(0.0f);
    // Worked out in floating point so that a broken end time (NaN, huge) cannot
    // overflow an integer; such a table simply ends early.
    // A huge end time is capped so that the table (one entry per unit of
    // time) and the walk along the curve stay bounded.
    float n = std::fmin((std::floor(_end_time) + 1.0f) + 1.0f, kMaxTimeTableSteps);
    // An end time of 8.4 gives n = 8 + 1 + 1 = 10, so g is a tenth of the length and ds is 0.01,
    // about ten samples for each entry.
    float g = _total_length / n;
    float ds = (1.0f / n) / 10.0f;
    float acc = 0.0f;
    GLKVector3 previous = GLKVector3Make(0.0f, 0.0f, 0.0f);
    bool first = true;
    for (float s = 0.0f; s <= 1.0f; s += ds) {
        GLKVector3 p = calcBezierPt(s);
        if (!first) acc += GLKVector3Distance(p, previous);
        previous = p;
        first = false;
        // The distance restarts from zero, so any excess over g is dropped and a step noted here
        // covers at least g.
        if (acc >= g) {
            _time_table.push_back(s);
            acc = 0.0f;
        }
        // Stops when a step no longer moves s forward. An end time of -7 makes n = -5 and ds
        // negative, and s would otherwise run away from 1 without meeting the loop's condition.
        if (!(s + ds > s)) break;
    }
    // Closes the table at the curve's end, which rounding in s or a last share short of g can
    // leave out.
    if (!_time_table.empty() && _time_table.back() < 1.0f) _time_table.push_back(1.0f);
}

// Reads the table at a whole time and blends linearly to the next entry: time 2.25 gives three
// quarters of entry 2 and one quarter of entry 3.
float CGLESBezierPath::getTimeParameter(float time) const {
    if (_time_table.empty()) return time / _end_time;
    size_t last = _time_table.size() - 1;
    // A negative or NaN time takes the last entry, as does a time past the table. This keeps the
    // cast to size_t and the read of entry i + 1 within bounds.
    if (!(time >= 0.0f) || time >= (float)last) return _time_table[last];
    size_t i = (size_t)time;
    CMISC_REPORT_IF(!((float)i <= time && time <= (float)(i + 1)), "the time falls outside its table step");
    return _time_table[i] + (time - (float)i) * (_time_table[i + 1] - _time_table[i]);
}

GLKVector3 CGLESBezierPath::getTimePosition(float time) const {
    return calcBezierPt(getTimeParameter(getNormalizeTime(time)));
}

// Binormal cross tangent, in that order, points up: for a tangent along +x the binormal is +z and
// the normal +y. A path without length answers with the same three axes.
GLKVector3 CGLESBezierPath::getTimeNormal(float time) const {
    if (!isValid()) return kUp;
    GLKVector3 n = GLKVector3Normalize(GLKVector3CrossProduct(getTimeBinormal(time), getTimeTangent(time)));
    CMISC_REPORT_IF(hasNaN(n) || !(n.y >= 0.0f), "the bezier normal is NaN or points down");
    return n;
}

// The side direction is kept level, so the frame does not roll with the curve; only a nearly
// vertical tangent, whose level part is too small to give a steady side, needs the other branch.
GLKVector3 CGLESBezierPath::getTimeBinormal(float time) const {
    if (!isValid()) return GLKVector3Make(0.0f, 0.0f, 1.0f);
    GLKVector3 t = getTimeTangent(time);
    GLKVector3 b;
    if (std::fabs(t.y) > 0.99f) {
        // Nearly vertical: take the side from the horizontal part of the handle.
        GLKVector3 h = time < _end_time * 0.5f ? GLKVector3Subtract(mP[1], mP[0]) : GLKVector3Subtract(mP[3], mP[2]);
        // Handle cross up gives the same side as the level rule below: a handle along +x yields
        // +z.
        GLKVector3 w = GLKVector3Normalize(GLKVector3CrossProduct(GLKVector3Normalize(h), kUp));
        // The two cross products remove from w its part along t, which leaves the binormal square
        // to the tangent.
        GLKVector3 v = GLKVector3Normalize(GLKVector3CrossProduct(w, t));
        b = GLKVector3Normalize(GLKVector3CrossProduct(t, v));
    } else {
        b = GLKVector3Normalize(GLKVector3Make(-t.z, 0.0f, t.x));
    }
    CMISC_REPORT_IF(hasNaN(b), "the bezier binormal came out NaN");
    return b;
}

// Takes the direction from two nearby points on the curve, except at the ends, where the handles
// give it directly.
GLKVector3 CGLESBezierPath::getTimeTangent(float time) const {
    if (!isValid()) return GLKVector3Make(1.0f, 0.0f, 0.0f);
    float e = _end_time;
    float tn = getNormalizeTime(time);
    if (tn == 0.0f) return GLKVector3Normalize(GLKVector3Subtract(mP[1], mP[0]));
    GLKVector3 endHandle = GLKVector3Normalize(GLKVector3Subtract(mP[3], mP[2]));
    // The step is the larger of a hundredth of the end time and the time for one unit of length.
    // With e = 8 and length 4, h1 is 2, so time 7 uses the end handle; h is capped at 0.8, so time
    // 3 compares the points at 3 and 3.8.
    float h1 = std::fmax(0.01f * e, e / _total_length);
    if (std::fabs(tn - e) < h1) return endHandle;
    float h = std::fmin(0.1f * e, h1);
    float t0 = tn;
    float t1 = std::fmin(tn + h, e);
    if (tn + h >= e) t0 = e - h;
    GLKVector3 a = getTimePosition(t0);
    GLKVector3 b = getTimePosition(t1);
    // Equal points have no direction between them, so t1 moves on by h until the curve has moved;
    // if it runs out of time first, the end handle serves.
    while (GLKVector3AllEqualToVector3(a, b)) {
        // Written so that a NaN or infinite end time, or a step too small to
        // move t1, ends the search as well.
        if (!(t1 + h <= e - h) || !(t1 + h > t1)) return endHandle;
        t1 = t1 + h;
        b = getTimePosition(t1);
    }
    GLKVector3 t = GLKVector3Normalize(GLKVector3Subtract(b, a));
    CMISC_REPORT_IF(hasNaN(t) || (t.x == 0.0f && t.z == 0.0f && std::fabs(t.y) == 1.0f),
                    "the bezier tangent is NaN or vertical");
    return t;
}

// Turns the whole curve so that its start tangent meets the new direction, and moves it to the new
// start. Tangents, handle lengths and the end offset are all read from the old points before any
// of them is overwritten.
void CGLESBezierPath::setStartPositionDirection(GLKVector3 position, GLKVector3 direction) {
    GLKVector3 t0 = getTimeTangent(0.0f);
    GLKVector3 te = getTimeTangent(_end_time);
    GLKQuaternion q = GLES2MathUtil::GetRotationQuaternion(GLKVector3Normalize(t0), GLKVector3Normalize(direction));
    float h1 = GLKVector3Distance(mP[1], mP[0]);
    float h2 = GLKVector3Distance(mP[3], mP[2]);
    GLKVector3 end = GLKVector3Add(position, GLKQuaternionRotateVector3(q, GLKVector3Subtract(mP[3], mP[0])));
    GLKVector3 te2 = GLKQuaternionRotateVector3(q, te);
    mP[0] = position;
    // Both handles are laid level. The direction is used as given, so only a level one of unit
    // length keeps the handle at h1.
    mP[1] = GLKVector3Add(position, GLKVector3MultiplyScalar(GLKVector3Make(direction.x, 0.0f, direction.z), h1));
    mP[3] = end;
    mP[2] = GLKVector3Subtract(end, GLKVector3MultiplyScalar(GLKVector3Make(te2.x, 0.0f, te2.z), h2));
    updateTotalLength();
}

// The counterpart of setStartPositionDirection: the rotation is taken from the end tangent, and
// the start is carried round the end.
void CGLESBezierPath::setEndPositionDirection(GLKVector3 position, GLKVector3 direction) {
    GLKVector3 t0 = getTimeTangent(0.0f);
    GLKVector3 te = getTimeTangent(_end_time);
    GLKQuaternion q = GLES2MathUtil::GetRotationQuaternion(GLKVector3Normalize(te), GLKVector3Normalize(direction));
    float h1 = GLKVector3Distance(mP[1], mP[0]);
    float h2 = GLKVector3Distance(mP[3], mP[2]);
    GLKVector3 start = GLKVector3Add(position, GLKQuaternionRotateVector3(q, GLKVector3Subtract(mP[0], mP[3])));
    GLKVector3 t02 = GLKQuaternionRotateVector3(q, t0);
    mP[0] = start;
    mP[1] = GLKVector3Add(start, GLKVector3MultiplyScalar(GLKVector3Make(t02.x, 0.0f, t02.z), h1));
    mP[2] = GLKVector3Subtract(position, GLKVector3MultiplyScalar(GLKVector3Make(direction.x, 0.0f, direction.z), h2));
    mP[3] = position;
    updateTotalLength();
}

void CGLESBezierPath::addStartHeight(float height) { setStartHeight(mP[0].y + height); }

void CGLESBezierPath::addEndHeight(float height) { setEndHeight(mP[3].y + height); }

// The handle point gets the same height as the end itself, so the curve leaves level there.
// addStartHeight comes through here too and levels the handle in the same way.
void CGLESBezierPath::setStartHeight(float height) {
    // Already so: the length and the time table stay as they are.
    if (sameBits(mP[0].y, height) && sameBits(mP[1].y, height)) return;
    mP[0].y = height;
    mP[1].y = height;
    updateTotalLength();
}

void CGLESBezierPath::setEndHeight(float height) {
    if (sameBits(mP[3].y, height) && sameBits(mP[2].y, height)) return;
    mP[3].y = height;
    mP[2].y = height;
    updateTotalLength();
}

// The order of the points is turned round, which keeps the shape. The table has to be rebuilt
// because its parameters count from the start.
void CGLESBezierPath::reverse() {
    GLKVector3 p0 = mP[0], p1 = mP[1];
    mP[0] = mP[3];
    mP[1] = mP[2];
    mP[2] = p1;
    mP[3] = p0;
    updateTotalLength();
}

namespace {
// The end's point and the way the curve leaves it, level.
void flipPlane(const GLKVector3 *p, bool end, GLKVector3 &point, GLKVector3 &direction) {
    point = end ? p[3] : p[0];
    direction = end ? GLKVector3Subtract(p[3], p[2]) : GLKVector3Subtract(p[1], p[0]);
    direction.y = 0.0f;
    // A handle that is upright or has no length gives no plane, so the line from the first point
    // to the last stands in for it.
    if (GLKVector3Length(direction) < 1e-6f) {
        direction = GLKVector3Subtract(p[3], p[0]);
        direction.y = 0.0f;
    }
}
} // namespace

// Mirrored in the upright plane along the curve at that end: the end stays
// where it is and leaves the same way, and the curve bends to the other side.
void CGLESBezierPath::flip(bool end) {
    if (!canFlip()) return;
    GLKVector3 point, direction;
    flipPlane(mP, end, point, direction);
    // The plane was copied out of mP beforehand, so overwriting the points one by one does not
    // shift it.
    for (GLKVector3 &p : mP) p = mirrorPosition(p, point, direction);
    updateTotalLength();
}

// True only if mirroring in the start's plane would move some point by more than 0.001; a straight
// curve would map onto itself.
bool CGLESBezierPath::canFlip() const {
    GLKVector3 point, direction;
    flipPlane(mP, false, point, direction);
    if (GLKVector3Length(direction) < 1e-6f) return false;
    for (const GLKVector3 &p : mP)
        if (GLKVector3Distance(mirrorPosition(p, point, direction), p) > 1e-3f) return true;
    return false;
}

void CGLESBezierPath::rotate(GLKVector3 center, GLKVector3 axis, float angle) {
    GLKQuaternion q = GLKQuaternionMakeWithAngleAndVector3Axis(angle, axis);
    for (int i = 0; i < 4; i++)
        mP[i] = GLKVector3Add(center, GLKQuaternionRotateVector3(q, GLKVector3Subtract(mP[i], center)));
    updateTotalLength();
}

// Moves the ends but keeps the level directions of both handles, which therefore need some
// horizontal extent to be normalised. Slopes in the old handles are lost.
void CGLESBezierPath::setStartEndPosition(GLKVector3 start, GLKVector3 end) {
    GLKVector3 d1 = GLKVector3Normalize(GLKVector3Make(mP[1].x - mP[0].x, 0.0f, mP[1].z - mP[0].z));
    GLKVector3 d2 = GLKVector3Normalize(GLKVector3Make(mP[3].x - mP[2].x, 0.0f, mP[3].z - mP[2].z));
    float h1 = GLKVector3Distance(mP[1], mP[0]);
    float h2 = GLKVector3Distance(mP[3], mP[2]);
    // Near 0 or near 1 in size counts as aligned, which allows a direction about three degrees off
    // an axis.
    auto axisAligned = [](float c) { return std::fabs(c) > 0.95f || std::fabs(c) < 0.05f; };
    bool alongAxes = axisAligned(d1.x) && axisAligned(d1.z) && axisAligned(d2.x) && axisAligned(d2.z);
    // Compared with the old points, so this has to come before mP is written; it also holds when
    // neither end moves.
    bool oneEndMoves = GLKVector3AllEqualToVector3(start, mP[0]) || GLKVector3AllEqualToVector3(end, mP[3]);
    if (alongAxes && oneEndMoves) {
        float dot = std::fabs(GLKVector3DotProduct(d1, d2));
        if (dot > 0.95f || dot < 0.05f) {
            // For parallel or square handles the length follows the new span: ends 6 apart in x
            // and 8 in z are 10 apart on the level, so each handle becomes 5. Height does not
            // count.
            float half = 0.5f * GLKVector3Length(GLKVector3Make(end.x - start.x, 0.0f, end.z - start.z));
            h1 = half;
            h2 = half;
        } else {
            CMISC_REPORT("the handles are neither parallel nor square; their old lengths are kept");
        }
    }
    CMISC_REPORT_IF(GLKVector3AllEqualToVector3(start, end) || !(h1 > 0.0f) || !(h2 > 0.0f),
                    "the ends meet or a handle has no length");
    mP[0] = start;
    mP[1] = GLKVector3Add(start, GLKVector3MultiplyScalar(d1, h1));
    mP[2] = GLKVector3Subtract(end, GLKVector3MultiplyScalar(d2, h2));
    mP[3] = end;
    updateTotalLength();
}

void CGLESBezierPath::scaleAroundCenter(float) { CMISC_FAIL_MSG("a bezier path does not support scaleAroundCenter"); }

void CGLESBezierPath::debugLog() const {
    CGLESGeometryPath::debugLog("CGLESBezierPath");
    CMisc::Print("%s::debugLog mP[0](%f,%f,%f), mP[1](%f,%f,%f), mP[2](%f,%f,%f), mP[3](%f,%f,%f)\n", "CGLESBezierPath",
                 (double)mP[0].x, (double)mP[0].y, (double)mP[0].z, (double)mP[1].x, (double)mP[1].y, (double)mP[1].z,
                 (double)mP[2].x, (double)mP[2].y, (double)mP[2].z, (double)mP[3].x, (double)mP[3].y, (double)mP[3].z);
    // The time unit is printed as stored and then as calcTimeUnit gives it, which is 0 for an
    // invalid path.
    CMisc::Print("%s::debugLog timeLength(%f), length(%f), timeUnit(%f), timeUnit(%f)\n", "CGLESBezierPath",
                 (double)_end_time, (double)_total_length, (double)_time_unit, (double)calcTimeUnit());
}
