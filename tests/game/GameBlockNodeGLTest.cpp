/*
 * Tests block nodes from the set-up of a single one to the saving of a whole layout, including
 * broken data and the colours a polyhedron is drawn in. The item and section bytes are put
 * together here by hand, so the reader and the writer are each held to a fixed layout and not just
 * to each other. Blocks read from a section become children of the world's root node, where the
 * tests look for them. New blocks reach their final place only in setupOnGLThread, which the tests
 * therefore call before they check a position or save.
 */
#include "game/GameWorldTestUtil.h"

#include "game/structures/GameAppBlockNode.h"
#include "game/base/GameAppResourseManager.h"

#include "core/CFileUtil.h"
#include "core/CGLESVertexBuffer.h"
#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "core/PngImageUtil.h"
#include "scene/GLES2NodeTexture.h"
#include "support/LogCapture.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace game_block_node_gl_test {

namespace {

// A "blck" item written by hand, as another program would write it.
std::string blockItem(GLKVector3 p, GLKQuaternion q, int kind, float mass = 0.5f, float scale = 1.0f,
                      int shape = 2, uint32_t size = 68) {
    // The fields add up to 68 bytes: tag 4, size 4, mass 4, position 12, rotation 16, scale 4,
    // shape 4, kind 4 and 16 zeros. Changing the size argument alters only the number stored in
    // the item, not its real length.
    LayoutBytes b;
    b.tag("blck").word(size).real(mass).real(p.x).real(p.y).real(p.z);
    b.real(q.x).real(q.y).real(q.z).real(q.w).real(scale).word((uint32_t)shape).word((uint32_t)kind).zeros(16);
    return b.str();
}

std::string blockSection(const std::vector<std::string> &items, int count = -1, uint32_t headerSize = 40,
                         const char *tag = "Blck") {
    std::string body;
    for (const std::string &item : items) {
        body += item;
    }
    LayoutBytes b;
    // The header is six four-byte fields and 16 zeros, 40 bytes in all. With two items the total
    // is 40 + 136 = 176. The headerSize argument changes only the one field, so a test can store a
    // wrong value in a section that is otherwise sound.
    b.tag(tag).word((uint32_t)(40 + body.size())).word(headerSize).word(40).word((uint32_t)body.size());
    // A count of -1 stands for the real number of items, so a test that wants a negative count has
    // to pass another negative number.
    b.word(count == -1 ? (uint32_t)items.size() : (uint32_t)count).zeros(16);
    return b.str() + body;
}

// Only borrows the string's memory; the string must outlive the use of the pointer and stay
// unchanged.
const uint8_t *bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

class GameBlock : public GameWorldGLTest {
protected:
    void SetUp() override {
        GameWorldGLTest::SetUp();
        GameAppResourseManager::setResourcePath(Platform::ResourceFolder().c_str());
        _world = std::make_unique<GameAppBPWorld>();
        // The root has to exist before a section is read or written, since the blocks hang below
        // it.
        _world->createRootNode();
    }
    void TearDown() override {
        // The world and its nodes go first, while what the base fixture set up is still there.
        _world.reset();
        GameAppResourseManager::setResourcePath(Platform::ResourceFolder().c_str());
        GameWorldGLTest::TearDown();
    }

    // Keeps the order of the root's children and passes over nodes of other types. It looks at the
    // fixture's own world only.
    std::vector<GameAppBlockNode *> blocks() const {
        std::vector<GameAppBlockNode *> out;
        for (GLES2Node *child : _world->getRootNode()->getChildren()) {
            if (auto *block = dynamic_cast<GameAppBlockNode *>(child)) {
                out.push_back(block);
            }
        }
        return out;
    }

