/*
 * Checks the geometry and lookup rules of a railway track without a GL context: styles, lanes,
 * segment records, ties, climb times, near-point searches and tunnels. The rail block is
 * process-wide and a track fills its segment list from it while being constructed, so the tests
 * change the block first and build the track afterwards. Vertex counts come from scratch buffers,
 * read back by range name or directly from the vertex list. The fixture saves and restores the
 * block around each test, which keeps one style from leaking into the next.
 */
#include "railway/BPRailwayPathPipe.h"

#include "core/CGLESVertexBuffer.h"
#include "support/PathPipeTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Every test leaves the process-wide rail block as it found it.
class BPRailwayPathPipeTest : public ::testing::Test {
protected:
    void SetUp() override { BPRailwayPathPipe::getParameters(_saved); }
    void TearDown() override { BPRailwayPathPipe::setParameters(_saved); }

    // Reads the whole block back before writing it, so that only the lane count changes. Tracks
    // that already exist keep the segment records they were built with.
    static void setLanes(int count) {
        BPRailwayParam param;
        BPRailwayPathPipe::getParameters(param);
        param.lane_count = count;
        BPRailwayPathPipe::setParameters(param);
    }

    BPRailwayParam _saved;
};

// A track whose valley time the test sets, and whose tie part name counts
// its callers.
class TestTrack : public BPRailwayPathPipe {
public:
    explicit TestTrack(CGLESGeometryPath *path) : BPRailwayPathPipe(path, false, GLKVector3Make(0, 0, 0)) {}
    // Replaces the computed valley with a chosen one, so the climb rule can be tested on a plain
    // straight path.
    float calcValleyTime() override { return valley; }
    const char *getTiePartName() const override {
        tieNameCalls++;
        return BPRailwayPathPipe::getTiePartName();
    }
    std::vector<BPPathPipeParam> &segments() { return _segments; }

    float valley = 0.0f;
    mutable int tieNameCalls = 0;
};

// Returns the number of vertices in the tie range, 36 for each tie, and 0 when no tie was added.
int64_t tieVertices(BPRailwayPathPipe &track) {
    std::unique_ptr<CGLESVertexBuffer> buffer(makeScratchBuffer("ties"));
    track.addTieVertices(buffer.get());
    return rangeSize(*buffer, "RrailroadTie");
}

} // namespace

// ---- the rail block ----

TEST_F(BPRailwayPathPipeTest, TieDensityFollowsTheStyle) {
    BPRailwayParam param;
    BPRailwayPathPipe::getParameters(param);
    EXPECT_EQ(param.type, 0);
    EXPECT_FLOAT_EQ(param.tie_density, 1.0f);
    EXPECT_FLOAT_EQ(param.track_width, 2.5f);
    EXPECT_FLOAT_EQ(BPRailwayPathPipe::getMinimumTrackHeight(), 0.375f);

    // Choosing a style also rewrites the values that depend on it: here the tie density falls to
    // 0, and with it the minimum track height.
    BPRailwayPathPipe::setParameterType(1);
    BPRailwayPathPipe::getParameters(param);
    EXPECT_FLOAT_EQ(param.tie_density, 0.0f);
    TestTrack track(makeStraightPath(20));
    EXPECT_EQ(tieVertices(track), 0);
    EXPECT_FLOAT_EQ(BPRailwayPathPipe::getMinimumTrackHeight(), 0.0f);
}

TEST_F(BPRailwayPathPipeTest, LaneOffsetsShareTheTrackWidth) {
    EXPECT_FLOAT_EQ(BPRailwayPathPipe::getLaneOffset(0), 0.0f);
    EXPECT_FLOAT_EQ(BPRailwayPathPipe::getLaneWidth(), 2.5f);
    setLanes(2);
    // Two lanes share the width of 2.5, so each is 1.25 wide and the first centre lies at -1.25 +
    // 0.625 = -0.625.
    EXPECT_FLOAT_EQ(BPRailwayPathPipe::getLaneOffset(0), -0.625f);
    EXPECT_FLOAT_EQ(BPRailwayPathPipe::getLaneOffset(1), 0.625f);
    EXPECT_FLOAT_EQ(BPRailwayPathPipe::getLaneWidth(), 1.25f);

    TestTrack track(makeStraightPath(10));
    const GLKVector3 lane1 = track.getLanePosition(1, 4.0f);
    EXPECT_FLOAT_EQ(lane1.x, 4.0f);
    // The path runs along x, so the sideways lane offset shows up in z.
    EXPECT_FLOAT_EQ(lane1.z, 0.625f);
    EXPECT_EQ(track.getStructure(0), nullptr);
    EXPECT_EQ(track.getStructure(-1), nullptr);
}

