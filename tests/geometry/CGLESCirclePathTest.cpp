/*
 * Checks arcs that turn about one axis of their starting frame: level curves, vertical loops and
 * twists about the direction of travel. The axis picks the kind, and the kind decides what depth
 * and height mean and how edits change them. Every path comes from one helper whose frame lies
 * along the world axes, so expected points follow from plain circle geometry. Tangents are chords
 * over a hundredth of the path, which is why many checks of directions, and of ends placed through
 * them, allow a small error.
 */
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "geometry/CGLESCirclePath.h"
#include "geometry/PathTestUtil.h"

namespace {

const float kPi = (float)M_PI;

// Start at the origin heading +x, normal +y, binormal +z.
CGLESCirclePath makeCircle(float radius, float radian, GLKVector3 axis, float depth, float height = 0.0f) {
    // With tangent, normal and binormal on x, y and z, the axis argument can be read directly: y
    // makes a curve, z a loop and x a twist.
    return CGLESCirclePath(V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), radius, radian, axis, depth, height,
                           1.0f);
}

} // namespace

TEST(CGLESCirclePathTest, AxisTypeFollowsTheAxis) {
    struct Case {
        GLKVector3 axis;
        int type;
    } cases[] = {
        {V3(0, 1, 0), 0},  {V3(0, 0, 1), 1},  {V3(1, 0, 0), 2},
        {V3(0, -1, 0), 0}, {V3(0, 0, -1), 0}, {V3(1, 1, 0), 0}, // opposite or oblique axes count as none
    };
    // The match is by exact direction, and whatever is not +z or +x falls back to type 0, the
    // curve.
    for (const Case &c : cases) EXPECT_EQ(makeCircle(5, 1, c.axis, 0).getAxisType(), c.type);
    // A curve's height is its depth; the others keep the height they are given.
    EXPECT_EQ(makeCircle(5, 1, V3(0, 1, 0), 2, 7).getHeight(), 2.0f);
    // The loop gets depth 2 and height 7 and keeps them apart, because its sideways shift and its
    // rise are separate.
    EXPECT_EQ(makeCircle(5, 1, V3(0, 0, 1), 2, 7).getHeight(), 7.0f);
}

TEST(CGLESCirclePathTest, QuarterCurve) {
    CGLESCirclePath c = makeCircle(20, kPi / 2, V3(0, 1, 0), 0);
    EXPECT_EQ(c.getAxisType(), 0);
    // Heading +x with +y up, left is -z, so a positive angle puts the centre 20 to the left.
    EXPECT_VEC_NEAR(c.getCenterPosition(), V3(0, 0, -20), 1e-5f);
    EXPECT_NEAR(c.getLength(), 10 * kPi, 1e-4f);
    EXPECT_NEAR(c.getEndTime(), 10 * kPi, 1e-4f);
    EXPECT_VEC_NEAR(c.getTimePosition(c.getEndTime()), V3(20, 0, -20), 1e-4f);
    // Tangents are chords over one hundredth of the path.
    EXPECT_VEC_NEAR(c.getTimeTangent(c.getEndTime()), V3(0, 0, -1), 0.01f);
    // A hundredth of a quarter turn is 0.0157 rad, and a chord is half of that, 0.0079, off the
    // tangent at its ends. That fits within 0.01.
    EXPECT_VEC_NEAR(c.getTimeTangent(0.0f), V3(1, 0, 0), 0.01f);
    for (float t : {0.0f, 7.0f, 20.0f}) {
        EXPECT_NEAR(GLKVector3Distance(c.getTimePosition(t), c.getCenterPosition()), 20.0f, 1e-4f);
        EXPECT_VEC_NEAR(c.getTimeNormal(t), V3(0, 1, 0), 1e-5f);
    }
    // A negative angle turns the other way, about a centre on the other side.
    CGLESCirclePath right = makeCircle(20, -kPi / 2, V3(0, 1, 0), 0);
    EXPECT_VEC_NEAR(right.getCenterPosition(), V3(0, 0, 20), 1e-5f);
    EXPECT_VEC_NEAR(right.getTimePosition(right.getEndTime()), V3(20, 0, 20), 1e-4f);
}

TEST(CGLESCirclePathTest, VerticalLoopWithSidewaysDepth) {
    CGLESCirclePath loop = makeCircle(20, 2 * kPi, V3(0, 0, 1), 3);
    float e = loop.getEndTime();
    EXPECT_EQ(loop.getAxisType(), 1);
    EXPECT_VEC_NEAR(loop.getCenterPosition(), V3(0, 20, 0), 1e-5f);
    EXPECT_VEC_NEAR(loop.getTimePosition(0.0f), V3(0, 0, 0), 1e-5f);
    // Halfway the loop is at its top, 2 * 20 = 40 up, and has made half of its sideways depth, 3 /
    // 2 = 1.5.
    EXPECT_VEC_NEAR(loop.getTimePosition(e * 0.5f), V3(0, 40, 1.5f), 1e-3f);
    EXPECT_VEC_NEAR(loop.getTimePosition(e), V3(0, 0, 3), 1e-3f);
    // Upside down at the top (the frame comes from a chord over 1 % of a full turn).
    EXPECT_VEC_NEAR(loop.getTimeNormal(e * 0.5f), V3(0, -1, 0), 0.05f);
    // The length is that of an unrolled helix: sqrt(depth^2 + (radius * angle)^2), with 20 * 2 pi
    // = 40 pi and its square 1600 pi^2.
    EXPECT_NEAR(e, std::sqrt(9.0f + 1600.0f * kPi * kPi), 1e-2f);
}

