/*
 * Builds cubic Bezier paths and checks what they answer: length, end time, positions and frames by
 * time, and control points after an edit. Most tests start from one quarter curve, so the expected
 * values can be worked out by hand from its four points. Time and curve parameter are separate
 * scales: time follows the distance travelled, while the parameter runs from 0 to 1. The edits are
 * checked through the control points, and several tests also read the length or a position again,
 * since these have to follow the new points.
 */
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "geometry/CGLESBezierPath.h"
#include "geometry/PathTestUtil.h"

namespace {

// The quarter curve of radius 20 that curved track pieces are made of.
CGLESBezierPath trackQuarter() {
    // The handles are 20 * 0.5523 = 11.0457 long, the usual factor for a cubic that imitates a
    // quarter circle. The second handle therefore stands at 20 - 11.0457 = 8.9543.
    return CGLESBezierPath(V3(0, 0, 0), V3(11.0457f, 0, 0), V3(20, 0, 8.9543f), V3(20, 0, 20), 1.0f);
}

} // namespace

TEST(CGLESBezierPathTest, TrackQuarterOfRadius20) {
    CGLESBezierPath b = trackQuarter();
    EXPECT_TRUE(b.isValid());
    EXPECT_TRUE(b.isBezier());
    // A true quarter circle of radius 20 measures 31.416. The path comes out about 0.33 shorter,
    // which is the size of the curve's last hundredth: 3 * 11.0457 * 0.01 = 0.331.
    EXPECT_NEAR(b.getLength(), 31.089f, 2e-3f);
    EXPECT_NEAR(b.getEndTime(), 31.089f, 2e-3f);
    EXPECT_EQ(b.getTimeTableCount(), 33u);
    // A time past the end is held at parameter 1 and does not run on.
    EXPECT_FLOAT_EQ(b.getTimeParameter(1000.0f), 1.0f);
    // The piece ends short of its last control point: this is where track joins.
    GLKVector3 end = b.getTimePosition(b.getEndTime());
    EXPECT_VEC_NEAR(end, V3(19.99f, 0, 19.45f), 0.01f);
    EXPECT_NEAR(GLKVector3Distance(end, V3(20, 0, 20)), 0.55f, 0.01f);
    EXPECT_FLOAT_EQ(b.calcTimeUnit(), 1.0f);
}

TEST(CGLESBezierPathTest, EndsAndFrames) {
    CGLESBezierPath b = trackQuarter();
    float e = b.getEndTime();
    EXPECT_VEC_NEAR(b.getTimePosition(0.0f), V3(0, 0, 0), 0.0f);
    EXPECT_VEC_NEAR(b.getTimeTangent(0.0f), V3(1, 0, 0), 0.0f);
    // With a time unit of 1 the end time equals the length, so this is max(0.311, 1) = 1 and the
    // next line looks 0.9 before the end. In that last stretch the tangent is exactly the
    // direction from p2 to p3, hence the tolerance of 0.
    float h1 = std::fmax(0.01f * e, e / b.getLength());
    EXPECT_VEC_NEAR(b.getTimeTangent(e - 0.9f * h1), V3(0, 0, 1), 0.0f);
    EXPECT_VEC_NEAR(b.getTimeTangent(e), V3(0, 0, 1), 0.0f);
    // A level curve: the normal is up and the binormal is the horizontal side.
    for (float t = 0.0f; t <= e; t += 2.5f) {
        GLKVector3 tg = b.getTimeTangent(t);
        EXPECT_VEC_NEAR(b.getTimeNormal(t), V3(0, 1, 0), 1e-5f) << t;
        // The side is tangent x up. At the start, (1, 0, 0) x (0, 1, 0) gives (0, 0, 1).
        EXPECT_VEC_NEAR(b.getTimeBinormal(t), GLKVector3Normalize(V3(-tg.z, 0, tg.x)), 1e-6f) << t;
    }
}

