// GLKMath against GLM as an independent reference.
#include "platform/GLKMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#define GLM_FORCE_CTOR_INIT
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

namespace {

// Absolute allowance for values up to 1 in size. expectNear widens it in proportion for larger
// expected values, while expectQuat uses it as it is.
constexpr float kTol = 1e-5f;

// Both libraries keep matrices column by column, so the floats are copied in storage order with no
// transposition. A mismatch in layout would show up as a transposed result in the comparisons
// below.
glm::mat4 toGlm(const GLKMatrix4 &m) { return glm::make_mat4(m.m); }
glm::mat3 toGlm(const GLKMatrix3 &m) { return glm::make_mat3(m.m); }
glm::vec3 toGlm(const GLKVector3 &v) { return glm::vec3(v.x, v.y, v.z); }
glm::vec4 toGlm(const GLKVector4 &v) { return glm::vec4(v.x, v.y, v.z, v.w); }
// The GLM constructor takes w first, whereas GLKQuaternion stores x, y, z, w. Passing the fields
// in storage order would compile and silently compare different rotations.
glm::quat toGlm(const GLKQuaternion &q) { return glm::quat(q.w, q.x, q.y, q.z); }

GLKMatrix4 fromGlm(const glm::mat4 &g) { return GLKMatrix4MakeWithArray(glm::value_ptr(g)); }

// Relative tolerance for values that can grow large (inverses, projections).
void expectNear(float expected, float actual, float tol, const char *what, int i) {
    // The allowance is tol times the larger of 1 and |expected|. With tol 1e-5, an expected 1000
    // may be off by 0.01, while an expected 0.001 may still be off by 1e-5. A tol of 0 demands
    // equality, and a NaN result fails at any tol.
    float scale = std::fabs(expected) > 1.0f ? std::fabs(expected) : 1.0f;
    EXPECT_NEAR(expected, actual, tol * scale) << what << " element " << i;
}

void expectMat(const glm::mat4 &expected, const GLKMatrix4 &actual, float tol = kTol) {
    const float *e = glm::value_ptr(expected);
    for (int i = 0; i < 16; i++) expectNear(e[i], actual.m[i], tol, "mat4", i);
}
void expectMat(const glm::mat3 &expected, const GLKMatrix3 &actual, float tol = kTol) {
    const float *e = glm::value_ptr(expected);
    for (int i = 0; i < 9; i++) expectNear(e[i], actual.m[i], tol, "mat3", i);
}
void expectVec(const glm::vec3 &e, const GLKVector3 &a, float tol = kTol) {
    for (int i = 0; i < 3; i++) expectNear(e[i], a.v[i], tol, "vec3", i);
}
void expectVec(const glm::vec4 &e, const GLKVector4 &a, float tol = kTol) {
    for (int i = 0; i < 4; i++) expectNear(e[i], a.v[i], tol, "vec4", i);
}
// Compares component by component, so q and -q count as different although they are the same
// rotation. Callers that accept either sign must flip the expected value first, as the slerp test
// does.
void expectQuat(const glm::quat &e, const GLKQuaternion &a, float tol = kTol) {
    EXPECT_NEAR(e.x, a.x, tol);
    EXPECT_NEAR(e.y, a.y, tol);
    EXPECT_NEAR(e.z, a.z, tol);
    EXPECT_NEAR(e.w, a.w, tol);
}
// Exact comparison without tolerance: the result for a singular matrix has to be the identity
// itself and not something close to it.
bool isIdentity(const GLKMatrix4 &m) {
    for (int i = 0; i < 16; i++)
        if (m.m[i] != GLKMatrix4Identity.m[i]) return false;
    return true;
}

// A table of invertible matrices of varied kinds.
std::vector<GLKMatrix4> invertibleMatrices() {
    // Tests pick entries out of this table by position: 4 is the translate-rotate-scale product
    // and 6 the general matrix. Add new entries at the end, or those tests will quietly use
    // another matrix.
    std::vector<GLKMatrix4> out;
    out.push_back(GLKMatrix4Identity);
    out.push_back(GLKMatrix4MakeTranslation(3, -2, 7.5f));
    out.push_back(GLKMatrix4MakeScale(2, 0.5f, -4));
    out.push_back(GLKMatrix4MakeRotation(0.7f, 1, 2, 3));
    out.push_back(
        GLKMatrix4Multiply(GLKMatrix4MakeTranslation(1, 2, 3),
                           GLKMatrix4Multiply(GLKMatrix4MakeRotation(-1.2f, 0, 1, 0), GLKMatrix4MakeScale(3, 3, 3))));
    out.push_back(GLKMatrix4MakePerspective(1.0f, 1.5f, 0.1f, 1000.0f));
    // The bottom row is 3, 0, -2, 1, so w depends on the input: the point (1, 2, 3) gets w = 3 - 6
    // + 1 = -2. This catches code that assumes an affine matrix.
    out.push_back(GLKMatrix4Make(2, 1, 0, 3, -1, 4, 2, 0, 0.5f, 0, 1, -2, 1, 1, 1, 1));
    // The determinant is only 1e-9, yet the matrix is invertible, with 1000 on the inverse's
    // diagonal. An inversion that took small determinants for zero would fail here.
    out.push_back(GLKMatrix4MakeScale(1e-3f, 1e-3f, 1e-3f));
    return out;
}

std::vector<GLKMatrix4> singularMatrices() {
    GLKMatrix4 zero = {};
    // In each entry the upper-left 3x3 block is singular too, because the invert test feeds that
    // block to GLKMatrix3Invert and expects a failure there as well. The small whole numbers keep
    // products and sums exact in float, so rounding does not turn a zero determinant into a tiny
    // nonzero one.
    return {
        zero,
        GLKMatrix4MakeScale(1, 0, 1),
        // third column equals the first plus the second
        GLKMatrix4Make(1, 2, 3, 0, 4, 5, 6, 0, 5, 7, 9, 0, 0, 0, 0, 1),
        // two equal rows
        GLKMatrix4Make(1, 1, 3, 4, 2, 2, 6, 8, 5, 5, 1, 2, 7, 7, 0, 1),
        // a projection onto the plane y = 0
        GLKMatrix4Make(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),
    };
}

} // namespace

