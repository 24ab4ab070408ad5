/*
 * Ties each physics object to its node and to the Bullet world it joins, and carries it from
 * creation to deletion. Constructors enter the object in a live set; the queue functions put it in
 * a pending set, and processPending later calls addToWorld or removeFromWorld on it outside the
 * lock. _joinedWorld records membership, and both the destructor and a change of world rely on it
 * to leave first. The live set and both pending sets share one lock, and raw pointers taken from
 * them are tested with isLive before use.
 */
#include "physics/BPObject.h"

#include "physics/BPNode.h"
#include "physics/BPRigidBodyStorage.h"
#include "physics/BPWorld.h"

#include "core/CMisc.h"
#include "core/GLES2.h"
#include "scene/GLES2World.h"

#include <btBulletDynamicsCommon.h>
#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include <algorithm>
#include <map>
#include <unordered_set>
#include <vector>

namespace {

// The pending sets remember when each entry was queued: they are applied in
// that order, so a scene is built the same way run after run.
struct ObjectRegistry {
    std::unordered_set<const BPObject *> live;
    // Keyed by address, so iterating gives no useful order; the mapped sequence number is what
    // processPending sorts by.
    std::map<BPObject *, uint64_t> pendingAdd;
    std::map<BPObject *, uint64_t> pendingRemove;
    // Shared by both pending sets.
    uint64_t nextSequence = 0;
};

ObjectRegistry &registry() {
    // Allocated once and never deleted, so an object destroyed while the program exits still finds
    // the sets.
    static ObjectRegistry *instance = new ObjectRegistry();
    return *instance;
}

} // namespace

// The mesh shape does not delete its triangle data.
void BPObject::deleteCollisionShape(btCollisionShape *shape) {
    if (shape == nullptr) {
        return;
    }
    if (shape->isCompound()) {
        btCompoundShape *compound = static_cast<btCompoundShape *>(shape);
        // The children are copied out first because removeChildShape changes the compound's own
        // list while it would be walked.
        std::vector<btCollisionShape *> children;
        for (int i = 0; i < compound->getNumChildShapes(); i++) {
            children.push_back(compound->getChildShape(i));
        }
        for (btCollisionShape *child : children) {
            compound->removeChildShape(child);
            deleteCollisionShape(child);
        }
    } else if (shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE) {
        // The mesh pointer has to be read before the shape is deleted, and the shape goes first
        // because it refers to the mesh.
        btStridingMeshInterface *mesh = static_cast<btTriangleMeshShape *>(shape)->getMeshInterface();
        delete shape;
        delete mesh;
        return;
    }
    delete shape;
}

void BPObject::deleteCollisionObject(btCollisionObject *object) {
    if (object == nullptr) {
        return;
    }
    // A world's walk may hold the body and its motion state.
    BPNode::noteBodyStateChanged();
    btRigidBody *body = btRigidBody::upcast(object);
    if (body != nullptr) {
        // Bullet leaves the motion state to its user, so it is deleted here, before the body that
        // points to it.
        delete body->getMotionState();
        body->setMotionState(nullptr);
        // A body placed in BPRigidBodyStorage did not come from new, so its destructor is run by
        // hand and its memory handed back; delete would give that memory to the wrong allocator.
        if (BPRigidBodyStorage::owns(body)) {
            body->~btRigidBody();
            BPRigidBodyStorage::release(body);
            return;
        }
    }
    delete object;
}

namespace {

btSoftRigidDynamicsWorld *softWorldOf(btDiscreteDynamicsWorld *dynamicsWorld) {
    // The world type tag is what makes the static_cast valid; any other world gives null, and
    // callers then skip the soft body calls.
    if (dynamicsWorld == nullptr || dynamicsWorld->getWorldType() != BT_SOFT_RIGID_DYNAMICS_WORLD) {
        return nullptr;
    }
    return static_cast<btSoftRigidDynamicsWorld *>(dynamicsWorld);
}

} // namespace

std::recursive_mutex &BPObject::getRegistryLock() {
    // Recursive, so a thread that already holds the lock can call isLive or the queue functions
    // without blocking itself.
    static std::recursive_mutex *lock = new std::recursive_mutex();
    return *lock;
}

