/*
 * Checks the pipe that runs along a path, the structures built over such a pipe, and the drawer
 * Bullet uses to show its shapes. Pipes are drawn in flat colours into a small target, and single
 * pixels tell which segments were drawn. Structures are followed through their recorded build
 * intervals, from the first build to their removal once the pipe is deleted. Set-up is either
 * called directly or left to world frames, depending on whether the node joins the world.
 */
#include "physics/PhysicsTestUtil.h"

#include "physics/BPBlock.h"
#include "physics/BPPathPipe.h"
#include "physics/BPPathPipeStructure.h"
#include "physics/GLDebugDrawer.h"

#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "geometry/CGLESSphere.h"
#include "support/PathPipeTestSupport.h"

#include <utility>
#include <vector>

namespace {

constexpr int kSize = 32;

// A pipe whose path the test can replace.
class SwappablePipe : public BPPathPipe {
public:
    // On the straight paths used here time and length agree: a pipe of length 12 runs from time 0
    // to 12.
    SwappablePipe(float length, const std::vector<BPPathPipeParam> &segments)
        : BPPathPipe(makeStraightPath(length), segments, false, GLKVector3Make(-1, 0, 0), 1.0f) {}
    // Opens up setPath, so a test can change the path under a structure that is already built.
    void replacePath(float length) { setPath(makeStraightPath(length)); }
};

// A structure that records its intervals and fills each with one triangle.
class TestStructure : public BPPathPipeStructure {
public:
    explicit TestStructure(BPPathPipe *pipe) : BPPathPipeStructure(pipe) {}
    // One entry is added per call, so the size of the list tells how often the geometry was really
    // built. The triangle keeps the buffer from staying empty.
    void addStructureVertices(CGLESVertexBuffer *buffer, float start, float end) override {
        intervals.emplace_back(start, end);
        buffer->setNormal(0, 0, 1);
        buffer->addVertex(start, 0, 0);
        buffer->addVertex(end, 0, 0);
        buffer->addVertex(start, 1, 0);
    }
    std::vector<std::pair<float, float>> intervals;
};

// Draws into a small target of its own, looking down -z at (-1, -1)-(1, 1).
class BPPathPipeGLTest : public PhysicsGLTest {
protected:
    void SetUp() override {
        PhysicsGLTest::SetUp();
        GLES2 *gl = GLES2::getInstance();
        ASSERT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud)));
        _target = std::make_unique<GLTestTarget>(kSize, kSize);
        ASSERT_TRUE(_target->isComplete());
        gl->ortho(-1, 1, -1, 1, -10, 10);
        gl->setViewMatrix(GLKMatrix4Identity);
        gl->loadIdentity(GLES2::MatrixModel);
        gl->glDisable(GL_LIGHTING);
    }
    void TearDown() override {
        // The target is released while the base fixture is still up, since its GL objects need the
        // context.
        _target.reset();
        PhysicsGLTest::TearDown();
    }

    // Clears, draws the pipe's segments at its position and answers the
    // colour at a height (-1..1) in the middle of the view.
    std::vector<uint8_t> drawAndRead(BPPathPipe &pipe, int filter, float y) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        GLES2 *gl = GLES2::getInstance();
        // The pipe's matrix is pushed and popped around the draw, so repeated calls start from the
        // same view and do not pile up.
        gl->pushMatrix();
        gl->multMatrix(pipe.getModelMatrix(true));
        EXPECT_TRUE(pipe.drawSegments(false, filter));
        gl->popMatrix();
        // Heights map onto rows: -0.5 gives row 8 and 0.5 gives row 24 of 32. A height of exactly
        // 1 would give row 32, past the last one, so y has to stay below 1.
        return _target->pixel(kSize / 2, static_cast<int>((y + 1.0f) * 0.5f * kSize));
    }

    std::unique_ptr<GLTestTarget> _target;
};

BPPathPipeParam band(float r, float g, float b, float offsetY, int kind, uint8_t hidden) {
    BPPathPipeParam segment;
    segment.color[0] = r;
    segment.color[1] = g;
    segment.color[2] = b;
    // With offsets of -0.5 and 0.5 the bands are 1 apart, so a height of 0.8 keeps them from
    // overlapping. Fields not set here keep their defaults.
    segment.height = 0.8f;
    segment.offset_y = offsetY;
    segment.kind = kind;
    segment.hidden = hidden;
    return segment;
}

} // namespace

