// Cylinders, prisms, frustums and half cylinders.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/CGLESCylinder.h"
#include "geometry/CGLESFrustum.h"
#include "geometry/CGLESPrism.h"
#include "geometry/SolidsTestSupport.h"

using namespace solids_test;

namespace {

// Checks the vertices produced for cylinders and for the prisms, frustums and half cylinders
// related to them. The helper runs the builder inside capture with defaults for an untapered,
// unmoved solid with texture scale 1, and the tests index into the returned vector. A full solid
// is laid out as top cap (3N vertices), sides (6N) and bottom cap (3N), so N = 8 gives 96 with the
// sides at 24 to 71. A half cylinder inserts one flat closing face of six vertices between sides
// and bottom cap. Index offsets in the tests rely on this order.
std::vector<Vert> cylinder(int n, int axis, bool half, bool flat, GLKVector3 size, float bottom = 1,
                           GLKVector2 scale = V2(1, 1), GLKVector3 pos = V3(0, 0, 0), GLKQuaternion rot = kIdentity) {
    return capture([&](CGLESVertexBuffer *vb) {
        CGLESCylinder::addCylinderVertices(vb, n, axis, half, flat, size, pos, rot, bottom, scale);
    });
}

} // namespace

TEST(CGLESCylinderTest, EightDivisionsAlongY) {
    const auto v = cylinder(8, 0, false, false, V3(2, 4, 2));
    ASSERT_EQ(v.size(), 96u);
    // Top cap.
    EXPECT_TRUE(Near3(v[0].p, V3(0, 2, 0)));
    // The ring starts half a step from -z: for N = 8 that is 22.5 degrees, giving (-sin, -cos) =
    // (-0.3827, -0.9239).
    EXPECT_TRUE(Near3(v[1].p, V3(-0.3827f, 2, -0.9239f)));
    EXPECT_TRUE(Near3(v[2].p, V3(-0.9239f, 2, -0.3827f)));
    for (int i = 0; i < 3; i++) EXPECT_TRUE(Near3(v[i].n, V3(0, 1, 0)));
    EXPECT_TRUE(Near2(v[0].t, V2(0.5f, 0.5f)));
    EXPECT_TRUE(Near2(v[1].t, V2(1, 0.5f)));
    // Cap texture angles start at 0 without the half-step offset of the positions: at 45 degrees,
    // 0.5 + 0.5 * 0.7071 = 0.8536.
    EXPECT_TRUE(Near2(v[2].t, V2(0.8536f, 0.8536f)));
    // Side: (T0, B1, T1), (B1, T0, B0) ...
    EXPECT_TRUE(Near3(v[24].p, V3(-0.3827f, 2, -0.9239f)));
    EXPECT_TRUE(Near3(v[24].n, V3(-0.3827f, 0, -0.9239f)));
    EXPECT_TRUE(Near2(v[24].t, V2(0, 0)));
    EXPECT_NEAR(v[25].t.y, 2, 1e-5f);
    EXPECT_NEAR(v[25].p.y, -2, 1e-5f);
    // The segment that closes the ring ends at u = pi.
    EXPECT_NEAR(v[24 + 7 * 6 + 1].t.x, static_cast<float>(M_PI), 1e-4f);
    EXPECT_NEAR(v[24 + 7 * 6 + 2].t.x, static_cast<float>(M_PI), 1e-4f);
    // Bottom cap: (centre, B_{k+1}, B_k), normal down.
    EXPECT_TRUE(Near3(v[72].p, V3(0, -2, 0)));
    EXPECT_TRUE(Near3(v[72].n, V3(0, -1, 0)));
    expectClosedOutward(v);
    EXPECT_EQ(inwardNormals(v), 0);
}

