/*
 * Checks how scene nodes get their Bullet shapes and bodies, and how the two sides stay in step.
 * The world tests add a node, run a frame so that its physics object is set up and joins the
 * dynamics world, and then compare node and rigid body. Shape and mass tests call the static
 * factories of BPNode directly and free the results themselves. Nodes that live on the stack
 * without joining a world are taken off the shared pending setup list in several tests before they
 * go out of scope.
 */
#include "physics/PhysicsTestUtil.h"

#include "physics/BPBlock.h"
#include "physics/BPNodeGroup.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/CollisionShapes/btMultimaterialTriangleMeshShape.h>

#include <cmath>
#include <thread>

namespace {

// The default mass of -1 asks for a mass worked out from the volume.
BPBlock *makeBlock(int type, GLKVector3 size, float mass = -1.0f, GLKVector3 position = GLKVector3Make(0, 3, 0)) {
    return new BPBlock(type, position, size, GLKVector3Make(0, 1, 0), mass, GLKVector2Make(0, 0));
}

// Null means the node has no physics object, which is how the block types without a body are
// recognised.
btCollisionShape *shapeOf(BPNode *node) {
    BPObject *object = node->getBPObject();
    return object != nullptr ? object->getCollisionShape() : nullptr;
}

} // namespace

// ---- physics objects ----

TEST_F(PhysicsGLTest, FilterIsUsedOnlyWhenGroupAndMaskAreBothSet) {
    struct Case {
        int16_t group, mask;
        int expectedGroup, expectedMask;
    };
    // Group 1 and mask -1 are Bullet's defaults for a moving body. A pair with only one value set
    // falls back to both defaults, so {2, 0} must not give group 2.
    const Case cases[] = {{0, 0, 1, -1}, {2, 0, 1, -1}, {0, 4, 1, -1}, {2, 4, 2, 4}};
    for (const Case &c : cases) {
        BoxBody *body = new BoxBody(GLKVector3Make(0, 3, 0), 1.0f);
        // Set before adding, because Bullet writes group and mask into the broadphase proxy when
        // the body joins the world.
        body->setCollisionFilter(c.group, c.mask);
        _world->addNode(body);
        run(1);
        btRigidBody *rigid = rigidBodyOf(body);
        ASSERT_NE(rigid, nullptr);
        ASSERT_NE(rigid->getBroadphaseHandle(), nullptr);
        EXPECT_EQ(rigid->getBroadphaseHandle()->m_collisionFilterGroup, c.expectedGroup) << c.group << "/" << c.mask;
        EXPECT_EQ(rigid->getBroadphaseHandle()->m_collisionFilterMask, c.expectedMask) << c.group << "/" << c.mask;
        _world->deleteNode(body);
    }
}

TEST_F(PhysicsGLTest, ObjectsWaitForTheDynamicsWorldAndForTheirNodesWorld) {
    BPWorld world; // not initialised: no dynamics world yet
    // Only the base class is initialised, so the world can hold nodes but has nothing for physics
    // objects to join.
    world.GLES2World::initialize();
    BoxBody *body = new BoxBody(GLKVector3Make(0, 3, 0), 1.0f);
    world.addNodeNow(body);
    world.setupPendingNodes();
    BPObject *object = body->getBPObject();
    ASSERT_NE(object, nullptr);
    // Without a dynamics world the object has to stay queued, not be dropped, so that it can join
    // after initPhysics.
    BPObject::processPendingObjects(&world);
    EXPECT_TRUE(BPObject::isPendingAdd(object));
    world.initPhysics();
    world.update(_renderer.get(), 1.0f / 60.0f);
    EXPECT_EQ(object->getJoinedWorld(), &world);
    EXPECT_FALSE(BPObject::isPendingAdd(object));

    // A node outside any world keeps its object pending, frame after frame.
    BoxBody outside(GLKVector3Make(0, 3, 0), 1.0f);
    // The object is made by hand, as no world will set up this node.
    outside.setBPObject(outside.createBPObjectWithBounds(BPBoundingBox{{{0, 0, 0}}, {{1, 1, 1}}}, 2, 1.0f, 1.0f));
    run(2);
    EXPECT_TRUE(BPObject::isPendingAdd(outside.getBPObject()));
    // The node is on the stack, so the list must not keep its address past this test.
    GLES2Node::removeFromPendingSetupList(&outside);
}

