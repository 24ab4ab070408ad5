// Helpers for the generator tests: run a generator into a real vertex buffer
// (CPU side only) and inspect the triangles it wrote.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/CGLESVertexBuffer.h"
#include "platform/GLKMath.h"

namespace solids_test {

struct Vert {
    GLKVector3 p;
    GLKVector3 n;
    GLKVector2 t;
};

// Opens range "01" in a fresh buffer, runs fill, closes the range and returns
// what was written.
inline std::vector<Vert> capture(const std::function<void(CGLESVertexBuffer *)> &fill) {
    CGLESVertexBuffer vb("", CGLESVertexBuffer::FORMAT_CODE, false, 1);
    EXPECT_TRUE(vb.beginRange("01", 4));
    fill(&vb);
    vb.endRange();
    std::vector<Vert> out;
    for (const CGLESVertexBuffer::Vertex &v : vb.getVertexList()) {
        out.push_back({GLKVector3Make(v.position[0], v.position[1], v.position[2]),
                       GLKVector3Make(v.normal[0], v.normal[1], v.normal[2]),
                       GLKVector2Make(v.texcoord[0], v.texcoord[1])});
    }
    return out;
}

inline GLKVector3 V3(float x, float y, float z) { return GLKVector3Make(x, y, z); }
inline GLKVector2 V2(float u, float v) { return GLKVector2Make(u, v); }

inline ::testing::AssertionResult Near3(const GLKVector3 &a, const GLKVector3 &b, float eps = 1e-4f) {
    if (std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") != (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}

inline ::testing::AssertionResult Near2(const GLKVector2 &a, const GLKVector2 &b, float eps = 1e-4f) {
    if (std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ") != (" << b.x << ", " << b.y << ")";
}

inline GLKVector3 faceCross(const Vert &a, const Vert &b, const Vert &c) {
    return GLKVector3CrossProduct(GLKVector3Subtract(b.p, a.p), GLKVector3Subtract(c.p, a.p));
}

// Six times the signed volume enclosed by the triangles, measured from centre.
inline double signedVolume(const std::vector<Vert> &v, GLKVector3 centre = GLKVector3Make(0, 0, 0)) {
    double sum = 0;
    for (size_t i = 0; i + 2 < v.size(); i += 3) {
        const GLKVector3 a = GLKVector3Subtract(v[i].p, centre), b = GLKVector3Subtract(v[i + 1].p, centre),
                         c = GLKVector3Subtract(v[i + 2].p, centre);
        sum += GLKVector3DotProduct(a, GLKVector3CrossProduct(b, c));
    }
    return sum / 6.0;
}

// Number of triangles whose winding faces toward centre
// (should be 0 for a convex solid wound counter-clockwise from outside).
inline int inwardTriangles(const std::vector<Vert> &v, GLKVector3 centre = GLKVector3Make(0, 0, 0)) {
    int bad = 0;
    for (size_t i = 0; i + 2 < v.size(); i += 3) {
        const GLKVector3 n = faceCross(v[i], v[i + 1], v[i + 2]);
        if (GLKVector3Length(n) < 1e-7f) continue;
        const GLKVector3 mid = GLKVector3DivideScalar(GLKVector3Add(GLKVector3Add(v[i].p, v[i + 1].p), v[i + 2].p), 3);
        // Slivers in a plane through the centre give about 0; a reversed face
        // gives a clearly negative value.
        if (GLKVector3DotProduct(n, GLKVector3Subtract(mid, centre)) < -1e-6f) bad++;
    }
    return bad;
}

// Number of vertices whose normal points toward centre.
inline int inwardNormals(const std::vector<Vert> &v, GLKVector3 centre = GLKVector3Make(0, 0, 0)) {
    int bad = 0;
    for (const Vert &x : v) {
        if (GLKVector3DotProduct(x.n, GLKVector3Subtract(x.p, centre)) <= 0) bad++;
    }
    return bad;
}

inline const GLKQuaternion kIdentity = GLKQuaternionMake(0, 0, 0, 1);
// A quarter turn about +x (+y ends on +z).
inline const GLKQuaternion kQuarterX = GLKQuaternionMake(std::sqrt(0.5f), 0, 0, std::sqrt(0.5f));

} // namespace solids_test

namespace solids_test {

inline GLKVector3 centroid(const std::vector<Vert> &v) {
    GLKVector3 sum = GLKVector3Make(0, 0, 0);
    for (const Vert &x : v) sum = GLKVector3Add(sum, x.p);
    return v.empty() ? sum : GLKVector3DivideScalar(sum, static_cast<float>(v.size()));
}

// A closed solid wound counter-clockwise from outside: positive volume and no
// face turned toward its centre (the centroid of its vertices unless given).
inline void expectClosedOutward(const std::vector<Vert> &v) {
    const GLKVector3 c = centroid(v);
    EXPECT_GT(signedVolume(v, c), 0);
    EXPECT_EQ(inwardTriangles(v, c), 0);
}

inline void expectClosedOutward(const std::vector<Vert> &v, GLKVector3 centre) {
    EXPECT_GT(signedVolume(v, centre), 0);
    EXPECT_EQ(inwardTriangles(v, centre), 0);
}

} // namespace solids_test
