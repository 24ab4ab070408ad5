// The bridge catalogue (types, the kind cycle, every kind's record, colour and
// texture), the stand-alone bridge node's registries, the "Brdg" section and
// the truss frame builder's bars.
#include "game/GameTrackTestUtil.h"

#include "game/world/GameAppBPWorld.h"
#include "game/track/GameAppBridgeNode.h"
#include "game/track/GameAppTrussBridgeFrame.h"

#include "core/CGLESVertexBuffer.h"
#include "geometry/CGLESGeometryFrame.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// The y of the test lines. Expected frame heights are added to it.
constexpr float h = 0.375f;

using BridgeKinds = TrackPieceTest;

TEST_F(BridgeKinds, TypesMapToKindsAndKindsStepThroughTheCycle) {
    const int kinds[] = {0, 100, 101, 400, 401, 500, 501, 600, 601, 602};
    // The index into the table is the bridge type. Types outside 0 to 9 give kind 0, the same
    // answer as type 0.
    for (int type = 0; type < 10; type++) EXPECT_EQ(kinds[type], GameAppBridgeNode::getBridgeKind(type)) << type;
    for (int type : {-1, 10, 12, 100}) EXPECT_EQ(0, GameAppBridgeNode::getBridgeKind(type)) << type;

    struct Step {
        int value, next;
    };
    // A value up to 99 is a type; 602 wraps to 0; a value outside the cycle gives 0.
    for (const Step &s : {Step{0, 100}, Step{100, 101}, Step{101, 200}, Step{201, 300}, Step{300, 400}, Step{602, 0},
                          Step{150, 0}, Step{7, 601}, Step{1, 101}, Step{12, 100}}) {
        // A type is turned into its kind before the step: 7 is kind 600 and gives 601, 1 is kind
        // 100 and gives 101, and the unknown 12 counts as kind 0 and gives 100. The cycle also
        // passes through kinds that no type maps to, such as 200, 201 and 300.
        EXPECT_EQ(s.next, GameAppBridgeNode::getNextBridgeKind(s.value)) << s.value;
    }
}

