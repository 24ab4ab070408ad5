/*
 * Checks BPSoftBody in a Bullet world with soft-body support and a live GL context. A body takes
 * the triangles of a vertex buffer, becomes a btSoftBody when the world first steps it, and writes
 * its node positions and normals back into the buffer when drawn. The order is therefore add to
 * the world, run a step, then draw. Other tests cover what happens when a body cannot be made,
 * when the buffer's GL objects vanish and when the node is deleted.
 */
#include "physics/PhysicsTestUtil.h"
#include "physics/TestVertexBuffers.h"

#include "core/CGLESVertexBufferManager.h"
#include "physics/BPPlaneSurface.h"
#include "physics/BPSoftBody.h"
#include "support/LogCapture.h"

#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include <algorithm>
#include <cfloat>

namespace {

GLKVector3 v(float x, float y, float z) { return GLKVector3Make(x, y, z); }

// Two triangles whose bounds are 2 x 1 x 1.
CGLESVertexBuffer *makeSheet(const std::string &name, bool modifiable = true) {
    // Four distinct corners written as six vertices: the two on the shared diagonal appear twice,
    // once for each triangle.
    return makeTestBuffer(
        name, {{"01", GL_TRIANGLES, {v(0, 0, 0), v(2, 0, 0), v(2, 1, 1), v(0, 0, 0), v(2, 1, 1), v(0, 1, 1)}}},
        modifiable);
}

// Gives FLT_MAX for a body without nodes.
float lowestNodeY(const btSoftBody *body) {
    float lowest = FLT_MAX;
    for (int i = 0; i < body->m_nodes.size(); i++) {
        lowest = std::min(lowest, (float)body->m_nodes[i].m_x.y());
    }
    return lowest;
}

} // namespace

class BPSoftBodyGLTest : public PhysicsGLTest {
protected:
    // A soft body of the buffer, added to the world and set up.
    BPSoftBody *addSoftBody(CGLESVertexBuffer *buffer, GLKVector3 position, float mass = -1.0f) {
        BPSoftBody *body = new BPSoftBody(buffer, 1, position, mass, GLKQuaternionIdentity, 1.0f);
        _world->addNode(body);
        // Set-up happens during a world update, so without this step getSoftBody would still be
        // null.
        run(1);
        return body;
    }
};

TEST_F(BPSoftBodyGLTest, EveryTriangleHasItsOwnNodesAndMassMinusOneIsTheBoundsVolume) {
    BPSoftBody *body = addSoftBody(makeSheet("soft_sheet"), v(0, 5, 0));
    btSoftBody *soft = body->getSoftBody();
    ASSERT_NE(soft, nullptr);
    // Corners at the same place are not merged: two triangles give 2 x 3 = 6 nodes instead of 4,
    // and each triangle brings its own three links.
    EXPECT_EQ(soft->m_nodes.size(), 6);
    EXPECT_EQ(soft->m_faces.size(), 2);
    EXPECT_EQ(soft->m_links.size(), 6);
    // A mass of -1 asks for the volume of the bounds, 2 x 1 x 1 = 2.
    EXPECT_NEAR(soft->getTotalMass(), 2.0f, 1e-4f);
    // The node keeps the mass it was given.
    EXPECT_FLOAT_EQ(body->getMass(), -1.0f);
    // Moved into place at set-up: the first node started at the origin.
    EXPECT_NEAR(soft->m_nodes[0].m_x.y(), 5.0f, 0.1f);
    EXPECT_EQ(body->getBPObject()->getJoinedWorld(), _world.get());
}

TEST_F(BPSoftBodyGLTest, FallsOntoTheGroundAndRestsAboveIt) {
    BPPlaneSurface *ground =
        new BPPlaneSurface(2, 2, v(20, 0, 20), v(0, 0, 0), GLKQuaternionIdentity, GLKVector2Make(1, 1));
    _world->addNode(ground);
    BPSoftBody *body = addSoftBody(makeSheet("soft_falling"), v(-1, 2, 0), 1.0f);
    btSoftBody *soft = body->getSoftBody();
    ASSERT_NE(soft, nullptr);
    run(240);
    // The lowest corners start at y 2. Below 1 shows that the sheet fell, above 0 that the ground
    // at y 0 held it.
    float lowest = lowestNodeY(soft);
    EXPECT_LT(lowest, 1.0f); // it fell
    EXPECT_GT(lowest, 0.0f);
    EXPECT_TRUE(std::isfinite(lowest));
}

