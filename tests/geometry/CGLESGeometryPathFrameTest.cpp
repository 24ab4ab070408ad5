// Path frames, cross-section outlines and the outline sweep.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "geometry/CGLESCirclePath.h"
#include "geometry/CGLESGeometryFrame.h"
#include "geometry/CGLESGeometryPathFrame.h"
#include "geometry/CGLESLinePath.h"
#include "geometry/SolidsTestSupport.h"

using namespace solids_test;
using PathFrame = CGLESGeometryPathFrame::PathFrame;

namespace {

// A level straight path along +x from the origin, 4 long, normal +y, binormal +z.
std::unique_ptr<CGLESLinePath> straightPath(float length = 4) {
    // With a time unit of 1, time equals distance, so time 3 lies at x = 3 and the tests can read
    // expected positions straight off the times.
    return std::make_unique<CGLESLinePath>(V3(0, 0, 0), V3(length, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), 0.0f,
                                           1.0f);
}

// A ring of points together with the frame it was built in. The frame's position is the ring's
// centre, which the circle path test needs to tell outside from inside.
struct Outline {
    std::vector<GLKVector3> points;
    PathFrame frame;
};

Outline outlineAt(CGLESGeometryPath *path, int count, float time, float radius, GLKVector2 size) {
    Outline o;
    // No outline in these tests reaches (99, 99, 99), so an entry that was never written stands
    // out. The two-point case depends on this.
    o.points.assign(static_cast<size_t>(count), V3(99, 99, 99));
    // EXPECT is used because ASSERT macros only compile in functions returning void. After a
    // failure the caller still receives the outline, with the filler values wherever nothing was
    // written.
    EXPECT_TRUE(CGLESGeometryPathFrame::calcPathFrameOutline(path, count, o.points.data(), &o.frame, false, time,
                                                             radius, size, V2(0, 0), V3(0, 0, 0)));
    return o;
}

// Captures the swept vertices as a triangle list. Each face gives six of them in the order a0, a1,
// b1, a0, b1, b0, where a is the near ring and b the far one; the index arithmetic in the tests
// below rests on that order. A face of -1 asks for all faces, and zero edge fractions leave the
// second texture coordinate to be worked out from lengths.
std::vector<Vert> sweep(const Outline &a, const Outline &b, bool smooth, int face, float thickness,
                        GLKVector2 scale = V2(1, 1), GLKVector2 e1 = V2(0, 0), GLKVector2 e2 = V2(0, 0), float d0 = 0) {
    return capture([&](CGLESVertexBuffer *vb) {
        CGLESGeometryPathFrame::addFrameSweepVertices(vb, static_cast<int>(a.points.size()), a.points.data(),
                                                      b.points.data(), smooth, face, thickness, scale, e1, e2, d0);
    });
}

} // namespace

TEST(CGLESGeometryPathFrameTest, PolygonOutlinesOnAStraightPath) {
    auto path = straightPath();
    struct Case {
        int count;
        float time;
        std::vector<GLKVector3> points;
    };
    // A size of (2, 1) means half a width of 1 along the binormal and half a height of 0.5 along
    // the normal. Four points start at the top on the binormal side and go down, across, and up
    // again. Three points start at the apex on the normal and then take the two base corners in
    // that same direction.
    const Case cases[] = {
        {4, 0, {V3(0, 0.5f, 1), V3(0, -0.5f, 1), V3(0, -0.5f, -1), V3(0, 0.5f, -1)}},
        {3, 1, {V3(1, 0.5f, 0), V3(1, -0.5f, 1), V3(1, -0.5f, -1)}},
    };
    for (const Case &c : cases) {
        const Outline o = outlineAt(path.get(), c.count, c.time, 0, V2(2, 1));
        for (int i = 0; i < c.count; i++) EXPECT_TRUE(Near3(o.points[i], c.points[i])) << c.count << " " << i;
        // The frame has to come out the same for both point counts, as it depends on the path and
        // the time but not on the outline's shape.
        EXPECT_TRUE(Near3(o.frame.normal, V3(0, 1, 0)));
        EXPECT_TRUE(Near3(o.frame.binormal, V3(0, 0, 1)));
        EXPECT_TRUE(Near3(o.frame.tangent, V3(1, 0, 0)));
        EXPECT_TRUE(Near3(o.frame.position, V3(c.time, 0, 0)));
    }
}

