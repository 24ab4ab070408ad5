/*
 * Checks BPPathPipe in three areas: queries along its path, the sweep that turns segments into
 * triangles in a vertex buffer, and the convex hulls made for collision. The sweep tests first
 * measure how many vertices one ring and one end frame take, then expect the buffer's range to
 * hold a whole number of each. Straight and looped paths make the expected counts easy to work
 * out, because with density 1 a step is one unit long. Vertices have to be written between
 * beginRange and endRange, which the tests do themselves when they call sweepSegmentVertices
 * directly.
 */
#include "physics/BPPathPipe.h"

#include "physics/BPObject.h"

#include "core/CGLESVertexBuffer.h"
#include "geometry/CGLESGeometryFrame.h"
#include "geometry/CGLESGeometryPathFrame.h"
#include "support/PathPipeTestSupport.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// A pipe whose excluded ranges the test sets.
class TestPipe : public BPPathPipe {
public:
    TestPipe(CGLESGeometryPath *path, const std::vector<BPPathPipeParam> &segments, float density = 1.0f)
        : BPPathPipe(path, segments, false, GLKVector3Make(0, 0, 0), density) {}
    // Writes to the inherited list directly, so it has to be called before the sweep that should
    // skip the range.
    void exclude(float start, float end) { _excluded_ranges.emplace_back(start, end); }
};

// A straight path that counts its position queries.
class CountingPath : public CGLESLinePath {
public:
    // The line climbs from y 0 to y 2, so its lowest and highest points lie at opposite ends.
    CountingPath()
        : CGLESLinePath(GLKVector3Make(0, 0, 0), GLKVector3Make(10, 2, 0), GLKVector3Make(1, 0, 0),
                        GLKVector3Make(0, 1, 0), GLKVector3Make(0, 0, 1), 0.0f, 1.0f) {}
    GLKVector3 getTimePosition(float time) const override {
        calls++;
        return CGLESLinePath::getTimePosition(time);
    }
    // Mutable because the counted query is const.
    mutable int calls = 0;
};

// Fields other than the two times keep their defaults. The sweep cases pass -1 for a bound that is
// left open.
BPPathPipeParam segmentFrom(float start, float end) {
    BPPathPipeParam segment;
    segment.start_time = start;
    segment.end_time = end;
    return segment;
}

// Vertices of one ring and of one end frame of a plain four-point outline.
struct OutlineSizes {
    int64_t ring = 0;
    int64_t cap = 0;
};

// Measures the sizes by writing one ring and one cap to a scratch buffer, so the expectations hold
// no fixed vertex counts. The outline is a square of side 2, and the ring joins it at x 0 to the
// same square at x 1.
OutlineSizes fourPointSizes() {
    const GLKVector3 a[4] = {{{0, 1, 1}}, {{0, 1, -1}}, {{0, -1, -1}}, {{0, -1, 1}}};
    const GLKVector3 b[4] = {{{1, 1, 1}}, {{1, 1, -1}}, {{1, -1, -1}}, {{1, -1, 1}}};
    std::unique_ptr<CGLESVertexBuffer> buffer(makeScratchBuffer("outline_sizes"));
    buffer->beginRange("ring", GL_TRIANGLES);
    CGLESGeometryPathFrame::addFrameSweepVertices(buffer.get(), 4, a, b, false, -1, -1.0f, GLKVector2Make(1, 1),
                                                  GLKVector2Make(0, 0), GLKVector2Make(0, 0), 0.0f);
    buffer->endRange();
    buffer->beginRange("cap", GL_TRIANGLES);
    CGLESGeometryFrame::addOutlineFrameVertices(buffer.get(), 4, a, 0, -1.0f, GLKVector2Make(1, 1));
    buffer->endRange();
    return {rangeSize(*buffer, "ring"), rangeSize(*buffer, "cap")};
}

} // namespace

// ---- path queries ----

