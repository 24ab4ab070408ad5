#include "core/GLES2MathUtil.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

GLKVector3 V(float x, float y, float z) { return GLKVector3Make(x, y, z); }

void expectVec(GLKVector3 e, GLKVector3 a, float tol = 1e-5f) {
    EXPECT_NEAR(e.x, a.x, tol);
    EXPECT_NEAR(e.y, a.y, tol);
    EXPECT_NEAR(e.z, a.z, tol);
}

bool isExactIdentity(GLKQuaternion q) { return q.x == 0 && q.y == 0 && q.z == 0 && q.w == 1; }

const float kPi = 3.14159265358979f;

} // namespace

TEST(GLES2MathUtil, PlaneConstructorsAndQueries) {
    GLES2MathUtil::Plane ground;
    expectVec(V(0, 1, 0), ground._normal, 0);
    EXPECT_EQ(0, ground._distance);
    EXPECT_TRUE(ground.isPointOnPlane(V(5, 0.0009f, -3)));
    EXPECT_FALSE(ground.isPointOnPlane(V(5, 0.0011f, -3)));

    GLES2MathUtil::Plane raw(0, 2, 0, 3); // stored unchanged
    expectVec(V(0, 2, 0), raw._normal, 0);
    EXPECT_EQ(3, raw._distance);
    expectVec(V(0, 1, 0), raw.getNormal());

    GLES2MathUtil::Plane pointNormal(V(1, 2, 3), V(0, 0, 2)); // normal not normalised
    expectVec(V(0, 0, 2), pointNormal._normal, 0);
    EXPECT_FLOAT_EQ(6, pointNormal._distance);

    GLES2MathUtil::Plane normalDistance(V(0, 0, 2), 4.0f);
    expectVec(V(0, 0, 1), normalDistance._normal);
    EXPECT_EQ(4, normalDistance._distance);

    GLES2MathUtil::Plane three(V(0, 1, 0), V(1, 1, 0), V(1, 1, 1));
    // u = unit(a - b) = -x, v = unit(c - b) = z, u x v = y
    expectVec(V(0, 1, 0), three._normal);
    EXPECT_FLOAT_EQ(1, three._distance);
    EXPECT_TRUE(three.isPointOnPlane(V(7, 1, -9)));
}

TEST(GLES2MathUtil, LinesAndPlaneDistances) {
    EXPECT_FLOAT_EQ(2, GLES2MathUtil::GetDistancePointToLine(V(5, 2, 0), V(0, 0, 0), V(1, 0, 0)));
    // infinite line: a point beyond the segment's end still measures to the line
    EXPECT_FLOAT_EQ(3, GLES2MathUtil::GetDistancePointToLine(V(-10, 0, 3), V(0, 0, 0), V(2, 0, 0)));
    expectVec(V(-10, 0, 0), GLES2MathUtil::GetNearestPointOnLine(V(-10, 0, 3), V(0, 0, 0), V(2, 0, 0)));
    expectVec(V(1, 1, 1), GLES2MathUtil::GetNearestPointOnLine(V(0, 2, 1), V(0, 0, 0), V(2, 2, 2)));

    EXPECT_FLOAT_EQ(-3, GLES2MathUtil::GetDistanceToPlane(V(4, -1, 0), V(0, 2, 0), V(0, 1, 0)));
    EXPECT_FLOAT_EQ(5, GLES2MathUtil::GetDistanceToPlane(V(4, 7, 0), V(0, 2, 0), V(0, 1, 0)));
    expectVec(V(4, 2, 9), GLES2MathUtil::ProjectPointOnPlane(V(4, 7, 9), V(0, 2, 0), V(0, 1, 0)));
}