TEST(CGLESBezierPathTest, TimeRunsAtNearlyEvenSpeed) {
    CGLESBezierPath b = trackQuarter();
    // The windows start at 0.5, 1.5 and so on up to 29.5; the next would reach 31.5 and pass the
    // end at 31.089.
    for (float t = 0.5f; t + 1.0f <= b.getEndTime(); t += 1.0f) {
        float d = GLKVector3Distance(b.getTimePosition(t), b.getTimePosition(t + 1.0f));
        EXPECT_NEAR(d, 1.0f, 0.06f) << t;
    }
}

TEST(CGLESBezierPathTest, FrameConstructorPlacesTheHandles) {
    CGLESBezierPath b(V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), V3(20, 0, 20), V3(0, 0, 1), V3(0, 1, 0),
                      V3(-1, 0, 0), 1.0f, 11.0457f);
    GLKVector3 p0, p1, p2, p3;
    b.getControlPoints(p0, p1, p2, p3);
    // Each inner point lies one handle length from its end: p1 = start + tangent * 11.0457, and p2
    // = end - tangent * 11.0457, which gives z = 20 - 11.0457.
    EXPECT_VEC_NEAR(p1, V3(11.0457f, 0, 0), 1e-5f);
    EXPECT_VEC_NEAR(p2, V3(20, 0, 8.9543f), 1e-5f);
    EXPECT_NEAR(b.getLength(), trackQuarter().getLength(), 1e-4f);
}

TEST(CGLESBezierPathTest, ReverseAndHeights) {
    CGLESBezierPath b = trackQuarter();
    float length = b.getLength();
    b.reverse();
    GLKVector3 p0, p1, p2, p3;
    b.getControlPoints(p0, p1, p2, p3);
    EXPECT_VEC_NEAR(p0, V3(20, 0, 20), 0.0f);
    EXPECT_VEC_NEAR(p1, V3(20, 0, 8.9543f), 0.0f);
    EXPECT_VEC_NEAR(p2, V3(11.0457f, 0, 0), 0.0f);
    EXPECT_VEC_NEAR(p3, V3(0, 0, 0), 0.0f);
    EXPECT_NEAR(b.getLength(), length, 0.6f); // the other hundredth is left out now

    CGLESBezierPath raised = trackQuarter();
    // Setting an end's height moves its handle point along with it, so the curve still leaves
    // level. Moving p0 alone would tilt the start tangent.
    raised.setStartHeight(2.0f);
    raised.getControlPoints(p0, p1, p2, p3);
    EXPECT_EQ(p0.y, 2.0f);
    EXPECT_EQ(p1.y, 2.0f);
    EXPECT_EQ(p3.y, 0.0f);
    EXPECT_GT(raised.getLength(), length);
    raised.addEndHeight(1.0f);
    raised.getControlPoints(p0, p1, p2, p3);
    EXPECT_EQ(p2.y, 1.0f);
    EXPECT_EQ(p3.y, 1.0f);
    // Climbing: the normal still points up and stays perpendicular to the tangent.
    float t = raised.getEndTime() * 0.3f;
    // The heights now run from 2 at the start to 1 at the end over some 31 units, a slope so
    // slight that the normal stays close to vertical.
    EXPECT_GT(raised.getTimeNormal(t).y, 0.9f);
    EXPECT_NEAR(GLKVector3DotProduct(raised.getTimeNormal(t), raised.getTimeTangent(t)), 0.0f, 1e-5f);
}