TEST_F(BPSoftBodyGLTest, NoBodyWithoutSoftBodySupportOrForOtherModes) {
    // A world without soft-body support.
    BPWorld plain;
    plain.initialize();
    BPSoftBody *outside = new BPSoftBody(makeSheet("soft_plain"), 1, v(0, 2, 0), -1.0f, GLKQuaternionIdentity, 1.0f);
    plain.addNode(outside);
    plain.update(_renderer.get(), 1.0f / 60.0f);
    // Set-up counts as done although no soft body came of it, so this flag does not tell whether
    // getSoftBody is non-null.
    EXPECT_TRUE(outside->isPhysicsSetUp());
    EXPECT_EQ(outside->getSoftBody(), nullptr);

    // Modes other than triangles (0 also reports).
    CGLESVertexBuffer *buffer = makeSheet("soft_modes");
    // Made without a buffer, so that createSoftBody can be called by hand with each mode.
    BPSoftBody *body = new BPSoftBody(v(0, 2, 0), GLKQuaternionIdentity, 1.0f);
    _world->addNode(body);
    run(1);
    int64_t count = 0;
    void *memory = buffer->getVertexBufferMem(&count, nullptr);
    LogCapture::Start();
    EXPECT_EQ(body->createSoftBody(memory, count, 0), nullptr);
    EXPECT_NE(LogCapture::Stop().find("CMisc::Assert failed"), std::string::npos);
    EXPECT_EQ(body->createSoftBody(memory, count, 2), nullptr);
    // The same memory with mode 1 gives a body, so the mode alone caused the refusals. This body
    // never joined a world, so the test deletes it.
    btSoftBody *made = body->createSoftBody(memory, count, 1);
    ASSERT_NE(made, nullptr);
    delete made;
}

TEST_F(BPSoftBodyGLTest, AnUnmodifiableBufferIsReportedAndMakesNothing) {
    CGLESVertexBuffer *fixed = makeSheet("soft_fixed", false);
    BPSoftBody *body = addSoftBody(fixed, v(0, 2, 0));
    EXPECT_EQ(body->getSoftBody(), nullptr);
    // A refused buffer is not taken over: the node does not record its name.
    EXPECT_EQ(body->getVertexBufferName(), nullptr);
    // Capture starts after the first attempt, so the exact match covers only the direct call
    // below.
    LogCapture::Start();
    body->initWithCGLESVertexBuffer(fixed, 1, -1.0f, 1.0f);
    EXPECT_EQ(LogCapture::Stop(),
              "Error BPSoftBody::initWithCGLESVertexBuffer: CGLESVertexBuffer isn't able to modify.\n");
    EXPECT_EQ(body->getSoftBody(), nullptr);
}

TEST_F(BPSoftBodyGLTest, DrawingWritesNodePositionsAndUnnormalisedFaceNormals) {
    // One triangle of edge 2 in the x-y plane; flat, so its volume is 0.
    CGLESVertexBuffer *buffer =
        makeTestBuffer("soft_triangle", {{"01", GL_TRIANGLES, {v(0, 0, 0), v(2, 0, 0), v(0, 2, 0)}, v(0, 0, 0)}}, true);
    BPSoftBody *body = addSoftBody(buffer, v(0, 3, 0));
    btSoftBody *soft = body->getSoftBody();
    ASSERT_NE(soft, nullptr);
    // Mass -1 asks for the volume, which is 0 for a flat triangle; the body must still get a
    // positive mass.
    EXPECT_GT(soft->getTotalMass(), 0.0f);
    run(1);
    body->drawContents(_renderer.get(), false, GLKMatrix4Identity);
    for (int i = 0; i < 3; i++) {
        CGLESVertexBuffer::Vertex vertex;
        ASSERT_TRUE(buffer->getVertexBufferData(i, &vertex));
        const btVector3 &node = soft->m_nodes[i].m_x;
        EXPECT_FLOAT_EQ(vertex.position[1], node.y()) << i;
        // The third corner starts at 3 + 2 = 5, the other two at 3.
        EXPECT_LT(vertex.position[1], 3.0f + (i == 2 ? 2.0f : 0.0f)) << i; // it fell a little
        GLKVector3 normal = GLKVector3Make(vertex.normal[0], vertex.normal[1], vertex.normal[2]);
        // The normal is the cross product of the edges (2, 0, 0) and (0, 2, 0), which is (0, 0,
        // 4): its length is twice the triangle's area.
        EXPECT_NEAR(GLKVector3Length(normal), 4.0f, 0.01f) << i;
        EXPECT_NEAR(normal.z, 4.0f, 0.01f) << i;
    }
    // The buffer now holds world positions: the node draws it untransformed.
    GLKMatrix4 m = body->getModelMatrix(true);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(m.m[i], GLKMatrix4Identity.m[i]);
    }
}

