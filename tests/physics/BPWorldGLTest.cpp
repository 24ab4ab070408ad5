/*
 * Drives a physics world frame by frame and checks how nodes, their BPObjects and constraints
 * enter, move in and leave it. Most tests hand new nodes to the fixture's `_world`, call `run` so
 * that the queued work is applied, then compare node positions, live-object checks and Bullet's
 * own counts. Additions and removals are queued, so a test has to run a frame before it relies on
 * them, while the delete calls act at once. The pending lists are shared by all worlds, which is
 * why some tests also check that nothing stays behind in them.
 */
#include "physics/PhysicsTestUtil.h"
#include "support/LogCapture.h"

#include "physics/BPBlock.h"
#include "physics/BPPlaneSurface.h"

#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include <cmath>
#include <string>
#include <vector>

namespace bp_world_gl_test {

namespace {

// A unit cube, so a block resting on a surface at height h has its centre at h + 0.5. The default
// mass of -1 still gives a body that falls; passing 0 makes the fixed one used in the clean-up
// test. The block is handed to a world, which deletes it.
BPBlock *makeBox(GLKVector3 position, float mass = -1.0f) {
    return new BPBlock(0, position, GLKVector3Make(1, 1, 1), GLKVector3Make(1, 0, 0), mass, GLKVector2Make(0, 0));
}

} // namespace

TEST_F(PhysicsGLTest, BlockFallsOntoTheGroundOnlyWhileFlagOneIsOn) {
    BPBlock *block = makeBox(GLKVector3Make(0, 5, 0));
    _world->addNode(block);
    run(60);
    // Sixty frames of 1/60 s are one second, enough for the 4.5 drop from 5 to the resting height
    // of 0.5.
    EXPECT_NEAR(block->getPosition().y, 0.5f, 0.01f);

    _renderer->setRenderFlag(GLES2RenderFlag::kPhysics, false);
    BPBlock *held = makeBox(GLKVector3Make(3, 5, 0));
    _world->addNode(held);
    // These frames set the block up and join its object to the world even with the flag off, so
    // the checks below show a body held back by missing steps and not by a missing object.
    run(2);
    ASSERT_NE(held->getBPObject(), nullptr);
    EXPECT_EQ(held->getBPObject()->getJoinedWorld(), _world.get());
    double elapsed = held->getElapsedTime();
    run(30);
    EXPECT_FLOAT_EQ(held->getPosition().y, 5.0f);
    // The node's own clock does not depend on the simulation: 30 frames of 1/60 s add 0.5 s
    // although the body has not moved.
    EXPECT_NEAR(held->getElapsedTime() - elapsed, 0.5, 1e-4);

    // A null renderer runs as with the flag off.
    _world->update(nullptr, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(held->getPosition().y, 5.0f);
}

TEST_F(PhysicsGLTest, NoStepWhileANodeWaitsForSetUpOrANodeQueueIsNotEmpty) {
    BPBlock *block = makeBox(GLKVector3Make(0, 5, 0));
    _world->addNode(block);
    run(2);
    float y = block->getPosition().y;

    // A node outside every world stays on the set-up list for ever: it holds
    // back no step of this one.
    auto stray = std::make_unique<GLES2Node>();
    run(5);
    EXPECT_LT(block->getPosition().y, y);
    y = block->getPosition().y;
    // One of its own waiting for its set-up does.
    BPBlock *waiting = makeBox(GLKVector3Make(-5, 5, 5));
    // addNodeNow goes past the node queue, so the set-up list alone can hold back the step here.
    // The queues are tried separately below.
    ASSERT_TRUE(_world->addNodeNow(waiting));
    ASSERT_TRUE(GLES2Node::isInPendingSetupList(waiting));
    // Called directly and not through run, because a whole frame would also finish the waiting
    // set-up and the step would then go ahead.
    _world->stepSimulation(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(block->getPosition().y, y);
    stray.reset();
    run(1);
    // The frame that clears the waiting work also moves the block, so the height has to be read
    // again before the next comparison.
    y = block->getPosition().y;

    BPBlock *queued = makeBox(GLKVector3Make(5, 5, 5));
    _world->addNode(queued);
    _world->stepSimulation(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(block->getPosition().y, y);
    run(1);
    y = block->getPosition().y;
    _world->removeNode(queued);
    _world->stepSimulation(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(block->getPosition().y, y);
    run(1);
    y = block->getPosition().y;
    // The control case: with nothing waiting, the same direct call does move the block. Only about
    // ten frames have passed since it started at 5, so it is still in the air and able to fall.
    _world->stepSimulation(1.0f / 60.0f);
    EXPECT_LT(block->getPosition().y, y);
}

TEST_F(PhysicsGLTest, CleanupRemovesOnlyDynamicRootChildrenOutsideTheGround) {
    ScopedTracing tracing;
    // With no steps the bodies stay exactly where they are put, so the starting positions alone
    // decide what the clean-up does.
    _renderer->setRenderFlag(GLES2RenderFlag::kPhysics, false);
    BPBlock *kinematic = makeBox(GLKVector3Make(0, 0, 0));
    _world->addNode(kinematic);
    run(1);
    // Made kinematic while still at the origin and only then moved to z = 70, so no clean-up meets
    // it outside as a dynamic body.
    kinematic->setKinematic(true);
    kinematic->setPosition(0, 0, 70);

    // Only `out` meets every condition. `high` is at y = 80, but there is no upper limit; `fixed`
    // is at x = -70 with mass 0; `nested` is at z = -70 but is a child of `parent`, not of the
    // root.
    BPBlock *out = makeBox(GLKVector3Make(60, 0, 0));
    BPBlock *high = makeBox(GLKVector3Make(0, 80, 0));
    BPBlock *fixed = makeBox(GLKVector3Make(-70, 0, 0), 0.0f);
    BPNode *parent = new BPNode();
    BPBlock *nested = makeBox(GLKVector3Make(0, 0, -70));
    parent->addChild(nested);
    for (BPNode *node : std::vector<BPNode *>{out, high, fixed, parent}) {
        _world->addNode(node);
    }
    LogCapture::Start();
    // Two frames are needed: a clean-up only queues the node, and the next frame deletes it.
    run(2);
    std::string log = LogCapture::Stop();
    EXPECT_NE(log.find("==!!------cleanupOutsideGroundObject [BPBlock] radius=50.000000\n"), std::string::npos);
    // The second search starts one character past the first hit, so finding nothing means exactly
    // one line. The check above must come first: with no hit at all, npos + 1 wraps to 0 and this
    // one would pass as well.
    EXPECT_EQ(log.find("cleanupOutsideGroundObject", log.find("cleanupOutsideGroundObject") + 1), std::string::npos);
    EXPECT_FALSE(GLES2Object::isLiveObject(out));
    for (GLES2Node *node : std::vector<GLES2Node *>{high, fixed, kinematic, nested}) {
        EXPECT_TRUE(GLES2Object::isLiveObject(node));
    }
}

TEST_F(PhysicsGLTest, LifeTimeEndsAtTheFirstCleanupPastIt) {
    ScopedTracing tracing;
    _renderer->setRenderFlag(GLES2RenderFlag::kPhysics, false);
    BPBlock *mortal = makeBox(GLKVector3Make(0, 1, 0));
    BPBlock *immortal = makeBox(GLKVector3Make(3, 1, 0));
    mortal->setLifeTime(2.0);
    _world->addNode(mortal);
    _world->addNode(immortal);
    // Two frames of 0.75 s make 1.5 s, still short of the life time of 2.
    run(2, 0.75f); // objects join at the end of the first frame
    EXPECT_TRUE(GLES2Object::isLiveObject(mortal));
    LogCapture::Start();
    run(1, 0.75f); // elapsed 2.25: queued at this clean-up
    EXPECT_EQ(LogCapture::Stop(), "==!!------cleanupEndedLifeTime\n\n");
    run(1, 0.75f);
    EXPECT_FALSE(GLES2Object::isLiveObject(mortal));
    // A block whose life time was never set outlives 20 more seconds.
    run(20, 1.0f);
    EXPECT_TRUE(GLES2Object::isLiveObject(immortal));
}

// The clean-ups' lines follow the work step by step: they go out only while
// tracing is on; the removal itself does not wait for it.
TEST_F(PhysicsGLTest, CleanupLinesGoOutOnlyWhileTracing) {
    ScopedTracing tracing(false);
    _renderer->setRenderFlag(GLES2RenderFlag::kPhysics, false);
    BPBlock *mortal = makeBox(GLKVector3Make(0, 1, 0));
    BPBlock *out = makeBox(GLKVector3Make(60, 0, 0));
    mortal->setLifeTime(1.0);
    _world->addNode(mortal);
    _world->addNode(out);
    LogCapture::Start();
    // Five frames cover both removals: the life time of 1 s is passed at the second frame (1.5 s),
    // and the block at x = 60 is outside from the start.
    run(5, 0.75f);
    EXPECT_EQ(LogCapture::Stop(), "");
    EXPECT_FALSE(GLES2Object::isLiveObject(mortal));
    EXPECT_FALSE(GLES2Object::isLiveObject(out));
}

TEST_F(PhysicsGLTest, GroundSurvivesDeleteAllNodesAndKeptConstraintsSurviveTheirList) {
    run(1);
    BPNode *ground = _world->getGroundNode();
    ASSERT_NE(ground, nullptr);
    EXPECT_STREQ(ground->getVertexBufferName(), "CGLESPlaneMesh_100.000000_100.000000_10_10_1.00_1.00_0");

    BoxBody *a = new BoxBody(GLKVector3Make(0, 5, 0), 1.0f);
    BoxBody *b = new BoxBody(GLKVector3Make(0, 3, 0), 1.0f);
    BoxBody *c = new BoxBody(GLKVector3Make(0, 1, 0), 1.0f);
    for (BPNode *node : std::vector<BPNode *>{a, b, c}) {
        _world->addNode(node);
    }
    // The bodies get a frame in the world before constraints are built on them.
    run(1);
    TestPointConstraint *kept = new TestPointConstraint(a, b);
    TestPointConstraint *dropped = new TestPointConstraint(b, c);
    _world->addNode(kept);
    _world->addNode(dropped);
    run(2);
    ASSERT_EQ(_world->getDynamicsWorld()->getNumConstraints(), 2);

    // `b` belongs to both constraints. Leaving only `dropped` off the list shows that a constraint
    // can go while both its bodies stay.
    std::vector<GLES2Node *> keep{ground, a, b, c, kept};
    _world->deleteAllNodesExcept(&keep);
    EXPECT_TRUE(BPConstraint::isLiveConstraint(kept));
    EXPECT_FALSE(BPConstraint::isLiveConstraint(dropped));
    EXPECT_EQ(_world->getDynamicsWorld()->getNumConstraints(), 1);

    _world->deleteAllNodes();
    EXPECT_FALSE(BPConstraint::isLiveConstraint(kept));
    EXPECT_EQ(_world->getGroundNode(), ground);
    EXPECT_EQ(_world->getRootNode()->getChildren(), std::vector<GLES2Node *>{ground});
    // The ground's body is the one collision object left.
    EXPECT_EQ(_world->getDynamicsWorld()->getNumCollisionObjects(), 1);
    // Further steps would run into any pointer to a deleted body or constraint still held by the
    // dynamics world.
    run(5);
}

TEST_F(PhysicsGLTest, TwoWorldsKeepTheirOwnBodiesAndConstraints) {
    auto other = std::make_unique<BPSoftWorld>();
    other->initialize();
    BPSoftWorld *worlds[2] = {_world.get(), other.get()};
    TestPointConstraint *joints[2] = {};
    for (int i = 0; i < 2; i++) {
        BoxBody *a = new BoxBody(GLKVector3Make(0, 5, 0), 1.0f);
        BoxBody *b = new BoxBody(GLKVector3Make(0, 3, 0), 1.0f);
        worlds[i]->addNode(a);
        worlds[i]->addNode(b);
        joints[i] = new TestPointConstraint(a, b);
        worlds[i]->addNode(joints[i]);
    }
    // Each world's update applies the queued objects of every world's nodes.
    for (int frame = 0; frame < 3; frame++) {
        for (BPSoftWorld *world : worlds) {
            world->update(_renderer.get(), 1.0f / 60.0f);
        }
    }
    for (BPSoftWorld *world : worlds) {
        EXPECT_EQ(world->getDynamicsWorld()->getNumCollisionObjects(), 3); // ground and two bodies
        EXPECT_EQ(world->getDynamicsWorld()->getNumConstraints(), 1);
    }
    // Emptying one world must not touch the other's joint, although both worlds work from the same
    // pending lists.
    _world->deleteAllNodes();
    EXPECT_FALSE(BPConstraint::isLiveConstraint(joints[0]));
    EXPECT_TRUE(BPConstraint::isLiveConstraint(joints[1]));
    EXPECT_EQ(other->getDynamicsWorld()->getNumConstraints(), 1);
    other.reset();
    run(2);
}

TEST_F(PhysicsGLTest, DeletingABodyDeletesItsConstraintFirst) {
    BoxBody *a = new BoxBody(GLKVector3Make(0, 3, 0), 1.0f);
    BoxBody *b = new BoxBody(GLKVector3Make(0, 1, 0), 1.0f);
    _world->addNode(a);
    _world->addNode(b);
    run(1);
    TestPointConstraint *joint = new TestPointConstraint(a, b);
    _world->addNode(joint);
    run(2);
    ASSERT_EQ(_world->getDynamicsWorld()->getNumConstraints(), 1);
    btRigidBody *bodyB = rigidBodyOf(b);
    ASSERT_NE(bodyB, nullptr);

    // A Bullet constraint refers to both its bodies, so it has to leave the dynamics world before
    // either is freed. The checks follow with no frame between, so the joint must be gone when
    // deleteNode returns; `b` stays and is stepped afterwards.
    _world->deleteNode(a);
    EXPECT_FALSE(GLES2Object::isLiveObject(joint));
    EXPECT_EQ(_world->getDynamicsWorld()->getNumConstraints(), 0);
    run(10);
}

TEST_F(PhysicsGLTest, GravitySetBeforeInitPhysicsIsApplied) {
    BPWorld world;
    // No dynamics world exists yet, so the value has to be kept until initPhysics creates one. The
    // later call must reach the existing world directly.
    world.setGravity(GLKVector3Make(0, -2, 0));
    world.initPhysics();
    ASSERT_NE(world.getDynamicsWorld(), nullptr);
    EXPECT_FLOAT_EQ(world.getDynamicsWorld()->getGravity().y(), -2.0f);
    world.setGravity(GLKVector3Make(1, 0, 0));
    EXPECT_FLOAT_EQ(world.getDynamicsWorld()->getGravity().x(), 1.0f);
}

TEST_F(PhysicsGLTest, ThePlaneIsInfiniteBesideItsDrawnRectangle) {
    BPPlaneSurface *surface = new BPPlaneSurface(2, 2, GLKVector3Make(10, 0, 10), GLKVector3Make(0, 2, 0),
                                                 GLKQuaternionIdentity, GLKVector2Make(1, 1));
    // The rectangle is 10 by 10 around its centre (0, 2, 0), so the corner lies half a side away,
    // at -5 in x and z.
    EXPECT_TRUE(GLKVector3AllEqualToVector3(surface->getCornerPosition(), GLKVector3Make(-5, 2, -5)));
    // x = 20 is far beyond the drawn edge at 5. Resting at 2 + 0.5 = 2.5 shows that the plane
    // holds the block there; on the ground it would rest at 0.5.
    BPBlock *block = makeBox(GLKVector3Make(20, 5, 0));
    _world->addNode(surface);
    _world->addNode(block);
    run(60);
    EXPECT_NEAR(block->getPosition().y, 2.5f, 0.01f);
    // A second set-up keeps the body it has.
    BPObject *object = surface->getBPObject();
    surface->setupPhysics();
    EXPECT_EQ(surface->getBPObject(), object);
}

TEST_F(PhysicsGLTest, RemovedAndAddedAgainABodyKeepsItsShapeAndLandsAgain) {
    BoxBody *body = new BoxBody(GLKVector3Make(0, 5, 0), 1.0f);
    _world->addNode(body);
    run(60);
    EXPECT_NEAR(body->getPosition().y, 0.5f, 0.02f);
    BPObject *object = body->getBPObject();
    ASSERT_NE(object, nullptr);

    BPObject::queueForRemoval(object);
    run(1);
    EXPECT_EQ(object->getJoinedWorld(), nullptr);
    // Moved while its object is in no world, so that it has the whole drop to make again.
    body->setPosition(0, 5, 0);
    BPObject::queueForAdd(object);
    run(60);
    auto *compound = static_cast<btCompoundShape *>(object->getCollisionShape());
    // Joining again must not put a second child into the compound shape.
    EXPECT_EQ(compound->getNumChildShapes(), 1);
    EXPECT_NEAR(body->getPosition().y, 0.5f, 0.02f);
}

// More bodies touching the ground than the collision pools hold: the contacts
// past the pools come from the heap, every body still lands, and a second
// crowd after the first is gone lands the same on the pools it left.
TEST_F(PhysicsGLTest, MoreContactsThanThePoolsHoldStillLandEveryBody) {
    // 24 * 24 = 576 bodies, each resting on the ground with a contact manifold of its own. The
    // assertion below keeps the test meaningful if the pool size is raised.
    const int side = 24;
    ASSERT_GT(side * side, BPWorld::kPooledManifolds);
    for (int round = 0; round < 2; round++) {
        std::vector<BoxBody *> bodies;
        for (int i = 0; i < side * side; i++) {
            // The grid is 2 apart and runs from -24 to 22 in x and z, inside the clean-up's limit
            // of 50. For example, i = 25 gives column 1 and row 1, so x = z = -22. The second
            // round starts 0.1 higher.
            bodies.push_back(new BoxBody(GLKVector3Make(2.0f * (float)(i % side - side / 2), 0.6f + 0.1f * (float)round,
                                                        2.0f * (float)(i / side - side / 2)),
                                         1.0f));
            _world->addNode(bodies.back());
        }
        run(30);
        EXPECT_GT(_world->getDynamicsWorld()->getDispatcher()->getNumManifolds(), BPWorld::kPooledManifolds)
            << "round " << round;
        int landed = 0;
        for (BoxBody *body : bodies) {
            if (std::fabs(body->getPosition().y - 0.5f) < 0.02f) landed++;
        }
        EXPECT_EQ(landed, side * side) << "round " << round;
        _world->deleteAllNodes();
        run(1);
        // The second round has to start with every manifold of the first given back.
        EXPECT_EQ(_world->getDynamicsWorld()->getDispatcher()->getNumManifolds(), 0) << "round " << round;
    }
}

TEST_F(PhysicsGLTest, SoftBodyDeletedInTheWorldLeavesIt) {
    BPNode *node = new BPNode();
    _world->addNodeNow(node);
    // A 2 by 2 square at height 2, split into two triangles along the edge between vertices 0 and
    // 2.
    const btScalar vertices[] = {-1, 2, -1, 1, 2, -1, 1, 2, 1, -1, 2, 1};
    const int triangles[] = {0, 1, 2, 0, 2, 3};
    btSoftBody *soft =
        btSoftBodyHelpers::CreateFromTriMesh(*_world->getSoftBodyWorldInfo(), vertices, triangles, 2, false);
    node->setBPObject(new BPObject(node, soft, nullptr, false));
    run(2);
    // The cast holds because `_world` is a BPSoftWorld; a soft body is counted in an array that
    // the plain dynamics world does not have.
    auto *softWorld = static_cast<btSoftRigidDynamicsWorld *>(_world->getDynamicsWorld());
    ASSERT_EQ(softWorld->getSoftBodyArray().size(), 1);

    _world->deleteNode(node);
    EXPECT_EQ(softWorld->getSoftBodyArray().size(), 0);
    run(10);
}

TEST_F(PhysicsGLTest, AnObjectDeletedWhilePendingLeavesNothingPending) {
    BPNode *node = new BPNode(); // never in a world: its object stays pending
    // The typed null selects the constraint constructor without a real constraint. Creating the
    // object is enough to make it pending, and the removal queued below adds a second request for
    // an object that never joined.
    node->setBPObject(new BPObject(node, static_cast<btTypedConstraint *>(nullptr), true));
    EXPECT_FALSE(BPObject::isPendingEmpty());
    BPObject::queueForRemoval(node->getBPObject());
    delete node;
    EXPECT_TRUE(BPObject::isPendingEmpty());
}

TEST_F(PhysicsGLTest, AWorldDestroyedWithBodiesAMeshAndAConstraintCleansUp) {
    // Static because a member function of a local struct cannot use the automatic variables of the
    // function around it.
    static const float kVertices[] = {-5, 0, -5, 5, 0, -5, 5, 0, 5, -5, 0, 5};
    static const int32_t kIndices[] = {0, 1, 2, 0, 2, 3};
    struct MeshBody : BoxBody {
        using BoxBody::BoxBody;
        void setupOnGLThread() override {
            // Names BPRigidBody and so passes over BoxBody's own set-up; the mesh object is then
            // the one this node gets.
            BPRigidBody::setupOnGLThread();
            setBPObject(createBPObjectWithVertices(kVertices, 4, kIndices, 6, 3.0f));
        }
    };
    MeshBody *mesh = new MeshBody(GLKVector3Make(0, 1, 0), 3.0f);
    BoxBody *a = new BoxBody(GLKVector3Make(0, 5, 0), 1.0f);
    BoxBody *b = new BoxBody(GLKVector3Make(0, 3, 0), 1.0f);
    _world->addNode(mesh);
    _world->addNode(a);
    _world->addNode(b);
    _world->addNode(makeBox(GLKVector3Make(2, 4, 0)));
    run(1);
    _world->addNode(new TestPointConstraint(a, b));
    run(5);
    ASSERT_NE(rigidBodyOf(mesh), nullptr);
    EXPECT_TRUE(rigidBodyOf(mesh)->isStaticObject()); // a mesh never moves
    EXPECT_EQ(_world->getDynamicsWorld()->getNumConstraints(), 1);
    _world.reset();
    // The pending lists outlive the world, so an entry left here would reach whichever world is
    // updated next.
    EXPECT_TRUE(BPObject::isPendingEmpty());
    std::vector<BPConstraint *> constraints;
    EXPECT_FALSE(BPConstraint::listConstraints(constraints, nullptr));
}

TEST_F(PhysicsGLTest, ABodyMovedByTheSimulationChangesItsNodeSection) {
    // Without gravity the block keeps its height, and its velocity alone carries it along x into
    // another section.
    _world->setGravity(GLKVector3Make(0, 0, 0));
    BPBlock *block = makeBox(GLKVector3Make(28, 5, 0));
    _world->addNode(block);
    run(1);
    int32_t before = 0;
    ASSERT_TRUE(_world->getNodeSectionKey(block, &before));
    block->setLinearVelocity(GLKVector3Make(20, 0, 0));
    run(3);
    ASSERT_GT(block->getPosition().x, 30.0f);
    int32_t after = 0;
    ASSERT_TRUE(_world->getNodeSectionKey(block, &after));
    EXPECT_NE(after, before);
    // The stored key must match one worked out afresh from the position, so a key that merely
    // changed is not enough.
    EXPECT_EQ(after, _world->convertNodeSectionPositionToKey(block->getPosition()));
}

} // namespace bp_world_gl_test