TEST(GLKMath, LayoutIsColumnMajorWithGLKitFieldNames) {
    GLKMatrix4 t = GLKMatrix4MakeTranslation(1, 2, 3);
    EXPECT_EQ(t.m[12], 1);
    // In the two-digit names the column comes first and the row second, so m30 is m[3 * 4 + 0] =
    // m[12], the x part of the translation.
    EXPECT_EQ(t.m30, 1);
    EXPECT_EQ(t.m31, 2);
    EXPECT_EQ(t.m32, 3);
    // Each element holds its own index, so a wrong value names the element that was read instead.
    // Row 1 takes every fourth element from 1 on: 1, 5, 9, 13.
    GLKMatrix4 m = GLKMatrix4Make(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int i = 0; i < 16; i++) EXPECT_EQ(m.m[i], i);
    EXPECT_EQ(m.m21, 9);
    GLKVector4 row1 = GLKMatrix4GetRow(m, 1);
    expectVec(glm::vec4(1, 5, 9, 13), row1, 0);
    GLKVector4 col2 = GLKMatrix4GetColumn(m, 2);
    expectVec(glm::vec4(8, 9, 10, 11), col2, 0);
    expectMat(glm::mat4(1), GLKMatrix4Identity, 0);
    expectMat(glm::mat3(1), GLKMatrix3Identity, 0);

    GLKQuaternion q = GLKQuaternionMake(1, 2, 3, 4);
    // The arrays v and q give access to the same components as x, y, z, w, with w last at index 3.
    EXPECT_EQ(q.v[3], 4);
    EXPECT_EQ(q.q[0], 1);
    GLKVector3 v = GLKVector3Make(5, 6, 7);
    EXPECT_EQ(v.v[2], 7);
    EXPECT_EQ(GLKQuaternionIdentity.w, 1);
    EXPECT_EQ(GLKQuaternionIdentity.x, 0);
}

TEST(GLKMath, MatrixMultiplyAndTransposeMatchGlm) {
    auto mats = invertibleMatrices();
    for (size_t i = 0; i < mats.size(); i++) {
        for (size_t j = 0; j < mats.size(); j++) {
            SCOPED_TRACE(testing::Message() << i << " x " << j);
            // Each pair is multiplied in both orders, since i and j run over the whole table, so
            // swapped operands cannot go unnoticed.
            expectMat(toGlm(mats[i]) * toGlm(mats[j]), GLKMatrix4Multiply(mats[i], mats[j]), 1e-4f);
        }
        // Transposing only moves elements and computes nothing, hence the tolerance of 0.
        expectMat(glm::transpose(toGlm(mats[i])), GLKMatrix4Transpose(mats[i]), 0);
        expectMat(glm::transpose(toGlm(GLKMatrix4GetMatrix3(mats[i]))),
                  GLKMatrix3Transpose(GLKMatrix4GetMatrix3(mats[i])), 0);
    }
}

