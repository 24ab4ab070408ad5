// The contract every path kind shares: ends, speed along the path, frames,
// orientation and the nearest-time search, checked over a table of paths.
#include <cmath>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "geometry/CGLESBezierPath.h"
#include "geometry/CGLESCirclePath.h"
#include "geometry/CGLESCompoundPath.h"
#include "geometry/CGLESLinePath.h"
#include "geometry/CGLESSlerpPath.h"
#include "geometry/CGLESSplinePath.h"
#include "geometry/PathTestUtil.h"

namespace {

const float kKindsPi = (float)M_PI;

// One row of the table: how to make the path and what the shared checks should expect. Tolerances
// belong to the row because the kinds differ in how closely they reach their given end and how
// evenly they run.
struct PathCase {
    const char *name;
    std::function<CGLESGeometryPath *()> make;
    float timeUnit;
    GLKVector3 start, end;
    float endTolerance;
    // How far the length travelled per time may stray from the time unit, as a fraction.
    float speedTolerance;
};

const PathCase kCases[] = {
    {"level line",
     [] {
         // A 5-12-13 triangle, so the tangent has length 1 exactly along the line. The last vector
         // passed is tangent cross up, which for a level tangent is (-z, 0, x).
         GLKVector3 t = V3(12.0f / 13.0f, 0, 5.0f / 13.0f);
         return new CGLESLinePath(V3(0, 0, 0), V3(12, 0, 5), t, V3(0, 1, 0), V3(-t.z, 0, t.x), 0.0f, 1.0f);
     },
     1.0f, V3(0, 0, 0), V3(12, 0, 5), 1e-4f, 0.01f},
    {"ramp with time unit 2",
     [] { return new CGLESLinePath(V3(0, 0, 0), V3(10, 2, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), 0.0f, 2.0f); },
     2.0f, V3(0, 0, 0), V3(10, 2, 0), 1e-4f, 0.03f},
    {"circle curve",
     [] {
         // A positive quarter turn about +y bends a path heading +x towards -z, so radius 20 ends
         // at (20, 0, -20).
         return new CGLESCirclePath(V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), 20, kKindsPi / 2, V3(0, 1, 0), 0, 0,
                                    1.0f);
     },
     1.0f, V3(0, 0, 0), V3(20, 0, -20), 1e-3f, 0.01f},
    {"climbing circle",
     [] {
         // The negative angle bends towards +z instead, and the 3 is gained along the axis, here
         // as height: the end is (20, 3, 20).
         return new CGLESCirclePath(V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), 20, -kKindsPi / 2, V3(0, 1, 0), 3, 0,
                                    1.0f);
     },
     1.0f, V3(0, 0, 0), V3(20, 3, 20), 1e-3f, 0.02f},
    {"vertical loop",
     [] {
         // A full turn about z returns to the start, except for the shift of 2 along the axis,
         // which puts the end at (0, 0, 2).
         return new CGLESCirclePath(V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), 10, 2 * kKindsPi, V3(0, 0, 1), 2, 0,
                                    1.0f);
     },
     1.0f, V3(0, 0, 0), V3(0, 0, 2), 1e-3f, 0.02f},
    {"bezier quarter",
     [] { return new CGLESBezierPath(V3(0, 0, 0), V3(11.0457f, 0, 0), V3(20, 0, 8.9543f), V3(20, 0, 20), 1.0f); }, 1.0f,
     V3(0, 0, 0), V3(19.99f, 0, 19.45f), 0.01f, 0.06f},
    {"spline",
     [] {
         return new CGLESSplinePath({V3(0, 0, 0), V3(10, 0, 2), V3(20, 1, 0), V3(30, 0, -5)}, 1.0f);
     },
     1.0f, V3(0, 0, 0), V3(30, 0, -5), 1.0f, 0.12f},
    {"slerp",
     [] {
         return new CGLESSlerpPath(V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), V3(10, 1, 10), V3(0, 0, 1),
                                   V3(0, 1, 0), V3(1, 0, 0), 1.0f);
     },
     1.0f, V3(0, 0, 0), V3(10, 1, 10), 1e-3f, 0.08f},
    {"compound of a straight, an arc and a joint",
     [] {
         // The origin frame is set first, the pieces are added in travel order, and buildPath
         // turns them into a usable path. The caller's unique_ptr takes ownership.
         CGLESCompoundPath *path = new CGLESCompoundPath(1.0f);
         path->setupPathParamOrigin(V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1));
         path->addPathParamStraight(10, 0);
         path->addPathParamCircle(20, kKindsPi / 2, 0);
         path->addPathParamBezierJoint(V3(50, 0, -60), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1));
         path->buildPath(false);
         return path;
     },
     1.0f, V3(0, 0, 0), V3(50, 0, -60), 0.6f, 0.18f},
};