TEST_F(BridgeKinds, EachKindHasItsRecordColourAndTexture) {
    // The short names are tied to the record by the checks below. Two of them stand for a pair: a
    // is compared with both girder_width and pier_width, and g with both texture scales.
    struct Row {
        int kind;
        int pier, style;
        float a, b, c, d, e;
        int f;
        float g, hh;
        int i;
        const char *texture;
        GLKVector3 colour;
    };
    // One lane of width 2.5: d = 2.5.
    const Row rows[] = {
        {100, 1, 0, 5, 5, 12.5f, 1.5f, 20, 4, 0.5f, 0.1f, 7, "brick_01_00.png", V3(1, 1, 1)},
        {101, 1, 2, 5, 5, 12.5f, 1.5f, 20, 4, 0.5f, 0.1f, 7, "brick_01_00.png", V3(1, 1, 1)},
        {201, 1, 2, 5, 5, 12.5f, 1.5f, 20, 4, 0.5f, 0.1f, 7, "stone_01_00.png", V3(1, 1, 1)},
        {300, 12, 0, 1.25f, 5, 12.5f, 1.5f, 10, 8, 1, 0.35f, 7, "steel_01_00.png", V3(0.5f, 0.5f, 0.5f)},
        {400, 4, 0, 5, 5, 2.5f, 1.5f, 20, 4, 1, 0.1f, 7, "steel_01_00.png", V3(1, 0, 0)},
        {401, 4, 4, 5, 5, 12.5f, 1.5f, 20, 4, 1, 0.1f, 7, "steel_01_00.png", V3(0.54509807f, 0, 0)},
        {500, 0, 6, 5, 5, 6.25f, 1.5f, 20, 4, 1, 0.1f, 8, "steel_01_00.png", V3(0.6784314f, 1, 0.18431373f)},
        {501, 10, 7, 5, 2.5f, 6.25f, 1, 10, 4, 1, 0.1f, 12, "steel_01_00.png", V3(1, 0.1764706f, 0)},
        {600, 10, 5, 5, 2.5f, 6.25f, 1, 10, 4, 1, 0.1f, 8, "steel_01_00.png", V3(0.5411765f, 0.16862746f, 0.8862745f)},
        {601, 10, 5, 5, 2.5f, 6.25f, 0.75f, 10, 4, 1, 0.1f, 8, "steel_01_00.png", V3(0.11764706f, 0.5647059f, 1)},
        {602, 10, 5, 5, 2.5f, 6.25f, 0.5f, 10, 4, 1, 0.1f, 8, "steel_01_00.png", V3(1, 0.98039216f, 0.98039216f)},
        // Any other kind: the plain row.
        {0, 0, 0, 5, 5, 12.5f, 1.5f, 20, 4, 1, 0.1f, 7, "steel_01_00.png", V3(1, 1, 1)},
        {77, 0, 0, 5, 5, 12.5f, 1.5f, 20, 4, 1, 0.1f, 7, "steel_01_00.png", V3(1, 1, 1)},
    };
    for (const Row &row : rows) {
        // Adds the kind to a failure message, since the checks are the same lines for every row.
        SCOPED_TRACE(row.kind);
        BPRailwayBridgePierParam r;
        GLKVector3 colour;
        std::vector<std::string> textures;
        GameAppBridgeNode::getBridgeParameters(row.kind, r, colour, textures);
        EXPECT_EQ(row.pier, r.pier_kind);
        EXPECT_EQ(row.style, r.girder_kind);
        EXPECT_FLOAT_EQ(row.a, r.girder_width);
        EXPECT_FLOAT_EQ(row.a, r.pier_width);
        EXPECT_FLOAT_EQ(row.b, r.pier_length);
        EXPECT_FLOAT_EQ(row.c, r.girder_height);
        EXPECT_FLOAT_EQ(row.d, r.pier_taper);
        EXPECT_FLOAT_EQ(row.e, r.pier_spacing);
        EXPECT_EQ(row.f, r.segment_count);
        EXPECT_FLOAT_EQ(row.g, r.texture_scale[0]);
        EXPECT_FLOAT_EQ(row.g, r.texture_scale[1]);
        EXPECT_FLOAT_EQ(row.hh, r.bar_scale);
        EXPECT_EQ(4, r.ring_segments);
        EXPECT_EQ(row.i, r.span_segments);
        // min_height and skip_steep are 0 and ring_segments is 4 for every row, so these have no
        // column in the table.
        EXPECT_EQ(0.0f, r.min_height);
        EXPECT_EQ(0, r.skip_steep);
        EXPECT_V3_NEAR(row.colour, colour, 1e-6f);
        ASSERT_EQ(1u, textures.size());
        const std::string tail = std::string("3dmodels_track/texture/") + row.texture;
        // Only the end of the path is compared, because the folder in front of it depends on where
        // the resources lie. The size check comes first: it keeps the subtraction from wrapping
        // below zero and demands that something precedes the tail.
        EXPECT_TRUE(textures[0].size() > tail.size() &&
                    textures[0].compare(textures[0].size() - tail.size(), tail.size(), tail) == 0)
            << textures[0];
    }

    // Two lanes: d = 1.25.
    BPRailwayParam two;
    // The current values are read first so that only lane_count changes. getBridgeParameters takes
    // no lane count as an argument, so the shared railway parameters must be set before it is
    // called.
    BPRailwayPathPipe::getParameters(two);
    two.lane_count = 2;
    BPRailwayPathPipe::setParameters(two);
    BPRailwayBridgePierParam r;
    GLKVector3 colour;
    std::vector<std::string> textures;
    GameAppBridgeNode::getBridgeParameters(0, r, colour, textures);
    // The width is d times one more than the lane count: 2 x 2.5 = 5 for one lane, 3 x 1.25 = 3.75
    // for two. The girder height is 5 x d, so 12.5 becomes 6.25, and bar_scale halves with d.
    // Taper and spacing keep their values.
    EXPECT_FLOAT_EQ(3.75f, r.girder_width);
    EXPECT_FLOAT_EQ(6.25f, r.girder_height);
    EXPECT_FLOAT_EQ(1.5f, r.pier_taper);
    EXPECT_FLOAT_EQ(20.0f, r.pier_spacing);
    EXPECT_FLOAT_EQ(0.05f, r.bar_scale);

    // The record still holds the two-lane values, so the checks show that they are overwritten,
    // for example the spacing of 20 by 0. The initial record differs from the plain row of kind 0,
    // which has 4 segments and 7 span segments instead of 5 and 5.
    GameAppBridgeNode::initBridgeParameters(r);
    EXPECT_EQ(0, r.pier_kind);
    EXPECT_EQ(0, r.girder_kind);
    EXPECT_EQ(0.0f, r.girder_width);
    EXPECT_EQ(0.0f, r.pier_spacing);
    EXPECT_FLOAT_EQ(1.0f, r.pier_taper);
    EXPECT_EQ(5, r.segment_count);
    EXPECT_FLOAT_EQ(1.0f, r.texture_scale[0]);
    EXPECT_FLOAT_EQ(1.0f, r.bar_scale);
    EXPECT_EQ(1, r.ring_segments);
    EXPECT_EQ(5, r.span_segments);
}