TEST_F(BPRailwayPathPipeTest, SegmentRecordsFollowTheStyle) {
    struct Case {
        int type, lanes;
        std::vector<int> kinds;
        std::vector<float> widths;
    };
    const float g = 0.0625f;
    const Case cases[] = {
        {0, 1, {0, 0}, {0.25f, 0.25f}},
        {1, 1, {0, 0, 0}, {2.5f, 0.5f, 0.5f}},
        {2, 1, {0}, {2.5f}},
        {3, 2, {0, 1, 1, 1, 2, 2, 2}, {2.5f, g, g, 0.8f * g, g, g, 0.8f * g}},
    };
    for (const Case &c : cases) {
        // Starts each case from the saved block, so that lanes and style values from the case
        // before do not carry over. The track comes last because its constructor reads the block.
        BPRailwayPathPipe::setParameters(_saved);
        setLanes(c.lanes);
        BPRailwayPathPipe::setParameterType(c.type);
        TestTrack track(makeStraightPath(10));
        const std::vector<BPPathPipeParam> &segments = track.segments();
        // Stops the test on a wrong count, since the loop below indexes both lists by the same i.
        ASSERT_EQ(segments.size(), c.kinds.size()) << c.type;
        for (size_t i = 0; i < segments.size(); i++) {
            EXPECT_EQ(segments[i].kind, c.kinds[i]) << c.type << " " << i;
            EXPECT_FLOAT_EQ(segments[i].width, c.widths[i]) << c.type << " " << i;
        }
    }
    // The lane strips of style 3: beside and in the lane centres, no collisions.
    const std::vector<BPPathPipeParam> lanes = [] {
        // Style 3 with two lanes is still set from the last case. The list is returned by value
        // because the track is gone when the lambda ends.
        TestTrack track(makeStraightPath(10));
        return track.segments();
    }();
    EXPECT_EQ(lanes[0].textured, 1);
    EXPECT_FLOAT_EQ(lanes[1].offset_x, -0.625f - g);
    EXPECT_FLOAT_EQ(lanes[2].offset_x, -0.625f + g);
    EXPECT_FLOAT_EQ(lanes[6].offset_x, 0.625f);
    EXPECT_EQ(lanes[4].collides, 0);
    EXPECT_EQ(lanes[4].edge_index, 3);

    // An unknown style leaves the list as it was.
    BPRailwayPathPipe::setParameterType(4);
    TestTrack track(makeStraightPath(10));
    std::vector<BPPathPipeParam> kept(3);
    track.buildSegmentParams(kept, true);
    EXPECT_EQ(kept.size(), 3u);
}

// ---- ties ----

TEST_F(BPRailwayPathPipeTest, OneTiePerUnitOfLength) {
    struct Case {
        bool loop;
        float length;
        int ties;
    };
    // A length of 20 gives 20 ties on an open path, or 720 vertices. The loop gives one more, 21
    // ties and 756 vertices, and a path shorter than one unit gives none.
    for (const Case &c : {Case{false, 20, 20}, Case{true, 20, 21}, Case{false, 0.9f, 0}}) {
        CGLESGeometryPath *path = c.loop ? static_cast<CGLESGeometryPath *>(new LoopLinePath(c.length))
                                         : static_cast<CGLESGeometryPath *>(makeStraightPath(c.length));
        TestTrack track(path);
        EXPECT_EQ(tieVertices(track), c.ties * 36) << c.loop << " " << c.length;
    }
}

TEST_F(BPRailwayPathPipeTest, TheFirstTieFaceLooksUpAndStartsAtTheFrontCorners) {
    TestTrack track(makeStraightPath(20));
    std::unique_ptr<CGLESVertexBuffer> buffer(makeScratchBuffer("ties"));
    track.addTieVertices(buffer.get());
    const std::vector<CGLESVertexBuffer::Vertex> &v = buffer->getVertexList();
    ASSERT_GE(v.size(), 36u);
    // Centre (0, -0.25, 0); G = 0.125 along the path and up, W = 1.25 across.
    const float expected[3][3] = {{0.125f, -0.125f, -1.25f}, {-0.125f, -0.125f, -1.25f}, {0.125f, -0.125f, 1.25f}};
    // Traced for the first corner: x = 0 + 0.125, y = -0.25 + 0.125 = -0.125, z = 0 - 1.25. The
    // order of the corners matters as well, since it fixes the winding of the face.
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(v[i].normal[1], 1.0f, 1e-5f);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(v[i].position[k], expected[i][k], 1e-4f) << i << " " << k;
    }
    // The second face looks along -binormal.
    EXPECT_NEAR(v[6].normal[2], -1.0f, 1e-5f);
}

// ---- special times and searches ----

TEST_F(BPRailwayPathPipeTest, ClimbStartsOneUnitBeforeTheValley) {
    TestTrack early(makeStraightPath(10));
    early.valley = 0.5f;
    // 0.5 - 1 would lie before the start of the path, and the answer is then the end time, 10.
    EXPECT_FLOAT_EQ(early.getClimbStartTime(), 10.0f);
    TestTrack late(makeStraightPath(10));
    late.valley = 3.0f;
    EXPECT_FLOAT_EQ(late.getClimbStartTime(), 2.0f);
    late.valley = 7.0f; // cached until the next reset
    EXPECT_FLOAT_EQ(late.getClimbStartTime(), 2.0f);
    late.resetNode();
    EXPECT_FLOAT_EQ(late.getClimbStartTime(), 6.0f);
}

