// Spheres, domes and capsules written through the vertex fill interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "geometry/CGLESCapsule.h"
#include "geometry/CGLESDome.h"
#include "geometry/CGLESSphere.h"
#include "geometry/SolidsTestSupport.h"

using namespace solids_test;

namespace {

// Only the fill call's arguments vary between tests; the defaults put an unrotated sphere at the
// origin with unscaled texture. With k = 0 the texture follows longitude and latitude, while the
// nonzero values tested here use the disc mapping.
std::vector<Vert> sphere(int n, bool lower, float k, GLKVector3 size, GLKVector3 pos = V3(0, 0, 0),
                         GLKQuaternion rot = kIdentity, GLKVector2 scale = V2(1, 1)) {
    return capture(
        [&](CGLESVertexBuffer *vb) { CGLESSphere::addSphereVertices(vb, n, lower, k, size, pos, rot, scale); });
}

// Returns the first match in buffer order, or null. The pointer refers into v, so the vector must
// outlive its use.
const Vert *findAt(const std::vector<Vert> &v, GLKVector3 p) {
    for (const Vert &x : v) {
        if (Near3(x.p, p, 1e-3f)) return &x;
    }
    return nullptr;
}

} // namespace

TEST(CGLESSphereTest, FourDivisionsFirstTriangleAndOutwardWinding) {
    // Four divisions make 4 bands from pole to pole and 8 segments around, so the first ring lies
    // 45 degrees below the pole and one texture step is (1/8, 1/4).
    const auto v = sphere(4, false, 0, V3(2, 2, 2));
    ASSERT_EQ(v.size(), 144u);
    EXPECT_TRUE(Near3(v[0].p, V3(0, 0.7071f, 0.7071f)));
    EXPECT_TRUE(Near3(v[1].p, V3(0.5f, 0.7071f, 0.5f)));
    EXPECT_TRUE(Near3(v[2].p, V3(0, 1, 0)));
    EXPECT_TRUE(Near2(v[0].t, V2(0, 0.25f)));
    EXPECT_TRUE(Near2(v[1].t, V2(0.125f, 0.25f)));
    EXPECT_TRUE(Near2(v[2].t, V2(0.125f, 0)));
    // The size is a diameter, so the radius is 1 and a vertex at the origin-centred sphere equals
    // its own normal.
    for (const Vert &x : v) EXPECT_TRUE(Near3(x.n, x.p));
    EXPECT_GT(signedVolume(v), 0);
    EXPECT_EQ(inwardTriangles(v), 0);
}

TEST(CGLESSphereTest, VertexCountsAndNothingForTooFewDivisions) {
    struct Case {
        int n;
        size_t vertices;
    };
    // The two pole bands have one triangle per segment and the others two, which gives 12 * N * (N
    // - 1) vertices: 12 * 4 * 3 = 144 and 12 * 16 * 15 = 2880. One division gives none.
    for (const Case &c : {Case{-1, 0}, Case{0, 0}, Case{1, 0}, Case{2, 24}, Case{4, 144}, Case{16, 2880}}) {
        EXPECT_EQ(sphere(c.n, false, 0, V3(2, 2, 2)).size(), c.vertices) << "N=" << c.n;
    }
    EXPECT_TRUE(capture([](CGLESVertexBuffer *) {}).empty());
    // Nothing is asserted here; the call passes by returning from a null buffer without a crash.
    CGLESSphere::addSphereVertices(nullptr, 4, false, 0, V3(2, 2, 2), V3(0, 0, 0), kIdentity, V2(1, 1));
}

TEST(CGLESSphereTest, DivisionsFollowTheRadius) {
    struct Case {
        const char *name;
        int requested;
        float radius;
        int expected;
    };
    // The radius can lower the requested count but does not raise it: the minimum of 8 gives way
    // to a request for 6. A radius of 0 leaves the request unchanged.
    const Case cases[] = {
        {"toy ball of radius 5", 36, 5.0f, 16},
        {"small sphere keeps the fewest", 36, 0.5f, 8},
        {"large sphere keeps what was asked", 36, 100.0f, 36},
        {"few divisions asked stay", 6, 5.0f, 6},
        {"no radius keeps what was asked", 36, 0.0f, 36},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CGLESSphere::divisionsForRadius(c.requested, c.radius), c.expected) << c.name;
    }
}