TEST_F(BPSoftBodyGLTest, VerticesAfterTheLastWholeTriangleGetNoNodeAndStopTheUpdate) {
    // One triangle and one stray vertex.
    CGLESVertexBuffer *buffer = makeTestBuffer(
        "soft_stray", {{"01", GL_TRIANGLES, {v(0, 0, 0), v(2, 0, 0), v(0, 2, 0), v(5, 5, 5)}, v(0, 0, 1)}}, true);
    BPSoftBody *body = addSoftBody(buffer, v(0, 3, 0), 1.0f);
    btSoftBody *soft = body->getSoftBody();
    ASSERT_NE(soft, nullptr);
    // Four vertices hold one whole triangle, so the fourth gets no node and the counts are 3 and
    // 4.
    EXPECT_EQ(soft->m_nodes.size(), 3);
    EXPECT_EQ(soft->m_faces.size(), 1);
    run(1);
    // Had the nodes been written, the heights would be near 3 and 5 instead of 0 and 2.
    body->drawContents(_renderer.get(), false, GLKMatrix4Identity);
    // Node and vertex counts differ: the buffer keeps the mesh as it was made.
    const GLKVector3 made[4] = {v(0, 0, 0), v(2, 0, 0), v(0, 2, 0), v(5, 5, 5)};
    for (int i = 0; i < 4; i++) {
        CGLESVertexBuffer::Vertex vertex;
        ASSERT_TRUE(buffer->getVertexBufferData(i, &vertex));
        EXPECT_EQ(vertex.position[1], made[i].y) << i;
        EXPECT_EQ(vertex.normal[2], 1.0f) << i;
    }
}

TEST_F(BPSoftBodyGLTest, ABufferWhoseGLObjectsAreGoneIsMadeAgainBeforeTheDraw) {
    CGLESVertexBuffer *buffer = makeSheet("soft_lost");
    BPSoftBody *body = addSoftBody(buffer, v(0, 3, 0), 1.0f);
    ASSERT_NE(body->getSoftBody(), nullptr);
    body->drawContents(_renderer.get(), false, GLKMatrix4Identity);
    // The first draw has created the GL objects that are deleted next.
    ASSERT_TRUE(CGLESVertexBufferManager::IsValidVertexBuffer(buffer));
    // The objects go behind the buffer's back; it still records their names.
    const GLuint vao = buffer->getVertexArrayObject();
    const GLuint vbo = buffer->getVertexBufferObject();
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &vbo);
    // Recorded names do not prove that the objects exist. IsValidVertexBuffer does notice the
    // loss, and the draw has to act on that.
    ASSERT_TRUE(buffer->hasVBONames());
    ASSERT_FALSE(CGLESVertexBufferManager::IsValidVertexBuffer(buffer));
    body->drawContents(_renderer.get(), false, GLKMatrix4Identity);
    EXPECT_TRUE(CGLESVertexBufferManager::IsValidVertexBuffer(buffer));
    // The next draw writes the nodes into the new objects' memory again.
    run(1);
    body->drawContents(_renderer.get(), false, GLKMatrix4Identity);
    CGLESVertexBuffer::Vertex vertex;
    ASSERT_TRUE(buffer->getVertexBufferData(0, &vertex));
    EXPECT_FLOAT_EQ(vertex.position[1], body->getSoftBody()->m_nodes[0].m_x.y());
}

TEST_F(BPSoftBodyGLTest, DegenerateTrianglesKeepTheSimulationFinite) {
    // The second triangle has no area: its nodes cannot be weighed by area.
    BPPlaneSurface *ground =
        new BPPlaneSurface(2, 2, v(20, 0, 20), v(0, 0, 0), GLKQuaternionIdentity, GLKVector2Make(1, 1));
    _world->addNode(ground);
    CGLESVertexBuffer *buffer = makeTestBuffer(
        "soft_degenerate",
        {{"01", GL_TRIANGLES, {v(0, 0, 0), v(1, 0, 0), v(0, 0, 1), v(0, 0, 0), v(1, 0, 0), v(2, 0, 0)}}}, true);
    BPSoftBody *body = addSoftBody(buffer, v(0, 1, 0), 1.0f);
    btSoftBody *soft = body->getSoftBody();
    ASSERT_NE(soft, nullptr);
    // The degenerate triangle does not change the total: the requested mass of 1 is still met.
    EXPECT_NEAR(soft->getTotalMass(), 1.0f, 1e-4f);
    run(60);
    // Each node is checked by itself because std::min in lowestNodeY passes over NaN, so a broken
    // node could go unnoticed there.
    for (int i = 0; i < soft->m_nodes.size(); i++) {
        EXPECT_TRUE(std::isfinite(soft->m_nodes[i].m_x.y())) << i;
    }
    EXPECT_LT(lowestNodeY(soft), 1.0f);
}

TEST_F(BPSoftBodyGLTest, ABodyDeletedInTheWorldLeavesItAndReleasesItsBuffer) {
    BPSoftBody *body = addSoftBody(makeSheet("soft_deleted"), v(0, 2, 0));
    ASSERT_NE(body->getSoftBody(), nullptr);
    run(5);
    EXPECT_TRUE(_world->deleteNode(body));
    // More steps after the deletion would touch the old body if the dynamics world still held it.
    run(5);
    // The purge drops buffers that nobody holds, so the failed lookup shows that the node gave its
    // buffer up.
    CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
    EXPECT_EQ(CGLESVertexBufferManager::FindVertexBuffer("soft_deleted"), nullptr);
    // The cast holds because the fixture's world supports soft bodies; the plain world used in an
    // earlier test would not do.
    btSoftRigidDynamicsWorld *dynamics = static_cast<btSoftRigidDynamicsWorld *>(_world->getDynamicsWorld());
    EXPECT_EQ(dynamics->getSoftBodyArray().size(), 0);
}
