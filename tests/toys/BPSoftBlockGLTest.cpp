/*
 * Checks how a BPSoftBlock turns its type, position and size into a geometry and a Bullet soft
 * body. Blocks enter the fixture's world, mostly through addBlock, and are inspected after run has
 * been called. The tests then read the geometry's name, the log text or the positions of the
 * body's nodes. Two pieces of process-wide state matter: the rand sequence and the counter inside
 * the geometry names.
 */
#include "toys/ToysTestUtil.h"

#include "geometry/CGLESSphere.h"
#include "support/LogCapture.h"
#include "toys/BPSoftBlock.h"

#include <BulletSoftBody/btSoftBody.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The box around the soft body's nodes (its own bounds add a margin).
void nodeBounds(const btSoftBody *soft, btVector3 *low, btVector3 *high) {
    *low = btVector3(FLT_MAX, FLT_MAX, FLT_MAX);
    *high = -*low;
    // With no nodes the box stays inverted, low at FLT_MAX and high at -FLT_MAX.
    for (int i = 0; i < soft->m_nodes.size(); i++) {
        low->setMin(soft->m_nodes[i].m_x);
        high->setMax(soft->m_nodes[i].m_x);
    }
}

// The two numbers of a soft block's geometry name; false for another name.
bool nameNumbers(const std::string &name, long *counter, long *random) {
    char tail = 0;
    // The trailing %c rejects a longer name: "BPSoftBlock_Unique_3_417" converts two fields, while
    // "BPSoftBlock_Unique_3_417x" converts three and fails.
    return std::sscanf(name.c_str(), "BPSoftBlock_Unique_%ld_%ld%c", counter, random, &tail) == 2;
}

} // namespace

class BPSoftBlockGLTest : public ToysGLTest {
protected:
    BPSoftBlock *addBlock(int type, GLKVector3 position, GLKVector3 size) {
        auto *block = new BPSoftBlock(type, position, size, vec(0, 0.5f, 1), 2.0f, GLKVector2Make(1, 1));
        _world->addNode(block);
        // Callers read the body and geometry only after this run.
        run(1);
        return block;
    }
};

TEST_F(BPSoftBlockGLTest, GeometryNamesCountUpWithARandomTail) {
    std::srand(11);
    const long firstRandom = std::rand() % 1000;
    const long secondRandom = std::rand() % 1000;
    // Seeding again replays the sequence, replacing the fixture's seed, so the blocks draw the two
    // values computed above. This holds only while each block takes one rand() and nothing else
    // draws in between.
    std::srand(11);
    BPSoftBlock *first = addBlock(0, vec(-3, 3, 0), vec(1, 1, 1));
    BPSoftBlock *second = addBlock(0, vec(3, 3, 0), vec(1, 1, 1));
    long counter1 = -1, counter2 = -1, random1 = -1, random2 = -1;
    ASSERT_TRUE(nameNumbers(first->getVertexBufferNameString(), &counter1, &random1))
        << first->getVertexBufferNameString();
    ASSERT_TRUE(nameNumbers(second->getVertexBufferNameString(), &counter2, &random2));
    // The counter is the process's: 0 and 1 when these are its first blocks.
    EXPECT_GE(counter1, 0);
    // Relative, because blocks made earlier in the process have already moved the counter on.
    EXPECT_EQ(counter2, counter1 + 1);
    EXPECT_EQ(random1, firstRandom);
    EXPECT_EQ(random2, secondRandom);
    EXPECT_LT(random1, 1000);
    ASSERT_NE(first->getGeometry(), nullptr);
    EXPECT_EQ(CGLESGeometry::findNameGeometry(first->getVertexBufferNameString()), first->getGeometry());
    EXPECT_NE(first->getSoftBody(), nullptr);
}

TEST_F(BPSoftBlockGLTest, ShapelessTypesBuildNothing) {
    struct Case {
        const char *name;
        int type;
        const char *log;
    };
    const Case cases[] = {
        {"unsupported 9", 9, "Error don't supported type [9] BPSoftBlock\n"},
        {"unsupported 21", 21, "Error don't supported type [21] BPSoftBlock\n"},
        {"none 15", 15, ""},
    };
    for (const Case &c : cases) {
        // Capture starts before construction, so a message from the constructor or from the run is
        // caught alike.
        LogCapture::Start();
        BPSoftBlock *block = addBlock(c.type, vec(0, 3, 0), vec(1, 1, 1));
        EXPECT_EQ(LogCapture::Stop(), c.log) << c.name;
        EXPECT_EQ(block->getSoftBody(), nullptr) << c.name;
        EXPECT_EQ(block->getGeometry(), nullptr) << c.name;
        EXPECT_EQ(block->getBPObject(), nullptr) << c.name;
    }
    LogCapture::Start();
    auto *bare = new BPSoftBlock(vec(0, 3, 0));
    _world->addNode(bare);
    run(1);
    EXPECT_EQ(LogCapture::Stop(), "");
    EXPECT_EQ(bare->getSoftBody(), nullptr);
    // The constructor taking only a position gives type 15, the silent case of the table above.
    EXPECT_EQ(bare->getBlockType(), 15);
}

TEST_F(BPSoftBlockGLTest, SphereOfSizeTwoHasRadiusOneAndEightDivisions) {
    BPSoftBlock *ball = addBlock(12, vec(0, 4, 0), vec(2, 2, 2));
    auto *sphere = dynamic_cast<CGLESSphere *>(ball->getGeometry());
    // The cast gives null for another kind of geometry, which must stop the test before the sphere
    // is read.
    ASSERT_NE(sphere, nullptr);
    EXPECT_FLOAT_EQ(sphere->_radius, 1.0f);
    EXPECT_EQ(sphere->_divisions, 8);
    btSoftBody *soft = ball->getSoftBody();
    ASSERT_NE(soft, nullptr);
    btVector3 low, high;
    nodeBounds(soft, &low, &high);
    EXPECT_NEAR((high.x() - low.x()), 2.0f, 0.2f);
    EXPECT_NEAR((high.y() + low.y()) * 0.5f, 4.0f, 0.1f);
}

TEST_F(BPSoftBlockGLTest, SoftBoxFallsAndRestsOnTheGround) {
    BPSoftBlock *box = addBlock(0, vec(0, 5, 0), vec(1, 1, 1));
    btSoftBody *soft = box->getSoftBody();
    ASSERT_NE(soft, nullptr);
    btVector3 low, high;
    nodeBounds(soft, &low, &high);
    // Half of size 1 either side of the centre (0, 5, 0): x starts at -0.5, y spans 4.5 to 5.5.
    EXPECT_NEAR(low.x(), -0.5f, 0.05f);
    EXPECT_NEAR(low.y(), 4.5f, 0.05f);
    EXPECT_NEAR(high.y(), 5.5f, 0.05f);
    run(300);
    float lowest = FLT_MAX;
    for (int i = 0; i < soft->m_nodes.size(); i++) lowest = std::min(lowest, (float)soft->m_nodes[i].m_x.y());
    // Above 0 the box has not sunk through the ground; below 1 it has fallen from its starting
    // 4.5.
    EXPECT_GT(lowest, 0.0f);
    EXPECT_LT(lowest, 1.0f);
    // At rest: the nodes hardly move any more.
    EXPECT_LT(soft->m_nodes[0].m_v.length(), 0.5f);
}
