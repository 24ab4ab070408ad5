// Rings, bars, tubes, caps, polygon and box frames, arcs and the frame mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "geometry/CGLESGeometryFrame.h"
#include "core/CGLESVertexBuffer.h"
#include "geometry/SolidsTestSupport.h"

using namespace solids_test;
using F = CGLESGeometryFrame;

namespace {

const GLKVector2 kOne = V2(1, 1);
const GLKVector2 kZero = V2(0, 0);

// Angle of p - centre around axis, measured from start, in [0, 2pi).
float angleAround(GLKVector3 p, GLKVector3 centre, GLKVector3 start, GLKVector3 axis) {
    const GLKVector3 d = GLKVector3Subtract(p, centre);
    const GLKVector3 side = GLKVector3CrossProduct(axis, start);
    float a = std::atan2(GLKVector3DotProduct(d, side), GLKVector3DotProduct(d, start));
    if (a < -1e-4f) a += 2 * static_cast<float>(M_PI);
    return a;
}

bool allFinite(const std::vector<Vert> &v) {
    for (const Vert &x : v) {
        for (float f : {x.p.x, x.p.y, x.p.z, x.n.x, x.n.y, x.n.z, x.t.x, x.t.y}) {
            if (!std::isfinite(f)) return false;
        }
    }
    return true;
}

} // namespace

TEST(CGLESGeometryFrameTest, RingPointsSitHalfASegmentPastTheStart) {
    GLKVector3 ring[4];
    F::calcCirclePoints(4, ring, 1, V3(0, 0, 0), V3(0, 1, 0), V3(1, 0, 0));
    const float c = std::sqrt(0.5f);
    EXPECT_TRUE(Near3(ring[0], V3(0, c, c)));
    EXPECT_TRUE(Near3(ring[1], V3(0, -c, c)));
    EXPECT_TRUE(Near3(ring[2], V3(0, -c, -c)));
    EXPECT_TRUE(Near3(ring[3], V3(0, c, -c)));

    struct Case {
        int n;
        float radius;
        GLKVector3 centre, start, axis;
    };
    for (const Case &k :
         {Case{3, 2, V3(1, 2, 3), V3(0, 0, 1), V3(0, 1, 0)}, Case{7, 0.5f, V3(-4, 0, 1), V3(1, 0, 0), V3(0, 0, -1)},
          Case{12, 1, V3(0, 0, 0), V3(0, 1, 0), V3(1, 0, 0)}}) {
        std::vector<GLKVector3> pts(static_cast<size_t>(k.n));
        F::calcCirclePoints(k.n, pts.data(), k.radius, k.centre, k.start, k.axis);
        for (int i = 0; i < k.n; i++) {
            EXPECT_NEAR(GLKVector3Distance(pts[i], k.centre), k.radius, 1e-5f);
            EXPECT_NEAR(angleAround(pts[i], k.centre, k.start, k.axis), (i + 0.5f) * 2 * static_cast<float>(M_PI) / k.n,
                        1e-4f)
                << "n=" << k.n << " i=" << i;
        }
    }

    // Nothing is written without a radius, with fewer than three points or without an array.
    GLKVector3 untouched[3] = {V3(9, 9, 9), V3(9, 9, 9), V3(9, 9, 9)};
    F::calcCirclePoints(3, untouched, 0, V3(0, 0, 0), V3(0, 1, 0), V3(1, 0, 0));
    F::calcCirclePoints(2, untouched, 1, V3(0, 0, 0), V3(0, 1, 0), V3(1, 0, 0));
    F::calcCirclePoints(3, nullptr, 1, V3(0, 0, 0), V3(0, 1, 0), V3(1, 0, 0));
    for (const GLKVector3 &p : untouched) EXPECT_TRUE(Near3(p, V3(9, 9, 9)));
}