TEST(CGLESSphereTest, StandardSphereEnclosesAlmostTheBallVolume) {
    const auto v = sphere(16, false, 0, V3(2, 2, 2), V3(5, -3, 2));
    const double volume = signedVolume(v, V3(5, -3, 2));
    // The corners lie on the ball of radius 1, so the flat triangles enclose slightly less than
    // 4/3 * pi = 4.189.
    EXPECT_GT(volume, 0.95 * 4.0 / 3.0 * M_PI);
    EXPECT_LT(volume, 4.0 / 3.0 * M_PI);
    EXPECT_EQ(inwardTriangles(v, V3(5, -3, 2)), 0);
    EXPECT_EQ(inwardNormals(v, V3(5, -3, 2)), 0);
}

TEST(CGLESSphereTest, TextureScaleDividesCoordinates) {
    const auto v = sphere(4, false, 0, V3(2, 2, 2), V3(0, 0, 0), kIdentity, V2(2, 3));
    EXPECT_TRUE(Near2(v[0].t, V2(0, 0.0833f)));
    EXPECT_TRUE(Near2(v[1].t, V2(0.0625f, 0.0833f)));
    EXPECT_TRUE(Near2(v[2].t, V2(0.0625f, 0)));
}

TEST(CGLESSphereTest, LowerHalfKeepsTheBandsBelowTheEquator) {
    const auto v = sphere(4, true, 0, V3(2, 2, 2));
    // Bands 2 and 3 remain, with two triangles and one per segment: 8 * 3 * 3 = 72. The tolerance
    // below allows for rounding on the equator ring.
    EXPECT_EQ(v.size(), 72u);
    for (const Vert &x : v) EXPECT_LE(x.p.y, 1e-6f);
    // Odd counts compare j < N/2 as real numbers: for N = 5 the bands 3 and 4 remain.
    const auto odd = sphere(5, true, 0, V3(2, 2, 2));
    // Band 2 straddles the equator and is dropped because 2 < 2.5; an integer N/2 of 2 would keep
    // it. The next ring sits at 108 degrees, so every remaining corner is strictly below the
    // equator.
    EXPECT_EQ(odd.size(), 10u * 3u * 3u);
    for (const Vert &x : odd) EXPECT_LT(x.p.y, 0);
}

TEST(CGLESSphereTest, DiscMapping) {
    struct Case {
        float k;
        GLKVector3 p;
        GLKVector2 t;
    };
    // The case list below reads this value; inside the loop body the name c means the current case
    // instead.
    const float c = std::sqrt(0.5f);
    // On the equator these cases fit a distance of (1 + k) / 4 from the texture centre (0.5, 0.5):
    // 0.5 for k = 1, 0.375 for 0.5 and 0 for -1. The point at -c maps like the one at c, so the
    // lower half mirrors the upper.
    for (const Case &c : {Case{1, V3(0, c, c), V2(0.5f, 0.25f)}, Case{1, V3(0, 0, 1), V2(0.5f, 0)},
                          Case{1, V3(0.5f, c, 0.5f), V2(0.3232f, 0.3232f)}, Case{0.5f, V3(0, 0, 1), V2(0.5f, 0.125f)},
                          Case{1, V3(0, -c, c), V2(0.5f, 0.25f)}, Case{-1, V3(0, 0, 1), V2(0.5f, 0.5f)}}) {
        const auto v = sphere(4, false, c.k, V3(2, 2, 2));
        const Vert *x = findAt(v, c.p);
        // Stops the test before a missing vertex is dereferenced.
        ASSERT_NE(x, nullptr);
        EXPECT_TRUE(Near2(x->t, c.t)) << "k=" << c.k;
    }
}

TEST(CGLESSphereTest, OnlyTheDiameterShapesTheSphere) {
    const auto plain = sphere(6, false, 0, V3(3, 3, 3), V3(1, 2, 3));
    // The other two size components and the rotation differ from the plain sphere, yet neither may
    // move a vertex or turn a normal; only size.x = 3 counts, giving radius 1.5.
    const auto other = sphere(6, false, 0, V3(3, 7, -1), V3(1, 2, 3), kQuarterX);
    ASSERT_EQ(plain.size(), other.size());
    for (size_t i = 0; i < plain.size(); i++) {
        EXPECT_TRUE(Near3(plain[i].p, other[i].p));
        EXPECT_TRUE(Near3(plain[i].n, other[i].n));
    }
    for (const Vert &x : plain) EXPECT_NEAR(GLKVector3Distance(x.p, V3(1, 2, 3)), 1.5f, 1e-4f);
}