TEST(GLES2MathUtil, NearestPointsOfLines) {
    float out[6];
    // crossing lines: both points the same
    EXPECT_EQ(1, GLES2MathUtil::GetNearestPointsOfLines(V(0, 0, 0), V(1, 0, 0), V(3, -2, 0), V(3, 5, 0), out));
    for (int i = 0; i < 3; i++) EXPECT_NEAR(out[i], out[3 + i], 1e-6f);
    EXPECT_NEAR(3, out[0], 1e-6f);

    // skew lines one unit apart
    EXPECT_EQ(2, GLES2MathUtil::GetNearestPointsOfLines(V(0, 0, 0), V(1, 0, 0), V(2, 5, 1), V(2, 6, 1), out));
    expectVec(V(2, 0, 0), GLKVector3MakeWithArray(out));
    expectVec(V(2, 0, 1), GLKVector3MakeWithArray(out + 3));

    // parallel lines write nothing
    float untouched[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(0, GLES2MathUtil::GetNearestPointsOfLines(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), V(3, 1, 0), untouched));
    // the same direction through rounding-prone coordinates is still parallel
    GLKVector3 d = GLKVector3Normalize(V(0.3f, 0.1f, -0.7f));
    GLKVector3 a = V(12.3f, 4.5f, -6.7f), b = V(-3.1f, 8.2f, 5.5f);
    EXPECT_EQ(0, GLES2MathUtil::GetNearestPointsOfLines(a, GLKVector3Add(a, d), b, GLKVector3Add(b, d), untouched));
    EXPECT_EQ(0, GLES2MathUtil::GetNearestPointsOfLines(a, GLKVector3Add(a, GLKVector3MultiplyScalar(d, 3)), b,
                                                        GLKVector3Subtract(b, d), untouched));
    for (float f : untouched) EXPECT_EQ(9, f);

    // zero-length line or no output
    EXPECT_EQ(-1, GLES2MathUtil::GetNearestPointsOfLines(V(1, 1, 1), V(1, 1, 1), V(0, 1, 0), V(3, 1, 0), out));
    EXPECT_EQ(-1, GLES2MathUtil::GetNearestPointsOfLines(V(0, 0, 0), V(1, 0, 0), V(2, 2, 2), V(2, 2, 2), out));
    EXPECT_EQ(-1, GLES2MathUtil::GetNearestPointsOfLines(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), V(0, 2, 1), nullptr));
}

