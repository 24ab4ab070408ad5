/*
 * Builds block towers, spiral stacks, domes, random piles and domino groups, and checks them
 * against positions, turns and sizes worked out from simple formulas. The geometry tests need no
 * physics step: they create a structure, collect its blocks in child order and work out from a
 * block's index where it belongs. The mass, falling and domino tests add the group to the
 * fixture's world and run at least one frame before they read bodies or velocities. Structures
 * kept outside the world are held by a unique_ptr, while those added to it are not deleted by the
 * test.
 */
#include "toys/ToysTestUtil.h"

#include "physics/BPBlock.h"
#include "support/LogCapture.h"
#include "toys/BPBlockStructure.h"
#include "toys/BPDominoBlockStructure.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;

// Keeps the order of the children, on which the index arithmetic in the tests depends, and skips
// children that are not blocks. The pointers are borrowed and last only as long as the group's
// children do.
std::vector<BPBlock *> blocksOf(BPNode *group) {
    std::vector<BPBlock *> blocks;
    for (GLES2Node *child : group->getChildren()) {
        BPBlock *block = dynamic_cast<BPBlock *>(child);
        if (block != nullptr) blocks.push_back(block);
    }
    return blocks;
}

// The angle between a and b folded into (-pi, pi].
float angleBetween(float a, float b) {
    // fmod leaves a value within one full turn of zero, so a single correction is enough. A yaw of
    // -10 degrees and an expected 350 degrees differ by -360 and come out as 0.
    float d = std::fmod(a - b, 2.0f * kPi);
    if (d > kPi) d -= 2.0f * kPi;
    if (d <= -kPi) d += 2.0f * kPi;
    return d;
}

// Tilt of a block's up axis from the vertical, in degrees.
float tiltOf(BPNode *node) {
    // For a unit up vector, y is the cosine of the tilt: 1 is upright, 0 lies flat and -1 is
    // upside down.
    GLKVector3 up = GLKQuaternionRotateVector3(node->getRotation(), GLKVector3Make(0, 1, 0));
    // Rounding can push y just past 1, where acos would return NaN; the clamp prevents that.
    return GLKMathRadiansToDegrees(std::acos(std::clamp(up.y, -1.0f, 1.0f)));
}

} // namespace

class BPBlockStructureGLTest : public ToysGLTest {};

TEST_F(BPBlockStructureGLTest, RingTowersPlaceEveryBrickTangentOnItsRing) {
    // Brick tower radius 5: 2 pi 5 / 3.3 holds 9 widths, so 8 bricks a row
    // at 45 degrees, every odd row turned by half a step; block tower: 31
    // widths, 30 blocks.
    struct Case {
        const char *name;
        bool bricks;
        int perRow;
        float width, height, depth;
    };
    const Case cases[] = {{"bricks", true, 8, 3.0f, 0.6f, 0.2f}, {"blocks", false, 30, 1.0f, 1.0f, 0.2f}};
    const GLKVector3 p = vec(2, 1, -3);
    for (const Case &c : cases) {
        std::unique_ptr<BPBlockStructure> tower(c.bricks ? BPBlockStructure::createBrickTower(3, nullptr, p, 5.0f)
                                                         : BPBlockStructure::createBlockTower(3, nullptr, p, 5.0f));
        std::vector<BPBlock *> blocks = blocksOf(tower.get());
        ASSERT_EQ(blocks.size(), static_cast<size_t>(3 * c.perRow)) << c.name;
        const float step = 2.0f * kPi / c.perRow;
        for (size_t k = 0; k < blocks.size(); k++) {
            // Blocks are stored row by row. Brick 11 is row 1, place 3, so its angle is 3 * 45 +
            // 22.5 = 157.5 degrees.
            const int row = static_cast<int>(k) / c.perRow;
            const int j = static_cast<int>(k) % c.perRow;
            const float angle = j * step + (row % 2 == 1 ? step / 2 : 0.0f);
            GLKVector3 d = GLKVector3Subtract(blocks[k]->getPosition(), p);
            SCOPED_TRACE(testing::Message() << c.name << " row " << row << " block " << j);
            // Heights are those of block centres: bricks of row 1 sit at 0.6 * 1.5 = 0.9 above the
            // base.
            EXPECT_NEAR(d.y, c.height * (row + 0.5f), 1e-5f);
            // The centre lies half a depth outside the ring, at 5.1 for a depth of 0.2, so the
            // inner face touches radius 5.
            EXPECT_NEAR(std::hypot(d.x, d.z), 5.0f + c.depth / 2, 1e-4f);
            // Turned by the angle from -z toward -x (a turn about y).
            EXPECT_NEAR(d.x, -(5.0f + c.depth / 2) * std::sin(angle), 1e-4f);
            EXPECT_NEAR(d.z, -(5.0f + c.depth / 2) * std::cos(angle), 1e-4f);
            // The expected angle runs up to a full turn and the yaw may be given as a negative
            // one, so the difference is folded before it is compared.
            EXPECT_NEAR(angleBetween(yawOf(blocks[k]->getRotation()), angle), 0.0f, 1e-4f);
            GLKVector3 size = blocks[k]->getBlockSize();
            EXPECT_FLOAT_EQ(size.x, c.width);
            EXPECT_FLOAT_EQ(size.y, c.height);
            EXPECT_FLOAT_EQ(size.z, c.depth);
            EXPECT_EQ(blocks[k]->getBlockType(), 0);
        }
    }
}

