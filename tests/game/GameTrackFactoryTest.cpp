/*
 * Builds track pieces by type number and compares each with fixed expectations: class, kind, tag,
 * path class and the geometry of the path. Two tests run over tables, one for identity and one for
 * Bezier control points; a third measures the arcs, spline, loop and twist along their paths.
 * Types 0 to 16 give a piece and the numbers just outside give null. Each created piece goes
 * through the fixture's keep before it is examined. Positions are in the piece's own space,
 * starting at height h, except in the last test, where another parameter type puts the path at
 * zero.
 */
#include "game/GameTrackTestUtil.h"

#include "game/track/GameAppCrossTrackNode.h"
#include "game/track/GameAppLapCounterTrackNode.h"

#include "geometry/CGLESBezierPath.h"
#include "geometry/CGLESCirclePath.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace game_track_factory_test {

namespace {

// Height of the paths above the piece's origin under the fixture's parameter type; the last test
// gets 0 in its place.
constexpr float h = 0.375f;

class TrackPieceFactory : public TrackPieceTest {};

// A null tag marks a type number that must give no piece; the fields after it are then not read.
struct FactoryCase {
    const char *name;
    int type;
    const char *tag;
    const char *className;
    int pieceKind;
    const char *pathClass;
};

TEST_F(TrackPieceFactory, EveryTypeGivesItsTagClassKindAndPath) {
    const FactoryCase cases[] = {
        {"below", -1, nullptr, nullptr, 0, nullptr},
        {"straight", 0, "trk5", "GameAppTrackNode", 0, "CGLESBezierPath"},
        {"quarter", 1, "trk5", "GameAppTrackNode", 0, "CGLESBezierPath"},
        {"loop", 2, "trk2", "GameAppTrackNode", 0, "CGLESCirclePath"},
        {"twist", 3, "trk3", "GameAppTrackNode", 0, "CGLESCirclePath"},
        {"spline", 4, "trk4", "GameAppTrackNode", 0, "CGLESSplinePath"},
        {"s40", 5, "trk5", "GameAppTrackNode", 0, "CGLESBezierPath"},
        {"s20", 6, "trk5", "GameAppTrackNode", 0, "CGLESBezierPath"},
        {"lap", 7, "trk5", "GameAppLapCounterTrackNode", 1, "CGLESBezierPath"},
        {"cross", 8, "trk5", "GameAppCrossTrackNode", 2, "CGLESBezierPath"},
        {"guard", 9, "trk5", "GameAppGuardrailTrackNode", 3, "CGLESBezierPath"},
        {"b60", 10, "trk5", "GameAppTrackNode", 0, "CGLESBezierPath"},
        {"b45", 11, "trk5", "GameAppTrackNode", 0, "CGLESBezierPath"},
        {"b30", 12, "trk5", "GameAppTrackNode", 0, "CGLESBezierPath"},
        {"a90", 13, "trk1", "GameAppTrackNode", 0, "CGLESCirclePath"},
        {"a60", 14, "trk1", "GameAppTrackNode", 0, "CGLESCirclePath"},
        {"a45", 15, "trk1", "GameAppTrackNode", 0, "CGLESCirclePath"},
        {"a30", 16, "trk1", "GameAppTrackNode", 0, "CGLESCirclePath"},
        {"above", 17, nullptr, nullptr, 0, nullptr},
    };
    for (const FactoryCase &c : cases) {
        SCOPED_TRACE(c.name);
        GameAppTrackNode *piece = keep(GameAppTrackNode::createTrackNode(c.type));
        if (c.tag == nullptr) {
            EXPECT_EQ(nullptr, piece);
            // Leaves before the checks below, which would follow the null pointer.
            continue;
        }
        ASSERT_NE(nullptr, piece);
        EXPECT_EQ(tagOf(c.tag), piece->getTrackKind());
        EXPECT_STREQ(c.className, piece->getClassName());
        EXPECT_EQ(c.pieceKind, piece->getPieceKind());
        ASSERT_NE(nullptr, piece->getPath());
        EXPECT_STREQ(c.pathClass, piece->getPath()->getClassName());
        EXPECT_NEAR(h, piece->getPath()->getTimePosition(0.0f).y, 1e-5);
    }
}

// The four points of a cubic Bezier in order: start, the two handles, end.
struct ControlCase {
    const char *name;
    int type;
    GLKVector3 p[4];
};

// The curves of radius 20 take a handle length in proportion to their angle: 11.045695 for 90
// degrees, two thirds of it, 7.363797, for 60, half for 45 and a third for 30. The second handle
// lies that far back along the end's direction: for 60 degrees the end is (17.320508, -10) in x
// and z, and 17.320508 - 0.5 * 7.363797 = 13.638610. Computing the handles separately for each
// angle by the usual arc formula would give other numbers and fail here.
TEST_F(TrackPieceFactory, BezierPiecesHaveTheirControlPoints) {
    const ControlCase cases[] = {
        {"straight", 0, {V3(-14.142136f, h, 0), V3(7.071068f, h, 0), V3(-7.071068f, h, 0), V3(14.142136f, h, 0)}},
        {"quarter", 1, {V3(0, h, 0), V3(11.045695f, h, 0), V3(20, h, -8.954305f), V3(20, h, -20)}},
        {"guard", 9, {V3(0, h, 0), V3(11.045695f, h, 0), V3(20, h, -8.954305f), V3(20, h, -20)}},
        {"s40", 5, {V3(-20, h, -10), V3(10, h, -10), V3(-10, h, 10), V3(20, h, 10)}},
        {"s20", 6, {V3(-10, h, -5), V3(5, h, -5), V3(-5, h, 5), V3(10, h, 5)}},
        {"b60", 10, {V3(0, h, 0), V3(7.363797f, h, 0), V3(13.638610f, h, -3.622765f), V3(17.320508f, h, -10)}},
        {"b45", 11, {V3(0, h, 0), V3(5.522848f, h, 0), V3(10.236893f, h, -1.952621f), V3(14.142136f, h, -5.857864f)}},
        {"b30", 12, {V3(0, h, 0), V3(3.681898f, h, 0), V3(6.811382f, h, -0.838543f), V3(10, h, -2.679492f)}},
    };
    for (const ControlCase &c : cases) {
        SCOPED_TRACE(c.name);
        GameAppTrackNode *piece = keep(GameAppTrackNode::createTrackNode(c.type));
        ASSERT_NE(nullptr, piece);
        auto *bezier = dynamic_cast<CGLESBezierPath *>(piece->getPath());
        ASSERT_NE(nullptr, bezier);
        GLKVector3 p[4];
        bezier->getControlPoints(p[0], p[1], p[2], p[3]);
        for (int i = 0; i < 4; i++) EXPECT_V3_NEAR(c.p[i], p[i], 1e-5);
    }
}

TEST_F(TrackPieceFactory, ShapesOfTheOtherPieces) {
    // The crossed straight is 28.28 long, straight and centred (the sampled
    // path length leaves out the curve's last hundredth, so the curve itself).
    GameAppTrackNode *straight = keep(GameAppTrackNode::createTrackNode(0));
    auto *line = dynamic_cast<CGLESBezierPath *>(straight->getPath());
    ASSERT_NE(nullptr, line);
    // calcBezierPt takes a fraction from 0 to 1, unlike getTimePosition, which runs up to
    // getEndTime. The ends at -14.142136 and 14.142136 are 28.284271 apart.
    EXPECT_NEAR(28.284271, GLKVector3Distance(line->calcBezierPt(0.0f), line->calcBezierPt(1.0f)), 0.01);
    EXPECT_V3_NEAR(V3(0, h, 0), line->calcBezierPt(0.5f), 0.01);
    // The straight's handles are crossed, the first at x = 7.07 and the second at -7.07, so the
    // curve could in principle double back. x must grow at each of the 21 samples; -100 lies below
    // the first one, so that the first comparison holds.
    float previousX = -100.0f;
    for (int i = 0; i <= 20; i++) {
        const GLKVector3 p = line->calcBezierPt((float)i / 20.0f);
        EXPECT_GT(p.x, previousX);
        EXPECT_FLOAT_EQ(0.0f, p.z);
        previousX = p.x;
    }

    // Exact arcs end on the circle about (0, h, -20).
    const double angles[] = {M_PI / 2, M_PI / 3, M_PI / 4, M_PI / 6};
    // Index i pairs an angle with type 13 + i. For i = 1, type 14 turns 60 degrees and ends at x =
    // 20 * sin 60 = 17.32 and z = 20 * cos 60 - 20 = -10, the same end as the Bezier piece of type
    // 10.
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(13 + i);
        GameAppTrackNode *arc = keep(GameAppTrackNode::createTrackNode(13 + i));
        CGLESGeometryPath *path = arc->getPath();
        EXPECT_V3_NEAR(V3((float)(20 * std::sin(angles[i])), h, (float)(20 * std::cos(angles[i]) - 20)),
                       path->getTimePosition(path->getEndTime()), 0.01);
        EXPECT_V3_NEAR(V3(0, h, 0), path->getTimePosition(0), 0.01);
    }