TEST(CGLESBezierPathTest, StartAndEndFrames) {
    CGLESBezierPath b = trackQuarter();
    // The whole curve turns with its start. Turning +x to +z takes the end offset (20, 0, 20) to
    // (-20, 0, 20), and adding (5, 1, 5) gives (-15, 1, 25).
    b.setStartPositionDirection(V3(5, 1, 5), V3(0, 0, 1));
    GLKVector3 p0, p1, p2, p3;
    b.getControlPoints(p0, p1, p2, p3);
    EXPECT_VEC_NEAR(p0, V3(5, 1, 5), 0.0f);
    EXPECT_VEC_NEAR(p1, V3(5, 1, 16.0457f), 1e-4f);
    EXPECT_VEC_NEAR(p3, V3(-15, 1, 25), 1e-4f);
    EXPECT_VEC_NEAR(p2, V3(-3.9543f, 1, 25), 1e-3f);

    CGLESBezierPath e = trackQuarter();
    // The end already heads +z, so this is a pure shift by (-20, 0, -20).
    e.setEndPositionDirection(V3(0, 0, 0), V3(0, 0, 1));
    e.getControlPoints(p0, p1, p2, p3);
    EXPECT_VEC_NEAR(p3, V3(0, 0, 0), 0.0f);
    EXPECT_VEC_NEAR(p2, V3(0, 0, -11.0457f), 1e-4f);
    EXPECT_VEC_NEAR(p0, V3(-20, 0, -20), 1e-4f);
    EXPECT_VEC_NEAR(p1, V3(-8.9543f, 0, -20), 1e-3f);
}

TEST(CGLESBezierPathTest, SetStartEndPositionResizesAxisAlignedHandles) {
    CGLESBezierPath b = trackQuarter();
    b.setStartEndPosition(V3(0, 0, 0), V3(30, 0, 30));
    GLKVector3 p0, p1, p2, p3;
    b.getControlPoints(p0, p1, p2, p3);
    // Only the end moves here, and both handles become half the new chord: 0.5 * 42.426 = 21.213.
    float half = 0.5f * std::sqrt(1800.0f);
    EXPECT_VEC_NEAR(p1, V3(half, 0, 0), 1e-4f);
    EXPECT_VEC_NEAR(p2, V3(30, 0, 30 - half), 1e-4f);
    EXPECT_VEC_NEAR(p3, V3(30, 0, 30), 0.0f);

    // Both ends moving: the handles keep their lengths.
    CGLESBezierPath c = trackQuarter();
    c.setStartEndPosition(V3(1, 0, 1), V3(21, 0, 21));
    c.getControlPoints(p0, p1, p2, p3);
    EXPECT_VEC_NEAR(p1, V3(12.0457f, 0, 1), 1e-4f);
    EXPECT_VEC_NEAR(p2, V3(21, 0, 9.9543f), 1e-4f);
}

TEST(CGLESBezierPathTest, FourPointSetStartEndPositionReplacesThePointsAndLength) {
    CGLESBezierPath b = trackQuarter();
    EXPECT_TRUE(b.isEndShapeEditable());
    b.setStartEndPosition(V3(0, 0, 0), V3(5, 0, 0), V3(5, 0, 0), V3(10, 0, 0));
    GLKVector3 p0, p1, p2, p3;
    b.getControlPoints(p0, p1, p2, p3);
    EXPECT_VEC_NEAR(p1, V3(5, 0, 0), 0.0f);
    EXPECT_VEC_NEAR(p3, V3(10, 0, 0), 0.0f);
    // Length and time table follow the new points: as a path made from them.
    CGLESBezierPath fresh(V3(0, 0, 0), V3(5, 0, 0), V3(5, 0, 0), V3(10, 0, 0), 1.0f);
    EXPECT_FLOAT_EQ(b.getLength(), fresh.getLength());
    EXPECT_FLOAT_EQ(b.getEndTime(), b.getLength());
    EXPECT_EQ(b.getTimeTableCount(), fresh.getTimeTableCount());
    EXPECT_VEC_NEAR(b.getTimePosition(3.0f), fresh.getTimePosition(3.0f), 1e-5f);
}