BPObject::BPObject(BPNode *node, btCollisionObject *collisionObject, btCollisionShape *collisionShape,
                   bool skipActivation)
    : _node(node), _collisionObject(collisionObject), _collisionShape(collisionShape),
      _skipActivation(skipActivation ? 1 : 0) {
    if (_collisionObject != nullptr) {
        _collisionObject->setUserPointer(node);
    }
    registerLive();
}

BPObject::BPObject(BPNode *constraintNode, btTypedConstraint *constraint, bool skipActivation)
    : _node(constraintNode), _skipActivation(skipActivation ? 1 : 0), _constraint(constraint) {
    registerLive();
}

BPObject::BPObject(BPNode *node, btActionInterface *vehicle, bool skipActivation)
    : _node(node), _skipActivation(skipActivation ? 1 : 0), _vehicle(vehicle) {
    registerLive();
}

void BPObject::registerLive() {
    // The id is kept beside the pointer so getNode can ask whether this very node still lives
    // before anyone reads through a pointer that may dangle.
    _nodeId = _node != nullptr ? _node->getObjectId() : 0;
    std::lock_guard<std::recursive_mutex> guard(getRegistryLock());
    registry().live.insert(this);
}

// Starts at 0, so the UINT64_MAX that BPNode begins with matches no real count.
std::atomic<uint64_t> BPObject::s_destroyedGeneration{0};

BPObject::~BPObject() {
    {
        // The object leaves the live and pending sets before anything is torn down, so a later
        // isLive test fails and no queued entry is left pointing here. The lock is released before
        // Bullet is called.
        std::lock_guard<std::recursive_mutex> guard(getRegistryLock());
        ObjectRegistry &r = registry();
        r.live.erase(this);
        s_destroyedGeneration.fetch_add(1, std::memory_order_acq_rel);
        r.pendingAdd.erase(this);
        r.pendingRemove.erase(this);
    }
    // The dynamics world holds raw pointers to the body, constraint and vehicle, so they must
    // leave it before the deletes below. In a destructor this call runs BPObject's own version,
    // not a subclass override.
    if (_joinedWorld != nullptr) {
        removeFromWorld(_joinedWorld);
    }
    deleteCollisionShape(_collisionShape);
    _collisionShape = nullptr;
    deleteCollisionObject(_collisionObject);
    _collisionObject = nullptr;
    delete _constraint;
    _constraint = nullptr;
    delete _vehicle;
    _vehicle = nullptr;
}

BPNode *BPObject::getNode() const { return GLES2Object::isLiveObject(_node, _nodeId) ? _node : nullptr; }

bool BPObject::hasPhysicsObject() const {
    // A collision object counts only together with its shape.
    return (_collisionObject != nullptr && _collisionShape != nullptr) || _constraint != nullptr || _vehicle != nullptr;
}

int16_t BPObject::getCollisionFilterGroup() const {
    BPNode *node = getNode();
    return node != nullptr ? node->getCollisionFilterGroup() : 0;
}

int16_t BPObject::getCollisionFilterMask() const {
    BPNode *node = getNode();
    return node != nullptr ? node->getCollisionFilterMask() : 0;
}

