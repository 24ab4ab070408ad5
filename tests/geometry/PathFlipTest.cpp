// Flip mirrors a level curve in the upright plane along it at one end: that
// end stays where it is and leaves the same way, and the curve bends to the
// other side. Paths whose mirror image is themselves, or that cannot be
// mirrored, stay as they are and say nothing.
#include <cmath>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "geometry/CGLESBezierPath.h"
#include "geometry/CGLESCirclePath.h"
#include "geometry/CGLESLinePath.h"
#include "geometry/CGLESSplinePath.h"
#include "geometry/PathTestUtil.h"
#include "support/LogCapture.h"

namespace {

const float kHalfPi = (float)M_PI / 2.0f;

// A quarter of radius 20 from the origin heading +x, turning towards -z.
CGLESGeometryPath *bezierQuarter() {
    return new CGLESBezierPath(V3(0, 0, 0), V3(11.045695f, 0, 0), V3(20, 0, -8.954305f), V3(20, 0, -20), 1.0f);
}
CGLESGeometryPath *circleQuarter() {
    return new CGLESCirclePath(V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), 20.0f, kHalfPi, V3(0, 1, 0), 0.0f,
                               0.0f, 1.0f);
}
// An S curve 40 long and 20 wide about the origin, a little raised.
CGLESGeometryPath *sCurve() {
    return new CGLESBezierPath(V3(-20, 2, -10), V3(10, 2, -10), V3(-10, 2, 10), V3(20, 2, 10), 1.0f);
}

GLKVector3 startOf(const CGLESGeometryPath &p) { return p.getTimePosition(0.0f); }
GLKVector3 endOf(const CGLESGeometryPath &p) { return p.getTimePosition(p.getEndTime()); }
GLKVector3 levelDirection(GLKVector3 v) {
    v.y = 0.0f;
    return GLKVector3Normalize(v);
}

} // namespace

TEST(PathFlipTest, ACurveTurnsTheOtherWayFromTheEndItKeeps) {
    // The mirror planes of the cases: z = 0 along the quarters' start, x = 20
    // along their end, z = -10 along the S curve's start.
    auto acrossZ0 = [](GLKVector3 p) { return V3(p.x, p.y, -p.z); };
    auto acrossX20 = [](GLKVector3 p) { return V3(40.0f - p.x, p.y, p.z); };
    auto acrossZMinus10 = [](GLKVector3 p) { return V3(p.x, p.y, -20.0f - p.z); };
    struct Case {
        const char *name;
        std::function<CGLESGeometryPath *()> make;
        bool end;
        std::function<GLKVector3(GLKVector3)> mirror;
        GLKVector3 finish;              // where the flipped path ends, about
        GLKVector3 startWay, finishWay; // the way it leaves its start and reaches its end
    };
    const Case cases[] = {
        {"Bezier quarter at its start", bezierQuarter, false, acrossZ0, V3(20, 0, 20), V3(1, 0, 0), V3(0, 0, 1)},
        {"Bezier quarter at its end", bezierQuarter, true, acrossX20, V3(20, 0, -20), V3(-1, 0, 0), V3(0, 0, -1)},
        {"circle quarter at its start", circleQuarter, false, acrossZ0, V3(20, 0, 20), V3(1, 0, 0), V3(0, 0, 1)},
        {"circle quarter at its end", circleQuarter, true, acrossX20, V3(20, 0, -20), V3(-1, 0, 0), V3(0, 0, -1)},
        {"S curve at its start", sCurve, false, acrossZMinus10, V3(20, 2, -30), V3(1, 0, 0), V3(1, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CGLESGeometryPath> path(c.make());
        std::unique_ptr<CGLESGeometryPath> before(c.make());
        ASSERT_TRUE(path->canFlip());
        LogCapture::Start();
        path->flip(c.end);
        EXPECT_EQ("", LogCapture::Stop());
        EXPECT_VEC_NEAR(startOf(*path), c.mirror(startOf(*before)), 1e-3f);
        EXPECT_VEC_NEAR(endOf(*path), c.mirror(endOf(*before)), 1e-3f);
        EXPECT_VEC_NEAR(c.end ? endOf(*path) : startOf(*path), c.end ? endOf(*before) : startOf(*before), 0.02f)
            << "the end it was flipped at stays";
        EXPECT_VEC_NEAR(endOf(*path), c.finish, 0.6f);
        EXPECT_VEC_NEAR(levelDirection(path->getTimeTangent(0.0f)), c.startWay, 0.03f);
        EXPECT_VEC_NEAR(levelDirection(path->getTimeTangent(path->getEndTime())), c.finishWay, 0.05f);
        EXPECT_NEAR(before->getLength(), path->getLength(), 1e-3f) << "a mirror image is as long";
        // Flipped back at the same end, it is the piece it was.
        path->flip(c.end);
        EXPECT_VEC_NEAR(startOf(*path), startOf(*before), 1e-3f);
        EXPECT_VEC_NEAR(endOf(*path), endOf(*before), 1e-3f);
    }
}

TEST(PathFlipTest, PathsWithoutAnotherMirrorImageStayAndSayNothing) {
    struct Case {
        const char *name;
        std::function<CGLESGeometryPath *()> make;
    };
    const Case cases[] = {
        {"straight Bezier",
         [] { return new CGLESBezierPath(V3(-14, 0, 0), V3(7, 0, 0), V3(-7, 0, 0), V3(14, 0, 0), 1.0f); }},
        {"line", [] { return new CGLESLinePath(V3(0, 0, 0), V3(10, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), 0, 1); }},
        {"loop",
         [] {
             return new CGLESCirclePath(V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), 20.0f, 2.0f * (float)M_PI,
                                        V3(0, 0, 1), 10.0f, 0.0f, 1.0f);
         }},
        {"spline",
         [] {
             return new CGLESSplinePath({V3(-20, 0, 0), V3(-10, 0, 10), V3(0, 0, 0), V3(10, 0, -10), V3(20, 0, 0)},
                                        1.0f);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CGLESGeometryPath> path(c.make());
        std::unique_ptr<CGLESGeometryPath> before(c.make());
        EXPECT_FALSE(path->canFlip());
        LogCapture::Start();
        if (path->canFlip()) path->flip(false);
        EXPECT_EQ("", LogCapture::Stop());
        EXPECT_VEC_NEAR(endOf(*path), endOf(*before), 0.0f);
    }
}
