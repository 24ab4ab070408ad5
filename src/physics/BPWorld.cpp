#include "physics/BPWorld.h"

#include "physics/BPCollisionBody.h"
#include "physics/BPConstraint.h"
#include "physics/BPMotionState.h"
#include "physics/BPNode.h"
#include "physics/BPObject.h"
#include "physics/BPPlaneSurface.h"

#include "core/CMisc.h"
#include "render/GLES2Renderer.h"

#include <btBulletDynamicsCommon.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include <algorithm>
#include <atomic>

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

// The world whose step runs on this thread: its bodies' motion states report
// to it.
thread_local BPWorld *t_steppingWorld = nullptr;

// A whole walk over the root's children runs at least this often, however
// still the scene stands.
constexpr int kQuickWalksBetweenWholeWalks = 60;

// Steps and walks are numbered program-wide, so that a mark left by one
// world never matches another's.
std::atomic<uint64_t> s_nextStep{0};
std::atomic<uint64_t> s_nextWalk{0};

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

btDefaultCollisionConstructionInfo BPWorld::collisionConstructionInfo() {
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = kPooledManifolds;
    info.m_defaultMaxCollisionAlgorithmPoolSize = kPooledAlgorithms;
    return info;
}

void BPWorld::initPhysics() {
    if (_dynamicsWorld == nullptr) {
        btBroadphaseInterface *broadphase = new btDbvtBroadphase();
        btCollisionConfiguration *configuration = new btDefaultCollisionConfiguration(collisionConstructionInfo());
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
    if (renderer != nullptr && renderer->isRenderFlag(GLES2RenderFlag::kPhysics)) {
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
    if (root == nullptr) {
        return;
    }
    if (typeid(*root) != typeid(BPNode)) {
        // A root of another class updates its tree itself.
        wakeAllRootChildren(root);
        _updateWalk.valid = false;
        _nodeUpdateTime += (double)timeStep;
        root->update(renderer, timeStep);
        return;
    }
    // The plain root's update, its children walked here: those that rest are
    // left out, and the root's list is not copied.
    prepareUpdateWalk(root);
    _nodeUpdateTime += (double)timeStep;
    runUpdateWalk(root, renderer, timeStep);
    root->updateAsRoot(timeStep);
}

// ---- the update walk ----
//
// A root child rests when its update has nothing to do while its body stays
// where it is: a static body, or a sleeping one whose motion state reports
// every move of the step, and no children, lights or attachments (see
// BPNode::mayRestIn). It is not visited again until something can have given
// it work: the step moved its body (its motion state is on the moved list),
// it was given work (BPNode::wakeFromRest), or a change the walk cannot
// follow one by one happened (the root's children changed, an object was
// destroyed, a body was changed other than by the steps, physics was switched,
// or more steps ran than the moved lists keep); then every child is visited.
// A resting node's elapsed time runs on with the world's update time.

void BPWorld::noteNodeWoken(BPNode *node) { _wokenNodes.push_back(node); }

void BPWorld::prepareUpdateWalk(BPNode *root) {
    UpdateWalk &walk = _updateWalk;
    const uint64_t departed = GLES2Object::getDepartedObjectCount();
    const uint64_t generation = BPNode::getBodyStateGeneration();
    const uint64_t revision = root->getChildrenRevision();
    const bool same = walk.valid && walk.root == root && walk.childrenRevision == revision &&
                      walk.departed == departed && walk.bodyGeneration == generation &&
                      walk.physicsEnabled == isPhysicsEnabled() && _stepCount - walk.steps <= 2;
    if (same) {
        addWokenToUpdateWalk();
    } else {
        rebuildUpdateWalk(root);
    }
    _wokenNodes.clear();
    walk.valid = true;
    walk.root = root;
    walk.childrenRevision = revision;
    walk.departed = departed;
    walk.bodyGeneration = generation;
    walk.steps = _stepCount;
    walk.physicsEnabled = isPhysicsEnabled();
}

void BPWorld::rebuildUpdateWalk(BPNode *root) {
    std::vector<WalkEntry> &entries = _updateWalk.entries;
    entries.clear();
    const std::vector<GLES2Node *> &children = root->getChildren();
    for (size_t i = 0; i < children.size(); i++) {
        GLES2Node *child = children[i];
        BPNode *node = asPhysicsNode(child);
        if (node != nullptr && node->_restWorld == this) {
            endRest(node);
        }
        entries.push_back(WalkEntry{child, child->getObjectId(), (uint32_t)i, node});
    }
}

void BPWorld::addWokenToUpdateWalk() {
    // Nothing was destroyed since the last walk began, so every node woken
    // since and every motion state the steps since listed is live.
    UpdateWalk &walk = _updateWalk;
    std::vector<WalkEntry> &woken = walk.woken;
    woken.clear();
    for (BPNode *node : _wokenNodes) {
        woken.push_back(WalkEntry{node, node->getObjectId(), node->_restIndex, node});
    }
    // The moved lists keep the last two steps: those that ran since.
    const MovedList *lists[] = {&_moved, &_movedBefore};
    for (uint64_t k = 0; k < _stepCount - walk.steps && k < 2; k++) {
        for (BPMotionState *state : lists[k]->states) {
            BPNode *node = state->getRestingNode(this);
            if (node == nullptr) {
                continue;
            }
            state->markResting(nullptr, nullptr);
            if (node->_restWorld == this) {
                endRest(node);
                woken.push_back(WalkEntry{node, node->getObjectId(), node->_restIndex, node});
            }
        }
    }
    if (woken.empty()) {
        return;
    }
    // Both lists in the root's order: merged from the back, in place.
    std::sort(woken.begin(), woken.end(),
              [](const WalkEntry &a, const WalkEntry &b) { return a.index < b.index; });
    std::vector<WalkEntry> &entries = walk.entries;
    size_t a = entries.size();
    size_t b = woken.size();
    entries.resize(a + b);
    size_t out = a + b;
    while (b > 0) {
        if (a > 0 && entries[a - 1].index > woken[b - 1].index) {
            entries[--out] = entries[--a];
        } else {
            entries[--out] = woken[--b];
        }
    }
}

void BPWorld::runUpdateWalk(BPNode *root, GLES2Renderer *renderer, float timeStep) {
    // An update may add or destroy nodes; the entries stay as they are (a
    // child added now is first updated next frame), and once an object has
    // gone each entry is asked whether it is still a live child of the root.
    std::vector<WalkEntry> &entries = _updateWalk.entries;
    const uint64_t departed = _updateWalk.departed;
    const bool mayRest = isPhysicsEnabled();
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); i++) {
        const WalkEntry entry = entries[i];
        if (GLES2Object::getDepartedObjectCount() != departed &&
            (!GLES2Object::isLiveObject(entry.node, entry.id) || entry.node->getParent() != root)) {
            continue;
        }
        entry.node->update(renderer, timeStep);
        BPNode *node = entry.physicsNode;
        BPMotionState *state = nullptr;
        if (mayRest && node != nullptr && node->mayRestIn(this, &state)) {
            node->_restWorld = this;
            node->_restSince = _nodeUpdateTime;
            node->_restIndex = entry.index;
            if (state != nullptr) {
                state->markResting(this, node);
            }
            continue;
        }
        entries[kept++] = entry;
    }
    entries.resize(kept);
}

