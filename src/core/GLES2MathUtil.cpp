/*
 * Stateless geometry on values: planes, lines, segment hits, rotations and the screen bounds of a
 * box. The segment tests form layers: the reach forms stretch a line about its origin and pass it
 * to the plane or triangle test, and the triangle test starts from the plane hit. The
 * single-direction rotation goes through RotateQuaternionToVector, while the frame rotation uses
 * wholeFrameRotation and then measures its own result. Degenerate input mostly travels as NaN, so
 * many conditions are written to come out false, or to be caught by hasNaN, when a NaN arrives.
 */
#include "core/GLES2MathUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/CMisc.h"

namespace {

// Used for the one-degree tolerances in RotateQuaternionToVector.
const float kPi = 3.14159265358979323846f;

// Normalising a zero vector divides 0 by 0, so a NaN here is how the rotation code learns that
// there was no axis.
bool hasNaN(GLKVector3 v) { return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z); }
bool hasNaN(GLKQuaternion q) { return std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z) || std::isnan(q.w); }

// Clamp to [-1, 1] for acos; NaN stays NaN.
float clampUnit(float d) { return std::min(std::max(d, -1.0f), 1.0f); }

// The rotation that takes the three axes "from" onto the three axes "to" all
// at once. The matrix sum of to[i] from[i]^T is that rotation for square unit
// frames; a frame a little off square is brought to the nearest rotation by
// a few steps of the polar iteration. The quaternion is read from the
// largest of its four squared parts, so a half turn keeps its axis; its w is
// kept at 0 or more.
//
// A mirrored frame cannot be reached by a rotation; the one that takes the
// tangent and the normal onto theirs is taken, the binormal left reversed.
GLKQuaternion wholeFrameRotation(const GLKVector3 from[3], const GLKVector3 to[3]) {
    // Doubles keep the polar steps and the differences divided by s below from being spoilt by
    // float rounding.
    double m[3][3]; // m[row][column]
    const auto fill = [&](double binormalSign) {
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 3; c++) {
                // With the axes x, y, z going to y, -x, z this gives m[1][0] = 1, m[0][1] = -1 and
                // m[2][2] = 1, a quarter turn about z.
                m[r][c] = (double)to[0].v[r] * (double)from[0].v[c] + (double)to[1].v[r] * (double)from[1].v[c] +
                          binormalSign * (double)to[2].v[r] * (double)from[2].v[c];
            }
        }
    };
    fill(1.0);
    // The determinant of the sum is the product of the two frames' determinants, so it is negative
    // when just one of them is mirrored. Two mirrored frames still have a rotation between them.
    const double handedness = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                              m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                              m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // Reversing the third term flips the sign of the determinant, which makes the matrix reachable
    // by the iteration below.
    if (handedness < 0.0) fill(-1.0);
    for (int step = 0; step < 4; step++) {
        // m = (m + m^-T) / 2, where m^-T is the cofactor matrix over the determinant.
        double cof[3][3];
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 3; c++) {
                // Cyclic indices give each cofactor its sign without a separate plus and minus
                // pattern.
                const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
                cof[r][c] = m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1];
            }
        }
        const double det = m[0][0] * cof[0][0] + m[0][1] * cof[0][1] + m[0][2] * cof[0][2];
        // Written as a negation so that a NaN determinant leaves the loop too.
        if (!(det > 1e-6)) break; // mirrored or flat: nothing nearer to find
        bool moved = false;
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 3; c++) {
                // A rotation equals its own inverse transpose, so it is the fixed point of this
                // average. A stretch of 1.1 becomes (1.1 + 1/1.1) / 2 = 1.0045 after one step and
                // about 1.00001 after two.
                const double next = 0.5 * (m[r][c] + cof[r][c] / det);
                moved = moved || next != m[r][c];
                m[r][c] = next;
            }
        }
        if (!moved) break;
    }
    const double trace = m[0][0] + m[1][1] + m[2][2];
    double x, y, z, w;
    // For a rotation the trace is 4w^2 - 1, and 4x^2 is 1 + 2 m[0][0] - trace, so comparing the
    // trace with the diagonal finds the largest part. A half turn about x has the diagonal 1, -1,
    // -1 and trace -1: it goes to the next branch, where s = 4, x = 1 and w = 0.
    if (trace >= m[0][0] && trace >= m[1][1] && trace >= m[2][2]) {
        // The largest part of a unit quaternion is at least 0.5, so s is about 2 or more and the
        // divisions stay accurate. The max keeps rounding from giving the root a negative number.
        const double s = 2.0 * std::sqrt(std::max(0.0, 1.0 + trace)); // 4w
        w = 0.25 * s;
        x = (m[2][1] - m[1][2]) / s;
        y = (m[0][2] - m[2][0]) / s;
        z = (m[1][0] - m[0][1]) / s;
    } else if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
        const double s = 2.0 * std::sqrt(std::max(0.0, 1.0 + m[0][0] - m[1][1] - m[2][2])); // 4x
        x = 0.25 * s;
        w = (m[2][1] - m[1][2]) / s;
        y = (m[0][1] + m[1][0]) / s;
        z = (m[0][2] + m[2][0]) / s;
    } else if (m[1][1] >= m[2][2]) {
        const double s = 2.0 * std::sqrt(std::max(0.0, 1.0 - m[0][0] + m[1][1] - m[2][2])); // 4y
        y = 0.25 * s;
        w = (m[0][2] - m[2][0]) / s;
        x = (m[0][1] + m[1][0]) / s;
        z = (m[1][2] + m[2][1]) / s;
    } else {
        const double s = 2.0 * std::sqrt(std::max(0.0, 1.0 - m[0][0] - m[1][1] + m[2][2])); // 4z
        z = 0.25 * s;
        w = (m[1][0] - m[0][1]) / s;
        x = (m[0][2] + m[2][0]) / s;
        y = (m[1][2] + m[2][1]) / s;
    }
    // Scaled to unit length again, because the iteration may have stopped before m was an exact
    // rotation.
    const double length = std::sqrt(x * x + y * y + z * z + w * w);
    // q and -q are the same rotation; the sign picks the one whose w is not negative.
    const double sign = w < 0.0 ? -1.0 : 1.0;
    // A NaN length fails this test as well, so the caller has a single failure value to look for.
    if (!(length > 0.0)) return GLKQuaternionMake(NAN, NAN, NAN, NAN);
    const double k = sign / length;
    return GLKQuaternionMake((float)(x * k), (float)(y * k), (float)(z * k), (float)(w * k));
}

} // namespace

