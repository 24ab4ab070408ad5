#include "railway/BPRailwayBridgePier.h"

#include "core/CGLESVertexBuffer.h"
#include "geometry/CGLESGeometryFrame.h"
#include "geometry/CGLESGeometryPathFrame.h"
#include "geometry/CGLESLinePath.h"
#include "railway/BPRailwayPathPipe.h"
#include "support/PathPipeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace {

using Param = BPRailwayBridgePierParam;

// A level straight track along +x at the given height: normal +y, binormal
// +z; its end time is length / time unit.
BPRailwayPathPipe *raisedTrack(float height, float length, float timeUnit = 1.0f) {
    return new BPRailwayPathPipe(new CGLESLinePath(GLKVector3Make(0, height, 0), GLKVector3Make(length, height, 0),
                                                   GLKVector3Make(1, 0, 0), GLKVector3Make(0, 1, 0),
                                                   GLKVector3Make(0, 0, 1), 0.0f, timeUnit),
                                 false, GLKVector3Make(0, 0, 0));
}

// A track whose rail is above the ground (height 1) from one time to
// another and below it (height -1) elsewhere.
class SteppedTrack : public BPRailwayPathPipe {
public:
    SteppedTrack(float length, float from, float to)
        : BPRailwayPathPipe(makeStraightPath(length), false, GLKVector3Make(0, 0, 0)), above_from(from), above_to(to) {}
    GLKVector3 getRailWorldPosition(float time) const override {
        return GLKVector3Make(time, time >= above_from && time <= above_to ? 1.0f : -1.0f, 0.0f);
    }
    float above_from;
    float above_to;
};

// A record with every size set; kinds as given.
Param sizedParam(int pierKind, int girderKind) {
    return Param(pierKind, girderKind, 8, 6, 6, GLKVector2Make(1.5f, 1.0f), 3.0f, 1.3f, 8.0f, GLKVector2Make(1, 1),
                 0.2f, false);
}

// An open buffer that is never uploaded.
struct Scratch {
    std::unique_ptr<CGLESVertexBuffer> buffer{makeScratchBuffer("bridge_test")};
    Scratch() { buffer->beginRange("bridge", 4); }
    const std::vector<CGLESVertexBuffer::Vertex> &vertices() const { return buffer->getVertexList(); }
    size_t size() const { return vertices().size(); }
    bool allFinite() const {
        for (const CGLESVertexBuffer::Vertex &v : vertices()) {
            for (float f : {v.position[0], v.position[1], v.position[2], v.normal[0], v.normal[1], v.normal[2],
                            v.texcoord[0], v.texcoord[1]}) {
                if (!std::isfinite(f)) return false;
            }
        }
        return true;
    }
    // The whole heights, rounded, of the vertices strictly between low and high.
    std::set<long> heightsBetween(float low, float high) const {
        std::set<long> out;
        for (const CGLESVertexBuffer::Vertex &v : vertices()) {
            if (v.position[1] > low && v.position[1] < high) out.insert(std::lround(v.position[1]));
        }
        return out;
    }
    // The whole x positions, rounded, of the vertices within reach of a height.
    std::set<long> xsNearHeight(float y, float reach) const {
        std::set<long> out;
        for (const CGLESVertexBuffer::Vertex &v : vertices()) {
            if (std::fabs(v.position[1] - y) < reach) out.insert(std::lround(v.position[0]));
        }
        return out;
    }
    void extent(float &halfX, float &halfZ) const {
        halfX = halfZ = 0.0f;
        for (const CGLESVertexBuffer::Vertex &v : vertices()) {
            halfX = std::max(halfX, std::fabs(v.position[0]));
            halfZ = std::max(halfZ, std::fabs(v.position[2]));
        }
    }
};

// A span outline of count cross-sections one unit apart along +x: top corners
// at height 5 and z = +-2, bottom corners on the ground.
std::vector<GLKVector3> boxOutline(int count) {
    std::vector<GLKVector3> out;
    for (int i = 0; i < count; i++) {
        const float x = static_cast<float>(i);
        out.insert(out.end(), {GLKVector3Make(x, 5, 2), GLKVector3Make(x, 0, 2), GLKVector3Make(x, 0, -2),
                               GLKVector3Make(x, 5, -2)});
    }
    return out;
}

