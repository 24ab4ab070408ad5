/*
 * Exercises the binary form of railway track: whole sections, made of a header, a table of
 * 268-byte items and a table of link pairs, and single items. The section tests build or
 * hand-write bytes, read them into a world, look at the pieces through the static track list, and
 * often write them out again to compare bytes. The item tests need no world: they construct one
 * piece straight from its bytes, where a missing path means the bytes were refused. Since reading
 * adds to whatever is already live, a test that reads twice empties the world in between.
 */
#include "game/GameTrackTestUtil.h"

#include "game/world/GameAppBPWorld.h"
#include "game/track/GameAppLapCounterTrackNode.h"

#include "geometry/CGLESBezierPath.h"
#include "geometry/CGLESCirclePath.h"
#include "railway/BPRailwayTrackProxy.h"
#include "support/LogCapture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace track_section_test {

namespace {

// Height given to piece ends that should count as standing on the level ground. Reading leaves
// ends at this height where they are, while an end at 0.1 is lifted, so a test that expects its
// points back unchanged must not go below it.
constexpr float h = 0.375f;

// The world owns what a section reads; pieces built by the test go into it too.
class TrackSection : public TrackPieceTest {
protected:
    // The root node has to exist before a test adds a piece or reads a section, since both put
    // nodes into this world.
    void SetUp() override {
        TrackPieceTest::SetUp();
        _world = std::make_unique<GameAppBPWorld>();
        _world->createRootNode();
    }
    // The pieces are deleted while their world still exists, and the base fixture is torn down
    // last, in the reverse order of SetUp. A piece surviving this would still stand in the static
    // track list and upset the counts of the next test.
    void TearDown() override {
        _world->deleteAllNodes();
        _world.reset();
        TrackPieceTest::TearDown();
    }
    // The piece goes in at once rather than at some later update, so the caller can link it or
    // write the section on the next line. It hands the same pointer back, which stays good only
    // until deleteAllNodes.
    GameAppTrackNode *add(GameAppTrackNode *piece) {
        _world->addNodeNow(piece);
        return piece;
    }
    // Six game pieces: straight, two quarter arcs, straight, two quarter arcs.
    std::vector<GameAppTrackNode *> buildOval() {
        // Types 0 at places 0 and 3 are the straights, type 1 the arcs. Each new piece joins its
        // end 0 to end 1 of the piece before, and the last call closes the ring, so end 1 of piece
        // i leads to piece (i + 1) % 6. The link pairs checked in the oval test rest on this
        // direction.
        std::vector<GameAppTrackNode *> oval;
        for (int i = 0; i < 6; i++) {
            oval.push_back(add(GameAppTrackNode::createTrackNode(i == 0 || i == 3 ? 0 : 1)));
            if (i > 0) BPRailwayTrack::joinLines(oval[(size_t)i], 0, oval[(size_t)i - 1], 1);
        }
        BPRailwayTrack::joinLines(oval[0], 0, oval[5], 1);
        return oval;
    }
    // Goes through the static track list, not the nodes of _world, so a piece that a test holds
    // outside the world is counted too. Tests index the result by item number, relying on the list
    // keeping the order in which pieces were made.
    std::vector<GameAppTrackNode *> livePieces() const {
        std::vector<GameAppTrackNode *> out;
        for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) {
            if (auto *piece = dynamic_cast<GameAppTrackNode *>(track)) out.push_back(piece);
        }
        return out;
    }
    bool read(const std::string &bytes) {
        return GameAppTrackNode::unarchiveTrackSection(_world.get(), reinterpret_cast<const uint8_t *>(bytes.data()),
                                                       (int64_t)bytes.size());
    }
    // A section around the items (all 268 bytes) and the link pairs.
    static std::string section(const std::vector<std::vector<uint8_t>> &items,
                               const std::vector<std::pair<int, int>> &links) {
        // Header fields are 32-bit: tag at 0, header size at 8, item count, offset and byte size
        // at 12, 16 and 20, then the same three for links at 24, 28 and 32. With 4 items and 4
        // links the items fill bytes 52 to 1123, the links start at 1124 and the section is 1156
        // long. The total size at 4 stays zero here, and the reader accepts that.
        std::string out(52, '\0');
        uint8_t *header = reinterpret_cast<uint8_t *>(&out[0]);
        putInt(header, (uint32_t)tagOf("Trck"));
        putInt(header + 8, 52);
        putInt(header + 12, (uint32_t)items.size());
        putInt(header + 16, 52);
        putInt(header + 20, (uint32_t)(items.size() * 268));
        putInt(header + 24, (uint32_t)links.size());
        putInt(header + 28, (uint32_t)(52 + items.size() * 268));
        putInt(header + 32, (uint32_t)(links.size() * 8));
        for (const auto &item : items) out.append(reinterpret_cast<const char *>(item.data()), item.size());
        // Pair i belongs to item i: first the item number its end 0 is linked to, then the one for
        // end 1. A -1 for a free end becomes 0xFFFFFFFF through the cast, the same value the
        // writer uses.
        for (const auto &link : links) {
            uint8_t pair[8];
            putInt(pair, (uint32_t)link.first);
            putInt(pair + 4, (uint32_t)link.second);
            out.append(reinterpret_cast<const char *>(pair), 8);
        }
        return out;
    }
    // An 84-byte arc item of the older form: start (0, 0, 0) round the
    // centre, sweep pi/2.
    static void olderArcItem(uint8_t *old, GLKVector3 centre) {
        // In this form the tag is at byte 0, not at 4 as in the 268-byte form, so the two layouts
        // can't share offsets. The radius stays 20 whatever centre is passed; only a centre 20
        // away from the start, such as (0, 0, -20), agrees with it.
        std::memset(old, 0, 84);
        putInt(old, (uint32_t)tagOf("trk1"));
        putFloat(old + 28, 1.0f);
        putFloat(old + 32, 1.0f);
        putVector(old + 48, centre.x, centre.y, centre.z);
        putVector(old + 60, 0, 0, 0);
        putFloat(old + 72, 20.0f);
        putFloat(old + 76, (float)(M_PI / 2));
        putFloat(old + 80, 3.0f);
    }
    // Four control points from byte 104, 12 bytes apart. The handles stand at a third and two
    // thirds of the way in x and z but keep the height of their own end, so a piece between
    // different heights leaves both ends level. From (0, h, 0) to (10, h, 0) the handles are at x
    // 3.33 and 6.67.
    static std::vector<uint8_t> bezierItem(GLKVector3 a, GLKVector3 b, int kind = 0) {
        std::vector<uint8_t> bytes = item("trk5", kind);
        putVector(bytes.data() + 104, a.x, a.y, a.z);
        putVector(bytes.data() + 116, (2 * a.x + b.x) / 3, a.y, (2 * a.z + b.z) / 3);
        putVector(bytes.data() + 128, (a.x + 2 * b.x) / 3, b.y, (a.z + 2 * b.z) / 3);
        putVector(bytes.data() + 140, b.x, b.y, b.z);
        return bytes;
    }

    std::unique_ptr<GameAppBPWorld> _world;
};