// ---------------------------------------------------------------------------
// Plane

GLES2MathUtil::Plane::Plane() : _normal(GLKVector3Make(0, 1, 0)), _distance(0) {}

GLES2MathUtil::Plane::Plane(float nx, float ny, float nz, float distance)
    : _normal(GLKVector3Make(nx, ny, nz)), _distance(distance) {}

// With a normal that is not of unit length the distance is scaled by the same factor.
GLES2MathUtil::Plane::Plane(GLKVector3 point, GLKVector3 normal)
    : _normal(normal), _distance(GLKVector3DotProduct(normal, point)) {}

// The distance is taken as measured along the unit normal: (0, 2, 0) with 4 gives the plane y = 4,
// not y = 2.
GLES2MathUtil::Plane::Plane(GLKVector3 normal, float distance)
    : _normal(GLKVector3Normalize(normal)), _distance(distance) {}

// The order of the points chooses the side: a = (1, 0, 0), b = (0, 0, 0), c = (0, 1, 0) gives the
// normal (0, 0, 1), facing a viewer who sees a, b, c run clockwise. The triangle test depends on
// this. Points on one line have no normal.
GLES2MathUtil::Plane::Plane(GLKVector3 a, GLKVector3 b, GLKVector3 c) {
    GLKVector3 u = GLKVector3Normalize(GLKVector3Subtract(a, b));
    GLKVector3 v = GLKVector3Normalize(GLKVector3Subtract(c, b));
    _normal = GLKVector3Normalize(GLKVector3CrossProduct(u, v));
    _distance = GLKVector3DotProduct(_normal, a);
}

// The tolerance is a true distance only for a unit normal; a stored normal of length 2 halves it
// to 0.0005.
bool GLES2MathUtil::Plane::isPointOnPlane(GLKVector3 point) const {
    return std::fabs(GLKVector3DotProduct(_normal, point) - _distance) < 0.001f;
}

// Normalised on each call, since _normal is public and two constructors store it as given.
GLKVector3 GLES2MathUtil::Plane::getNormal() const { return GLKVector3Normalize(_normal); }

// ---------------------------------------------------------------------------

void GLES2MathUtil::Initialize() {}