void BPWorld::endRest(BPNode *node) {
    node->_elapsedTime = node->getElapsedTime();
    node->_restWorld = nullptr;
}

void BPWorld::wakeAllRootChildren(GLES2Node *root) {
    for (GLES2Node *child : root->getChildren()) {
        BPNode *node = asPhysicsNode(child);
        if (node != nullptr && node->_restWorld == this) {
            endRest(node);
        }
    }
}

BPNode *BPWorld::asPhysicsNode(GLES2Node *node) {
    return castRemembered<BPNode>(node, _nodeClassAnswers, _nextNodeClassAnswer);
}

void BPWorld::stepSimulation(float timeStep) {
    if (!_physicsEnabled || !_physicsSetUp || _dynamicsWorld == nullptr || hasNodesWaitingForSetup() ||
        !isRemoveQueueEmpty()) {
        return;
    }
    std::swap(_movedBefore, _moved);
    _moved.states.clear();
    _moved.departed = GLES2Object::getDepartedObjectCount();
    _moved.bodyGeneration = BPNode::getBodyStateGeneration();
    _step = s_nextStep.fetch_add(1, std::memory_order_relaxed) + 1;
    _stepCount++;
    BPWorld *outer = t_steppingWorld;
    t_steppingWorld = this;
    _dynamicsWorld->stepSimulation(timeStep / (1.0f / 60.0f), 5, 1.0f / 60.0f);
    t_steppingWorld = outer;
}