TEST_F(BridgeKinds, ABridgeNodeIsRegisteredTexturedAndWhiteUntilDeleted) {
    GameAppTrackNode *track = keep(GameAppTrackNode::createLineTrackNode(V3(-10, h, 0), V3(10, h, 0)));
    // The bridge is not passed to keep, because the test deletes it itself.
    auto *bridge = new GameAppBridgeNode(track, 7, 0.0f);
    EXPECT_STREQ("GameAppBridgeNode", bridge->getClassName());
    EXPECT_EQ(7, bridge->getBridgeType());
    EXPECT_TRUE(GameAppBridgeNode::isRegisteredBridge(bridge));
    EXPECT_NE(nullptr, bridge->getNodeTexture());
    // The node stays white although the table gives kind 600 a colour of its own. That colour
    // comes back from getBridgeParameters but is not set on the node.
    const GLKVector4 colour = bridge->getColor();
    EXPECT_FLOAT_EQ(1.0f, colour.r);
    EXPECT_FLOAT_EQ(1.0f, colour.g);
    EXPECT_FLOAT_EQ(1.0f, colour.b);
    // Type 7 is kind 600: its record copied whole.
    EXPECT_EQ(10, bridge->getParam().pier_kind);
    EXPECT_EQ(5, bridge->getParam().girder_kind);
    EXPECT_EQ(8, bridge->getParam().span_segments);
    delete bridge;
    // The object is gone and only its address is passed, so the lookup must compare addresses and
    // not read through the pointer. The destructor has to take the node out of the registry for
    // this to hold.
    EXPECT_FALSE(GameAppBridgeNode::isRegisteredBridge(bridge));
}

// ---- the section ----

class BridgeSection : public TrackPieceTest {
protected:
    // The current bridge type is static and outlives a test, so it is set to 0 both before and
    // after each one.
    void SetUp() override {
        TrackPieceTest::SetUp();
        _world = std::make_unique<GameAppBPWorld>();
        GameAppBridgeNode::setCurrentBridgeType(0);
    }
    void TearDown() override {
        GameAppBridgeNode::setCurrentBridgeType(0);
        // The world is released before the base class tears down, the reverse of the order in
        // SetUp.
        _world.reset();
        TrackPieceTest::TearDown();
    }
    std::unique_ptr<GameAppBPWorld> _world;
};