TEST_F(PhysicsGLTest, ObjectsDeletedElsewhereAreForgottenAndRestitutionIsRewrittenOnAdd) {
    BoxBody *body = new BoxBody(GLKVector3Make(0, 3, 0), 1.0f);
    _world->addNode(body);
    run(1);
    BPObject *object = body->getBPObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getNode(), body);
    EXPECT_FLOAT_EQ(object->getCollisionObject()->getRestitution(), 0.5f);
    // Made with 0.8; the object's own value is written on add.
    btRigidBody *fresh = BPNode::createRigidBody(body, new btBoxShape(btVector3(1, 1, 1)), 1.0f);
    EXPECT_FLOAT_EQ(fresh->getRestitution(), 0.8f);
    // This body joins no world, so the test frees both parts. The shape goes first because it is
    // reached through the body.
    BPObject::deleteCollisionShape(fresh->getCollisionShape());
    BPObject::deleteCollisionObject(fresh);

    // Deleting the object directly, not through its node, must clear the node's pointer to it. The
    // frames that follow would touch freed memory if the world still held it.
    delete object;
    EXPECT_EQ(body->getBPObject(), nullptr);
    run(3);

    // setBPObject with the object held changes nothing; null drops it.
    body->setupPhysics();
    // setupPhysics has made a new object in place of the deleted one.
    object = body->getBPObject();
    body->setBPObject(object);
    EXPECT_TRUE(BPObject::isLive(object));
    body->setBPObject(nullptr);
    // The pointer may refer to a deleted object here, so isLive has to answer without reading
    // through it.
    EXPECT_FALSE(BPObject::isLive(object));
}

TEST_F(PhysicsGLTest, FactoriesAnswerNullOffTheGLThread) {
    BoxBody body(GLKVector3Make(0, 0, 0), 1.0f);
    const float vertices[] = {0, 0, 0, 1, 0, 0, 0, 0, 1};
    const int32_t indices[] = {0, 1, 2};
    // Both start as a non-null dummy, so a null afterwards proves that the factory returned it.
    BPObject *fromBounds = reinterpret_cast<BPObject *>(1);
    BPObject *fromVertices = reinterpret_cast<BPObject *>(1);
    std::thread worker([&] {
        fromBounds = body.createBPObjectWithBounds(BPBoundingBox{{{0, 0, 0}}, {{1, 1, 1}}}, 2, 1.0f, 1.0f);
        fromVertices = body.createBPObjectWithVertices(vertices, 3, indices, 3, 0.0f);
    });
    // The results are written by the worker, so they may be read only after the join.
    worker.join();
    EXPECT_EQ(fromBounds, nullptr);
    EXPECT_EQ(fromVertices, nullptr);
    // The same data makes an object on this thread, so the null above came from the thread and not
    // from the input.
    BPObject *here = body.createBPObjectWithVertices(vertices, 3, indices, 3, 0.0f);
    EXPECT_NE(here, nullptr);
    delete here;
    GLES2Node::removeFromPendingSetupList(&body);
}

// ---- shapes and masses ----

