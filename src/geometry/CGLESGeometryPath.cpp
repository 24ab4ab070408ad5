/*
 * Answers questions about a curve that is followed over time: its length, the time nearest to a
 * point, its range of heights and the turn of its frame. Nearly all of this rests on getEndTime,
 * getTimePosition and the tangent, normal and binormal at a time, which the searches and
 * measurements sample at steps. Conversions between time and distance share the length out evenly
 * over the time, so they suit paths followed at a steady speed. The static helpers for slopes,
 * meeting lines and mirroring keep no state and can be used without a path object.
 */
#include "geometry/CGLESGeometryPath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/CMisc.h"
#include "core/GLES2MathUtil.h"

// A time unit of 1 makes endTimeForLength give the length itself as the time.
CGLESGeometryPath::CGLESGeometryPath() : _end_time(0.0f), _time_unit(1.0f), _total_length(0.0f) {}

CGLESGeometryPath::~CGLESGeometryPath() {}

float CGLESGeometryPath::endTimeForLength(float length) const {
    // A time unit that is not positive cannot measure the path: it has no time.
    if (!(_time_unit > 0.0f)) return 0.0f;
    // The unit is length per unit of time: a length of 10 with a unit of 2 takes a time of 5.
    return length / _time_unit;
}

namespace {

// How far from 1 the measured length of a vector made unit by dividing by its
// length can fall: a few last bits of rounding in the division, the squares,
// their sum and the root. Any such vector is taken as unit as it stands.
constexpr float kUnitTolerance = 8.0f * std::numeric_limits<float>::epsilon();

// Divides each part directly, because multiplying by a rounded 1 / l would add a second rounding
// error.
GLKVector3 dividedBy(GLKVector3 v, float l) { return GLKVector3Make(v.x / l, v.y / l, v.z / l); }

} // namespace

// Scales a vector to length 1, so (3, 4, 0) becomes (0.6, 0.8, 0). The zero vector comes back
// unchanged, so callers that need a true direction must test for it.
GLKVector3 CGLESGeometryPath::unitVector(GLKVector3 v) {
    float l = GLKVector3Length(v);
    // Returning the vector untouched keeps its exact bits, so repeated calls do not make it drift.
    if (std::fabs(l - 1.0f) <= kUnitTolerance) return v;
    // Squares of parts this large or small neither overflow nor lose bits
    // below the smallest normal float.
    if (l > 1.0e-18f && l < 1.0e18f) return dividedBy(v, l);
    // A longer or shorter vector is measured scaled by its largest part; one
    // that is not finite has no direction and stays as it is.
    const float largest = std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z)));
    // Zero leaves here, before the division by the largest part.
    if (!(largest > 0.0f) || !std::isfinite(largest)) return v;
    // For (3e20, 4e20, 0) the squares would exceed the float range; scaled to (0.75, 1, 0) the
    // length is 1.25 and the result (0.6, 0.8, 0).
    const GLKVector3 scaled = dividedBy(v, largest);
    return dividedBy(scaled, GLKVector3Length(scaled));
}

// Matches the x axis with the tangent, y with the normal and z with the binormal. The time is
// normalized once, so all three vectors belong to the same moment.
GLKQuaternion CGLESGeometryPath::getTimeQuaternion(float time) const {
    float tn = getNormalizeTime(time);
    GLKVector3 t = getTimeTangent(tn);
    GLKVector3 n = getTimeNormal(tn);
    GLKVector3 b = getTimeBinormal(tn);
    return GLES2MathUtil::GetFrameRotationQuaternion(GLKVector3Make(1.0f, 0.0f, 0.0f), GLKVector3Make(0.0f, 1.0f, 0.0f),
                                                     GLKVector3Make(0.0f, 0.0f, 1.0f), t, n, b);
}

// getNormalizeTime asks this: false limits times to the path's ends, true wraps them first.
bool CGLESGeometryPath::isLoop() const { return false; }

bool CGLESGeometryPath::isReserved() const { return false; }

bool CGLESGeometryPath::isBezier() const { return false; }

void CGLESGeometryPath::debugLog() const { debugLog("CGLESGeometryPath"); }