// Writing an empty world succeeds and gives the 52 header bytes with a count of 0, yet reading
// those bytes returns false: a false from the reader can mean that there was nothing to make, not
// just that the bytes were bad. Writing without a world fails.
TEST_F(TrackSection, EmptyLayoutWritesABareHeaderThatReadsAsNothing) {
    std::string bytes;
    ASSERT_TRUE(GameAppTrackNode::archiveTrackSection(_world.get(), bytes));
    ASSERT_EQ(52u, bytes.size());
    const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes.data());
    EXPECT_EQ((uint32_t)tagOf("Trck"), getInt(p));
    EXPECT_EQ(0u, getInt(p + 12));
    EXPECT_FALSE(read(bytes));
    EXPECT_TRUE(livePieces().empty());
    EXPECT_FALSE(GameAppTrackNode::archiveTrackSection(nullptr, bytes));
}

// The round trip in full: header numbers, link pairs, links and positions after reading, and the
// same bytes when written once more. The end positions are taken first because deleting the nodes
// destroys the pieces they come from.
TEST_F(TrackSection, AnOvalComesBackAsTheSameRing) {
    std::vector<GameAppTrackNode *> oval = buildOval();
    std::vector<GLKVector3> ends;
    for (GameAppTrackNode *piece : oval) {
        GLKVector3 end;
        ASSERT_TRUE(BPRailwayTrack::getEndWorldPosition(piece, 1, &end));
        ends.push_back(end);
    }
    std::string bytes;
    ASSERT_TRUE(GameAppTrackNode::archiveTrackSection(_world.get(), bytes));
    const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes.data());
    // For six pieces the items take 6 x 268 = 1608 bytes, so the links start at 52 + 1608 = 1660,
    // and their 48 bytes bring the total at offset 4 to 1708.
    const uint32_t expected[9] = {(uint32_t)tagOf("Trck"), 52 + 6 * 268 + 48, 52, 6, 52, 6 * 268, 6, 52 + 6 * 268, 48};
    for (int i = 0; i < 9; i++) EXPECT_EQ(expected[i], getInt(p + 4 * i)) << i;
    // Piece 0's end 0 names the last piece; every other pair its neighbours.
    for (int i = 0; i < 6; i++) {
        // For piece 0 this gives 5 and 1, for piece 5 it gives 4 and 0. Adding 5 instead of
        // subtracting 1 keeps the remainder from going negative at piece 0.
        EXPECT_EQ((uint32_t)((i + 5) % 6), getInt(p + 52 + 6 * 268 + 8 * i)) << i;
        EXPECT_EQ((uint32_t)((i + 1) % 6), getInt(p + 52 + 6 * 268 + 8 * i + 4)) << i;
    }

    _world->deleteAllNodes();
    ASSERT_TRUE(livePieces().empty());
    ASSERT_TRUE(read(bytes));
    std::vector<GameAppTrackNode *> back = livePieces();
    ASSERT_EQ(6u, back.size());
    // Piece i of the list is compared with item i, so this also checks that the reader makes
    // pieces in item order. Links are compared as pointers among the new pieces, and each piece's
    // far end must be back within a hundredth.
    for (size_t i = 0; i < 6; i++) {
        EXPECT_EQ(back[(i + 5) % 6], back[i]->getLinkedTrack(0)) << i;
        EXPECT_EQ(back[(i + 1) % 6], back[i]->getLinkedTrack(1)) << i;
        GLKVector3 end;
        ASSERT_TRUE(BPRailwayTrack::getEndWorldPosition(back[i], 1, &end));
        EXPECT_V3_NEAR(ends[i], end, 0.01);
    }
    // The reader rebuilt the proxies: the closed line has one, keyed by its
    // first piece, which draws it in play.
    std::vector<BPRailwayTrackProxy *> proxies;
    ASSERT_EQ(1, BPRailwayTrackProxy::getProxies(proxies));
    EXPECT_EQ(back[0], proxies[0]->getProxyFirstTrack());
    std::string again;
    ASSERT_TRUE(GameAppTrackNode::archiveTrackSection(_world.get(), again));
    EXPECT_EQ(bytes, again);
}

// Lines longer than the writer takes in one go, open and closed, written
// after bytes the buffer already holds: those stay, and every piece's item
// and link pair follows in list order.
TEST_F(TrackSection, LongLinesAreWrittenWholeAfterWhatTheBufferHolds) {
    struct Case {
        const char *name;
        int pieces;
        bool closed;
    };
    // The lengths sit just below, at and just above 64, and a little over twice 64, so that a line
    // is cut at different places, including a closed one whose last piece links back to the first.
    const Case cases[] = {
        {"63, open", 63, false}, {"64, open", 64, false}, {"65, closed", 65, true}, {"130, closed", 130, true}};
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _world->deleteAllNodes();
        ASSERT_TRUE(livePieces().empty());
        const uint32_t n = (uint32_t)c.pieces;
        std::vector<GameAppTrackNode *> line;
        for (uint32_t i = 0; i < n; i++) {
            line.push_back(add(GameAppTrackNode::createTrackNode(0)));
            if (i > 0) {
                // Only end 0 is linked by hand. The pair check at the end of the loop expects end
                // 1 of the piece before to name this piece, so the call has to set both sides of
                // the link.
                ASSERT_TRUE(line[i]->linkTrack(0, line[i - 1]));
            }
        }
        if (c.closed) {
            ASSERT_TRUE(line[0]->linkTrack(0, line[n - 1]));
        }

        // The writer must append. For 63 pieces the result is 4 + 52 + 63 x 276 = 17444 bytes, and
        // the first four are still the text put in here.
        std::string bytes = "held";
        ASSERT_TRUE(GameAppTrackNode::archiveTrackSection(_world.get(), bytes));
        ASSERT_EQ(4 + 52 + n * (268 + 8), bytes.size());
        EXPECT_EQ("held", bytes.substr(0, 4));
        // Skips the held bytes. Offsets stored in the header count from the start of the section,
        // not of the buffer, so the item offset is still 52 with four bytes in front.
        const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes.data()) + 4;
        const uint32_t expected[9] = {(uint32_t)tagOf("Trck"), 52 + n * (268 + 8), 52, n, 52, n * 268, n,
                                      52 + n * 268,           n * 8};
        for (int i = 0; i < 9; i++) EXPECT_EQ(expected[i], getInt(p + 4 * i)) << i;
        // The header ends in 16 bytes that no field uses; they are written as zero, which keeps
        // repeated saves comparable byte for byte.
        for (int i = 36; i < 52; i++) EXPECT_EQ(0, p[i]) << i;
        for (uint32_t i = 0; i < n; i++) {
            // Each item in the section must be exactly what the piece writes on its own, so
            // archiveItem and the section writer can't drift apart in layout or contents.
            std::string item;
            ASSERT_TRUE(line[i]->archiveItem(item));
            EXPECT_EQ(item, bytes.substr(4 + 52 + 268 * (size_t)i, 268)) << i;
            const uint8_t *pair = p + 52 + n * 268 + 8 * i;
            // At the two tips of the line the neighbour is none when open and the opposite tip
            // when closed: with 65 pieces closed, piece 0 names 64 and piece 64 names 0. Between
            // the tips it is simply the number before and the number after.
            EXPECT_EQ(i > 0 ? i - 1 : c.closed ? n - 1 : kNone, getInt(pair)) << i;
            EXPECT_EQ(i + 1 < n ? i + 1 : c.closed ? 0 : kNone, getInt(pair + 4)) << i;
        }
    }
}