    std::unique_ptr<GameAppBPWorld> _world;
};

void expectNear(GLKVector3 a, GLKVector3 b, const char *what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

// The same rotation (q and -q are one rotation).
void expectSameRotation(GLKQuaternion a, GLKQuaternion b) {
    // For unit quaternions the dot product is 1 for equal ones and -1 for q against -q, hence the
    // absolute value. A half turn about z against no turn gives 0 and fails. Length counts too: a
    // quaternion twice as long gives 2 and fails.
    float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f);
}

TEST_F(GameBlock, KindsChooseBodyTextureAndColoursAndNewBlocksStartLifted) {
    struct Case {
        const char *name;
        int kind;
        int bodyType;
        bool textured;
        size_t faceColours;
    } cases[] = {
        {"box", 0, 0, true, 0},
        {"ball", 1, 12, true, 0},
        {"polyhedron", 2, 21, false, 2},
        {"box again", 0, 0, true, 0},
    };
    // The box comes round again after the ball and the polyhedron, so anything those kinds left
    // behind in shared state would show.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GameAppBlockNode block(c.kind, GLKVector3Make(4, 1, -2), 0.1f);
        EXPECT_EQ(block.getCollisionFilterGroup(), 2);
        EXPECT_EQ(block.getCollisionFilterMask(), -1);
        block.setupOnGLThread();
        EXPECT_EQ(block.getBlockType(), c.bodyType);
        expectNear(block.getBlockSize(), GLKVector3Make(10, 10, 10), "size");
        // A block made from a kind and a place is raised when it is set up: y goes from 1 to 8.5.
        // Set-up must do this once only, which the second call below checks.
        expectNear(block.getPosition(), GLKVector3Make(4, 1 + 7.5f, -2), "lifted by 7.5");
        // Only the length is checked, so the test does not depend on which way a new block is
        // turned.
        EXPECT_NEAR(GLKQuaternionLength(block.getRotation()), 1.0f, 1e-5f);
        EXPECT_EQ(block.getNodeTexture() != nullptr, c.textured);
        EXPECT_NE(block.getMaterial(), nullptr);
        // Has to stop the test on a mismatch, as the lines below index the list.
        ASSERT_EQ(block.getFaceColors().size(), c.faceColours);
        if (c.faceColours == 2) {
            expectNear(block.getFaceColors()[0], GLKVector3Make(0.1f, 0.1f, 0.1f), "first face");
            expectNear(block.getFaceColors()[1], GLKVector3Make(1, 1, 1), "second face");
        }
        EXPECT_NE(block.getBPObject(), nullptr) << "the body is built";
        block.setupOnGLThread();
        expectNear(block.getPosition(), GLKVector3Make(4, 1 + 7.5f, -2), "a second set-up lifts no further");
    }
}

TEST_F(GameBlock, RandomColourTable) {
    GLKVector3 orange = GameAppBlockNode::GetRandomColor(7);
    expectNear(orange, GLKVector3Make(1.0f, 69 / 255.0f, 0.0f), "index 7");
    expectNear(GameAppBlockNode::GetRandomColor(0), GLKVector3Make(124 / 255.0f, 252 / 255.0f, 0), "index 0");
    expectNear(GameAppBlockNode::GetRandomColor(9), GLKVector3Make(30 / 255.0f, 144 / 255.0f, 25 / 255.0f), "index 9");
    GameAppBlockNode block(0, GLKVector3Make(0, 0, 0), 1.0f);
    for (int i = 0; i < 20; i++) {
        // The same seed is set twice: once to work out which index the first rand() leads to, and
        // once so that pickRandomColor draws that same number. If rand() gave 1237, the index
        // would be 7. This holds only while pickRandomColor uses the first number drawn.
        std::srand((unsigned)i);
        int index = std::rand() % 10;
        std::srand((unsigned)i);
        expectNear(block.pickRandomColor(), GameAppBlockNode::GetRandomColor(index), "rand() mod 10");
    }
}