void CGLESGeometryPath::debugLog(const char *name) const {
    // Printing a null pointer with %s is undefined, so it becomes an empty name.
    if (name == nullptr) name = "";
    // One line per unit of time, so only for times an int can count.
    if (!(getEndTime() >= 0.0f) || !(getEndTime() < 1.0e9f)) return;
    // Prints whole times only: an end time of 2.5 gives entries for 0, 1 and 2.
    for (int i = 0; (float)i <= getEndTime(); i++) {
        float t = (float)i;
        GLKVector3 p = getTimePosition(t);
        GLKVector3 tg = getTimeTangent(t);
        GLKVector3 n = getTimeNormal(t);
        GLKVector3 b = getTimeBinormal(t);
        CMisc::Print("%s::debugLog [%d] position(%f,%f,%f), tangent(%f,%f,%f), normal(%f,%f,%f), binormal(%f,%f,%f)\n",
                     name, i, p.x, p.y, p.z, tg.x, tg.y, tg.z, n.x, n.y, n.z, b.x, b.y, b.z);
    }
}

// Brings a time into the range from 0 to the end time. A loop first adds or removes one lap: with
// an end of 10, 12 becomes 2 and -3 becomes 7. Only one lap is handled, so 25 becomes 15 and is
// then limited to 10.
float CGLESGeometryPath::getNormalizeTime(float time) const {
    float e = getEndTime();
    // Adding zero turns a negative zero into a positive one and changes nothing else.
    float x = time + 0.0f;
    if (isLoop()) {
        if (x < 0.0f) x = e + x;
        if (x > e) x = x - e;
    }
    // Written as comparisons so that a NaN time stays NaN.
    if (x < 0.0f) x = 0.0f;
    if (x > e) x = e;
    if (std::isnan(x)) CMisc::Print("getNormalizeTime Error pt_time=NaN, time=%f\n", (double)time);
    return x;
}

float CGLESGeometryPath::getNearestTime(GLKVector3 position, float step) const {
    // A stop distance of 0 switches the early stop off, so the whole path is scanned.
    return getNearestTime(position, step, 0.0f);
}

GLKVector3 CGLESGeometryPath::getNearestPosition(GLKVector3 position, float step, float stopDistance) const {
    return getTimePosition(getNearestTime(position, step, stopDistance));
}

// Scans the whole path, then refines around the best sample if the scan was coarse. With an end of
// 20 and a step of 0.25 the scan uses the step itself and its result is final. With an end of 100
// it takes 50 intervals of 2, then searches 1 to either side of the best one with the given step.
float CGLESGeometryPath::getNearestTime(GLKVector3 position, float step, float stopDistance) const {
    float e = getEndTime();
    if (!(e >= 0.0f)) return 0.0f;
    // Whole units of time; the end time of a path is far below the int range
    // in practice, but a huge or broken one must not overflow the conversion.
    long n = e < 1.0e9f ? (long)e : 1000000000L;
    long m = e > 50.0f ? 50 : n;
    float coarse = e / (float)m;
    float scan = (step < 1.0f && m == n) ? step : coarse;
    // A step that does not advance would never end the scan.
    CMISC_FAIL_IF_MSG(m == n && !(step > 0.0f) && step < 1.0f, "the search step does not advance", 0.0f);
    float best = 0.0f;
    float bestDistance = FLT_MAX;
    for (float t = 0.0f; t <= e; t += scan) {
        float tc = t < e ? t : e;
        float dist = GLKVector3Distance(position, getTimePosition(tc));
        // The strict comparison keeps the earliest of several equally near times.
        if (dist < bestDistance) {
            // Ends at the first sample close enough, in order of time; a later part of the path
            // may be nearer still.
            if (stopDistance > 0.0f && dist < stopDistance) {
                best = tc;
                break;
            }
            bestDistance = dist;
            best = tc;
        }
        // A small step can vanish in rounding: as a float, 16777216 + 1 is 16777216 again. Without
        // this test the loop would never end.
        if (!(t + scan > t)) break;
    }
    if (m == n) return best;
    return getNearestTimeInRange(position, best, scan, step);
}