TEST(CGLESCirclePathTest, HelixLength) {
    CGLESCirclePath c = makeCircle(3, kPi, V3(0, 1, 0), 4);
    EXPECT_NEAR(c.getEndTime(), std::sqrt(16.0f + 9.0f * kPi * kPi), 1e-4f);
    EXPECT_NEAR(c.getTimePosition(c.getEndTime()).y, 4.0f, 1e-5f);
    // The signs of radius and angle do not matter to the length: |-3 * -pi| = 3 pi.
    EXPECT_NEAR(CGLESCirclePath::getArcLength(-3, -kPi, 0), 3 * kPi, 1e-5f);
}

TEST(CGLESCirclePathTest, TwistStandsStillAtBothEnds) {
    CGLESCirclePath twist = makeCircle(2, 2 * kPi, V3(1, 0, 0), 10);
    float e = twist.getEndTime();
    EXPECT_EQ(twist.getAxisType(), 2);
    // The roll rests in the first and last twentieth of the time. At the far end the angle reads 0
    // and not 2 pi, which for a full turn is the same attitude.
    for (float f : {0.0f, 0.02f, 0.049f, 0.951f, 0.98f, 1.0f}) EXPECT_EQ(twist.getTimeRadian(f * e), 0.0f) << f;
    EXPECT_NEAR(twist.getTimeRadian(0.5f * e), kPi, 1e-4f);
    // The axis displacement is linear in time.
    EXPECT_NEAR(twist.getTimePosition(0.25f * e).x, 2.5f, 1e-4f);
    EXPECT_VEC_NEAR(twist.getTimePosition(e), V3(10, 0, 0), 1e-4f);
    // Half way round the normal points down.
    EXPECT_VEC_NEAR(twist.getTimeNormal(0.5f * e), V3(0, -1, 0), 1e-4f);
}

TEST(CGLESCirclePathTest, SetStartAndEndPositionDirection) {
    CGLESCirclePath c = makeCircle(20, kPi / 2, V3(0, 1, 0), 0);
    c.setStartPositionDirection(V3(5, 1, 5), V3(0, 0, 1));
    EXPECT_VEC_NEAR(c.getTimePosition(0.0f), V3(5, 1, 5), 1e-5f);
    // Heading +z and turning left: the arc ends 20 along and 20 to the left (+x).
    EXPECT_VEC_NEAR(c.getTimePosition(c.getEndTime()), V3(25, 1, 25), 1e-3f);
    // Moving the start is a rigid move, so radius, angle and length stay as they were.
    EXPECT_NEAR(c.getLength(), 10 * kPi, 1e-4f);

    CGLESCirclePath d = makeCircle(20, kPi / 2, V3(0, 1, 0), 0);
    d.setEndPositionDirection(V3(0, 0, 0), V3(1, 0, 0));
    // The end is placed through the chord tangent, so it lands within a few tenths.
    EXPECT_VEC_NEAR(d.getTimePosition(d.getEndTime()), V3(0, 0, 0), 0.3f);
    EXPECT_VEC_NEAR(d.getTimeTangent(d.getEndTime()), V3(1, 0, 0), 0.02f);

    CGLESCirclePath loop = makeCircle(10, 2 * kPi, V3(0, 0, 1), 0);
    loop.setStartPositionDirection(V3(0, 0, 0), V3(0, 0, 1));
    // The axis turns with the frame. Heading +z with +y up, the binormal is (0, 0, 1) x (0, 1, 0)
    // = (-1, 0, 0).
    EXPECT_VEC_NEAR(loop.getAxis(), V3(-1, 0, 0), 1e-5f);
    EXPECT_VEC_NEAR(loop.getTimePosition(loop.getEndTime() * 0.5f), V3(0, 20, 0), 1e-3f);
}