GLKVector3 GLES2MathUtil::TransformPoint(const GLKMatrix4 &m, GLKVector3 p) {
    // The fourth component of 1 lets the matrix's translation act on the point. A result of (2, 4,
    // 6, 2) becomes (1, 2, 3).
    GLKVector4 r = GLKMatrix4MultiplyVector4(m, GLKVector4Make(p.x, p.y, p.z, 1.0f));
    if (r.w != 0.0f && r.w != 1.0f) return GLKVector3Make(r.x / r.w, r.y / r.w, r.z / r.w);
    return GLKVector3Make(r.x, r.y, r.z);
}

float GLES2MathUtil::GetDistancePointToLine(GLKVector3 p, GLKVector3 a, GLKVector3 b) {
    GLKVector3 ab = GLKVector3Subtract(b, a);
    // The cross product's length is the area of the parallelogram on ab, and dividing by its base
    // gives the height. For p = (0, 3, 0) and a line from the origin to (2, 0, 0) that is 6 / 2 =
    // 3. Equal a and b give 0 / 0.
    return GLKVector3Length(GLKVector3CrossProduct(GLKVector3Subtract(p, a), ab)) / GLKVector3Length(ab);
}

GLKVector3 GLES2MathUtil::GetNearestPointOnLine(GLKVector3 p, GLKVector3 a, GLKVector3 b) {
    GLKVector3 d = GLKVector3Normalize(GLKVector3Subtract(b, a));
    // The dot product is the signed length along the unit direction, so the point may lie before a
    // or past b.
    return GLKVector3Add(a, GLKVector3MultiplyScalar(d, GLKVector3DotProduct(GLKVector3Subtract(p, a), d)));
}

int GLES2MathUtil::GetNearestPointsOfLines(GLKVector3 p0, GLKVector3 p1, GLKVector3 q0, GLKVector3 q1, float *out) {
    if (!out) return -1;
    // The comparison is exact and guards the divisions by lu and lv below; points that are merely
    // close still define a line.
    if (GLKVector3AllEqualToVector3(p0, p1) || GLKVector3AllEqualToVector3(q0, q1)) return -1;

    // Directions are normalised in double precision: with float directions
    // two copies of the same direction can give 1 - D^2 slightly off 0 and
    // parallel lines would "meet" far away.
    double u[3], v[3], w[3];
    double lu = 0, lv = 0;
    for (int i = 0; i < 3; i++) {
        // Casting before subtracting makes the difference itself a double, not just its stored
        // result.
        u[i] = (double)p1.v[i] - p0.v[i];
        v[i] = (double)q1.v[i] - q0.v[i];
        w[i] = (double)q0.v[i] - p0.v[i];
        lu += u[i] * u[i];
        lv += v[i] * v[i];
    }
    lu = std::sqrt(lu);
    lv = std::sqrt(lv);
    double D = 0, F = 0, G = 0;
    for (int i = 0; i < 3; i++) {
        u[i] /= lu;
        v[i] /= lv;
    }
    for (int i = 0; i < 3; i++) {
        // D is the cosine between the lines; F and G are the offset between the start points
        // measured along each direction.
        D += u[i] * v[i];
        F += w[i] * u[i];
        G += w[i] * v[i];
    }
    double E = 1.0 - D * D;
    // E is the squared sine of the angle, so lines within about a millionth of a radian count as
    // parallel, in the same or in opposite directions.
    if (std::fabs(E) <= 1e-12) return 0;

    // The joining line must be perpendicular to both directions: s - D t = F and D s - t = G. For
    // the x axis from the origin and a line along y from (3, -2, 1), D = 0, F = 3 and G = -2, so s
    // = 3 and t = 2. The points are (3, 0, 0) and (3, 0, 1), and the result is 2.
    double s = (F - D * G) / E;
    double t = (F * D - G) / E;
    double dist2 = 0;
    for (int i = 0; i < 3; i++) {
        double a = p0.v[i] + u[i] * s;
        double b = q0.v[i] + v[i] * t;
        out[i] = (float)a;
        out[3 + i] = (float)b;
        dist2 += (a - b) * (a - b);
    }
    // Measured on the doubles, before the rounding to float in out can move the points apart.
    return std::sqrt(dist2) < 1e-6 ? 1 : 2;
}