    // The spline runs through its five points.
    GameAppTrackNode *spline = keep(GameAppTrackNode::createTrackNode(4));
    const GLKVector3 points[] = {V3(-20, h, 10), V3(-10, h, 9), V3(0, h, 0), V3(10, h, -9), V3(20, h, -10)};
    ASSERT_EQ(5u, spline->getSplinePoints().size());
    EXPECT_V3_NEAR(points[0], spline->getPath()->getTimePosition(0), 0.01);
    // Through the inner points (the end time stands on an approximate length).
    const float end = spline->getPath()->getEndTime();
    // The time at which the path passes an inner point is not known, so the whole path is searched
    // for the nearest sample. The points are about 47 units apart in sum, so 4000 steps lie some
    // 0.012 apart on average, finer than the 0.02 allowed.
    for (int i = 1; i < 4; i++) {
        float nearest = 1e9f;
        for (int k = 0; k <= 4000; k++) {
            nearest = std::min(nearest,
                               GLKVector3Distance(points[i], spline->getPath()->getTimePosition(end * (float)k / 4000)));
        }
        EXPECT_LT(nearest, 0.02f) << i;
    }
    // The last point gets a much wider tolerance, since an approximate end time can stop short of
    // it or run past it.
    EXPECT_LT(GLKVector3Distance(points[4], spline->getPath()->getTimePosition(end)), 0.5f);
    // The stored points are compared tightly, as they do not depend on the path's length.
    for (int i = 0; i < 5; i++) EXPECT_V3_NEAR(points[i], spline->getSplinePoints()[(size_t)i], 1e-5);