TEST(CGLESGeometryPathFrameTest, RoundOutlines) {
    auto path = straightPath();
    // Circle: starts on the normal and turns first toward the binormal.
    const Outline circle = outlineAt(path.get(), 8, 2, 1, V2(0, 0));
    // Eight points are 45 degrees apart, so point 2 sits at 90 degrees, which is (2, 0, 1), right
    // on the binormal.
    for (int i = 0; i < 8; i++) {
        const float a = static_cast<float>(M_PI) / 4 * i;
        EXPECT_TRUE(Near3(circle.points[i], V3(2, std::cos(a), std::sin(a))));
    }

    // Arch of 7: a half circle from -binormal over the top to +binormal, then two sides of height 0.5.
    const Outline arch = outlineAt(path.get(), 7, 0, 1, V2(0, 0.5f));
    // Five of the seven points form the half circle in steps of 45 degrees from -90 to 90, so
    // point 0 is (0, 0, -1) and point 4 is (0, 0, 1).
    for (int i = 0; i <= 4; i++) {
        const float a = -static_cast<float>(M_PI) / 2 + static_cast<float>(M_PI) / 4 * i;
        EXPECT_TRUE(Near3(arch.points[i], V3(0, std::cos(a), std::sin(a))));
    }
    // The feet of the sides lie size.y below the half circle's ends: point 5 is under point 4 and
    // point 6 under point 0. The edge from point 6 back to point 0 closes the second side.
    EXPECT_TRUE(Near3(arch.points[5], V3(0, -0.5f, 1)));
    EXPECT_TRUE(Near3(arch.points[6], V3(0, -0.5f, -1)));

    // Fewer than three points: true and nothing written.
    const Outline two = outlineAt(path.get(), 2, 0, 1, V2(2, 1));
    EXPECT_TRUE(Near3(two.points[0], V3(99, 99, 99)));
    EXPECT_TRUE(Near3(two.points[1], V3(99, 99, 99)));
}

TEST(CGLESGeometryPathFrameTest, FrameOffsetsAndFlatFrames) {
    auto path = straightPath();
    PathFrame f;
    // The path ends at time 4, so time 9 is clamped to (4, 0, 0). The two-part offset then moves
    // it 1 along the binormal and 2 along the normal, and the last vector is added as it stands:
    // (4, 0 + 2, 1 + 5).
    ASSERT_TRUE(CGLESGeometryPathFrame::calcPathFrame(path.get(), &f, false, 9, V2(1, 2), V3(0, 0, 5)));
    EXPECT_FLOAT_EQ(f.time, 4); // clamped to the end
    EXPECT_TRUE(Near3(f.position, V3(4, 2, 6)));

    // A climbing path: a flat frame keeps the tangent's climb but stands upright.
    CGLESLinePath ramp(V3(0, 0, 0), V3(0, 3, -8), V3(0, 0, -1), V3(0, 1, 0), V3(1, 0, 0), 0.0f, 1.0f);
    const float middle = ramp.getEndTime() / 2;
    ASSERT_TRUE(CGLESGeometryPathFrame::calcPathFrame(&ramp, &f, true, middle, V2(1, 1), V3(0, 0, 0)));
    // With the flat flag set the normal is the world's up and the binormal is level, whatever the
    // slope. Only the tangent keeps its climb.
    EXPECT_TRUE(Near3(f.normal, V3(0, 1, 0)));
    EXPECT_NEAR(f.binormal.y, 0, 1e-6f);
    EXPECT_NEAR(GLKVector3Length(f.binormal), 1, 1e-5f);
    EXPECT_GT(f.tangent.y, 0.05f);
    EXPECT_NEAR(GLKVector3Length(f.tangent), 1, 1e-5f);
    // The offset must follow the flattened frame, so the expected point is the path position plus
    // one binormal plus one straight up.
    const GLKVector3 p = ramp.getTimePosition(middle);
    EXPECT_TRUE(Near3(f.position, GLKVector3Add(GLKVector3Add(p, f.binormal), V3(0, 1, 0))));

    EXPECT_FALSE(CGLESGeometryPathFrame::calcPathFrame(nullptr, &f, false, 0, V2(0, 0), V3(0, 0, 0)));
    EXPECT_FALSE(CGLESGeometryPathFrame::calcPathFrame(path.get(), nullptr, false, 0, V2(0, 0), V3(0, 0, 0)));
    PathFrame pair[2];
    // The two numbers are a start time and a step here: 1 and 1 + 2 give the positions at x = 1
    // and x = 3. The outline pair in the next test takes a start and an end time instead.
    EXPECT_TRUE(CGLESGeometryPathFrame::getPathFramePair(path.get(), pair, false, 1, 2, V2(0, 0), V3(0, 0, 0)));
    EXPECT_TRUE(Near3(pair[0].position, V3(1, 0, 0)));
    EXPECT_TRUE(Near3(pair[1].position, V3(3, 0, 0)));
    EXPECT_FALSE(CGLESGeometryPathFrame::getPathFramePair(nullptr, pair, false, 1, 2, V2(0, 0), V3(0, 0, 0)));
}

