/*
 * Builds a Bullet world that can simulate soft bodies and fills the world information those bodies
 * share. initPhysics makes the parts and hands them to the base class first, because
 * initSoftBodyWorldInfo reads the dispatcher and broadphase back through the getters.
 */
#include "physics/BPSoftWorld.h"

#include <btBulletDynamicsCommon.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <BulletSoftBody/btSoftBody.h>

BPSoftWorld::BPSoftWorld() : _softBodyWorldInfo(std::make_unique<btSoftBodyWorldInfo>()) {}

BPSoftWorld::~BPSoftWorld() {
    // Soft bodies point to the world information: they go first.
    deleteRootNode();
    // Sets each part to null, so the base destructor's second call has nothing left to delete.
    exitPhysics();
    _softBodyWorldInfo->m_sparsesdf.Reset();
    _softBodyWorldInfo.reset();
}

void BPSoftWorld::initPhysics() {
    if (getDynamicsWorld() == nullptr) {
        btBroadphaseInterface *broadphase = new btDbvtBroadphase();
        btCollisionConfiguration *configuration =
            new btSoftBodyRigidBodyCollisionConfiguration(collisionConstructionInfo());
        btCollisionDispatcher *dispatcher = new btCollisionDispatcher(configuration);
        btSequentialImpulseConstraintSolver *solver = new btSequentialImpulseConstraintSolver();
        // Given a null soft-body solver, Bullet creates its default one and frees it with the
        // world.
        btSoftRigidDynamicsWorld *world =
            new btSoftRigidDynamicsWorld(dispatcher, broadphase, solver, configuration, nullptr);
        GLKVector3 g = getGravity();
        world->setGravity(btVector3(g.x, g.y, g.z));
        setPhysicsParts(broadphase, configuration, dispatcher, solver, world);
        initSoftBodyWorldInfo();
    }
    setPhysicsSetUp(true);
}

void BPSoftWorld::initSoftBodyWorldInfo() {
    btSoftBodyWorldInfo *info = _softBodyWorldInfo.get();
    info->m_dispatcher = getDispatcher();
    info->m_broadphase = getBroadphase();
    GLKVector3 g = getGravity();
    info->m_gravity.setValue(g.x, g.y, g.z);
    info->m_sparsesdf.Initialize(2383, 256 * 1024);
    resetSoftBodyWorldInfo();
}

void BPSoftWorld::resetSoftBodyWorldInfo() {
    btSoftBodyWorldInfo *info = _softBodyWorldInfo.get();
    info->m_sparsesdf.Reset();
    info->air_density = 1.2f;
    // Bullet looks at the water plane only when this density is above 0, so the zero normal below
    // is not used and the air density alone applies.
    info->water_density = 0.0f;
    info->water_offset = 0.0f;
    info->water_normal.setValue(0.0f, 0.0f, 0.0f);
    GLKVector3 g = getGravity();
    info->m_gravity.setValue(g.x, g.y, g.z);
}