TEST(GLKMath, InvertMatchesGlmAndReportsSingularMatrices) {
    for (const GLKMatrix4 &m : invertibleMatrices()) {
        // Starts as false so that an inversion which never writes the flag fails the check. The
        // singular loop starts from true for the same reason.
        bool ok = false;
        GLKMatrix4 inv = GLKMatrix4Invert(m, &ok);
        EXPECT_TRUE(ok);
        expectMat(glm::inverse(toGlm(m)), inv, 1e-4f);
        // Multiplying back to the identity checks the inverse without relying on GLM's own
        // inversion.
        expectMat(glm::mat4(1), GLKMatrix4Multiply(m, inv), 1e-4f);
        expectMat(glm::transpose(glm::inverse(toGlm(m))), GLKMatrix4InvertAndTranspose(m, &ok), 1e-4f);

        GLKMatrix3 m3 = GLKMatrix4GetMatrix3(m);
        // An invertible 4x4 matrix can have a singular 3x3 block, for which there is no inverse to
        // compare, so such a block is passed over.
        if (glm::determinant(toGlm(m3)) != 0.0f) {
            GLKMatrix3 inv3 = GLKMatrix3Invert(m3, &ok);
            EXPECT_TRUE(ok);
            expectMat(glm::inverse(toGlm(m3)), inv3, 1e-4f);
        }
    }
    for (const GLKMatrix4 &m : singularMatrices()) {
        bool ok = true;
        GLKMatrix4 inv = GLKMatrix4Invert(m, &ok);
        EXPECT_FALSE(ok);
        // A failed inversion has to return the identity along with the false flag, so callers that
        // ignore the flag still get a usable matrix.
        EXPECT_TRUE(isIdentity(inv));
        GLKMatrix4Invert(m, nullptr); // the flag is optional

        // The 4x4 inversion left the flag false. Without setting it back, the next check would
        // pass even if GLKMatrix3Invert never touched it.
        ok = true;
        GLKMatrix3 inv3 = GLKMatrix3Invert(GLKMatrix4GetMatrix3(m), &ok);
        EXPECT_FALSE(ok);
        expectMat(glm::mat3(1), inv3, 0);
    }
}