TEST(CGLESGeometryPathFrameTest, OutlinePairsAndLists) {
    auto path = straightPath();
    GLKVector3 a[4], b[4];
    EXPECT_TRUE(CGLESGeometryPathFrame::getPathFrameOutlinePair(path.get(), 4, a, b, 1, 3, 0, V2(2, 1)));
    EXPECT_TRUE(Near3(a[0], V3(1, 0.5f, 1)));
    EXPECT_TRUE(Near3(b[0], V3(3, 0.5f, 1)));
    // Equal start and end times leave nothing to sweep between and are refused.
    EXPECT_FALSE(CGLESGeometryPathFrame::getPathFrameOutlinePair(path.get(), 4, a, b, 3, 3, 0, V2(2, 1)));
    EXPECT_FALSE(CGLESGeometryPathFrame::getPathFrameOutlinePair(nullptr, 4, a, b, 1, 3, 0, V2(2, 1)));
    EXPECT_FALSE(CGLESGeometryPathFrame::getPathFrameOutline(nullptr, 4, a, 0, 0, V2(2, 1)));

    // The list starts with a stale entry to show that the call replaces the contents rather than
    // appending to them.
    std::vector<GLKVector3> list = {V3(1, 1, 1)};
    EXPECT_TRUE(CGLESGeometryPathFrame::getPathFrameOutlineList(path.get(), 4, list, 2, 0, V2(2, 1)));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_TRUE(Near3(list[2], V3(2, -0.5f, -1)));
    // Too few points still counts as success but empties the list, while a null path fails and
    // empties it as well. Callers therefore can't be left with points from an earlier call.
    EXPECT_TRUE(CGLESGeometryPathFrame::getPathFrameOutlineList(path.get(), 2, list, 2, 0, V2(2, 1)));
    EXPECT_TRUE(list.empty());
    list.push_back(V3(1, 1, 1));
    EXPECT_FALSE(CGLESGeometryPathFrame::getPathFrameOutlineList(nullptr, 4, list, 2, 0, V2(2, 1)));
    EXPECT_TRUE(list.empty());
}

TEST(CGLESGeometryPathFrameTest, CentreAndInset) {
    const GLKVector3 square[4] = {V3(1, 1, 0), V3(1, -1, 0), V3(-1, -1, 0), V3(-1, 1, 0)};
    GLKVector3 inner[4];
    // Each corner is sqrt(2) from the centre and the inset moves it half of that along its
    // diagonal, so (1, 1) becomes (0.5, 0.5). The return value is the centre the points moved
    // toward.
    const GLKVector3 c = CGLESGeometryPathFrame::insetOutline(4, square, inner, std::sqrt(2.0f) / 2);
    EXPECT_TRUE(Near3(c, V3(0, 0, 0)));
    EXPECT_TRUE(Near3(inner[0], V3(0.5f, 0.5f, 0)));
    EXPECT_TRUE(Near3(inner[2], V3(-0.5f, -0.5f, 0)));
    EXPECT_TRUE(Near3(CGLESGeometryPathFrame::calcOutlineCenter(4, square), V3(0, 0, 0)));
    EXPECT_TRUE(Near3(CGLESGeometryPathFrame::calcOutlineCenter(4, nullptr), V3(0, 0, 0)));
}