float GLES2MathUtil::GetDistanceToPlane(GLKVector3 p, GLKVector3 q, GLKVector3 n) {
    // Positive on the side n points to, negative behind.
    return GLKVector3DotProduct(n, p) - GLKVector3DotProduct(n, q);
}

GLKVector3 GLES2MathUtil::ProjectPointOnPlane(GLKVector3 p, GLKVector3 q, GLKVector3 n) {
    // Takes away the part of p - q along n. A longer n would remove too much, by the square of its
    // length.
    return GLKVector3Subtract(p, GLKVector3MultiplyScalar(n, GLKVector3DotProduct(GLKVector3Subtract(p, q), n)));
}

// ---------------------------------------------------------------------------
// Segment hits

bool GLES2MathUtil::GetSegmentPlaneIntersection(GLKVector3 a, GLKVector3 b, const Plane &plane, GLKVector3 *out) {
    // The plane's point nearest the origin, which is on the plane only if the normal has unit
    // length.
    GLKVector3 p0 = GLKVector3MultiplyScalar(plane._normal, plane._distance);
    // da and db are positive for an end behind the plane and negative for one in front.
    float da = GLKVector3DotProduct(GLKVector3Subtract(p0, a), plane._normal);
    float db = GLKVector3DotProduct(GLKVector3Subtract(p0, b), plane._normal);
    // Snapping tiny distances to 0 makes an end that touches the plane count as a hit despite
    // rounding.
    if (std::fabs(da) < 1e-6f) da = 0;
    if (std::fabs(db) < 1e-6f) db = 0;
    if (da == 0 && db == 0) return false; // the segment lies in the plane
    if ((da >= 0 && db <= 0) || (da <= 0 && db >= 0)) {
        // The sum cannot be 0, since that case has returned. With da = -3 and db = 1 the hit is at
        // 3/4 of the way from a to b. NaN distances fail the condition above and report no hit.
        float u = std::fabs(da) / (std::fabs(da) + std::fabs(db));
        if (out) *out = GLKVector3Add(a, GLKVector3MultiplyScalar(GLKVector3Subtract(b, a), u));
        return true;
    }
    return false;
}

bool GLES2MathUtil::GetSegmentPlaneIntersection(GLKVector3 a, GLKVector3 b, GLKVector3 p0, GLKVector3 p1, GLKVector3 p2,
                                                GLKVector3 *out) {
    return GetSegmentPlaneIntersection(a, b, Plane(p0, p1, p2), out);
}

bool GLES2MathUtil::GetSegmentPlaneIntersection(GLKVector3 a, GLKVector3 b, GLKVector3 point, GLKVector3 normal,
                                                GLKVector3 *out) {
    // The normal must have unit length: (0, 2, 0) through a point at y = 1 stores the distance 2
    // and would be tested as y = 4.
    return GetSegmentPlaneIntersection(a, b, Plane(point, normal), out);
}

bool GLES2MathUtil::GetSegmentTriangleIntersection(GLKVector3 start, GLKVector3 end, GLKVector3 a, GLKVector3 b,
                                                   GLKVector3 c, GLKVector3 *out) {
    Plane plane(a, b, c);
    GLKVector3 x;
    if (!GetSegmentPlaneIntersection(start, end, plane, &x)) return false;

    GLKVector3 n = GLKVector3Normalize(plane._normal);
    if (out) *out = x;

    const GLKVector3 corners[3] = {a, b, c};
    for (int i = 0; i < 3; i++) {
        GLKVector3 s = corners[i];
        GLKVector3 e = corners[(i + 1) % 3];
        GLKVector3 edge = GLKVector3Subtract(e, s);
        // For the normal that the three-point constructor makes, edge x n points into the
        // triangle. Reversing either the normal or the corner order alone would turn inside into
        // outside.
        GLKVector3 m = GLKVector3Normalize(GLKVector3CrossProduct(GLKVector3Normalize(edge), n));
        GLKVector3 toX = GLKVector3Normalize(GLKVector3Subtract(x, s));
        // Only the sign matters here. If the hit is the corner s itself, toX is NaN, the
        // comparison is false and the edge accepts it. An edge of length 10 lets a hit lie up to
        // 0.1 outside.
        if (GLKVector3DotProduct(m, toX) < 0) {
            // outside this edge: allowed within 1 % of the edge's length
            if (GetDistancePointToLine(x, s, e) > 0.01f * GLKVector3Length(edge)) return false;
        }
    }
    return true;
}