// Tries times from half the width before the centre to half after it: a centre of 40 and a width
// of 2 cover 39 to 41.
float CGLESGeometryPath::getNearestTimeInRange(GLKVector3 position, float centerTime, float width, float step) const {
    float lo = centerTime - width / 2.0f;
    float hi = centerTime + width / 2.0f;
    // Also catches a negative width and NaN, for which the centre is the only answer.
    if (!(hi >= lo)) return centerTime;
    CMISC_FAIL_IF_MSG(!(step > 0.0f), "the search step does not advance", centerTime);
    float best = centerTime;
    float bestDistance = FLT_MAX;
    for (float t = lo; t <= hi; t += step) {
        float dist = GLKVector3Distance(position, getTimePosition(t));
        if (dist < bestDistance) {
            best = t;
            bestDistance = dist;
        }
        if (!(t + step > t)) break;
    }
    return best;
}

// Adds up straight pieces between samples, so a bend measures slightly short. From 0 to 1 with a
// step of 0.4 the samples are 0, 0.4 and 0.8; choose a step that divides the range if the end
// matters.
float CGLESGeometryPath::calcSampledLength(bool horizontal, float fromTime, float toTime, float step) const {
    CMISC_FAIL_IF_MSG(!(step > 0.0f), "the sampling step does not advance", 0.0f);
    float sum = 0.0f;
    GLKVector3 previous = GLKVector3Make(0.0f, 0.0f, 0.0f);
    bool first = true;
    for (float t = fromTime; t <= toTime; t += step) {
        GLKVector3 p = getTimePosition(t);
        // Dropping the height measures the ground distance: (0, 0, 0) to (3, 4, 0) counts 3, not
        // 5.
        if (horizontal) p.y = 0.0f;
        if (!first) sum += GLKVector3Distance(p, previous);
        previous = p;
        first = false;
        if (!(t + step > t)) break;
    }
    return sum;
}

float CGLESGeometryPath::getHeightRange(float &lowestTime, float &highestTime, float fromTime, float toTime,
                                        float step) const {
    // Set before the step is checked, so the caller gets defined times even when no sample is
    // taken.
    lowestTime = fromTime;
    highestTime = fromTime;
    CMISC_FAIL_IF_MSG(!(step > 0.0f), "the sampling step does not advance", 0.0f);
    float highest = -FLT_MAX;
    float lowest = FLT_MAX;
    for (float t = fromTime; t <= toTime; t += step) {
        float y = getTimePosition(t).y;
        if (y > highest) {
            highest = y;
            highestTime = t;
        }
        if (y < lowest) {
            lowest = y;
            lowestTime = t;
        }
        if (!(t + step > t)) break;
    }
    // An untouched start value means that no height was recorded, as when toTime lies before
    // fromTime.
    if (highest == -FLT_MAX || lowest == FLT_MAX) return 0.0f;
    return highest - lowest;
}

float CGLESGeometryPath::getTimeLength(float time) const {
    float e = getEndTime();
    float l = getLength();
    // A path without time has no length to share out.
    if (!(e > 0.0f)) return 0.0f;
    float tc = time;
    if (tc < 0.0f) tc = 0.0f;
    if (tc > e) tc = e;
    // With a length of 20 and an end time of 10, time 4 has covered 8.
    return l * (tc / e);
}

// Turns a distance into time by the same even share as getTimeLength: for length 20 and end 10,
// moving 6 from time 4 gives 7. The result stops at the ends and does not wrap on loops; a path of
// zero length leaves the time where it is, within those limits.
float CGLESGeometryPath::addTimeLength(float time, float distance) const {
    float e = getEndTime();
    float l = getLength();
    float t = time;
    if (l > 0.0f) t = time + distance * e / l;
    if (t < 0.0f) t = 0.0f;
    if (t > e) t = e;
    return t;
}