bool BPObject::addToWorld(BPWorld *world) {
    CMISC_FAIL_IF_MSG(world == nullptr, "no world to join", false);
    CMISC_REPORT_IF(GLES2::GetGLThreadInstance(false) == nullptr, "an object joins its world off the GL thread");
    if (world->getDynamicsWorld() == nullptr) {
        return false;
    }
    // An object joins only its node's world: another world's update leaves it
    // pending for its own.
    BPNode *node = getNode();
    if (node == nullptr || node->getWorld() != world) {
        return false;
    }
    // Answering true lets processPending drop an entry whose object is already in place.
    if (_joinedWorld == world) {
        return true;
    }
    if (_joinedWorld != nullptr) {
        removeFromWorld(_joinedWorld);
    }
    btDiscreteDynamicsWorld *dynamicsWorld = world->getDynamicsWorld();
    int16_t group = getCollisionFilterGroup();
    int16_t mask = getCollisionFilterMask();
    bool added = false;
    if (_collisionObject != nullptr) {
        btSoftBody *softBody = btSoftBody::upcast(_collisionObject);
        btRigidBody *rigidBody = btRigidBody::upcast(_collisionObject);
        if (softBody != nullptr) {
            btSoftRigidDynamicsWorld *softWorld = softWorldOf(dynamicsWorld);
            if (softWorld != nullptr) {
                // Soft bodies join with group 1 and a mask of all bits; the node's filter is not
                // used for them.
                softWorld->addSoftBody(softBody, 1, -1);
                added = true;
            }
        } else if (rigidBody != nullptr) {
            // Both values must be non-zero for the node's filter to apply: group 4 with mask 0
            // falls through to Bullet's default filter.
            if (group != 0 && mask != 0) {
                dynamicsWorld->addRigidBody(rigidBody, group, mask);
            } else {
                dynamicsWorld->addRigidBody(rigidBody);
            }
            added = true;
        }
        if (added) {
            // The setters in this class only store these values; joining is what writes them to
            // the collision object.
            _collisionObject->setFriction(_friction);
            _collisionObject->setRestitution(_restitution);
            if (_skipActivation == 0) {
                _collisionObject->activate(true);
            }
        }
    }
    if (_constraint != nullptr) {
        // False keeps collisions between the two linked bodies enabled.
        dynamicsWorld->addConstraint(_constraint, false);
        added = true;
    }
    if (_vehicle != nullptr) {
        dynamicsWorld->addVehicle(_vehicle);
        added = true;
    }
    // When nothing was added, such as a soft body offered to a world without soft body support,
    // _joinedWorld stays null and a queued entry waits for another try.
    if (added) {
        _joinedWorld = world;
        BPNode::noteBodyStateChanged();
    }
    return added;
}

bool BPObject::removeFromWorld(BPWorld *world) {
    CMISC_FAIL_IF_MSG(world == nullptr, "no world to leave", false);
    if (world->getDynamicsWorld() == nullptr) {
        return false;
    }
    // Only the world the object joined holds it; leaving another one is done.
    BPWorld *joined = _joinedWorld;
    // A joined world that is gone or has no dynamics world cannot be called, so the membership is
    // just forgotten and the removal counts as done.
    if (joined == nullptr || !GLES2World::isLiveWorld(joined) || joined->getDynamicsWorld() == nullptr) {
        _joinedWorld = nullptr;
        return true;
    }
    btDiscreteDynamicsWorld *dynamicsWorld = joined->getDynamicsWorld();
    if (_collisionObject != nullptr) {
        btSoftBody *softBody = btSoftBody::upcast(_collisionObject);
        btRigidBody *rigidBody = btRigidBody::upcast(_collisionObject);
        btSoftRigidDynamicsWorld *softWorld = softWorldOf(dynamicsWorld);
        if (softBody != nullptr && softWorld != nullptr) {
            softWorld->removeSoftBody(softBody);
        } else if (rigidBody != nullptr) {
            dynamicsWorld->removeRigidBody(rigidBody);
        } else {
            dynamicsWorld->removeCollisionObject(_collisionObject);
        }
    }
    if (_constraint != nullptr) {
        dynamicsWorld->removeConstraint(_constraint);
    }
    if (_vehicle != nullptr) {
        dynamicsWorld->removeVehicle(_vehicle);
    }
    _joinedWorld = nullptr;
    BPNode::noteBodyStateChanged();
    return true;
}

// ---- live and pending sets ----

bool BPObject::isLive(const BPObject *object) {
    if (object == nullptr) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(getRegistryLock());
    return registry().live.count(object) != 0;
}

void BPObject::queueForAdd(BPObject *object) {
    std::lock_guard<std::recursive_mutex> guard(getRegistryLock());
    if (object == nullptr || registry().live.count(object) == 0) {
        return;
    }
    // emplace keeps the first entry, so queueing twice does not move an object back: A gets 0, B
    // gets 1, and a second A uses up 2 but stays at 0, ahead of B.
    registry().pendingAdd.emplace(object, registry().nextSequence++);
}