bool GLES2MathUtil::IntersectSegmentPlane(GLKVector3 o, GLKVector3 t, const Plane &plane, GLKVector3 *out,
                                          float reach) {
    GLKVector3 d = GLKVector3Subtract(t, o);
    // The negated form also turns away a NaN length.
    if (!(GLKVector3Length(d) > 0)) return false;
    d = GLKVector3Normalize(d);
    // t gives only the direction. The segment runs both ways from o, so a hit may lie behind o or
    // beyond t: o at the origin, t = (0, 0, 5) and a reach of 100 test z from 100 to -100.
    GLKVector3 s = GLKVector3Add(o, GLKVector3MultiplyScalar(d, reach));
    GLKVector3 e = GLKVector3Subtract(o, GLKVector3MultiplyScalar(d, reach));
    return GetSegmentPlaneIntersection(s, e, plane, out);
}

bool GLES2MathUtil::IntersectSegmentTriangle(GLKVector3 o, GLKVector3 t, GLKVector3 a, GLKVector3 b, GLKVector3 c,
                                             GLKVector3 *out, float reach) {
    GLKVector3 d = GLKVector3Subtract(t, o);
    if (!(GLKVector3Length(d) > 0)) return false;
    d = GLKVector3Normalize(d);
    // Same ends as in IntersectSegmentPlane, so the two agree on where the plane is hit.
    GLKVector3 s = GLKVector3Add(o, GLKVector3MultiplyScalar(d, reach));
    GLKVector3 e = GLKVector3Subtract(o, GLKVector3MultiplyScalar(d, reach));
    return GetSegmentTriangleIntersection(s, e, a, b, c, out);
}

bool GLES2MathUtil::IntersectSegmentSphere(GLKVector3 o, GLKVector3 t, GLKVector3 centre, float radius, float reach) {
    GLKVector3 d = GLKVector3Subtract(t, o);
    if (!(GLKVector3Length(d) > 0)) return false;
    if (reach == 0) return false; // the two ends coincide: no line
    d = GLKVector3Normalize(d);
    GLKVector3 s = GLKVector3Add(o, GLKVector3MultiplyScalar(d, reach));
    GLKVector3 e = GLKVector3Subtract(o, GLKVector3MultiplyScalar(d, reach));
    // s and e only define the line here; the nearest point may fall outside them.
    GLKVector3 nearest = GetNearestPointOnLine(centre, s, e);
    // A line that just touches the sphere counts.
    return radius >= GLKVector3Distance(nearest, centre);
}

bool GLES2MathUtil::IsInsideSphere(GLKVector3 p, GLKVector3 centre, float radius, float margin) {
    // Strict, so a point exactly on the widened surface is outside; a negative margin shrinks the
    // sphere.
    return radius + margin > GLKVector3Distance(p, centre);
}

// ---------------------------------------------------------------------------
// Rotations

bool GLES2MathUtil::RotateQuaternionToVector(GLKVector3 from, GLKVector3 to, GLKQuaternion *q) {
    if (!q) return false;
    // The turn is worked out from where q already takes the direction, and is added to q
    // afterwards.
    GLKVector3 v = GLKQuaternionRotateVector3(*q, from);
    float D = GLKVector3DotProduct(v, to);
    float angle;
    GLKVector3 axis;

    // 0.9999 is the cosine of about 0.81 degrees; nearer than that, the cross product of v and to
    // is too short to give a reliable axis.
    if (std::fabs(D) >= 0.9999f) {
        if (D >= 0) return false; // already pointing there
        // Opposite: any axis perpendicular to v will do.
        angle = std::acos(clampUnit(D));
        GLKVector3 h;
        // The cross product with the y axis vanishes when v lies along y, so the z axis stands in
        // for it there.
        if (std::fabs(v.y) < 1.0f) {
            h = GLKVector3Normalize(GLKVector3CrossProduct(v, GLKVector3Make(0, 1, 0)));
            // v within rounding of the y axis: take the z axis instead
            if (hasNaN(h)) h = GLKVector3Normalize(GLKVector3CrossProduct(v, GLKVector3Make(0, 0, 1)));
        } else {
            h = GLKVector3Normalize(GLKVector3CrossProduct(v, GLKVector3Make(0, 0, 1)));
        }
        // h is perpendicular to v, and so is v x h; either would serve as the axis of a half turn.
        axis = GLKVector3Normalize(GLKVector3CrossProduct(v, h));
        CMISC_FAIL_IF_MSG(hasNaN(axis), "no turn axis for the opposite directions", false);
    } else {
        angle = std::acos(clampUnit(D));
        // Turning about v x to by the angle between them takes v to the target the shorter way.
        axis = GLKVector3Normalize(GLKVector3CrossProduct(v, to));
        // Unit vectors outside the 0.9999 band have a usable axis, so this is for other input. A
        // zero vector, for example, has D = 0 and an angle of 90 degrees, which fits neither
        // tolerance below.
        if (hasNaN(axis)) {
            if (std::fabs(kPi - std::fabs(angle)) < kPi / 180.0f) {
                GLKQuaternion r = GLKQuaternionMake(0, std::sin(angle / 2), 0, std::cos(angle / 2));
                *q = GLKQuaternionMultiply(r, *q);
                return true;
            }
            if (std::fabs(angle) < kPi / 180.0f) return false;
            CMISC_FAIL_MSG("no turn axis between the directions", false);
        }
    }

    float s = std::sin(angle / 2);
    // r is multiplied on the left of q because its axis is in the space q rotates into. From x to
    // y with an identity q, the axis is z and r = (0, 0, 0.7071, 0.7071).
    GLKQuaternion r = GLKQuaternionMake(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2));
    CMISC_FAIL_IF_MSG(hasNaN(r), "the turn came out NaN", false);
    *q = GLKQuaternionMultiply(r, *q);
    return true;
}