class PathKindsTest : public ::testing::TestWithParam<PathCase> {};

} // namespace

// Holds each path to the same contract, using only the common path interface, so a new kind is
// covered by adding a row to the table.
TEST_P(PathKindsTest, EndsSpeedFramesAndNearestTime) {
    const PathCase &c = GetParam();
    std::unique_ptr<CGLESGeometryPath> path(c.make());
    ASSERT_TRUE(path->isValid());
    float e = path->getEndTime();
    ASSERT_GT(e, 0.0f);
    EXPECT_NEAR(path->getLength() / e, c.timeUnit, 1e-4f);

    EXPECT_VEC_NEAR(path->getTimePosition(0.0f), c.start, 1e-4f);
    EXPECT_VEC_NEAR(path->getTimePosition(e), c.end, c.endTolerance);

    // Travel per time is about one time unit of length.
    const float dt = 0.5f;
    // A last step shorter than dt is left out. The tolerance scales with the time unit, so the
    // ramp with unit 2 may stray by 0.03 * 2 = 0.06.
    for (float t = 0.0f; t + dt <= e; t += dt) {
        float d = GLKVector3Distance(path->getTimePosition(t), path->getTimePosition(t + dt));
        EXPECT_NEAR(d / dt, c.timeUnit, c.speedTolerance * c.timeUnit) << "t=" << t;
    }

    for (float t = 0.0f; t <= e; t += e / 23.0f) {
        GLKVector3 tg = path->getTimeTangent(t);
        GLKVector3 n = path->getTimeNormal(t);
        GLKVector3 b = path->getTimeBinormal(t);
        EXPECT_NEAR(GLKVector3Length(tg), 1.0f, 1e-4f) << "t=" << t;
        EXPECT_NEAR(GLKVector3Length(n), 1.0f, 1e-4f) << "t=" << t;
        EXPECT_NEAR(GLKVector3DotProduct(tg, n), 0.0f, 1e-4f) << "t=" << t;
        // Fixes the handedness too: the binormal must be tangent cross normal, not its opposite.
        EXPECT_VEC_NEAR(GLKVector3CrossProduct(tg, n), b, 1e-4f) << "t=" << t;
        // The tangent points where the path goes.
        float ahead = std::fmin(t + 0.2f, e), behind = ahead - 0.2f;
        // The window of 0.2 is pushed back at the end of the path, so both samples stay within its
        // times. The 0.95 allows about 18 degrees between this chord and the tangent.
        GLKVector3 step =
            GLKVector3Normalize(GLKVector3Subtract(path->getTimePosition(ahead), path->getTimePosition(behind)));
        EXPECT_GT(GLKVector3DotProduct(step, tg), 0.95f) << "t=" << t;
        // The orientation turns the reference frame onto the path frame (frames
        // within about 8 degrees of the reference keep the identity).
        GLKQuaternion q = path->getTimeQuaternion(t);
        // 0.98 allows about 11 degrees, enough for a frame that kept the identity at 8 degrees.
        EXPECT_GT(GLKVector3DotProduct(GLKQuaternionRotateVector3(q, V3(1, 0, 0)), tg), 0.98f) << "t=" << t;
        EXPECT_GT(GLKVector3DotProduct(GLKQuaternionRotateVector3(q, V3(0, 1, 0)), n), 0.98f) << "t=" << t;
        EXPECT_GT(GLKVector3DotProduct(GLKQuaternionRotateVector3(q, V3(0, 0, 1)), b), 0.98f) << "t=" << t;
    }

    for (float f : {0.13f, 0.37f, 0.81f}) {
        float t = f * e;
        // Starts from a point known to lie on the path, so the time it came from is the right
        // answer. The allowed error of 0.06 is just above the 0.05 passed to the search.
        float found = path->getNearestTime(path->getTimePosition(t), 0.05f);
        EXPECT_NEAR(found, t, 0.06f) << "f=" << f;
    }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, PathKindsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PathCase> &info) {
                             std::string name;
                             // GoogleTest does not accept spaces in parameter names, so only
                             // letters and digits are kept: "ramp with time unit 2" becomes
                             // "rampwithtimeunit2". Case names must still differ after this.
                             for (const char *p = info.param.name; *p; p++)
                                 if (std::isalnum((unsigned char)*p)) name += *p;
                             return name;
                         });