// Filter -1 draws what is not hidden, whatever its kind. A kind as filter draws the segments of
// that kind, even hidden ones, and leaves out the others.
TEST_F(BPPathPipeGLTest, SegmentsAreDrawnInTheirColoursByTheKindFilter) {
    SwappablePipe pipe(2.0f, {band(1, 0, 0, -0.5f, 0, 0), band(0, 1, 0, 0.5f, 2, 1)});
    pipe.setupOnGLThread();
    ASSERT_NE(pipe.getVertexBuffer(), nullptr);
    EXPECT_FLOAT_EQ(pipe.getGeometrySize().x, 2.0f);

    std::vector<uint8_t> low = drawAndRead(pipe, -1, -0.5f);
    EXPECT_GT(low[0], 200);
    EXPECT_LT(low[1], 50);
    EXPECT_LT(drawAndRead(pipe, -1, 0.5f)[1], 50); // hidden, left out

    EXPECT_GT(drawAndRead(pipe, 2, 0.5f)[1], 200); // kind 2, hidden or not
    EXPECT_LT(drawAndRead(pipe, 2, -0.5f)[0], 50);

    // Without a buffer the draw fails.
    BPPathPipe bare(GLKVector3Make(0, 0, 0));
    // This pipe was never set up, so it has no buffer to draw from.
    EXPECT_FALSE(bare.drawSegments(false, -1));
    GLES2Node::removeFromPendingSetupList(&pipe);
    GLES2Node::removeFromPendingSetupList(&bare);
}

TEST_F(BPPathPipeGLTest, EachSegmentDrawsOnlyItsOwnRange) {
    // Segment 1 shows below; segment 10, hidden, would show above if drawing
    // "marker_pipe_1" also drew "marker_pipe_10". The rest lie out of view.
    std::vector<BPPathPipeParam> segments(11, band(1, 1, 1, 0.0f, 0, 1));
    // The fillers are hidden as well as moved aside, so they cannot colour either of the pixels
    // read.
    for (BPPathPipeParam &segment : segments) segment.offset_x = 50.0f;
    segments[1] = band(1, 0, 0, -0.5f, 0, 0);
    segments[10] = band(0, 1, 0, 0.5f, 0, 1);
    SwappablePipe pipe(2.0f, segments);
    // Set-up is called by hand next, so the pipe is taken off the list first and is not set up a
    // second time.
    GLES2Node::removeFromPendingSetupList(&pipe);
    pipe.setupOnGLThread();
    EXPECT_GT(drawAndRead(pipe, -1, -0.5f)[0], 200);
    const std::vector<uint8_t> above = drawAndRead(pipe, -1, 0.5f);
    // Segment 10 is green and segment 1 red, so both channels have to be dark here.
    EXPECT_LT(above[0], 50);
    EXPECT_LT(above[1], 50);
}

TEST_F(BPPathPipeGLTest, DebugFramesAreBuiltOnceAndDrawnWithoutError) {
    SwappablePipe pipe(4.0f, {BPPathPipeParam()});
    pipe.setupDebugFrames();
    // The name is copied into a string of the test's own, so the comparison after the second
    // set-up is with the first name.
    const std::string name = pipe.getDebugVertexBufferName();
    ASSERT_FALSE(name.empty());
    CGLESVertexBuffer *buffer = CGLESVertexBufferManager::FindVertexBuffer(name);
    ASSERT_NE(buffer, nullptr);
    CGLESVertexBuffer::Range range;
    ASSERT_TRUE(buffer->getRange("tangent", &range));
    EXPECT_EQ(range.end - range.start, 10); // times 0..4, two points each
    pipe.setupDebugFrames();
    EXPECT_EQ(pipe.getDebugVertexBufferName(), name);
    pipe.drawDebugFrames();
    // Releasing also clears the name, which is how a later call can tell that no frames are there.
    pipe.releaseDebugFrames();
    EXPECT_TRUE(pipe.getDebugVertexBufferName().empty());
    GLES2Node::removeFromPendingSetupList(&pipe);
}

TEST_F(BPPathPipeGLTest, StructuresBuildOnceOverTheWholePipe) {
    SwappablePipe pipe(12.0f, {});
    GLES2Node::removeFromPendingSetupList(&pipe);
    // Declared after the pipe and so destroyed before it: the structure never outlives the pipe it
    // points to.
    TestStructure structure(&pipe);
    structure.setupOnGLThread();
    ASSERT_EQ(structure.intervals.size(), 1u);
    EXPECT_FLOAT_EQ(structure.intervals[0].first, 0.0f);
    EXPECT_FLOAT_EQ(structure.intervals[0].second, 12.0f);
    EXPECT_NE(structure.getVertexBuffer(), nullptr);

    // The buffer stays; the times are the stored ones; end time and length are new.
    pipe.replacePath(8.0f);
    structure.buildStructureGeometry();
    EXPECT_EQ(structure.intervals.size(), 1u);
    EXPECT_FLOAT_EQ(structure.getPipeEndTime(), 8.0f);
    EXPECT_FLOAT_EQ(structure.getPipeLength(), 8.0f);
    std::vector<float> times;
    structure.getStructureTimes(times);
    EXPECT_EQ(times, (std::vector<float>{0.0f, 12.0f}));
    GLES2Node::removeFromPendingSetupList(&structure);
}