TEST(CGLESCylinderTest, TextureScale) {
    const auto v = cylinder(8, 0, false, false, V3(2, 4, 2), 1, V2(2, 4));
    // Texture coordinates are divided by the scale: u after one segment is pi / 8 / 2, and v is 2
    // / 4.
    EXPECT_NEAR(v[25].t.x, static_cast<float>(M_PI) / 16, 1e-5f);
    EXPECT_NEAR(v[25].t.y, 0.5f, 1e-5f);
    // Cap ring vertex 2 is the third vertex of the second cap triangle.
    EXPECT_TRUE(Near2(v[5].t, V2(0.5f, 0.625f)));
}

TEST(CGLESCylinderTest, EllipticStretchAndSideNormal) {
    const auto v = cylinder(4, 0, false, false, V3(2, 4, 3));
    EXPECT_TRUE(Near3(v[1].p, V3(-0.7071f, 2, -1.0607f)));
    // This is the stretched ring position (-0.7071, -1.0607) divided by its length 1.2748.
    EXPECT_TRUE(Near3(v[12].n, V3(-0.5547f, 0, -0.8321f)));
    expectClosedOutward(v);
}

TEST(CGLESCylinderTest, AxesXAndZ) {
    struct Case {
        int axis;
        GLKVector3 size;
        GLKVector3 capNormal;
        int capComponent;
        float capValue;
    };
    // The first cap emitted lies at -x for axis 1 but at the positive end for axes 0 and 2. The
    // size component along the axis is the length.
    for (const Case &c : {Case{1, V3(4, 2, 2), V3(-1, 0, 0), 0, -2}, Case{2, V3(2, 2, 4), V3(0, 0, 1), 2, 2},
                          Case{0, V3(2, 4, 2), V3(0, 1, 0), 1, 2}}) {
        const auto v = cylinder(8, c.axis, false, false, c.size);
        ASSERT_EQ(v.size(), 96u);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(v[i].p.v[c.capComponent], c.capValue, 1e-5f) << "axis " << c.axis;
            EXPECT_TRUE(Near3(v[i].n, c.capNormal)) << "axis " << c.axis;
        }
        expectClosedOutward(v);
    }
    // Along z the cross-section is a circle of diameter Y; X has no effect.
    const auto z = cylinder(8, 2, false, false, V3(2, 3, 4));
    for (const Vert &x : z) {
        // Skips the cap centres, which lie on the axis and have no radius to compare.
        if (std::fabs(x.p.x) + std::fabs(x.p.y) > 1e-6f) {
            EXPECT_NEAR(std::hypot(x.p.x, x.p.y), 1.5f, 1e-5f);
        }
    }
}

TEST(CGLESCylinderTest, FlatSidesOfAPrism) {
    const auto v = cylinder(6, 0, false, true, V3(2, 2, 2));
    for (int k = 0; k < 6; k++) {
        const float a = static_cast<float>(M_PI) / 3 * k;
        // Start at (-0.866, 0, -0.5) and turn in 60-degree steps toward -x.
        const GLKVector3 expected =
            V3(-std::sin(a + static_cast<float>(M_PI) / 3), 0, -std::cos(a + static_cast<float>(M_PI) / 3));
        // The top cap takes 3 * 6 = 18 vertices, so side face k starts at 18 + 6k, and all six of
        // its vertices share one normal.
        for (int i = 0; i < 6; i++) EXPECT_TRUE(Near3(v[18 + 6 * k + i].n, expected)) << "face " << k;
    }
    EXPECT_TRUE(Near3(v[18].n, V3(-0.866f, 0, -0.5f)));
    const auto stretched = cylinder(6, 0, false, true, V3(2, 2, 4));
    // Expected value is the normalised sum of the two corner directions, (-0.2774, 0, -0.9608) and
    // (-1, 0, 0). The perpendicular of the stretched face would be (-0.9608, 0, -0.2774) and fail
    // here.
    EXPECT_TRUE(Near3(stretched[18].n, V3(-0.7992f, 0, -0.6011f)));
    expectClosedOutward(v);

    const auto prism = capture([](CGLESVertexBuffer *vb) {
        CGLESPrism::addPrismVertices(vb, 6, 0, V3(2, 2, 2), V3(0, 0, 0), kIdentity, V2(1, 1));
    });
    ASSERT_EQ(prism.size(), v.size());
    for (size_t i = 0; i < v.size(); i++) EXPECT_TRUE(Near3(prism[i].n, v[i].n));
}

