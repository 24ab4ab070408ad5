/*
 * Checks how BPRailwayTrackTube turns a row of four-cornered cross-sections into a closed box
 * tube. The corners become a flat triangle list, three points each, which is then written to a
 * CGLESVertexBuffer; outline edges are written straight from the corners. The second test puts
 * both in one buffer, so its face indices rely on the edges going in first.
 */
#include <gtest/gtest.h>

#include "core/CGLESVertexBuffer.h"
#include "railway/BPRailwayTrackTube.h"

namespace {

// k unit quads along +x, one per unit.
std::vector<GLKVector3> quads(int k) {
    std::vector<GLKVector3> out;
    for (int i = 0; i < k; i++) {
        const float x = static_cast<float>(i);
        // Corner n of quad i lands at index 4 * i + n, so a3 is q[3], b0 is q[4] and b3 is q[7] in
        // the checks below.
        out.insert(out.end(), {GLKVector3Make(x, 1, 1), GLKVector3Make(x, 0, 1), GLKVector3Make(x, 0, 0),
                               GLKVector3Make(x, 1, 0)});
    }
    return out;
}

bool same(GLKVector3 a, GLKVector3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

} // namespace

TEST(BPRailwayTrackTubeTest, TrianglesCapBothEndsInTheFixedOrder) {
    for (int k : {2, 3, 37}) {
        std::vector<GLKVector3> tris;
        ASSERT_TRUE(BPRailwayTrackTube::makeBoxTubeTriangles(quads(k), tris));
        // Each gap between quads has four sides of two triangles, and the two caps add two each: k
        // = 3 gives 8 * 2 + 4 = 20 triangles, 60 points.
        EXPECT_EQ(tris.size(), static_cast<size_t>((8 * (k - 1) + 4) * 3)) << k;
    }
    const std::vector<GLKVector3> q = quads(2);
    std::vector<GLKVector3> tris;
    ASSERT_TRUE(BPRailwayTrackTube::makeBoxTubeTriangles(q, tris));
    // Cap of A (a0, a3, a2), then the first side face (a3, b0, b3); the cap of B last.
    EXPECT_TRUE(same(tris[0], q[0]) && same(tris[1], q[3]) && same(tris[2], q[2]));
    EXPECT_TRUE(same(tris[6], q[3]) && same(tris[7], q[4]) && same(tris[8], q[7]));
    EXPECT_TRUE(same(tris[30], q[4]) && same(tris[31], q[6]) && same(tris[32], q[7]));

    std::vector<GLKVector3> none;
    // One quad spans no length, and nine points do not divide into fours.
    for (const std::vector<GLKVector3> &bad : {quads(1), std::vector<GLKVector3>(9)}) {
        EXPECT_FALSE(BPRailwayTrackTube::makeBoxTubeTriangles(bad, none));
    }
    EXPECT_TRUE(none.empty());
}

TEST(BPRailwayTrackTubeTest, MarkerVerticesCarryEdgesNormalsAndTextureCoordinates) {
    CGLESVertexBuffer buffer("tube_test", 274, true, 0);
    ASSERT_TRUE(buffer.beginRange("edges", 1));
    ASSERT_TRUE(BPRailwayTrackTube::addOutlineEdgeVertices(&buffer, quads(3)));
    buffer.endRange();
    // 4 + 4 + 4 + 4 edges of two vertices.
    EXPECT_EQ(buffer.getVertexList().size(), 32u);

    std::vector<GLKVector3> tris;
    ASSERT_TRUE(BPRailwayTrackTube::makeBoxTubeTriangles(quads(2), tris));
    ASSERT_TRUE(buffer.beginRange("faces", 4));
    ASSERT_TRUE(BPRailwayTrackTube::addTriangleVertices(&buffer, tris));
    buffer.endRange();
    const std::vector<CGLESVertexBuffer::Vertex> &all = buffer.getVertexList();
    ASSERT_EQ(all.size(), 32u + 36u);
    // Edges fill indices 0 to 31. Adding vertices later could move the list and leave this pointer
    // dangling.
    const CGLESVertexBuffer::Vertex *v = &all[32];
    // The first cap (a0, a3, a2) faces -x: (1, 1, 1) -> (1, 1, 0) -> (0, 0, 0) at x = 0.
    EXPECT_NEAR(v[0].normal[0], -0.7071f, 1e-4f);
    EXPECT_FLOAT_EQ(v[0].texcoord[0], 0.0f);
    EXPECT_FLOAT_EQ(v[0].texcoord[1], 1.0f);
    EXPECT_FLOAT_EQ(v[1].texcoord[0], 0.0f);
    EXPECT_FLOAT_EQ(v[2].texcoord[0], 1.0f);
    EXPECT_FLOAT_EQ(v[2].texcoord[1], 1.0f);
    // Triangles 3.. (i / 3 odd) swap to r = 1, s = 0.
    const CGLESVertexBuffer::Vertex *w = &all[32 + 9];
    EXPECT_FLOAT_EQ(w[1].texcoord[0], 1.0f);
    EXPECT_FLOAT_EQ(w[2].texcoord[1], 0.0f);

    EXPECT_FALSE(BPRailwayTrackTube::addOutlineEdgeVertices(nullptr, quads(2)));
    // One quad is refused here too, as it is for triangles.
    EXPECT_FALSE(BPRailwayTrackTube::addOutlineEdgeVertices(&buffer, quads(1)));
}
