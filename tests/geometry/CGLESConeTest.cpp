// Cones, pyramids and the opening-angle cone of spot lights.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/CGLESCone.h"
#include "geometry/CGLESPyramid.h"
#include "geometry/SolidsTestSupport.h"

using namespace solids_test;

namespace {

// Checks the triangle lists that the cone, pyramid and angle-cone builders write to a vertex
// buffer: positions, normals, texture coordinates and closed, outward-facing surfaces. Small
// helpers run a builder inside capture and return its vertices as a vector, which the tests read
// by index. Side faces come first as (P1, apex, P0), then base triangles as (centre, P1, P0), so N
// divisions give 6N vertices. The literal indices depend on that order, so a change in emission
// order shifts them even when the shape stays the same.
std::vector<Vert> cone(int n, int type, GLKVector3 size, GLKVector3 pos = V3(0, 0, 0), GLKQuaternion rot = kIdentity) {
    return capture([&](CGLESVertexBuffer *vb) { CGLESCone::addConeVertices(vb, n, type, size, pos, rot); });
}

// Converts degrees to the radians the builder takes. Only the x component of the size is set, and
// both height and radius follow from it.
std::vector<Vert> angleCone(int n, bool flat, float degrees, float length) {
    return capture([&](CGLESVertexBuffer *vb) {
        CGLESCone::addAngleConeVertices(vb, n, flat, degrees * 0.017453292519943295f, V3(length, 0, 0), V3(0, 0, 0),
                                        kIdentity, V2(7, 7));
    });
}

} // namespace

TEST(CGLESConeTest, FourDivisionsCone) {
    const auto v = cone(4, 0, V3(2, 2, 2));
    ASSERT_EQ(v.size(), 24u);
    EXPECT_TRUE(Near3(v[0].p, V3(-1, -1, 0)));
    EXPECT_TRUE(Near3(v[1].p, V3(0, 1, 0)));
    EXPECT_TRUE(Near3(v[2].p, V3(0, -1, -1)));
    EXPECT_TRUE(Near3(v[0].n, V3(-0.8944f, 0.4472f, 0)));
    // In this face the apex carries the normal of P0, not an average around the tip. Height 2 and
    // radius 1 give the slope (2, 1) / sqrt(5) = (0.8944, 0.4472).
    EXPECT_TRUE(Near3(v[1].n, V3(0, 0.4472f, -0.8944f)));
    EXPECT_TRUE(Near3(v[2].n, V3(0, 0.4472f, -0.8944f)));
    EXPECT_TRUE(Near2(v[0].t, V2(0.75f, 1)));
    EXPECT_TRUE(Near2(v[1].t, V2(1, 0)));
    EXPECT_TRUE(Near2(v[2].t, V2(1, 1)));
    // The last side face ends at u = 0.
    EXPECT_TRUE(Near2(v[9].t, V2(0, 1)));
    // Base.
    EXPECT_TRUE(Near3(v[12].p, V3(0, -1, 0)));
    EXPECT_TRUE(Near3(v[13].p, V3(-1, -1, 0)));
    EXPECT_TRUE(Near3(v[14].p, V3(0, -1, -1)));
    EXPECT_TRUE(Near2(v[12].t, V2(0.5f, 0.5f)));
    EXPECT_TRUE(Near2(v[13].t, V2(0, 0.5f)));
    EXPECT_TRUE(Near2(v[14].t, V2(0.5f, 0)));
    for (int i = 12; i < 24; i++) EXPECT_TRUE(Near3(v[i].n, V3(0, -1, 0)));
    expectClosedOutward(v);
    expectClosedOutward(cone(36, 0, V3(2, 2, 2)));
}

TEST(CGLESConeTest, PyramidCornersAndFlatFaces) {
    for (int type : {1, 2}) {
        const auto v = cone(4, type, V3(2, 2, 2));
        ASSERT_EQ(v.size(), 24u);
        // (P1, A, P0) of the first face, P0 (-1, -1, -1), P1 (-1, -1, 1).
        EXPECT_TRUE(Near3(v[0].p, V3(-1, -1, 1)));
        EXPECT_TRUE(Near3(v[2].p, V3(-1, -1, -1)));
        EXPECT_TRUE(Near3(v[3].p, V3(1, -1, 1)));
        EXPECT_TRUE(Near3(v[6].p, V3(1, -1, -1)));
        for (int i = 0; i < 3; i++) EXPECT_TRUE(Near3(v[i].n, V3(-0.8944f, 0.4472f, 0)));
        // Base corner P1 lies at 45 degrees on a texture circle of radius 0.5 around (0.5, 0.5).
        // The offset is 0.5 * 0.7071 = 0.3536, although the position itself reaches -1 and 1.
        EXPECT_TRUE(Near2(v[13].t, V2(0.1464f, 0.8536f)));
        expectClosedOutward(v);
    }
    const auto viaPyramid = capture(
        [](CGLESVertexBuffer *vb) { CGLESPyramid::addPyramidVertices(vb, 4, V3(2, 2, 2), V3(0, 0, 0), kIdentity); });
    const auto type1 = cone(4, 1, V3(2, 2, 2));
    ASSERT_EQ(viaPyramid.size(), type1.size());
    for (size_t i = 0; i < type1.size(); i++) EXPECT_TRUE(Near3(viaPyramid[i].p, type1[i].p));
}

