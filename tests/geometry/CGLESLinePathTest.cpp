/*
 * Checks a path that runs between two points at a constant horizontal pace while its height
 * follows an S-shaped curve. Positions and the tangent, normal and binormal are read by time, from
 * 0 to getEndTime. The editing calls move the ends or turn the frame, and after some of them
 * updateTotalLength must run before the end time matches the new ends. Most tests start from the
 * same ramp, 10 along x and 2 up.
 */
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "geometry/CGLESLinePath.h"
#include "geometry/PathTestUtil.h"

namespace {

// The last argument is the distance covered per time unit. At 1 the end time equals the length,
// the root of 10 * 10 + 2 * 2 = 104, about 10.2.
CGLESLinePath ramp() {
    return CGLESLinePath(V3(0, 0, 0), V3(10, 2, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), 0.0f, 1.0f);
}

} // namespace

TEST(CGLESLinePathTest, RampFollowsTheSlopeCurve) {
    CGLESLinePath line = ramp();
    float e = line.getEndTime();
    EXPECT_NEAR(e, std::sqrt(104.0f), 1e-4f);
    EXPECT_FLOAT_EQ(line.getLength(), e);
    EXPECT_FLOAT_EQ(line.calcTimeUnit(), 1.0f);
    EXPECT_VEC_NEAR(line.getTimePosition(0.0f), V3(0, 0, 0), 1e-6f);
    EXPECT_VEC_NEAR(line.getTimePosition(e * 0.5f), V3(5, 1, 0), 1e-5f);
    // A quarter of the way along, x is a quarter of 10 but the height is about 0.3, where a
    // straight slope would give 0.5.
    EXPECT_VEC_NEAR(line.getTimePosition(e * 0.25f), V3(2.5f, 0.3006f, 0), 1e-3f);
    EXPECT_VEC_NEAR(line.getTimePosition(e), V3(10, 2, 0), 1e-5f);
    // Level at both ends, climbing in the middle.
    EXPECT_VEC_NEAR(line.getTimeTangent(e), V3(1, 0, 0), 1e-6f);
    EXPECT_NEAR(line.getTimeTangent(0.0f).y, 0.0f, 0.01f);
    // A straight slope would have a tangent y of 2 / 10.2, about 0.196. The curve is level at its
    // ends, so it has to be steeper than that in the middle.
    EXPECT_GT(line.getTimeTangent(e * 0.5f).y, 0.2f);
    EXPECT_VEC_NEAR(line.getTimeBinormal(e * 0.5f), V3(0, 0, 1), 0.0f);
    GLKVector3 n = line.getTimeNormal(e * 0.5f);
    EXPECT_NEAR(GLKVector3DotProduct(n, line.getTimeTangent(e * 0.5f)), 0.0f, 1e-5f);
    // The path climbs toward +x, so a normal at right angles to it leans back toward -x.
    EXPECT_LT(n.x, 0.0f);
}

TEST(CGLESLinePathTest, LevelLineKeepsItsStoredFrame) {
    CGLESLinePath line(V3(0, 0, 0), V3(10, 0, 0), V3(3, 0, 0), V3(0, 2, 0), V3(0, 0, 5), 0.0f, 1.0f);
    for (float t : {0.0f, 3.3f, 10.0f}) {
        EXPECT_VEC_NEAR(line.getTimeTangent(t), V3(1, 0, 0), 0.0f);
        EXPECT_VEC_NEAR(line.getTimeNormal(t), V3(0, 1, 0), 0.0f);
        EXPECT_VEC_NEAR(line.getTimeBinormal(t), V3(0, 0, 1), 0.0f);
    }
    // A direction that is not of unit length is stored and returned as given.
    line.setStartPositionDirection(V3(1, 0, 1), V3(0, 0, 2));
    EXPECT_VEC_NEAR(line.getTimeTangent(4.0f), V3(0, 0, 2), 0.0f);
    // The direction of length 2 does not stretch the path: z goes from 1 to 11, still 10 along.
    EXPECT_VEC_NEAR(line.getTimePosition(line.getEndTime()), V3(1, 0, 11), 1e-5f);
}

TEST(CGLESLinePathTest, SetStartAndEndPositionDirectionKeepLengthAndRise) {
    CGLESLinePath line = ramp();
    line.setStartPositionDirection(V3(5, 5, 5), V3(0, 0, 1));
    EXPECT_VEC_NEAR(line.getTimePosition(0.0f), V3(5, 5, 5), 1e-5f);
    // The horizontal 10 now runs along +z and the rise of 2 is kept: (5, 5 + 2, 5 + 10).
    EXPECT_VEC_NEAR(line.getTimePosition(line.getEndTime()), V3(5, 7, 15), 1e-5f);
    EXPECT_NEAR(line.getEndTime(), std::sqrt(104.0f), 1e-4f);
    EXPECT_VEC_NEAR(line.getTimeBinormal(0.0f), V3(-1, 0, 0), 1e-6f);

    CGLESLinePath back = ramp();
    back.setEndPositionDirection(V3(0, 0, 0), V3(-1, 0, 0));
    // Here the end is fixed and the start is worked out backwards: 10 against the direction and 2
    // below the end.
    EXPECT_VEC_NEAR(back.getTimePosition(0.0f), V3(10, -2, 0), 1e-5f);
    EXPECT_VEC_NEAR(back.getTimePosition(back.getEndTime()), V3(0, 0, 0), 1e-5f);
}

