/*
 * Checks BPPathPipeIterator, a cursor that keeps a time on a BPPathPipe and caches the position
 * there, and BPPath, which builds a spline from points. The cursor tests run on a straight pipe of
 * length 10 along x. Time and distance agree on it, so an expected time can also be read as an
 * expected x when the pipe stands at the origin. A cursor gets its pipe first, then moves or
 * answers queries, and falls back to fixed defaults once the pipe is gone.
 */
#include "physics/BPPath.h"
#include "physics/BPPathPipe.h"
#include "physics/BPPathPipeIterator.h"

#include "geometry/CGLESSplinePath.h"
#include "support/PathPipeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The caller owns the returned pipe. It has no segments, so only its path and position matter to a
// cursor.
BPPathPipe *makePipe(float length, GLKVector3 position = GLKVector3Make(0, 0, 0)) {
    return new BPPathPipe(makeStraightPath(length), {}, false, position, 1.0f);
}

void expectVectorNear(GLKVector3 a, GLKVector3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

} // namespace

TEST(BPPathPipeIteratorTest, SetPathPipeClampsTheTime) {
    std::unique_ptr<BPPathPipe> pipe(makePipe(10));
    BPPathPipeIterator it;
    EXPECT_FALSE(it.isValid());
    // Times are clamped to 0..10: -2 becomes 0 and 12 becomes 10. Clamping still counts as
    // success.
    for (auto c : {std::pair<float, float>{-2, 0}, {12, 10}, {4.5f, 4.5f}}) {
        EXPECT_TRUE(it.setPathPipe(pipe.get(), false, c.first));
        EXPECT_FLOAT_EQ(it.getTime(), c.second) << c.first;
    }
    // A null pipe also resets the time, to 0 rather than the 3 passed in or the 4.5 left from the
    // loop.
    EXPECT_FALSE(it.setPathPipe(nullptr, true, 3));
    EXPECT_FALSE(it.isValid());
    EXPECT_EQ(it.getTime(), 0.0f);
}

TEST(BPPathPipeIteratorTest, MoveStopsBeforeTheEndAndReportsTheRest) {
    std::unique_ptr<BPPathPipe> pipe(makePipe(10));
    struct Case {
        float distance;
        bool moved;
        float time, out;
    };
    // From 8, a move of 3 would reach 11: it is refused and out gets the overshoot, 1. A move of
    // -8 lands exactly on 0, which is refused too, with nothing left over. When a move succeeds,
    // out is the signed distance travelled instead.
    const Case cases[] = {{3, false, 8, 1}, {1.5f, true, 9.5f, 1.5f}, {-8, false, 8, 0}, {-2, true, 6, -2}};
    for (const Case &c : cases) {
        BPPathPipeIterator it;
        ASSERT_TRUE(it.setPathPipe(pipe.get(), false, 8));
        float out = -100;
        EXPECT_EQ(it.move(&out, c.distance), c.moved) << c.distance;
        EXPECT_NEAR(it.getTime(), c.time, 1e-5f) << c.distance;
        EXPECT_NEAR(out, c.out, 1e-5f) << c.distance;
        EXPECT_NEAR(it.getCachedPosition().x, c.time, 1e-5f) << c.distance;
    }
    BPPathPipeIterator it;
    ASSERT_TRUE(it.setPathPipe(pipe.get(), false, 8));
    float out = -100;
    // A zero distance reports no movement but still writes out.
    EXPECT_FALSE(it.move(&out, 0.0f));
    EXPECT_EQ(out, 0.0f);
}

