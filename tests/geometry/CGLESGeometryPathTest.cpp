/*
 * Exercises the behaviour that paths share through their base class, mostly on straight lines
 * where the right answer can be worked out by hand. The helpers build lines along +x, a variant
 * that reports itself as a loop so that times wrap, and a way to reach the unit vector function.
 * Times, lengths and positions are converted into each other throughout, and with a time unit of 1
 * they coincide. Degenerate input such as zero lengths, steps that don't advance and parallel
 * lines gets its own cases, with the exact fallback values pinned down.
 */
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/CGLESGeometryPath.h"
#include "geometry/CGLESLinePath.h"
#include "support/LogCapture.h"
#include "geometry/PathTestUtil.h"

namespace {

// A level straight path along +x from the origin.
CGLESLinePath straightX(float length, float timeUnit = 1.0f) {
    return CGLESLinePath(V3(0, 0, 0), V3(length, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), 0.0f, timeUnit);
}

// The same, closed into a loop so that times wrap.
class LoopedLine : public CGLESLinePath {
public:
    explicit LoopedLine(float length)
        : CGLESLinePath(V3(0, 0, 0), V3(length, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), 0.0f, 1.0f) {}
    // Overriding this is enough to switch time handling from clamping to wrapping. The line's ends
    // still don't meet, which the time tests don't mind.
    bool isLoop() const override { return true; }
};

// The unit vector the paths keep their frames in.
class UnitVectorOf : public CGLESLinePath {
public:
    using CGLESGeometryPath::unitVector;
};

// A comparison of bytes is stricter than ==, as it tells 0 from -0.
bool sameBits(GLKVector3 a, GLKVector3 b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

// A frame read from a layout is made unit again when the layout is next read:
// a unit vector made again is the same to the bit, or every save would move
// the pieces by a last bit. Vectors of every size, near unit length too.
TEST(CGLESGeometryPathTest, AUnitVectorMadeAgainIsTheSameToTheBit) {
    const GLKVector3 shortNormal = UnitVectorOf::unitVector(V3(0, 0.640625f, 0));
    EXPECT_TRUE(sameBits(shortNormal, V3(0, 1, 0))) << shortNormal.y;
    // A fixed seed keeps the sequence the same from run to run, so a failing index can be
    // reproduced.
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> part(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-30, 30);
    std::uniform_real_distribution<float> nearOne(-2e-6f, 2e-6f);
    int differing = 0;
    for (int i = 0; i < 200000; i++) {
        GLKVector3 v = V3(part(random), part(random), part(random));
        const double l = std::sqrt((double)v.x * v.x + (double)v.y * v.y + (double)v.z * v.z);
        // Very short vectors are skipped, since l is a divisor below. Written with a negation, the
        // test would skip a NaN too.
        if (!(l > 1e-3)) continue;
        if (i % 2 == 0) {
            // Sizes run up to about 1e30, whose square no longer fits a float. This catches a
            // length calculated in single precision; the checks here use double for the same
            // reason.
            const float scale = std::pow(10.0f, (float)exponent(random));
            v = V3(v.x * scale, v.y * scale, v.z * scale);
        } else {
            // Unit but for a few last bits, as a stored frame is.
            const float scale = (float)((1.0 + nearOne(random)) / l);
            v = V3(v.x * scale, v.y * scale, v.z * scale);
        }
        const GLKVector3 u = UnitVectorOf::unitVector(v);
        const double ul = std::sqrt((double)u.x * u.x + (double)u.y * u.y + (double)u.z * u.z);
        // Unit to a few last bits, along v.
        ASSERT_NEAR(ul, 1.0, 2e-6) << i << " (" << v.x << ", " << v.y << ", " << v.z << ")";
        const double vl = std::sqrt((double)v.x * v.x + (double)v.y * v.y + (double)v.z * v.z);
        ASSERT_NEAR(u.x, v.x / vl, 2e-6) << i;
        ASSERT_NEAR(u.y, v.y / vl, 2e-6) << i;
        ASSERT_NEAR(u.z, v.z / vl, 2e-6) << i;
        // Differences are counted instead of asserted, so a failure reports how many of the
        // vectors are affected.
        if (!sameBits(UnitVectorOf::unitVector(u), u)) differing++;
    }
    EXPECT_EQ(differing, 0);
}

TEST(CGLESGeometryPathTest, SlopeCurveValues) {
    struct Case {
        float x, y;
    } cases[] = {
        {0.0f, 0.0f},      {1.0f, 1.0f},     {0.5f, 0.5f},     {0.25f, 0.15029f}, {0.75f, 0.84971f},
        {-0.1f, 0.02456f}, {0.1f, 0.02456f}, {1.1f, 0.97544f}, {0.9f, 0.97544f},
    };
    // Slightly outside 0 .. 1 the curve turns back instead of running on: -0.1 gives the same
    // value as 0.1, and 1.1 the same as 0.9.
    for (const Case &c : cases) EXPECT_NEAR(CGLESGeometryPath::calcSlopeCurve(c.x), c.y, 2e-4f) << "x=" << c.x;
}

TEST(CGLESGeometryPathTest, SlopeCurveIsSymmetricMonotonicAndBounded) {
    float previous = -1.0f;
    for (int i = 0; i <= 200; i++) {
        float x = i / 200.0f;
        float y = CGLESGeometryPath::calcSlopeCurve(x);
        EXPECT_GE(y, previous) << "x=" << x;
        EXPECT_GE(y, 0.0f);
        EXPECT_LE(y, 1.0f);
        // The two halves mirror each other about the middle, so opposite values add up to 1, as
        // 0.15029 at 0.25 and 0.84971 at 0.75 do.
        EXPECT_NEAR(CGLESGeometryPath::calcSlopeCurve(1.0f - x), 1.0f - y, 1e-5f) << "x=" << x;
        previous = y;
    }
    // Far outside the range the cosine pieces still stay within 0 .. 1.
    EXPECT_GE(CGLESGeometryPath::calcSlopeCurve(-3.0f), 0.0f);
    EXPECT_LE(CGLESGeometryPath::calcSlopeCurve(4.0f), 1.0f);
}

TEST(CGLESGeometryPathTest, SlopeHeightScalesByEndTime) {
    CGLESLinePath line = straightX(10.0f);
    // Time 5 of 10 is the fraction 0.5, where the curve is 0.5, so half of the height 4 is
    // reached.
    EXPECT_NEAR(CGLESGeometryPath::getSlopeHeight(&line, 5.0f, 4.0f), 2.0f, 1e-5f);
    EXPECT_NEAR(CGLESGeometryPath::getSlopeHeight(&line, 10.0f, 4.0f), 4.0f, 1e-5f);
    EXPECT_EQ(CGLESGeometryPath::getSlopeHeight(nullptr, 5.0f, 4.0f), 0.0f);
}

TEST(CGLESGeometryPathTest, NormalizeTimeClampsOrWrapsOnce) {
    CGLESLinePath line = straightX(10.0f);
    LoopedLine loop(10.0f);
    struct Case {
        float in, clamped, wrapped;
    } cases[] = {{-3.0f, 0.0f, 7.0f}, {12.0f, 10.0f, 2.0f}, {4.0f, 4.0f, 4.0f}, {25.0f, 10.0f, 10.0f}};
    for (const Case &c : cases) {
        EXPECT_FLOAT_EQ(line.getNormalizeTime(c.in), c.clamped) << c.in;
        EXPECT_FLOAT_EQ(loop.getNormalizeTime(c.in), c.wrapped) << c.in;
    }
    // NaN comes through unchanged and is not turned into a valid time.
    EXPECT_TRUE(std::isnan(line.getNormalizeTime(NAN)));
}

TEST(CGLESGeometryPathTest, MoveTimeByLengthReportsHowFarItGot) {
    CGLESLinePath line = straightX(10.0f);
    struct Case {
        float time, distance;
        bool result;
        float outTime, outDistance;
    } cases[] = {
        {2.0f, -5.0f, false, 0.0f, -2.0f}, {2.0f, 5.0f, true, 7.0f, 5.0f},    {8.0f, 5.0f, false, 10.0f, 2.0f},
        {8.0f, -5.0f, true, 3.0f, -5.0f},  {2.0f, -2.0f, false, 0.0f, -2.0f},
    };
    for (const Case &c : cases) {
        float outTime = -1.0f, outDistance = -1.0f;
        EXPECT_EQ(line.moveTimeByLength(c.time, c.distance, outTime, outDistance), c.result)
            << c.time << " by " << c.distance;
        EXPECT_NEAR(outTime, c.outTime, 1e-5f);
        EXPECT_NEAR(outDistance, c.outDistance, 1e-5f);
    }
}

TEST(CGLESGeometryPathTest, TimeLengthConversionsFollowTheTimeUnit) {
    CGLESLinePath line = straightX(20.0f, 2.0f);
    // 20 units at 2 per unit of time.
    ASSERT_FLOAT_EQ(line.getEndTime(), 10.0f);
    // 6 units of length are 3 of time, so 4 becomes 7. The two calls after it overshoot and are
    // clamped to the ends.
    EXPECT_FLOAT_EQ(line.addTimeLength(4.0f, 6.0f), 7.0f);
    EXPECT_FLOAT_EQ(line.addTimeLength(4.0f, 100.0f), 10.0f);
    EXPECT_FLOAT_EQ(line.addTimeLength(4.0f, -100.0f), 0.0f);
    EXPECT_FLOAT_EQ(line.getTimeLength(5.0f), 10.0f);
    // The time is clamped to 10 before it is converted, hence 20 and not 100.
    EXPECT_FLOAT_EQ(line.getTimeLength(50.0f), 20.0f);
    EXPECT_FLOAT_EQ(line.getTimeLength(-1.0f), 0.0f);
}

TEST(CGLESGeometryPathTest, ZeroLengthPathNeverDividesByZero) {
    // Start and end coincide, so the end time is 0 and every query has to fall back to 0 without
    // using it as a divisor.
    CGLESLinePath empty(V3(1, 2, 3), V3(1, 2, 3), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), 0.0f, 1.0f);
    ASSERT_EQ(empty.getEndTime(), 0.0f);
    EXPECT_EQ(empty.getTimeLength(3.0f), 0.0f);
    EXPECT_EQ(empty.addTimeLength(2.0f, 5.0f), 0.0f);
    float outTime = -1.0f, outDistance = -1.0f;
    EXPECT_FALSE(empty.moveTimeByLength(0.0f, 5.0f, outTime, outDistance));
    EXPECT_EQ(outTime, 0.0f);
    EXPECT_EQ(outDistance, 0.0f);
    EXPECT_EQ(empty.calcApproximateLength(), 0.0f);
    EXPECT_EQ(empty.getNearestTime(V3(5, 5, 5), 0.25f), 0.0f);

    // A time unit of 0 gives no time rather than an infinite one.
    CGLESLinePath noUnit = straightX(10.0f, 0.0f);
    EXPECT_EQ(noUnit.getEndTime(), 0.0f);
    EXPECT_FALSE(noUnit.isValid());
}

TEST(CGLESGeometryPathTest, NearestTimeScansFineOnShortPathsAndRefinesOnLongOnes) {
    CGLESLinePath shortLine = straightX(40.0f);
    // The answer is a sample and is not interpolated: 12.25 is the multiple of 0.25 nearest to
    // 12.3. The point's distance of 5 from the line makes no difference.
    EXPECT_FLOAT_EQ(shortLine.getNearestTime(V3(12.3f, 5, 0), 0.25f), 12.25f);
    EXPECT_FLOAT_EQ(shortLine.getNearestTime(V3(-5, 0, 0), 0.25f), 0.0f);
    EXPECT_FLOAT_EQ(shortLine.getNearestTime(V3(100, 0, 0), 0.25f), 40.0f);

    // 120 units: coarse samples 2.4 apart (76.8 is the nearest to 77.7), then a
    // 2.4-wide window around it in steps of 0.25: 75.6, 75.85, ..., 77.6.
    CGLESLinePath longLine = straightX(120.0f);
    // The best fine sample is 0.1 away from 77.7, as the next one at 77.85 is 0.15 away. The
    // result stays within half a step of the true nearest time.
    EXPECT_NEAR(longLine.getNearestTime(V3(77.7f, 3, 0), 0.25f), 77.6f, 1e-3f);
    EXPECT_VEC_NEAR(longLine.getNearestPosition(V3(77.7f, 3, 0), 0.25f, 0.0f), V3(77.6f, 0, 0), 1e-3f);
}

TEST(CGLESGeometryPathTest, NearestTimeStopsAtTheFirstSampleWithinTheStopDistance) {
    CGLESLinePath line = straightX(40.0f);
    // The sample at 9.0 is exactly 1 away and doesn't count, so the comparison is strict and 9.25
    // is the first to pass. A stop distance of 0 lets the scan go on to the exact hit.
    EXPECT_FLOAT_EQ(line.getNearestTime(V3(10, 0, 0), 0.25f, 1.0f), 9.25f);
    EXPECT_FLOAT_EQ(line.getNearestTime(V3(10, 0, 0), 0.25f, 0.0f), 10.0f);
}

TEST(CGLESGeometryPathTest, NonAdvancingStepsAreRefused) {
    CGLESLinePath line = straightX(10.0f);
    float low = -1.0f, high = -1.0f;
    // A step of 0 or less would never get to the end of the scan, so these calls return at once
    // with the first time or a length of 0.
    EXPECT_EQ(line.getNearestTime(V3(5, 0, 0), 0.0f), 0.0f);
    EXPECT_EQ(line.getNearestTime(V3(5, 0, 0), -1.0f), 0.0f);
    EXPECT_EQ(line.getNearestTimeInRange(V3(5, 0, 0), 4.0f, 2.0f, 0.0f), 4.0f);
    EXPECT_EQ(line.calcSampledLength(false, 0.0f, 10.0f, 0.0f), 0.0f);
    EXPECT_EQ(line.getHeightRange(low, high, 1.0f, 10.0f, 0.0f), 0.0f);
    // Both outputs are still set, to the start of the range, so the caller's -1 doesn't survive.
    EXPECT_EQ(low, 1.0f);
    EXPECT_EQ(high, 1.0f);
}

TEST(CGLESGeometryPathTest, SampledLengthAndHeightRange) {
    CGLESLinePath ramp(V3(0, 0, 0), V3(10, 2, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), 0.0f, 1.0f);
    float e = ramp.getEndTime();
    // Flat samples every 0.5 up to 10.0 (the piece after the last sample is not counted).
    EXPECT_NEAR(ramp.calcSampledLength(true, 0.0f, e, 0.5f), 10.0f * 10.0f / e, 1e-3f);
    // The flat length leaves out the climb and must be the shorter one on a ramp.
    EXPECT_GT(ramp.calcSampledLength(false, 0.0f, e, 0.5f), ramp.calcSampledLength(true, 0.0f, e, 0.5f));

    float low = -1.0f, high = -1.0f;
    float range = ramp.getHeightRange(low, high, 0.0f, e, 0.5f);
    // These outputs are the times of the lowest and highest samples, not heights. The height
    // difference is the return value.
    EXPECT_EQ(low, 0.0f);
    // The last sample falls on 10.0, as another step of 0.5 would pass the end time.
    EXPECT_EQ(high, 10.0f);
    EXPECT_NEAR(range, ramp.getTimePosition(10.0f).y, 1e-6f);

    // An empty range takes no sample.
    EXPECT_EQ(ramp.getHeightRange(low, high, 5.0f, 2.0f, 0.5f), 0.0f);
    EXPECT_EQ(low, 5.0f);
    EXPECT_EQ(high, 5.0f);
}

TEST(CGLESGeometryPathTest, ApproximateLengthSamplesTheWholePath) {
    // 20 steps of 0.05: the float sum passes 1 just above it, so the last step is not taken.
    EXPECT_NEAR(straightX(1.0f).calcApproximateLength(), 0.95f, 1e-4f);
    // The tolerance is a little over one step of 0.1, so it allows for a last step that rounding
    // leaves out.
    EXPECT_NEAR(straightX(30.0f).calcApproximateLength(), 30.0f, 0.11f); // steps of 0.1
}

TEST(CGLESGeometryPathTest, PolylineLength) {
    EXPECT_EQ(CGLESGeometryPath::calcPolylineLength({}), 0.0f);
    EXPECT_EQ(CGLESGeometryPath::calcPolylineLength({V3(1, 2, 3)}), 0.0f);
    // 5 for the 3-4-5 diagonal plus 2 for the last piece.
    EXPECT_FLOAT_EQ(CGLESGeometryPath::calcPolylineLength({V3(0, 0, 0), V3(3, 4, 0), V3(3, 4, 2)}), 7.0f);
}

TEST(CGLESGeometryPathTest, LinesMeetingPoint) {
    GLKVector3 out = V3(9, 9, 9);
    // Each line is given as a point and a direction. The first runs along z at x = 0 and the
    // second along x at z = 10, so they cross at (0, 0, 10).
    EXPECT_TRUE(CGLESGeometryPath::getLinesMeetingPoint(out, V3(0, 0, 0), V3(0, 0, 1), V3(10, 0, 10), V3(1, 0, 0)));
    EXPECT_VEC_NEAR(out, V3(0, 0, 10), 1e-5f);
    // Skew lines: the midpoint of the two nearest points.
    EXPECT_TRUE(CGLESGeometryPath::getLinesMeetingPoint(out, V3(0, 0, 0), V3(0, 0, 1), V3(10, 4, 10), V3(1, 0, 0)));
    // The nearest points are (0, 0, 10) and (0, 4, 10), hence a height of 2.
    EXPECT_VEC_NEAR(out, V3(0, 2, 10), 1e-5f);
    // Parallel lines have no meeting point; the output is left alone.
    out = V3(9, 9, 9);
    // The second direction has length 2, so parallel lines must be recognised without relying on
    // unit directions.
    EXPECT_FALSE(CGLESGeometryPath::getLinesMeetingPoint(out, V3(0, 0, 0), V3(1, 0, 0), V3(0, 0, 5), V3(2, 0, 0)));
    EXPECT_VEC_NEAR(out, V3(9, 9, 9), 0.0f);
}

TEST(CGLESGeometryPathTest, QuaternionTurnsTheReferenceFrameOntoThePathFrame) {
    // The frame must be right-handed, with tangent x normal = binormal, because a quaternion can
    // only rotate and not mirror. Here (0, 0, -1) x (0, 1, 0) is (1, 0, 0).
    CGLESLinePath alongZ(V3(0, 0, 0), V3(0, 0, -10), V3(0, 0, -1), V3(0, 1, 0), V3(1, 0, 0), 0.0f, 1.0f);
    GLKQuaternion q = alongZ.getTimeQuaternion(3.0f);
    // The reference axes x, y and z go to the tangent, the normal and the binormal in that order.
    EXPECT_VEC_NEAR(GLKQuaternionRotateVector3(q, V3(1, 0, 0)), alongZ.getTimeTangent(3.0f), 1e-4f);
    EXPECT_VEC_NEAR(GLKQuaternionRotateVector3(q, V3(0, 1, 0)), alongZ.getTimeNormal(3.0f), 1e-4f);
    EXPECT_VEC_NEAR(GLKQuaternionRotateVector3(q, V3(0, 0, 1)), alongZ.getTimeBinormal(3.0f), 1e-4f);

    GLKQuaternion identity = straightX(5.0f).getTimeQuaternion(2.0f);
    // This line's frame is the reference frame itself, so no turn is left. The sign is checked
    // too: w = -1 would describe the same rotation but fail.
    EXPECT_FLOAT_EQ(identity.w, 1.0f);
}

TEST(CGLESGeometryPathTest, DiagnosticsReportConsistentPaths) {
    CGLESLinePath line = straightX(5.0f);
    EXPECT_TRUE(line.checkTimeUnit());
    EXPECT_TRUE(line.checkTimeNormalBinormalTangent());
    EXPECT_FALSE(line.isLoop());
    EXPECT_FALSE(line.isReserved());
    EXPECT_FALSE(line.isBezier());
    EXPECT_FALSE(line.isEndShapeEditable());
}

TEST(CGLESGeometryPathTest, DebugLogPrintsTheFrameAtEveryWholeTime) {
    // The length of 2.5 shows that only the whole times 0, 1 and 2 are printed and the end itself
    // is not.
    CGLESLinePath line = straightX(2.5f);
    LogCapture::Start();
    line.debugLog();
    std::string out = LogCapture::Stop();
    EXPECT_EQ(out,
              "CGLESLinePath::debugLog length(2.500000), depth(0.000000)\n"
              "CGLESLinePath::debugLog [0] position(0.000000,0.000000,0.000000), tangent(1.000000,0.000000,0.000000), "
              "normal(0.000000,1.000000,0.000000), binormal(0.000000,0.000000,1.000000)\n"
              "CGLESLinePath::debugLog [1] position(1.000000,0.000000,0.000000), tangent(1.000000,0.000000,0.000000), "
              "normal(0.000000,1.000000,0.000000), binormal(0.000000,0.000000,1.000000)\n"
              "CGLESLinePath::debugLog [2] position(2.000000,0.000000,0.000000), tangent(1.000000,0.000000,0.000000), "
              "normal(0.000000,1.000000,0.000000), binormal(0.000000,0.000000,1.000000)\n");

    LogCapture::Start();
    // The qualified name skips the virtual call and runs the base version directly. It must accept
    // a null name, which leaves nothing in front of the colons.
    line.CGLESGeometryPath::debugLog(nullptr);
    out = LogCapture::Stop();
    // Searching backwards from position 0 can only match at the very start, so this checks the
    // prefix. It also shows that the base version prints no length line first.
    EXPECT_EQ(out.rfind("::debugLog [0] position(", 0), 0u);
}