TEST_F(BPBlockStructureGLTest, SpiralStackTurnsEachBoardByOneFortySeventhOfATurn) {
    const GLKVector3 p = vec(1, 2, 3);
    std::unique_ptr<BPBlockStructure> stack(BPBlockStructure::createSpiralStack(50, nullptr, p));
    std::vector<BPBlock *> boards = blocksOf(stack.get());
    ASSERT_EQ(boards.size(), 50u);
    for (size_t i = 0; i < boards.size(); i++) {
        GLKVector3 at = boards[i]->getPosition();
        EXPECT_NEAR(at.x, p.x, 1e-6f);
        EXPECT_NEAR(at.z, p.z, 1e-6f);
        EXPECT_NEAR(at.y, p.y + 0.6f * i + 0.3f, 1e-4f) << i;
        // Each board turns by 360 / 47, about 7.66 degrees. Board 47 is back at the yaw of board
        // 0, and the last two begin a second turn.
        EXPECT_NEAR(angleBetween(yawOf(boards[i]->getRotation()), 2.0f * kPi * i / 47.0f), 0.0f, 1e-4f) << i;
    }
}

TEST_F(BPBlockStructureGLTest, DomeRowsTaperAndATooSmallRingStaysEmpty) {
    const GLKVector3 p = vec(0, 0, 0);
    std::unique_ptr<BPBlockStructure> dome(BPBlockStructure::createDome(3, nullptr, p, 5.0f));
    std::vector<BPBlock *> blocks = blocksOf(dome.get());
    // Row 1: radius 4.8, width 2.85: 30.159 / 3.135 holds 9 widths, 8 bricks.
    // Row 2: radius 4.608, width 2.7075: 9 widths again.
    ASSERT_EQ(blocks.size(), 24u);
    // Each row's radius is 0.96 of the row below and its width 0.95: 5, 4.8, 4.608 and 3, 2.85,
    // 2.7075.
    const float radius[3] = {5.0f, 4.8f, 4.608f};
    const float width[3] = {3.0f, 2.85f, 2.7075f};
    for (size_t k = 0; k < blocks.size(); k++) {
        // Dividing by 8 is valid only because all three rows hold eight bricks, although radius
        // and width shrink.
        const size_t row = k / 8;
        GLKVector3 at = blocks[k]->getPosition();
        EXPECT_NEAR(std::hypot(at.x, at.z), radius[row] + 0.1f, 1e-4f) << k;
        EXPECT_NEAR(at.y, 0.6f * row + 0.3f, 1e-5f) << k;
        EXPECT_NEAR(blocks[k]->getBlockSize().x, width[row], 1e-4f) << k;
    }
    // Radius 1: the circumference holds fewer than two brick widths.
    std::unique_ptr<BPBlockStructure> small(BPBlockStructure::createDome(4, nullptr, p, 1.0f));
    // The circumference of 6.283 holds 1.9 steps of 3.3, which rounds down to 1, so even four
    // requested rows add no child.
    EXPECT_TRUE(small->getChildren().empty());
}

