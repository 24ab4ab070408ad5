// GLKMath.h - GLKit-style vector, matrix and quaternion math.
//
// Conventions (the same as GLKit):
//  - angles in radians, right-handed coordinates;
//  - matrices are column-major: m[0..3] is the first column, m[12..14] the
//    translation; mCR names column C, row R (m30 is m[12]);
//  - quaternions are (x, y, z, w) with w the scalar part;
//    GLKQuaternionMultiply(a, b) is the Hamilton product a * b, so the
//    rotation b is applied first;
//  - nothing guards a zero length: normalising a zero vector or quaternion
//    gives NaN components, which callers may test for;
//  - GLKMatrix3Invert / GLKMatrix4Invert report a singular matrix through
//    their flag and then return the identity.
//
// Everything is inline; the header only needs <cmath>.
#pragma once

#include <cmath>

// Anonymous structs inside unions are a compiler extension that GCC and
// Clang both accept; they give the GLKit field names.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#endif

// The structs and v share one storage, so writing x also changes s and v[0]. A plain local holds
// garbage until a Make function or a braced initialiser fills it.
union GLKVector2 {
    struct {
        float x, y;
    };
    struct {
        float s, t;
    };
    float v[2];
};

// Braced initialisers need two pairs, as in {{0.0f, -9.8f, 0.0f}}: the outer pair is for the
// union, the inner one for its first struct.
union GLKVector3 {
    struct {
        float x, y, z;
    };
    struct {
        float r, g, b;
    };
    struct {
        float s, t, p;
    };
    float v[3];
};

// Position, colour and texture names overlap, so a is the same float as w, and q the same as w.
union GLKVector4 {
    struct {
        float x, y, z, w;
    };
    struct {
        float r, g, b, a;
    };
    struct {
        float s, t, p, q;
    };
    float v[4];
};

// Same layout as GLKVector4 but a separate type, so the compiler refuses one where the other is
// expected. The arrays v and q are two names for the same four floats, w being index 3.
union GLKQuaternion {
    struct {
        float x, y, z, w;
    };
    float v[4];
    float q[4];
};

// Element (column c, row r) is m[c * 3 + r]. The fields are declared column by column, so each
// line of names here is a column: m10 is m[3], the top of the second column, not the start of the
// second row.
union GLKMatrix3 {
    struct {
        float m00, m01, m02;
        float m10, m11, m12;
        float m20, m21, m22;
    };
    float m[9];
};