TEST(CGLESLinePathTest, EditingOperations) {
    CGLESLinePath line = ramp();
    line.setStartEndPosition(V3(0, 1, 0), V3(0, 1, -8));
    EXPECT_FLOAT_EQ(line.getEndTime(), 8.0f);
    EXPECT_VEC_NEAR(line.getTimeTangent(2.0f), V3(0, 0, -1), 1e-6f);
    EXPECT_VEC_NEAR(line.getTimeBinormal(2.0f), V3(1, 0, 0), 1e-6f);

    // Heights change the ends but not the length until updateTotalLength.
    line.setEndHeight(4.0f);
    // getLength already reflects the new rise of 3, about 8.54, while the end time stays at 8
    // until the update.
    EXPECT_FLOAT_EQ(line.getLength(), std::sqrt(64.0f + 9.0f));
    EXPECT_FLOAT_EQ(line.getEndTime(), 8.0f);
    line.updateTotalLength();
    EXPECT_VEC_NEAR(line.getTimePosition(line.getEndTime()), V3(0, 4, -8), 1e-5f);
    line.addStartHeight(1.0f);
    line.updateTotalLength();
    EXPECT_VEC_NEAR(line.getTimePosition(0.0f), V3(0, 2, 0), 1e-5f);

    CGLESLinePath r = ramp();
    r.reverse();
    EXPECT_VEC_NEAR(r.getTimePosition(0.0f), V3(10, 2, 0), 1e-5f);
    EXPECT_VEC_NEAR(r.getTimePosition(r.getEndTime()), V3(0, 0, 0), 1e-5f);
    EXPECT_VEC_NEAR(r.getTimeTangent(r.getEndTime()), V3(-1, 0, 0), 1e-5f);
    // Reversing turns the tangent round but leaves up as it was, so the binormal, tangent cross
    // normal, changes sign.
    EXPECT_VEC_NEAR(r.getTimeBinormal(1.0f), V3(0, 0, -1), 1e-6f);

    CGLESLinePath turned = ramp();
    turned.rotate(V3(0, 0, 0), V3(0, 1, 0), (float)M_PI / 2.0f);
    EXPECT_VEC_NEAR(turned.getTimePosition(turned.getEndTime()), V3(0, 2, -10), 1e-5f);
    EXPECT_VEC_NEAR(turned.getTimeBinormal(0.0f), V3(1, 0, 0), 1e-6f);

    CGLESLinePath scaled = ramp();
    // The centre is (5, 1, 0), so halving moves the start from (0, 0, 0) to (2.5, 0.5, 0).
    scaled.scaleAroundCenter(0.5f);
    scaled.updateTotalLength();
    EXPECT_VEC_NEAR(scaled.getTimePosition(0.0f), V3(2.5f, 0.5f, 0), 1e-5f);
    EXPECT_VEC_NEAR(scaled.getTimePosition(scaled.getEndTime()), V3(7.5f, 1.5f, 0), 1e-5f);

    CGLESLinePath flipped = ramp();
    flipped.flip(true);
    EXPECT_VEC_NEAR(flipped.getTimePosition(flipped.getEndTime()), V3(10, 2, 0), 1e-5f);
}

TEST(CGLESLinePathTest, CloneIsIndependent) {
    CGLESLinePath line = ramp();
    // The caller owns the clone, which comes back as a pointer to the base class.
    std::unique_ptr<CGLESGeometryPath> copy(line.clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->getClassName(), "CGLESLinePath");
    line.setStartEndPosition(V3(0, 0, 0), V3(1, 0, 0));
    EXPECT_VEC_NEAR(copy->getTimePosition(copy->getEndTime()), V3(10, 2, 0), 1e-5f);
}

TEST(CGLESLinePathTest, DegenerateLineAnswersDefaults) {
    CGLESLinePath point(V3(1, 2, 3), V3(1, 2, 3), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), 0.0f, 1.0f);
    EXPECT_FALSE(point.isValid());
    EXPECT_EQ(point.calcTimeUnit(), 0.0f);
    // Without a length there is nothing to interpolate, and the answer is the origin, not the
    // point (1, 2, 3).
    EXPECT_VEC_NEAR(point.getTimePosition(0.0f), V3(0, 0, 0), 0.0f);
}

// The frame is stored at unit length also when the given vectors' length
// overflows a float or underflows to zero; a zero vector stays zero.
TEST(CGLESLinePathTest, FrameVectorsOfAnyFiniteSizeBecomeUnitVectors) {
    struct Case {
        const char *name;
        GLKVector3 given, stored;
    };
    const float r = std::sqrt(0.5f);
    const Case cases[] = {
        {"ordinary", V3(3, 0, 0), V3(1, 0, 0)},
        {"length overflows", V3(3e38f, 0, -3e38f), V3(r, 0, -r)},
        {"largest floats", V3(3.4e38f, 3.4e38f, 3.4e38f), V3(std::sqrt(1.0f / 3), std::sqrt(1.0f / 3), std::sqrt(1.0f / 3))},
        {"length underflows", V3(0, 1e-30f, 1e-30f), V3(0, r, r)},
        {"zero", V3(0, 0, 0), V3(0, 0, 0)},
    };
    for (const Case &c : cases) {
        // Both ends have the same height, so the tangent returned is the stored vector itself.
        // Squaring 3e38 overflows a float and squaring 1e-30 gives 0, so the plain root of the
        // squares would not produce a unit vector in those cases.
        CGLESLinePath line(V3(0, 0, 0), V3(10, 0, 0), c.given, V3(0, 1, 0), V3(0, 0, 1), 0.0f, 1.0f);
        EXPECT_VEC_NEAR(line.getTimeTangent(5.0f), c.stored, 1e-6f) << c.name;
    }
}