TEST(GLKMath, MatrixMakersMatchGlm) {
    struct Rot {
        float angle, x, y, z;
    };
    // Covers no turn at all, a negative angle, and 7.0, which is more than a full turn of about
    // 6.28. The axes (1, 2, 3) and (-4, 0.5, 2) are not of unit length; glm::rotate normalizes its
    // axis, so the makers must do so too.
    const Rot rots[] = {{0, 0, 1, 0}, {1.0f, 1, 0, 0}, {-2.5f, 0, 0, 1}, {7.0f, 1, 2, 3}, {0.3f, -4, 0.5f, 2}};
    for (const Rot &r : rots) {
        glm::mat4 g = glm::rotate(glm::mat4(1), r.angle, glm::vec3(r.x, r.y, r.z));
        expectMat(g, GLKMatrix4MakeRotation(r.angle, r.x, r.y, r.z));
        expectMat(glm::mat3(g), GLKMatrix3MakeRotation(r.angle, r.x, r.y, r.z));
        GLKMatrix4 base = invertibleMatrices()[6];
        // glm::rotate multiplies the rotation on the right of the base, so it acts on a vector
        // before the base does. Translate and Scale below are held to the same order.
        expectMat(glm::rotate(toGlm(base), r.angle, glm::vec3(r.x, r.y, r.z)),
                  GLKMatrix4Rotate(base, r.angle, r.x, r.y, r.z), 1e-4f);
    }
    expectMat(glm::rotate(glm::mat4(1), 0.4f, glm::vec3(1, 0, 0)), GLKMatrix4MakeXRotation(0.4f));
    expectMat(glm::rotate(glm::mat4(1), 0.4f, glm::vec3(0, 1, 0)), GLKMatrix4MakeYRotation(0.4f));
    expectMat(glm::rotate(glm::mat4(1), 0.4f, glm::vec3(0, 0, 1)), GLKMatrix4MakeZRotation(0.4f));

    GLKMatrix4 base = invertibleMatrices()[4];
    expectMat(glm::translate(glm::mat4(1), glm::vec3(1, -2, 3)), GLKMatrix4MakeTranslation(1, -2, 3));
    expectMat(glm::translate(toGlm(base), glm::vec3(1, -2, 3)), GLKMatrix4Translate(base, 1, -2, 3), 1e-4f);
    expectMat(glm::scale(glm::mat4(1), glm::vec3(2, 3, -1)), GLKMatrix4MakeScale(2, 3, -1));
    expectMat(glm::scale(toGlm(base), glm::vec3(2, 3, -1)), GLKMatrix4Scale(base, 2, 3, -1), 1e-4f);

    // Neighbouring floats near 0.5236 lie about 6e-8 apart, so this tolerance lets the result be
    // one float off but not two.
    EXPECT_NEAR(glm::radians(30.0f), GLKMathDegreesToRadians(30.0f), 1e-7f);
    EXPECT_NEAR(glm::degrees(1.5f), GLKMathRadiansToDegrees(1.5f), 1e-4f);

    // Right-handed: a quarter turn about z takes x onto y.
    GLKVector3 y = GLKMatrix4MultiplyVector3(GLKMatrix4MakeZRotation((float)M_PI / 2), GLKVector3Make(1, 0, 0));
    expectVec(glm::vec3(0, 1, 0), y);
}

TEST(GLKMath, ProjectionsAndLookAtMatchGlm) {
    expectMat(glm::perspective(1.0f, 1.5f, 0.1f, 1000.0f), GLKMatrix4MakePerspective(1.0f, 1.5f, 0.1f, 1000.0f));
    expectMat(glm::perspective(0.3f, 0.75f, 1.0f, 10.0f), GLKMatrix4MakePerspective(0.3f, 0.75f, 1.0f, 10.0f));
    // The bounds are deliberately lopsided so that the offset terms are not zero: here x gets -(6
    // + -4) / (6 - -4) = -0.2. With symmetric bounds, a wrong sign in those terms would pass.
    expectMat(glm::ortho(-4.0f, 6.0f, -1.0f, 2.0f, 0.5f, 50.0f), GLKMatrix4MakeOrtho(-4, 6, -1, 2, 0.5f, 50));
    expectMat(glm::frustum(-1.0f, 2.0f, -0.5f, 1.0f, 0.5f, 100.0f), GLKMatrix4MakeFrustum(-1, 2, -0.5f, 1, 0.5f, 100));

    struct Look {
        glm::vec3 eye, center, up;
    };
    // The second and third up vectors are not perpendicular to the view direction, and the third
    // is not of unit length either, so look-at has to build its own perpendicular unit axes from
    // them.
    const Look looks[] = {
        {{0, 0, 5}, {0, 0, 0}, {0, 1, 0}},
        {{10, 20, -3}, {1, 2, 3}, {0, 1, 0}},
        {{-2, 1, 1}, {4, -3, 0}, {0.2f, 1, 0.1f}},
    };
    for (const Look &l : looks) {
        expectMat(
            glm::lookAt(l.eye, l.center, l.up),
            GLKMatrix4MakeLookAt(l.eye.x, l.eye.y, l.eye.z, l.center.x, l.center.y, l.center.z, l.up.x, l.up.y, l.up.z),
            1e-4f);
    }
}