TEST_F(BPBlockStructureGLTest, BuildersRefuseNothingToBuild) {
    struct Case {
        const char *name;
        // Returns a new structure that the caller must delete. Some cases use a create function,
        // others call a build function on an empty structure to reach sizes that the create
        // functions do not take.
        std::function<BPBlockStructure *()> build;
    };
    const GLKVector3 p = vec(0, 0, 0);
    const Case cases[] = {
        {"no rows", [&] { return BPBlockStructure::createBrickTower(0, nullptr, p, 5.0f); }},
        {"negative count", [&] { return BPBlockStructure::createSpiralStack(-3, nullptr, p); }},
        {"no pile", [&] { return BPBlockStructure::createRandomPile(0, p); }},
        {"zero width", [&] {
             auto *s = new BPBlockStructure(p, GLKQuaternionIdentity, 1.0f);
             BPBlockStructure::buildRingWall(s, 3, nullptr, 5.0f, GLKVector2Make(0, 1), 0.2f, 0.0f);
             return s;
         }},
        {"zero depth", [&] {
             auto *s = new BPBlockStructure(p, GLKQuaternionIdentity, 1.0f);
             BPBlockStructure::buildSpiralStack(s, 3, nullptr, GLKVector2Make(3, 0), 0.6f);
             return s;
         }},
    };
    for (const Case &c : cases) {
        std::unique_ptr<BPBlockStructure> s(c.build());
        // Refusing means an empty structure, not a null pointer, so callers may use the result
        // without a check.
        EXPECT_TRUE(s->getChildren().empty()) << c.name;
    }
    // A null structure is left alone.
    BPBlockStructure::buildDome(nullptr, 3, nullptr, 5.0f, GLKVector2Make(3, 0.6f), 0.2f);
}

TEST_F(BPBlockStructureGLTest, PileSpreadFollowsItsHeight) {
    struct Case {
        const char *name;
        float y;
        int spread;
    };
    const Case cases[] = {{"at 10", 10.0f, 4}, {"at 1", 1.0f, 0}, {"at 2", 2.0f, 0}};
    for (const Case &c : cases) {
        // The same seed before each pile makes draws from rand repeat from one run to the next.
        std::srand(3);
        std::unique_ptr<BPBlockStructure> pile(BPBlockStructure::createRandomPile(60, vec(0, c.y, 0)));
        std::vector<BPBlock *> blocks = blocksOf(pile.get());
        ASSERT_EQ(blocks.size(), 60u) << c.name;
        float lowX = 1e9f, highX = -1e9f, lowY = 1e9f, highY = -1e9f;
        int types[3] = {0, 0, 0};
        for (BPBlock *block : blocks) {
            GLKVector3 at = block->getPosition();
            // Blocks sit on whole coordinates, which is why the extremes below can be compared
            // exactly.
            EXPECT_EQ(at.x, std::round(at.x)) << c.name;
            lowX = std::min({lowX, at.x, at.z});
            highX = std::max({highX, at.x, at.z});
            lowY = std::min(lowY, at.y);
            highY = std::max(highY, at.y);
            int type = block->getBlockType();
            // Stops at an unexpected type, because the next line would count it as type 6.
            ASSERT_TRUE(type == 0 || type == 1 || type == 6) << c.name << " type " << type;
            types[type == 0 ? 0 : type == 1 ? 1 : 2]++;
        }
        EXPECT_GE(lowX, -c.spread) << c.name;
        EXPECT_LE(highX, c.spread) << c.name;
        // Heights scatter around three times the given y: for y = 10 and a spread of 4, from 26 to
        // 34. With a spread of 0, the four bounds together pin all blocks to one point.
        EXPECT_GE(lowY, 3 * c.y - c.spread) << c.name;
        EXPECT_LE(highY, 3 * c.y + c.spread) << c.name;
        if (c.spread > 0) {
            // 60 draws reach both ends of the spread.
            EXPECT_EQ(lowX, -c.spread) << c.name;
            EXPECT_EQ(highX, c.spread) << c.name;
        }
        EXPECT_GT(types[0], 0) << c.name;
        EXPECT_GT(types[1], 0) << c.name;
        EXPECT_GT(types[2], 0) << c.name;
    }
}

