// Polyhedra: the regular solids, the truncated icosahedron and geodesic spheres.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "geometry/CGLESPolyhedron.h"
#include "core/CGLESVertexBuffer.h"
#include "geometry/SolidsTestSupport.h"

using namespace solids_test;

namespace {

// Vertices stay in buffer order, three to a triangle, so tests can index faces directly. Each
// range is a start and an exclusive end into that list: for type 6 the hexagons fill 0 to 240 and
// the pentagons start at 240.
struct Built {
    std::vector<Vert> all;
    std::map<std::string, std::pair<int64_t, int64_t>> ranges; // name -> (start, end)
};

// Builds a named polyhedron (its buffer stays CPU-side without a GL thread)
// and returns what its buffer holds.
Built build(int type, float size, GLKVector2 scale = V2(1, 1)) {
    // The counter gives each build a name of its own, so two polyhedra in one run never share one.
    static int serial = 0;
    char name[64];
    std::snprintf(name, sizeof name, "test_polyhedron_%d", serial++);
    auto poly = std::make_unique<CGLESPolyhedron>(name, type, false, size, scale);
    Built out;
    CGLESVertexBuffer *vb = poly->getVertexBuffer();
    // A null buffer yields an empty result and skips the range count check below.
    if (!vb) return out;
    for (const CGLESVertexBuffer::Vertex &v : vb->getVertexList()) {
        out.all.push_back({V3(v.position[0], v.position[1], v.position[2]), V3(v.normal[0], v.normal[1], v.normal[2]),
                           V2(v.texcoord[0], v.texcoord[1])});
    }
    for (const char *n : {"polyhedron_3_0", "polyhedron_4_0", "polyhedron_5_0", "polyhedron_6_0", "polyhedron_5_1"}) {
        CGLESVertexBuffer::Range r;
        if (vb->getRange(n, &r)) out.ranges[n] = {r.start, r.end};
    }
    // The lookup above finds only the listed names, so comparing counts exposes a range stored
    // under some other name.
    EXPECT_EQ(vb->getRangeCount(), static_cast<int>(out.ranges.size()));
    return out;
}

// Corners reached through different faces can differ in their last float digits. Rounding to four
// decimals gives them the same text, so a set counts them as one point.
std::string key(const GLKVector3 &p) {
    char text[96];
    std::snprintf(text, sizeof text, "%.4f,%.4f,%.4f", p.x, p.y, p.z);
    return text;
}

} // namespace

TEST(CGLESPolyhedronTest, RangesAndCountsPerType) {
    struct Case {
        int type;
        std::map<std::string, std::pair<int64_t, int64_t>> ranges;
    };
    // A face of n corners takes (n - 2) * 3 vertices. Type 4 has 12 pentagons, 12 * 3 * 3 = 108;
    // type 9 has 20 faces of 16 triangles, 20 * 16 * 3 = 960.
    const Case cases[] = {
        {0, {}},
        {1, {{"polyhedron_3_0", {0, 12}}}},
        {2, {{"polyhedron_4_0", {0, 36}}}},
        {3, {{"polyhedron_3_0", {0, 24}}}},
        {4, {{"polyhedron_5_0", {0, 108}}}},
        {5, {{"polyhedron_3_0", {0, 60}}}},
        {6, {{"polyhedron_6_0", {0, 240}}, {"polyhedron_5_1", {240, 348}}}},
        {7, {{"polyhedron_3_0", {0, 240}}}},
        {8, {{"polyhedron_3_0", {0, 540}}}},
        {9, {{"polyhedron_3_0", {0, 960}}}},
        {10, {}},
    };
    for (const Case &c : cases) {
        const Built b = build(c.type, 1);
        EXPECT_EQ(b.ranges, c.ranges) << "type " << c.type;
        // The map sorts by name, so for type 6 the last entry is polyhedron_6_0 with end 240
        // rather than the total of 348. That is why the next check treats type 6 apart.
        const size_t total = c.ranges.empty() ? 0 : static_cast<size_t>(c.ranges.rbegin()->second.second);
        EXPECT_EQ(b.all.size(), c.type == 6 ? 348u : total) << "type " << c.type;
    }
}