TEST_F(GameBlock, SceneryRoundTripOfOneItemKeepsPlaceAndRotation) {
    // Normalised before it is packed because reading normalises the rotation; a longer one would
    // be written back with other bytes and fail the comparison at the end.
    GLKQuaternion q = GLKQuaternionNormalize(GLKQuaternionMake(0.1f, 0.7f, -0.2f, 0.6f));
    // Mass, scale and shape differ from the helper's defaults of 0.5, 1 and 2, so a field that was
    // skipped or swapped is noticed.
    std::string item = blockItem(GLKVector3Make(1, 2, 3), q, 1, 0.25f, 1.5f, 3);
    GameAppBlockNode block(bytes(item), (int64_t)item.size());
    block.setupOnGLThread();
    EXPECT_EQ(block.getKind(), 1);
    EXPECT_EQ(block.getBlockType(), 12) << "a ball";
    // A stored place is already final: y stays 2 and does not become 9.5. If reading lifted
    // blocks, they would climb with every save and load.
    expectNear(block.getPosition(), GLKVector3Make(1, 2, 3), "not lifted");
    expectSameRotation(block.getRotation(), q);
    EXPECT_FLOAT_EQ(block.getScale(), 1.5f);
    EXPECT_FLOAT_EQ(block.getMass(), 0.25f);
    EXPECT_EQ(block.getShapeType(), 3);
    std::string again;
    ASSERT_TRUE(block.archiveItem(again));
    ASSERT_EQ(again.size(), 68u);
    EXPECT_EQ(again, item) << "read and written back unchanged";
}

TEST_F(GameBlock, ItemsThatDoNotFit) {
    GLKQuaternion q = GLKQuaternionIdentity;
    std::string good = blockItem(GLKVector3Make(1, 2, 3), q, 2);
    {
        SCOPED_TRACE("shorter than an item: a kind-0 block at the origin, not lifted");
        // One byte short of 68. The bytes themselves describe kind 2 at (1, 2, 3), so kind 0 at
        // the origin shows that none of them were used.
        GameAppBlockNode block(bytes(good), 67);
        block.setupOnGLThread();
        EXPECT_EQ(block.getKind(), 0);
        EXPECT_EQ(block.getBlockType(), 0);
        expectNear(block.getPosition(), GLKVector3Make(0, 0, 0), "origin");
    }
    // A bad position, scale or tag refuses the whole item, but a bad rotation does not: zero or
    // NaN becomes no turn, and (0, 0, 2, 0) is shortened to (0, 0, 1, 0). For the scale, a block
    // 10 wide may grow by 3000 to 30000, while 1e5 is refused. At -3.4e38 the width no longer fits
    // in a float, and the sign is negative as well, so a plain upper limit on the scale would let
    // it through.
    struct Case {
        const char *name;
        std::string item;
        bool read;
        GLKQuaternion rotation;
    } cases[] = {
        {"other tag", "xlck" + good.substr(4), false, q},
        {"non-finite position", blockItem(GLKVector3Make(NAN, 0, 0), q, 0), false, q},
        {"infinite scale", blockItem(GLKVector3Make(0, 0, 0), q, 0, 1.0f, INFINITY), false, q},
        {"scaled as wide as the world reaches", blockItem(GLKVector3Make(0, 0, 0), q, 0, 1.0f, 3000.0f), true, q},
        {"scaled wider than the world", blockItem(GLKVector3Make(0, 0, 0), q, 0, 1.0f, 1e5f), false, q},
        {"scaled near the float range", blockItem(GLKVector3Make(0, 0, 0), q, 0, 1.0f, -3.4e38f), false, q},
        {"zero rotation", blockItem(GLKVector3Make(0, 0, 0), GLKQuaternionMake(0, 0, 0, 0), 0), true,
         GLKQuaternionIdentity},
        {"broken rotation", blockItem(GLKVector3Make(0, 0, 0), GLKQuaternionMake(NAN, 0, 0, 1), 0), true,
         GLKQuaternionIdentity},
        {"unnormalised rotation", blockItem(GLKVector3Make(0, 0, 0), GLKQuaternionMake(0, 0, 2, 0), 0), true,
         GLKQuaternionMake(0, 0, 1, 0)},
        {"size field ignored", blockItem(GLKVector3Make(0, 0, 0), q, 0, 0.5f, 1.0f, 2, 0), true, q},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with a kind and place that no row uses, so a refused item that had been partly
        // applied would be seen.
        GameAppBlockNode block(3, GLKVector3Make(5, 5, 5), 1.0f);
        EXPECT_EQ(block.unarchiveItem(bytes(c.item), (int64_t)c.item.size()), c.read);
        if (c.read) {
            expectSameRotation(block.getRotation(), c.rotation);
        } else {
            expectNear(block.getPosition(), GLKVector3Make(5, 5, 5), "unchanged");
            EXPECT_EQ(block.getKind(), 3);
        }
    }
    GameAppBlockNode block(0, GLKVector3Make(0, 0, 0), 1.0f);
    // The length is a valid one here, so it is the null pointer alone that has to be refused.
    EXPECT_FALSE(block.unarchiveItem(nullptr, 68));
    EXPECT_FALSE(block.unarchiveItem(bytes(good), 67));
}