TEST(BPNodeShapes, CompoundShapesByTypeAndBox) {
    struct Case {
        int type;
        GLKVector3 min, max;
        int proxyType; // -1: empty compound
        float a, b;    // box half extents x/y, sphere radius, capsule radius/height
    };
    // Sizes are max minus min. The box of 2 x 1 x 4 has half extents 1 and 0.5; the capsule of 1 x
    // 3 x 1 has radius 0.5 and a straight part of 3 - 2 * 0.5 = 2. A box or capsule without height
    // and the types 0 and 9 give an empty compound, while a sphere needs only one side: 3 gives
    // radius 1.5.
    const Case cases[] = {
        {2, {{0, 0, 0}}, {{2, 1, 4}}, BOX_SHAPE_PROXYTYPE, 1.0f, 0.5f},
        {2, {{0, 0, 0}}, {{2, 0, 4}}, -1, 0, 0},
        {3, {{0, 0, 0}}, {{3, 0, 0}}, SPHERE_SHAPE_PROXYTYPE, 1.5f, 0},
        {4, {{0, 0, 0}}, {{2, 2, 2}}, CYLINDER_SHAPE_PROXYTYPE, 1.0f, 1.0f},
        {5, {{0, 0, 0}}, {{1, 3, 1}}, CAPSULE_SHAPE_PROXYTYPE, 0.5f, 2.0f},
        {5, {{0, 0, 0}}, {{1, 0, 1}}, -1, 0, 0},
        {0, {{0, 0, 0}}, {{1, 1, 1}}, -1, 0, 0},
        {9, {{0, 0, 0}}, {{1, 1, 1}}, -1, 0, 0},
    };
    for (const Case &c : cases) {
        BPBoundingBox box;
        box.min = c.min;
        box.max = c.max;
        btCompoundShape *compound = BPNode::createCompoundShape(c.type, box, 1.0f);
        // Even a type or box that yields no child must return a compound, never null.
        ASSERT_NE(compound, nullptr);
        if (c.proxyType < 0) {
            EXPECT_EQ(compound->getNumChildShapes(), 0) << c.type;
        } else {
            ASSERT_EQ(compound->getNumChildShapes(), 1) << c.type;
            btCollisionShape *child = compound->getChildShape(0);
            EXPECT_EQ(child->getShapeType(), c.proxyType);
            if (c.proxyType == BOX_SHAPE_PROXYTYPE || c.proxyType == CYLINDER_SHAPE_PROXYTYPE) {
                // Bullet keeps the half extents of these shapes without the collision margin, so
                // the margin has to be added back to get the requested size.
                btVector3 half = c.proxyType == BOX_SHAPE_PROXYTYPE
                                     ? static_cast<btBoxShape *>(child)->getHalfExtentsWithMargin()
                                     : static_cast<btCylinderShape *>(child)->getHalfExtentsWithMargin();
                EXPECT_NEAR(half.x(), c.a, 1e-5);
                EXPECT_NEAR(half.y(), c.b, 1e-5);
            } else if (c.proxyType == SPHERE_SHAPE_PROXYTYPE) {
                EXPECT_NEAR(static_cast<btSphereShape *>(child)->getRadius(), c.a, 1e-5);
            } else {
                auto *capsule = static_cast<btCapsuleShape *>(child);
                EXPECT_NEAR(capsule->getRadius(), c.a, 1e-5);
                // Bullet's half height covers only the cylinder between the caps, not the whole
                // capsule.
                EXPECT_NEAR(capsule->getHalfHeight() * 2.0f, c.b, 1e-5);
            }
        }
        BPObject::deleteCollisionShape(compound);
    }
}