TEST(BPPathPipeTest, NormalizeTimeWrapsOnceOnALoopAndClampsOtherwise) {
    struct Case {
        bool loop;
        float time, expected;
    };
    // A loop shifts the time by one length: -3 + 10 = 7 and 13 - 10 = 3. For 25 one shift leaves
    // 15, still past the end, so it is clamped to 10. An open path only clamps.
    const Case cases[] = {{true, -3, 7},  {true, 13, 3},   {true, 25, 10}, {true, 4, 4},
                          {false, -3, 0}, {false, 13, 10}, {false, 4, 4}};
    for (const Case &c : cases) {
        // Both branches are cast to the base class because the conditional operator needs one
        // common pointer type.
        CGLESGeometryPath *path = c.loop ? static_cast<CGLESGeometryPath *>(new LoopLinePath(10))
                                         : static_cast<CGLESGeometryPath *>(makeStraightPath(10));
        TestPipe pipe(path, {});
        EXPECT_FLOAT_EQ(pipe.getNormalizeTime(c.time), c.expected) << c.loop << " " << c.time;
    }
}

TEST(BPPathPipeTest, SampleStepFollowsTheDensity) {
    // Length 20 with end time 10.
    TestPipe half(makeStraightPath(20, 2), {}, 0.5f);
    // Density 0.5 over 20 units gives 10 samples, so the step is a tenth of the end time.
    EXPECT_FLOAT_EQ(half.getSampleStep(), half.getEndTime() / 10.0f);
    TestPipe none(makeStraightPath(20, 2), {}, 0.0f);
    // Density 0 would give no samples; the step is then the whole end time.
    EXPECT_FLOAT_EQ(none.getSampleStep(), none.getEndTime());
}

TEST(BPPathPipeTest, HeightExtremesAreSampledOnceOnDemand) {
    CountingPath *path = new CountingPath;
    TestPipe pipe(path, {});
    // Construction queries nothing. The first request for an extreme pays for the sampling.
    EXPECT_EQ(path->calls, 0);
    const GLKVector3 highest = pipe.getHighestPoint();
    EXPECT_GT(path->calls, 0);
    const int sampled = path->calls;
    EXPECT_FLOAT_EQ(pipe.getHighestPoint().y, highest.y);
    EXPECT_FLOAT_EQ(pipe.getHighestPointTime(), 10.0f); // the last whole step before the end
    EXPECT_FLOAT_EQ(pipe.getLowestPoint().y, 0.0f);
    EXPECT_FLOAT_EQ(pipe.getLowestPointTime(), 0.0f);
    // Asking for the lowest point after the highest adds no queries, so one pass fills both
    // extremes and their times.
    EXPECT_EQ(path->calls, sampled);
    EXPECT_NEAR(highest.y, 2.0f, 0.01f);

    // A path without time samples its start once instead of standing still.
    TestPipe still(makeStraightPath(0), {});
    EXPECT_FLOAT_EQ(still.getHighestPointTime(), 0.0f);
}

TEST(BPPathPipeTest, NearTestAndSamplePositionsUseWholeTimes) {
    TestPipe bare(makeStraightPath(10), {});
    // Without segments there is no width to reach with, so even a point on the path is not near
    // it.
    EXPECT_FALSE(bare.isNearPath(GLKVector3Make(5, 0, 0)));

    BPPathPipeParam wide;
    wide.width = 1.0f;
    wide.offset_x = 0.5f; // reach 0.5 x width + |offset| = 1
    TestPipe pipe(makeStraightPath(10), {wide});
    // The reach is 0.5 x 1 + 0.5 = 1, so 0.9 to the side is near and 1.1 is not.
    EXPECT_TRUE(pipe.isNearPath(GLKVector3Make(5, 0, 0.9f)));
    EXPECT_FALSE(pipe.isNearPath(GLKVector3Make(5, 0, 1.1f)));

    TestPipe odd(makeStraightPath(9.5f), {});
    std::vector<GLKVector3> samples;
    // Samples fall at times 0 to 9, ten in all; the end at 9.5 gets none.
    EXPECT_EQ(odd.collectSamplePositions(samples), 10);
    ASSERT_EQ(samples.size(), 10u);
    EXPECT_FLOAT_EQ(samples.back().x, 9.0f);
}

