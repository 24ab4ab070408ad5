#include "physics/BPWorld.h"

#include "physics/BPCollisionBody.h"
#include "physics/BPConstraint.h"
#include "physics/BPNode.h"
#include "physics/BPObject.h"
#include "physics/BPPlaneSurface.h"

#include "core/CMisc.h"
#include "render/GLES2Renderer.h"

#include <btBulletDynamicsCommon.h>

namespace {

// A body with a positive mass that is not kinematic. The default mass -1
// counts as positive: set-up turns it into one (static bodies have mass 0).
bool isMovedBySimulation(BPCollisionBody *body) {
    BPObject *object = body->getBPObject();
    btCollisionObject *collisionObject = object != nullptr ? object->getCollisionObject() : nullptr;
    if (collisionObject != nullptr) {
        return !collisionObject->isStaticOrKinematicObject();
    }
    return body->getMass() > 0.0f;
}

} // namespace

BPWorld::BPWorld() = default;

BPWorld::~BPWorld() {
    deleteRootNode();
    exitPhysics();
}

void BPWorld::initialize() {
    GLES2World::initialize();
    initPhysics();
    setupGroundNode(false);
}

void BPWorld::createRootNode() {
    if (getRootNode() != nullptr) {
        return;
    }
    BPNode *root = GLES2Object::create<BPNode>();
    setRootNode(root);
    root->setWorld(this);
}

void BPWorld::setPhysicsParts(btBroadphaseInterface *broadphase, btCollisionConfiguration *configuration,
                              btCollisionDispatcher *dispatcher, btSequentialImpulseConstraintSolver *solver,
                              btDiscreteDynamicsWorld *dynamicsWorld) {
    _broadphase = broadphase;
    _collisionConfiguration = configuration;
    _dispatcher = dispatcher;
    _solver = solver;
    _dynamicsWorld = dynamicsWorld;
}

void BPWorld::initPhysics() {
    if (_dynamicsWorld == nullptr) {
        btBroadphaseInterface *broadphase = new btDbvtBroadphase();
        btCollisionConfiguration *configuration = new btDefaultCollisionConfiguration();
        btCollisionDispatcher *dispatcher = new btCollisionDispatcher(configuration);
        btSequentialImpulseConstraintSolver *solver = new btSequentialImpulseConstraintSolver();
        btDiscreteDynamicsWorld *world = new btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration);
        world->setGravity(btVector3(_gravity.x, _gravity.y, _gravity.z));
        setPhysicsParts(broadphase, configuration, dispatcher, solver, world);
    }
    _physicsSetUp = true;
}

void BPWorld::exitPhysics() {
    _physicsSetUp = false;
    // Objects still in the dynamics world leave it before it goes.
    if (_dynamicsWorld != nullptr) {
        BPObject::removeAllFromWorld(this);
    }
    delete _dynamicsWorld;
    _dynamicsWorld = nullptr;
    delete _solver;
    _solver = nullptr;
    delete _collisionConfiguration;
    _collisionConfiguration = nullptr;
    delete _dispatcher;
    _dispatcher = nullptr;
    delete _broadphase;
    _broadphase = nullptr;
}

void BPWorld::setGravity(GLKVector3 gravity) {
    _gravity = gravity;
    if (_dynamicsWorld != nullptr) {
        _dynamicsWorld->setGravity(btVector3(gravity.x, gravity.y, gravity.z));
    }
}

// ---- ground ----

BPNode *BPWorld::getGroundNode() const {
    if (_groundNode != nullptr && !GLES2Object::isLiveObject(_groundNode, _groundNodeId)) {
        _groundNode = nullptr;
    }
    return _groundNode;
}

void BPWorld::setupGroundNode(bool queued) {
    if (getGroundNode() != nullptr) {
        return;
    }
    BPNode *ground = createGroundNode();
    if (ground == nullptr) {
        return;
    }
    _groundNode = ground;
    _groundNodeId = ground->getObjectId();
    if (queued) {
        addNode(ground);
    } else {
        addNodeNow(ground);
    }
}

BPNode *BPWorld::createGroundNode() {
    float size = getWorldSize();
    BPPlaneSurface *ground =
        GLES2Object::create<BPPlaneSurface>(10, 10, GLKVector3Make(size, 0.0f, size), GLKVector3Make(0.0f, 0.0f, 0.0f),
                                            GLKQuaternionIdentity, GLKVector2Make(1.0f, 1.0f));
    ground->setColor(0.5f, 0.5f, 0.5f, 1.0f);
    return ground;
}

// ---- node deletion ----