TEST(CGLESGeometryFrameTest, PolygonNormal) {
    const GLKVector3 square[4] = {V3(1, 0, 1), V3(1, 0, -1), V3(-1, 0, -1), V3(-1, 0, 1)};
    EXPECT_TRUE(Near3(F::calcPolygonNormal(4, square), V3(0, 1, 0)));
    EXPECT_TRUE(Near3(F::calcPolygonNormal(4, nullptr), V3(1, 0, 0)));
}

TEST(CGLESGeometryFrameTest, LevelBar) {
    float reached = 0;
    const auto v = capture([&](CGLESVertexBuffer *vb) {
        reached = F::addBarVertices(vb, 4, false, nullptr, -1, V3(0, 0, 0), V3(2, 0, 0), 0.5f, kOne, kZero, kZero, 3);
    });
    ASSERT_EQ(v.size(), 24u);
    EXPECT_FLOAT_EQ(reached, 5);
    // Start vector (0, 1, 0): the first ring point lies 45 degrees past it around +x.
    const float c = 0.5f * std::sqrt(0.5f);
    EXPECT_TRUE(Near3(v[0].p, V3(0, c, c)));
    for (size_t i = 0; i < v.size(); i += 3) {
        const GLKVector3 n = faceCross(v[i], v[i + 1], v[i + 2]);
        EXPECT_GT(GLKVector3DotProduct(
                      n, V3(0, v[i].p.y + v[i + 1].p.y + v[i + 2].p.y, v[i].p.z + v[i + 1].p.z + v[i + 2].p.z)),
                  0);
    }
    EXPECT_TRUE(Near2(v[0].t, V2(3, 0)));
}

TEST(CGLESGeometryFrameTest, VerticalBar) {
    // Without an up vector the z side is taken: start vector (0, 0, 1).
    const auto v = capture([](CGLESVertexBuffer *vb) {
        F::addBarVertices(vb, 4, false, nullptr, -1, V3(0, 0, 0), V3(0, 2, 0), 1, kOne, kZero, kZero, 0);
    });
    ASSERT_EQ(v.size(), 24u);
    EXPECT_TRUE(allFinite(v));
    const float c = std::sqrt(0.5f);
    // (0, 0, 1) turned 45 degrees about +y.
    EXPECT_TRUE(Near3(v[0].p, V3(c, 0, c)));

    // With the up vector (0, 1, 0) no frame can be formed: nothing, and the offset comes back.
    const GLKVector3 up = V3(0, 1, 0);
    float reached = -1;
    const auto none = capture([&](CGLESVertexBuffer *vb) {
        reached = F::addBarVertices(vb, 4, false, &up, -1, V3(0, 0, 0), V3(0, 2, 0), 1, kOne, kZero, kZero, 7);
    });
    EXPECT_TRUE(none.empty());
    EXPECT_FLOAT_EQ(reached, 7);
    // Coinciding ends give nothing either.
    EXPECT_TRUE(capture([](CGLESVertexBuffer *vb) {
                    F::addBarVertices(vb, 4, false, nullptr, -1, V3(1, 1, 1), V3(1, 1, 1), 1, kOne, kZero, kZero, 0);
                }).empty());
}

TEST(CGLESGeometryFrameTest, BarWithUpVector) {
    const GLKVector3 up = V3(0, 1, 0);
    // A climbing bar: its rings keep the up vector as start and stand on the level direction.
    const auto v = capture([&](CGLESVertexBuffer *vb) {
        F::addBarVertices(vb, 4, false, &up, -1, V3(0, 0, 0), V3(2, 1, 0), 0.5f, kOne, kZero, kZero, 0);
    });
    ASSERT_EQ(v.size(), 24u);
    const float c = 0.5f * std::sqrt(0.5f);
    // Ring axis (1, 0, 0), start (0, 1, 0): the first point is as for a level bar.
    EXPECT_TRUE(Near3(v[0].p, V3(0, c, c)));
    EXPECT_NEAR(v[2].p.x, 2, 1e-5f);
}