// Covers the older item form twice: first the conversion function alone, field by field, then a
// section holding such an item, which the reader must convert by itself.
TEST_F(TrackSection, OlderItemsAreConverted) {
    // One 84-byte arc item: centre (0, 0, -20), start (0, 0, 0), sweep pi/2.
    std::string bytes(52, '\0');
    // The header is filled by hand because section() assumes 268-byte items. One item with an item
    // table of 84 bytes gives 84 bytes an item, which is how this section differs from a current
    // one; the links then start at 52 + 84 = 136.
    uint8_t *header = reinterpret_cast<uint8_t *>(&bytes[0]);
    putInt(header, (uint32_t)tagOf("Trck"));
    putInt(header + 8, 52);
    putInt(header + 12, 1);
    putInt(header + 16, 52);
    putInt(header + 20, 84);
    putInt(header + 24, 1);
    putInt(header + 28, 52 + 84);
    putInt(header + 32, 8);
    uint8_t old[84];
    olderArcItem(old, V3(0, 0, -20));
    bytes.append(reinterpret_cast<const char *>(old), 84);
    uint8_t links[8];
    putInt(links, 0xFFFFFFFFu);
    putInt(links + 4, 0xFFFFFFFFu);
    bytes.append(reinterpret_cast<const char *>(links), 8);

    uint8_t converted[268];
    // The tag moves from byte 0 to byte 4, and the four kinds at 40 to 52 come out as 0. The
    // single 3.0 at byte 80 of the older item lands in two fields, 196 and 200. The buffer is not
    // cleared beforehand, so the zeros checked here must be written by the conversion.
    GameAppTrackNode::convertOldTrackItem(old, converted);
    EXPECT_EQ(0u, getInt(converted));
    EXPECT_EQ((uint32_t)tagOf("trk1"), getInt(converted + 4));
    EXPECT_EQ(0u, getInt(converted + 40));
    EXPECT_EQ(0u, getInt(converted + 44));
    EXPECT_EQ(0u, getInt(converted + 48));
    EXPECT_EQ(0u, getInt(converted + 52));
    EXPECT_FLOAT_EQ(1.0f, getFloat(converted + 180));
    EXPECT_FLOAT_EQ(3.0f, getFloat(converted + 196));
    EXPECT_FLOAT_EQ(3.0f, getFloat(converted + 200));

    ASSERT_TRUE(read(bytes));
    std::vector<GameAppTrackNode *> back = livePieces();
    ASSERT_EQ(1u, back.size());
    EXPECT_EQ(0, back[0]->getBridgeType());
    EXPECT_EQ(0, back[0]->getTunnelType());
    // The cast fails unless the piece got a circular path, so the item's tag is checked here along
    // with its axis and radius.
    auto *circle = dynamic_cast<CGLESCirclePath *>(back[0]->getPath());
    ASSERT_NE(nullptr, circle);
    EXPECT_V3_NEAR(V3(0, 1, 0), circle->getAxis(), 1e-6);
    EXPECT_FLOAT_EQ(20.0f, circle->getRadius());
}

// Link numbers refer to places in the stored table, not to the pieces made. Items 1 and 2 make
// nothing, so link 3 of item 0 has to find the second live piece; a reader that renumbered before
// linking would lose it. Kind 1 makes a lap counter from a "trk5" item but is refused on "trk0".
TEST_F(TrackSection, KindsAndTagsDecideWhatIsMade) {
    // Item 1 ("trk0" lap counter) and item 2 (unknown tag) are skipped; the
    // others keep their links across them.
    std::vector<uint8_t> a = bezierItem(V3(0, h, 0), V3(10, h, 0));
    std::vector<uint8_t> refused = item("trk0", 1);
    std::vector<uint8_t> unknown = item("trk9", 0);
    std::vector<uint8_t> lap = bezierItem(V3(10, h, 0), V3(20, h, 0), 1);
    ASSERT_TRUE(read(section({a, refused, unknown, lap}, {{-1, 3}, {0, 2}, {1, 3}, {0, -1}})));
    std::vector<GameAppTrackNode *> back = livePieces();
    ASSERT_EQ(2u, back.size());
    EXPECT_STREQ("GameAppTrackNode", back[0]->getClassName());
    EXPECT_STREQ("GameAppLapCounterTrackNode", back[1]->getClassName());
    EXPECT_EQ(back[1], back[0]->getLinkedTrack(1));
    EXPECT_EQ(back[0], back[1]->getLinkedTrack(0));
}

// Byte 12 is the y of the item's position. Reading adds it to the points and leaves the node at
// height 0: points at 0 with a stored height of 2 end up at 2, so the piece lies in the same place
// but its height is kept in one spot only.
TEST_F(TrackSection, StoredHeightGoesIntoTheControlPoints) {
    std::vector<uint8_t> raisedItem = bezierItem(V3(0, 0, 0), V3(10, 0, 0));
    putFloat(raisedItem.data() + 12, 2.0f);
    ASSERT_TRUE(read(section({raisedItem}, {{-1, -1}})));
    std::vector<GameAppTrackNode *> back = livePieces();
    ASSERT_EQ(1u, back.size());
    EXPECT_FLOAT_EQ(0.0f, back[0]->getPosition().y);
    GLKVector3 p[4];
    dynamic_cast<CGLESBezierPath *>(back[0]->getPath())->getControlPoints(p[0], p[1], p[2], p[3]);
    for (const GLKVector3 &point : p) EXPECT_FLOAT_EQ(2.0f, point.y);
}

TEST_F(TrackSection, ReadPiecesPickByTheShapeTheyWereLevelledTo) {
    // A line of three whose joints miss by a little and whose middle piece is
    // raised at both ends: levelling moves the ends and heights of every
    // piece after it is read, and its pick outlines must follow.
    std::vector<uint8_t> middle = bezierItem(V3(10.2f, 1.0f, 0), V3(20, 1.0f, 0.3f));
    ASSERT_TRUE(read(section({bezierItem(V3(0, 0, 0), V3(10, 0, 0)), middle, bezierItem(V3(20.1f, 0, 0), V3(30, 0, 0))},
                             {{-1, 1}, {0, 2}, {1, -1}})));
    std::vector<GameAppTrackNode *> back = livePieces();
    ASSERT_EQ(3u, back.size());
    GLKVector3 joint, start;
    ASSERT_TRUE(BPRailwayTrack::getEndWorldPosition(back[0], 1, &joint));
    ASSERT_TRUE(BPRailwayTrack::getEndWorldPosition(back[1], 0, &start));
    EXPECT_V3_NEAR(joint, start, 1e-4);
    // Guards the test itself: the start was stored at x 10.2 and must have moved by more than 0.1
    // towards the first piece's end at 10. Without a real move the outline comparison that follows
    // would pass even if outlines were never refreshed.
    ASSERT_GT(std::fabs(start.x - 10.2f), 0.1f) << "the middle piece was not reshaped";
    for (GameAppTrackNode *piece : back) {
        // The outlines are copied before rebuildGeometry, since the rebuild replaces what the
        // piece holds. Rebuilding from the final path must then change nothing, hence the
        // tolerance of 0.0: any difference means that the reader left outlines from before the
        // levelling. Of the triangles only the number is compared.
        std::vector<std::vector<GLKVector3>> outlines, triangles;
        for (int part = 0; part < 3; part++) {
            outlines.push_back(piece->getPartOutlinePoints(part));
            triangles.push_back(piece->getPartTriangleList(part));
        }
        ASSERT_FALSE(outlines[0].empty());
        piece->rebuildGeometry();
        for (int part = 0; part < 3; part++) {
            SCOPED_TRACE(part);
            const std::vector<GLKVector3> &now = piece->getPartOutlinePoints(part);
            ASSERT_EQ(now.size(), outlines[(size_t)part].size());
            for (size_t i = 0; i < now.size(); i++) EXPECT_V3_NEAR(now[i], outlines[(size_t)part][i], 0.0);
            EXPECT_EQ(piece->getPartTriangleList(part).size(), triangles[(size_t)part].size());
        }
    }
}