// Girders with thin bars (radius 0.05) over the outline.
Param girderParam(int girderKind) {
    Param param;
    param.girder_kind = girderKind;
    param.pier_length = 1.0f;
    param.pier_width = 1.0f;
    param.bar_scale = 0.1f;
    param.girder_height = 1.0f;
    param.girder_width = 4.0f;
    param.pier_spacing = 20.0f;
    param.ring_segments = 4;
    return param;
}

// Piers with thin bars for height readings.
Param pierParam(int pierKind, float length, float width) {
    Param param;
    param.pier_kind = pierKind;
    param.pier_length = length;
    param.pier_width = width;
    param.bar_scale = 0.05f;
    param.segment_count = 6;
    param.ring_segments = 4;
    return param;
}

// Every test leaves the process-wide rail block as it found it.
class BridgePierTest : public ::testing::Test {
protected:
    void SetUp() override { BPRailwayPathPipe::getParameters(_saved); }
    void TearDown() override { BPRailwayPathPipe::setParameters(_saved); }
    BPRailwayParam _saved;
};

} // namespace

TEST_F(BridgePierTest, SingleValuesAreNormalised) {
    const struct {
        int pierKind, girderKind, count;
        int expectedCount;
        float expectedTaper;
    } cases[] = {
        {3, 0, 12, 4, 1.0f}, {1, 2, 5, 8, 1.5f}, {1, 0, 2, 4, 1.5f},
        {1, 0, 6, 6, 1.5f},  {2, 0, 6, 6, 1.0f}, {1, 2, 9, 9, 1.5f},
    };
    for (const auto &c : cases) {
        const Param param(c.pierKind, c.girderKind, c.count, 4, 4, GLKVector2Make(2, 1), 3.0f, 1.5f, 10.0f,
                          GLKVector2Make(1, 1), 0.1f, false);
        EXPECT_EQ(param.segment_count, c.expectedCount) << c.pierKind << " " << c.girderKind << " " << c.count;
        EXPECT_FLOAT_EQ(param.pier_taper, c.expectedTaper) << c.pierKind;
        EXPECT_FLOAT_EQ(param.girder_width, 3.0f);
        EXPECT_FLOAT_EQ(param.pier_width, 3.0f);
        EXPECT_FLOAT_EQ(param.pier_length, 2.0f);
        EXPECT_FLOAT_EQ(param.girder_height, 1.0f);
        EXPECT_FLOAT_EQ(param.min_height, 0.0f);
    }
    // A record given whole is kept as it is.
    std::unique_ptr<BPRailwayPathPipe> track(raisedTrack(5, 10));
    Param raw;
    raw.pier_kind = 3;
    raw.segment_count = 12;
    raw.min_height = 2.0f;
    BPRailwayBridgePier bridge(track.get(), raw);
    EXPECT_EQ(bridge.getParam().segment_count, 12);
    EXPECT_FLOAT_EQ(bridge.getParam().min_height, 2.0f);
}

TEST_F(BridgePierTest, GirderOffsetFollowsTheRailBlock) {
    const struct {
        int pierKind, girderKind, lanes;
        float expected;
    } cases[] = {{1, 0, 1, -1.25f},  {1, 1, 1, -0.25f}, {1, 2, 1, -0.25f},  {11, 0, 1, -0.25f},
                 {12, 3, 1, -0.25f}, {1, 3, 1, -1.25f}, {1, 0, 2, -0.625f}, {1, 0, 0, -1.25f}};
    for (const auto &c : cases) {
        BPRailwayParam rail = _saved;
        rail.lane_count = c.lanes;
        BPRailwayPathPipe::setParameters(rail);
        Param param;
        param.pier_kind = c.pierKind;
        param.girder_kind = c.girderKind;
        EXPECT_FLOAT_EQ(BPRailwayBridgePier::getGirderOffset(param), c.expected)
            << c.pierKind << " " << c.girderKind << " " << c.lanes;
    }
}