TEST(CGLESGeometryFrameTest, PolylineBarsAndTubes) {
    const std::vector<GLKVector3> five = {V3(0, 0, 0), V3(2, 0, 0), V3(0, 0, 1), V3(0, 0, 4), V3(9, 9, 9)};
    const auto bars = capture([&](CGLESVertexBuffer *vb) {
        F::addPolylineBarVertices(vb, &five, 4, false, nullptr, 0.25f, kOne, kZero, kZero);
    });
    ASSERT_EQ(bars.size(), 48u);
    EXPECT_NEAR(bars[24].t.x, 2, 1e-6f); // the second bar starts at the first one's length
    EXPECT_NEAR(bars[26].t.x, 5, 1e-6f);

    // A tube bending at its middle point.
    const std::vector<GLKVector3> bend = {V3(0, 0, 0), V3(2, 0, 0), V3(2, 0, -3)};
    const auto tube = capture([&](CGLESVertexBuffer *vb) {
        F::addPolylineTubeVertices(vb, &bend, 4, false, nullptr, 0.5f, kOne, kZero, kZero);
    });
    ASSERT_EQ(tube.size(), 48u);
    const GLKVector3 second = V3(0, 0, -1);
    for (int f = 0; f < 4; f++) {
        // Far ring of the first sweep == near ring of the second; it faces the second segment.
        EXPECT_TRUE(Near3(tube[6 * f + 2].p, tube[24 + 6 * f + 1].p));
        EXPECT_NEAR(GLKVector3DotProduct(GLKVector3Subtract(tube[24 + 6 * f].p, bend[1]), second), 0, 1e-5f);
        // The last ring keeps the middle ring's axis.
        EXPECT_NEAR(GLKVector3DotProduct(GLKVector3Subtract(tube[24 + 6 * f + 5].p, bend[2]), second), 0, 1e-5f);
    }
    // The texture runs on along the tube.
    EXPECT_NEAR(tube[24].t.x, 2, 1e-5f);
    EXPECT_NEAR(tube[26].t.x, 5, 1e-5f);

    // A vertical tube segment gets the same fallback frame as a vertical bar.
    const std::vector<GLKVector3> vertical = {V3(0, 0, 0), V3(0, 2, 0), V3(1, 2, 0)};
    const auto up = capture([&](CGLESVertexBuffer *vb) {
        F::addPolylineTubeVertices(vb, &vertical, 4, false, nullptr, 0.5f, kOne, kZero, kZero);
    });
    EXPECT_EQ(up.size(), 48u);
    EXPECT_TRUE(allFinite(up));

    const std::vector<GLKVector3> one = {V3(0, 0, 0)};
    EXPECT_TRUE(capture([&](CGLESVertexBuffer *vb) {
                    F::addPolylineTubeVertices(vb, &one, 4, false, nullptr, 0.5f, kOne, kZero, kZero);
                    F::addPolylineTubeVertices(vb, nullptr, 4, false, nullptr, 0.5f, kOne, kZero, kZero);
                    F::addPolylineBarVertices(vb, nullptr, 4, false, nullptr, 0.5f, kOne, kZero, kZero);
                }).empty());
}