TEST(GLKMath, TransformingVectorsMatchesGlm) {
    const GLKVector3 vs[] = {GLKVector3Make(0, 0, 0), GLKVector3Make(1, 2, 3), GLKVector3Make(-5, 0.25f, 8)};
    for (const GLKMatrix4 &m : invertibleMatrices()) {
        glm::mat4 g = toGlm(m);
        for (const GLKVector3 &v : vs) {
            glm::vec3 gv = toGlm(v);
            // The plain product treats v as a direction: only the 3x3 block counts and translation
            // has no effect. The next one treats v as a point with w = 1 but does not divide by
            // the resulting w.
            expectVec(glm::mat3(g) * gv, GLKMatrix4MultiplyVector3(m, v), 1e-4f);
            expectVec(glm::vec3(g * glm::vec4(gv, 1)), GLKMatrix4MultiplyVector3WithTranslation(m, v), 1e-4f);
            glm::vec4 h = g * glm::vec4(gv, 1);
            // A perspective matrix sets w to -z, so the origin ends up with w = 0 and has no
            // projection. The point (1, 2, 3) gets w = -3 and is compared after the division.
            if (h.w != 0.0f) expectVec(glm::vec3(h) / h.w, GLKMatrix4MultiplyAndProjectVector3(m, v), 1e-4f);
            // With w at 0.5 the fourth column counts by half, which tells apart code that ignores
            // w and code that takes it for 1.
            GLKVector4 v4 = GLKVector4Make(v.x, v.y, v.z, 0.5f);
            expectVec(g * toGlm(v4), GLKMatrix4MultiplyVector4(m, v4), 1e-4f);
            expectVec(glm::mat3(g) * gv, GLKMatrix3MultiplyVector3(GLKMatrix4GetMatrix3(m), v), 1e-4f);
        }
    }
    GLKMatrix3 a = GLKMatrix4GetMatrix3(invertibleMatrices()[6]);
    GLKMatrix3 b = GLKMatrix3MakeRotation(0.9f, 0, 1, 1);
    expectMat(toGlm(a) * toGlm(b), GLKMatrix3Multiply(a, b));
}

TEST(GLKMath, VectorOperationsMatchGlm) {
    struct Pair {
        glm::vec3 a, b;
    };
    const Pair pairs[] = {
        {{1, 0, 0}, {0, 1, 0}},
        {{1, 2, 3}, {-4, 5, 0.5f}},
        {{0, 0, 0}, {3, -1, 2}},
        {{1e3f, -2e3f, 5}, {1e-3f, 0, 7}},
    };
    for (const Pair &p : pairs) {
        GLKVector3 a = GLKVector3Make(p.a.x, p.a.y, p.a.z), b = GLKVector3Make(p.b.x, p.b.y, p.b.z);
        expectVec(p.a + p.b, GLKVector3Add(a, b));
        expectVec(p.a - p.b, GLKVector3Subtract(a, b));
        expectVec(p.a * 2.5f, GLKVector3MultiplyScalar(a, 2.5f));
        expectVec(-p.a, GLKVector3Negate(a));
        expectVec(glm::cross(p.a, p.b), GLKVector3CrossProduct(a, b));
        EXPECT_NEAR(glm::dot(p.a, p.b), GLKVector3DotProduct(a, b), 1e-3f);
        // The longest vector here measures about 2236, where neighbouring floats are about 2.4e-4
        // apart, so at that size both libraries must arrive at the same float.
        EXPECT_NEAR(glm::length(p.a), GLKVector3Length(a), 1e-4f);
        EXPECT_NEAR(glm::distance(p.a, p.b), GLKVector3Distance(a, b), 1e-3f);
        expectVec(glm::mix(p.a, p.b, 0.3f), GLKVector3Lerp(a, b, 0.3f));
        if (glm::length(p.b) > 0) expectVec(glm::normalize(p.b), GLKVector3Normalize(b));

        glm::vec4 ga(p.a, 2), gb(p.b, -1);
        // The w values 2 and -1 must take part in the four-component dot product: the first pair
        // gives 0 + 2 * -1 = -2. The cross product below ignores them and returns w = 0.
        GLKVector4 a4 = GLKVector4MakeWithVector3(a, 2), b4 = GLKVector4MakeWithVector3(b, -1);
        EXPECT_NEAR(glm::dot(ga, gb), GLKVector4DotProduct(a4, b4), 1e-3f);
        expectVec(glm::mix(ga, gb, 0.75f), GLKVector4Lerp(a4, b4, 0.75f));
        expectVec(glm::normalize(gb), GLKVector4Normalize(b4));
        expectVec(glm::vec4(glm::cross(p.a, p.b), 0), GLKVector4CrossProduct(a4, b4));

        glm::vec2 g2(p.a.x, p.b.y);
        GLKVector2 v2 = GLKVector2Make(p.a.x, p.b.y);
        EXPECT_NEAR(glm::length(g2), GLKVector2Length(v2), 1e-3f);
    }
    // Nothing guards a zero length: the result is NaN, which callers test for.
    GLKVector3 n = GLKVector3Normalize(GLKVector3Make(0, 0, 0));
    EXPECT_TRUE(std::isnan(n.x) && std::isnan(n.y) && std::isnan(n.z));
}