TEST(CGLESDomeTest, HemisphereOnTheUnitSphere) {
    const auto v = capture([](CGLESVertexBuffer *vb) { CGLESDome::addDomeVertices(vb, 4, V2(2, 1)); });
    // The dome is a grid of N by N cells with two triangles each: 4 * 4 * 6 = 96.
    ASSERT_EQ(v.size(), 96u);
    for (const Vert &x : v) {
        EXPECT_NEAR(GLKVector3Length(x.p), 1.0f, 1e-5f);
        EXPECT_GE(x.p.y, 0);
        EXPECT_TRUE(Near3(x.n, x.p));
    }
    EXPECT_EQ(inwardTriangles(v), 0);
    // Without this flag the loop would pass even if no vertex had the texture coordinate (1/4,
    // 1/4) of grid point G(1,1).
    bool found = false;
    for (const Vert &x : v) {
        if (Near2(x.t, V2(0.25f, 0.25f))) {
            EXPECT_TRUE(Near3(x.p, V3(0.5774f, 0.5774f, 0.5774f)));
            found = true;
        }
    }
    EXPECT_TRUE(found);
    // The first cell: G(0,0), G(0,1), G(1,0).
    EXPECT_TRUE(Near2(v[1].t, V2(0, 0.25f)));
    EXPECT_TRUE(Near2(v[2].t, V2(0.25f, 0)));
}

TEST(CGLESDomeTest, HeightDoesNotChangeTheShape) {
    const auto a = capture([](CGLESVertexBuffer *vb) { CGLESDome::addDomeVertices(vb, 5, V2(3, 1)); });
    const auto b = capture([](CGLESVertexBuffer *vb) { CGLESDome::addDomeVertices(vb, 5, V2(3, 9)); });
    ASSERT_EQ(a.size(), 150u);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) EXPECT_TRUE(Near3(a[i].p, b[i].p));
    EXPECT_TRUE(capture([](CGLESVertexBuffer *vb) { CGLESDome::addDomeVertices(vb, 0, V2(2, 1)); }).empty());
}

namespace {

std::vector<Vert> capsule(int n, GLKVector3 size, GLKVector3 pos = V3(0, 0, 0), GLKQuaternion rot = kIdentity) {
    return capture([&](CGLESVertexBuffer *vb) { CGLESCapsule::addCapsuleVertices(vb, n, size, pos, rot); });
}

} // namespace

TEST(CGLESCapsuleTest, BandAndCapsFormAClosedOutwardSolid) {
    // The diameter is 2 and the height 4, which leaves a band of length 2 from y = -1 to 1 with a
    // cap of radius 1 on either end.
    const auto v = capsule(8, V3(2, 4, 4));
    ASSERT_EQ(v.size(), 408u);
    EXPECT_TRUE(Near3(v[0].p, V3(0, 1, -1)));
    EXPECT_TRUE(Near3(v[0].n, V3(0, 0, -1)));
    EXPECT_TRUE(Near2(v[0].t, V2(1, 0)));
    // The wrap-around band segment ends at u = 0.
    EXPECT_TRUE(Near2(v[47].t, V2(0.125f, 1)));
    // Indices 42 to 47 are the last of 8 segments. As u falls by 1/8 per segment from 1, this one
    // runs from 0.125 to 0 instead of jumping back to 1.
    EXPECT_TRUE(Near2(v[43].t, V2(0, 1)));
    float lo = 1e9f, hi = -1e9f;
    for (const Vert &x : v) {
        lo = std::min(lo, x.p.y);
        hi = std::max(hi, x.p.y);
    }
    EXPECT_NEAR(lo, -2, 1e-5f);
    EXPECT_NEAR(hi, 2, 1e-5f);
    // The band is written before the caps, as 8 segments of 6 vertices, so the first 48 must stay
    // within its height.
    for (int i = 0; i < 48; i++) EXPECT_LE(std::fabs(v[i].p.y), 1.0f + 1e-6f);
    EXPECT_GT(signedVolume(v), 0);
    EXPECT_EQ(inwardTriangles(v), 0);
    EXPECT_EQ(inwardNormals(v), 0);
}