TEST(CGLESGeometryPathFrameTest, RectangleSweepFacesAndOffset) {
    auto path = straightPath();
    const Outline a = outlineAt(path.get(), 4, 0, 0, V2(2, 1)), b = outlineAt(path.get(), 4, 4, 0, V2(2, 1));
    const auto v = sweep(a, b, false, -1, 0);
    ASSERT_EQ(v.size(), 24u);
    // Face f lies on the edge from point f to point f + 1, with the last edge closing back to
    // point 0: the binormal side, the bottom, the far side, the top.
    const GLKVector3 faceNormals[4] = {V3(0, 0, 1), V3(0, -1, 0), V3(0, 0, -1), V3(0, 1, 0)};
    for (int f = 0; f < 4; f++) {
        for (int i = 0; i < 6; i++) EXPECT_TRUE(Near3(v[6 * f + i].n, faceNormals[f])) << "face " << f;
    }
    // The reference point (2, 0, 0) is the middle of the swept box, so every triangle has to face
    // away from it.
    EXPECT_EQ(inwardTriangles(v, V3(2, 0, 0)), 0);
    // Without a buffer the sweep makes no progress and hands back the starting distance of 3. With
    // one it returns 3 plus the 4 units swept, and a caller can chain steps by feeding that value
    // into the next call.
    const float reached = CGLESGeometryFrame::addOutlineSweepVertices(
        nullptr, 4, a.points.data(), b.points.data(), false, false, V2(1, 1), V2(0, 0), V2(0, 0), 3, -1);
    EXPECT_FLOAT_EQ(reached, 3);
    float result = 0;
    capture([&](CGLESVertexBuffer *vb) {
        result = CGLESGeometryFrame::addOutlineSweepVertices(vb, 4, a.points.data(), b.points.data(), false, false,
                                                             V2(1, 1), V2(0, 0), V2(0, 0), 3, -1);
    });
    EXPECT_FLOAT_EQ(result, 7);

    // One face only.
    const auto face2 = sweep(a, b, false, 2, 0);
    ASSERT_EQ(face2.size(), 6u);
    for (const Vert &x : face2) {
        EXPECT_TRUE(Near3(x.n, V3(0, 0, -1)));
        EXPECT_NEAR(x.p.z, -1, 1e-6f);
    }

    // Thickness: an inner wall moved toward the centre, facing inward.
    const auto thick = sweep(a, b, false, -1, 0.25f);
    ASSERT_EQ(thick.size(), 48u);
    for (int i = 0; i < 24; i++) EXPECT_TRUE(Near3(thick[i].p, v[i].p));
    // A corner is sqrt(1 + 0.25), about 1.118, from the centre. Moving it 0.25 along that diagonal
    // takes about 0.224 off z and half as much off y, leaving about 0.776 and 0.388. The thickness
    // is thus measured along the diagonal, not square to the wall.
    const float inset = 0.25f / std::sqrt(1.25f); // toward the centre along each corner's diagonal
    const std::vector<Vert> inner(thick.begin() + 24, thick.end());
    for (const Vert &x : inner) {
        EXPECT_NEAR(std::fabs(x.p.z), 1 - inset, 1e-5f);
        EXPECT_NEAR(std::fabs(x.p.y), 0.5f - inset / 2, 1e-5f);
        // Each normal points toward the axis.
        EXPECT_LT(GLKVector3DotProduct(x.n, V3(0, x.p.y, x.p.z)), 0);
    }
    // Reverse winding: every inner triangle faces the axis.
    for (size_t i = 0; i < inner.size(); i += 3) {
        const GLKVector3 n = faceCross(inner[i], inner[i + 1], inner[i + 2]);
        const GLKVector3 mid =
            GLKVector3DivideScalar(GLKVector3Add(GLKVector3Add(inner[i].p, inner[i + 1].p), inner[i + 2].p), 3);
        EXPECT_LT(GLKVector3DotProduct(n, V3(0, mid.y, mid.z)), 0);
        // The winding and the stored normal have to agree, or culling and lighting would treat the
        // inner wall differently.
        EXPECT_GT(GLKVector3DotProduct(n, inner[i].n), 0);
    }
}