TEST_F(GameBlock, EmptyWorldWritesAnEmptySection) {
    std::string out;
    ASSERT_TRUE(GameAppBlockNode::archiveBlockSection(_world.get(), out));
    // With no blocks the section is still written, as a bare header with a count of 0, and reading
    // that back counts as success.
    EXPECT_EQ(out, blockSection({}));
    ASSERT_EQ(out.size(), 40u);
    EXPECT_TRUE(GameAppBlockNode::unarchiveBlockSection(_world.get(), bytes(out), (int64_t)out.size()));
    EXPECT_TRUE(blocks().empty());
    EXPECT_FALSE(GameAppBlockNode::archiveBlockSection(nullptr, out));
}

TEST_F(GameBlock, SectionWritesEveryBlockAndReadsThemBack) {
    GLKQuaternion q = GLKQuaternionNormalize(GLKQuaternionMake(0.3f, 0, 0.4f, 1));
    std::string a = blockItem(GLKVector3Make(1, 2, 3), q, 1);
    std::string b = blockItem(GLKVector3Make(-4, 0.5f, 9), GLKQuaternionIdentity, 2);
    std::string section = blockSection({a, b});
    ASSERT_TRUE(GameAppBlockNode::unarchiveBlockSection(_world.get(), bytes(section), (int64_t)section.size()));
    ASSERT_EQ(blocks().size(), 2u);
    EXPECT_TRUE(blocks()[0]->isSelectable());
    // Set up as the drawing thread would, twice over: nothing moves.
    for (GameAppBlockNode *block : blocks()) {
        block->setupOnGLThread();
    }
    std::string out;
    ASSERT_TRUE(GameAppBlockNode::archiveBlockSection(_world.get(), out));
    // Compares the bytes, so the order of the blocks, every field and the header totals all have
    // to survive, even though the blocks were set up in between.
    EXPECT_EQ(out, section) << "a reopened layout writes its blocks as they were";

    // A second open adds the same blocks at the same places.
    GameAppBPWorld second;
    second.createRootNode();
    ASSERT_TRUE(GameAppBlockNode::unarchiveBlockSection(&second, bytes(out), (int64_t)out.size()));
    std::string again;
    ASSERT_TRUE(GameAppBlockNode::archiveBlockSection(&second, again));
    EXPECT_EQ(again, section);
}