// Element (column c, row r) is m[c * 4 + r]. The last line of names is the fourth column, so m30,
// m31 and m32 hold the translation and m03, m13, m23, m33 form the bottom row.
union GLKMatrix4 {
    struct {
        float m00, m01, m02, m03;
        float m10, m11, m12, m13;
        float m20, m21, m22, m23;
        float m30, m31, m32, m33;
    };
    float m[16];
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// These checks stop the build if padding or an added member changes a size, which would break code
// that treats the values, or arrays of them, as plain runs of floats.
static_assert(sizeof(GLKVector3) == 12, "GLKVector3 must be three packed floats");
static_assert(sizeof(GLKVector4) == 16, "GLKVector4 must be four packed floats");
static_assert(sizeof(GLKQuaternion) == 16, "GLKQuaternion must be four packed floats");
static_assert(sizeof(GLKMatrix3) == 36, "GLKMatrix3 must be nine packed floats");
static_assert(sizeof(GLKMatrix4) == 64, "GLKMatrix4 must be sixteen packed floats");

// The braces fill the named struct, the first member of the union. Reading m is fine at run time,
// but a constant expression may read only the named fields.
inline constexpr GLKMatrix3 GLKMatrix3Identity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
inline constexpr GLKMatrix4 GLKMatrix4Identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
// No rotation is w = 1, not all zeros; an all-zero quaternion has length 0 and turns into NaN when
// normalised.
inline constexpr GLKQuaternion GLKQuaternionIdentity = {{0, 0, 0, 1}};

// The factor in brackets is a constant, so a call costs one multiplication; 90 gives about 1.5708.
inline float GLKMathDegreesToRadians(float degrees) { return degrees * (3.14159265358979323846f / 180.0f); }
inline float GLKMathRadiansToDegrees(float radians) { return radians * (180.0f / 3.14159265358979323846f); }

// ---------------------------------------------------------------------------
// GLKVector2

inline GLKVector2 GLKVector2Make(float x, float y) {
    GLKVector2 r;
    r.x = x;
    r.y = y;
    return r;
}
// The 2 in the parameter is not enforced, since an array parameter is a pointer; the caller must
// supply at least two readable floats. The other MakeWithArray functions work the same way with
// their own counts.
inline GLKVector2 GLKVector2MakeWithArray(const float values[2]) { return GLKVector2Make(values[0], values[1]); }
inline GLKVector2 GLKVector2Negate(GLKVector2 a) { return GLKVector2Make(-a.x, -a.y); }
inline GLKVector2 GLKVector2Add(GLKVector2 a, GLKVector2 b) { return GLKVector2Make(a.x + b.x, a.y + b.y); }
inline GLKVector2 GLKVector2Subtract(GLKVector2 a, GLKVector2 b) { return GLKVector2Make(a.x - b.x, a.y - b.y); }
// Component by component: (2, 3) times (4, 5) is (8, 15). For the scalar product use
// GLKVector2DotProduct.
inline GLKVector2 GLKVector2Multiply(GLKVector2 a, GLKVector2 b) { return GLKVector2Make(a.x * b.x, a.y * b.y); }
// No zero check: a zero in b gives an infinity in that component, or NaN when a is zero there too.
inline GLKVector2 GLKVector2Divide(GLKVector2 a, GLKVector2 b) { return GLKVector2Make(a.x / b.x, a.y / b.y); }
inline GLKVector2 GLKVector2AddScalar(GLKVector2 a, float s) { return GLKVector2Make(a.x + s, a.y + s); }
inline GLKVector2 GLKVector2SubtractScalar(GLKVector2 a, float s) { return GLKVector2Make(a.x - s, a.y - s); }
inline GLKVector2 GLKVector2MultiplyScalar(GLKVector2 a, float s) { return GLKVector2Make(a.x * s, a.y * s); }
inline GLKVector2 GLKVector2DivideScalar(GLKVector2 a, float s) { return GLKVector2Make(a.x / s, a.y / s); }
// Each component is chosen on its own, so the result may equal neither input: (1, 5) and (3, 2)
// give (3, 5). A comparison with NaN is false and picks b, so a NaN in a is dropped while one in b
// is kept.
inline GLKVector2 GLKVector2Maximum(GLKVector2 a, GLKVector2 b) {
    return GLKVector2Make(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y);
}
inline GLKVector2 GLKVector2Minimum(GLKVector2 a, GLKVector2 b) {
    return GLKVector2Make(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y);
}
// Exact comparison without tolerance: values that differ only by rounding are unequal, and a
// vector holding NaN is unequal even to itself.
inline bool GLKVector2AllEqualToVector2(GLKVector2 a, GLKVector2 b) { return a.x == b.x && a.y == b.y; }
inline float GLKVector2DotProduct(GLKVector2 a, GLKVector2 b) { return a.x * b.x + a.y * b.y; }
// The squares are formed in float, so components beyond about 1.8e19 overflow and the length
// becomes infinite.
inline float GLKVector2Length(GLKVector2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }
inline float GLKVector2Distance(GLKVector2 a, GLKVector2 b) { return GLKVector2Length(GLKVector2Subtract(b, a)); }
// One division, then multiplications: (3, 4) has length 5 and gives (0.6, 0.8). For a zero vector
// the factor is infinite, and 0 times infinity is the NaN the callers may test for.
inline GLKVector2 GLKVector2Normalize(GLKVector2 a) { return GLKVector2MultiplyScalar(a, 1.0f / GLKVector2Length(a)); }
// t is not clamped, so values outside 0..1 extrapolate: from 2 to 6 with t = 1.5 gives 8. At t = 1
// rounding may leave the result slightly off b.
inline GLKVector2 GLKVector2Lerp(GLKVector2 a, GLKVector2 b, float t) {
    return GLKVector2Make(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
}

// ---------------------------------------------------------------------------
// GLKVector3

inline GLKVector3 GLKVector3Make(float x, float y, float z) {
    GLKVector3 r;
    r.x = x;
    r.y = y;
    r.z = z;
    return r;
}
inline GLKVector3 GLKVector3MakeWithArray(const float values[3]) {
    return GLKVector3Make(values[0], values[1], values[2]);
}
inline GLKVector3 GLKVector3Negate(GLKVector3 a) { return GLKVector3Make(-a.x, -a.y, -a.z); }
inline GLKVector3 GLKVector3Add(GLKVector3 a, GLKVector3 b) { return GLKVector3Make(a.x + b.x, a.y + b.y, a.z + b.z); }
inline GLKVector3 GLKVector3Subtract(GLKVector3 a, GLKVector3 b) {
    return GLKVector3Make(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline GLKVector3 GLKVector3Multiply(GLKVector3 a, GLKVector3 b) {
    return GLKVector3Make(a.x * b.x, a.y * b.y, a.z * b.z);
}
inline GLKVector3 GLKVector3Divide(GLKVector3 a, GLKVector3 b) {
    return GLKVector3Make(a.x / b.x, a.y / b.y, a.z / b.z);
}
inline GLKVector3 GLKVector3AddScalar(GLKVector3 a, float s) { return GLKVector3Make(a.x + s, a.y + s, a.z + s); }
inline GLKVector3 GLKVector3SubtractScalar(GLKVector3 a, float s) { return GLKVector3Make(a.x - s, a.y - s, a.z - s); }
inline GLKVector3 GLKVector3MultiplyScalar(GLKVector3 a, float s) { return GLKVector3Make(a.x * s, a.y * s, a.z * s); }
inline GLKVector3 GLKVector3DivideScalar(GLKVector3 a, float s) { return GLKVector3Make(a.x / s, a.y / s, a.z / s); }
// Chosen per component, with b taken whenever the comparison is false, as for GLKVector2Maximum;
// the same holds for the minimum below.
inline GLKVector3 GLKVector3Maximum(GLKVector3 a, GLKVector3 b) {
    return GLKVector3Make(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z);
}
inline GLKVector3 GLKVector3Minimum(GLKVector3 a, GLKVector3 b) {
    return GLKVector3Make(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z);
}
inline bool GLKVector3AllEqualToVector3(GLKVector3 a, GLKVector3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
// Exact test of all three components against one value; with s = 0 it accepts -0 as well, but not
// a tiny rounding residue.
inline bool GLKVector3AllEqualToScalar(GLKVector3 a, float s) { return a.x == s && a.y == s && a.z == s; }
inline float GLKVector3DotProduct(GLKVector3 a, GLKVector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float GLKVector3Length(GLKVector3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// The order of the subtraction does not matter here, because the length ignores the sign.
inline float GLKVector3Distance(GLKVector3 a, GLKVector3 b) { return GLKVector3Length(GLKVector3Subtract(b, a)); }
inline GLKVector3 GLKVector3Normalize(GLKVector3 a) { return GLKVector3MultiplyScalar(a, 1.0f / GLKVector3Length(a)); }
// Right-handed: (1, 0, 0) cross (0, 1, 0) is (0, 0, 1), and swapping the arguments flips the sign.
// Parallel or zero inputs give the zero vector, so normalising the result without a check can give
// NaN.
inline GLKVector3 GLKVector3CrossProduct(GLKVector3 a, GLKVector3 b) {
    return GLKVector3Make(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline GLKVector3 GLKVector3Lerp(GLKVector3 a, GLKVector3 b, float t) {
    return GLKVector3Make(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
}
// The projection of a onto the direction of b.
inline GLKVector3 GLKVector3Project(GLKVector3 a, GLKVector3 b) {
    // Dividing by b·b instead of normalising b avoids a square root: a = (3, 4, 0) and b = (2, 0,
    // 0) give 6 / 4 = 1.5 and so (3, 0, 0). A zero b gives NaN.
    return GLKVector3MultiplyScalar(b, GLKVector3DotProduct(a, b) / GLKVector3DotProduct(b, b));
}

// ---------------------------------------------------------------------------
// GLKVector4

inline GLKVector4 GLKVector4Make(float x, float y, float z, float w) {
    GLKVector4 r;
    r.x = x;
    r.y = y;
    r.z = z;
    r.w = w;
    return r;
}
inline GLKVector4 GLKVector4MakeWithArray(const float values[4]) {
    return GLKVector4Make(values[0], values[1], values[2], values[3]);
}
// Under a matrix, w = 1 makes the vector a point that the translation moves, and w = 0 a direction
// that it leaves alone.
inline GLKVector4 GLKVector4MakeWithVector3(GLKVector3 v, float w) { return GLKVector4Make(v.x, v.y, v.z, w); }
inline GLKVector4 GLKVector4Negate(GLKVector4 a) { return GLKVector4Make(-a.x, -a.y, -a.z, -a.w); }
inline GLKVector4 GLKVector4Add(GLKVector4 a, GLKVector4 b) {
    return GLKVector4Make(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}
inline GLKVector4 GLKVector4Subtract(GLKVector4 a, GLKVector4 b) {
    return GLKVector4Make(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
}
inline GLKVector4 GLKVector4Multiply(GLKVector4 a, GLKVector4 b) {
    return GLKVector4Make(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w);
}
inline GLKVector4 GLKVector4Divide(GLKVector4 a, GLKVector4 b) {
    return GLKVector4Make(a.x / b.x, a.y / b.y, a.z / b.z, a.w / b.w);
}
inline GLKVector4 GLKVector4AddScalar(GLKVector4 a, float s) {
    return GLKVector4Make(a.x + s, a.y + s, a.z + s, a.w + s);
}
inline GLKVector4 GLKVector4SubtractScalar(GLKVector4 a, float s) {
    return GLKVector4Make(a.x - s, a.y - s, a.z - s, a.w - s);
}
inline GLKVector4 GLKVector4MultiplyScalar(GLKVector4 a, float s) {
    return GLKVector4Make(a.x * s, a.y * s, a.z * s, a.w * s);
}
inline GLKVector4 GLKVector4DivideScalar(GLKVector4 a, float s) {
    return GLKVector4Make(a.x / s, a.y / s, a.z / s, a.w / s);
}
inline GLKVector4 GLKVector4Maximum(GLKVector4 a, GLKVector4 b) {
    return GLKVector4Make(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z, a.w > b.w ? a.w : b.w);
}
inline GLKVector4 GLKVector4Minimum(GLKVector4 a, GLKVector4 b) {
    return GLKVector4Make(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z, a.w < b.w ? a.w : b.w);
}
inline bool GLKVector4AllEqualToVector4(GLKVector4 a, GLKVector4 b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
inline float GLKVector4DotProduct(GLKVector4 a, GLKVector4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
// w counts like the other components, so a point stored with w = 1 does not give its distance from
// the origin.
inline float GLKVector4Length(GLKVector4 a) { return std::sqrt(GLKVector4DotProduct(a, a)); }
inline float GLKVector4Distance(GLKVector4 a, GLKVector4 b) { return GLKVector4Length(GLKVector4Subtract(b, a)); }
// Divides by the four-component length, which is not the perspective divide by w: (0, 3, 0, 4)
// becomes (0, 0.6, 0, 0.8).
inline GLKVector4 GLKVector4Normalize(GLKVector4 a) { return GLKVector4MultiplyScalar(a, 1.0f / GLKVector4Length(a)); }
// Cross product of the x, y, z parts; w of the result is 0.
inline GLKVector4 GLKVector4CrossProduct(GLKVector4 a, GLKVector4 b) {
    return GLKVector4Make(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f);
}
inline GLKVector4 GLKVector4Lerp(GLKVector4 a, GLKVector4 b, float t) {
    return GLKVector4Make(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t);
}

// ---------------------------------------------------------------------------
// GLKMatrix3

inline GLKMatrix3 GLKMatrix3Make(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
                                 float m22) {
    // The arguments run column by column, so a matrix written out here as it looks on paper comes
    // out transposed.
    GLKMatrix3 r = {{m00, m01, m02, m10, m11, m12, m20, m21, m22}};
    return r;
}
inline GLKMatrix3 GLKMatrix3MakeWithArray(const float values[9]) {
    GLKMatrix3 r;
    for (int i = 0; i < 9; i++) r.m[i] = values[i];
    return r;
}
// Swaps rows and columns, m[1] taking a.m[3] and so on. For a pure rotation the transpose is also
// the inverse, without the cost of GLKMatrix3Invert.
inline GLKMatrix3 GLKMatrix3Transpose(GLKMatrix3 a) {
    return GLKMatrix3Make(a.m[0], a.m[3], a.m[6], a.m[1], a.m[4], a.m[7], a.m[2], a.m[5], a.m[8]);
}
inline GLKMatrix3 GLKMatrix3MakeScale(float sx, float sy, float sz) {
    return GLKMatrix3Make(sx, 0, 0, 0, sy, 0, 0, 0, sz);
}
// Rotation by radians about the axis (x, y, z); the axis is normalised.
inline GLKMatrix3 GLKMatrix3MakeRotation(float radians, float x, float y, float z) {
    // A zero axis makes v NaN, and with it every entry of the matrix, even for an angle of 0,
    // because k * v is still NaN.
    GLKVector3 v = GLKVector3Normalize(GLKVector3Make(x, y, z));
    // The entries are c times the identity, plus k times the products of the axis components, plus
    // s times the cross-product terms. A quarter turn about z has c = 0 and s = 1, so the first
    // column is (0, 1, 0): x is turned onto y.
    float c = std::cos(radians), s = std::sin(radians), k = 1.0f - c;
    return GLKMatrix3Make(c + k * v.x * v.x, k * v.x * v.y + v.z * s, k * v.x * v.z - v.y * s, k * v.x * v.y - v.z * s,
                          c + k * v.y * v.y, k * v.y * v.z + v.x * s, k * v.x * v.z + v.y * s, k * v.y * v.z - v.x * s,
                          c + k * v.z * v.z);
}
inline GLKMatrix3 GLKMatrix3Multiply(GLKMatrix3 a, GLKMatrix3 b) {
    GLKMatrix3 r;
    // Column c of the result is a applied to column c of b, so on a vector b acts first and a
    // second.
    for (int c = 0; c < 3; c++)
        for (int row = 0; row < 3; row++)
            r.m[c * 3 + row] = a.m[row] * b.m[c * 3] + a.m[3 + row] * b.m[c * 3 + 1] + a.m[6 + row] * b.m[c * 3 + 2];
    return r;
}
// v is a column vector, so each result component uses one row of a, whose entries lie three apart
// in m.
inline GLKVector3 GLKMatrix3MultiplyVector3(GLKMatrix3 a, GLKVector3 v) {
    return GLKVector3Make(a.m[0] * v.x + a.m[3] * v.y + a.m[6] * v.z, a.m[1] * v.x + a.m[4] * v.y + a.m[7] * v.z,
                          a.m[2] * v.x + a.m[5] * v.y + a.m[8] * v.z);
}
// Inverse; on a singular matrix *isInvertible becomes false and the identity
// is returned. isInvertible may be null.
inline GLKMatrix3 GLKMatrix3Invert(GLKMatrix3 a, bool *isInvertible) {
    const float *m = a.m;
    // c0, c1 and c2 are cofactors that serve twice: weighted with the first row of a they give the
    // determinant, and they are also the first column of the inverse before scaling. The products
    // are taken in double because float products can cancel almost completely.
    double c0 = (double)m[4] * m[8] - (double)m[7] * m[5];
    double c1 = (double)m[7] * m[2] - (double)m[1] * m[8];
    double c2 = (double)m[1] * m[5] - (double)m[4] * m[2];
    double det = m[0] * c0 + m[3] * c1 + m[6] * c2;
    GLKMatrix3 r;
    // Only an exact zero counts as singular, so a nearly singular matrix is still inverted and can
    // give very large entries. The isfinite test catches NaN or infinite input.
    bool ok = det != 0.0 && std::isfinite(det);
    if (ok) {
        double inv = 1.0 / det;
        // The cofactors are already transposed and in the column order of r.m, so the loop below
        // only has to scale them.
        double e[9] = {
            c0,
            c1,
            c2,
            (double)m[6] * m[5] - (double)m[3] * m[8],
            (double)m[0] * m[8] - (double)m[6] * m[2],
            (double)m[3] * m[2] - (double)m[0] * m[5],
            (double)m[3] * m[7] - (double)m[6] * m[4],
            (double)m[6] * m[1] - (double)m[0] * m[7],
            (double)m[0] * m[4] - (double)m[3] * m[1],
        };
        for (int i = 0; i < 9; i++) {
            // A tiny determinant can give entries beyond the float range. Scaling x by 1e-39 has a
            // non-zero determinant, but its inverse needs 1e39, which a float cannot hold; the
            // matrix is then reported as not invertible.
            r.m[i] = (float)(e[i] * inv);
            if (!std::isfinite(r.m[i])) ok = false;
        }
    }
    // Replaces the whole result, since r is unset when the determinant was rejected and may hold
    // infinities when the narrowing failed.
    if (!ok) r = GLKMatrix3Identity;
    // A caller that passes null cannot tell this fallback from the true inverse of an identity
    // matrix.
    if (isInvertible) *isInvertible = ok;
    return r;
}
// This is the matrix that keeps normals perpendicular under uneven scaling: for a scale of (2, 1,
// 1) it scales normals by (0.5, 1, 1). On a singular input it is the identity, which transposing
// leaves unchanged.
inline GLKMatrix3 GLKMatrix3InvertAndTranspose(GLKMatrix3 a, bool *isInvertible) {
    return GLKMatrix3Transpose(GLKMatrix3Invert(a, isInvertible));
}

// ---------------------------------------------------------------------------
// GLKMatrix4

inline GLKMatrix4 GLKMatrix4Make(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                                 float m20, float m21, float m22, float m23, float m30, float m31, float m32,
                                 float m33) {
    // Column order again: m30, m31 and m32, near the end of the list, are the translation.
    GLKMatrix4 r = {{m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33}};
    return r;
}
inline GLKMatrix4 GLKMatrix4MakeWithArray(const float values[16]) {
    GLKMatrix4 r;
    for (int i = 0; i < 16; i++) r.m[i] = values[i];
    return r;
}
inline GLKMatrix4 GLKMatrix4Transpose(GLKMatrix4 a) {
    // Writes to a separate matrix, because transposing in place this way would overwrite entries
    // that are still to be read.
    GLKMatrix4 r;
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++) r.m[c * 4 + row] = a.m[row * 4 + c];
    return r;
}
inline GLKMatrix4 GLKMatrix4MakeAndTranspose(float m00, float m01, float m02, float m03, float m10, float m11,
                                             float m12, float m13, float m20, float m21, float m22, float m23,
                                             float m30, float m31, float m32, float m33) {
    // Lets a matrix be written row by row as on paper: the fourth argument, the end of the first
    // row, lands in m[12], the x translation.
    return GLKMatrix4Transpose(
        GLKMatrix4Make(m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33));
}
inline GLKMatrix4 GLKMatrix4MakeWithArrayAndTranspose(const float values[16]) {
    return GLKMatrix4Transpose(GLKMatrix4MakeWithArray(values));
}
inline GLKMatrix4 GLKMatrix4MakeWithColumns(GLKVector4 c0, GLKVector4 c1, GLKVector4 c2, GLKVector4 c3) {
    return GLKMatrix4Make(c0.x, c0.y, c0.z, c0.w, c1.x, c1.y, c1.z, c1.w, c2.x, c2.y, c2.z, c2.w, c3.x, c3.y, c3.z,
                          c3.w);
}
inline GLKMatrix4 GLKMatrix4MakeWithRows(GLKVector4 r0, GLKVector4 r1, GLKVector4 r2, GLKVector4 r3) {
    // Places the rows as columns first and lets the transpose turn them, so the index arithmetic
    // stays in one place.
    return GLKMatrix4Transpose(GLKMatrix4MakeWithColumns(r0, r1, r2, r3));
}
inline GLKVector4 GLKMatrix4GetColumn(GLKMatrix4 a, int column) {
    // column must be 0 to 3 and is not checked; column 3, the translation, starts at m[12].
    return GLKVector4Make(a.m[column * 4], a.m[column * 4 + 1], a.m[column * 4 + 2], a.m[column * 4 + 3]);
}
inline GLKVector4 GLKMatrix4GetRow(GLKMatrix4 a, int row) {
    // Entries of one row lie four apart: row 1 is m[1], m[5], m[9], m[13].
    return GLKVector4Make(a.m[row], a.m[4 + row], a.m[8 + row], a.m[12 + row]);
}
inline GLKMatrix4 GLKMatrix4SetColumn(GLKMatrix4 a, int column, GLKVector4 v) {
    // a is the function's own copy, so the caller's matrix stays as it was and only the returned
    // one has the new column. GLKMatrix4SetRow works the same way.
    for (int i = 0; i < 4; i++) a.m[column * 4 + i] = v.v[i];
    return a;
}
inline GLKMatrix4 GLKMatrix4SetRow(GLKMatrix4 a, int row, GLKVector4 v) {
    for (int i = 0; i < 4; i++) a.m[i * 4 + row] = v.v[i];
    return a;
}
// The upper-left 3 x 3 part.
inline GLKMatrix3 GLKMatrix4GetMatrix3(GLKMatrix4 a) {
    // Skips m[3], m[7], m[11] and the last column, so translation and any projective row are
    // dropped while scale and shear stay.
    return GLKMatrix3Make(a.m[0], a.m[1], a.m[2], a.m[4], a.m[5], a.m[6], a.m[8], a.m[9], a.m[10]);
}
inline GLKMatrix4 GLKMatrix4MakeTranslation(float tx, float ty, float tz) {
    GLKMatrix4 r = GLKMatrix4Identity;
    r.m[12] = tx;
    r.m[13] = ty;
    r.m[14] = tz;
    return r;
}
inline GLKMatrix4 GLKMatrix4MakeScale(float sx, float sy, float sz) {
    GLKMatrix4 r = GLKMatrix4Identity;
    r.m[0] = sx;
    r.m[5] = sy;
    r.m[10] = sz;
    return r;
}
// Rotation by radians about the axis (x, y, z); the axis is normalised.
inline GLKMatrix4 GLKMatrix4MakeRotation(float radians, float x, float y, float z) {
    GLKMatrix3 r = GLKMatrix3MakeRotation(radians, x, y, z);
    // Widens the 3 x 3 rotation by a zero bottom row and a last column of (0, 0, 0, 1), so nothing
    // is translated.
    return GLKMatrix4Make(r.m[0], r.m[1], r.m[2], 0, r.m[3], r.m[4], r.m[5], 0, r.m[6], r.m[7], r.m[8], 0, 0, 0, 0, 1);
}
// A positive angle turns y towards z here, z towards x in the Y version and x towards y in the Z
// version.
inline GLKMatrix4 GLKMatrix4MakeXRotation(float radians) { return GLKMatrix4MakeRotation(radians, 1, 0, 0); }
inline GLKMatrix4 GLKMatrix4MakeYRotation(float radians) { return GLKMatrix4MakeRotation(radians, 0, 1, 0); }
inline GLKMatrix4 GLKMatrix4MakeZRotation(float radians) { return GLKMatrix4MakeRotation(radians, 0, 0, 1); }

inline GLKMatrix4 GLKMatrix4Multiply(GLKMatrix4 a, GLKMatrix4 b) {
    GLKMatrix4 r;
    // b acts first, so the order matters: translation by 5 times scale by 2 takes x = 1 to 7,
    // while scale times translation takes it to 12.
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++)
            r.m[c * 4 + row] = a.m[row] * b.m[c * 4] + a.m[4 + row] * b.m[c * 4 + 1] + a.m[8 + row] * b.m[c * 4 + 2] +
                               a.m[12 + row] * b.m[c * 4 + 3];
    return r;
}
inline GLKMatrix4 GLKMatrix4Add(GLKMatrix4 a, GLKMatrix4 b) {
    for (int i = 0; i < 16; i++) a.m[i] += b.m[i];
    return a;
}
inline GLKMatrix4 GLKMatrix4Subtract(GLKMatrix4 a, GLKMatrix4 b) {
    for (int i = 0; i < 16; i++) a.m[i] -= b.m[i];
    return a;
}
// a * translation(tx, ty, tz)
inline GLKMatrix4 GLKMatrix4Translate(GLKMatrix4 a, float tx, float ty, float tz) {
    // Only the last column changes, so no full product is needed. The offset passes through a
    // first: if a scales by 2, a tx of 3 moves the result by 6.
    for (int row = 0; row < 4; row++) a.m[12 + row] += a.m[row] * tx + a.m[4 + row] * ty + a.m[8 + row] * tz;
    return a;
}
inline GLKMatrix4 GLKMatrix4TranslateWithVector3(GLKMatrix4 a, GLKVector3 t) {
    return GLKMatrix4Translate(a, t.x, t.y, t.z);
}
// a * scale(sx, sy, sz)
inline GLKMatrix4 GLKMatrix4Scale(GLKMatrix4 a, float sx, float sy, float sz) {
    // Only the first three columns are scaled and the translation in a stays. With a translation
    // of 10 and a scale of 2, x = 1 goes to 12, the scale acting before a.
    for (int row = 0; row < 4; row++) {
        a.m[row] *= sx;
        a.m[4 + row] *= sy;
        a.m[8 + row] *= sz;
    }
    return a;
}
inline GLKMatrix4 GLKMatrix4ScaleWithVector3(GLKMatrix4 a, GLKVector3 s) { return GLKMatrix4Scale(a, s.x, s.y, s.z); }
// a * rotation(radians, axis)
inline GLKMatrix4 GLKMatrix4Rotate(GLKMatrix4 a, float radians, float x, float y, float z) {
    // The rotation acts before a, so it turns about the local axes and origin of a. A zero axis
    // fills the upper-left part with NaN.
    return GLKMatrix4Multiply(a, GLKMatrix4MakeRotation(radians, x, y, z));
}
inline GLKMatrix4 GLKMatrix4RotateWithVector3(GLKMatrix4 a, float radians, GLKVector3 axis) {
    return GLKMatrix4Rotate(a, radians, axis.x, axis.y, axis.z);
}
inline GLKMatrix4 GLKMatrix4RotateX(GLKMatrix4 a, float radians) {
    return GLKMatrix4Multiply(a, GLKMatrix4MakeXRotation(radians));
}
inline GLKMatrix4 GLKMatrix4RotateY(GLKMatrix4 a, float radians) {
    return GLKMatrix4Multiply(a, GLKMatrix4MakeYRotation(radians));
}
inline GLKMatrix4 GLKMatrix4RotateZ(GLKMatrix4 a, float radians) {
    return GLKMatrix4Multiply(a, GLKMatrix4MakeZRotation(radians));
}

// Perspective projection (OpenGL clip space, depth -1..1).
inline GLKMatrix4 GLKMatrix4MakePerspective(float fovyRadians, float aspect, float nearZ, float farZ) {
    // The cotangent of half the vertical angle is the y scale: a 90 degree view gives 1. Dividing
    // it by aspect, width over height, gives the x scale and keeps shapes undistorted.
    float cotan = 1.0f / std::tan(fovyRadians / 2.0f);
    // The -1 in the third column makes w = -z, so the eye looks down negative z. With nearZ 1 and
    // farZ 3 the depth entries are -2 and -3: z = -1 gives -1 / 1 = -1, and z = -3 gives 3 / 3 =
    // 1. Equal planes or a zero aspect divide by zero.
    return GLKMatrix4Make(cotan / aspect, 0, 0, 0, 0, cotan, 0, 0, 0, 0, (farZ + nearZ) / (nearZ - farZ), -1, 0, 0,
                          (2.0f * farZ * nearZ) / (nearZ - farZ), 0);
}
inline GLKMatrix4 GLKMatrix4MakeFrustum(float left, float right, float bottom, float top, float nearZ, float farZ) {
    // The bounds are measured on the near plane, and each pair must differ because all three spans
    // are divisors. When left = -right and bottom = -top, the offsets in the third column vanish
    // and the view is centred.
    float rl = right - left, tb = top - bottom, fn = farZ - nearZ;
    return GLKMatrix4Make(2.0f * nearZ / rl, 0, 0, 0, 0, 2.0f * nearZ / tb, 0, 0, (right + left) / rl,
                          (top + bottom) / tb, -(farZ + nearZ) / fn, -1, 0, 0, -2.0f * farZ * nearZ / fn, 0);
}
inline GLKMatrix4 GLKMatrix4MakeOrtho(float left, float right, float bottom, float top, float nearZ, float farZ) {
    // w stays 1, so size does not depend on depth. With left 0 and right 800 the x scale is 0.0025
    // and the offset -1, taking 0 to -1 and 800 to 1. Each pair of bounds must differ.
    float rl = right - left, tb = top - bottom, fn = farZ - nearZ;
    return GLKMatrix4Make(2.0f / rl, 0, 0, 0, 0, 2.0f / tb, 0, 0, 0, 0, -2.0f / fn, 0, -(right + left) / rl,
                          -(top + bottom) / tb, -(farZ + nearZ) / fn, 1);
}
// View matrix of an eye looking at a centre, with up as the rough up direction.
inline GLKMatrix4 GLKMatrix4MakeLookAt(float eyeX, float eyeY, float eyeZ, float centerX, float centerY, float centerZ,
                                       float upX, float upY, float upZ) {
    GLKVector3 eye = GLKVector3Make(eyeX, eyeY, eyeZ);
    // Points from the centre back to the eye, because the view looks down its negative z axis. An
    // eye placed at the centre gives NaN.
    GLKVector3 n = GLKVector3Normalize(GLKVector3Subtract(eye, GLKVector3Make(centerX, centerY, centerZ)));
    // up need not be perpendicular to the view direction, but it must not be parallel to it: the
    // cross product would be zero and the normalised u NaN.
    GLKVector3 u = GLKVector3Normalize(GLKVector3CrossProduct(GLKVector3Make(upX, upY, upZ), n));
    // n and u are perpendicular unit vectors, so v already has unit length.
    GLKVector3 v = GLKVector3CrossProduct(n, u);
    // u, v and n are laid out as rows, which inverts the camera's rotation, and the last column
    // brings the eye to the origin. With the eye at (0, 0, 5) looking at the origin and y up, the
    // translation is (0, 0, -5), so the origin appears 5 units ahead.
    return GLKMatrix4Make(u.x, v.x, n.x, 0, u.y, v.y, n.y, 0, u.z, v.z, n.z, 0, -GLKVector3DotProduct(u, eye),
                          -GLKVector3DotProduct(v, eye), -GLKVector3DotProduct(n, eye), 1);
}

// Inverse; on a singular matrix *isInvertible becomes false and the identity
// is returned. isInvertible may be null. Cofactors are formed in double
// precision so that exactly singular float input is recognised.
inline GLKMatrix4 GLKMatrix4Invert(GLKMatrix4 a, bool *isInvertible) {
    double m[16];
    for (int i = 0; i < 16; i++) m[i] = a.m[i];
    double inv[16];
    // inv collects the signed cofactors already transposed and in the same column order as m, so
    // dividing each entry by the determinant completes the inverse. An index or sign changed in
    // one term spoils the result without any error being reported.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];
    // Reuses four finished cofactors: the first column of m against the first row of inv gives the
    // determinant.
    double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];

    GLKMatrix4 r;
    // As in the 3 x 3 version, only an exact zero or a non-finite value is refused; a nearly
    // singular matrix passes.
    bool ok = det != 0.0 && std::isfinite(det);
    if (ok) {
        double s = 1.0 / det;
        for (int i = 0; i < 16; i++) {
            // The scaling is done in double and the result narrowed to float, where an entry too
            // large for a float becomes non-finite and fails the whole inversion.
            r.m[i] = (float)(inv[i] * s);
            if (!std::isfinite(r.m[i])) ok = false;
        }
    }
    if (!ok) r = GLKMatrix4Identity;
    if (isInvertible) *isInvertible = ok;
    return r;
}
inline GLKMatrix4 GLKMatrix4InvertAndTranspose(GLKMatrix4 a, bool *isInvertible) {
    return GLKMatrix4Transpose(GLKMatrix4Invert(a, isInvertible));
}

// a * (v, 0): direction, no translation.
inline GLKVector3 GLKMatrix4MultiplyVector3(GLKMatrix4 a, GLKVector3 v) {
    // Scale and shear still apply, so a unit direction may come back with another length. Surface
    // normals under uneven scale need the inverse transpose instead.
    return GLKVector3Make(a.m[0] * v.x + a.m[4] * v.y + a.m[8] * v.z, a.m[1] * v.x + a.m[5] * v.y + a.m[9] * v.z,
                          a.m[2] * v.x + a.m[6] * v.y + a.m[10] * v.z);
}
// a * (v, 1) without the divide by w.
inline GLKVector3 GLKMatrix4MultiplyVector3WithTranslation(GLKMatrix4 a, GLKVector3 v) {
    // The bottom row of a is ignored, which is exact while that row is (0, 0, 0, 1). For a
    // projection use GLKMatrix4MultiplyAndProjectVector3.
    return GLKVector3Make(a.m[0] * v.x + a.m[4] * v.y + a.m[8] * v.z + a.m[12],
                          a.m[1] * v.x + a.m[5] * v.y + a.m[9] * v.z + a.m[13],
                          a.m[2] * v.x + a.m[6] * v.y + a.m[10] * v.z + a.m[14]);
}
inline GLKVector4 GLKMatrix4MultiplyVector4(GLKMatrix4 a, GLKVector4 v) {
    return GLKVector4Make(a.m[0] * v.x + a.m[4] * v.y + a.m[8] * v.z + a.m[12] * v.w,
                          a.m[1] * v.x + a.m[5] * v.y + a.m[9] * v.z + a.m[13] * v.w,
                          a.m[2] * v.x + a.m[6] * v.y + a.m[10] * v.z + a.m[14] * v.w,
                          a.m[3] * v.x + a.m[7] * v.y + a.m[11] * v.z + a.m[15] * v.w);
}
// a * (v, 1) divided by the resulting w (a w of 0 gives infinities).
inline GLKVector3 GLKMatrix4MultiplyAndProjectVector3(GLKMatrix4 a, GLKVector3 v) {
    GLKVector4 r = GLKMatrix4MultiplyVector4(a, GLKVector4Make(v.x, v.y, v.z, 1.0f));
    // With the near 1, far 3 projection, (0, 0, -2) gives z = 1 and w = 2, hence a depth of 0.5.
    // For a point behind the eye w is negative and the divide flips the signs; a caller that must
    // tell such points apart needs w from GLKMatrix4MultiplyVector4.
    return GLKVector3MultiplyScalar(GLKVector3Make(r.x, r.y, r.z), 1.0f / r.w);
}

// ---------------------------------------------------------------------------
// GLKQuaternion

inline GLKQuaternion GLKQuaternionMake(float x, float y, float z, float w) {
    // w comes last, while many written formulas put the scalar part first.
    GLKQuaternion r;
    r.x = x;
    r.y = y;
    r.z = z;
    r.w = w;
    return r;
}
inline GLKQuaternion GLKQuaternionMakeWithVector3(GLKVector3 v, float scalar) {
    return GLKQuaternionMake(v.x, v.y, v.z, scalar);
}
inline GLKQuaternion GLKQuaternionMakeWithArray(const float values[4]) {
    return GLKQuaternionMake(values[0], values[1], values[2], values[3]);
}
// Rotation by radians about (x, y, z); the axis is expected to be of unit length.
inline GLKQuaternion GLKQuaternionMakeWithAngleAndAxis(float radians, float x, float y, float z) {
    // Half the angle is used because a rotation applies the quaternion on both sides of the
    // vector. A quarter turn about z is about (0, 0, 0.7071, 0.7071). An axis of another length
    // changes the angle as well as the length, so normalising afterwards does not repair it.
    float s = std::sin(radians * 0.5f);
    return GLKQuaternionMake(s * x, s * y, s * z, std::cos(radians * 0.5f));
}
inline GLKQuaternion GLKQuaternionMakeWithAngleAndVector3Axis(float radians, GLKVector3 axis) {
    return GLKQuaternionMakeWithAngleAndAxis(radians, axis.x, axis.y, axis.z);
}
inline GLKQuaternion GLKQuaternionAdd(GLKQuaternion a, GLKQuaternion b) {
    return GLKQuaternionMake(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}
inline GLKQuaternion GLKQuaternionSubtract(GLKQuaternion a, GLKQuaternion b) {
    return GLKQuaternionMake(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
}
// Hamilton product a * b (b's rotation first, then a's).
inline GLKQuaternion GLKQuaternionMultiply(GLKQuaternion a, GLKQuaternion b) {
    // The order matters except for turns about a shared axis. Two quarter turns about z, each (0,
    // 0, 0.7071, 0.7071), give z = 1 and w = 0, a half turn.
    return GLKQuaternionMake(
        a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
        a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}
inline float GLKQuaternionLength(GLKQuaternion a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z + a.w * a.w); }
// For a unit quaternion this is already the inverse; for any other length use GLKQuaternionInvert.
inline GLKQuaternion GLKQuaternionConjugate(GLKQuaternion a) { return GLKQuaternionMake(-a.x, -a.y, -a.z, a.w); }
// conjugate / |a|^2 (a zero quaternion gives NaN components)
inline GLKQuaternion GLKQuaternionInvert(GLKQuaternion a) {
    float s = 1.0f / (a.x * a.x + a.y * a.y + a.z * a.z + a.w * a.w);
    return GLKQuaternionMake(-a.x * s, -a.y * s, -a.z * s, a.w * s);
}
inline GLKQuaternion GLKQuaternionNormalize(GLKQuaternion a) {
    float s = 1.0f / GLKQuaternionLength(a);
    return GLKQuaternionMake(a.x * s, a.y * s, a.z * s, a.w * s);
}
// Rotation angle in radians, 2 acos(w), in [0, 2 pi]; a unit quaternion is expected.
inline float GLKQuaternionAngle(GLKQuaternion a) {
    // Rounding can leave w slightly above 1 or below -1, where acos would return NaN. A NaN w
    // fails both comparisons and passes through.
    float w = a.w > 1.0f ? 1.0f : (a.w < -1.0f ? -1.0f : a.w);
    // A negative w gives an angle above pi: w = -1 gives 2 pi, the same orientation as no
    // rotation.
    return 2.0f * std::acos(w);
}
// Unit rotation axis; (0, 0, 1) when the rotation has no axis (angle 0).
inline GLKVector3 GLKQuaternionAxis(GLKQuaternion a) {
    float len = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    // Written as a negated comparison so that a NaN length also takes the fallback axis instead of
    // reaching the division.
    if (!(len > 0.0f)) return GLKVector3Make(0, 0, 1);
    return GLKVector3Make(a.x / len, a.y / len, a.z / len);
}
// The vector part of a * (v, 0) * a^-1; a need not be of unit length.
inline GLKVector3 GLKQuaternionRotateVector3(GLKQuaternion a, GLKVector3 v) {
    // The vector travels as a quaternion with w = 0. Dividing by the squared length in
    // GLKQuaternionInvert cancels the length of a, but a zero quaternion still gives NaN. A
    // quarter turn about z takes (1, 0, 0) to (0, 1, 0).
    GLKQuaternion r =
        GLKQuaternionMultiply(GLKQuaternionMultiply(a, GLKQuaternionMake(v.x, v.y, v.z, 0.0f)), GLKQuaternionInvert(a));
    return GLKVector3Make(r.x, r.y, r.z);
}
inline GLKVector4 GLKQuaternionRotateVector4(GLKQuaternion a, GLKVector4 v) {
    GLKQuaternion r =
        GLKQuaternionMultiply(GLKQuaternionMultiply(a, GLKQuaternionMake(v.x, v.y, v.z, 0.0f)), GLKQuaternionInvert(a));
    // w is copied from the input, so a point stays a point and a direction a direction.
    return GLKVector4Make(r.x, r.y, r.z, v.w);
}
// Spherical interpolation from a (t = 0) to b (t = 1) along the shorter arc;
// nearly equal rotations are interpolated linearly and normalised.
inline GLKQuaternion GLKQuaternionSlerp(GLKQuaternion a, GLKQuaternion b, float t) {
    // For unit inputs this is the cosine of the angle between the two quaternions, which is half
    // the rotation angle between them. Other lengths would spoil both the threshold and the acos
    // below.
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation, and a negative d means b lies on the far side. Negating b
    // takes the shorter way, so at t = 1 the result is then -b: the same orientation with opposite
    // signs.
    if (d < 0.0f) {
        b = GLKQuaternionMake(-b.x, -b.y, -b.z, -b.w);
        d = -d;
    }
    float ka, kb;
    // At 0.9995 theta is about 0.032, and closer still the division by sin(theta) loses precision
    // and ends as 0 / 0. The branch also takes a d that rounding pushed above 1, for which acos
    // would give NaN.
    if (d > 0.9995f) {
        ka = 1.0f - t;
        kb = t;
        GLKQuaternion r =
            GLKQuaternionMake(a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb, a.w * ka + b.w * kb);
        // The straight blend cuts inside the unit sphere, so its length is slightly below 1 until
        // it is normalised.
        return GLKQuaternionNormalize(r);
    }
    float theta = std::acos(d);
    float s = std::sin(theta);
    // The weights are 1 and 0 at t = 0, and 0 and 1 at t = 1. With theta at 90 degrees and t = 0.5
    // both are about 0.7071. Unit inputs give a unit result, so nothing is normalised here.
    ka = std::sin((1.0f - t) * theta) / s;
    kb = std::sin(t * theta) / s;
    return GLKQuaternionMake(a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb, a.w * ka + b.w * kb);
}
// Rotation quaternion of the rotation part of a matrix (assumed orthonormal).
inline GLKQuaternion GLKQuaternionMakeWithMatrix3(GLKMatrix3 a) {
    const float *m = a.m; // m[c*3 + r]
    // For a rotation the trace is 4w² - 1, so a positive trace means |w| is above one half and can
    // serve as the divisor. Scale in the matrix is not removed and would distort the result.
    float trace = m[0] + m[4] + m[8];
    GLKQuaternion q;
    if (trace > 0.0f) {
        // s is 4w, at least 2 in this branch, so the divisions below are well conditioned.
        float s = std::sqrt(trace + 1.0f) * 2.0f;
        // Differences of mirrored entries isolate the vector part: m[5] - m[7] is 4xw, and
        // dividing by 4w leaves x.
        q = GLKQuaternionMake((m[5] - m[7]) / s, (m[6] - m[2]) / s, (m[1] - m[3]) / s, 0.25f * s);
    } else if (m[0] > m[4] && m[0] > m[8]) {
        // Near a half turn w approaches 0, so the largest diagonal entry picks the largest of x, y
        // and z as the divisor. A half turn about x has diagonal 1, -1, -1, so s = 4, x = 1 and
        // the others are 0.
        float s = std::sqrt(1.0f + m[0] - m[4] - m[8]) * 2.0f;
        q = GLKQuaternionMake(0.25f * s, (m[3] + m[1]) / s, (m[6] + m[2]) / s, (m[5] - m[7]) / s);
    } else if (m[4] > m[8]) {
        // y is the divisor, with s = 4y; sums of mirrored entries give the other vector components
        // and the difference gives w, which may be negative.
        float s = std::sqrt(1.0f + m[4] - m[0] - m[8]) * 2.0f;
        q = GLKQuaternionMake((m[3] + m[1]) / s, 0.25f * s, (m[7] + m[5]) / s, (m[6] - m[2]) / s);
    } else {
        // z is the divisor. Ties also end here when m[8] equals the larger of the other two
        // entries, which does no harm because z is then as large as any other component.
        float s = std::sqrt(1.0f + m[8] - m[0] - m[4]) * 2.0f;
        q = GLKQuaternionMake((m[6] + m[2]) / s, (m[7] + m[5]) / s, 0.25f * s, (m[1] - m[3]) / s);
    }
    return q;
}
inline GLKQuaternion GLKQuaternionMakeWithMatrix4(GLKMatrix4 a) {
    return GLKQuaternionMakeWithMatrix3(GLKMatrix4GetMatrix3(a));
}

// Rotation matrices of a quaternion; the quaternion is normalised first.
inline GLKMatrix3 GLKMatrix3MakeWithQuaternion(GLKQuaternion q) {
    // The formula below holds only for unit length, so other lengths are corrected first; a zero
    // quaternion fills the matrix with NaN.
    q = GLKQuaternionNormalize(q);
    float x = q.x, y = q.y, z = q.z, w = q.w;
    // Listed by columns. A quarter turn about z, with z = w = 0.7071, gives a first column of (0,
    // 1, 0), matching GLKMatrix3MakeRotation. Each term multiplies two components, so q and -q
    // give the same matrix.
    return GLKMatrix3Make(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 2 * (x * y - z * w),
                          1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 2 * (x * z + y * w), 2 * (y * z - x * w),
                          1 - 2 * (x * x + y * y));
}
inline GLKMatrix4 GLKMatrix4MakeWithQuaternion(GLKQuaternion q) {
    GLKMatrix3 r = GLKMatrix3MakeWithQuaternion(q);
    return GLKMatrix4Make(r.m[0], r.m[1], r.m[2], 0, r.m[3], r.m[4], r.m[5], 0, r.m[6], r.m[7], r.m[8], 0, 0, 0, 0, 1);
}
