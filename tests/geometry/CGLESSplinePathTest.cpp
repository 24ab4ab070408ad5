#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/CGLESSplinePath.h"
#include "geometry/PathTestUtil.h"

namespace {

std::vector<GLKVector3> circlePoints(float radius, int count, bool closed) {
    std::vector<GLKVector3> points;
    for (int i = 0; i < count; i++) {
        float a = 2.0f * (float)M_PI * (float)i / (float)count;
        points.push_back(V3(radius * std::sin(a), 0, radius - radius * std::cos(a)));
    }
    if (closed) points.push_back(points.front());
    return points;
}

// A spline path that counts the positions it is asked for.
class CountingSpline : public CGLESSplinePath {
public:
    using CGLESSplinePath::CGLESSplinePath;
    GLKVector3 getTimePosition(float time) const override {
        ++positions;
        return CGLESSplinePath::getTimePosition(time);
    }
    mutable long positions = 0;
};

} // namespace

// Resampling walks the path in steps of 0.1, longer on a path so long that
// the walk would take more than 100000 of them: a point far out makes a
// spline of that length, whose resampling (the walk, then the measuring of
// the new spline, each at most 100000 steps) still ends soon; one so far that
// the length is no longer a float is not walked at all. A path a piece can be
// (1000 long) is walked in steps of 0.1 as before.
TEST(CGLESSplinePathTest, ResamplingTakesABoundedCountOfSteps) {
    constexpr long kMost = 2 * 100001 + 2;
    struct Case {
        const char *name;
        std::vector<GLKVector3> points;
        long least;
    };
    const Case cases[] = {
        {"1000 long", {V3(0, 0, 0), V3(500, 0, 0), V3(1000, 0, 0)}, 10000},
        {"a point at z 1e6", {V3(-20, 0, 10), V3(-10, 0, 9), V3(0, 0, 1e6f), V3(10, 0, -9)}, 100000},
        {"a point at z 7.6e22", {V3(-20, 0, 10), V3(-10, 0, 9), V3(0, 0, 7.6e22f), V3(10, 0, -9)}, 0},
        {"a point at x -3.4e38", {V3(-20, 0, 10), V3(-3.4e38f, 0, 9), V3(0, 0, 0)}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CountingSpline spline(c.points, 1.0f);
        spline.positions = 0;
        spline.resamplePoints();
        EXPECT_GE(spline.positions, c.least);
        EXPECT_LE(spline.positions, kMost);
    }
}

TEST(CGLESSplinePathTest, SplineCoefficients) {
    // Evenly spaced collinear samples give an exactly linear spline.
    CGLESSplinePath::Spline linear(4);
    const double line[] = {0.0, 2.0, 4.0, 6.0};
    linear.solve(line);
    EXPECT_DOUBLE_EQ(linear.evaluate(1.5), 3.0);
    EXPECT_DOUBLE_EQ(linear.evaluate(-0.5), -1.0); // the first piece is extended
    EXPECT_DOUBLE_EQ(linear.evaluate(3.0), 6.0);
    EXPECT_DOUBLE_EQ(linear.evaluate(10.0), 6.0); // from the last sample on: its value

    // A bump: natural ends, smooth through the middle sample.
    CGLESSplinePath::Spline bump(3);
    const double values[] = {0.0, 1.0, 0.0};
    bump.solve(values);
    EXPECT_DOUBLE_EQ(bump.evaluate(0.0), 0.0);
    EXPECT_DOUBLE_EQ(bump.evaluate(1.0), 1.0);
    EXPECT_DOUBLE_EQ(bump.evaluate(0.5), 0.6875);
    EXPECT_DOUBLE_EQ(bump.evaluate(1.5), 0.6875);

    CGLESSplinePath::Spline empty(0);
    empty.solve(nullptr);
    EXPECT_EQ(empty.evaluate(1.0), 0.0);
}

TEST(CGLESSplinePathTest, TwoPointsMakeAStraightResampledPath) {
    CGLESSplinePath s({V3(0, 0, 0), V3(10, 0, 0)}, 1.0f);
    ASSERT_TRUE(s.isValid());
    EXPECT_FALSE(s.isLoop());
    float e = s.getEndTime();
    EXPECT_GT(e, 8.5f);
    EXPECT_LE(e, 10.0f);
    EXPECT_NEAR(s.getLength(), e, 1e-5f);
    EXPECT_FLOAT_EQ(s.calcTimeUnit(), 1.0f);
    for (float t = 0.0f; t <= e; t += 0.7f) {
        GLKVector3 p = s.getTimePosition(t);
        EXPECT_NEAR(p.y, 0.0f, 1e-5f);
        EXPECT_NEAR(p.z, 0.0f, 1e-5f);
        EXPECT_VEC_NEAR(s.getTimeTangent(t), V3(1, 0, 0), 1e-5f);
        EXPECT_VEC_NEAR(s.getTimeNormal(t), V3(0, 1, 0), 1e-5f);
        EXPECT_VEC_NEAR(s.getTimeBinormal(t), V3(0, 0, 1), 1e-5f);
    }
    // Resampled points lie about one unit apart, so whole times are one unit apart.
    for (float t = 1.0f; t <= e; t += 1.0f)
        EXPECT_NEAR(GLKVector3Distance(s.getTimePosition(t), s.getTimePosition(t - 1.0f)), 1.0f, 0.12f) << t;
    EXPECT_VEC_NEAR(s.getTimePosition(0.0f), V3(0, 0, 0), 1e-6f);
    EXPECT_LE(s.getTimePosition(e).x, 10.0f);
    EXPECT_GT(s.getTimePosition(e).x, 9.0f);
}

TEST(CGLESSplinePathTest, ClosedListMakesALoop) {
    CGLESSplinePath s(circlePoints(10.0f, 16, true), 1.0f);
    ASSERT_TRUE(s.isValid());
    EXPECT_TRUE(s.isLoop());
    float e = s.getEndTime();
    EXPECT_NEAR(e, 2.0f * (float)M_PI * 10.0f, 1.5f);
    // Times past the end wrap once.
    EXPECT_NEAR(s.getNormalizeTime(e + 2.0f), 2.0f, 1e-4f);
    EXPECT_NEAR(s.getNormalizeTime(-2.0f), e - 2.0f, 1e-4f);
    // Points stay near the circle (the natural ends bend a little inwards).
    for (float t = 0.0f; t <= e; t += 3.0f)
        EXPECT_NEAR(GLKVector3Distance(s.getTimePosition(t), V3(0, 0, 10)), 10.0f, 0.1f) << t;

    CGLESSplinePath open(circlePoints(10.0f, 16, false), 1.0f);
    EXPECT_FALSE(open.isLoop());
}

TEST(CGLESSplinePathTest, HeightsFollowTheSlopeCurve) {
    CGLESSplinePath s({V3(0, 1, 0), V3(10, 1, 0), V3(20, 1, 0)}, 1.0f);
    s.setEndHeight(5.0f);
    EXPECT_NEAR(s.getTimePosition(0.0f).y, 1.0f, 1e-5f);
    float endY = s.getTimePosition(s.getEndTime()).y;
    EXPECT_GT(endY, 4.5f);
    EXPECT_LT(endY, 5.0f);
    // A ramp: rising everywhere.
    float previous = -1.0f;
    for (float t = 0.0f; t <= s.getEndTime(); t += 1.0f) {
        float y = s.getTimePosition(t).y;
        EXPECT_GE(y, previous - 1e-4f) << t;
        previous = y;
    }

    s.setStartHeight(3.0f);
    EXPECT_NEAR(s.getTimePosition(0.0f).y, 3.0f, 1e-5f);
    s.addStartHeight(-3.0f);
    EXPECT_NEAR(s.getTimePosition(0.0f).y, 0.0f, 1e-5f);
}

TEST(CGLESSplinePathTest, ReverseAndStartFrame) {
    CGLESSplinePath s({V3(0, 0, 0), V3(10, 0, 0), V3(20, 0, 5)}, 1.0f);
    GLKVector3 end = s.getTimePosition(s.getEndTime());
    s.reverse();
    EXPECT_VEC_NEAR(s.getTimePosition(0.0f), end, 1e-4f);
    EXPECT_LT(s.getTimeTangent(0.0f).x, -0.5f);

    CGLESSplinePath m({V3(0, 0, 0), V3(10, 0, 0)}, 1.0f);
    m.setStartPositionDirection(V3(5, 2, 5), V3(0, 0, -1));
    EXPECT_VEC_NEAR(m.getTimePosition(0.0f), V3(5, 2, 5), 1e-4f);
    EXPECT_VEC_NEAR(m.getTimeTangent(0.0f), V3(0, 0, -1), 1e-4f);
    EXPECT_LT(m.getTimePosition(m.getEndTime()).z, -3.0f);
}

TEST(CGLESSplinePathTest, DegenerateListsAreNotValid) {
    for (const std::vector<GLKVector3> &points : {std::vector<GLKVector3>{}, std::vector<GLKVector3>{V3(1, 2, 3)},
                                                  std::vector<GLKVector3>{V3(1, 2, 3), V3(1, 2, 3), V3(1, 2, 3)}}) {
        CGLESSplinePath s(points, 1.0f);
        EXPECT_FALSE(s.isValid());
        EXPECT_EQ(s.getEndTime(), 0.0f);
        EXPECT_EQ(s.getLength(), 0.0f);
        EXPECT_EQ(s.calcTimeUnit(), 0.0f);
        EXPECT_VEC_NEAR(s.getTimeNormal(0.0f), V3(0, 1, 0), 0.0f);
        EXPECT_VEC_NEAR(s.getTimeBinormal(0.0f), V3(0, 0, 1), 0.0f);
        s.setEndHeight(4.0f);
        s.addStartHeight(1.0f);
        EXPECT_EQ(s.getEndTime(), 0.0f);
        EXPECT_FALSE(std::isnan(s.getTimePosition(0.5f).x));
    }
}

TEST(CGLESSplinePathTest, UnsupportedOperations) {
    CGLESSplinePath s({V3(0, 0, 0), V3(10, 0, 0)}, 1.0f);
    float e = s.getEndTime();
    s.setEndPositionDirection(V3(1, 1, 1), V3(0, 0, 1));
    s.rotate(V3(0, 0, 0), V3(0, 1, 0), 1.0f);
    s.setStartEndPosition(V3(1, 1, 1), V3(2, 2, 2));
    s.scaleAroundCenter(2.0f);
    s.flip(true);
    EXPECT_EQ(s.getEndTime(), e);
    EXPECT_VEC_NEAR(s.getTimePosition(0.0f), V3(0, 0, 0), 1e-6f);
}

// A clone runs through the same points as its original (the S curve of the
// track pieces and a closed ring), keeps its length and loop flag, and stays
// as it was when the original is reshaped afterwards.
TEST(CGLESSplinePathTest, ACloneRunsWhereTheOriginalRuns) {
    struct Case {
        const char *name;
        std::vector<GLKVector3> points;
    };
    const Case cases[] = {
        {"S curve", {V3(-20, 0.375f, 10), V3(-10, 0.375f, 9), V3(0, 0.375f, 0), V3(10, 0.375f, -9), V3(20, 0.375f, -10)}},
        {"ring", circlePoints(10.0f, 16, true)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CGLESSplinePath original(c.points, 1.0f);
        std::unique_ptr<CGLESGeometryPath> copy(original.clone());
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy->getClassName(), "CGLESSplinePath");
        EXPECT_TRUE(copy->isValid());
        EXPECT_EQ(copy->isLoop(), original.isLoop());
        const float T = original.getEndTime();
        EXPECT_FLOAT_EQ(copy->getEndTime(), T);
        EXPECT_FLOAT_EQ(copy->getLength(), original.getLength());
        // From the first point it was made from, and along the original.
        EXPECT_VEC_NEAR(copy->getTimePosition(0.0f), c.points.front(), 1e-3f);
        for (float f : {0.25f, 0.5f, 0.75f, 1.0f}) {
            EXPECT_VEC_NEAR(copy->getTimePosition(f * T), original.getTimePosition(f * T), 1e-6f);
            EXPECT_VEC_NEAR(copy->getTimeTangent(f * T), original.getTimeTangent(f * T), 1e-6f);
        }
        const GLKVector3 end = copy->getTimePosition(T);
        original.setEndHeight(5.0f);
        EXPECT_VEC_NEAR(copy->getTimePosition(copy->getEndTime()), end, 1e-6f) << "the copy is its own";
    }
}