TEST_F(BPPathPipeGLTest, AStructureLeavesWhenItsPipeIsGone) {
    // In a world: removed through the world's queue.
    SwappablePipe *pipe = new SwappablePipe(12.0f, {});
    TestStructure *structure = new TestStructure(pipe);
    _world->addNode(structure);
    run(1);
    ASSERT_TRUE(GLES2Object::isLiveObject(structure));
    EXPECT_EQ(structure->intervals.size(), 1u);
    delete pipe;
    run(2);
    // By now the structure is gone, so its pointer may only be handed to isLiveObject and not be
    // followed.
    EXPECT_FALSE(GLES2Object::isLiveObject(structure));

    // In no world: the update deletes it at once.
    SwappablePipe *other = new SwappablePipe(5.0f, {});
    TestStructure *alone = new TestStructure(other);
    EXPECT_EQ(alone->getPathPipe(), other);
    delete other;
    // The node deletes itself inside this call; nothing may use it afterwards except the liveness
    // check.
    alone->update(_renderer.get(), 1.0f / 60.0f);
    EXPECT_FALSE(GLES2Object::isLiveObject(alone));
}

// ---- the debug drawer ----

TEST_F(BPPathPipeGLTest, DebugDrawerMarksPointsWithSharedWireShapes) {
    GLDebugDrawer drawer;
    EXPECT_EQ(drawer.getDebugMode(), 0);
    const char *name = "GLDebugDrawer::drawSphere_5_5";
    drawer.drawSphere(btVector3(0, 0, 0), 0.5f, btVector3(1, 0, 0));
    CGLESGeometry *first = CGLESGeometry::findNameGeometry(name);
    ASSERT_NE(dynamic_cast<CGLESSphere *>(first), nullptr);
    drawer.drawSphere(btVector3(1, 0, 0), 0.25f, btVector3(0, 1, 0));
    // Radius and colour differ between the two calls, yet the named sphere is the same object.
    // Both must therefore be applied when drawing and not be stored in the shared geometry.
    EXPECT_EQ(CGLESGeometry::findNameGeometry(name), first);

    GLES2 *gl = GLES2::getInstance();
    // The matrix is moved off identity first. A drawer that ended by loading identity, instead of
    // restoring what it found, would otherwise pass.
    gl->translate(0.25f, 0.5f, 0.0f);
    const GLKMatrix4 before = gl->getModelMatrix();
    drawer.drawLine(btVector3(0, 0, 0), btVector3(1, 1, 1), btVector3(1, 1, 1));
    drawer.drawContactPoint(btVector3(0, 0, 0), btVector3(0, 1, 0), 0.0f, 1, btVector3(1, 1, 0));
    drawer.drawTriangle(btVector3(0, 0, 0), btVector3(1, 0, 0), btVector3(0, 1, 0), btVector3(1, 1, 1), 1.0f);
    const GLKMatrix4 after = gl->getModelMatrix();
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(after.m[i], before.m[i]) << i;
}

TEST_F(BPPathPipeGLTest, DebugDrawerDrawsAWorldWithABlock) {
    _world->addNode(new BPBlock(0, GLKVector3Make(0, 3, 0), GLKVector3Make(1, 1, 1), GLKVector3Make(0, 1, 0), 1.0f,
                                GLKVector2Make(0, 0)));
    // The frames give the block its physics body; before that the dynamics world would have
    // nothing of it to draw.
    run(2);
    GLDebugDrawer drawer;
    drawer.setDebugMode(btIDebugDraw::DBG_DrawWireframe | btIDebugDraw::DBG_DrawAabb);
    btDiscreteDynamicsWorld *dynamics = _world->getDynamicsWorld();
    ASSERT_NE(dynamics, nullptr);
    dynamics->setDebugDrawer(&drawer);
    dynamics->debugDrawWorld();
    // The drawer lives on the stack and the world outlives it, so the world must let go of the
    // pointer before the test returns.
    dynamics->setDebugDrawer(nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