// A "trk0" item keeps its two ends at bytes 116 and 128, while the "trk5" item written back has
// its first and last control points at 104 and 140. The ends must lie where they were, although
// tag and offsets change.
TEST_F(TrackSection, LinesAreRewrittenAsBeziers) {
    std::vector<uint8_t> lineItem = item("trk0", 0);
    putVector(lineItem.data() + 116, -10, h, 0);
    putVector(lineItem.data() + 128, 10, h, 0);
    ASSERT_TRUE(read(section({lineItem}, {{-1, -1}})));
    std::vector<GameAppTrackNode *> back = livePieces();
    ASSERT_EQ(1u, back.size());
    // A stored line is swept upright; a factory piece is not.
    EXPECT_TRUE(back[0]->isUprightFrame());
    // This piece is made only for the comparison and never enters the world, so keep holds it for
    // the fixture. It must come after livePieces was read, or it could be counted among the pieces
    // read.
    EXPECT_FALSE(keep(GameAppTrackNode::createTrackNode(0))->isUprightFrame());
    std::string out;
    ASSERT_TRUE(back[0]->archiveItem(out));
    const uint8_t *p = reinterpret_cast<const uint8_t *>(out.data());
    EXPECT_EQ((uint32_t)tagOf("trk5"), getInt(p + 4));
    EXPECT_V3_NEAR(V3(-10, h, 0), V3(getFloat(p + 104), getFloat(p + 108), getFloat(p + 112)), 1e-4);
    EXPECT_V3_NEAR(V3(10, h, 0), V3(getFloat(p + 140), getFloat(p + 144), getFloat(p + 148)), 1e-4);
}

// For every type the class of the path, the position and three samples of the path (start, middle
// and end) must survive. They are all copied out before deleteAllNodes, because the piece and its
// path are gone after it. The position has y 0, so no height moves into the points and it can be
// compared directly.
TEST_F(TrackSection, SplinesAndArcsComeBackWithTheirPaths) {
    for (int type : {4, 16, 2, 3}) {
        SCOPED_TRACE(type);
        GameAppTrackNode *piece = add(GameAppTrackNode::createTrackNode(type));
        piece->setPosition(3.0f, 0.0f, -4.0f);
        const std::string pathClass = piece->getPath()->getClassName();
        const float end = piece->getPath()->getEndTime();
        GLKVector3 at[3];
        for (int i = 0; i < 3; i++) at[i] = piece->getPath()->getTimePosition(end * (float)i / 2);
        std::string bytes;
        ASSERT_TRUE(GameAppTrackNode::archiveTrackSection(_world.get(), bytes));
        _world->deleteAllNodes();
        ASSERT_TRUE(read(bytes));
        std::vector<GameAppTrackNode *> back = livePieces();
        ASSERT_EQ(1u, back.size());
        EXPECT_EQ(pathClass, back[0]->getPath()->getClassName());
        EXPECT_V3_NEAR(V3(3, 0, -4), back[0]->getPosition(), 1e-5);
        for (int i = 0; i < 3; i++) {
            EXPECT_V3_NEAR(at[i], back[0]->getPath()->getTimePosition(end * (float)i / 2), 0.01);
        }
        // Stricter than the samples, which allow a hundredth: writing the piece that was read must
        // give the first bytes again, so repeated saves do not make it creep.
        std::string again;
        ASSERT_TRUE(GameAppTrackNode::archiveTrackSection(_world.get(), again));
        EXPECT_EQ(bytes, again);
        _world->deleteAllNodes();
    }
}

