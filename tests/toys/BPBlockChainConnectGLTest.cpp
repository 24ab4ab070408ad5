/*
 * Checks how a chain of links and springs is laid out between two blocks, first as plain data and
 * then under physics. The layout cases build a chain with no frame run and read its children back,
 * sorted by one helper into links, joints and adopted end blocks. The last case puts the chain in
 * the world and lets it carry a weight. Ownership follows the outcome: an end block that the chain
 * takes as a child is left to it, while one it leaves alone is held by the test.
 */
#include "toys/ToysTestUtil.h"

#include "physics/BPBlock.h"
#include "physics/BPSpringConstraint.h"
#include "toys/BPBlockChainConnect.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

BPBlock *newBlock(GLKVector3 position, float mass) {
    return new BPBlock(0, position, vec(1, 1, 1), vec(1, 1, 1), mass, GLKVector2Make(1, 1));
}

struct ChainParts {
    std::vector<BPBlock *> links;
    std::vector<BPSpringConstraint *> joints;
    int ends = 0;
};

// The ends are tested for before the casts, because they are BPBlocks too and would otherwise
// count as links. Both lists keep the order of the children, so index i is the i-th link or joint
// from the first block.
ChainParts partsOf(BPBlockChainConnect *chain, BPBlock *first, BPBlock *second) {
    ChainParts parts;
    for (GLES2Node *child : chain->getChildren()) {
        if (child == first || child == second) {
            parts.ends++;
        } else if (auto *joint = dynamic_cast<BPSpringConstraint *>(child)) {
            parts.joints.push_back(joint);
        } else if (auto *link = dynamic_cast<BPBlock *>(child)) {
            parts.links.push_back(link);
        }
    }
    return parts;
}

} // namespace

class BPBlockChainConnectGLTest : public ToysGLTest {};

TEST_F(BPBlockChainConnectGLTest, LinksFollowOneStepApartWithTheSpringRecords) {
    BPBlock *first = newBlock(vec(0, 5, 0), 0.0f);
    BPBlock *second = newBlock(vec(10, 5, 0), 1.0f);
    auto chain = std::make_unique<BPBlockChainConnect>(first, second, 0, vec(0, 0, 0), vec(0, 0, 0),
                                                       vec(0.5f, 0.5f, 1.0f), vec(0, 1, 0), 0.25f, 7.5f);
    ChainParts parts = partsOf(chain.get(), first, second);
    // Step 1 + 0.25: 8 steps, 7 links, 8 joints; both ends join the group.
    ASSERT_EQ(parts.links.size(), 7u);
    ASSERT_EQ(parts.joints.size(), 8u);
    EXPECT_EQ(parts.ends, 2);
    GLKVector3 at = chain->getPosition();
    EXPECT_FLOAT_EQ(at.x, 0.0f);
    EXPECT_FLOAT_EQ(at.y, 5.0f);
    for (size_t i = 0; i < parts.links.size(); i++) {
        GLKVector3 p = parts.links[i]->getPosition();
        // The first link sits at the first block's own position, x = 0, and the seventh at 6 x
        // 1.25 = 7.5.
        EXPECT_NEAR(p.x, 1.25f * i, 1e-5f) << i;
        EXPECT_NEAR(p.y, 5.0f, 1e-6f) << i;
        EXPECT_NEAR(p.z, 0.0f, 1e-6f) << i;
        EXPECT_EQ(parts.links[i]->getBlockType(), 0);
        EXPECT_EQ(parts.links[i]->getBlockColor().y, 1.0f);
    }
    for (size_t i = 0; i < parts.joints.size(); i++) {
        const BPConstraintLimitParam &limit = parts.joints[i]->getLimitParam();
        EXPECT_FLOAT_EQ(limit.values[0], 39.478f) << i;
        float spring = 0.0f;
        // The spring value lies right behind the 13 floats of values: 13 x 4 = 52 bytes.
        std::memcpy(&spring, reinterpret_cast<const unsigned char *>(&limit) + 52, sizeof spring);
        EXPECT_FLOAT_EQ(spring, 7.5f) << i;
        for (int k = 1; k < 13; k++) EXPECT_EQ(limit.values[k], 0.0f) << i << " value " << k;
        const BPConstraintFrameParam &frame = parts.joints[i]->getFrameParam();
        // Half a step toward the next link, or the end block's own offset.
        EXPECT_FLOAT_EQ(frame.values[0], i == 0 ? 0.0f : 0.625f) << i;
        EXPECT_FLOAT_EQ(frame.values[3], i == 7 ? 0.0f : -0.625f) << i;
        EXPECT_EQ(frame.values[11], 1.0f);
        EXPECT_EQ(frame.values[15], 1.0f);
    }
    EXPECT_EQ(parts.joints[0]->getBodyA(), first);
    EXPECT_EQ(parts.joints[7]->getBodyB(), second);
}