void BPWorld::noteBodyMoved(BPMotionState *state) {
    BPWorld *world = t_steppingWorld;
    // Once per step: the library may report a body more than once.
    if (world != nullptr && state != nullptr && state->getMovedStep() != world->_step) {
        state->setMovedStep(world->_step);
        world->_moved.states.push_back(state);
    }
}

void BPWorld::cleanupObjects() {
    cleanupOutsideWorld();
    cleanupEndedLifeTime();
}

void BPWorld::cleanupOutsideWorld() { cleanupOutsideGroundObject(getWorldSize() * 0.5f); }

template <class T>
T *BPWorld::castRemembered(GLES2Node *node, ClassAnswer (&answers)[kClassAnswers], int &next) {
    if (node == nullptr) {
        return nullptr;
    }
    const std::type_info *type = &typeid(*node);
    for (const ClassAnswer &answer : answers) {
        if (answer.type == type) {
            switch (answer.kind) {
            case 1: return static_cast<T *>(node);
            case 2: return dynamic_cast<T *>(node);
            default: return nullptr;
            }
        }
    }
    T *cast = dynamic_cast<T *>(node);
    ClassAnswer &slot = answers[next];
    next = (next + 1) % kClassAnswers;
    slot.type = type;
    slot.kind = cast == nullptr ? 0 : (static_cast<GLES2Node *>(cast) == node ? 1 : 2);
    return cast;
}

BPCollisionBody *BPWorld::asCollisionBody(GLES2Node *node) {
    return castRemembered<BPCollisionBody>(node, _classAnswers, _nextClassAnswer);
}

bool BPWorld::isOutside(GLKVector3 p, float radius) {
    return p.y < -radius || p.z > radius || p.x > radius || p.z < -radius || p.x < -radius;
}

void BPWorld::cleanupOutsideGroundObject(float radius) {
    GLES2Node *root = getRootNode();
    if (root == nullptr) {
        return;
    }
    if (!stayedInsideSinceWalk(root, radius)) {
        cleanupOutsideGroundObjectWalk(root, radius);
    }
}