TEST(BPPathPipeTest, WithoutAPathEveryQueryAnswersItsDefault) {
    // This constructor takes only a position, so there is no path. The default directions still
    // form a proper frame: tangent x, normal y, binormal z, with the identity quaternion.
    BPPathPipe pipe(GLKVector3Make(1, 2, 3));
    EXPECT_FALSE(pipe.isLoop());
    EXPECT_FALSE(pipe.isValidPath());
    EXPECT_EQ(pipe.getEndTime(), 0.0f);
    EXPECT_EQ(pipe.getPathLength(), 0.0f);
    EXPECT_EQ(pipe.getTimeNormal(1).y, 1.0f);
    EXPECT_EQ(pipe.getTimeBinormal(1).z, 1.0f);
    EXPECT_EQ(pipe.getTimeTangent(1).x, 1.0f);
    EXPECT_EQ(pipe.getTimeQuaternion(1).w, 1.0f);
    EXPECT_EQ(pipe.getNearestTime(GLKVector3Make(4, 0, 0), 0.1f, 0.0f), 0.0f);
    float outTime = -1, outDistance = -1;
    EXPECT_FALSE(pipe.moveTimeByDistance(0, 1, outTime, outDistance));
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(std::string(pipe.getVertexBufferNameString()).rfind("BPPathPipe_", 0), 0u);
}

TEST(BPPathPipeTest, SegmentAccessRefusesBadIndexes) {
    BPPathPipeParam hidden;
    hidden.kind = 7;
    TestPipe pipe(makeStraightPath(10), {BPPathPipeParam(), hidden});
    BPPathPipeParam out;
    // A marker value, to show that a refused lookup leaves the output as it was.
    out.kind = -5;
    EXPECT_FALSE(pipe.getSegment(2, out));
    EXPECT_FALSE(pipe.getSegment(-1, out));
    EXPECT_EQ(out.kind, -5);
    ASSERT_TRUE(pipe.getSegment(1, out));
    EXPECT_EQ(out.kind, 7);
    pipe.setSegmentFlag(1, 1);
    // An index past the end is ignored on writing and reads back as false.
    pipe.setSegmentFlag(5, 1);
    EXPECT_TRUE(pipe.getSegmentFlag(1));
    EXPECT_FALSE(pipe.getSegmentFlag(0));
    EXPECT_FALSE(pipe.getSegmentFlag(5));
}

// ---- the sweep ----

TEST(BPPathPipeTest, SweepMakesOneRingPerStepAndEndFramesWhereTheSegmentEnds) {
    const OutlineSizes size = fourPointSizes();
    ASSERT_GT(size.ring, 0);
    ASSERT_GT(size.cap, 0);
    struct Case {
        const char *what;
        bool loop;
        BPPathPipeParam segment;
        int rings, caps;
    };
    // Both flags are set to show that caps_only wins: the end frames appear although no_caps is
    // on.
    BPPathPipeParam capsOnly = segmentFrom(-1, -1);
    capsOnly.caps_only = 1;
    capsOnly.no_caps = 1;
    BPPathPipeParam noCaps = segmentFrom(-1, -1);
    noCaps.no_caps = 1;
    // Rings equal the span in units: 2..5 gives 3. End frames appear when both bounds are given or
    // both are open, but not when only the end is given, nor on a loop. A segment that ends before
    // it starts writes nothing and still succeeds.
    const Case cases[] = {
        {"2..5", false, segmentFrom(2, 5), 3, 2},
        {"-1..5", false, segmentFrom(-1, 5), 5, 0},
        {"loop", true, segmentFrom(-1, -1), 10, 0},
        {"open", false, segmentFrom(-1, -1), 10, 2},
        {"no caps", false, noCaps, 10, 0},
        {"caps only", false, capsOnly, 0, 2},
        {"end before start", false, segmentFrom(5, 2), 0, 0},
    };
    for (const Case &c : cases) {
        CGLESGeometryPath *path = c.loop ? static_cast<CGLESGeometryPath *>(new LoopLinePath(10))
                                         : static_cast<CGLESGeometryPath *>(makeStraightPath(10));
        TestPipe pipe(path, {c.segment});
        std::unique_ptr<CGLESVertexBuffer> buffer(makeScratchBuffer("sweep"));
        EXPECT_TRUE(pipe.addSegmentVertices(buffer.get(), 0)) << c.what;
        EXPECT_EQ(rangeSize(*buffer, "marker_pipe_0"), c.rings * size.ring + c.caps * size.cap) << c.what;
    }
}