GLKQuaternion GLES2MathUtil::GetRotationQuaternion(GLKVector3 from, GLKVector3 to) {
    // The helper's result is not needed: where it leaves q alone, the identity is returned.
    GLKQuaternion q = GLKQuaternionIdentity;
    RotateQuaternionToVector(GLKVector3Normalize(from), GLKVector3Normalize(to), &q);
    return q;
}

GLKQuaternion GLES2MathUtil::GetFrameRotationQuaternion(GLKVector3 t, GLKVector3 n, GLKVector3 b, GLKVector3 t2,
                                                        GLKVector3 n2, GLKVector3 b2) {
    GLKVector3 from[3] = {t, n, b};
    GLKVector3 to[3] = {t2, n2, b2};
    for (int i = 0; i < 3; i++) {
        // Checked before complete() fills a gap, so a missing axis is still reported.
        CMISC_REPORT_IF(!(GLKVector3Length(from[i]) > 0.9f), "an axis of the first frame is not of unit length");
        CMISC_REPORT_IF(!(GLKVector3Length(to[i]) > 0.9f), "an axis of the second frame is not of unit length");
    }
    // A frame missing one axis (a zero vector) has it made from the other
    // two, so that the turn is still that of those two and not of a flat frame.
    const auto complete = [](GLKVector3 frame[3]) {
        int missing = -1;
        for (int i = 0; i < 3; i++) {
            if (!(GLKVector3Length(frame[i]) > 0.5f)) {
                // With two axes missing, one direction cannot fix the frame, so it is left as it
                // is.
                if (missing >= 0) return;
                missing = i;
            }
        }
        if (missing < 0) return;
        // Cyclic order makes a right-handed frame: a missing binormal is t x n, a missing normal
        // is b x t.
        const GLKVector3 made = GLKVector3CrossProduct(frame[(missing + 1) % 3], frame[(missing + 2) % 3]);
        const float length = GLKVector3Length(made);
        // Scaled because the other two may not be square to each other; if they are parallel the
        // axis stays missing.
        if (length > 0.0f && std::isfinite(length)) frame[missing] = GLKVector3MultiplyScalar(made, 1.0f / length);
    };
    complete(from);
    complete(to);
    GLKQuaternion q = GLKQuaternionIdentity;
    const auto same = [](GLKVector3 a, GLKVector3 c) { return a.x == c.x && a.y == c.y && a.z == c.z; };
    // Exact equality skips the arithmetic, so equal frames give the identity without rounding. A
    // NaN component is unequal to itself and goes on to the computation.
    if (!(same(t, t2) && same(n, n2) && same(b, b2))) {
        q = wholeFrameRotation(from, to);
    }

    if (hasNaN(q)) {
        CMisc::Print("CGLESGeometryPath::getTimeQuaternion Error quaternion=%f,%f,%f,%f \n", q.x, q.y, q.z, q.w);
        CMISC_REPORT("the turn between the frames came out NaN");
    }

    // A mirrored frame, or one whose axes are far from square, has no
    // rotation onto it: said, and the nearest turn is returned.
    float ct = GLKVector3DotProduct(GLKQuaternionRotateVector3(q, t), t2);
    float cn = GLKVector3DotProduct(GLKQuaternionRotateVector3(q, n), n2);
    float cb = GLKVector3DotProduct(GLKQuaternionRotateVector3(q, b), b2);
    // 0.8 is the cosine of about 37 degrees. The dot products use the axes as passed in, not the
    // completed copies, so a zero axis prints this line too; q is not altered.
    if (!(ct > 0.8f) || !(cn > 0.8f) || !(cb > 0.8f)) {
        CMisc::Print("CGLESGeometryPath::getTimeQuaternion Error dot_tangent=%f, dot_normal=%f, dot_binormal=%f\n", ct,
                     cn, cb);
    }
    return q;
}