bool BPWorld::stayedInsideSinceWalk(GLES2Node *root, float radius) {
    OutsideWalk &walk = _outsideWalk;
    if (walk.serial == 0 || !walk.settled || radius != walk.radius || !isPhysicsEnabled() ||
        ++walk.quickWalks >= kQuickWalksBetweenWholeWalks) {
        return false;
    }
    // No object has gone and no body changed but by the steps, since the walk
    // and since either list began (so every motion state listed is live), and
    // the root holds the same children.
    const uint64_t departed = GLES2Object::getDepartedObjectCount();
    const uint64_t generation = BPNode::getBodyStateGeneration();
    for (const MovedList *list : {&_moved, &_movedBefore}) {
        if (list->departed != departed || list->bodyGeneration != generation) {
            return false;
        }
    }
    if (departed != walk.departed || generation != walk.bodyGeneration) {
        return false;
    }
    const std::vector<GLES2Node *> &children = root->getChildren();
    if (children.size() != walk.children.size() ||
        !std::equal(children.begin(), children.end(), walk.children.begin())) {
        return false;
    }
    // Only bodies the steps moved can have left: the walk marked the root
    // children among them with the body whose position it read (the one
    // getPosition still answers). One that has left sends the world through
    // the whole walk, so that removals keep the children's order.
    for (const MovedList *list : {&_moved, &_movedBefore}) {
        for (const BPMotionState *state : list->states) {
            if (list == &_movedBefore && state->getMovedStep() == _step) {
                continue;
            }
            const btCollisionObject *body = state->getWalkBody(this, walk.serial);
            if (body == nullptr) {
                continue;
            }
            const btVector3 &origin = body->getWorldTransform().getOrigin();
            if (isOutside(GLKVector3Make(origin.x(), origin.y(), origin.z()), radius)) {
                return false;
            }
        }
    }
    return true;
}

void BPWorld::cleanupOutsideGroundObjectWalk(GLES2Node *root, float radius) {
    OutsideWalk &walk = _outsideWalk;
    walk.serial = s_nextWalk.fetch_add(1, std::memory_order_relaxed) + 1;
    walk.radius = radius;
    walk.departed = GLES2Object::getDepartedObjectCount();
    walk.bodyGeneration = BPNode::getBodyStateGeneration();
    walk.quickWalks = 0;
    walk.children = root->getChildren();
    // Soft bodies move without a motion state.
    btSoftRigidDynamicsWorld *softWorld =
        _dynamicsWorld != nullptr && _dynamicsWorld->getWorldType() == BT_SOFT_RIGID_DYNAMICS_WORLD
            ? static_cast<btSoftRigidDynamicsWorld *>(_dynamicsWorld)
            : nullptr;
    bool settled = isPhysicsEnabled() && (softWorld == nullptr || softWorld->getSoftBodyArray().size() == 0);
    // A removal only queues; the children list stays as it is.
    for (GLES2Node *child : root->getChildren()) {
        BPCollisionBody *body = asCollisionBody(child);
        if (body == nullptr || !isMovedBySimulation(body)) {
            continue;
        }
        const GLKVector3 p = body->getPosition();
        if (settled) {
            settled = markMovedBody(body, walk.serial);
        }
        if (!isOutside(p, radius)) {
            continue;
        }
        settled = false;
        if (isNodeQueuedForRemoval(body)) {
            continue;
        }
        const char *name = body->getClassName();
        CMisc::Trace("==!!------cleanupOutsideGroundObject [%s] radius=%f\n", name != nullptr ? name : "",
                     (double)radius);
        removeNode(body);
    }
    walk.settled = settled;
}

bool BPWorld::markMovedBody(BPCollisionBody *body, uint64_t walk) {
    // Its position is then the simulated one of a rigid body in this world,
    // which only the step (or a change the generation counts) moves, and the
    // step reports through the motion state.
    BPObject *object = body->getBPObject();
    btCollisionObject *collisionObject = object != nullptr ? object->getCollisionObject() : nullptr;
    btRigidBody *rigidBody = collisionObject != nullptr ? btRigidBody::upcast(collisionObject) : nullptr;
    btMotionState *motionState = rigidBody != nullptr ? rigidBody->getMotionState() : nullptr;
    if (motionState == nullptr || object->getJoinedWorld() != this || typeid(*motionState) != typeid(BPMotionState)) {
        return false;
    }
    static_cast<BPMotionState *>(motionState)->markWalk(this, walk, collisionObject);
    return true;
}

void BPWorld::cleanupEndedLifeTime() {
    // Only a node with a life time other than 0 can have outlived it.
    if (_dynamicsWorld == nullptr || BPNode::getLimitedLifeCount() == 0) {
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
            CMisc::Trace("==!!------cleanupEndedLifeTime\n\n");
            removeNode(node);
        }
    }
}