TEST_F(BridgeSection, WritesZeroAndReadsTheTypeFromAWholeSection) {
    GameAppBridgeNode::setCurrentBridgeType(3);
    std::string out;
    // Without a world nothing is archived, and the call reports false.
    EXPECT_FALSE(GameAppBridgeNode::archiveBridgeSection(nullptr, out));
    ASSERT_TRUE(GameAppBridgeNode::archiveBridgeSection(_world.get(), out));
    ASSERT_EQ(44u, out.size());
    const auto *bytes = reinterpret_cast<const uint8_t *>(out.data());
    EXPECT_EQ(0, std::memcmp(bytes, "Brdg", 4));
    // These words follow the tag, at offsets 4, 8, 12, 16 and 20. The one at 12 is the bridge
    // type: it is written as 0 even though the current type is 3 here. The remaining 20 bytes are
    // zero.
    const uint32_t words[] = {44, 44, 0, 0, 44};
    for (int i = 0; i < 5; i++) EXPECT_EQ(words[i], getInt(bytes + 4 + 4 * i)) << i;
    EXPECT_TRUE(std::all_of(out.begin() + 24, out.end(), [](char c) { return c == 0; }));

    // Reading what was written resets the current type.
    EXPECT_TRUE(GameAppBridgeNode::unarchiveBridgeSection(_world.get(), bytes, 44));
    EXPECT_EQ(0, GameAppBridgeNode::getCurrentBridgeType());

    std::vector<uint8_t> section(bytes, bytes + 44);
    // Offset 12 is where the reader takes the type from, so a 5 placed there must become the
    // current type.
    putInt(section.data() + 12, 5);
    EXPECT_TRUE(GameAppBridgeNode::unarchiveBridgeSection(_world.get(), section.data(), 44));
    EXPECT_EQ(5, GameAppBridgeNode::getCurrentBridgeType());

    // Each case overwrites one word of a good section, at the offset given, or shortens the
    // section. An offset of 44 lies behind the last word and means that no word is changed.
    struct Broken {
        const char *what;
        size_t at;
        uint32_t word;
        int64_t length;
    };
    for (const Broken &b : {Broken{"wrong tag", 0, 0x42726478, 44}, Broken{"head length", 8, 40, 44},
                            Broken{"43 bytes", 44, 0, 43}}) {
        std::vector<uint8_t> copy = section;
        if (b.at < 44) putInt(copy.data() + b.at, b.word);
        // A 9 is planted as the type in every broken copy. If a reader took the type before it had
        // checked the section, the current type would become 9 instead of staying 5.
        putInt(copy.data() + 12, 9);
        // Exactly the given length: a reader looking past it is caught by
        // the sanitizer run.
        std::vector<uint8_t> exact(copy.begin(), copy.begin() + b.length);
        EXPECT_FALSE(GameAppBridgeNode::unarchiveBridgeSection(_world.get(), exact.data(), b.length)) << b.what;
        EXPECT_EQ(5, GameAppBridgeNode::getCurrentBridgeType()) << b.what;
    }
    EXPECT_FALSE(GameAppBridgeNode::unarchiveBridgeSection(nullptr, section.data(), 44));
    EXPECT_FALSE(GameAppBridgeNode::unarchiveBridgeSection(_world.get(), nullptr, 44));
}

// ---- the truss frame ----

using TrussFrame = TrackPieceTest;

// Builds the frame for the whole piece, from time 0 to its end time, with the default dimensions.
// The vertices are returned by value because the buffer ends with this function.
std::vector<CGLESVertexBuffer::Vertex> buildFrame(GameAppTrackNode *piece, int style) {
    CGLESVertexBuffer buffer("", CGLESVertexBuffer::FORMAT_CODE, true, 1);
    // ASSERT_TRUE cannot be used here, as it returns without a value and this function has to
    // return one. The range must be open before the builder adds vertices.
    EXPECT_TRUE(buffer.beginRange("truss", 4));
    GameAppTrussDimensions record;
    getDefaultTrussDimensions(record);
    buildTrussBridgeFrame(piece, style, record, &buffer, 0.0f, piece->getEndTime());
    buffer.endRange();
    return buffer.getVertexList();
}

// Measures how many vertices a single tube or bar takes by building it alone, so the tests need no
// fixed vertex counts. Callers pass simple straight points and rely on the count following from
// the number of points, not from their positions.
size_t countOf(bool tube, const std::vector<GLKVector3> &points) {
    CGLESVertexBuffer buffer("", CGLESVertexBuffer::FORMAT_CODE, true, 1);
    EXPECT_TRUE(buffer.beginRange("count", 4));
    const GLKVector2 one = GLKVector2Make(1, 1);
    if (tube) {
        CGLESGeometryFrame::addPolylineTubeVertices(&buffer, &points, 4, false, nullptr, 0.28f, one, one, one);
    } else {
        CGLESGeometryFrame::addPolylineBarVertices(&buffer, &points, 4, false, nullptr, 0.28f, one, one, one);
    }
    buffer.endRange();
    return buffer.getVertexList().size();
}