TEST_F(BridgePierTest, BridgeTimesAreSampledAtWholeTimesAndKept) {
    const struct {
        float from, to;
        std::vector<float> expected;
    } cases[] = {{3.0f, 7.5f, {3, 8}}, {6.0f, 100.0f, {6, 10}}, {-5.0f, -1.0f, {}}, {2.0f, 2.5f, {2, 3}}};
    for (const auto &c : cases) {
        SteppedTrack track(10, c.from, c.to);
        BPRailwayBridgePier bridge(&track, sizedParam(1, 1));
        std::vector<float> times;
        bridge.getBridgeTimes(&track, bridge.getParam(), times);
        EXPECT_EQ(times, c.expected) << c.from << ".." << c.to;
        // The structure's intervals from now on, whatever the track does.
        track.above_from = 0.0f;
        track.above_to = 100.0f;
        bridge.getBridgeTimes(&track, bridge.getParam(), times);
        EXPECT_EQ(times, c.expected);
        bridge.getStructureTimes(times);
        EXPECT_EQ(times, c.expected);
    }

    // A pipe that is not a railway's gives nothing and stores nothing.
    std::unique_ptr<BPPathPipe> plain(new BPPathPipe(makeStraightPath(10), {}, false, GLKVector3Make(0, 5, 0), 1.0f));
    SteppedTrack track(10, 0, 100);
    BPRailwayBridgePier bridge(&track, sizedParam(1, 1));
    std::vector<float> times{1.0f};
    bridge.getBridgeTimes(plain.get(), bridge.getParam(), times);
    EXPECT_TRUE(times.empty());
    bridge.getBridgeTimes(&track, bridge.getParam(), times);
    EXPECT_EQ(times, (std::vector<float>{0, 10}));
}