TEST(BPPathPipeTest, SweepEndsExactlyAtTheEndWithItsEndFrame) {
    const OutlineSizes size = fourPointSizes();
    struct Case {
        float length, density;
        int rings;
    };
    // 10.5 with step 1: the last ring is half a step; 1.0 with step 0.1 adds
    // up to just below or above 1 in floats.
    const Case cases[] = {{10.5f, 1.0f, 11}, {1.0f, 10.0f, 10}, {10.0f, 1.0f, 10}};
    for (const Case &c : cases) {
        TestPipe pipe(makeStraightPath(c.length), {BPPathPipeParam()}, c.density);
        std::unique_ptr<CGLESVertexBuffer> buffer(makeScratchBuffer("sweep"));
        EXPECT_TRUE(pipe.addSegmentVertices(buffer.get(), 0));
        EXPECT_EQ(rangeSize(*buffer, "marker_pipe_0"), c.rings * size.ring + 2 * size.cap) << c.length;
        // The ring count alone would not show a last ring that falls short of the end or
        // overshoots it, so the greatest x is compared with the length.
        float furthest = 0.0f;
        for (const CGLESVertexBuffer::Vertex &v : buffer->getVertexList()) furthest = std::max(furthest, v.position[0]);
        EXPECT_NEAR(furthest, c.length, 1e-4f) << c.length;
    }
}

// However long or dense, a sweep makes at most kMaxSampleCount rings.
TEST(BPPathPipeTest, ALongOrDensePathSweepsAtMostTheCappedRingCount) {
    const OutlineSizes size = fourPointSizes();
    struct Case {
        const char *name;
        float length, density;
        int rings;
    };
    // Length times density gives the wanted count. 40960 x 1 and 100 x 100 = 10000 both exceed
    // 4096, so the step grows until 4096 rings cover the path, and both end frames are still
    // there.
    const Case cases[] = {
        {"below the cap", 4000.0f, 1.0f, 4000},
        {"at the cap", 4096.0f, 1.0f, 4096},
        {"ten times the cap", 40960.0f, 1.0f, 4096},
        {"a hundred samples a unit", 100.0f, 100.0f, 4096},
    };
    for (const Case &c : cases) {
        TestPipe pipe(makeStraightPath(c.length), {BPPathPipeParam()}, c.density);
        std::unique_ptr<CGLESVertexBuffer> buffer(makeScratchBuffer("sweep"));
        EXPECT_TRUE(pipe.addSegmentVertices(buffer.get(), 0)) << c.name;
        EXPECT_EQ(rangeSize(*buffer, "marker_pipe_0"), c.rings * size.ring + 2 * size.cap) << c.name;
    }
    // A step too small for its span ends the sweep unfinished.
    TestPipe pipe(makeStraightPath(10), {});
    std::unique_ptr<CGLESVertexBuffer> buffer(makeScratchBuffer("sweep"));
    buffer->beginRange("r", GL_TRIANGLES);
    // Calling the sweep directly fixes the step: 10 / 0.0001 is 100000 rings, far above the cap,
    // so it gives up and returns false.
    EXPECT_FALSE(pipe.sweepSegmentVertices(true, true, buffer.get(), BPPathPipeParam(), 0, 10, 1.0e-4f));
    buffer->endRange();
}

TEST(BPPathPipeTest, ExcludedRangesAreSkippedAndTheNextOutlineIsEvaluatedAfresh) {
    const OutlineSizes size = fourPointSizes();
    TestPipe pipe(makeStraightPath(10), {BPPathPipeParam()});
    // The skipped part is narrower than the range: the steps at 3, 4 and 8 lie within 3..9 and
    // still make rings.
    pipe.exclude(3, 9); // skips the steps at 5, 6 and 7
    std::unique_ptr<CGLESVertexBuffer> buffer(makeScratchBuffer("sweep"));
    EXPECT_TRUE(pipe.addSegmentVertices(buffer.get(), 0));
    // Rings from 0, 1, 2, 3, 4, 8 and 9.
    EXPECT_EQ(rangeSize(*buffer, "marker_pipe_0"), 7 * size.ring + 2 * size.cap);
    // Counts the vertices at one x and also checks that none lies inside the gap. Two rings meet
    // at 4, the one from 3 and the one from 4, while only the ring from 4 touches 5, so 4 should
    // hold twice as many vertices as 5.
    auto verticesAt = [&](float x) {
        int count = 0;
        for (const CGLESVertexBuffer::Vertex &v : buffer->getVertexList()) {
            EXPECT_FALSE(v.position[0] > 5.01f && v.position[0] < 7.99f) << v.position[0];
            count += std::fabs(v.position[0] - x) < 0.01f ? 1 : 0;
        }
        return count;
    };
    // One ring ends at 5; had the ring from 8 started from the carried
    // outline at 5, a second would.
    EXPECT_EQ(2 * verticesAt(5.0f), verticesAt(4.0f));
}