TEST_F(GameBlock, BrokenSections) {
    std::string a = blockItem(GLKVector3Make(1, 2, 3), GLKQuaternionIdentity, 0);
    std::string b = blockItem(GLKVector3Make(4, 5, 6), GLKQuaternionIdentity, 1);
    // Bytes 4 to 7 hold the item's size. Reading a single item ignores that field, but going
    // through a section depends on it to find the next item, and a size of 0 would never move on.
    // The length is given explicitly because the text consists of NULs.
    std::string zeroSize = a.substr(0, 4) + std::string("\0\0\0\0", 4) + a.substr(8);
    // Read as little-endian this size is 0x100000, or 1048576 bytes, far beyond the end of the
    // section.
    std::string pastEnd = a.substr(0, 4) + std::string("\0\0\x10\0", 4) + a.substr(8);
    struct Case {
        const char *name;
        std::string section;
        int64_t length; // -1: the whole string
        // A false result does not mean that nothing was added: blocks read before the fault stay
        // in the world. With a count of 3 and two items, both are added and the result is false.
        // An item with another tag also ends the reading, so the good block after it is not added,
        // yet the result is true.
        bool result;
        size_t added;
        const char *message;
    } cases[] = {
        {"other tag", blockSection({a}, -1, 40, "Brdg"), -1, false, 0, "Error nut supperted format : dataType=Brdg\n"},
        {"header size not 40", blockSection({a}, -1, 36), -1, false, 0, "Error nut supperted format : dataType=Blck\n"},
        {"shorter than a header", blockSection({a}), 39, false, 0, ""},
        {"count past the data", blockSection({a, b}, 3), -1, false, 2, ""},
        {"item cut short", blockSection({a, b}), 40 + 68 + 20, false, 1, ""},
        {"item size 0", blockSection({a, zeroSize}), -1, false, 1, ""},
        {"item size past the end", blockSection({pastEnd, b}), -1, false, 0, ""},
        {"count of zero", blockSection({a}, 0), -1, true, 0, ""},
        {"negative count", blockSection({a}, (int)0xfffffffb), -1, true, 0, ""},
        {"unknown item stops", blockSection({a, "Brdg" + b.substr(4), b}), -1, true, 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GameAppBPWorld world;
        world.createRootNode();
        // The cut section passes 128 bytes: the header, one whole item and 20 bytes of the second.
        int64_t length = c.length < 0 ? (int64_t)c.section.size() : c.length;
        LogCapture::Start();
        bool result = GameAppBlockNode::unarchiveBlockSection(&world, bytes(c.section), length);
        std::string log = LogCapture::Stop();
        EXPECT_EQ(result, c.result);
        // Also checks for silence: only a wrong tag or header size writes a message, and the other
        // faults must log nothing.
        EXPECT_EQ(log, c.message);
        size_t added = 0;
        // Counted by hand because each case has a world of its own, which blocks() does not look
        // at.
        for (GLES2Node *child : world.getRootNode()->getChildren()) {
            added += dynamic_cast<GameAppBlockNode *>(child) != nullptr ? 1 : 0;
        }
        EXPECT_EQ(added, c.added);
    }
    std::string good = blockSection({a});
    EXPECT_FALSE(GameAppBlockNode::unarchiveBlockSection(nullptr, bytes(good), (int64_t)good.size()));
    EXPECT_FALSE(GameAppBlockNode::unarchiveBlockSection(_world.get(), nullptr, 40));
}

TEST_F(GameBlock, SceneryRoundTripOfALayoutKeepsEveryBlock) {
    ScratchFolder scratch;
    auto document = std::make_unique<GameAppDocument>();
    ASSERT_TRUE(document->newDocument());
    document->getWorld()->setupDefaultLight();
    GameAppBPWorld *world = document->getWorld();
    for (int i = 0; i < 4; i++) {
        // Gives kinds 0, 1, 2 and 0 at x = 0, 3, 6 and 9, so each kind is saved at least once.
        auto *block = GLES2Object::create<GameAppBlockNode>(i % 3, GLKVector3Make(3.0f * i, 0, 1), 0.1f);
        // Set up before saving, so the file holds the lifted places. The loaded blocks are set up
        // again below and must not rise a second time.
        block->setupOnGLThread();
        ASSERT_TRUE(world->addNodeNow(block));
    }
    std::string first = scratch / "first.tpe";
    std::string second = scratch / "second.tpe";
    ASSERT_TRUE(document->saveDocument(first.c_str()));
    // Both rounds load into the same document, so blocks left over from the first would make the
    // second file longer: eight blocks instead of four.
    for (int round = 0; round < 2; round++) {
        ASSERT_TRUE(document->loadDocument(first.c_str()));
        // The world is asked for again after each load and not taken from the pointer above, which
        // is then right even if loading puts a new world in the document.
        for (GLES2Node *child : document->getWorld()->getRootNode()->getChildren()) {
            if (auto *block = dynamic_cast<GameAppBlockNode *>(child)) {
                block->setupOnGLThread();
            }
        }
        ASSERT_TRUE(document->saveDocument(second.c_str()));
        std::string a, b;
        CFileUtil::ReadFileToString(first.c_str(), a);
        CFileUtil::ReadFileToString(second.c_str(), b);
        EXPECT_EQ(b, a) << "round " << round;
    }
}

} // namespace

