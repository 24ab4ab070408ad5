/*
 * Runs a railway track in a physics world and on a GL context: one test lets a block settle on the
 * track's collision shape, the other sets up the mesh and draws it in both modes. The counting
 * subclass makes tie drawing visible, since a draw that reaches the ties asks for their part name.
 * The rail block is shared state, so the fixture saves it before each test and puts it back
 * afterwards.
 */
#include "railway/BPRailwayPathPipe.h"

#include "physics/PhysicsTestUtil.h"

#include "physics/BPBlock.h"

#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "support/PathPipeTestSupport.h"

namespace {

// A track that counts how often its ties are asked for by name.
class PipeCountingTrack : public BPRailwayPathPipe {
public:
    explicit PipeCountingTrack(float length)
        : BPRailwayPathPipe(makeStraightPath(length), false, GLKVector3Make(0, 0, 0)) {}
    const char *getTiePartName() const override {
        tieNameCalls++;
        return BPRailwayPathPipe::getTiePartName();
    }
    mutable int tieNameCalls = 0;
};

// The physics fixture's world, with the rail block restored afterwards.
class BPRailwayPathPipeGLTest : public PhysicsGLTest {
protected:
    void SetUp() override {
        PhysicsGLTest::SetUp();
        BPRailwayPathPipe::getParameters(_saved);
    }
    void TearDown() override {
        BPRailwayPathPipe::setParameters(_saved);
        PhysicsGLTest::TearDown();
    }

    BPRailwayParam _saved;
};

} // namespace

TEST_F(BPRailwayPathPipeGLTest, ABlockRestsOnTheRails) {
    PipeCountingTrack *track = new PipeCountingTrack(20);
    track->setCollisionEnabled(true);
    track->resetNode();
    _world->addNode(track);
    // The underside starts at 1.5 - 0.5 = 1.0, well above the rails, so the block has to fall and
    // settle.
    BPBlock *block = new BPBlock(0, GLKVector3Make(10, 1.5f, 0), GLKVector3Make(1, 1, 4), GLKVector3Make(0, 1, 0), 1.0f,
                                 GLKVector2Make(0, 0));
    _world->addNode(block);
    run(240);
    ASSERT_NE(track->getBPObject(), nullptr);
    // Rail top 0.125, hull margin 0.04, half the block's height 0.5.
    EXPECT_NEAR(block->getPosition().y, 0.665f, 0.01f);
    EXPECT_NEAR(block->getPosition().x, 10.0f, 0.05f);
}

TEST_F(BPRailwayPathPipeGLTest, TiesAreDrawnOnlyWhenNotDrawingLines) {
    GLES2 *gl = GLES2::getInstance();
    ASSERT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud)));
    GLTestTarget target(16, 16);
    ASSERT_TRUE(target.isComplete());
    PipeCountingTrack track(20);
    // Taken off the list first, so that the check after the draw shows whether drawing queued the
    // track again.
    GLES2Node::removeFromPendingSetupList(&track);
    track.setupOnGLThread();
    ASSERT_NE(track.getVertexBuffer(), nullptr);
    EXPECT_NE(track.getMaterial(), nullptr);
    CGLESVertexBuffer::Range range;
    ASSERT_TRUE(track.getVertexBuffer()->getRange("RrailroadTie", &range));
    EXPECT_EQ(range.end - range.start, 20 * 36);

    // Setup may already have asked for the name, so only the change from this count matters.
    const int before = track.tieNameCalls;
    track.drawVertexBuffer(true);
    EXPECT_EQ(track.tieNameCalls, before);
    EXPECT_FALSE(GLES2Node::isInPendingSetupList(&track));
    track.drawVertexBuffer(false);
    EXPECT_EQ(track.tieNameCalls, before + 1);
}