TEST(BPPathPipeTest, SweepRefusesStepsThatDoNotAdvanceAndOutlinesTooLarge) {
    TestPipe pipe(makeStraightPath(10), {});
    std::unique_ptr<CGLESVertexBuffer> buffer(makeScratchBuffer("sweep"));
    buffer->beginRange("r", GL_TRIANGLES);
    BPPathPipeParam huge;
    // An outline of 65 points is refused before anything is written.
    huge.outline_count = 65;
    EXPECT_FALSE(pipe.sweepSegmentVertices(true, true, buffer.get(), BPPathPipeParam(), 0, 10, 0.0f));
    // Comparisons with NaN are false, so a plain test for a step of zero or less would let it
    // through.
    EXPECT_FALSE(pipe.sweepSegmentVertices(true, true, buffer.get(), BPPathPipeParam(), 0, 10, NAN));
    EXPECT_FALSE(pipe.sweepSegmentVertices(true, true, buffer.get(), huge, 0, 10, 1.0f));
    EXPECT_FALSE(pipe.sweepSegmentVertices(true, true, nullptr, BPPathPipeParam(), 0, 10, 1.0f));
    // Every refusal comes before the first vertex, so the open range stays empty.
    EXPECT_TRUE(buffer->getVertexList().empty());
    buffer->endRange();

    // A pipe of end time 0 sweeps nothing and stops.
    TestPipe still(makeStraightPath(0), {BPPathPipeParam()});
    std::unique_ptr<CGLESVertexBuffer> other(makeScratchBuffer("sweep"));
    // No length counts as failure here, whereas a segment whose end precedes its start succeeds
    // with no vertices.
    EXPECT_FALSE(still.addSegmentVertices(other.get(), 0));
    EXPECT_EQ(rangeSize(*other, "marker_pipe_0"), 0);
}

// ---- collision hulls ----

TEST(BPPathPipeTest, CollidingSegmentsBecomeHullsOfBothOutlines) {
    // A segment that takes no part in collision, so the hulls counted below come from the default
    // segment alone.
    BPPathPipeParam ghost;
    ghost.collides = 0;
    struct Case {
        bool loop;
        float length;
    };
    for (const Case &c : {Case{false, 10}, Case{true, 10}, Case{false, 7}}) {
        CGLESGeometryPath *path = c.loop ? static_cast<CGLESGeometryPath *>(new LoopLinePath(c.length))
                                         : static_cast<CGLESGeometryPath *>(makeStraightPath(c.length));
        TestPipe pipe(path, {BPPathPipeParam(), ghost});
        btCompoundShape *shape = pipe.addPathPipeCollisionShape();
        ASSERT_NE(shape, nullptr);
        // Lengths 7 and 10 both give 3 or 4 hulls, so collision uses much longer steps than the
        // one-unit rings of the sweep.
        EXPECT_GE(shape->getNumChildShapes(), 3) << c.loop << " " << c.length;
        EXPECT_LE(shape->getNumChildShapes(), 4) << c.loop << " " << c.length;
        for (int i = 0; i < shape->getNumChildShapes(); i++) {
            const btConvexHullShape *hull = dynamic_cast<const btConvexHullShape *>(shape->getChildShape(i));
            ASSERT_NE(hull, nullptr);
            // Four outline points at each end of a hull make 8.
            EXPECT_EQ(hull->getNumPoints(), 8);
        }
        // The test owns the shape. A btCompoundShape does not delete its children, so the helper
        // is used instead of a plain delete.
        BPObject::deleteCollisionShape(shape);
    }

    TestPipe none(makeStraightPath(10), {ghost, ghost});
    // With no colliding segment the result is null, and setupPhysics then makes no object even
    // with collision enabled.
    EXPECT_EQ(none.addPathPipeCollisionShape(), nullptr);
    none.setCollisionEnabled(true);
    none.setupPhysics();
    EXPECT_EQ(none.getBPObject(), nullptr);

    // No time, no hull steps.
    TestPipe still(makeStraightPath(0), {BPPathPipeParam()});
    btCompoundShape *empty = still.addPathPipeCollisionShape();
    // A colliding segment without length gives an empty compound, not null, so callers have to
    // handle both results.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getNumChildShapes(), 0);
    BPObject::deleteCollisionShape(empty);
}