TEST(CGLESGeometryFrameTest, CapsAndTheirTextureCoordinates) {
    // A rectangle outline as a path along +x gives it (clockwise looking along +x).
    const GLKVector3 rect[4] = {V3(0, 0.5f, 1), V3(0, -0.5f, 1), V3(0, -0.5f, -1), V3(0, 0.5f, -1)};
    const auto endCap = capture([&](CGLESVertexBuffer *vb) { F::addOutlineCapVertices(vb, 4, rect, true, 0, kOne); });
    const auto startCap =
        capture([&](CGLESVertexBuffer *vb) { F::addOutlineCapVertices(vb, 4, rect, false, 0, kOne); });
    ASSERT_EQ(endCap.size(), 12u);
    ASSERT_EQ(startCap.size(), 12u);
    for (const Vert &x : endCap) EXPECT_TRUE(Near3(x.n, V3(1, 0, 0)));
    for (const Vert &x : startCap) EXPECT_TRUE(Near3(x.n, V3(-1, 0, 0)));
    for (const auto *cap : {&endCap, &startCap}) {
        for (size_t i = 0; i < cap->size(); i += 3) {
            EXPECT_GT(GLKVector3DotProduct(faceCross((*cap)[i], (*cap)[i + 1], (*cap)[i + 2]), (*cap)[i].n), 0);
            EXPECT_TRUE(Near3((*cap)[i + 2].p, V3(0, 0, 0)));
            EXPECT_TRUE(Near2((*cap)[i + 2].t, V2(0.5f, 0.5f)));
        }
    }
    // rho = 0.5 * n * sv / 2pi; corner k at k * 2pi/n + pi/n for even n.
    const float rho = 0.5f * 4 / (2 * static_cast<float>(M_PI));
    auto uv = [&](int k, float r, float su) {
        const float th = k * static_cast<float>(M_PI) / 2 + static_cast<float>(M_PI) / 4;
        return V2((0.5f - r * std::sin(th)) * su, (0.5f - r * std::cos(th)) * su);
    };
    EXPECT_TRUE(Near3(endCap[0].p, rect[0]));
    EXPECT_TRUE(Near2(endCap[0].t, uv(0, rho, 1)));
    EXPECT_TRUE(Near2(endCap[1].t, uv(1, rho, 1)));
    EXPECT_TRUE(Near3(startCap[0].p, rect[3]));
    EXPECT_TRUE(Near3(startCap[1].p, rect[2]));
    EXPECT_TRUE(Near2(startCap[0].t, uv(3, rho, 1)));

    // The texture scale enters as written: rho grows with sv, both coordinates times su.
    const auto scaled =
        capture([&](CGLESVertexBuffer *vb) { F::addOutlineCapVertices(vb, 4, rect, true, 0, V2(2, 3)); });
    EXPECT_TRUE(Near2(scaled[0].t, uv(0, rho * 3, 2)));
    EXPECT_TRUE(Near2(scaled[2].t, V2(0.5f, 0.5f)));

    // Odd counts start at angle 0.
    const GLKVector3 tri[3] = {V3(0, 1, 0), V3(0, -0.5f, 0.866f), V3(0, -0.5f, -0.866f)};
    const auto odd = capture([&](CGLESVertexBuffer *vb) { F::addOutlineCapVertices(vb, 3, tri, true, 0, kOne); });
    const float rho3 = 0.5f * 3 / (2 * static_cast<float>(M_PI));
    EXPECT_TRUE(Near2(odd[0].t, V2(0.5f, 0.5f - rho3)));

    // With thickness: a flat ring of 8 triangles between the outline and its inset copy.
    const auto ring = capture([&](CGLESVertexBuffer *vb) { F::addOutlineCapVertices(vb, 4, rect, true, 0.1f, kOne); });
    ASSERT_EQ(ring.size(), 24u);
    const float inner = GLKVector3Length(rect[0]) - 0.1f;
    EXPECT_NEAR(GLKVector3Length(ring[2].p), inner, 1e-5f);
    EXPECT_TRUE(Near2(ring[2].t, uv(1, rho * inner / GLKVector3Length(rect[0]), 1)));
    for (size_t i = 0; i < ring.size(); i += 3) {
        EXPECT_GT(GLKVector3DotProduct(faceCross(ring[i], ring[i + 1], ring[i + 2]), V3(1, 0, 0)), 0);
    }
    EXPECT_TRUE(capture([&](CGLESVertexBuffer *vb) { F::addOutlineCapVertices(vb, 2, rect, true, 0, kOne); }).empty());
}