void BPWorld::deleteAllNodesExcept(const std::vector<GLES2Node *> *keep) {
    std::vector<BPConstraint *> constraints;
    BPConstraint::listConstraints(constraints, nullptr);
    for (BPConstraint *constraint : constraints) {
        if (containsNode(keep, constraint) || !BPConstraint::isLiveConstraint(constraint)) {
            continue;
        }
        // Another world's constraints are its own.
        GLES2World *world = constraint->getWorld();
        if (world == nullptr || world == this) {
            deleteNode(constraint);
        }
    }
    GLES2World::deleteAllNodesExcept(keep);
}

void BPWorld::deleteAllNodes() {
    std::vector<GLES2Node *> keep;
    if (_groundNode != nullptr) {
        keep.push_back(_groundNode);
    }
    deleteAllNodesExcept(&keep);
}

// ---- per frame ----

bool BPWorld::update(GLES2Renderer *renderer, float timeStep) {
    bool result = GLES2World::update(renderer, timeStep);
    updateNodes(renderer, timeStep);
    if (renderer != nullptr && renderer->isRenderFlag(1)) {
        stepSimulation(timeStep);
    }
    cleanupObjects();
    BPObject::processPendingObjects(this);
    return result;
}

void BPWorld::setupPendingNodes() { GLES2Node::setupPendingNodes(); }

void BPWorld::processNodeQueues() {
    if (_dynamicsWorld == nullptr) {
        return;
    }
    GLES2World::processNodeQueues();
}

void BPWorld::updateNodes(GLES2Renderer *renderer, float timeStep) {
    if (!_physicsSetUp || _dynamicsWorld == nullptr) {
        return;
    }
    BPNode *root = dynamic_cast<BPNode *>(getRootNode());
    if (root != nullptr) {
        root->update(renderer, timeStep);
    }
}

void BPWorld::stepSimulation(float timeStep) {
    if (!_physicsEnabled || !_physicsSetUp || _dynamicsWorld == nullptr || !GLES2Node::isPendingSetupListEmpty() ||
        !isAddQueueEmpty() || !isRemoveQueueEmpty()) {
        return;
    }
    _dynamicsWorld->stepSimulation(timeStep / (1.0f / 60.0f), 5, 1.0f / 60.0f);
}

void BPWorld::cleanupObjects() {
    cleanupOutsideWorld();
    cleanupEndedLifeTime();
}

void BPWorld::cleanupOutsideWorld() { cleanupOutsideGroundObject(getWorldSize() * 0.5f); }

BPCollisionBody *BPWorld::asCollisionBody(GLES2Node *node) {
    if (node == nullptr) {
        return nullptr;
    }
    const std::type_info *type = &typeid(*node);
    for (const ClassAnswer &answer : _classAnswers) {
        if (answer.type == type) {
            switch (answer.kind) {
            case 1: return static_cast<BPCollisionBody *>(node);
            case 2: return dynamic_cast<BPCollisionBody *>(node);
            default: return nullptr;
            }
        }
    }
    BPCollisionBody *body = dynamic_cast<BPCollisionBody *>(node);
    ClassAnswer &slot = _classAnswers[_nextClassAnswer];
    _nextClassAnswer = (_nextClassAnswer + 1) % (int)(sizeof _classAnswers / sizeof _classAnswers[0]);
    slot.type = type;
    slot.kind = body == nullptr ? 0 : (static_cast<GLES2Node *>(body) == node ? 1 : 2);
    return body;
}

void BPWorld::cleanupOutsideGroundObject(float radius) {
    GLES2Node *root = getRootNode();
    if (root == nullptr) {
        return;
    }
    // A removal only queues; the children list stays as it is.
    for (GLES2Node *child : root->getChildren()) {
        BPCollisionBody *body = asCollisionBody(child);
        if (body == nullptr || !isMovedBySimulation(body)) {
            continue;
        }
        GLKVector3 p = body->getPosition();
        bool out = p.y < -radius || p.z > radius || p.x > radius || p.z < -radius || p.x < -radius;
        if (!out || isNodeQueuedForRemoval(body)) {
            continue;
        }
        const char *name = body->getClassName();
        CMisc::Print("==!!------cleanupOutsideGroundObject [%s] radius=%f\n", name != nullptr ? name : "",
                     (double)radius);
        removeNode(body);
    }
}

void BPWorld::cleanupEndedLifeTime() {
    if (_dynamicsWorld == nullptr) {
        return;
    }
    btCollisionObjectArray &objects = _dynamicsWorld->getCollisionObjectArray();
    for (int i = objects.size() - 1; i >= 0; i--) {
        btRigidBody *body = btRigidBody::upcast(objects[i]);
        if (body == nullptr || body->getUserPointer() == nullptr) {
            continue;
        }
        BPNode *node = static_cast<BPNode *>(body->getUserPointer());
        double elapsed = node->getElapsedTime();
        double life = node->getLifeTime();
        if (elapsed > life && elapsed != 0.0 && life != 0.0 && !isNodeQueuedForRemoval(node)) {
            CMisc::Output("==!!------cleanupEndedLifeTime\n\n");
            removeNode(node);
        }
    }
}