TEST(GLKMath, QuaternionOperationsMatchGlm) {
    const GLKQuaternion qs[] = {
        GLKQuaternionIdentity,
        GLKQuaternionMakeWithAngleAndAxis(0.5f, 0, 1, 0),
        GLKQuaternionMakeWithAngleAndAxis(-2.0f, 0.6f, 0, 0.8f),
        GLKQuaternionMakeWithAngleAndAxis(3.1f, 1, 0, 0),
        GLKQuaternionMake(0.1f, -0.7f, 0.2f, 0.3f), // not of unit length
    };
    const GLKVector3 v = GLKVector3Make(1, -2, 0.5f);
    for (const GLKQuaternion &a : qs) {
        glm::quat ga = toGlm(a);
        expectQuat(glm::conjugate(ga), GLKQuaternionConjugate(a));
        // For unit quaternions the inverse equals the conjugate. Only the last entry separates
        // them: its squared length is 0.63, so its w of 0.3 becomes 0.3 / 0.63, about 0.476.
        expectQuat(glm::inverse(ga), GLKQuaternionInvert(a));
        expectQuat(glm::normalize(ga), GLKQuaternionNormalize(a));
        EXPECT_NEAR(glm::length(ga), GLKQuaternionLength(a), kTol);
        // q (v, 0) q^-1 does not depend on the length of q
        expectVec(glm::normalize(ga) * toGlm(v), GLKQuaternionRotateVector3(a, v));
        // The w of the vector is carried through the rotation unchanged, so 7 must come out as 7.
        GLKVector4 v4 = GLKQuaternionRotateVector4(a, GLKVector4MakeWithVector3(v, 7));
        expectVec(glm::vec4(glm::normalize(ga) * toGlm(v), 7), v4);
        // The expected matrix comes from the normalized quaternion, so the conversion must give a
        // pure rotation even for an input that is not of unit length.
        expectMat(glm::mat4_cast(glm::normalize(ga)), GLKMatrix4MakeWithQuaternion(a));
        expectMat(glm::mat3_cast(glm::normalize(ga)), GLKMatrix3MakeWithQuaternion(a));

        for (const GLKQuaternion &b : qs) {
            glm::quat gb = toGlm(b);
            // The product is compared without normalizing, so lengths multiply: the last entry
            // times itself has length 0.63.
            expectQuat(ga * gb, GLKQuaternionMultiply(a, b));
            // a * b applies b first
            expectVec(glm::normalize(ga) * (glm::normalize(gb) * toGlm(v)),
                      GLKQuaternionRotateVector3(GLKQuaternionMultiply(a, b), v));
        }
    }
    // glm::angleAxis does not normalize its axis, so the axis has to be of unit length already:
    // 0.36 + 0.64 = 1.
    expectQuat(glm::angleAxis(1.3f, glm::vec3(0, 0.6f, 0.8f)), GLKQuaternionMakeWithAngleAndAxis(1.3f, 0, 0.6f, 0.8f));
    expectQuat(glm::angleAxis(1.3f, glm::vec3(0, 0.6f, 0.8f)),
               GLKQuaternionMakeWithAngleAndVector3Axis(1.3f, GLKVector3Make(0, 0.6f, 0.8f)));
    // The quaternion of an angle and axis gives the same matrix as the rotation maker.
    expectMat(toGlm(GLKMatrix4MakeRotation(1.3f, 0, 0.6f, 0.8f)),
              GLKMatrix4MakeWithQuaternion(GLKQuaternionMakeWithAngleAndAxis(1.3f, 0, 0.6f, 0.8f)));
}