TEST_F(TrussFrame, DefaultsAndPanelCounts) {
    GameAppTrussDimensions d;
    getDefaultTrussDimensions(d);
    EXPECT_FLOAT_EQ(6.25f, d.width);
    EXPECT_FLOAT_EQ(3.75f, d.panel_length);
    EXPECT_FLOAT_EQ(2.5f, d.end_height);
    EXPECT_FLOAT_EQ(8.75f, d.top_height);
    EXPECT_EQ(2, d.min_panel_count);
    EXPECT_FLOAT_EQ(0.5625f, d.bar_thickness);
    EXPECT_FLOAT_EQ(2.25f, d.texture_scale.x);
    EXPECT_FLOAT_EQ(15.0f, d.texture_scale.y);

    struct Case {
        float length;
        bool ok;
    };
    // With panels of 3.75, a length of 7.5 gives exactly 2, the minimum, and passes. 7.4 gives
    // about 1.97 and fails.
    for (const Case &c : {Case{7.5f, true}, Case{7.4f, false}, Case{3.0f, false}, Case{20.0f, true}}) {
        GameAppTrackNode *piece = keep(GameAppTrackNode::createLineTrackNode(V3(0, h, 0), V3(c.length, h, 0)));
        float ratio = 0.0f;
        EXPECT_EQ(c.ok, getTrussPanelCount(piece, nullptr, &ratio)) << c.length;
        // The ratio is filled in even when the count is refused, so it is checked for the failing
        // lengths as well.
        EXPECT_NEAR(c.length / 3.75f, ratio, 1e-4f);
        EXPECT_EQ(c.ok, piece->canBuildTrussBridge(nullptr)) << c.length;
    }
}

TEST_F(TrussFrame, TwentyLongStraightHasFourPanelsOfBarsBetweenItsChords) {
    // 20 / 3.75 is about 5.3, yet the frame has four panels, each 5 long, with samples at x -10,
    // -5, 0, 5 and 10.
    GameAppTrackNode *piece = keep(GameAppTrackNode::createLineTrackNode(V3(-10, h, 0), V3(10, h, 0)));
    ASSERT_NEAR(20.0f, piece->getPathLength(), 1e-4f);
    const std::vector<CGLESVertexBuffer::Vertex> v = buildFrame(piece, 1);
    ASSERT_FALSE(v.empty());
    // Sixteen bars (8 diagonals, 6 posts, 2 cross braces) and four chords:
    // the two bottom chords through 5 samples, the two top chords through 3.
    const size_t bar = countOf(false, {V3(0, 0, 0), V3(1, 0, 0)});
    // The bars add up over both sides: four panels with one diagonal each make 8, three inner
    // samples with a post each make 6, and the braces at two samples make 2. The top chords span
    // only the inner samples, hence three points against five.
    const size_t expected = 16 * bar + 2 * countOf(true, {V3(0, 0, 0), V3(5, 0, 0), V3(10, 0, 0)}) +
                            2 * countOf(true, {V3(0, 0, 0), V3(5, 0, 0), V3(10, 0, 0), V3(15, 0, 0), V3(20, 0, 0)});
    EXPECT_EQ(expected, v.size());
    // The limits start far outside the frame, so the first vertex replaces them all.
    float minY = 1e9f, maxY = -1e9f, minZ = 1e9f, maxZ = -1e9f;
    bool postAt[3] = {false, false, false};
    for (const CGLESVertexBuffer::Vertex &p : v) {
        minY = std::min(minY, p.position[1]);
        maxY = std::max(maxY, p.position[1]);
        minZ = std::min(minZ, p.position[2]);
        maxZ = std::max(maxZ, p.position[2]);
        // The tops of the posts at the inner samples -5, 0 and 5.
        for (int k = 0; k < 3; k++) {
            // The centres are -5, 0 and 5 for k 0, 1 and 2. The height limit shuts out the bottom
            // chord, which lies near h, and lets through what reaches the top at h + 8.75.
            if (std::fabs(p.position[0] - (-5.0f + 5.0f * (float)k)) < 0.3f && p.position[1] > h + 8.4f) {
                postAt[k] = true;
            }
        }
    }
    EXPECT_NEAR(h, minY, 0.3f);
    EXPECT_NEAR(h + 8.75f, maxY, 0.3f);
    // Half of the default width of 6.25 to each side. The tolerance of 0.3 is slightly more than
    // half the bar thickness of 0.5625.
    EXPECT_NEAR(-3.125f, minZ, 0.3f);
    EXPECT_NEAR(3.125f, maxZ, 0.3f);
    for (bool seen : postAt) EXPECT_TRUE(seen);

    // Exactly two panels long: no frame.
    GameAppTrackNode *shortPiece = keep(GameAppTrackNode::createLineTrackNode(V3(0, h, 0), V3(7.5f, h, 0)));
    // The panel count check accepts this length, so its yes does not promise that the builder adds
    // any bars.
    EXPECT_TRUE(buildFrame(shortPiece, 1).empty());
    // Nothing without a piece, or with t0 at t1.
    CGLESVertexBuffer buffer("", CGLESVertexBuffer::FORMAT_CODE, true, 1);
    ASSERT_TRUE(buffer.beginRange("none", 4));
    GameAppTrussDimensions d;
    getDefaultTrussDimensions(d);
    buildTrussBridgeFrame(nullptr, 1, d, &buffer, 0.0f, 10.0f);
    buildTrussBridgeFrame(piece, 1, d, &buffer, 10.0f, 10.0f);
    buffer.endRange();
    EXPECT_TRUE(buffer.getVertexList().empty());
}