void GLES2MathUtil::LogValue(const char *name, float value) {
    // A null name prints as nothing, since %s must not be given a null pointer.
    CMisc::Print("==GLES2MathUtil::%s %f\n", name ? name : "", value);
}

void GLES2MathUtil::LogVector(const char *name, GLKVector3 v) {
    CMisc::Print("==GLES2MathUtil::%s [%f, %f, %f]\n", name ? name : "", v.x, v.y, v.z);
}

bool GLES2MathUtil::AddBoxToScreenRect(const GLKMatrix4 &matrix, GLKVector3 min, GLKVector3 max, GLKVector4 &rect) {
    // The corners in clip coordinates, and how far each lies beyond the near
    // plane (z = -w there).
    GLKVector4 clip[8];
    float beyond[8];
    for (int corner = 0; corner < 8; corner++) {
        // Bit 1 of the corner number picks x, bit 2 picks z and bit 4 picks y, so corner 5 is
        // (max.x, max.y, min.z).
        const GLKVector4 p = GLKVector4Make((corner & 1) != 0 ? max.x : min.x, (corner & 4) != 0 ? max.y : min.y,
                                            (corner & 2) != 0 ? max.z : min.z, 1.0f);
        clip[corner] = GLKMatrix4MultiplyVector4(matrix, p);
        beyond[corner] = clip[corner].z + clip[corner].w;
        if (!std::isfinite(beyond[corner])) {
            return false;
        }
    }
    // Work goes into a copy, so a failure halfway leaves the caller's rect untouched.
    GLKVector4 widened = rect;
    const auto add = [&widened](const GLKVector4 &c) {
        // Dividing by a w near or below 0 would mirror the point or throw it far away.
        if (!(c.w > 1.0e-4f)) {
            return false;
        }
        // Maps -1..1 to 0..1: x = 1 with w = 2 gives 0.75. Values are not clamped, so the rect may
        // reach past the picture.
        const float u = c.x / c.w * 0.5f + 0.5f;
        const float v = c.y / c.w * 0.5f + 0.5f;
        if (!std::isfinite(u) || !std::isfinite(v)) {
            return false;
        }
        widened.x = std::min(widened.x, u);
        widened.y = std::min(widened.y, v);
        widened.z = std::max(widened.z, u);
        widened.w = std::max(widened.w, v);
        return true;
    };
    // The corners beyond the near plane, and where the edges between them and
    // the others pass through it: together they bound what GL draws of the box.
    for (int corner = 0; corner < 8; corner++) {
        if (beyond[corner] >= 0.0f && !add(clip[corner])) {
            return false;
        }
        for (int axis = 1; axis < 8; axis <<= 1) {
            // Setting a bit that is already set gives the same corner, which is skipped; so each
            // of the twelve edges is visited once, from its lower-numbered end.
            const int other = corner | axis;
            if (other == corner || (beyond[corner] >= 0.0f) == (beyond[other] >= 0.0f)) {
                continue;
            }
            // The two ends lie on different sides, so the divisor is not 0. With 3 and -1 the
            // crossing is at 3/4 of the edge.
            const float t = beyond[corner] / (beyond[corner] - beyond[other]);
            const GLKVector4 a = clip[corner], b = clip[other];
            // Interpolated in clip coordinates, where the edge is still linear; the division by w
            // comes afterwards in add.
            if (!add(GLKVector4Make(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                                    a.w + (b.w - a.w) * t))) {
                return false;
            }
        }
    }
    rect = widened;
    return true;
}