TEST_F(BPBlockStructureGLTest, ColourRecordColoursEveryBlockAndMassIsTheVolume) {
    const GLKVector3 colour = vec(0.1f, 0.2f, 0.3f);
    {
        // Outside a world: gone before the world steps.
        std::unique_ptr<BPBlockStructure> tower(BPBlockStructure::createBrickTower(2, &colour, vec(0, 0, 0), 5.0f));
        for (BPBlock *block : blocksOf(tower.get())) {
            GLKVector3 c = block->getBlockColor();
            // The colour is passed on without arithmetic, so exact equality is expected.
            EXPECT_EQ(c.x, colour.x);
            EXPECT_EQ(c.y, colour.y);
            EXPECT_EQ(c.z, colour.z);
        }
    }
    // Pile blocks are all larger than 1: each weighs its volume.
    BPBlockStructure *pile = BPBlockStructure::createRandomPile(12, vec(0, 10, 0));
    _world->addNode(pile);
    // One frame is run before the bodies are read; the mass check below needs them.
    run(1);
    std::vector<BPBlock *> blocks = blocksOf(pile);
    ASSERT_EQ(blocks.size(), 12u);
    for (BPBlock *block : blocks) {
        GLKVector3 s = block->getBlockSize();
        ASSERT_NE(rigidBodyOf(block), nullptr);
        EXPECT_NEAR(massOf(block), s.x * s.y * s.z, 1e-4f) << block->getBlockType();
    }
    // The group is set up and counts its time; its blocks fall.
    auto meanHeight = [&] {
        // The mean is used because single blocks in a pile may be pushed up or held by others.
        float sum = 0.0f;
        for (BPBlock *block : blocks) sum += block->getPosition().y;
        return sum / blocks.size();
    };
    const float start = meanHeight();
    run(30);
    EXPECT_TRUE(pile->isPhysicsSetUp());
    // One frame before the mass check and 30 after it make 31 frames of 1/60 s.
    EXPECT_NEAR(pile->getElapsedTime(), 31.0 / 60.0, 1e-4);
    EXPECT_LT(meanHeight(), start - 10.0f);
}

// ---- dominoes ----

TEST_F(BPBlockStructureGLTest, DominoGroupWithOneChildOnlyTraces) {
    BPDominoBlockStructure *group = BPDominoBlockStructure::create(vec(0, 0, 0));
    // The block is 2 high and centred at y = 1, so it stands on y = 0. It is thinnest along z, the
    // direction in which it tips most easily.
    auto *domino = new BPBlock(0, vec(0, 1, 0), vec(1, 2, 0.25f), vec(1, 1, 1), -1.0f, GLKVector2Make(1, 1));
    group->addChild(domino);
    _world->addNode(group);
    run(1);
    LogCapture::Start();
    // The action still returns 1 and logs its line with a single child, but must give that child
    // no push.
    EXPECT_EQ(group->actionPhysics(), 1);
    EXPECT_EQ(LogCapture::Stop(), "==BPDominoBlockStructure::actionPhysics\n");
    GLKVector3 v = domino->getLinearVelocity();
    EXPECT_LT(GLKVector3Length(v), 1e-3f);
}

TEST_F(BPBlockStructureGLTest, PushedDominoTipsTheNextOne) {
    BPDominoBlockStructure *group = BPDominoBlockStructure::create(vec(0, 0, 0));
    auto *first = new BPBlock(0, vec(0, 1, 0), vec(1, 2, 0.25f), vec(1, 0, 0), -1.0f, GLKVector2Make(1, 1));
    // The faces are 1.5 - 0.25 = 1.25 apart, less than the height of 2, so the first domino can
    // reach the second as it falls.
    auto *second = new BPBlock(0, vec(0, 1, 1.5f), vec(1, 2, 0.25f), vec(0, 0, 1), -1.0f, GLKVector2Make(1, 1));
    group->addChild(first);
    group->addChild(second);
    _world->addNode(group);
    run(2);
    // The second domino must stand upright before the push, so that the later tilt can be put down
    // to it.
    EXPECT_LT(tiltOf(second), 1.0f);
    LogCapture::Start();
    EXPECT_EQ(group->actionPhysics(), 1);
    EXPECT_EQ(LogCapture::Stop(), "==BPDominoBlockStructure::actionPhysics\n");
    // Read before another frame runs, so it is the pure push: 3 along z, toward the second domino.
    GLKVector3 v = first->getLinearVelocity();
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    EXPECT_NEAR(v.y, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(v.z, 3.0f);
    float most = 0.0f;
    // Keeps the largest tilt seen, since a domino may rock back, and stops once it passes 45
    // degrees or after 120 frames, which is two seconds.
    for (int frame = 0; frame < 120 && most <= 45.0f; frame++) {
        run(1);
        most = std::max(most, tiltOf(second));
    }
    EXPECT_GT(most, 45.0f);
}