TEST(CGLESPolyhedronTest, RadiiWindingAndFlatNormals) {
    for (int type = 1; type <= 9; type++) {
        const Built b = build(type, 2);
        ASSERT_FALSE(b.all.empty());
        // Type 6 has its corners a third of the way along icosahedron edges, nearer the centre
        // than size: sqrt(0.1752^2 + 0.8507^2) = 0.8686, times 2 is 1.737.
        const float radius = type == 6 ? 1.737f : 2.0f;
        for (const Vert &x : b.all) EXPECT_NEAR(GLKVector3Length(x.p), radius, 1e-3f) << "type " << type;
        EXPECT_GT(signedVolume(b.all), 0) << "type " << type;
        // A positive total volume could still hide one flipped triangle, so the triangles are also
        // checked one by one.
        EXPECT_EQ(inwardTriangles(b.all), 0) << "type " << type;
        for (size_t i = 0; i + 2 < b.all.size(); i += 3) {
            // The normal is rebuilt from the winding, so all three corners must carry their own
            // face's normal, not one averaged over neighbouring faces.
            const GLKVector3 n = GLKVector3Normalize(faceCross(b.all[i], b.all[i + 1], b.all[i + 2]));
            for (size_t k = 0; k < 3; k++) EXPECT_TRUE(Near3(b.all[i + k].n, n)) << "type " << type;
        }
    }
}

TEST(CGLESPolyhedronTest, TetrahedronFirstFace) {
    const Built b = build(1, 1);
    // This is 1 / sqrt(3), the coordinate of a cube corner scaled to distance 1 from the centre.
    const float c = 0.57735f;
    EXPECT_TRUE(Near3(b.all[0].p, V3(-c, -c, -c)));
    EXPECT_TRUE(Near3(b.all[1].p, V3(c, c, -c)));
    EXPECT_TRUE(Near3(b.all[2].p, V3(c, -c, c)));
    EXPECT_TRUE(Near3(b.all[0].n, V3(c, -c, -c)));
    // The face is mapped as an equilateral triangle around (0.5, 0.5) with circumradius 0.8660:
    // 0.5 - 0.8660 = -0.3660, and 0.5 + 0.4330 = 0.9330.
    EXPECT_TRUE(Near2(b.all[0].t, V2(-0.3660f, 0.5f)));
    EXPECT_TRUE(Near2(b.all[1].t, V2(0.9330f, 1.25f)));
    EXPECT_TRUE(Near2(b.all[2].t, V2(0.9330f, -0.25f)));
    for (int i = 0; i < 3; i++) EXPECT_TRUE(Near2(b.all[3 + i].t, V2(b.all[i].t.x + 1, b.all[i].t.y + 1)));
}

TEST(CGLESPolyhedronTest, CubeFacesAndTextureScale) {
    const Built b = build(2, 1);
    const GLKVector2 face0[6] = {V2(0, 1), V2(1, 1), V2(1, 0), V2(0, 1), V2(1, 0), V2(0, 0)};
    // Each face shifts the same square by its index in both directions, so corner (0, 1) of face 5
    // becomes (5, 6).
    for (int f = 0; f < 6; f++) {
        for (int i = 0; i < 6; i++) {
            EXPECT_TRUE(Near2(b.all[6 * f + i].t, V2(face0[i].x + f, face0[i].y + f))) << "face " << f;
        }
    }
    for (int i = 0; i < 6; i++) {
        EXPECT_TRUE(Near3(b.all[i].n, V3(-1, 0, 0)));
        EXPECT_NEAR(b.all[i].p.x, -0.57735f, 1e-5f);
    }
    // The scale divides after the face shift: corner (1, 1) of face 1 becomes (2 / 2, 2 / 4) = (1,
    // 0.5).
    const Built scaled = build(2, 1, V2(2, 4));
    for (int f = 0; f < 2; f++) {
        for (int i = 0; i < 6; i++) {
            EXPECT_TRUE(Near2(scaled.all[6 * f + i].t, V2((face0[i].x + f) / 2, (face0[i].y + f) / 4)));
        }
    }
}