TEST(CGLESGeometryFrameTest, PolygonEdgesWithSkips) {
    const GLKVector3 square[4] = {V3(-1, 0, -1), V3(1, 0, -1), V3(1, 0, 1), V3(-1, 0, 1)};
    const GLKVector3 middles[4] = {V3(0, 0, -1), V3(1, 0, 0), V3(0, 0, 1), V3(-1, 0, 0)};
    struct Case {
        int first, last;
        std::vector<int> drawn;
    };
    for (const Case &c : {Case{1, 2, {0, 3}}, Case{3, 0, {1, 2}}, Case{-1, -1, {0, 1, 2, 3}}, Case{1, 1, {0, 2, 3}}}) {
        const auto v = capture([&](CGLESVertexBuffer *vb) {
            F::addPolygonEdgeVertices(vb, 4, square, 4, false, c.first, 0.1f, kOne, kZero, kZero, c.last);
        });
        ASSERT_EQ(v.size(), 48u * c.drawn.size()) << c.first << ".." << c.last;
        for (size_t e = 0; e < c.drawn.size(); e++) {
            // Each edge is a closed bar: sweep and both caps.
            const std::vector<Vert> bar(v.begin() + 48 * e, v.begin() + 48 * (e + 1));
            EXPECT_TRUE(Near3(centroid(bar), middles[c.drawn[e]], 0.2f));
            expectClosedOutward(bar);
        }
    }
    const auto rect = capture(
        [&](CGLESVertexBuffer *vb) { F::addRectFrameVertices(vb, square, 4, false, 0.2f, kOne, kZero, kZero); });
    EXPECT_EQ(rect.size(), 192u);
    const auto without1 = capture([&](CGLESVertexBuffer *vb) {
        F::addRectFrameWithoutEdge1Vertices(vb, square, 4, false, 0.2f, kOne, kZero, kZero);
    });
    EXPECT_EQ(without1.size(), 144u);
    const auto range = capture([&](CGLESVertexBuffer *vb) {
        F::addRectFrameRangeVertices(vb, square, 4, false, 3, 0, 0.2f, kOne, kZero, kZero);
    });
    EXPECT_EQ(range.size(), 96u);
    const auto polygon = capture(
        [&](CGLESVertexBuffer *vb) { F::addPolygonFrameVertices(vb, 4, square, 4, false, 0.1f, kOne, kZero, kZero); });
    EXPECT_EQ(polygon.size(), 192u);
}

TEST(CGLESGeometryFrameTest, BoxFrame) {
    const GLKVector3 bottom[4] = {V3(-1, 0, -1), V3(1, 0, -1), V3(1, 0, 1), V3(-1, 0, 1)};
    const GLKVector3 top[4] = {V3(-1, 3, -1), V3(1, 3, -1), V3(1, 3, 1), V3(-1, 3, 1)};
    float reached = 0;
    const auto v = capture(
        [&](CGLESVertexBuffer *vb) { reached = F::addBoxFrameVertices(vb, bottom, top, 0.2f, kOne, kZero, kZero); });
    EXPECT_EQ(v.size(), 8u * 48u + 4u * 24u);
    EXPECT_FLOAT_EQ(reached, 3);
    EXPECT_TRUE(allFinite(v));
}

TEST(CGLESGeometryFrameTest, ArcFrame) {
    // One piece: a straight tube between the rings at both angles, capped at both ends.
    const float R = 5;
    const auto one = capture([&](CGLESVertexBuffer *vb) {
        F::addArcFrameVertices(vb, 1, 4, false, V3(0, 0, 0), V3(0, 1, 0), kIdentity, R, 0, static_cast<float>(M_PI) / 2,
                               0.25f, kOne, kZero, kZero);
    });
    ASSERT_EQ(one.size(), 24u + 12u + 12u);
    expectClosedOutward(one);
    // Rings around (0, 0, -R) at the first angle and (R, 0, 0) one step further.
    EXPECT_NEAR(GLKVector3Distance(one[0].p, V3(0, 0, -R)), 0.25f, 1e-5f);
    EXPECT_NEAR(GLKVector3Distance(one[2].p, V3(R, 0, 0)), 0.25f, 1e-5f);

    const auto three = capture([&](CGLESVertexBuffer *vb) {
        F::addArcFrameVertices(vb, 3, 4, false, V3(1, 2, 3), V3(0, 1, 0), kQuarterX, R, 0, 1.5f, 0.25f, kOne, kZero,
                               kZero);
    });
    ASSERT_EQ(three.size(), 3u * 24u + 24u);
    // Each piece's texture starts at its angle times the radius.
    EXPECT_NEAR(three[24 + 12].t.x, -0.5f * R, 1e-4f);
    EXPECT_TRUE(capture([&](CGLESVertexBuffer *vb) {
                    F::addArcFrameVertices(vb, 0, 4, false, V3(0, 0, 0), V3(0, 1, 0), kIdentity, R, 0, 1, 0.25f, kOne,
                                           kZero, kZero);
                }).empty());
}