bool CGLESGeometryPath::moveTimeByLength(float time, float distance, float &outTime, float &outDistance) const {
    float e = getEndTime();
    float l = getLength();
    float covered = getTimeLength(time);
    // The room left depends on the direction: the rest of the path going forward, the part already
    // covered going back.
    float available = distance > 0.0f ? l - covered : covered;
    // Strictly more room is needed, so a move that lands exactly on an end is reported as false.
    if (available > std::fabs(distance)) {
        outTime = addTimeLength(time, distance);
        outDistance = distance;
        return true;
    }
    outTime = distance < 0.0f ? 0.0f : e;
    // Reports the part of the move that fitted, with its sign: for length 20 and end 10, moving 6
    // from time 8 gives time 10 and distance 4.
    outDistance = distance >= 0.0f ? available : -available;
    return false;
}

float CGLESGeometryPath::calcApproximateLength() const {
    float e = getEndTime();
    // No time (or a broken one) means nothing to measure; a step of 0 would not advance.
    if (!(e > 0.0f)) return 0.0f;
    // Steps of 0.1, but at least about 20 of them: an end time of 1 uses 0.05, one of 5 uses 0.1.
    float step = (e / 0.1f < 20.0f) ? e / 20.0f : 0.1f;
    // For long paths the step grows, which limits the number of positions computed.
    step = std::fmax(step, e / kMostSamples);
    float sum = 0.0f;
    GLKVector3 previous = GLKVector3Make(0.0f, 0.0f, 0.0f);
    bool first = true;
    for (float t = 0.0f; t <= e; t += step) {
        GLKVector3 p = getTimePosition(t);
        if (!first) sum += GLKVector3Distance(p, previous);
        previous = p;
        first = false;
        if (!(t + step > t)) break;
    }
    return sum;
}

// Compares the frame at each whole time with the one before, to find sudden turns or flips. A path
// without time has nothing to compare and passes.
bool CGLESGeometryPath::checkTimeNormalBinormalTangent() const {
    bool result = true;
    if (!(getEndTime() > 0.0f)) return result;
    GLKVector3 pt = GLKVector3Make(0.0f, 0.0f, 0.0f), pn = pt, pb = pt;
    for (float t = 0.0f;; t += 1.0f) {
        GLKVector3 tg = getTimeTangent(t);
        GLKVector3 n = getTimeNormal(t);
        GLKVector3 b = getTimeBinormal(t);
        if (t > 0.0f) {
            float dt = GLKVector3DotProduct(tg, pt);
            float dn = GLKVector3DotProduct(n, pn);
            float db = GLKVector3DotProduct(b, pb);
            // For unit vectors a dot product of 0.5 is a turn of 60 degrees; anything sharper
            // counts as an error.
            if (dt < 0.5f || dn < 0.5f || db < 0.5f) {
                CMisc::Print("CGLESGeometryPath::checkTimeNormalBinormalTangent[%.0f] Error dot=%f,%f,%f,\n", (double)t,
                             (double)dt, (double)dn, (double)db);
                result = false;
            }
        }
        pt = tg;
        pn = n;
        pb = b;
        // Stops before the end time itself: an end of 3 tests times 0, 1 and 2.
        if (!(getEndTime() > t + 1.0f) || !(t + 1.0f > t)) break;
    }
    return result;
}

bool CGLESGeometryPath::checkTimeUnit() const {
    float l = getLength();
    float unit = l / _end_time;
    CMisc::Print("CGLESGeometryPath::checkTimeUnit _end_time=%f, _time_unit=%f, _total_length=%f (calc time_unit=%f, "
                 "getLength=%f)\n",
                 (double)_end_time, (double)_time_unit, (double)_total_length, (double)unit, (double)l);
    // An exact comparison: a length of 20 over an end time of 10 needs a unit of precisely 2.
    return unit == _time_unit;
}

// An S-shaped rise from 0 to 1 for x from 0 to 1: a cosine start, a straight middle and a mirrored
// cosine end. x must stay in that range, since a cosine is even and a negative x would climb
// again.
float CGLESGeometryPath::calcSlopeCurve(float x) {
    static const float a = (float)(1.0 - 1.0 / std::sqrt(2.0));
    static const float b = (float)(1.0 / std::sqrt(2.0));
    static const float quarter = (float)(M_PI / 4.0);
    float u = 2.0f * x;
    float y;
    if (u < b) {
        y = 1.0f - std::cos((u / b) * quarter);
    } else if (u > 2.0f - b) {
        y = std::cos(((2.0f - u) / b) * quarter);
    } else {
        // The line runs from a, about 0.293, to 1 - a, about 0.707, where the cosine pieces end
        // and begin, so there is no jump; x = 0.5 gives 0.5.
        y = (float)((double)a + (double)(u - b) / (double)(2.0f - 2.0f * b) * (double)(1.0f - 2.0f * a));
    }
    if (y < 0.0f) y = 0.0f;
    if (y > 1.0f) y = 1.0f;
    return y;
}