TEST(CGLESCirclePathTest, HeightsByAxisType) {
    CGLESCirclePath curve = makeCircle(10, kPi, V3(0, 1, 0), 0);
    // A curve's rise is its depth, so setting the end height to 3 over a start at 0 sets both
    // values.
    curve.setEndHeight(3.0f);
    EXPECT_EQ(curve.getDepth(), 3.0f);
    EXPECT_EQ(curve.getHeight(), 3.0f);
    curve.addStartHeight(1.0f);
    // Raising the start leaves the end where it is, so the rise shrinks: 3 - 1 = 2.
    EXPECT_EQ(curve.getDepth(), 2.0f);
    // Depth is part of the length, so the total is computed anew before positions are asked for by
    // time.
    curve.updateTotalLength();
    EXPECT_NEAR(curve.getTimePosition(0.0f).y, 1.0f, 1e-5f);
    EXPECT_NEAR(curve.getTimePosition(curve.getEndTime()).y, 3.0f, 1e-5f);
    curve.setStartHeight(0.0f);
    EXPECT_EQ(curve.getDepth(), 3.0f);
    curve.addEndHeight(-1.0f);
    EXPECT_EQ(curve.getDepth(), 2.0f);

    CGLESCirclePath loop = makeCircle(10, 2 * kPi, V3(0, 0, 1), 1);
    loop.setEndHeight(2.0f);
    // A loop's rise is kept in its height, and the sideways depth of 1 stays untouched throughout
    // these edits.
    EXPECT_EQ(loop.getHeight(), 2.0f);
    EXPECT_EQ(loop.getDepth(), 1.0f);
    loop.addStartHeight(0.5f);
    EXPECT_EQ(loop.getHeight(), 1.5f);
    loop.setStartHeight(0.0f);
    EXPECT_EQ(loop.getHeight(), 2.0f);
    loop.addEndHeight(1.0f);
    EXPECT_EQ(loop.getHeight(), 3.0f);
    EXPECT_NEAR(loop.getTimePosition(loop.getEndTime()).y, 3.0f, 1e-3f);
}

TEST(CGLESCirclePathTest, ReverseRunsBackToTheStart) {
    CGLESCirclePath c = makeCircle(20, kPi / 2, V3(0, 1, 0), 2);
    GLKVector3 end = c.getTimePosition(c.getEndTime());
    c.reverse();
    EXPECT_VEC_NEAR(c.getTimePosition(0.0f), end, 1e-4f);
    // A start heading that is 0.0079 rad off swings an end 28.3 away by about 0.22, hence the
    // tolerance of 0.3.
    EXPECT_VEC_NEAR(c.getTimePosition(c.getEndTime()), V3(0, 0, 0), 0.3f);
    // Driven backwards, a left turn becomes a right turn and a climb becomes a descent, so both
    // signs flip.
    EXPECT_EQ(c.getRadian(), -kPi / 2);
    EXPECT_EQ(c.getDepth(), -2.0f);

    CGLESCirclePath loop = makeCircle(10, 2 * kPi, V3(0, 0, 1), 0, 0);
    loop.reverse();
    // A loop reverses by flipping its axis: it leaves heading -x but still goes over the same top.
    EXPECT_VEC_NEAR(loop.getAxis(), V3(0, 0, -1), 1e-5f);
    EXPECT_VEC_NEAR(loop.getTimeTangent(0.0f), V3(-1, 0, 0), 0.05f);
    EXPECT_VEC_NEAR(loop.getTimePosition(loop.getEndTime() * 0.5f), V3(0, 20, 0), 1e-3f);
}

TEST(CGLESCirclePathTest, RotateAboutItsOwnAxis) {
    CGLESCirclePath c = makeCircle(20, kPi / 2, V3(0, 1, 0), 0);
    c.rotate(V3(0, 0, 0), V3(0, 1, 0), kPi / 2);
    EXPECT_VEC_NEAR(c.getTimeTangent(0.0f), V3(0, 0, -1), 0.01f);
    // The quarter turn takes the old end (20, 0, -20) to (-20, 0, -20).
    EXPECT_VEC_NEAR(c.getTimePosition(c.getEndTime()), V3(-20, 0, -20), 1e-3f);
}

TEST(CGLESCirclePathTest, UnsupportedEditsChangeNothingAndCloneCopies) {
    CGLESCirclePath c = makeCircle(20, kPi / 2, V3(0, 1, 0), 0);
    c.setStartEndPosition(V3(1, 1, 1), V3(2, 2, 2));
    c.scaleAroundCenter(2.0f);
    EXPECT_VEC_NEAR(c.getTimePosition(c.getEndTime()), V3(20, 0, -20), 1e-4f);

    // The clone is a new object that the caller has to delete, so a smart pointer takes it at
    // once.
    std::unique_ptr<CGLESGeometryPath> copy(c.clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->getClassName(), "CGLESCirclePath");
    EXPECT_VEC_NEAR(copy->getTimePosition(copy->getEndTime()), V3(20, 0, -20), 1e-4f);
}

TEST(CGLESCirclePathTest, ZeroRadiusIsNotValid) {
    CGLESCirclePath c = makeCircle(0, kPi / 2, V3(0, 1, 0), 1);
    EXPECT_FALSE(c.isValid());
    // A depth of 1 does not rescue a path without radius: length and end time are both 0. Position
    // and tangent must still be numbers, although dividing by either of them would give none.
    EXPECT_EQ(c.getLength(), 0.0f);
    EXPECT_EQ(c.getEndTime(), 0.0f);
    GLKVector3 p = c.getTimePosition(0.0f);
    GLKVector3 t = c.getTimeTangent(0.0f);
    EXPECT_FALSE(std::isnan(p.x) || std::isnan(t.x) || std::isnan(t.y) || std::isnan(t.z));
}