// Damages one good section in one way at a time. A bad header or item table must make nothing at
// all, while a bad link table costs just the links, since the pieces themselves can still be read.
TEST_F(TrackSection, BrokenTablesMakeNothing) {
    const std::string good = section({bezierItem(V3(0, h, 0), V3(10, h, 0))}, {{-1, -1}});
    struct Case {
        const char *name;
        int offset;
        uint32_t value;
        size_t length;
    };
    // An offset of -1 leaves the header as it is and a length of 0 leaves the size as it is. Both
    // large counts, multiplied by 268, go beyond 32 bits, so a size check done in 32-bit
    // arithmetic could wrap and let them through. The last row cuts the item one byte short of its
    // 268.
    const Case cases[] = {
        {"short", -1, 0, 51},
        {"tag", 0, (uint32_t)tagOf("Trak"), 0},
        {"header size", 8, 51, 0},
        {"no items", 12, 0, 0},
        {"negative count", 12, 0xFFFFFFFFu, 0},
        {"huge count", 12, 0x7FFFFFFFu, 0},
        {"item size above", 20, 269, 0},
        {"item size below", 20, 267, 0},
        {"items past the end", 16, 60, 0},
        {"links past the end", 28, 0x7FFFFFF0u, 0},
        {"truncated", -1, 0, 52 + 268 - 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        if (c.offset >= 0) putInt(reinterpret_cast<uint8_t *>(&bytes[0]) + c.offset, c.value);
        if (c.length > 0) bytes.resize(c.length);
        const bool ok = read(bytes);
        // The one case that succeeds is picked by its name, so the text here and in the table must
        // be changed together.
        if (std::string(c.name) == "links past the end") {
            // The item is whole; only the links outside are dropped.
            EXPECT_TRUE(ok);
            EXPECT_EQ(1u, livePieces().size());
        } else {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(livePieces().empty());
        }
        // Run after refused cases as well: a piece left by one case would be counted in the next.
        _world->deleteAllNodes();
    }
}

// The middle piece runs from -700 to 700, 1400 units against the limit of 1000. Its refusal must
// not fail the section, so read still returns true with two pieces. The logged line is matched in
// full, with its newline, so rewording it in the reader breaks this test.
TEST_F(TrackSection, APieceTooLongIsRefusedWithALineAndTheRestOpens) {
    const std::string bytes = section({bezierItem(V3(0, h, 0), V3(10, h, 0)), bezierItem(V3(-700, h, 0), V3(700, h, 0)),
                                       bezierItem(V3(10, h, 0), V3(20, h, 0))},
                                      {{-1, 2}, {-1, -1}, {0, -1}});
    LogCapture::Start();
    EXPECT_TRUE(read(bytes));
    const std::string log = LogCapture::Stop();
    EXPECT_EQ(2u, livePieces().size());
    EXPECT_NE(std::string::npos, log.find("Error GameAppTrackNode::unarchiveItem track piece trk5 is longer than 1000 "
                                          "units\n"))
        << log;
}

// An older arc whose centre lies straight above its start, or on it, has no
// level way out: it is refused with a line saying so, and the rest opens.
TEST_F(TrackSection, AnOlderArcWithNoLevelWayOutIsRefusedWithALine) {
    // Both centres share x and z with the start at the origin, one 8 above it and one on it, so
    // there is no horizontal direction from centre to start.
    for (const GLKVector3 centre : {V3(0, 8, 0), V3(0, 0, 0)}) {
        SCOPED_TRACE(centre.y);
        uint8_t old[84];
        olderArcItem(old, centre);
        std::vector<uint8_t> arc(268);
        // Conversion itself does not refuse the arc; that happens when the item is read.
        // Converting here gives 268 bytes, so the arc can share a section with a good "trk5"
        // piece, which must still open.
        GameAppTrackNode::convertOldTrackItem(old, arc.data());
        LogCapture::Start();
        EXPECT_TRUE(read(section({bezierItem(V3(0, h, 0), V3(10, h, 0)), arc}, {{-1, -1}, {-1, -1}})));
        const std::string log = LogCapture::Stop();
        EXPECT_EQ(1u, livePieces().size());
        EXPECT_NE(std::string::npos, log.find("Error GameAppTrackNode::unarchiveItem track piece trk1 has its centre "
                                              "straight above, below or on its start\n"))
            << log;
        _world->deleteAllNodes();
    }
}

// Sections the game did not write: read, written, read and written again,
// the two writes are the same bytes.
TEST_F(TrackSection, ASectionReachesAFixedPointAfterOneSave) {
    auto line = [](GLKVector3 a, GLKVector3 b) {
        std::vector<uint8_t> bytes = item("trk0", 0);
        putVector(bytes.data() + 116, a.x, a.y, a.z);
        putVector(bytes.data() + 128, b.x, b.y, b.z);
        return bytes;
    };
    // Takes the item by value and returns the changed copy, so a case can alter some bytes of an
    // item inside the table without touching the one it was made from.
    auto with = [](std::vector<uint8_t> bytes, const std::function<void(uint8_t *)> &change) {
        change(bytes.data());
        return bytes;
    };
    // Sets the y of the stored position and leaves the points alone, so reading has to carry the
    // height over into the points before it compares the joint of two such pieces.
    auto raisedAt = [](std::vector<uint8_t> bytes, float y) {
        putFloat(bytes.data() + 12, y);
        return bytes;
    };
    struct Case {
        const char *name;
        std::string bytes;
    };
    // Each case needs some repair on reading: ends to snap, heights to move, or links to sort out.
    // In the one whose links disagree, piece 1 names piece 2 at both ends and piece 2 names piece
    // 0 at both, so no link is simply mutual along the line.
    const Case cases[] = {
        {"free ends a little apart",
         section({bezierItem(V3(0, h, 0), V3(10, h, 0)), bezierItem(V3(10.05f, h, 0.03f), V3(20, h, 4))},
                 {{-1, -1}, {-1, -1}})},
        {"a chain of free ends a little apart",
         section({bezierItem(V3(0, h, 0), V3(10, h, 0)), bezierItem(V3(10.1f, h, 0), V3(20, h, 3)),
                  bezierItem(V3(20.1f, h, 3.1f), V3(30, h, 9)), bezierItem(V3(30.05f, h, 9), V3(35, h, 20))},
                 {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}})},
        {"a ring of two free pieces",
         section({bezierItem(V3(0, h, 0), V3(10, h, 10)), bezierItem(V3(10.1f, h, 10), V3(0.1f, h, 0.1f))},
                 {{-1, -1}, {-1, -1}})},
        {"linked ends apart",
         section({bezierItem(V3(0, h, 0), V3(10, h, 0)), bezierItem(V3(10.3f, h, 0.2f), V3(20, h, 4))},
                 {{-1, 1}, {0, -1}})},
        {"links that disagree",
         section({bezierItem(V3(0, h, 0), V3(10, h, 0)), bezierItem(V3(10, h, 0), V3(20, h, 4)),
                  bezierItem(V3(20, h, 4), V3(30, h, 0))},
                 {{2, 1}, {2, 2}, {0, 0}})},
        {"raised pieces linked",
         section({raisedAt(bezierItem(V3(0, h, 0), V3(10, h, 0)), 3.0f),
                  raisedAt(bezierItem(V3(10, h, 0), V3(20, h, 4)), 1.0f)},
                 {{-1, 1}, {0, -1}})},
        {"a line whose last free end snaps its first",
         section({with(bezierItem(V3(-22.8394f, h, 11.6915f), V3(-18.6268f, 2.6048f, 10.7259f)),
                       [](uint8_t *b) { putFloat(b + 8, -4.2772f); }),
                  line(V3(-18.7886f, 2.6048f, 10.4456f), V3(-28.0382f, h, 18.1061f)),
                  line(V3(-27.7886f, h, 17.8692f), V3(-43.8068f, h, 27.8717f)),
                  bezierItem(V3(-43.8147f, h, 27.6241f), V3(-25.3082f, h, 17.7915f))},
                 {{-1, -1}, {0, 2}, {1, 3}, {2, -1}})},
        {"a row of touching free pieces far from the origin", [&] {
             std::vector<std::vector<uint8_t>> row;
             // Straights whose handles meet in the middle, as the game makes them.
             for (int i = 0; i < 40; i++) {
                 // Every piece has the same points, from -2.5 to 2.5, and differs only in its
                 // position. Piece 0 spans x -602.5 to -597.5 and piece 1 goes on from -597.5, so
                 // the ends touch without being linked. At this distance neighbouring floats are
                 // about 0.00006 apart, which makes rounding in the joints show.
                 row.push_back(bezierItem(V3(-2.5f, h, 0), V3(2.5f, h, 0)));
                 putVector(row.back().data() + 116, 0.0f, h, 0.0f);
                 putVector(row.back().data() + 128, 0.0f, h, 0.0f);
                 putVector(row.back().data() + 8, -600.0f + 5.0f * (float)i, 0.0f, -600.0f);
             }
             return section(row, std::vector<std::pair<int, int>>(row.size(), {-1, -1}));
         }()},
        {"linked free pieces far out, their ends a few last bits apart", [&] {
             std::vector<std::vector<uint8_t>> chain;
             // The ends miss by around 0.0001, for example 10.3 against 10.30012. The position
             // adds 1433.3 to x, where neighbouring floats are about 0.00012 apart, so the gaps
             // are of the size of the rounding itself. A reader that closed them anew on each pass
             // would change the bytes each time.
             const GLKVector3 at[4][2] = {{V3(0, h, 0), V3(10.3f, h, 0.7f)},
                                          {V3(10.30012f, h, 0.70006f), V3(21.7f, h, 3.1f)},
                                          {V3(21.69991f, h, 3.10013f), V3(30.9f, h, 9.7f)},
                                          {V3(30.90008f, h, 9.69993f), V3(37.3f, h, 21.1f)}};
             for (const auto &ends : at) {
                 chain.push_back(bezierItem(ends[0], ends[1]));
                 putVector(chain.back().data() + 8, 1433.3f, 0.0f, -1411.7f);
             }
             return section(chain, {{-1, 1}, {0, 2}, {1, 3}, {2, -1}});
         }()},
        {"the same pieces turned", [&] {
             std::vector<std::vector<uint8_t>> chain;
             const GLKVector3 at[4][2] = {{V3(0, h, 0), V3(10.3f, h, 0.7f)},
                                          {V3(10.30012f, h, 0.70006f), V3(21.7f, h, 3.1f)},
                                          {V3(21.69991f, h, 3.10013f), V3(30.9f, h, 9.7f)},
                                          {V3(30.90008f, h, 9.69993f), V3(37.3f, h, 21.1f)}};
             // A turn of 37 degrees about the vertical.
             const GLKQuaternion turn = GLKQuaternionMakeWithAngleAndAxis(0.6457718f, 0, 1, 0);
             for (const auto &ends : at) {
                 chain.push_back(bezierItem(ends[0], ends[1]));
                 putVector(chain.back().data() + 8, 1433.3f, 0.0f, -1411.7f);
                 // The rotation takes bytes 20 to 35, with w last. Turning the points into the
                 // world and back rounds them once more than in the case before, which is why the
                 // same chain is tried again with a turn.
                 putVector(chain.back().data() + 20, turn.x, turn.y, turn.z);
                 putFloat(chain.back().data() + 32, turn.w);
             }
             return section(chain, {{-1, 1}, {0, 2}, {1, 3}, {2, -1}});
         }()},
        {"lines at heights",
         section({line(V3(0, 2, 0), V3(10, 3, 0)), line(V3(10.1f, 1, 0), V3(20, h, 5)), line(V3(20, 5, 5), V3(30, 0, 0))},
                 {{-1, 1}, {0, -1}, {-1, -1}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first write may differ from the bytes given, since reading repairs them; only the
        // two writes are compared. The world is emptied before the second read so that it starts
        // from the written bytes alone, with no older piece near enough to snap to.
        ASSERT_TRUE(read(c.bytes));
        std::string first;
        ASSERT_TRUE(GameAppTrackNode::archiveTrackSection(_world.get(), first));
        _world->deleteAllNodes();
        ASSERT_TRUE(read(first));
        std::string second;
        ASSERT_TRUE(GameAppTrackNode::archiveTrackSection(_world.get(), second));
        _world->deleteAllNodes();
        EXPECT_EQ(first.size(), second.size());
        // Goes in steps of 4 because the fields are 32-bit, so the reported byte is the start of a
        // field: 424 would be 52 + 268 + 104, the x of piece 1's first control point. It stops at
        // the first difference, as one moved joint changes many fields after it.
        for (size_t i = 0; i < std::min(first.size(), second.size()); i += 4) {
            if (first.compare(i, 4, second, i, 4) != 0) {
                ADD_FAILURE() << "first difference at byte " << i;
                break;
            }
        }
    }
}

// A joint of linked pieces is read as written unless the read must change
// it: a joint below the minimum height is raised, and a joint next to an end
// the read draws onto another piece's follows that end. Pieces taken out of
// a raised ring leave a line whose joints stand a little apart (a height edit
// changes a piece's length, and so where its path ends): those stay apart,
// as they do in the ring, so the line reads back as it was.
TEST_F(TrackSection, AReadMovesOnlyTheJointsItMust) {
    struct Case {
        const char *name;
        std::vector<std::vector<uint8_t>> items;
        std::vector<std::pair<int, int>> links;
        std::vector<int> asWritten;              // pieces whose control points stay as written
        std::vector<std::pair<int, int>> joined; // (a, b): a's end 1 lies on b's end 0
    };
    // In the first case the joints stand 0.3 apart, such as 28 against 27.7, and all points must
    // stay. In the second, the joint at 0.1 must come up, in both pieces alike. In the third,
    // piece 1 starts about 0.05 from piece 0's free end and moves onto it, so its joint with piece
    // 2, 9.5 against 9.4, must close as well.
    const Case cases[] = {
        {"a raised line with its joints a little apart",
         {bezierItem(V3(0, 8, 0), V3(28, 8, 0)), bezierItem(V3(27.7f, 8, 0), V3(55.7f, 3, 0)),
          bezierItem(V3(55.4f, 3, 0.01f), V3(83.4f, 3, 0)), bezierItem(V3(83.1f, 3.0005f, 0), V3(111, 5.5f, 9))},
         {{-1, 1}, {0, 2}, {1, 3}, {2, -1}},
         {0, 1, 2, 3},
         {}},
        {"a joint below the minimum height",
         {bezierItem(V3(0, h, 0), V3(10, 0.1f, 0)), bezierItem(V3(10, 0.1f, 0), V3(20, h, 4))},
         {{-1, 1}, {0, -1}},
         {},
         {{0, 1}}},
        {"a free end drawn onto a line's first end, the line's next joint after it",
         {bezierItem(V3(-20, h, 0), V3(0, h, 0)), bezierItem(V3(0.05f, h, 0.02f), V3(9.5f, h, 3)),
          bezierItem(V3(9.4f, h, 3), V3(20, h, 10))},
         {{-1, -1}, {-1, 2}, {1, -1}},
         {0},
         {{1, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(read(section(c.items, c.links)));
        const std::vector<GameAppTrackNode *> back = livePieces();
        ASSERT_EQ(back.size(), c.items.size());
        for (int i : c.asWritten) {
            const auto *bezier = dynamic_cast<const CGLESBezierPath *>(back[(size_t)i]->getPath());
            ASSERT_NE(bezier, nullptr);
            GLKVector3 p[4];
            bezier->getControlPoints(p[0], p[1], p[2], p[3]);
            for (int k = 0; k < 4; k++) {
                SCOPED_TRACE("piece " + std::to_string(i) + ", control point " + std::to_string(k));
                // Compares with the stored floats directly: control point k starts at byte 104 +
                // 12 x k, so k = 3 is the end at 140. This works because these items leave their
                // position unset; a stored height would have moved into the points.
                const uint8_t *written = c.items[(size_t)i].data() + 104 + 12 * k;
                EXPECT_V3_NEAR(V3(getFloat(written), getFloat(written + 4), getFloat(written + 8)), p[k], 1e-6f);
            }
        }
        for (const auto &[a, b] : c.joined) {
            GLKVector3 last, first;
            ASSERT_TRUE(BPRailwayTrack::getEndWorldPosition(back[(size_t)a], 1, &last));
            ASSERT_TRUE(BPRailwayTrack::getEndWorldPosition(back[(size_t)b], 0, &first));
            // Uses the railway's own test for two ends being on one point, not a tolerance chosen
            // here, so the joint counts as closed exactly when the track code says so. The height
            // check after it leaves a millionth for rounding.
            EXPECT_TRUE(BPRailwayTrack::liesOnPoint(first, last))
                << "piece " << a << " ends at " << last.x << ", " << last.y << ", " << last.z << "; piece " << b
                << " starts at " << first.x << ", " << first.y << ", " << first.z;
            EXPECT_GE(last.y, BPRailwayTrack::getMinimumHeight() - 1e-6f);
        }
        _world->deleteAllNodes();
    }
}

// Tests items one at a time. The pieces are constructed straight from bytes and held through keep,
// with no world and no neighbours, so nothing is snapped or levelled after the item is read.
class TrackItem : public TrackPieceTest {
protected:
    static void putQuaternion(uint8_t *p, float x, float y, float z, float w) {
        putVector(p, x, y, z);
        putFloat(p + 12, w);
    }
    static std::vector<uint8_t> freeItem(GLKVector3 a, GLKVector3 b) {
        std::vector<uint8_t> bytes = item("trk5", 0);
        putVector(bytes.data() + 104, a.x, a.y, a.z);
        putVector(bytes.data() + 116, (2 * a.x + b.x) / 3, a.y, (2 * a.z + b.z) / 3);
        putVector(bytes.data() + 128, (a.x + 2 * b.x) / 3, b.y, (a.z + 2 * b.z) / 3);
        putVector(bytes.data() + 140, b.x, b.y, b.z);
        return bytes;
    }
    static std::vector<uint8_t> lineItem(GLKVector3 a, GLKVector3 b) {
        std::vector<uint8_t> bytes = item("trk0", 0);
        putVector(bytes.data() + 116, a.x, a.y, a.z);
        putVector(bytes.data() + 128, b.x, b.y, b.z);
        return bytes;
    }
    // The number of points is at byte 104 and the points follow from 108. A 268-byte item has room
    // for 13 of them, as 108 + 13 x 12 = 264; nothing here checks that, so callers must stay
    // within it.
    static std::vector<uint8_t> splineItem(const std::vector<GLKVector3> &points) {
        std::vector<uint8_t> bytes = item("trk4", 0);
        putInt(bytes.data() + 104, (uint32_t)points.size());
        for (size_t i = 0; i < points.size(); i++) {
            putVector(bytes.data() + 108 + 12 * i, points[i].x, points[i].y, points[i].z);
        }
        return bytes;
    }
    // A quarter arc of radius 20 as the game writes it.
    std::vector<uint8_t> arcItem() {
        // The bytes come from the writer, not from offsets set by hand, so the arc cases start
        // from an item that is right in every field. The check inside is an EXPECT because ASSERT
        // can't be used in a function that returns a value.
        GameAppTrackNode *arc = keep(GameAppTrackNode::createArcTrackNode(V3(0, 0, 0), V3(1, 0, 0), 20.0f, 1.5707964f));
        std::string bytes;
        EXPECT_TRUE(arc->archiveItem(bytes));
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
};

// What a layout, an item file or a paste holds: a piece is made only when its
// pose and points are numbers inside the world and it is at most 1000 long.
TEST_F(TrackItem, PiecesOutsideTheWorldOrTooLongAreRefused) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto with = [](std::vector<uint8_t> bytes, const std::function<void(uint8_t *)> &change) {
        change(bytes.data());
        return bytes;
    };
    const std::vector<uint8_t> free = freeItem(V3(0, h, 0), V3(10, h, 0));
    const std::vector<uint8_t> arc = arcItem();
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        bool made;
    };
    // Lengths of 990 and 1400 stand on either side of the limit of 1000. The line from -3e38 to
    // 3e38 has ends that are valid floats, but their difference overflows to infinity, so a length
    // check must refuse that too. The arc of a hundred turns stays near its centre and fails by
    // length alone: 628 radians x 20 is 12560.
    const Case cases[] = {
        {"a free piece 10 long", free, true},
        {"a free piece 990 long", freeItem(V3(-495, h, 0), V3(495, h, 0)), true},
        {"a free piece 1400 long", freeItem(V3(-700, h, 0), V3(700, h, 0)), false},
        {"a free piece 100000 long", freeItem(V3(-50000, h, 0), V3(50000, h, 0)), false},
        {"a handle near the float range", with(free, [](uint8_t *b) { putVector(b + 116, 3e38f, h, 0); }), false},
        {"a position outside the world", with(free, [](uint8_t *b) { putVector(b + 8, 0, 0, 1e6f); }), false},
        {"a position near the float range", with(free, [](uint8_t *b) { putVector(b + 8, 3.4e38f, 0, 0); }), false},
        {"a position not a number", with(free, [&](uint8_t *b) { putVector(b + 8, nan, 0, 0); }), false},
        {"a scale not a number", with(free, [&](uint8_t *b) { putFloat(b + 36, inf); }), false},
        {"a scale that carries the piece out", with(free, [](uint8_t *b) { putFloat(b + 36, 1e6f); }), false},
        {"a line 10 long", lineItem(V3(0, h, 0), V3(10, h, 0)), true},
        {"a line between the float range's ends", lineItem(V3(-3e38f, h, 0), V3(3e38f, h, 3e38f)), false},
        {"a spline through the world", splineItem({V3(0, h, 0), V3(10, h, 5), V3(20, h, 0)}), true},
        {"a spline through a far point", splineItem({V3(0, h, 0), V3(1e5f, h, 5), V3(20, h, 0)}), false},
        {"a spline through a point at z 7.6e22",
         splineItem({V3(-20, h, 10), V3(-10, h, 9), V3(0, h, 7.6e22f), V3(10, h, -9)}), false},
        {"a spline through a point at x -3.4e38", splineItem({V3(0, h, 0), V3(-3.4e38f, h, 5), V3(20, h, 0)}), false},
        {"a quarter arc", arc, true},
        {"an arc rising 5000", with(arc, [](uint8_t *b) { putFloat(b + 196, 5000.0f); }), false},
        {"an arc of a hundred turns", with(arc, [](uint8_t *b) { putFloat(b + 192, 628.0f); }), false},
        {"an arc of radius 1e30", with(arc, [](uint8_t *b) { putFloat(b + 188, 1e30f); }), false},
    };
    for (const Case &c : cases) {
        // A constructor can't report failure, so a refused item still gives an object, just
        // without a path. Code that builds pieces this way has to check getPath before using them.
        GameAppTrackNode *piece = keep(new GameAppTrackNode(c.bytes.data(), 268));
        EXPECT_EQ(c.made, piece->getPath() != nullptr) << c.name;
    }
}

// A zero rotation is no turn; the piece is made.
TEST_F(TrackItem, ABrokenRotationIsNoTurn) {
    struct Case {
        const char *name;
        float x, y, z, w;
    };
    const Case cases[] = {{"zero", 0, 0, 0, 0}};
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = freeItem(V3(0, h, 0), V3(10, h, 0));
        putQuaternion(bytes.data() + 20, c.x, c.y, c.z, c.w);
        GameAppTrackNode *piece = keep(new GameAppTrackNode(bytes.data(), 268));
        ASSERT_NE(nullptr, piece->getPath()) << c.name;
        // All four numbers zero must come back as exactly (0, 0, 0, 1). This holds for a true zero
        // only: a rotation of length 1e-20 is refused in the junk test, not turned into no turn.
        const GLKQuaternion q = piece->getRotation();
        EXPECT_TRUE(q.x == 0 && q.y == 0 && q.z == 0 && q.w == 1) << c.name;
    }
}

// A piece whose rotation, scale or kinds no piece can have, as junk written
// over its head leaves it, is refused; what the game writes is read.
TEST_F(TrackItem, PiecesWithJunkInTheirHeadAreRefused) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Bytes 16 to 79 of a sample's first piece as a damaged copy held them:
    // a rotation of (1.5e-16, 2.8e27, -4.5e13, -2.8e15), a scale of 8.6e-20,
    // kinds in the hundreds of millions; the position and the points kept.
    static const uint8_t kJunk[64] = {
        0xa5, 0x4d, 0xca, 0x18, 0x25, 0x30, 0xbb, 0x1d, 0x6d, 0x13, 0x2c, 0xde, 0xd6, 0x23, 0x7b, 0x2e,
        0xd9, 0x1e, 0x3f, 0x72, 0x1f, 0xcb, 0x19, 0x71, 0x17, 0x44, 0x94, 0xd6, 0x49, 0x3c, 0x9d, 0x5c,
        0x34, 0x60, 0xbe, 0x31, 0x20, 0x1e, 0x69, 0xfe, 0xda, 0xa0, 0xee, 0xe8, 0xb9, 0x99, 0x7f, 0x5c,
        0x7c, 0x29, 0x99, 0xfd, 0xaf, 0xe5, 0x93, 0x25, 0x3c, 0xd6, 0x54, 0xaf, 0x4d, 0xfa, 0xd7, 0x14};
    auto with = [](std::vector<uint8_t> bytes, const std::function<void(uint8_t *)> &change) {
        change(bytes.data());
        return bytes;
    };
    // Writes x, y and z from byte 20 and w at 32. It takes any item, since the rotation sits in
    // the head shared by free pieces, lines and arcs, and each of those must refuse a bad one.
    auto turned = [&](const std::vector<uint8_t> &bytes, float x, float y, float z, float w) {
        return with(bytes, [=](uint8_t *b) { putQuaternion(b + 20, x, y, z, w); });
    };
    auto scaled = [&](float scale) {
        return with(freeItem(V3(0, h, 0), V3(10, h, 0)), [=](uint8_t *b) { putFloat(b + 36, scale); });
    };
    // The kinds are signed 32-bit numbers at bytes 40 (piece), 44 (bridge), 48 (tunnel) and 52
    // (truss bridge), so negative values can be tried through the cast.
    auto kind = [&](int offset, int32_t value) {
        return with(freeItem(V3(0, h, 0), V3(10, h, 0)), [=](uint8_t *b) { putInt(b + offset, (uint32_t)value); });
    };
    const std::vector<uint8_t> free = freeItem(V3(0, h, 0), V3(10, h, 0));
    const std::vector<uint8_t> line = lineItem(V3(0, h, 0), V3(10, h, 0));
    const std::vector<uint8_t> arc = arcItem();
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        bool made;
    };
    // The junk covers bytes 16 to 79 and ends before the points at 104, so the head alone has to
    // give it away. The limits are loose on purpose of the cases made: a length of 1.0001 passes
    // where 3 does not, and kinds 601 and -1 pass where values in the hundreds of millions do not.
    const Case cases[] = {
        {"a free piece as written", free, true},
        {"the damaged sample's head", with(free, [](uint8_t *b) { std::memcpy(b + 16, kJunk, sizeof kJunk); }), false},
        {"a half turn about y", turned(free, 0, 1, 0, 0), true},
        {"a rotation a little off unit length", turned(free, 0, 0, 0, 1.0001f), true},
        {"a rotation not a number", turned(free, nan, 0, 0, 1), false},
        {"a rotation infinite", turned(free, 0, inf, 0, 1), false},
        {"a rotation of length 2.8e27", turned(free, 0, 2.8e27f, 0, 0), false},
        {"a rotation of length 3", turned(free, 0, 0, 0, 3), false},
        {"a rotation of length 1e-20", turned(free, 0, 0, 0, 1e-20f), false},
        {"a line with a rotation of length 4.5e13", turned(line, 0, 0, -4.5e13f, 0), false},
        {"an arc with a rotation of length 3.5e36", turned(arc, 3.5e36f, 0, 0, 0), false},
        {"an arc as written", arc, true},
        {"scale 2", scaled(2.0f), true},
        {"scale 0", scaled(0.0f), false},
        {"scale -1", scaled(-1.0f), false},
        {"scale 8.6e-20", scaled(8.6e-20f), false},
        {"scale not a number", scaled(nan), false},
        {"scale 5000", scaled(5000.0f), false},
        {"a bridge kind 601", kind(44, 601), true},
        {"a truss bridge kind -1", kind(52, -1), true},
        {"a piece kind 390370518", kind(40, 390370518), false},
        {"a bridge kind 1228709212", kind(44, 1228709212), false},
        {"a tunnel kind -878755377", kind(48, -878755377), false},
        {"a truss bridge kind 538864126", kind(52, 538864126), false},
    };
    for (const Case &c : cases) {
        GameAppTrackNode *piece = keep(new GameAppTrackNode(c.bytes.data(), 268));
        EXPECT_EQ(c.made, piece->getPath() != nullptr) << c.name;
    }
}

// An item must be exactly 268 bytes: one byte more is refused just like one byte less. Tags "trk0"
// to "trk5" are known and another tag fails the parse, so the header's fields are looked at only
// after a true result.
TEST_F(TrackItem, HeadersAreParsedOnlyWhole) {
    for (int64_t length : {267, 268, 269}) {
        std::vector<uint8_t> bytes = item("trk5", 2);
        bytes.resize((size_t)length);
        GameAppTrackNode::ItemHeader header;
        EXPECT_EQ(length == 268, GameAppTrackNode::parseTrackItemHeader(bytes.data(), length, header)) << length;
    }
    for (const char *tag : {"trk0", "trk1", "trk2", "trk3", "trk4", "trk5", "trk9"}) {
        std::vector<uint8_t> bytes = item(tag, 2);
        GameAppTrackNode::ItemHeader header;
        const bool known = std::string(tag) != "trk9";
        ASSERT_EQ(known, GameAppTrackNode::parseTrackItemHeader(bytes.data(), 268, header)) << tag;
        if (known) {
            EXPECT_EQ(tagOf(tag), header.tag);
            EXPECT_EQ(2, header.pieceKind);
            EXPECT_FLOAT_EQ(1.0f, header.scale);
        }
    }
}

// An item that does not suit the piece must be turned down before anything is replaced: the call
// returns false and the path is still the same object, not an equal copy.
TEST_F(TrackItem, AnItemOfTheWrongGroupKeepsThePath) {
    GameAppTrackNode *arc = keep(GameAppTrackNode::createTrackNode(13));
    CGLESGeometryPath *before = arc->getPath();
    std::vector<uint8_t> bytes = item("trk5", 0);
    putVector(bytes.data() + 140, 10, h, 0);
    EXPECT_FALSE(arc->unarchiveItem(bytes.data(), 268));
    EXPECT_EQ(before, arc->getPath());

    // Empty bytes: a registered track without a path.
    GameAppTrackNode *empty = keep(new GameAppTrackNode(nullptr, 0));
    EXPECT_EQ(nullptr, empty->getPath());
    EXPECT_TRUE(BPRailwayTrack::isValidTrack(empty));
    // Item bytes make a plain piece, keeping the stored kind.
    std::vector<uint8_t> lap = item("trk5", 1);
    putVector(lap.data() + 140, 10, h, 0);
    GameAppTrackNode *imported = keep(new GameAppTrackNode(lap.data(), 268));
    EXPECT_STREQ("GameAppTrackNode", imported->getClassName());
    EXPECT_EQ(1, imported->getPieceKind());
    ASSERT_NE(nullptr, imported->getPath());
}

} // namespace

} // namespace track_section_test