TEST(GLES2MathUtil, SegmentPlaneIntersection) {
    GLES2MathUtil::Plane plane(V(0, 1, 0), 2.0f); // y = 2
    struct Case {
        const char *name;
        GLKVector3 a, b;
        bool hit;
        GLKVector3 point;
    };
    const Case cases[] = {
        {"crossing", V(0, 0, 0), V(0, 4, 4), true, V(0, 2, 2)},
        {"crossing downwards", V(1, 5, 0), V(1, -1, 0), true, V(1, 2, 0)},
        {"start on the plane within 1e-6", V(3, 2.0000005f, 1), V(3, 9, 1), true, V(3, 2.0000005f, 1)},
        {"end exactly on the plane", V(0, 0, 0), V(4, 2, 0), true, V(4, 2, 0)},
        {"lying in the plane", V(0, 2, 0), V(5, 2, 5), false, V(0, 0, 0)},
        {"both ends above", V(0, 3, 0), V(0, 9, 0), false, V(0, 0, 0)},
        {"stops short", V(0, 0, 0), V(0, 1.999f, 0), false, V(0, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GLKVector3 out = V(-7, -7, -7);
        EXPECT_EQ(c.hit, GLES2MathUtil::GetSegmentPlaneIntersection(c.a, c.b, plane, &out));
        expectVec(c.hit ? c.point : V(-7, -7, -7), out);
    }
    // the three-point and point-and-normal forms describe the same plane
    GLKVector3 out;
    EXPECT_TRUE(
        GLES2MathUtil::GetSegmentPlaneIntersection(V(0, 0, 0), V(0, 4, 4), V(0, 2, 0), V(1, 2, 0), V(1, 2, 1), &out));
    expectVec(V(0, 2, 2), out);
    EXPECT_TRUE(GLES2MathUtil::GetSegmentPlaneIntersection(V(0, 0, 0), V(0, 4, 4), V(9, 2, 9), V(0, 1, 0), &out));
    expectVec(V(0, 2, 2), out);
}

TEST(GLES2MathUtil, SegmentTriangleIntersectionAtEdgeTolerance) {
    // Triangle in the plane z = 0 with the edge a-b along the x axis, length 10.
    const GLKVector3 a = V(0, 0, 0), b = V(10, 0, 0), c = V(0, 10, 0);
    struct Case {
        const char *name;
        float x, y;
        bool hit;
    };
    const Case cases[] = {
        {"inside", 2, 3, true},
        {"on the edge", 5, 0, true},
        {"0.5 % of the edge outside a-b", 5, -0.05f, true},
        {"2 % of the edge outside a-b", 5, -0.2f, false},
        {"0.5 % outside c-a", -0.05f, 5, true},
        {"2 % outside c-a", -0.2f, 5, false},
        {"0.5 % outside the hypotenuse", 5 + 0.0354f, 5 + 0.0354f, true},
        {"2 % outside the hypotenuse", 5 + 0.2f, 5 + 0.2f, false},
        {"far outside", 20, 20, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        GLKVector3 out = V(-7, -7, -7);
        bool hit = GLES2MathUtil::GetSegmentTriangleIntersection(V(k.x, k.y, 5), V(k.x, k.y, -5), a, b, c, &out);
        EXPECT_EQ(k.hit, hit);
        // the plane hit is written even when the edge checks fail
        expectVec(V(k.x, k.y, 0), out);
        // the winding does not matter
        EXPECT_EQ(k.hit, GLES2MathUtil::GetSegmentTriangleIntersection(V(k.x, k.y, 5), V(k.x, k.y, -5), a, c, b, &out));
    }
    GLKVector3 out = V(-7, -7, -7);
    EXPECT_FALSE(GLES2MathUtil::GetSegmentTriangleIntersection(V(2, 2, 5), V(2, 2, 1), a, b, c, &out));
    expectVec(V(-7, -7, -7), out);
    // a degenerate triangle has no plane: no hit, no crash
    EXPECT_FALSE(GLES2MathUtil::GetSegmentTriangleIntersection(V(1, 0, 5), V(1, 0, -5), a, b, V(20, 0, 0), &out));
}

TEST(GLES2MathUtil, ReachFormsTestBothSidesOfTheOrigin) {
    GLES2MathUtil::Plane plane(V(0, 1, 0), 0.0f);
    GLKVector3 out;
    // the plane lies ahead of the origin
    EXPECT_TRUE(GLES2MathUtil::IntersectSegmentPlane(V(0, 5, 0), V(0, 4, 1), plane, &out, 100));
    expectVec(V(0, 0, 5), out, 1e-4f);
    // behind the origin (away from the second point) within reach
    EXPECT_TRUE(GLES2MathUtil::IntersectSegmentPlane(V(0, 5, 0), V(0, 6, 0), plane, &out, 10));
    expectVec(V(0, 0, 0), out);
    // out of reach
    EXPECT_FALSE(GLES2MathUtil::IntersectSegmentPlane(V(0, 5, 0), V(0, 4, 0), plane, &out, 4));
    // no direction
    EXPECT_FALSE(GLES2MathUtil::IntersectSegmentPlane(V(0, 5, 0), V(0, 5, 0), plane, &out, 100));

    const GLKVector3 a = V(-1, 0, -1), b = V(1, 0, -1), c = V(0, 0, 1);
    EXPECT_TRUE(GLES2MathUtil::IntersectSegmentTriangle(V(0, 3, 0), V(0, 2, 0), a, b, c, &out, 10));
    expectVec(V(0, 0, 0), out);
    EXPECT_TRUE(GLES2MathUtil::IntersectSegmentTriangle(V(0, -3, 0), V(0, -4, 0), a, b, c, &out, 10));
    EXPECT_FALSE(GLES2MathUtil::IntersectSegmentTriangle(V(0, 3, 0), V(0, 2, 0), a, b, c, &out, 2));
    EXPECT_FALSE(GLES2MathUtil::IntersectSegmentTriangle(V(0, 3, 0), V(0, 3, 0), a, b, c, &out, 10));
    EXPECT_FALSE(GLES2MathUtil::IntersectSegmentTriangle(V(5, 3, 0), V(5, 2, 0), a, b, c, &out, 10));
}

TEST(GLES2MathUtil, SpheresAlongALine) {
    struct Case {
        const char *name;
        GLKVector3 centre;
        float radius, reach;
        bool hit;
    };
    // line along +x through the origin
    const Case cases[] = {
        {"ahead", V(50, 1, 0), 2, 10000, true},
        {"behind the origin", V(-50, 0, 1), 2, 10000, true},
        {"beyond the reach still counts", V(500, 0, 1), 2, 10, true},
        {"touching", V(7, 0, 2), 2, 10000, true},
        {"missed", V(7, 0, 2.5f), 2, 10000, false},
        {"reach 0", V(0, 0, 0), 2, 0, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.hit, GLES2MathUtil::IntersectSegmentSphere(V(0, 0, 0), V(1, 0, 0), k.centre, k.radius, k.reach));
    }
    EXPECT_FALSE(GLES2MathUtil::IntersectSegmentSphere(V(0, 0, 0), V(0, 0, 0), V(0, 0, 0), 2, 100));

    EXPECT_TRUE(GLES2MathUtil::IsInsideSphere(V(2.5f, 0, 0), V(0, 0, 0), 2, 0.6f));
    EXPECT_FALSE(GLES2MathUtil::IsInsideSphere(V(2.5f, 0, 0), V(0, 0, 0), 2, 0.5f)); // strict
    EXPECT_TRUE(GLES2MathUtil::IsInsideSphere(V(1, 1, 1), V(1, 1, 1), 0, 0.01f));
}

TEST(GLES2MathUtil, RotationQuaternionTurnsOneDirectionOntoAnother) {
    // equal and nearly equal directions: exactly the identity
    EXPECT_TRUE(isExactIdentity(GLES2MathUtil::GetRotationQuaternion(V(0, 1, 0), V(0, 1, 0))));
    EXPECT_TRUE(isExactIdentity(GLES2MathUtil::GetRotationQuaternion(V(3, 0, 0), V(1, 0, 0))));
    EXPECT_TRUE(isExactIdentity(GLES2MathUtil::GetRotationQuaternion(V(1, 0, 0), V(1, 0.0141f, 0)))); // cos 0.9999+
    EXPECT_FALSE(isExactIdentity(GLES2MathUtil::GetRotationQuaternion(V(1, 0, 0), V(1, 0.02f, 0))));
    // a zero direction cannot be turned: the identity, not NaN
    EXPECT_TRUE(isExactIdentity(GLES2MathUtil::GetRotationQuaternion(V(0, 0, 0), V(1, 0, 0))));

    struct Case {
        GLKVector3 from, to;
    };
    const Case cases[] = {
        {V(1, 0, 0), V(0, 1, 0)},     // perpendicular
        {V(0, 0, 1), V(1, 0, 0)},     // perpendicular
        {V(1, 2, 3), V(-2, 0.5f, 4)}, // general, not unit
        {V(1, 0, 0), V(-1, 0, 0)},    // opposite
        {V(0, 1, 0), V(0, -1, 0)},    // opposite along y
        {V(0.3f, -0.9f, 0.1f), V(-0.3f, 0.9f, -0.1f)},
        {V(1, 0, 0), V(-1, 0.01f, 0)}, // nearly opposite
    };
    for (const Case &k : cases) {
        GLKQuaternion q = GLES2MathUtil::GetRotationQuaternion(k.from, k.to);
        EXPECT_NEAR(1, GLKQuaternionLength(q), 1e-5f);
        // within the 0.9999 cosine under which directions count as agreeing
        GLKVector3 turned = GLKQuaternionRotateVector3(q, GLKVector3Normalize(k.from));
        EXPECT_GE(GLKVector3DotProduct(GLKVector3Normalize(k.to), turned), 0.9999f);
    }

    // perpendicular: a quarter turn about from x to
    GLKQuaternion q = GLES2MathUtil::GetRotationQuaternion(V(1, 0, 0), V(0, 1, 0));
    EXPECT_NEAR(kPi / 2, GLKQuaternionAngle(q), 1e-5f);
    expectVec(V(0, 0, 1), GLKQuaternionAxis(q));

    // opposite: a half turn about an axis perpendicular to both; for y the
    // auxiliary direction comes from the z axis, giving the axis -z
    q = GLES2MathUtil::GetRotationQuaternion(V(0, 1, 0), V(0, -1, 0));
    EXPECT_NEAR(kPi, GLKQuaternionAngle(q), 1e-5f);
    expectVec(V(0, 0, -1), GLKQuaternionAxis(q));
    q = GLES2MathUtil::GetRotationQuaternion(V(1, 0, 0), V(-1, 0, 0));
    EXPECT_NEAR(kPi, GLKQuaternionAngle(q), 1e-5f);
    expectVec(V(0, -1, 0), GLKQuaternionAxis(q));
}

TEST(GLES2MathUtil, RotateQuaternionToVectorAccumulates) {
    // q already turns x onto z; turning further onto y applies after q
    GLKQuaternion q = GLKQuaternionMakeWithAngleAndAxis(-kPi / 2, 0, 1, 0);
    expectVec(V(0, 0, 1), GLKQuaternionRotateVector3(q, V(1, 0, 0)));
    GLKQuaternion before = q;
    EXPECT_TRUE(GLES2MathUtil::RotateQuaternionToVector(V(1, 0, 0), V(0, 1, 0), &q));
    expectVec(V(0, 1, 0), GLKQuaternionRotateVector3(q, V(1, 0, 0)));
    // the new turn is about the axis z x y = -x, applied after the old one
    GLKQuaternion r = GLKQuaternionMakeWithAngleAndAxis(kPi / 2, -1, 0, 0);
    GLKQuaternion expected = GLKQuaternionMultiply(r, before);
    EXPECT_NEAR(expected.x, q.x, 1e-5f);
    EXPECT_NEAR(expected.y, q.y, 1e-5f);
    EXPECT_NEAR(expected.z, q.z, 1e-5f);
    EXPECT_NEAR(expected.w, q.w, 1e-5f);

    // already aligned: false, q unchanged
    GLKQuaternion same = q;
    EXPECT_FALSE(GLES2MathUtil::RotateQuaternionToVector(V(1, 0, 0), V(0, 1, 0), &q));
    EXPECT_EQ(0, memcmp(&same, &q, sizeof q));
    EXPECT_FALSE(GLES2MathUtil::RotateQuaternionToVector(V(1, 0, 0), V(0, 1, 0), nullptr));

    // opposite to a direction within rounding of the y axis (|v.y| just below 1)
    q = GLKQuaternionIdentity;
    EXPECT_TRUE(GLES2MathUtil::RotateQuaternionToVector(V(0, 0.99999994f, 0), V(0, -1, 0), &q));
    expectVec(V(0, -1, 0), GLKQuaternionRotateVector3(q, V(0, 1, 0)), 1e-3f);
}

TEST(GLES2MathUtil, FrameRotationQuaternion) {
    const GLKVector3 t = V(1, 0, 0), n = V(0, 1, 0), b = V(0, 0, 1);
    EXPECT_TRUE(isExactIdentity(GLES2MathUtil::GetFrameRotationQuaternion(t, n, b, t, n, b)));

    const GLKQuaternion turns[] = {
        GLKQuaternionMakeWithAngleAndAxis(0.5f, 0, 1, 0),
        GLKQuaternionMakeWithAngleAndAxis(2.0f, 0.6f, 0, 0.8f),
        GLKQuaternionMakeWithAngleAndAxis(kPi, 0, 1, 0), // tangent and binormal reversed
        GLKQuaternionMakeWithAngleAndAxis(kPi, 1, 0, 0), // normal and binormal reversed
        GLKQuaternionMakeWithAngleAndAxis(-1.2f, GLKVector3Normalize(V(1, 1, 1)).x, GLKVector3Normalize(V(1, 1, 1)).y,
                                          GLKVector3Normalize(V(1, 1, 1)).z),
    };
    for (const GLKQuaternion &turn : turns) {
        GLKVector3 t2 = GLKQuaternionRotateVector3(turn, t);
        GLKVector3 n2 = GLKQuaternionRotateVector3(turn, n);
        GLKVector3 b2 = GLKQuaternionRotateVector3(turn, b);
        LogCapture::Start();
        GLKQuaternion q = GLES2MathUtil::GetFrameRotationQuaternion(t, n, b, t2, n2, b2);
        std::string err = LogCapture::Stop();
        EXPECT_EQ("", err);
        expectVec(t2, GLKQuaternionRotateVector3(q, t), 1e-3f);
        expectVec(n2, GLKQuaternionRotateVector3(q, n), 1e-3f);
        expectVec(b2, GLKQuaternionRotateVector3(q, b), 1e-3f);
    }

    // Nearly half a turn, as a car's frame over the top of a loop, the
    // binormal a little off its own: each axis lands on its partner.
    const struct {
        const char *name;
        GLKQuaternion turn;
    } nearHalf[] = {
        {"about the binormal", GLKQuaternionMultiply(GLKQuaternionMakeWithAngleAndAxis(0.056f, 0, 1, 0),
                                                     GLKQuaternionMakeWithAngleAndAxis(3.1375f, 0, 0, 1))},
    };
    for (const auto &c : nearHalf) {
        SCOPED_TRACE(c.name);
        const GLKVector3 t2 = GLKQuaternionRotateVector3(c.turn, t);
        const GLKVector3 n2 = GLKQuaternionRotateVector3(c.turn, n);
        const GLKVector3 b2 = GLKQuaternionRotateVector3(c.turn, b);
        LogCapture::Start();
        const GLKQuaternion q = GLES2MathUtil::GetFrameRotationQuaternion(t, n, b, t2, n2, b2);
        LogCapture::Stop();
        expectVec(t2, GLKQuaternionRotateVector3(q, t), 1e-3f);
        expectVec(n2, GLKQuaternionRotateVector3(q, n), 1e-3f);
        expectVec(b2, GLKQuaternionRotateVector3(q, b), 1e-3f);
    }

    // a mirrored frame cannot be reached by a rotation: reported, still returned
    LogCapture::Start();
    GLES2MathUtil::GetFrameRotationQuaternion(t, n, b, t, n, V(0, 0, -1));
    std::string err = LogCapture::Stop();
    EXPECT_NE(std::string::npos, err.find("CGLESGeometryPath::getTimeQuaternion Error dot_tangent="));
}

// Frames turned from a start frame by a known turn: the rotation found takes
// each axis onto its partner to within a hundredth of a degree, whether the
// turn is small (a car entering a curve or a slope), a half turn about one
// of the axes (a car upside down over a loop, running back the other way)
// or a few degrees short of one (the stretches either side of those).
TEST(GLES2MathUtil, FrameRotationQuaternionLandsEachAxisOnItsPartner) {
    const float degree = kPi / 180.0f;
    const GLKVector3 axes[] = {V(1, 0, 0), V(0, 1, 0), V(0, 0, 1), GLKVector3Normalize(V(1, 2, -2))};
    const char *axisNames[] = {"tangent", "normal", "binormal", "slanted"};
    const float angles[] = {0.3f * degree,   0.5f * degree,   3.0f * degree,   7.0f * degree,
                            12.0f * degree,  90.0f * degree,  150.0f * degree, 173.0f * degree,
                            177.0f * degree, 179.5f * degree, 179.9f * degree, kPi};
    // The path's own start frame and one already turned, as a frame in the
    // middle of a piece.
    const struct {
        const char *name;
        GLKQuaternion start;
    } starts[] = {{"from the axes", GLKQuaternionIdentity},
                  {"from a turned frame", GLKQuaternionMakeWithAngleAndAxis(0.7f, 0.48f, 0.6f, 0.64f)}};
    // The angle between two unit vectors, accurate also when it is small.
    const auto degreesBetween = [](GLKVector3 a, GLKVector3 b) {
        return std::atan2(GLKVector3Length(GLKVector3CrossProduct(a, b)), GLKVector3DotProduct(a, b)) * 180.0f / kPi;
    };
    for (const auto &start : starts) {
        const GLKVector3 t = GLKQuaternionRotateVector3(start.start, V(1, 0, 0));
        const GLKVector3 n = GLKQuaternionRotateVector3(start.start, V(0, 1, 0));
        const GLKVector3 b = GLKQuaternionRotateVector3(start.start, V(0, 0, 1));
        for (int a = 0; a < 4; a++) {
            // The turn's axis in the start frame's own terms.
            const GLKVector3 axis = GLKQuaternionRotateVector3(start.start, axes[a]);
            for (float angle : angles) {
                for (float sign : {1.0f, -1.0f}) {
                    SCOPED_TRACE(std::string(start.name) + ", about the " + axisNames[a] + " by " +
                                 std::to_string(sign * angle / degree) + " degrees");
                    const GLKQuaternion turn = GLKQuaternionMakeWithAngleAndAxis(sign * angle, axis.x, axis.y, axis.z);
                    const GLKVector3 t2 = GLKQuaternionRotateVector3(turn, t);
                    const GLKVector3 n2 = GLKQuaternionRotateVector3(turn, n);
                    const GLKVector3 b2 = GLKQuaternionRotateVector3(turn, b);
                    LogCapture::Start();
                    const GLKQuaternion q = GLES2MathUtil::GetFrameRotationQuaternion(t, n, b, t2, n2, b2);
                    const std::string err = LogCapture::Stop();
                    EXPECT_EQ("", err);
                    EXPECT_LT(degreesBetween(GLKQuaternionRotateVector3(q, t), t2), 0.01f);
                    EXPECT_LT(degreesBetween(GLKQuaternionRotateVector3(q, n), n2), 0.01f);
                    EXPECT_LT(degreesBetween(GLKQuaternionRotateVector3(q, b), b2), 0.01f);
                    EXPECT_NEAR(GLKQuaternionLength(q), 1.0f, 1e-5f);
                }
            }
        }
    }
    // A mirrored frame (its binormal the other way) has no rotation onto it:
    // the tangent and the normal, which give the way a car runs and its up,
    // still land on theirs, and the reversed binormal is said.
    for (float angle : angles) {
        SCOPED_TRACE("mirrored, turned by " + std::to_string(angle / degree) + " degrees");
        const GLKVector3 axis = GLKVector3Normalize(V(1, 2, -2));
        const GLKQuaternion turn = GLKQuaternionMakeWithAngleAndAxis(angle, axis.x, axis.y, axis.z);
        const GLKVector3 t2 = GLKQuaternionRotateVector3(turn, V(1, 0, 0));
        const GLKVector3 n2 = GLKQuaternionRotateVector3(turn, V(0, 1, 0));
        const GLKVector3 b2 = GLKVector3Negate(GLKQuaternionRotateVector3(turn, V(0, 0, 1)));
        LogCapture::Start();
        const GLKQuaternion q = GLES2MathUtil::GetFrameRotationQuaternion(V(1, 0, 0), V(0, 1, 0), V(0, 0, 1), t2, n2, b2);
        const std::string err = LogCapture::Stop();
        EXPECT_NE(std::string::npos, err.find("dot_binormal=-")) << err;
        EXPECT_LT(degreesBetween(GLKQuaternionRotateVector3(q, V(1, 0, 0)), t2), 0.01f);
        EXPECT_LT(degreesBetween(GLKQuaternionRotateVector3(q, V(0, 1, 0)), n2), 0.01f);
    }
}

TEST(GLES2MathUtil, TransformPointDividesByWOnlyWhereItCan) {
    GLKMatrix4 affine = GLKMatrix4Multiply(GLKMatrix4MakeTranslation(1, 2, 3), GLKMatrix4MakeScale(2, 2, 2));
    GLKMatrix4 halving = GLKMatrix4Identity; // w = 2 for every point
    halving.m[15] = 2.0f;
    GLKMatrix4 flat = GLKMatrix4Identity; // w = 0 for every point
    flat.m[15] = 0.0f;
    const struct {
        const char *name;
        GLKMatrix4 m;
        GLKVector3 p;
        GLKVector3 expected;
    } cases[] = {
        {"affine", affine, V(1, -1, 0.5f), V(3, 0, 4)},
        {"projective", halving, V(4, -2, 6), V(2, -1, 3)},
        {"w of zero keeps x, y, z", flat, V(4, -2, 6), V(4, -2, 6)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectVec(c.expected, GLES2MathUtil::TransformPoint(c.m, c.p));
    }
}

// A box is bounded on the screen by what GL draws of it: the part nearer
// than the near plane is cut off, a box wholly there adds nothing, and only
// a matrix that makes no picture of it gives up.
TEST(GLES2MathUtil, BoxScreenRectIsCutAtTheNearPlane) {
    // A square picture a right angle wide, the eye at the origin looking
    // down -z, the near plane at z = -1: a point (x, y, z) before it shows
    // at u = (x / -z + 1) / 2.
    const GLKMatrix4 camera = GLKMatrix4MakePerspective(kPi / 2.0f, 1.0f, 1.0f, 100.0f);
    GLKMatrix4 unknown = camera;
    unknown.m[0] = NAN;
    const GLKVector4 empty = GLKVector4Make(1.0f, 1.0f, 0.0f, 0.0f);
    const struct {
        const char *name;
        GLKMatrix4 m;
        GLKVector3 min, max;
        bool bounded;
        GLKVector4 rect;
    } cases[] = {
        {"wholly before the eye", camera, V(0.2f, -0.1f, -5.0f), V(0.4f, 0.1f, -2.0f), true,
         GLKVector4Make(0.52f, 0.475f, 0.6f, 0.525f)},
        // Cut at z = -1: the cut face's x of 0.2 to 0.4 is its own u.
        {"reaching behind the eye", camera, V(0.2f, -0.1f, -5.0f), V(0.4f, 0.1f, 5.0f), true,
         GLKVector4Make(0.52f, 0.45f, 0.7f, 0.55f)},
        {"wholly behind the near plane", camera, V(-1.0f, -1.0f, -0.5f), V(1.0f, 1.0f, 5.0f), true, empty},
        {"a matrix of no numbers", unknown, V(0.2f, -0.1f, -5.0f), V(0.4f, 0.1f, -2.0f), false, empty},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GLKVector4 rect = empty;
        ASSERT_EQ(GLES2MathUtil::AddBoxToScreenRect(c.m, c.min, c.max, rect), c.bounded);
        EXPECT_NEAR(rect.x, c.rect.x, 1e-5f);
        EXPECT_NEAR(rect.y, c.rect.y, 1e-5f);
        EXPECT_NEAR(rect.z, c.rect.z, 1e-5f);
        EXPECT_NEAR(rect.w, c.rect.w, 1e-5f);
    }
}

TEST(GLES2MathUtil, LogLines) {
    LogCapture::Start();
    GLES2MathUtil::LogValue("speed", 1.5f);
    GLES2MathUtil::LogVector("pos", V(1, -2, 0.25f));
    GLES2MathUtil::Initialize();
    EXPECT_EQ("==GLES2MathUtil::speed 1.500000\n==GLES2MathUtil::pos [1.000000, -2.000000, 0.250000]\n",
              LogCapture::Stop());
}

// A frame with one axis missing (a zero vector, which the path's own frame
// gives where its normal cannot be made) still says the turn by its other
// two: they land on theirs, as they would with the missing axis there.
TEST(GLES2MathUtil, FrameRotationQuaternionWithAMissingAxisTurnsTheOtherTwo) {
    const auto degreesBetween = [](GLKVector3 a, GLKVector3 b) {
        return std::atan2(GLKVector3Length(GLKVector3CrossProduct(a, b)), GLKVector3DotProduct(a, b)) * 180.0f / kPi;
    };
    const GLKVector3 axis = GLKVector3Normalize(V(1, 2, -2));
    const GLKVector3 frame[3] = {V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)};
    const char *names[3] = {"tangent", "normal", "binormal"};
    for (float angle : {0.1f, 1.5707964f, 2.5f}) {
        const GLKQuaternion turn = GLKQuaternionMakeWithAngleAndAxis(angle, axis.x, axis.y, axis.z);
        GLKVector3 turned[3];
        for (int i = 0; i < 3; i++) turned[i] = GLKQuaternionRotateVector3(turn, frame[i]);
        for (int missing = 0; missing < 3; missing++) {
            // Missing in both frames, in the first only and in the second only.
            for (int where = 0; where < 3; where++) {
                SCOPED_TRACE(std::string(names[missing]) + " missing in frame " + std::to_string(where) +
                             ", turned by " + std::to_string(angle));
                GLKVector3 from[3] = {frame[0], frame[1], frame[2]};
                GLKVector3 to[3] = {turned[0], turned[1], turned[2]};
                if (where != 2) from[missing] = V(0, 0, 0);
                if (where != 1) to[missing] = V(0, 0, 0);
                LogCapture::Start();
                const GLKQuaternion q =
                    GLES2MathUtil::GetFrameRotationQuaternion(from[0], from[1], from[2], to[0], to[1], to[2]);
                LogCapture::Stop();
                for (int i = 0; i < 3; i++) {
                    if (i == missing) continue;
                    EXPECT_LT(degreesBetween(GLKQuaternionRotateVector3(q, frame[i]), turned[i]), 0.01f) << names[i];
                }
                EXPECT_NEAR(GLKQuaternionLength(q), 1.0f, 1e-5f);
            }
        }
    }
}