TEST(BPPathPipeIteratorTest, ReversedCursorsFaceBackAlongThePipe) {
    std::unique_ptr<BPPathPipe> pipe(makePipe(10));
    BPPathPipeIterator reversed(pipe.get(), 3.0f); // this constructor reverses
    BPPathPipeIterator ahead;
    ahead.setPathPipe(pipe.get(), false, 3.0f);
    EXPECT_TRUE(reversed.isReverse());
    // Tangent and binormal flip while the normal stays, which is a half turn about the normal and
    // keeps the frame's handedness.
    expectVectorNear(reversed.getTangent(), GLKVector3Negate(ahead.getTangent()));
    expectVectorNear(reversed.getBinormal(), GLKVector3Negate(ahead.getBinormal()));
    expectVectorNear(reversed.getNormal(), ahead.getNormal());
    const GLKQuaternion halfTurn = GLKQuaternionMakeWithAngleAndAxis(static_cast<float>(M_PI), 0, 1, 0);
    // The half turn is the right-hand factor, so it acts in the local frame, before the path's own
    // rotation. Rotated probes are compared because q and -q are the same rotation.
    const GLKQuaternion expected = GLKQuaternionMultiply(ahead.getQuaternion(), halfTurn);
    const GLKVector3 probe = GLKVector3Make(1, 2, 3);
    expectVectorNear(GLKQuaternionRotateVector3(reversed.getQuaternion(), probe),
                     GLKQuaternionRotateVector3(expected, probe));
}

TEST(BPPathPipeIteratorTest, CopiesTakeTheCachesButNotTheUserData) {
    std::unique_ptr<BPPathPipe> pipe(makePipe(10, GLKVector3Make(1, 2, 3)));
    BPPathPipeIterator source;
    source.setPathPipe(pipe.get(), false, 0.0f);
    int data = 0;
    source.setUserData(&data);
    expectVectorNear(source.getCachedPosition(), GLKVector3Make(1, 2, 3));

    BPPathPipeIterator target;
    target.assign(&source);
    expectVectorNear(target.getCachedPosition(), GLKVector3Make(1, 2, 3));
    EXPECT_EQ(target.getPathPipe(), pipe.get());
    EXPECT_EQ(target.getUserData(), nullptr);
    BPPathPipeIterator copy(&source);
    expectVectorNear(copy.getCachedPosition(), GLKVector3Make(1, 2, 3));
    EXPECT_EQ(copy.getUserData(), nullptr);
}

TEST(BPPathPipeIteratorTest, ADeletedPipeMakesTheCursorInvalid) {
    // A raw pointer, because the test deletes the pipe while the cursor still refers to it.
    BPPathPipe *pipe = makePipe(10);
    BPPathPipeIterator it;
    it.setPathPipe(pipe, false, 5.0f);
    delete pipe;
    EXPECT_FALSE(it.isValid());
    EXPECT_EQ(it.getPathPipe(), nullptr);
    float out = -100;
    EXPECT_FALSE(it.move(&out, 1.0f));
    // Unlike a refused move on a living pipe, this one leaves out untouched.
    EXPECT_EQ(out, -100);
    EXPECT_EQ(it.getQuaternion().w, 1.0f);
    expectVectorNear(it.getWorldPosition(), GLKVector3Make(0, 0, 0));
}

TEST(BPPathTest, SplineNeedsTwoPointsAndTakesItsTimeUnitFromThePolyline) {
    for (size_t count : {0u, 1u}) {
        BPPath path(std::vector<GLKVector3>(count, GLKVector3Make(1, 1, 1)));
        EXPECT_EQ(path.getSpline(), nullptr);
        EXPECT_EQ(path.getEndTime(), 0.0f);
        // Even with one point at (1, 1, 1) the answer is the origin, since positions come from the
        // spline.
        expectVectorNear(path.getTimePosition(0.5f), GLKVector3Make(0, 0, 0));
        expectVectorNear(path.getStartPosition(), GLKVector3Make(0, 0, 0));
    }
    // A polyline of length 12 through three points: time unit 4.
    BPPath path({GLKVector3Make(0, 0, 0), GLKVector3Make(6, 0, 0), GLKVector3Make(12, 0, 0)});
    ASSERT_NE(path.getSpline(), nullptr);
    // The 12 units are divided by the 3 points, not by the 2 spans between them.
    EXPECT_FLOAT_EQ(path.getSpline()->calcTimeUnit(), 4.0f);
    EXPECT_NEAR(path.getEndTime(), path.getSpline()->getLength() / 4.0f, 1e-4f);
    expectVectorNear(path.getStartPosition(), GLKVector3Make(0, 0, 0));
}