TEST_F(BridgePierTest, PierTimesStepNoFurtherThanTheSpacing) {
    // Length 50 over end time 10.
    std::unique_ptr<BPRailwayPathPipe> track(raisedTrack(5, 50, 5));
    ASSERT_FLOAT_EQ(track->getEndTime(), 10.0f);
    Param param = sizedParam(1, 1);
    param.pier_spacing = 20.0f;
    std::vector<float> times;
    BPRailwayBridgePier::calcPierTimes(track.get(), param, 0, 10, times);
    ASSERT_GE(times.size(), 3u);
    EXPECT_FLOAT_EQ(times[0], 0.0f);
    EXPECT_NEAR(times[1], 10.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(times[2], 20.0f / 3.0f, 1e-5f);
    // The summed steps land on the end here.
    ASSERT_EQ(times.size(), 4u);
    EXPECT_FLOAT_EQ(times[3], 10.0f);

    // Shorter than the spacing: the interval's ends.
    BPRailwayBridgePier::calcPierTimes(track.get(), param, 2, 4, times);
    EXPECT_EQ(times, (std::vector<float>{2, 4}));
    // No spacing: the ends as well.
    param.pier_spacing = 0.0f;
    BPRailwayBridgePier::calcPierTimes(track.get(), param, 0, 10, times);
    EXPECT_EQ(times, (std::vector<float>{0, 10}));
    // Piers stand no closer than the 0.1 sampling step.
    param.pier_spacing = 1.0e-30f;
    BPRailwayBridgePier::calcPierTimes(track.get(), param, 0, 10, times);
    EXPECT_GE(times.size(), 400u);
    EXPECT_LE(times.size(), 502u);
    // An empty interval has none.
    BPRailwayBridgePier::calcPierTimes(track.get(), param, 4, 4, times);
    EXPECT_TRUE(times.empty());

    // A rail never above 2 x rail size + rail offset + tie size (0.75).
    std::unique_ptr<BPRailwayPathPipe> low(raisedTrack(0.75f, 50, 5));
    BPRailwayBridgePier::calcPierTimes(low.get(), param, 0, 10, times);
    EXPECT_TRUE(times.empty());
    Scratch scratch;
    BPRailwayBridgePier::buildBridgeStructure(low.get(), sizedParam(1, 1), scratch.buffer.get(), 0, 10);
    EXPECT_EQ(scratch.size(), 0u);
}

TEST_F(BridgePierTest, SpanCrossSectionsAreEvenOrCosineSpaced) {
    std::unique_ptr<BPRailwayPathPipe> track(raisedTrack(8, 20));
    Param param = sizedParam(1, 0);
    param.span_segments = 7;
    param.girder_width = 4.0f;
    param.girder_height = 1.0f;
    for (bool arch : {false, true}) {
        std::vector<GLKVector3> outline;
        BPRailwayBridgePier::calcSpanOutline(track.get(), param, 0, 14, -1.25f, arch, outline);
        ASSERT_EQ(outline.size(), 8u * 4u) << arch;
        std::vector<float> gaps;
        for (int i = 0; i < 8; i++) {
            const GLKVector3 *p = &outline[i * 4];
            const float theta = static_cast<float>(i) * static_cast<float>(M_PI) / 7.0f;
            const float x = arch ? 7.0f - std::cos(theta) * 7.0f : 2.0f * static_cast<float>(i);
            EXPECT_NEAR(p[0].x, x, 1e-4f) << arch << " " << i;
            // Top edge at the offset below the track; p0 on the +binormal side.
            EXPECT_NEAR(p[0].y, 6.75f, 1e-4f);
            EXPECT_NEAR(p[3].y, 6.75f, 1e-4f);
            EXPECT_NEAR(p[0].z, 2.0f, 1e-4f);
            EXPECT_NEAR(p[3].z, -2.0f, 1e-4f);
            const float bottom = arch ? 6.75f - 0.5f - 2.0f * (1.0f - std::sin(theta)) : 0.0f;
            EXPECT_NEAR(p[1].y, bottom, 1e-4f);
            EXPECT_NEAR(p[2].y, bottom, 1e-4f);
            EXPECT_FLOAT_EQ(p[1].x, p[0].x);
            EXPECT_FLOAT_EQ(p[2].z, p[3].z);
            if (i > 0) gaps.push_back(p[0].x - outline[(i - 1) * 4].x);
        }
        if (arch) {
            EXPECT_GT(gaps[3], gaps[0]);
            EXPECT_GT(gaps[3], gaps[6]);
        }
    }
    // No segments: one cross-section at the start; too many: 256 steps.
    std::vector<GLKVector3> outline;
    param.span_segments = 0;
    for (bool arch : {false, true}) {
        BPRailwayBridgePier::calcSpanOutline(track.get(), param, 3, 9, -1.25f, arch, outline);
        ASSERT_EQ(outline.size(), 4u);
        EXPECT_NEAR(outline[0].x, 3.0f, 1e-4f);
        EXPECT_TRUE(std::isfinite(outline[1].y));
    }
    param.span_segments = 100000;
    BPRailwayBridgePier::calcSpanOutline(track.get(), param, 0, 14, -1.25f, false, outline);
    EXPECT_EQ(outline.size(), 257u * 4u);
    param.span_segments = -1;
    BPRailwayBridgePier::calcSpanOutline(track.get(), param, 0, 14, -1.25f, false, outline);
    EXPECT_TRUE(outline.empty());
}

TEST_F(BridgePierTest, PierPointsStandOnTheTopEdgeOrAtTheArchFeet) {
    std::unique_ptr<BPRailwayPathPipe> track(raisedTrack(8, 20));
    const std::vector<float> times{0, 5, 10, 15};
    for (int girder : {1, 2}) {
        Param param = sizedParam(1, girder);
        param.span_segments = 7;
        param.girder_width = 4.0f;
        std::vector<std::vector<GLKVector3>> outlines;
        std::vector<GLKVector3> tops, piers;
        BPRailwayBridgePier::calcSpanOutlines(track.get(), param, times, -1.25f, outlines, tops, piers);
        ASSERT_EQ(outlines.size(), 3u);
        ASSERT_EQ(tops.size(), 3u);
        ASSERT_EQ(piers.size(), 4u);
        for (size_t i = 0; i < 4; i++) {
            EXPECT_NEAR(piers[i].x, times[i], 1e-4f) << girder;
            EXPECT_NEAR(piers[i].z, 0.0f, 1e-4f);
        }
        EXPECT_NEAR(tops[0].y, 8.0f, 1e-4f);
        if (girder == 1) {
            for (const GLKVector3 &p : piers) EXPECT_NEAR(p.y, 6.75f, 1e-4f);
        } else {
            // The ends stand at the lowest foot; the joints at the mean of the
            // two last and two first feet.
            const float end = 6.75f - 0.5f - 2.0f;
            const float next = 6.75f - 0.5f - 2.0f * (1.0f - std::sin(static_cast<float>(M_PI) / 7.0f));
            EXPECT_NEAR(piers[0].y, end, 1e-4f);
            EXPECT_NEAR(piers[1].y, (end + next) * 0.5f, 1e-4f);
            EXPECT_NEAR(piers[2].y, (end + next) * 0.5f, 1e-4f);
            EXPECT_NEAR(piers[3].y, end, 1e-4f);
            EXPECT_NEAR(outlines[0][outlines[0].size() - 3].y, (end + next) * 0.5f, 1e-4f);
        }
    }
}

TEST_F(BridgePierTest, PiersStandOnTheGroundTurnedToTheTrack) {
    // A box 1 along by 3 across, 10 high.
    const Param box = pierParam(3, 1.0f, 3.0f);
    for (float height : {0.0f, -2.0f}) {
        Scratch scratch;
        BPRailwayBridgePier::addPierVertices(box, scratch.buffer.get(), GLKVector3Make(0, height, 0), 1, 0, 0, 1);
        EXPECT_EQ(scratch.size(), 0u) << height;
    }
    const struct {
        float tx, tz, bx, bz;
        float halfX, halfZ;
    } cases[] = {
        {1, 0, 0, 1, 0.5f, 1.5f},                      // along x
        {-1, 0, 0, -1, 0.5f, 1.5f},                    // along -x
        {0.95f, 0.3122f, -0.3122f, 0.95f, 0.5f, 1.5f}, // within acos 0.9 of x
        {0, 1, -1, 0, 1.5f, 0.5f},                     // along z: x turned onto it
        {0, -1, 1, 0, 1.5f, 0.5f},
    };
    for (const auto &c : cases) {
        Scratch scratch;
        BPRailwayBridgePier::addPierVertices(box, scratch.buffer.get(), GLKVector3Make(0, 10, 0), c.tx, c.tz, c.bx,
                                             c.bz);
        ASSERT_EQ(scratch.size(), 36u);
        float halfX = 0, halfZ = 0;
        scratch.extent(halfX, halfZ);
        EXPECT_NEAR(halfX, c.halfX, 1e-4f) << c.tx << " " << c.tz;
        EXPECT_NEAR(halfZ, c.halfZ, 1e-4f) << c.tx << " " << c.tz;
    }
    // Shorter than its width: no box unless the girder is an arch.
    for (int girder : {0, 1, 2, 4, 7}) {
        Param param = box;
        param.girder_kind = girder;
        Scratch scratch;
        BPRailwayBridgePier::addPierVertices(param, scratch.buffer.get(), GLKVector3Make(0, 2, 0), 1, 0, 0, 1);
        EXPECT_EQ(scratch.size(), Param::isArchGirderKind(girder) ? 36u : 0u) << girder;
    }
}

TEST_F(BridgePierTest, RingsAndRungsStandAtTheirLevels) {
    const struct {
        Param param;
        std::set<long> heights;
    } cases[] = {
        {pierParam(6, 2, 2), {2, 4, 6, 8}}, // box frame: square rings every 2s below the top
        {pierParam(9, 1, 3), {1, 4, 7}},    // ladder: rungs one width apart
    };
    for (const auto &c : cases) {
        Scratch scratch;
        BPRailwayBridgePier::addPierVertices(c.param, scratch.buffer.get(), GLKVector3Make(0, 10, 0), 1, 0, 0, 1);
        EXPECT_TRUE(scratch.allFinite());
        EXPECT_EQ(scratch.heightsBetween(0.5f, 9.5f), c.heights) << c.param.pier_kind;
    }
    // A minimum height keeps the low levels out.
    Param ladder = pierParam(9, 1, 3);
    ladder.min_height = 3.0f;
    Scratch scratch;
    BPRailwayBridgePier::addPierVertices(ladder, scratch.buffer.get(), GLKVector3Make(0, 10, 0), 1, 0, 0, 1);
    EXPECT_EQ(scratch.heightsBetween(0.5f, 9.5f), (std::set<long>{4, 7}));
}

TEST_F(BridgePierTest, TrussGirdersFrameEveryNthCrossSection) {
    // Spacing 20 over width 4: every fifth cross-section and the one after it.
    const std::set<long> fifths{0, 1, 5, 6, 10, 11};
    Param param = girderParam(6);
    {
        Scratch scratch;
        BPRailwayBridgePier::addGirderSpan(param, scratch.buffer.get(), boxOutline(12), GLKVector3Make(5, 5, 0));
        EXPECT_TRUE(scratch.allFinite());
        // Frames reach the ground; rails run one girder height below the top.
        EXPECT_EQ(scratch.xsNearHeight(0.0f, 0.2f), fifths);
        EXPECT_EQ(scratch.xsNearHeight(4.0f, 0.2f), fifths);
        EXPECT_EQ(scratch.heightsBetween(0.5f, 4.5f), (std::set<long>{1, 2, 3, 4}));
    }
    // A spacing below one width frames every cross-section.
    for (float spacing : {1.0f, 0.0f, -3.0f}) {
        param.pier_spacing = spacing;
        Scratch scratch;
        BPRailwayBridgePier::addGirderSpan(param, scratch.buffer.get(), boxOutline(4), GLKVector3Make(5, 5, 0));
        EXPECT_EQ(scratch.xsNearHeight(0.0f, 0.2f), (std::set<long>{0, 1, 2, 3})) << spacing;
    }
    // Without a girder height there are no side rails.
    for (int kind : {3, 6}) {
        Param flat = girderParam(kind);
        flat.girder_height = 0.0f;
        Scratch scratch;
        BPRailwayBridgePier::addGirderSpan(flat, scratch.buffer.get(), boxOutline(4), GLKVector3Make(5, 5, 0));
        EXPECT_GT(scratch.size(), 0u);
        EXPECT_TRUE(scratch.heightsBetween(0.5f, 4.5f).empty()) << kind;
    }
}

TEST_F(BridgePierTest, SolidGirderHasTwoEndFacesAndOneSweepPerGap) {
    const std::vector<GLKVector3> outline = boxOutline(8);
    const Param param = girderParam(1);
    Scratch girder;
    BPRailwayBridgePier::addGirderSpan(param, girder.buffer.get(), outline, GLKVector3Make(3, 5, 0));

    Scratch face, sweep;
    const GLKVector2 texture = GLKVector2Make(1.2f, 1.2f);
    CGLESGeometryFrame::addOutlineFrameVertices(face.buffer.get(), 4, outline.data(), 0, 0.0f, texture);
    CGLESGeometryPathFrame::addFrameSweepVertices(sweep.buffer.get(), 4, outline.data(), outline.data() + 4, true, -1,
                                                  0.0f, texture, GLKVector2Make(0, 0), GLKVector2Make(0, 0), 0.0f);
    ASSERT_GT(face.size(), 0u);
    ASSERT_GT(sweep.size(), 0u);
    EXPECT_EQ(girder.size(), 2 * face.size() + 7 * sweep.size());

    // Cross-sections at or below the minimum height are passed over.
    Param high = param;
    high.min_height = 5.0f;
    Scratch none;
    BPRailwayBridgePier::addGirderSpan(high, none.buffer.get(), outline, GLKVector3Make(3, 5, 0));
    EXPECT_EQ(none.size(), 0u);
}

TEST_F(BridgePierTest, SolidGirderPassesOverOnlyTheLowCrossSectionItself) {
    Scratch face, sweep;
    const std::vector<GLKVector3> box = boxOutline(8);
    const GLKVector2 texture = GLKVector2Make(1.2f, 1.2f);
    CGLESGeometryFrame::addOutlineFrameVertices(face.buffer.get(), 4, box.data(), 0, 0.0f, texture);
    CGLESGeometryPathFrame::addFrameSweepVertices(sweep.buffer.get(), 4, box.data(), box.data() + 4, true, -1, 0.0f,
                                                  texture, GLKVector2Make(0, 0), GLKVector2Make(0, 0), 0.0f);
    // One cross-section of eight lowered below the minimum height (3).
    const struct {
        const char *name;
        size_t lowered;
        size_t faces, sweeps;
    } cases[] = {
        {"first", 0, 1, 6},  // no start face; the sweeps from the second on and the end face
        {"middle", 4, 2, 6}, // the sweep into it stays, the one out of it goes
        {"last", 7, 2, 7},   // the sweep into it and the end face on it stay
    };
    for (const auto &c : cases) {
        std::vector<GLKVector3> outline = box;
        for (size_t k = 0; k < 4; k++) outline[c.lowered * 4 + k].y -= 3.0f;
        Param param = girderParam(1);
        param.min_height = 3.0f;
        Scratch girder;
        BPRailwayBridgePier::addGirderSpan(param, girder.buffer.get(), outline, GLKVector3Make(3, 5, 0));
        EXPECT_EQ(girder.size(), c.faces * face.size() + c.sweeps * sweep.size()) << c.name;
    }
}

TEST_F(BridgePierTest, EveryPierKindWithEveryGirderKindBuildsFiniteVertices) {
    std::unique_ptr<BPRailwayPathPipe> track(raisedTrack(8, 30));
    for (int pier = 0; pier <= 12; pier++) {
        for (int girder = 0; girder <= 7; girder++) {
            Scratch scratch;
            BPRailwayBridgePier::buildBridgeStructure(track.get(), sizedParam(pier, girder), scratch.buffer.get(), 0,
                                                      track->getEndTime());
            EXPECT_TRUE(scratch.allFinite()) << pier << " " << girder;
            if (pier == 0 && girder == 0) {
                EXPECT_EQ(scratch.size(), 0u);
            } else {
                EXPECT_GT(scratch.size(), 0u) << pier << " " << girder;
            }
        }
    }
    // Nothing for a missing node or buffer, or a node that is no railway.
    Scratch scratch;
    BPRailwayBridgePier::buildBridgeStructure(nullptr, sizedParam(1, 1), scratch.buffer.get(), 0, 10);
    BPRailwayBridgePier::buildBridgeStructure(track.get(), sizedParam(1, 1), nullptr, 0, 10);
    BPPathPipe plain(makeStraightPath(10), {}, false, GLKVector3Make(0, 5, 0), 1.0f);
    BPRailwayBridgePier::buildBridgeStructure(&plain, sizedParam(1, 1), scratch.buffer.get(), 0, 10);
    EXPECT_EQ(scratch.size(), 0u);
}

TEST_F(BridgePierTest, RecordsWithoutSizesOrWithHugeCountsFinish) {
    std::unique_ptr<BPRailwayPathPipe> track(raisedTrack(8, 30));
    const float end = track->getEndTime();
    // Zero records of every kind, taken whole and normalised.
    for (int pier = 0; pier <= 13; pier++) {
        for (int girder = 0; girder <= 8; girder++) {
            Param zero;
            zero.pier_kind = pier;
            zero.girder_kind = girder;
            for (bool normalised : {false, true}) {
                if (normalised) zero.normalize();
                Scratch scratch;
                BPRailwayBridgePier::buildBridgeStructure(track.get(), zero, scratch.buffer.get(), 0, end);
                EXPECT_TRUE(scratch.allFinite()) << pier << " " << girder;
            }
        }
    }
    // Sizes of zero leave out what they would divide.
    const struct {
        int pierKind;
        float length, width, levelHeight;
    } bare[] = {{4, 0, 0, 1}, {5, 0, 0, 1}, {6, 0, 0, 1}, {9, 1, 0, 1}, {10, 1, 1, 0}};
    for (const auto &c : bare) {
        Param param = pierParam(c.pierKind, c.length, c.width);
        param.girder_height = c.levelHeight;
        Scratch scratch;
        BPRailwayBridgePier::addPierVertices(param, scratch.buffer.get(), GLKVector3Make(0, 10, 0), 1, 0, 0, 1);
        EXPECT_TRUE(scratch.heightsBetween(0.5f, 9.5f).empty()) << c.pierKind;
        float halfX = 0, halfZ = 0;
        scratch.extent(halfX, halfZ);
        // A tower without levels has a foot as wide as its top.
        EXPECT_LE(halfX, c.length * 0.5f + 0.1f) << c.pierKind;
    }
    // Side counts above 256 are built as 256.
    Param wide = pierParam(1, 2, 2);
    Scratch at256, atHuge;
    wide.segment_count = 256;
    BPRailwayBridgePier::addPierVertices(wide, at256.buffer.get(), GLKVector3Make(0, 10, 0), 1, 0, 0, 1);
    wide.segment_count = 1 << 30;
    BPRailwayBridgePier::addPierVertices(wide, atHuge.buffer.get(), GLKVector3Make(0, 10, 0), 1, 0, 0, 1);
    EXPECT_GT(at256.size(), 0u);
    EXPECT_EQ(atHuge.size(), at256.size());

    // Piers as close as they go, each with the most staves and rings: the
    // bridge stops adding pieces at the vertex limit.
    Param heavy = pierParam(5, 2, 2);
    heavy.segment_count = 1 << 20;
    heavy.ring_segments = 1 << 20;
    heavy.pier_spacing = 1.0e-20f;
    heavy.girder_kind = 3;
    heavy.span_segments = 1 << 20;
    Scratch full;
    BPRailwayBridgePier::buildBridgeStructure(track.get(), heavy, full.buffer.get(), 0, end);
    EXPECT_GE(full.size(), BPRailwayBridgePier::MAX_VERTICES);
    EXPECT_LT(full.size(), BPRailwayBridgePier::MAX_VERTICES + 500000u);
}