TEST_F(BPBlockChainConnectGLTest, ChainsWithoutRoomOrBlocksStayEmpty) {
    struct Case {
        const char *name;
        bool withFirst, withSecond;
        GLKVector3 secondAt;
        GLKVector3 linkSize;
        float spacing;
        GLKVector3 groupAt;
    };
    // Both offsets are (0, 1, 0), so with two blocks present the group lands at the first block's
    // (0, 5, 0) plus that offset. With either block absent it stays at the origin. The step is 1 +
    // 0.25 = 1.25 against a distance of 1 in the first case, 0 + 0 = 0 in the fourth and 1 - 2 =
    // -1 in the last.
    const Case cases[] = {
        {"closer than a step", true, true, vec(1, 5, 0), vec(0.5f, 0.5f, 1), 0.25f, vec(0, 6, 0)},
        {"no first block", false, true, vec(10, 5, 0), vec(0.5f, 0.5f, 1), 0.25f, vec(0, 0, 0)},
        {"no second block", true, false, vec(10, 5, 0), vec(0.5f, 0.5f, 1), 0.25f, vec(0, 0, 0)},
        {"zero step", true, true, vec(10, 5, 0), vec(0, 0, 0), 0.0f, vec(0, 6, 0)},
        {"negative step", true, true, vec(10, 5, 0), vec(0.5f, 0.5f, 1), -2.0f, vec(0, 6, 0)},
    };
    for (const Case &c : cases) {
        // An empty chain adopts neither block, so both stay with the test. They are declared
        // before the chain and therefore outlive it.
        std::unique_ptr<BPBlock> first(c.withFirst ? newBlock(vec(0, 5, 0), 1.0f) : nullptr);
        std::unique_ptr<BPBlock> second(c.withSecond ? newBlock(c.secondAt, 1.0f) : nullptr);
        BPBlockChainConnect chain(first.get(), second.get(), 0, vec(0, 1, 0), vec(0, 1, 0), c.linkSize, vec(1, 1, 1),
                                  c.spacing, 1.0f);
        EXPECT_TRUE(chain.getChildren().empty()) << c.name;
        GLKVector3 at = chain.getPosition();
        EXPECT_FLOAT_EQ(at.x, c.groupAt.x) << c.name;
        EXPECT_FLOAT_EQ(at.y, c.groupAt.y) << c.name;
        EXPECT_FLOAT_EQ(at.z, c.groupAt.z) << c.name;
    }
}

TEST_F(BPBlockChainConnectGLTest, OneStepJoinsOnlyTheFirstBlock) {
    BPBlock *first = newBlock(vec(0, 5, 0), 1.0f);
    // 1.5 / 1.25 leaves room for one whole step, which gives one link and one joint. The second
    // block gets no parent, hence the unique_ptr here and the plain pointer for the first.
    std::unique_ptr<BPBlock> second(newBlock(vec(1.5f, 5, 0), 1.0f));
    BPBlockChainConnect chain(first, second.get(), 0, vec(0, 0, 0), vec(0, 0, 0), vec(0.5f, 0.5f, 1), vec(1, 1, 1),
                              0.25f, 1.0f);
    ChainParts parts = partsOf(&chain, first, second.get());
    EXPECT_EQ(parts.links.size(), 1u);
    EXPECT_EQ(parts.joints.size(), 1u);
    EXPECT_EQ(parts.ends, 1);
    EXPECT_EQ(second->getParent(), nullptr);
}

TEST_F(BPBlockChainConnectGLTest, DynamicBlockHangsFromAStaticOne) {
    BPBlock *top = newBlock(vec(0, 20, 0), 0.0f);
    BPBlock *bottom = newBlock(vec(0, 10, 0), 1.0f);
    auto *chain = new BPBlockChainConnect(top, bottom, 0, vec(0, 0, 0), vec(0, 0, 0), vec(0.5f, 0.5f, 1),
                                          vec(0.5f, 0.5f, 0.5f), 0.25f, 1.0f);
    _world->addNode(chain);
    run(2);
    int built = 0;
    for (GLES2Node *child : chain->getChildren()) {
        // A joint node can exist without its physics constraint, so this adds 1 for each joint
        // that has one.
        if (auto *joint = dynamic_cast<BPSpringConstraint *>(child)) built += joint->getTypedConstraint() != nullptr;
    }
    EXPECT_EQ(built, 8);
    run(120);
    GLKVector3 below = bottom->getPosition();
    // The blocks start 10 apart, so the springs may give by less than 1.
    EXPECT_LT(GLKVector3Distance(below, top->getPosition()), 11.0f);
    EXPECT_TRUE(std::isfinite(below.y));
    // Without the chain it would have fallen to the ground.
    EXPECT_GT(below.y, 5.0f);
}