    // The loop comes back 5 along z; the twist runs 40 along x.
    GameAppTrackNode *loop = keep(GameAppTrackNode::createTrackNode(2));
    const GLKVector3 loopEnd = loop->getPath()->getTimePosition(loop->getPath()->getEndTime());
    // Only the size of the sideways shift is fixed, not its direction; x must return to where the
    // loop began.
    EXPECT_NEAR(5.0, std::fabs(loopEnd.z), 0.01);
    EXPECT_NEAR(0.0, loopEnd.x, 0.01);
    GameAppTrackNode *twist = keep(GameAppTrackNode::createTrackNode(3));
    const GLKVector3 twistEnd = twist->getPath()->getTimePosition(twist->getPath()->getEndTime());
    // Measured from the twist's own start, so neither the start's place nor the direction along x
    // matters.
    EXPECT_NEAR(40.0, std::fabs(twistEnd.x - twist->getPath()->getTimePosition(0).x), 0.01);
}

TEST_F(TrackPieceFactory, PiecesLieAtZeroUnderAnotherParameterType) {
    // Set before the piece is created, so it is in force when the path is built. The same type 1
    // starts at 0.375 in the first test.
    BPRailwayPathPipe::setParameterType(1);
    GameAppTrackNode *piece = keep(GameAppTrackNode::createTrackNode(1));
    ASSERT_NE(nullptr, piece);
    EXPECT_FLOAT_EQ(0.0f, piece->getPath()->getTimePosition(0.0f).y);
}

} // namespace

} // namespace game_track_factory_test