TEST_F(TrussFrame, ArchedStyleBracesOnlyItsHighMiddleAndEndsLow) {
    GameAppTrackNode *piece = keep(GameAppTrackNode::createLineTrackNode(V3(-20, h, 0), V3(20, h, 0)));
    const std::vector<CGLESVertexBuffer::Vertex> straight = buildFrame(piece, 1);
    const std::vector<CGLESVertexBuffer::Vertex> arched = buildFrame(piece, 2);
    const size_t bar = countOf(false, {V3(0, 0, 0), V3(1, 0, 0)});
    // Ten panels: braces at samples 1, 3, 5, 7, 9 straight, at 3, 5, 7 arched.
    ASSERT_EQ(straight.size(), arched.size() + 2 * bar);
    // The arch rises from the end height (2.5) at the piece's ends to the full
    // height in the middle: the post tops at samples 1 (x -16) and 5 (x 0).
    auto arch = [](float x) {
        // The distance from the middle as a share of half the length: 0 at the centre, 0.8 at x 16
        // and 1 at the ends. The height is then 8.75, about 4.43 and 2.5.
        const float f = std::fabs(x) / 20.0f;
        return 8.75f - (8.75f - 2.5f) * (1.0f - std::sin(1.5707964f - f * 1.5707964f));
    };
    for (float x : {-16.0f, 0.0f, 16.0f}) {
        float top = -1e9f;
        for (const CGLESVertexBuffer::Vertex &p : arched) {
            // The slice is narrow because the top chord climbs between samples, and a wider one
            // would pick up higher points beside the post.
            if (std::fabs(p.position[0] - x) < 0.2f) top = std::max(top, p.position[1]);
        }
        EXPECT_NEAR(h + arch(x), top, 0.3f) << x;
    }
    // Nothing of the frame stands above the bottom chord at the very ends.
    for (const CGLESVertexBuffer::Vertex &p : arched) {
        // Covers the last 0.3 before the end at x -20. Posts stand only at inner samples, so the
        // end height of 2.5 is a value of the curve and no bar reaches it here.
        if (p.position[0] < -19.7f) {
            EXPECT_LT(p.position[1], h + 0.3f);
        }
    }
}

} // namespace
