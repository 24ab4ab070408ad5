/*
 * Checks how track pieces get their shape and their place. The first tests cover the kind codes
 * and the makers that turn end points, sides and angles into Bezier or circle paths. The last one
 * lays a piece behind another: alignment moves the node so that the start of its path meets the
 * end of the previous one. Path positions are local to the node there, so a world position is the
 * sum of the two.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "railway/RailwayTestUtil.h"
#include "core/CMisc.h"
#include "geometry/CGLESBezierPath.h"
#include "geometry/CGLESCirclePath.h"

TEST(BPRailwayPathTrackTest, KindCodesAreBigEndianFourCharacterCodes) {
    const char *names[] = {"trk0", "trk1", "trk2", "trk3", "trk4", "trk5"};
    const int32_t kinds[] = {BPRailwayPathTrack::kKindStraight, BPRailwayPathTrack::kKindArc,
                             BPRailwayPathTrack::kKindArc2,     BPRailwayPathTrack::kKindArc3,
                             BPRailwayPathTrack::kKindUnused,   BPRailwayPathTrack::kKindFree};
    for (int i = 0; i < 6; i++) EXPECT_EQ(CMisc::GetBigEndianInt(names[i]), kinds[i]) << names[i];
    // The first character sits in the highest byte: 't' is 0x74, 'r' 0x72, 'k' 0x6B and '0' 0x30.
    EXPECT_EQ(BPRailwayPathTrack::kKindStraight, 0x74726B30);
}

TEST(BPRailwayPathTrackTest, MakersBuildStraightSlopeAndArcPaths) {
    std::unique_ptr<CGLESBezierPath> straight(BPRailwayTrack::makeStraightPath(V3(0, 0.375f, 0), V3(20, 0.375f, 0)));
    GLKVector3 p0, p1, p2, p3;
    straight->getControlPoints(p0, p1, p2, p3);
    // Both inner control points sit on the midpoint, (0 + 20) / 2 = 10, which keeps the curve on
    // the straight line.
    EXPECT_VEC_NEAR(p1, V3(10, 0.375f, 0), 0.0f);
    EXPECT_VEC_NEAR(p2, V3(10, 0.375f, 0), 0.0f);
    EXPECT_FLOAT_EQ(straight->getEndTime(), straight->getLength());

    std::unique_ptr<CGLESBezierPath> slope(BPRailwayTrack::makeSlopePath(V3(0, 0, 0), V3(0, 0, 0), V3(20, 2, 0)));
    slope->getControlPoints(p0, p1, p2, p3);
    // The slope is centred on its node along x: a run of 20 goes from -10 to 10, while the height
    // still starts at 0 and climbs to 2.
    EXPECT_VEC_NEAR(p0, V3(-10, 0, 0), 0.0f);
    EXPECT_VEC_NEAR(p3, V3(10, 2, 0), 1e-6f);
    // Each inner control point is level with its own end, so the slope starts and ends flat and
    // joins level track without a kink.
    EXPECT_FLOAT_EQ(p1.y, p0.y);
    EXPECT_FLOAT_EQ(p2.y, p3.y);

    std::unique_ptr<CGLESGeometryPath> flat(quarterArc());
    auto *bezier = dynamic_cast<CGLESBezierPath *>(flat.get());
    ASSERT_NE(bezier, nullptr);
    bezier->getControlPoints(p0, p1, p2, p3);
    // 11.0457 is 20 times 4/3 tan(22.5°), the usual handle length for a quarter circle of radius
    // 20.
    EXPECT_NEAR(GLKVector3Distance(p0, p1), 11.0457f, 1e-4f);
    EXPECT_NEAR(GLKVector3Distance(p2, p3), 11.0457f, 1e-4f);

    // Laid out from two points: the side runs from P1 to P2, turned for a negative angle.
    for (float sign : {1.0f, -1.0f}) {
        std::unique_ptr<CGLESGeometryPath> arc(BPRailwayTrack::makeArcPath(V3(0, 0, 0), V3(0, 0, 0), V3(10, 0, 0),
                                                                           V3(0, 0, 0), V3(0, 0, 0), V3(0, 0, 0),
                                                                           V3(1, 0, 0), 3.0f, 1.57f * sign, 0, 0));
        auto *circle = dynamic_cast<CGLESCirclePath *>(arc.get());
        ASSERT_NE(circle, nullptr);
        EXPECT_VEC_NEAR(circle->getTimePosition(0), V3(10, 0, 0), 1e-5f);
        // The start direction is up x side: the side turns with the angle's sign.
        EXPECT_VEC_NEAR(circle->getTimeTangent(0), V3(0, 0, -sign), 0.01f);
        EXPECT_FLOAT_EQ(circle->getRadius(), 10.0f);
    }
    // P2 straight above, below or on P1: no level way leads out of it.
    for (const GLKVector3 p2 : {V3(0, 8, 0), V3(0, -8, 0), V3(0, 0, 0)}) {
        // The side is the horizontal direction from P1 to P2. With none to be had, the maker
        // answers null instead of a path.
        EXPECT_EQ(BPRailwayTrack::makeArcPath(V3(0, 0, 0), V3(0, 0, 0), p2, V3(0, 0, 0), V3(0, 0, 0), V3(0, 0, 0),
                                              V3(0, 1, 0), 3.0f, 1.57f, 0, 0),
                  nullptr)
            << p2.y;
    }
}

TEST(BPRailwayPathTrackTest, PiecesLayThemselvesBehindThePreviousPiece) {
    TrackSet set;
    // A quarter circle whose end heads +x at (5, 1, 0).
    auto *circlePath = new CGLESCirclePath(V3(0, 1, 0), V3(0, 0, 1), V3(0, 1, 0), V3(-1, 0, 0), 10.0f,
                                           static_cast<float>(M_PI / 2), V3(0, 1, 0), 0, 0, 1.0f);
    const float e = circlePath->getEndTime();
    // The end tangent shows which way the arc turns. If it heads towards -x, the path is built
    // again with the opposite angle, so the rest can rely on a +x heading.
    const float sign = circlePath->getTimeTangent(e).x > 0.0f ? 1.0f : -1.0f;
    if (sign < 0.0f) {
        // No piece holds the path yet, so it has to be freed here before it is replaced.
        delete circlePath;
        circlePath = new CGLESCirclePath(V3(0, 1, 0), V3(0, 0, 1), V3(0, 1, 0), V3(-1, 0, 0), 10.0f,
                                         -static_cast<float>(M_PI / 2), V3(0, 1, 0), 0, 0, 1.0f);
    }
    BPRailwayPathTrack *arc = set.add(new BPRailwayPathTrack(BPRailwayPathTrack::kKindArc, circlePath));
    const GLKVector3 arcEnd = arc->getTimePosition(arc->getEndTime());
    // Moves the node so that the arc ends at x = 5, z = 0. The height of 1 stays in the path, not
    // in the node.
    arc->setPosition(5 - arcEnd.x, 0, -arcEnd.z);
    BPRailwayPathTrack *straight = set.straight(30, 40);
    ASSERT_TRUE(straight->alignToPrevious(arc));
    EXPECT_VEC_NEAR(straight->getPosition(), V3(10, 0, 0), 1e-4f);
    // Node 10 plus local start -5 gives x = 5, and 0 + 1 gives y = 1: the world point where the
    // arc ends.
    EXPECT_VEC_NEAR(straight->getTimePosition(0), V3(-5, 1, 0), 1e-4f);

    // Behind a Bezier piece the free alignment runs: the node on its end.
    BPRailwayPathTrack *bezier = set.add(new BPRailwayPathTrack(
        BPRailwayPathTrack::kKindFree, BPRailwayTrack::makeStraightPath(V3(0, 2, 0), V3(0, 2, 20))));
    ASSERT_TRUE(straight->alignToPrevious(bezier));
    const GLKVector3 end = bezier->getTimePosition(bezier->getEndTime());
    // The node takes only x and z from the end point. The height of 2 goes into the path of the
    // piece, as the next check shows.
    EXPECT_VEC_NEAR(straight->getPosition(), V3(end.x, 0, end.z), 1e-4f);
    EXPECT_VEC_NEAR(straight->getTimePosition(0), V3(0, 2, 0), 1e-4f);
    EXPECT_FALSE(straight->alignToPrevious(nullptr));

    // "trk4" is no kind a piece is laid with: nothing is reversed.
    BPRailwayPathTrack *unused = set.add(new BPRailwayPathTrack(
        BPRailwayPathTrack::kKindUnused, BPRailwayTrack::makeStraightPath(V3(0, 0, 0), V3(10, 0, 0))));
    const GLKVector3 start = unused->getTimePosition(0);
    unused->reversePath();
    EXPECT_VEC_NEAR(unused->getTimePosition(0), start, 0.0f);
    // The scale of a piece stays at 1 whatever is asked for.
    unused->setScale(3.0f);
    EXPECT_FLOAT_EQ(unused->getScale(), 1.0f);
}