TEST(CGLESGeometryPathFrameTest, SweepTextureModes) {
    auto path = straightPath();
    const Outline a = outlineAt(path.get(), 4, 0, 0, V2(2, 1)), b = outlineAt(path.get(), 4, 4, 0, V2(2, 1));
    const float d0 = 1, d1 = 5;

    // Fewer than five points, no edge fractions: the second coordinate is the
    // distance from the upper end of the edge.
    const auto plain = sweep(a, b, false, -1, 0, V2(2, 4), V2(0, 0), V2(0, 0), d0);
    struct Tex {
        GLKVector2 c0, c1, c2, c3;
    };
    // These values are before scaling. The first coordinate is the distance along the path, 1 at
    // the near ring and 5 at the far one. The second runs over the edge's length, 1 for the sides
    // and 2 for the level edges.
    const Tex expected[4] = {
        {V2(d0, 0), V2(d0, 1), V2(d1, 1), V2(d1, 0)}, // edge runs down
        {V2(d0, 2), V2(d0, 0), V2(d1, 0), V2(d1, 2)}, // level edge
        {V2(d0, 1), V2(d0, 0), V2(d1, 0), V2(d1, 1)}, // edge runs up
        {V2(d0, 2), V2(d0, 0), V2(d1, 0), V2(d1, 2)}, // level edge
    };
    for (int f = 0; f < 4; f++) {
        const Tex &e = expected[f];
        const GLKVector2 order[6] = {e.c0, e.c1, e.c2, e.c0, e.c2, e.c3};
        for (int i = 0; i < 6; i++) {
            // Coordinates are divided by the scale. The third vertex of face 0 has (5, 1) and a
            // scale of (2, 4), which gives (2.5, 0.25).
            EXPECT_TRUE(Near2(plain[6 * f + i].t, V2(order[i].x / 2, order[i].y / 4))) << "face " << f << " " << i;
        }
    }

    // Edge fractions: face i spans 1 - c(i - 1) .. 1 - c(i).
    const auto fractions = sweep(a, b, false, -1, 0, V2(1, 1), V2(0.25f, 0.5f), V2(0.75f, 1), d0);
    // The two pairs are read in order as 0.25, 0.5, 0.75 and 1, the fraction reached at the end of
    // each face, with 0 before the first. Face 1 therefore runs from 1 - 0.25 to 1 - 0.5.
    const float spans[4][2] = {{1, 0.75f}, {0.75f, 0.5f}, {0.5f, 0.25f}, {0.25f, 0}};
    for (int f = 0; f < 4; f++) {
        EXPECT_TRUE(Near2(fractions[6 * f].t, V2(d0, spans[f][0])));
        EXPECT_TRUE(Near2(fractions[6 * f + 1].t, V2(d0, spans[f][1])));
        EXPECT_TRUE(Near2(fractions[6 * f + 2].t, V2(d1, spans[f][1])));
        EXPECT_TRUE(Near2(fractions[6 * f + 5].t, V2(d1, spans[f][0])));
    }

    // Five or more points: the running length around the outline, times L / perimeter.
    const Outline ca = outlineAt(path.get(), 8, 0, 1, V2(0, 0)), cb = outlineAt(path.get(), 8, 4, 1, V2(0, 0));
    const auto round = sweep(ca, cb, false, -1, 0, V2(1, 1), V2(0, 0), V2(0, 0), d0);
    ASSERT_EQ(round.size(), 48u);
    // Eight equal edges share a sweep length of 4, so each takes 0.5, and face 7 ends at 4 rather
    // than returning to 0.
    for (int f = 0; f < 8; f++) {
        EXPECT_TRUE(Near2(round[6 * f].t, V2(d0, 0.5f * f)));
        EXPECT_TRUE(Near2(round[6 * f + 1].t, V2(d0, 0.5f * (f + 1))));
        EXPECT_TRUE(Near2(round[6 * f + 2].t, V2(d1, 0.5f * (f + 1))));
        EXPECT_TRUE(Near2(round[6 * f + 5].t, V2(d1, 0.5f * f)));
    }
}

TEST(CGLESGeometryPathFrameTest, SmoothNormals) {
    auto path = straightPath();
    const Outline ca = outlineAt(path.get(), 8, 0, 1, V2(0, 0)), cb = outlineAt(path.get(), 8, 4, 1, V2(0, 0));
    const auto round = sweep(ca, cb, true, -1, 0);
    for (const Vert &x : round) {
        // The axis runs along x, so the smooth normal at a vertex is its own direction out from
        // the axis, and neighbouring faces share it.
        EXPECT_TRUE(Near3(x.n, GLKVector3Normalize(V3(0, x.p.y, x.p.z))));
    }
    // Right-angled corners keep the face normal.
    const Outline ra = outlineAt(path.get(), 4, 0, 0, V2(2, 1)), rb = outlineAt(path.get(), 4, 4, 0, V2(2, 1));
    // Smoothing is still asked for here, but it depends on the angle: the octagon's 45 degree
    // turns are blended and the rectangle's 90 degree corners stay sharp.
    const auto rect = sweep(ra, rb, true, -1, 0);
    for (int i = 0; i < 6; i++) EXPECT_TRUE(Near3(rect[i].n, V3(0, 0, 1)));
}