float CGLESGeometryPath::getSlopeHeight(const CGLESGeometryPath *path, float time, float height) {
    if (path == nullptr) return 0.0f;
    float e = path->getEndTime();
    if (!(e > 0.0f)) return 0.0f;
    // Halfway through the time gives half the height. The time is not limited here, so pass one
    // between 0 and the end time.
    return calcSlopeCurve(time / e) * height;
}

float CGLESGeometryPath::calcPolylineLength(const std::vector<GLKVector3> &positions) {
    float sum = 0.0f;
    // Starting at 1 gives 0 for an empty list or a single point. The last point is not joined to
    // the first.
    for (size_t i = 1; i < positions.size(); i++) sum += GLKVector3Distance(positions[i], positions[i - 1]);
    return sum;
}

bool CGLESGeometryPath::getLinesMeetingPoint(GLKVector3 &out, GLKVector3 pointA, GLKVector3 directionA,
                                             GLKVector3 pointB, GLKVector3 directionB) {
    float nearest[6];
    // The helper takes each line as two points, so the second is made by adding the direction to
    // the first.
    int code = GLES2MathUtil::GetNearestPointsOfLines(pointA, GLKVector3Add(pointA, directionA), pointB,
                                                      GLKVector3Add(pointB, directionB), nearest);
    if (code == 1) {
        out = GLKVector3Make(nearest[0], nearest[1], nearest[2]);
        return true;
    }
    if (code == 2) {
        // Lines that pass without touching meet halfway between their nearest points: heights of 0
        // and 2 give 1.
        out = GLKVector3Make((nearest[0] + nearest[3]) * 0.5f, (nearest[1] + nearest[4]) * 0.5f,
                             (nearest[2] + nearest[5]) * 0.5f);
        return true;
    }
    // The output is left unwritten here, so read it only after a true result.
    return false;
}

bool CGLESGeometryPath::canFlip() const { return false; }

namespace {
// The unit normal of the upright plane along a direction; zero when the
// direction is upright or none.
GLKVector3 uprightPlaneNormal(GLKVector3 direction) {
    // Turns the direction a quarter about the upright axis and ignores its slope: (1, 0, 0) gives
    // (0, 0, 1).
    GLKVector3 n = GLKVector3Make(-direction.z, 0.0f, direction.x);
    const float length = GLKVector3Length(n);
    // A zero normal makes both mirror functions return their input unchanged, instead of dividing
    // by almost nothing.
    return length > 1e-6f ? GLKVector3DivideScalar(n, length) : GLKVector3Make(0.0f, 0.0f, 0.0f);
}
} // namespace

// Moves the position through the plane by twice its distance from it. With the point at the origin
// and direction (1, 0, 0), (2, 5, 3) becomes (2, 5, -3); the height stays because the normal is
// level.
GLKVector3 CGLESGeometryPath::mirrorPosition(GLKVector3 position, GLKVector3 point, GLKVector3 direction) {
    const GLKVector3 n = uprightPlaneNormal(direction);
    const float d = GLKVector3DotProduct(GLKVector3Subtract(position, point), n);
    return GLKVector3Subtract(position, GLKVector3MultiplyScalar(n, 2.0f * d));
}

// Needs no point on the plane, since a direction has no place. Mirroring all three vectors of a
// frame reverses its handedness, which matters before building a rotation from them.
GLKVector3 CGLESGeometryPath::mirrorDirection(GLKVector3 vector, GLKVector3 direction) {
    const GLKVector3 n = uprightPlaneNormal(direction);
    return GLKVector3Subtract(vector, GLKVector3MultiplyScalar(n, 2.0f * GLKVector3DotProduct(vector, n)));
}