void BPObject::queueForRemoval(BPObject *object) {
    std::lock_guard<std::recursive_mutex> guard(getRegistryLock());
    if (object == nullptr || registry().live.count(object) == 0) {
        return;
    }
    if (object->_collisionObject != nullptr) {
        // Cleared at once, not when the removal is applied, so the body no longer leads to its
        // node while it waits in the world.
        object->_collisionObject->setUserPointer(nullptr);
    }
    registry().pendingAdd.erase(object);
    registry().pendingRemove.emplace(object, registry().nextSequence++);
}

bool BPObject::isPendingEmpty() {
    std::lock_guard<std::recursive_mutex> guard(getRegistryLock());
    return registry().pendingAdd.empty() && registry().pendingRemove.empty();
}

bool BPObject::isPendingAdd(const BPObject *object) {
    std::lock_guard<std::recursive_mutex> guard(getRegistryLock());
    return registry().pendingAdd.count(const_cast<BPObject *>(object)) != 0;
}

bool BPObject::isPendingRemoval(const BPObject *object) {
    std::lock_guard<std::recursive_mutex> guard(getRegistryLock());
    return registry().pendingRemove.count(const_cast<BPObject *>(object)) != 0;
}

void BPObject::processPendingObjects(BPWorld *world) {
    // An object queued for removal and then for addition sits in both sets; removing first makes
    // it leave and rejoin instead of ending up outside.
    processPendingRemovals(world);
    processPendingAdds(world);
}

void BPObject::processPendingRemovals(BPWorld *world) { processPending(world, false); }

void BPObject::processPendingAdds(BPWorld *world) { processPending(world, true); }

void BPObject::processPending(BPWorld *world, bool additions) {
    if (world == nullptr || world->getDynamicsWorld() == nullptr) {
        return;
    }
    std::vector<BPObject *> entries;
    {
        std::lock_guard<std::recursive_mutex> guard(getRegistryLock());
        const std::map<BPObject *, uint64_t> &set = additions ? registry().pendingAdd : registry().pendingRemove;
        if (set.empty()) {
            return;
        }
        std::vector<std::pair<uint64_t, BPObject *>> queued;
        queued.reserve(set.size());
        for (const auto &entry : set) {
            queued.emplace_back(entry.second, entry.first);
        }
        // The pairs carry the sequence number first, so the sort restores queueing order: entries
        // numbered 7 and 3 come out as 3, 7.
        std::sort(queued.begin(), queued.end());
        entries.reserve(queued.size());
        for (const auto &entry : queued) {
            entries.push_back(entry.second);
        }
    }
    // The lock is not held while the library runs; an object destroyed on
    // the way has left the sets and fails the live test.
    std::vector<BPObject *> done;
    for (BPObject *object : entries) {
        if (!isLive(object)) {
            continue;
        }
        bool ok = additions ? object->addToWorld(world) : object->removeFromWorld(world);
        if (ok) {
            done.push_back(object);
        }
    }
    // Only entries that succeeded are erased, and by address alone, so one destroyed meanwhile is
    // simply not found. Objects queued during the loop stay for the next call.
    std::lock_guard<std::recursive_mutex> guard(getRegistryLock());
    std::map<BPObject *, uint64_t> &set = additions ? registry().pendingAdd : registry().pendingRemove;
    for (BPObject *object : done) {
        set.erase(object);
    }
}

void BPObject::removeAllFromWorld(BPWorld *world) {
    if (world == nullptr) {
        return;
    }
    // Members are collected under the lock and removed after it is released. Constraints and
    // vehicles go first because they refer to bodies that should still be in the world when they
    // leave.
    std::vector<BPObject *> joints;
    std::vector<BPObject *> bodies;
    {
        std::lock_guard<std::recursive_mutex> guard(getRegistryLock());
        for (const BPObject *entry : registry().live) {
            BPObject *object = const_cast<BPObject *>(entry);
            if (object->_joinedWorld != world) {
                continue;
            }
            if (object->_constraint != nullptr || object->_vehicle != nullptr) {
                joints.push_back(object);
            } else {
                bodies.push_back(object);
            }
        }
    }
    for (BPObject *object : joints) {
        object->removeFromWorld(world);
    }
    for (BPObject *object : bodies) {
        object->removeFromWorld(world);
    }
}