TEST(CGLESPolyhedronTest, TruncatedIcosahedronHasNinetyEqualEdges) {
    const float size = 2;
    const Built b = build(6, size);
    ASSERT_EQ(b.all.size(), 348u);
    EXPECT_TRUE(Near3(b.all[0].p, V3(0, -0.1752f * size, -0.8507f * size), 1e-3f));
    // Rebuild the faces from their fans: a face of n corners is n - 2 triangles
    // (c0, c1, c2), (c0, c2, c3), ...
    std::set<std::pair<std::string, std::string>> edges;
    std::set<std::string> points;
    float shortest = 1e9f, longest = 0;
    auto addFaces = [&](size_t start, int faces, int n) {
        for (int f = 0; f < faces; f++) {
            const size_t base = start + static_cast<size_t>(f) * (n - 2) * 3;
            // The first triangle gives two corners and each triangle's last vertex adds one more;
            // a hexagon uses offsets 0, 1, 2, 5, 8 and 11.
            std::vector<GLKVector3> corners = {b.all[base].p, b.all[base + 1].p};
            for (int t = 0; t < n - 2; t++) corners.push_back(b.all[base + 3 * t + 2].p);
            for (int i = 0; i < n; i++) {
                const GLKVector3 &p = corners[i], &q = corners[(i + 1) % n];
                const std::string a = key(p), c = key(q);
                // Neighbouring faces run along a shared edge in opposite directions. Ordering the
                // two keys makes both the same entry, so 20 * 6 + 12 * 5 = 180 face sides become
                // 90 edges.
                edges.insert(a < c ? std::make_pair(a, c) : std::make_pair(c, a));
                points.insert(a);
                const float len = GLKVector3Distance(p, q);
                shortest = std::min(shortest, len);
                longest = std::max(longest, len);
            }
        }
    };
    addFaces(0, 20, 6);
    addFaces(240, 12, 5);
    EXPECT_EQ(edges.size(), 90u);
    // Three faces meet at each corner, so the 180 face corners become 60 points.
    EXPECT_EQ(points.size(), 60u);
    EXPECT_NEAR(shortest, 0.3505f * size, 1e-3f);
    EXPECT_NEAR(longest, 0.3505f * size, 1e-3f);
}

TEST(CGLESPolyhedronTest, GeodesicSpheres) {
    struct Case {
        int type;
        size_t points;
    };
    // 10 n^2 + 2 distinct corners for frequency n.
    for (const Case &c : {Case{7, 42}, Case{8, 92}, Case{9, 162}}) {
        const Built b = build(c.type, 1);
        std::set<std::string> points;
        for (const Vert &x : b.all) points.insert(key(x.p));
        EXPECT_EQ(points.size(), c.points) << "type " << c.type;
    }
    // Frequency 3: the first triangle of face (0, 1, 6) is P(0,0), P(1,0), P(1,1).
    const Built b = build(8, 1);
    const float p = 1.618034f;
    const GLKVector3 A = V3(0, -1, -p), B = V3(0, 1, -p), C = V3(p, 0, -1);
    auto onSphere = [](GLKVector3 v) { return GLKVector3Normalize(v); };
    EXPECT_TRUE(Near3(b.all[0].p, onSphere(A)));
    // The point a third of the way from A to B is (2A + B) / 3; the division is left out because
    // normalizing removes any common factor.
    EXPECT_TRUE(Near3(b.all[1].p, onSphere(GLKVector3Add(GLKVector3MultiplyScalar(A, 2), B))));
    EXPECT_TRUE(Near3(b.all[2].p, onSphere(GLKVector3Add(GLKVector3MultiplyScalar(A, 2), C))));
}