TEST(GLKMath, QuaternionAngleAxisSlerpAndMatrixMatchGlm) {
    struct AA {
        float angle;
        glm::vec3 axis;
    };
    const AA aas[] = {{0.5f, {0, 1, 0}}, {2.0f, {0.6f, 0, 0.8f}}, {3.0f, {0, 0, -1}}, {1e-3f, {1, 0, 0}}};
    for (const AA &r : aas) {
        GLKQuaternion q = GLKQuaternionMakeWithAngleAndAxis(r.angle, r.axis.x, r.axis.y, r.axis.z);
        glm::quat g = glm::angleAxis(r.angle, r.axis);
        EXPECT_NEAR(glm::angle(g), GLKQuaternionAngle(q), 1e-3f);
        EXPECT_NEAR(r.angle, GLKQuaternionAngle(q), 1e-3f);
        // At angle 1e-3 the vector part is only about 0.0005 long and must be scaled up some 2000
        // times, so a small error in that length would already break the tolerance.
        expectVec(r.axis, GLKQuaternionAxis(q), 1e-4f);
        // GLM's axis loses precision for tiny angles (1 - w^2 in float)
        if (r.angle > 0.01f) expectVec(glm::axis(g), GLKQuaternionAxis(q), 1e-3f);

        // back from a rotation matrix: the same rotation (q or -q)
        GLKQuaternion back = GLKQuaternionMakeWithMatrix4(GLKMatrix4MakeWithQuaternion(q));
        glm::quat gback = glm::quat_cast(glm::mat4_cast(g));
        // A matrix does not tell q from -q, and each library may settle on either one. A negative
        // dot product means opposite signs, so the expected value is flipped before comparing
        // components.
        float sign = glm::dot(toGlm(back), gback) < 0 ? -1.0f : 1.0f;
        expectQuat(gback * sign, back, 1e-4f);
        back = GLKQuaternionMakeWithMatrix3(GLKMatrix3MakeWithQuaternion(q));
        // For unit quaternions the absolute dot product is 1 exactly when both stand for the same
        // rotation, which makes a sign correction unnecessary.
        EXPECT_NEAR(1.0f, std::fabs(glm::dot(toGlm(back), g)), 1e-4f);
    }
    // The identity: angle 0, and an axis all the same (GLM also answers z).
    EXPECT_EQ(0.0f, GLKQuaternionAngle(GLKQuaternionIdentity));
    expectVec(glm::axis(glm::quat(1, 0, 0, 0)), GLKQuaternionAxis(GLKQuaternionIdentity));
    // Every branch of the matrix-to-quaternion conversion (half turns about each axis).
    for (int axis = 0; axis < 3; axis++) {
        glm::vec3 ax(0);
        ax[axis] = 1;
        // At 3.0 radians the trace of the 3x3 matrix is 1 + 2 cos 3, about -0.98, and w is only
        // about 0.07. Deriving the result from w would be imprecise, so the conversion has to
        // start from the largest diagonal element, which is the one of the turned axis.
        glm::quat g = glm::angleAxis(3.0f, ax);
        // The input matrix is built by GLM, so an error shared by both GLK conversions cannot
        // cancel itself out.
        GLKQuaternion q = GLKQuaternionMakeWithMatrix3(GLKMatrix4GetMatrix3(fromGlm(glm::mat4_cast(g))));
        EXPECT_NEAR(1.0f, std::fabs(glm::dot(toGlm(q), g)), 1e-4f) << axis;
    }

    const GLKQuaternion a = GLKQuaternionMakeWithAngleAndAxis(0.3f, 0, 1, 0);
    const GLKQuaternion bs[] = {
        GLKQuaternionMakeWithAngleAndAxis(2.0f, 0.6f, 0, 0.8f),
        GLKQuaternionMakeWithAngleAndAxis(0.3001f, 0, 1, 0), // nearly equal
        GLKQuaternionMake(-a.x, -a.y, -a.z, -a.w),           // the same rotation, opposite sign
        GLKQuaternionMakeWithAngleAndAxis(5.5f, 1, 0, 0),    // dot < 0: shorter arc
    };
    // The second and third targets bring the angle between the quaternions down to about zero, the
    // third once its sign is flipped. Dividing by the sine of that angle would give NaN, so slerp
    // needs another way of blending there.
    for (const GLKQuaternion &b : bs) {
        for (float t : {0.0f, 0.1f, 0.5f, 1.0f}) {
            glm::quat g = glm::slerp(toGlm(a), toGlm(b), t);
            GLKQuaternion q = GLKQuaternionSlerp(a, b, t);
            // Either sign is accepted, since an implementation may negate the start or the end to
            // take the shorter arc.
            float sign = glm::dot(toGlm(q), g) < 0 ? -1.0f : 1.0f;
            expectQuat(g * sign, q, 1e-4f);
        }
    }
}