TEST(CGLESCylinderTest, FrustumBottomFactor) {
    const auto v = capture([](CGLESVertexBuffer *vb) {
        CGLESFrustum::addFrustumVertices(vb, 8, 0, false, V3(2, 2, 2), V3(0, 0, 0), kIdentity, 0.5f, V2(1, 1));
    });
    ASSERT_EQ(v.size(), 96u);
    for (const Vert &x : v) {
        const float r = std::hypot(x.p.x, x.p.z);
        if (r < 1e-6f) continue;
        // The factor shrinks only the bottom ring; the top keeps its full radius.
        EXPECT_NEAR(r, x.p.y > 0 ? 1.0f : 0.5f, 1e-5f);
    }
    // Side normals stay horizontal even though the wall tapers.
    for (int i = 24; i < 72; i++) EXPECT_NEAR(v[i].n.y, 0, 1e-6f);
    expectClosedOutward(v);
    // Bottom factor 0: a cone with a degenerate bottom cap.
    const auto cone = cylinder(8, 0, false, false, V3(2, 2, 2), 0);
    // The bottom cap keeps its 24 vertices, all collapsed onto one point, so the total count does
    // not depend on the factor.
    for (int i = 72; i < 96; i++) EXPECT_TRUE(Near3(cone[i].p, V3(0, -1, 0)));
    expectClosedOutward(cone);
}

TEST(CGLESCylinderTest, HalfCylinderClosedByAFlatFace) {
    for (int n : {8, 7}) {
        const auto v = cylinder(n, 0, true, false, V3(2, 2, 2));
        // 12 top + 24 side + 6 closing + 12 bottom = 54. An odd N rounds up to the same four
        // segments as N = 8.
        ASSERT_EQ(v.size(), 54u) << "N=" << n;
        // Top cap 4 triangles, 4 side segments, then the closing face between ring indices 4 and 0.
        const Vert *face = &v[12 + 24];
        const GLKVector3 p4 =
            V3(-std::sin(9 * static_cast<float>(M_PI) / 8), 1, -std::cos(9 * static_cast<float>(M_PI) / 8));
        EXPECT_TRUE(Near3(face[0].p, p4));
        // The half ring runs from 22.5 to 202.5 degrees through -x, so the closing face looks
        // toward +x, perpendicular to the diameter between its ends.
        EXPECT_TRUE(Near3(face[0].n, V3(0.9239f, 0, -0.3827f)));
        EXPECT_TRUE(Near2(face[1].t, V2(0, 1)));
        EXPECT_TRUE(Near2(face[4].t, V2(1, 1)));
        expectClosedOutward(v);
    }
}

TEST(CGLESCylinderTest, RotatedAndMoved) {
    const auto v = cylinder(8, 0, false, false, V3(2, 2, 2), 1, V2(1, 1), V3(10, 20, 30), kQuarterX);
    EXPECT_TRUE(Near3(v[0].p, V3(10, 20, 31)));
    // Normals are rotated but not translated.
    EXPECT_TRUE(Near3(v[0].n, V3(0, 0, 1)));
    expectClosedOutward(v);
}

TEST(CGLESCylinderTest, NothingWithoutDivisionsOrBuffer) {
    EXPECT_TRUE(cylinder(0, 0, false, false, V3(2, 2, 2)).empty());
    EXPECT_TRUE(cylinder(-3, 0, true, false, V3(2, 2, 2)).empty());
    // There is no result to compare; the test passes this step when the call returns without
    // touching the null buffer.
    CGLESCylinder::addCylinderVertices(nullptr, 8, 0, false, false, V3(2, 2, 2), V3(0, 0, 0), kIdentity, 1, V2(1, 1));
}