namespace {

// The polyhedron draws its first part in dark grey and its second in white,
// unlit, seen straight down the z axis.
TEST_F(GameBlock, PolyhedronDrawsItsPartsInTheFaceColours) {
    constexpr int kSize = 64;
    GLTestTarget target(kSize, kSize);
    ASSERT_TRUE(target.isComplete());
    GameAppBlockNode block(GameAppBlockNode::kKindPolyhedron, GLKVector3Make(0, 0, 0), 0.1f);
    block.setupOnGLThread();
    CGLESVertexBuffer *buffer = block.getVertexBuffer();
    ASSERT_NE(buffer, nullptr);
    int parts = buffer->getRangeCount();
    ASSERT_GE(parts, 2) << "a polyhedron of two parts";

    target.bind();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GLES2 *gl = GLES2::getInstance();
    ASSERT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(GLES2ShaderManager::GetDefaultShaderId())));
    // Sixteen units across 64 pixels make four pixels to a unit, so a block ten units wide fits in
    // the picture with room around it.
    gl->ortho(-8, 8, -8, 8, -20, 20);
    gl->setViewMatrix(GLKMatrix4Identity);
    gl->loadIdentity(GLES2::MatrixModel);
    // Without lighting the pixels hold the face colours themselves, which is what allows exact
    // limits below. It is switched on again afterwards because the GLES2 object is shared.
    gl->glDisable(GL_LIGHTING);
    EXPECT_TRUE(block.drawWithFaceColors(false));
    gl->glEnable(GL_LIGHTING);

    std::string rgba;
    int grey = 0, white = 0, other = 0;
    // GL counts rows from the bottom and a PNG starts at the top, so going down from the last row
    // keeps the saved picture upright.
    for (int y = kSize - 1; y >= 0; y--) {
        for (int x = 0; x < kSize; x++) {
            std::vector<uint8_t> p = target.pixel(x, y);
            rgba.append(reinterpret_cast<const char *>(p.data()), 4);
            bool black = p[0] < 4 && p[1] < 4 && p[2] < 4;
            // A grey of 0.1 is 25.5 out of 255 and may be stored as 25 or 26; the margin takes 23
            // to 29. Black ends below 4, so the two cannot be confused with each other.
            if (std::abs(p[0] - 26) <= 3 && p[0] == p[1] && p[1] == p[2]) {
                grey++;
            } else if (p[0] > 250 && p[1] > 250 && p[2] > 250) {
                white++;
            } else if (!black) {
                other++;
            }
        }
    }
    std::string png;
    // The picture is kept for looking at; none of the checks depend on it.
    PngImageUtil::EncodePngData(reinterpret_cast<const unsigned char *>(rgba.data()), (long)rgba.size(), kSize, kSize,
                                4, png);
    std::string path = std::string(TINPLATE_TEST_OUTPUT) + "game_block_polyhedron.png";
    CFileUtil::WriteFile(path.c_str(), png.data(), (long)png.size());
    EXPECT_GT(grey, 0) << "the first part in 0.1 grey";
    EXPECT_GT(white, 0) << "the second part in white";
    EXPECT_EQ(other, 0) << "no other colour (the node colour after the face colours is white too)";
    // Drawing must not leave a face colour behind as the node's own colour.
    EXPECT_EQ(block.getColor().x, 1.0f);
}

} // namespace

} // namespace game_block_node_gl_test