TEST(BPNodeShapes, MeshesAreStaticAndNegativeMassesComeFromTheVolume) {
    BPNode node;
    std::vector<GLKVector3> triangle{{{0, 0, 0}}, {{1, 0, 0}}, {{0, 0, 1}}};
    // Two points cannot form a triangle, so no shape is made.
    EXPECT_EQ(BPNode::createTriangleMeshShape({triangle[0], triangle[1]}), nullptr);
    btCollisionShape *mesh = BPNode::createTriangleMeshShape(triangle);
    btRigidBody *meshBody = BPNode::createRigidBody(&node, mesh, 5.0f);
    // An inverse mass of 0 is Bullet's mark for a body that cannot be moved, so the mass of 5
    // passed in is ignored for a mesh.
    EXPECT_EQ(meshBody->getInvMass(), 0.0f);
    EXPECT_EQ(meshBody->getUserPointer(), &node);
    // A mesh with a material per triangle is a triangle mesh too.
    btTriangleMesh materialTriangles;
    materialTriangles.addTriangle(btVector3(0, 0, 0), btVector3(1, 0, 0), btVector3(0, 0, 1));
    // The shape is on the stack, so only the body made from it is deleted below.
    btMultimaterialTriangleMeshShape materialMesh(&materialTriangles, true);
    btRigidBody *materialBody = BPNode::createRigidBody(&node, &materialMesh, 5.0f);
    EXPECT_EQ(materialBody->getInvMass(), 0.0f);
    BPObject::deleteCollisionObject(materialBody);

    struct Case {
        float half, mass, expected;
    };
    // A negative mass becomes the volume, but not less than 1: half extent 1 gives 2 * 2 * 2 = 8,
    // while 0.25 gives 0.125 and is raised to 1. Zero and positive masses are kept as given.
    const Case cases[] = {{0.25f, -1.0f, 1.0f}, {1.0f, -1.0f, 8.0f}, {1.0f, 2.0f, 2.0f}, {1.0f, 0.0f, 0.0f}};
    for (const Case &c : cases) {
        btCollisionShape *box = new btBoxShape(btVector3(c.half, c.half, c.half));
        box->setMargin(0.0f);
        btRigidBody *body = BPNode::createRigidBody(&node, box, c.mass);
        // A static body has inverse mass 0, which is read as mass 0 to avoid dividing by it.
        float mass = body->getInvMass() > 0.0f ? 1.0f / body->getInvMass() : 0.0f;
        EXPECT_NEAR(mass, c.expected, 1e-4) << c.half << " " << c.mass;
        BPObject::deleteCollisionObject(body);
        delete box;
    }
    BPObject::deleteCollisionObject(meshBody);
    BPObject::deleteCollisionShape(mesh);
    // Indices outside the vertex array make no mesh.
    const float vertices[] = {0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Three vertices allow the indices 0 to 2, so the 3 is one past the end.
    const int32_t bad[] = {0, 1, 3};
    EXPECT_EQ(BPNode::createIndexedTriangleMeshShape(vertices, 3, bad, 3), nullptr);
    GLES2Node::removeFromPendingSetupList(&node);
}

TEST_F(PhysicsGLTest, BlockShapesAndMassesByType) {
    struct Case {
        int type;
        GLKVector3 size;
        float mass;
        int proxyType; // -1: no body
        float a, b;
        float expectedMass;
    };
    // Here the size is the full extent: the capsule of height 3 and width 1 again has a straight
    // part of 2, and the sphere of 0.5 has radius 0.25. That sphere's volume is below 1, so its
    // mass is 1, while the box of side 2 gets 8. Several types share the convex hull, and 15 and
    // 25 make no body.
    const Case cases[] = {
        {0, {{2, 1, 4}}, 1.0f, BOX_SHAPE_PROXYTYPE, 1.0f, 0.5f, 1.0f},
        {13, {{1, 3, 1}}, 1.0f, CAPSULE_SHAPE_PROXYTYPE, 0.5f, 2.0f, 1.0f},
        {14, {{2, 3, 2}}, 1.0f, CONE_SHAPE_PROXYTYPE, 1.0f, 3.0f, 1.0f},
        {12, {{0.5f, 0.5f, 0.5f}}, -1.0f, SPHERE_SHAPE_PROXYTYPE, 0.25f, 0, 1.0f},
        {0, {{2, 2, 2}}, -1.0f, BOX_SHAPE_PROXYTYPE, 1.0f, 1.0f, 8.0f},
        {0, {{1, 1, 1}}, 0.0f, BOX_SHAPE_PROXYTYPE, 0.5f, 0.5f, 0.0f},
        {3, {{1, 1, 1}}, 1.0f, CONVEX_HULL_SHAPE_PROXYTYPE, 0, 0, 1.0f},
        {5, {{1, 1, 1}}, 1.0f, CONVEX_HULL_SHAPE_PROXYTYPE, 0, 0, 1.0f},
        {10, {{1, 1, 1}}, 1.0f, CONVEX_HULL_SHAPE_PROXYTYPE, 0, 0, 1.0f},
        {20, {{1, 1, 1}}, 1.0f, CONVEX_HULL_SHAPE_PROXYTYPE, 0, 0, 1.0f},
        {15, {{1, 1, 1}}, 1.0f, -1, 0, 0, 0},
        {25, {{1, 1, 1}}, 1.0f, -1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        BPBlock *block = makeBlock(c.type, c.size, c.mass, GLKVector3Make(0, 10, 0));
        _world->addNodeNow(block);
        run(1);
        btCollisionShape *shape = shapeOf(block);
        if (c.proxyType < 0) {
            EXPECT_EQ(shape, nullptr) << c.type;
            // A block without a body must still be deletable from the world.
            _world->deleteNode(block);
            continue;
        }
        ASSERT_NE(shape, nullptr) << c.type;
        EXPECT_EQ(shape->getShapeType(), c.proxyType) << c.type;
        if (c.proxyType == BOX_SHAPE_PROXYTYPE) {
            btVector3 half = static_cast<btBoxShape *>(shape)->getHalfExtentsWithMargin();
            EXPECT_NEAR(half.x(), c.a, 1e-5);
            EXPECT_NEAR(half.y(), c.b, 1e-5);
        } else if (c.proxyType == CAPSULE_SHAPE_PROXYTYPE) {
            EXPECT_NEAR(static_cast<btCapsuleShape *>(shape)->getRadius(), c.a, 1e-5);
            EXPECT_NEAR(static_cast<btCapsuleShape *>(shape)->getHalfHeight() * 2.0f, c.b, 1e-5);
        } else if (c.proxyType == CONE_SHAPE_PROXYTYPE) {
            EXPECT_NEAR(static_cast<btConeShape *>(shape)->getRadius(), c.a, 1e-5);
            EXPECT_NEAR(static_cast<btConeShape *>(shape)->getHeight(), c.b, 1e-5);
        } else if (c.proxyType == SPHERE_SHAPE_PROXYTYPE) {
            EXPECT_NEAR(static_cast<btSphereShape *>(shape)->getRadius(), c.a, 1e-5);
        } else {
            // A solid hull needs at least four points.
            EXPECT_GT(static_cast<btConvexHullShape *>(shape)->getNumPoints(), 3) << c.type;
        }
        btRigidBody *body = rigidBodyOf(block);
        float mass = body->getInvMass() > 0.0f ? 1.0f / body->getInvMass() : 0.0f;
        EXPECT_NEAR(mass, c.expectedMass, 1e-4) << c.type;
        // Bullet calls the contact-added callback only for pairs in which a body carries this
        // flag.
        EXPECT_NE(body->getCollisionFlags() & btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK, 0);
        _world->deleteNode(block);
    }
}

// ---- collision bodies ----

TEST_F(PhysicsGLTest, KinematicBodiesFollowTheirNodeAndSleepAfterSwitchingOff) {
    BPBlock *block = makeBlock(0, GLKVector3Make(1, 1, 1), 1.0f, GLKVector3Make(0, 0.5f, 0));
    _world->addNode(block);
    run(1);
    block->setKinematic(true);
    // The repeated call must leave the body kinematic, not toggle it.
    block->setKinematic(true);
    EXPECT_EQ(block->getCollisionFlags() & btCollisionObject::CF_KINEMATIC_OBJECT,
              btCollisionObject::CF_KINEMATIC_OBJECT);
    // Gravity and the solver must not move a kinematic body, so after five frames the position has
    // to match exactly.
    block->setPosition(3, 0.5f, 0);
    run(5);
    EXPECT_TRUE(GLKVector3AllEqualToVector3(block->getPosition(), GLKVector3Make(3, 0.5f, 0)));

    block->setKinematic(false);
    EXPECT_EQ(block->getCollisionFlags() & btCollisionObject::CF_KINEMATIC_OBJECT, 0);
    btRigidBody *body = rigidBodyOf(block);
    int frames = 0;
    // The limit of 60 frames makes a body that stays awake fail instead of looping for ever.
    while (body->getActivationState() != ISLAND_SLEEPING && frames < 60) {
        run(1);
        frames++;
    }
    EXPECT_EQ(body->getActivationState(), ISLAND_SLEEPING);
    // The body goes on from where the node was moved to, x = 3, not from where it was created.
    EXPECT_NEAR(block->getPosition().x, 3.0f, 0.01f);
}

TEST_F(PhysicsGLTest, StaticBodiesReportTheNodeRotationAndBoundsMakeTheBox) {
    GLKQuaternion turn = GLKQuaternionMakeWithAngleAndAxis(0.5f, 0, 1, 0);
    BoxBody *body = new BoxBody(GLKVector3Make(10, 0, 10), 0.0f, GLKVector3Make(2, 2, 2));
    _world->addNode(body);
    run(1);
    // The qualified call skips the override, so the body's transform is left unturned. The
    // rotation read next can then only match if it comes from the node.
    body->GLES2Node::setRotation(turn); // the node only
    GLKQuaternion q = body->getRotation();
    EXPECT_FLOAT_EQ(q.y, turn.y);
    EXPECT_FLOAT_EQ(q.w, turn.w);

    btTransform identity;
    identity.setIdentity();
    btVector3 lo, hi;
    // With an identity transform the bounds are those of the shape itself: a size of 2 spans -1 to
    // 1 on each axis.
    shapeOf(body)->getAabb(identity, lo, hi);
    EXPECT_NEAR(lo.x(), -1.0f, 1e-5);
    EXPECT_NEAR(lo.y(), -1.0f, 1e-5);
    EXPECT_NEAR(hi.z(), 1.0f, 1e-5);

    body->setScale(2.0f);
    // scaleBy takes a relative change: 2 * (1 + 0.5) = 3, not 2 * 0.5 = 1. The shape's scaling has
    // to follow.
    body->scaleBy(0.5f);
    EXPECT_FLOAT_EQ(body->getScale(), 3.0f);
    EXPECT_FLOAT_EQ(shapeOf(body)->getLocalScaling().x(), 3.0f);
}

TEST_F(PhysicsGLTest, TeleportsMoveTheSimulatedBodyAndRotateComposesOnce) {
    BoxBody *body = new BoxBody(GLKVector3Make(0, 5, 0), 1.0f);
    _world->addNode(body);
    run(1);
    body->setPosition(4, 6, 0);
    // Read without running a frame, so setPosition must have written to the rigid body at once.
    EXPECT_FLOAT_EQ(rigidBodyOf(body)->getWorldTransform().getOrigin().x(), 4.0f);
    GLKQuaternion quarter = GLKQuaternionMakeWithAngleAndAxis((float)M_PI_2, 0, 1, 0);
    // Two quarter turns about y make a half turn, whose quaternion has y = sin(90 degrees) = 1.
    // Its sign does not matter, so the check takes the absolute value.
    body->rotate(quarter);
    body->rotate(quarter);
    GLKQuaternion q = body->getRotation();
    EXPECT_NEAR(std::fabs(q.y), 1.0f, 1e-5); // half a turn, not three quarters
}

TEST_F(PhysicsGLTest, PositionIsTheSimulatedOneOnlyWhileTheWorldSimulates) {
    BoxBody *body = new BoxBody(GLKVector3Make(0, 5, 0), 1.0f);
    _world->addNode(body);
    run(11);
    float fallen = body->getPosition().y;
    EXPECT_LT(fallen, 4.9f);
    _world->setPhysicsEnabled(false);
    // With physics off the node's own position counts, and falling has not changed it from 5.
    EXPECT_FLOAT_EQ(body->getPosition().y, 5.0f);
    // These frames must not advance the body, so switching physics back on shows the same height
    // as before.
    run(5);
    _world->setPhysicsEnabled(true);
    EXPECT_FLOAT_EQ(body->getPosition().y, fallen);
}

TEST(BPBlockMotion, SphereTurnsTowardItsMovementAndRestsAtIdentity) {
    BPBlock sphere(12, GLKVector3Make(0, 0, 0), GLKVector3Make(1, 1, 1), GLKVector3Make(1, 1, 1), 1.0f,
                   GLKVector2Make(0, 0));
    // The block works out its direction from how far it moved since the last update. Moving along
    // +x is a quarter turn about y away from +z, the heading at identity.
    sphere.setPosition(2, 0, 0);
    sphere.update(0.1f);
    GLKQuaternion q = sphere.getBlockRotation();
    GLKQuaternion expected = GLKQuaternionMakeWithAngleAndAxis((float)M_PI_2, 0, 1, 0);
    EXPECT_NEAR(q.x, expected.x, 1e-5);
    EXPECT_NEAR(q.y, expected.y, 1e-5);
    EXPECT_NEAR(q.z, expected.z, 1e-5);
    EXPECT_NEAR(q.w, expected.w, 1e-5);

    // Normalising a movement of length 0 would divide by zero, so this case has to give a zero
    // direction and the identity rotation.
    sphere.update(0.1f); // no movement: no direction, never NaN
    GLKVector3 d = sphere.getMoveDirection();
    EXPECT_TRUE(GLKVector3AllEqualToVector3(d, GLKVector3Make(0, 0, 0)));
    q = sphere.getBlockRotation();
    EXPECT_TRUE(q.x == 0 && q.y == 0 && q.z == 0 && q.w == 1);
    // Adding 0.1f to itself is exact in binary, so the sum equals 0.2f in float and in double.
    EXPECT_DOUBLE_EQ(sphere.getElapsedTime(), 0.2f + 0.0);

    BPBlock plain(GLKVector3Make(0, 0, 0));
    GLKVector3 colour = plain.getBlockColor();
    EXPECT_TRUE(GLKVector3AllEqualToVector3(colour, GLKVector3Make(1, 1, 1)));
    // The bytes are red, green and blue from the top: 0x1E = 30, 0x90 = 144 and 0xFF = 255, each
    // divided by 255.
    GLKVector3 hex = BPBlock::colorFromHex(0x1E90FF);
    EXPECT_FLOAT_EQ(hex.x, 30.0f / 255.0f);
    EXPECT_FLOAT_EQ(hex.y, 144.0f / 255.0f);
    EXPECT_FLOAT_EQ(hex.z, 1.0f);
    // Both blocks are on the stack and were never added to a world.
    GLES2Node::removeFromPendingSetupList(&sphere);
    GLES2Node::removeFromPendingSetupList(&plain);
}

// ---- groups ----

TEST_F(PhysicsGLTest, GroupsPassSettingsToTheirPhysicsChildren) {
    BPNodeGroup *group = new BPNodeGroup(GLKVector3Make(0, 0, 0), GLKQuaternionIdentity, 1.0f);
    BoxBody *rigid = new BoxBody(GLKVector3Make(0, 3, 0), 0.0f);
    BoxBody *other = new BoxBody(GLKVector3Make(3, 3, 0), 0.0f);
    BPNode *plain = new BPNode();
    group->addChild(rigid);
    group->addChild(other);
    group->addChild(plain);
    // The filter goes to the children already in the group and is not kept by the group itself. It
    // is set before the world gets them, so their proxies are made with it.
    group->setCollisionFilter(1, -1);
    EXPECT_EQ(plain->getCollisionFilterGroup(), 1);
    EXPECT_EQ(group->getCollisionFilterGroup(), 0);
    _world->addNode(group);
    run(1);
    for (BoxBody *body : {rigid, other}) {
        btBroadphaseProxy *handle = rigidBodyOf(body)->getBroadphaseHandle();
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(handle->m_collisionFilterGroup, 1); // static bodies default to group 2
        EXPECT_EQ(handle->m_collisionFilterMask, -1);
    }
    // This reaches bodies that are already in the world. The plain child has no physics object and
    // must be passed over.
    group->setRestitution(0.25f);
    EXPECT_FLOAT_EQ(rigidBodyOf(rigid)->getRestitution(), 0.25f);
    EXPECT_EQ(plain->getBPObject(), nullptr);

    _world->deleteNode(group);
    // Deleting the group takes its children's bodies out at once, without leaving work for a later
    // frame. The one collision object left does not belong to the group.
    EXPECT_TRUE(_world->isRemoveQueueEmpty());
    EXPECT_EQ(_world->getDynamicsWorld()->getNumCollisionObjects(), 1);
    run(2);
}

TEST_F(PhysicsGLTest, OnlyTheRecordFormKeepsTheCallersThreeWords) {
    const GLKQuaternion turn = GLKQuaternionMakeWithAngleAndAxis(0.25f, 0, 1, 0);
    // The middle word has all 32 bits set, so a narrowing or signed conversion on the way would
    // show.
    const BPNodeRecord record{{7u, 0xFFFFFFFFu, 42u}};
    BPRigidBody withRecord(record, 3, GLKVector3Make(1, 2, 3), 4.0f, turn, 2.0f);
    EXPECT_EQ(withRecord.getNodeRecord().words[0], 7u);
    EXPECT_EQ(withRecord.getNodeRecord().words[1], 0xFFFFFFFFu);
    EXPECT_EQ(withRecord.getNodeRecord().words[2], 42u);
    EXPECT_EQ(withRecord.getShapeType(), 3);
    EXPECT_EQ(withRecord.getObjectType(), 0);
    EXPECT_FLOAT_EQ(withRecord.getMass(), 4.0f);
    EXPECT_FLOAT_EQ(withRecord.getScale(), 2.0f);
    // The base class getters are named outright to read the node's own values, as the overrides
    // may answer from the physics side.
    EXPECT_FLOAT_EQ(withRecord.GLES2Node::getPosition().y, 2.0f);
    EXPECT_FLOAT_EQ(withRecord.GLES2Node::getRotation().y, turn.y);

    BPRigidBody plain(3, GLKVector3Make(1, 2, 3), turn, 2.0f, 4.0f);
    BPRigidBody named("no_such_buffer", 3, GLKVector3Make(1, 2, 3), 4.0f, turn, 2.0f);
    // The two constructors without a record must leave all three words at zero, not uninitialised.
    for (const BPRigidBody *body : {&plain, &named})
        for (uint32_t word : body->getNodeRecord().words) EXPECT_EQ(word, 0u);
}