TEST(CGLESGeometryFrameTest, ArcSweep) {
    const auto v = capture([&](CGLESVertexBuffer *vb) {
        F::addArcSweepVertices(vb, V2(4, 5), 2, 4, false, 2, V3(0, 0, 0), V3(0, 1, 0), kIdentity, 0,
                               static_cast<float>(M_PI) / 2, 0.1f, kOne, kZero, kZero);
    });
    ASSERT_EQ(v.size(), 2u * 48u);
    // The first bar runs from (0, 1, -4) down to (0, -1, -5).
    const std::vector<Vert> first(v.begin(), v.begin() + 48);
    EXPECT_NEAR(GLKVector3Distance(first[0].p, V3(0, 1, -4)), 0.1f, 1e-5f);
    EXPECT_NEAR(GLKVector3Distance(first[2].p, V3(0, -1, -5)), 0.1f, 1e-5f);
    expectClosedOutward(first);
    // The second bar is turned by the step angle -pi/4 about the axis.
    const std::vector<Vert> second(v.begin() + 48, v.end());
    const GLKVector3 top = GLKQuaternionRotateVector3(
        GLKQuaternionMakeWithAngleAndAxis(-static_cast<float>(M_PI) / 4, 0, 1, 0), V3(0, 1, -4));
    EXPECT_NEAR(GLKVector3Distance(second[0].p, top), 0.1f, 1e-5f);
}

TEST(CGLESGeometryFrameTest, FrameMeshDrawsItsLinesInOneRange) {
    CGLESGeometryFrame frame("test_frame_tubes", 4, false, nullptr, false, 0.25f, kOne, kZero, kZero);
    EXPECT_STREQ(frame.getName(), "test_frame_tubes");
    EXPECT_EQ(frame.getVertexBuffer(), nullptr);
    frame.addFrameTubes({V3(0, 0, 0), V3(2, 0, 0), V3(2, 0, -3)});
    frame.addFrameTubes({});
    frame.addFrameBars({V3(0, 1, 0), V3(0, 1, 2), V3(5, 5, 5)}, 6, true, 0.5f);
    ASSERT_EQ(frame._tube_lines.size(), 1u);
    ASSERT_EQ(frame._bar_lines.size(), 1u);
    EXPECT_EQ(frame._bar_lines[0].sides, 6);
    frame.createVertexBuffer(frame.getName());
    CGLESVertexBuffer *vb = frame.getVertexBuffer();
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(vb->getRangeCount(), 1);
    CGLESVertexBuffer::Range r;
    ASSERT_TRUE(vb->getRange("frame_01", &r));
    EXPECT_EQ(r.end - r.start, 36 + 48);

    CGLESGeometryFrame empty("test_frame_empty", 4, false, nullptr, false, 0.25f, kOne, kZero, kZero);
    empty.createVertexBuffer(empty.getName());
    ASSERT_NE(empty.getVertexBuffer(), nullptr);
    EXPECT_EQ(empty.getVertexBuffer()->getRangeCount(), 0);

    CGLESGeometryFrame unnamed(false, kOne, kZero, kZero);
    EXPECT_EQ(std::string(unnamed.getName()).rfind("CGLESGeometryFrame_CGLESGeometry_Unique_", 0), 0u);
    EXPECT_EQ(unnamed._default_sides, 4);
    EXPECT_FLOAT_EQ(unnamed._default_radius, 1);
}