TEST(CGLESCapsuleTest, VertexCounts) {
    struct Case {
        int n;
        GLKVector3 size;
        size_t vertices;
    };
    // These counts fit 3 * N * (2N - 1) for the caps plus 6 * N for the band: 84 + 24 = 108 and
    // 360 + 48 = 408. Without height there is no band and 360 remain.
    for (const Case &c : {Case{4, V3(2, 4, 4), 108}, Case{8, V3(2, 4, 4), 408}, Case{8, V3(2, 0, 0), 360},
                          Case{0, V3(2, 4, 4), 0}, Case{-3, V3(2, 4, 4), 0}}) {
        EXPECT_EQ(capsule(c.n, c.size).size(), c.vertices) << "N=" << c.n;
    }
}

TEST(CGLESCapsuleTest, ShortCapsuleFlattensItsCaps) {
    const auto v = capsule(8, V3(2, 1.5f, 1.5f));
    // L = 0.5: the band spans y -0.25 .. 0.25.
    EXPECT_TRUE(Near3(v[0].p, V3(0, 0.25f, -1)));
    const Vert *top = &v[0];
    for (const Vert &x : v) {
        if (x.p.y > top->p.y) top = &x;
    }
    // The height of 1.5 is less than the diameter, so each cap is only 0.5 high: 0.25 + 0.5 =
    // 0.75. The normal at the top shrinks by the same factor and has length 0.5, not 1.
    EXPECT_NEAR(top->p.y, 0.75f, 1e-5f);
    EXPECT_TRUE(Near3(top->n, V3(0, 0.5f, 0)));
    EXPECT_GT(signedVolume(v), 0);
}

TEST(CGLESCapsuleTest, WithoutHeightItIsASphere) {
    const auto v = capsule(8, V3(2, 0, 0));
    for (const Vert &x : v) EXPECT_NEAR(GLKVector3Length(x.p), 1.0f, 1e-5f);
    EXPECT_GT(signedVolume(v), 0);
    EXPECT_EQ(inwardTriangles(v), 0);
}

TEST(CGLESCapsuleTest, RotatedAndMoved) {
    const auto v = capsule(8, V3(2, 4, 4), V3(10, 20, 30), kQuarterX);
    // The rotation comes before the move: the quarter turn takes (0, 1, -1) to (0, 1, 1), and
    // adding the position gives (10, 21, 31).
    EXPECT_TRUE(Near3(v[0].p, V3(10, 21, 31)));
    EXPECT_TRUE(Near3(v[0].n, V3(0, 1, 0)));
    EXPECT_GT(signedVolume(v, V3(10, 20, 30)), 0);
    EXPECT_EQ(inwardTriangles(v, V3(10, 20, 30)), 0);
}

// The bands above and below the equator together are the whole sphere,
// triangle for triangle; the upper band alone lies at or above the equator.
TEST(CGLESSphereTest, TheUpperAndLowerBandsMakeTheWholeSphere) {
    for (int n : {4, 5, 36}) {
        SCOPED_TRACE(n);
        const auto whole = sphere(n, false, 0.9f, V3(2, 2, 2));
        const auto upper = capture([&](CGLESVertexBuffer *vb) {
            // Rounding up matches the lower half's choice of bands: for n = 5 this writes bands 0
            // to 2, and the lower half starts at 3.
            CGLESSphere::addSphereBand(vb, n, 0, (n + 1) / 2, 0.9f, V3(2, 2, 2), V3(0, 0, 0), V2(1, 1));
        });
        const auto lower = sphere(n, true, 0.9f, V3(2, 2, 2));
        EXPECT_EQ(upper.size() + lower.size(), whole.size());
        // For odd n the last upper band crosses the equator; with n = 5 its lower ring is at y =
        // cos(108 degrees) = -0.309, hence the looser bound.
        for (const Vert &x : upper) EXPECT_GE(x.p.y, n % 2 == 0 ? -1e-5f : -0.5f);
        for (const Vert &x : lower) EXPECT_LE(x.p.y, 1e-5f);
        // The same corners, in another order.
        auto corners = [](const std::vector<Vert> &v) {
            // Whole numbers in steps of 1e-4 compare exactly once sorted, and duplicates still
            // count. Position and texture are included, normals are not.
            std::vector<std::array<long, 5>> out;
            for (const Vert &x : v) {
                out.push_back({std::lround(x.p.x * 1e4f), std::lround(x.p.y * 1e4f), std::lround(x.p.z * 1e4f),
                               std::lround(x.t.x * 1e4f), std::lround(x.t.y * 1e4f)});
            }
            std::sort(out.begin(), out.end());
            return out;
        };
        std::vector<Vert> both = upper;
        both.insert(both.end(), lower.begin(), lower.end());
        EXPECT_TRUE(corners(both) == corners(whole));
    }
}