TEST(CGLESConeTest, PyramidCornersOfOtherCounts) {
    struct Case {
        int n;
        float firstDegrees;
    };
    for (const Case &c : {Case{3, 60}, Case{6, 30}, Case{5, 36}}) {
        const auto v = cone(c.n, 1, V3(2, 2, 2));
        for (int k = 0; k < c.n; k++) {
            const GLKVector3 p = v[3 * k + 2].p; // P_k of side face k
            EXPECT_NEAR(std::hypot(p.x, p.z), 1.4142f, 1e-4f);
            // Zero degrees points to -z and angles grow toward -x. For N = 3 the corners are at
            // 60, 180 and 300; atan2 reports the last as -60, hence the wrap.
            float degrees = std::atan2(-p.x, -p.z) * 180.0f / static_cast<float>(M_PI);
            if (degrees < 0) degrees += 360;
            EXPECT_NEAR(degrees, c.firstDegrees + 360.0f / c.n * k, 1e-3f) << "N=" << c.n << " k=" << k;
        }
        expectClosedOutward(v);
    }
}

TEST(CGLESConeTest, DepthOfSizeIgnoredAndPlacement) {
    const auto a = cone(8, 0, V3(2, 2, 2)), b = cone(8, 0, V3(2, 2, 4));
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) EXPECT_TRUE(Near3(a[i].p, b[i].p));
    const auto moved = cone(8, 0, V3(2, 2, 2), V3(10, 20, 30), kQuarterX);
    // The apex (0, 1, 0) turns to (0, 0, 1) and is then moved; moving before rotating would give
    // another point.
    EXPECT_TRUE(Near3(moved[1].p, V3(10, 20, 31)));
    expectClosedOutward(moved, V3(10, 20, 30));
    EXPECT_TRUE(cone(0, 0, V3(2, 2, 2)).empty());
    // One division still yields one side and one base triangle.
    EXPECT_EQ(cone(1, 0, V3(2, 2, 2)).size(), 6u);
}

TEST(CGLESConeTest, AngleCone) {
    const auto v = angleCone(4, false, 60, 2);
    ASSERT_EQ(v.size(), 24u);
    EXPECT_TRUE(Near3(v[1].p, V3(0, 1, 0)));
    EXPECT_TRUE(Near3(v[2].p, V3(-1.7321f, -1, 0)));
    EXPECT_TRUE(Near3(v[0].p, V3(0, -1, 1.7321f)));
    // With radius 1.7321 and height 2, the y part is 1.7321 / sqrt(3 + 4) = 0.6547.
    for (int i = 0; i < 12; i++) EXPECT_NEAR(v[i].n.y, 0.6547f, 1e-4f);
    expectClosedOutward(v);

    const auto flat = angleCone(4, true, 60, 2);
    for (int i = 0; i < 3; i++) EXPECT_TRUE(Near3(flat[i].n, V3(-0.6030f, 0.5222f, 0.6030f)));
    EXPECT_TRUE(Near3(flat[2].p, V3(-1.7321f, -1, 0)));
    expectClosedOutward(flat);

    struct Case {
        float degrees;
        float radius;
    };
    for (const Case &c : {Case{30, 0.5f}, Case{120, 0.866f}, Case{90, 1}}) {
        const auto r = angleCone(8, false, c.degrees, 1);
        // The expected radii equal length times the sine of the angle, so 120 degrees gives a
        // smaller radius than 90, while the height stays equal to the length.
        EXPECT_NEAR(std::hypot(r[2].p.x, r[2].p.z), c.radius, 1e-3f) << c.degrees;
        EXPECT_NEAR(r[2].p.y, -0.5f, 1e-6f);
    }
}