TEST(CGLESBezierPathTest, RotateUnsupportedEditsAndClone) {
    CGLESBezierPath b = trackQuarter();
    // A positive quarter turn about +y takes +x to -z and +z to +x, so (20, 0, 20) lands on (20,
    // 0, -20).
    b.rotate(V3(0, 0, 0), V3(0, 1, 0), (float)M_PI / 2.0f);
    GLKVector3 p0, p1, p2, p3;
    b.getControlPoints(p0, p1, p2, p3);
    EXPECT_VEC_NEAR(p3, V3(20, 0, -20), 1e-4f);

    // Scaling is not supported by this path and must leave the points exactly as they are.
    b.scaleAroundCenter(2.0f);
    GLKVector3 q0, q1, q2, q3;
    b.getControlPoints(q0, q1, q2, q3);
    EXPECT_VEC_NEAR(q3, p3, 0.0f);

    std::unique_ptr<CGLESGeometryPath> copy(b.clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->getClassName(), "CGLESBezierPath");
    EXPECT_FLOAT_EQ(copy->getLength(), b.getLength());
}

TEST(CGLESBezierPathTest, CurveParameterOutsideTheRangeGivesOrigin) {
    CGLESBezierPath b = trackQuarter();
    // The curve parameter is not clamped, unlike a time: outside 0 to 1 the answer is the zero
    // vector. At exactly 1 the last control point is reached.
    EXPECT_VEC_NEAR(b.calcBezierPt(1.5f), V3(0, 0, 0), 0.0f);
    EXPECT_VEC_NEAR(b.calcBezierPt(-0.1f), V3(0, 0, 0), 0.0f);
    EXPECT_VEC_NEAR(b.calcBezierPt(1.0f), V3(20, 0, 20), 1e-5f);
}

TEST(CGLESBezierPathTest, CoincidentControlPointsAreNotValid) {
    CGLESBezierPath b(V3(1, 1, 1), V3(1, 1, 1), V3(1, 1, 1), V3(1, 1, 1), 1.0f);
    EXPECT_FALSE(b.isValid());
    // Without length there is no direction to derive, so the path falls back to a time unit of 0
    // and the default frame of +x, +y and +z.
    EXPECT_EQ(b.getLength(), 0.0f);
    EXPECT_EQ(b.calcTimeUnit(), 0.0f);
    EXPECT_VEC_NEAR(b.getTimeTangent(0.0f), V3(1, 0, 0), 0.0f);
    EXPECT_VEC_NEAR(b.getTimeNormal(0.0f), V3(0, 1, 0), 0.0f);
    EXPECT_VEC_NEAR(b.getTimeBinormal(0.0f), V3(0, 0, 1), 0.0f);
}

TEST(CGLESBezierPathTest, InfiniteOrHugeEndTimesStillAnswer) {
    // Close to the largest float, about 3.4e38, so differences and squares of these coordinates
    // overflow to infinity.
    const float huge = 3.0e38f;
    const struct {
        const char *what;
        CGLESBezierPath path;
    } cases[] = {
        {"tiny time unit", CGLESBezierPath(V3(0, 0, 0), V3(11.0457f, 0, 0), V3(20, 0, 8.9543f), V3(20, 0, 20), 1e-45f)},
        {"small time unit",
         CGLESBezierPath(V3(0, 0, 0), V3(11.0457f, 0, 0), V3(20, 0, 8.9543f), V3(20, 0, 20), 1e-30f)},
        {"infinite length",
         CGLESBezierPath(V3(-huge, 0, 0), V3(huge, 0, 0), V3(huge, 0, huge), V3(-huge, 0, huge), 1.0f)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const float end = c.path.getEndTime();
        // If the end is infinite, half of it is infinite too. NAN is included because comparisons
        // with it are false, which can keep a search loop from stopping.
        for (float time : {0.0f, 1.0f, end * 0.5f, end, NAN}) {
            // Each call returns; a unit tangent where the path answers with numbers.
            GLKVector3 tangent = c.path.getTimeTangent(time);
            if (!std::isnan(tangent.x)) {
                EXPECT_NEAR(GLKVector3Length(tangent), 1.0f, 1e-3f);
            }
            c.path.getTimeNormal(time);
            c.path.getTimeBinormal(time);
            c.path.getTimePosition(time);
        }
        // Sampling along the whole time is bounded too.
        c.path.calcApproximateLength();
        // The results are dropped on purpose; what matters is that both calls return.
        c.path.getNearestTime(V3(10, 0, 10), 0.5f);
    }
}