TEST(CGLESGeometryPathFrameTest, RingsAlongACirclePathJoin) {
    // A quarter turn of radius 10 about the normal.
    CGLESCirclePath arc(V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), 10, static_cast<float>(M_PI) / 2,
                        V3(0, 1, 0), 0, 0, 1);
    // The cast drops the fraction, so only whole time steps are swept and the last part of the arc
    // is left out.
    const int steps = static_cast<int>(arc.getEndTime());
    ASSERT_GT(steps, 10);
    Outline start = outlineAt(&arc, 8, 0, 1, V2(0, 0));
    float offset = 0;
    std::vector<Vert> previous;
    for (int s = 1; s <= steps; s++) {
        const Outline end = outlineAt(&arc, 8, static_cast<float>(s), 1, V2(0, 0));
        float reached = 0;
        const auto v = capture([&](CGLESVertexBuffer *vb) {
            reached = CGLESGeometryFrame::addOutlineSweepVertices(vb, 8, start.points.data(), end.points.data(), true,
                                                                  false, V2(1, 1), V2(0, 0), V2(0, 0), offset, -1);
        });
        ASSERT_EQ(v.size(), 48u);
        EXPECT_GT(reached, offset);
        // Faces point away from the path.
        for (size_t i = 0; i < v.size(); i += 3) {
            const GLKVector3 n = faceCross(v[i], v[i + 1], v[i + 2]);
            const GLKVector3 mid =
                GLKVector3DivideScalar(GLKVector3Add(GLKVector3Add(v[i].p, v[i + 1].p), v[i + 2].p), 3);
            // The midpoint between the two ring centres stands in for the path. On a radius of 10,
            // a step about 1 long bows only about 0.0125 away from its chord, far too little
            // beside the tube's radius of 1 to change a sign.
            const GLKVector3 axisPoint =
                GLKVector3MultiplyScalar(GLKVector3Add(start.frame.position, end.frame.position), 0.5f);
            EXPECT_GT(GLKVector3DotProduct(n, GLKVector3Subtract(mid, axisPoint)), 0);
        }
        // The far ring of the previous step is the near ring of this one.
        if (!previous.empty()) {
            for (int f = 0; f < 8; f++) {
                EXPECT_TRUE(Near3(previous[6 * f + 2].p, v[6 * f + 1].p)); // b1 == a1
                EXPECT_TRUE(Near3(previous[6 * f + 5].p, v[6 * f].p));     // b0 == a0
                // Only the distance along the path has to carry on over the joint, so the second
                // coordinate is set to 0 on both sides.
                EXPECT_TRUE(Near2(V2(previous[6 * f + 5].t.x, 0), V2(v[6 * f].t.x, 0)));
            }
        }
        // The far ring and the distance reached become the start of the next step. Without this
        // handover the rings would part and the texture would jump.
        previous = v;
        offset = reached;
        start = end;
    }
}

TEST(CGLESGeometryPathFrameTest, NullBuffersAndOutlines) {
    auto path = straightPath();
    const Outline a = outlineAt(path.get(), 4, 0, 0, V2(2, 1));
    // There is nothing to inspect after this call; it passes by returning. The thickness asks for
    // an inner wall too, so the null checks must cover that part as well.
    CGLESGeometryPathFrame::addFrameSweepVertices(nullptr, 4, a.points.data(), a.points.data(), false, -1, 0.1f,
                                                  V2(1, 1), V2(0, 0), V2(0, 0), 0);
    const auto v = capture([&](CGLESVertexBuffer *vb) {
        CGLESGeometryPathFrame::addFrameSweepVertices(vb, 4, a.points.data(), nullptr, false, -1, 0.1f, V2(1, 1),
                                                      V2(0, 0), V2(0, 0), 0);
    });
    EXPECT_TRUE(v.empty());
}
