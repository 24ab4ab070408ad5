/*
 * Checks a path that swings from a start frame to an end frame around the point where their side
 * lines meet. Each test builds a path through makeSlerp, which fixes everything except the end
 * point and end side line, then samples it between time 0 and getEndTime. Crossing lines give an
 * arc, skew lines an arc with a separate height curve, and parallel lines a straight piece. Paths
 * with no length or no turn must be invalid and answer with defaults, and editing calls must leave
 * a path as it was.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "geometry/CGLESSlerpPath.h"
#include "geometry/PathTestUtil.h"

namespace {

const float kSlerpPi = (float)M_PI;

// Start at the origin heading +x; end at the given point with the given side line.
CGLESSlerpPath makeSlerp(GLKVector3 end, GLKVector3 endBinormal) {
    return CGLESSlerpPath(V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), end, V3(0, 0, 1), V3(0, 1, 0),
                          endBinormal, 1.0f);
}

} // namespace

TEST(CGLESSlerpPathTest, QuarterTurnAboutTheMeetingPoint) {
    // The side lines x = 0 and z = 10 meet at (0, 0, 10), 10 from both ends. A quarter turn there
    // is 10 * pi / 2 = 5 * pi long.
    CGLESSlerpPath s = makeSlerp(V3(10, 0, 10), V3(1, 0, 0));
    ASSERT_TRUE(s.isValid());
    float e = s.getEndTime();
    EXPECT_NEAR(s.getLength(), 5.0f * kSlerpPi, 1e-4f);
    EXPECT_NEAR(e, 5.0f * kSlerpPi, 1e-4f);
    EXPECT_FLOAT_EQ(s.calcTimeUnit(), 1.0f);
    EXPECT_VEC_NEAR(s.getTimePosition(0.0f), V3(0, 0, 0), 1e-5f);
    EXPECT_VEC_NEAR(s.getTimePosition(e), V3(10, 0, 10), 1e-4f);
    float h = 10.0f - 10.0f / std::sqrt(2.0f);
    EXPECT_VEC_NEAR(s.getTimePosition(e * 0.5f), V3(10.0f / std::sqrt(2.0f), 0, h), 1e-4f);
    for (float t = 0.0f; t <= e; t += 1.0f)
        EXPECT_NEAR(GLKVector3Distance(s.getTimePosition(t), V3(0, 0, 10)), 10.0f, 1e-4f) << t;
    // The start frame turns with the rotation.
    EXPECT_VEC_NEAR(s.getTimeTangent(e), V3(0, 0, 1), 1e-5f);
    // The rotation is about the y axis, so the binormal turns from +z to -x while the normal stays
    // unchanged.
    EXPECT_VEC_NEAR(s.getTimeBinormal(e), V3(-1, 0, 0), 1e-5f);
    EXPECT_VEC_NEAR(s.getTimeNormal(e * 0.5f), V3(0, 1, 0), 1e-5f);
}

TEST(CGLESSlerpPathTest, SkewSideLinesUseTheMidpointAndTheSlopeCurve) {
    CGLESSlerpPath s = makeSlerp(V3(10, 4, 10), V3(1, 0, 0));
    ASSERT_TRUE(s.isValid());
    float radius = std::sqrt(104.0f);
    // The lines pass 4 apart in y, and the centre is midway, at (0, 2, 10). The arms (0, -2, -10)
    // and (10, 2, 0) have the dot product -4 and squared length 104.
    float angle = std::acos(-4.0f / 104.0f);
    EXPECT_NEAR(s.getLength(), radius * angle, 1e-3f);
    EXPECT_NEAR(s.getLength(), 16.411f, 2e-3f);
    float e = s.getEndTime();
    EXPECT_NEAR(s.getTimePosition(0.5f * e).y, 2.0f, 1e-4f);
    EXPECT_NEAR(s.getTimePosition(e).y, 4.0f, 1e-5f);
    // A steady climb would reach 1.0 at a quarter of the time; the slope curve starts slower and
    // gives about 0.601.
    EXPECT_NEAR(s.getTimePosition(0.25f * e).y, 4.0f * 0.15029f, 1e-3f);
    // Both ends are sqrt(104) from the centre (0, 2, 10), so the arc ends at the given point.
    EXPECT_VEC_NEAR(s.getTimePosition(e), V3(10, 4, 10), 1e-3f);
    EXPECT_NEAR(GLKVector3Distance(s.getTimePosition(0.5f * e), V3(0, 2, 10)), radius, 1e-3f);
}

TEST(CGLESSlerpPathTest, ParallelSideLinesMakeAStraightPath) {
    CGLESSlerpPath s = makeSlerp(V3(10, 2, 5), V3(0, 0, 1));
    ASSERT_TRUE(s.isValid());
    float length = std::sqrt(100.0f + 4.0f + 25.0f);
    EXPECT_NEAR(s.getLength(), length, 1e-4f);
    float e = s.getEndTime();
    EXPECT_VEC_NEAR(s.getTimePosition(e), V3(10, 2, 5), 1e-4f);
    EXPECT_NEAR(s.getTimePosition(0.5f * e).y, 1.0f, 1e-5f);
    // The frame of a straight piece is its start frame.
    EXPECT_VEC_NEAR(s.getTimeTangent(0.5f * e), V3(1, 0, 0), 0.0f);
    EXPECT_VEC_NEAR(s.getTimeNormal(0.5f * e), V3(0, 1, 0), 0.0f);
    EXPECT_VEC_NEAR(s.getTimeBinormal(0.5f * e), V3(0, 0, 1), 0.0f);
}

TEST(CGLESSlerpPathTest, DegenerateSlerpAnswersDefaults) {
    // Start and end coincide with parallel side lines.
    CGLESSlerpPath s = makeSlerp(V3(0, 0, 0), V3(0, 0, 1));
    EXPECT_FALSE(s.isValid());
    EXPECT_EQ(s.getEndTime(), 0.0f);
    EXPECT_EQ(s.getLength(), 0.0f);
    // With no end time the unit is 0, not the result of dividing by zero.
    EXPECT_EQ(s.calcTimeUnit(), 0.0f);
    EXPECT_VEC_NEAR(s.getTimePosition(1.0f), V3(0, 0, 0), 0.0f);
    EXPECT_VEC_NEAR(s.getTimeNormal(1.0f), V3(0, 1, 0), 0.0f);
    EXPECT_VEC_NEAR(s.getTimeBinormal(1.0f), V3(0, 0, 1), 0.0f);
    EXPECT_VEC_NEAR(s.getTimeTangent(1.0f), V3(1, 0, 0), 0.0f);

    // The end on the start's side line: no turn at all.
    CGLESSlerpPath noTurn = makeSlerp(V3(0, 0, 10), V3(1, 0, 0));
    EXPECT_FALSE(noTurn.isValid());
    EXPECT_EQ(noTurn.getEndTime(), 0.0f);
}

TEST(CGLESSlerpPathTest, EditingIsNotSupported) {
    CGLESSlerpPath s = makeSlerp(V3(10, 0, 10), V3(1, 0, 0));
    float e = s.getEndTime();
    // Cloning returns null, so callers must check before using the result.
    EXPECT_EQ(s.clone(), nullptr);
    s.setStartPositionDirection(V3(5, 5, 5), V3(0, 0, 1));
    s.setEndPositionDirection(V3(5, 5, 5), V3(0, 0, 1));
    s.addStartHeight(1.0f);
    s.addEndHeight(1.0f);
    s.setStartHeight(1.0f);
    s.setEndHeight(1.0f);
    s.reverse();
    s.flip(false);
    s.rotate(V3(0, 0, 0), V3(0, 1, 0), 1.0f);
    s.setStartEndPosition(V3(0, 0, 0), V3(1, 1, 1));
    s.scaleAroundCenter(2.0f);
    // The end time must match exactly, and the end point must survive all the edits above.
    EXPECT_EQ(s.getEndTime(), e);
    EXPECT_VEC_NEAR(s.getTimePosition(e), V3(10, 0, 10), 1e-4f);
}