TEST_F(BPRailwayPathPipeTest, NearPathPointsLieWithinHalfTheTrackWidth) {
    TestTrack track(makeStraightPath(10));
    GLKVector3 out;
    // Only the sideways distance counts: the query is 5 above the path but 1.0 beside it, within
    // 2.5 / 2 = 1.25. The result takes the height of the path.
    EXPECT_TRUE(track.findNearPathPoint(&out, 0, GLKVector3Make(4, 5, 1.0f), 0.0f));
    EXPECT_FLOAT_EQ(out.x, 4.0f);
    EXPECT_FLOAT_EQ(out.y, 0.0f);
    // 1.5 is beyond 1.25. The output is still written on failure and holds the query's own height.
    EXPECT_FALSE(track.findNearPathPoint(&out, 0, GLKVector3Make(4, 5, 1.5f), 0.0f));
    EXPECT_FLOAT_EQ(out.y, 5.0f);
    // Mode 2 wants a sample higher than the query: near, but nothing replaces it.
    EXPECT_TRUE(track.findNearPathPoint(&out, 2, GLKVector3Make(4, 5, 0.0f), 0.0f));
    EXPECT_FLOAT_EQ(out.y, 5.0f);

    // End time 9.5: the samples stop at 9.
    TestTrack odd(makeStraightPath(9.5f));
    EXPECT_TRUE(odd.findNearPathPoint(&out, 0, GLKVector3Make(9.0f, 0, 0), 0.0f));
    // The last sample at 9 is 1.3 away, just over 1.25, although the real end of the path at 9.5
    // is only 0.8 away.
    EXPECT_FALSE(odd.findNearPathPoint(&out, 0, GLKVector3Make(10.3f, 0, 0), 0.0f));
}

TEST_F(BPRailwayPathPipeTest, TunnelsTakeTheirSizesFromTheTrackWidth) {
    BPRailwayTunnelParam param;
    BPRailwayPathPipe::makeTunnelParams(param);
    // With a track width of 2.5 the factors are 2 for the width, 1.5 for the height, 1 for the
    // radius, 0.5 for the segment length and 0.25 for the thickness.
    EXPECT_FLOAT_EQ(param.width, 5.0f);
    EXPECT_FLOAT_EQ(param.height, 3.75f);
    EXPECT_FLOAT_EQ(param.radius, 2.5f);
    EXPECT_FLOAT_EQ(param.segment_length, 1.25f);
    EXPECT_FLOAT_EQ(param.outline_count, 16.0f);
    EXPECT_FLOAT_EQ(param.thickness, 0.625f);
    EXPECT_EQ(param.smooth_normals, 1);

    TestTrack track(makeStraightPath(20));
    // Sweeps a tube between two path times and returns its vertex count. The range is opened and
    // closed here, around the call, so that the count covers just what the sweep added.
    auto sweep = [&](GLES2Node *node, float start, float end) {
        std::unique_ptr<CGLESVertexBuffer> buffer(makeScratchBuffer("tunnel"));
        buffer->beginRange("tube", GL_TRIANGLES);
        BPRailwayPathPipe::buildTunnelStructure(node, param, buffer.get(), true, false, start, end);
        buffer->endRange();
        return rangeSize(*buffer, "tube");
    };
    const int64_t all = sweep(&track, 0, 20);
    const int64_t ring = sweep(&track, 0, 2.5f) / 2; // the fewest rings: 2
    ASSERT_GT(ring, 0);
    // 20 / 1.25 = 16 rings, each with as many vertices as one ring of the two-ring sweep above.
    EXPECT_EQ(all, 16 * ring);
    EXPECT_EQ(sweep(&track, 5, 5), 0);

    // A path pipe that is no railway track yields no tunnel, and neither does a track whose path
    // has no length.
    BPPathPipe plain(makeStraightPath(20), {}, false, GLKVector3Make(0, 0, 0), 1.0f);
    EXPECT_EQ(sweep(&plain, 0, 20), 0);
    TestTrack still(makeStraightPath(0));
    EXPECT_EQ(sweep(&still, 0, 20), 0);
}

// ---- drawing without a buffer ----

TEST_F(BPRailwayPathPipeTest, AFailedDrawQueuesTheTrackForSetUpAgainAndDrawsNoTies) {
    TestTrack track(makeStraightPath(10));
    GLES2Node::removeFromPendingSetupList(&track);
    // The track was never set up and has no buffer to draw. The call has to queue it and return
    // before it reaches the ties.
    track.drawVertexBuffer(false);
    EXPECT_TRUE(GLES2Node::isInPendingSetupList(&track));
    EXPECT_EQ(track.tieNameCalls, 0);
}
