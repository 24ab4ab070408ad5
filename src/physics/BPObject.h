// The link between a physics node and the physics library: a collision object
// (rigid or soft body) with its shape, a typed constraint, or a vehicle action.
// Objects are never put into a dynamics world by the code that makes them:
// they wait in program-wide pending sets, and the world applies the sets once
// per frame at the end of its update, on the GL thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

class BPNode;
class BPWorld;
class btCollisionObject;
class btCollisionShape;
class btTypedConstraint;
class btActionInterface;

class BPObject {
public:
    // Body form: friction and restitution 0.5; the collision object's user
    // pointer becomes the node.
    BPObject(BPNode *node, btCollisionObject *collisionObject, btCollisionShape *collisionShape, bool skipActivation);
    // Constraint form.
    BPObject(BPNode *constraintNode, btTypedConstraint *constraint, bool skipActivation);
    // Vehicle form.
    BPObject(BPNode *node, btActionInterface *vehicle, bool skipActivation);
    // Leaves the dynamics world it joined, then deletes what it owns: the
    // shape (with a compound's children and a mesh shape's triangle data), the
    // motion state, the collision object, the constraint and the vehicle.
    virtual ~BPObject();

    BPObject(const BPObject &) = delete;
    BPObject &operator=(const BPObject &) = delete;

    // The node while it is still a live object, else null.
    virtual BPNode *getNode() const;
    virtual bool hasPhysicsObject() const;
    virtual btCollisionShape *getCollisionShape() const { return _collisionShape; }
    virtual btCollisionObject *getCollisionObject() const { return _collisionObject; }
    virtual btTypedConstraint *getConstraint() const { return _constraint; }
    virtual btActionInterface *getVehicle() const { return _vehicle; }
    virtual int16_t getCollisionFilterGroup() const;
    virtual int16_t getCollisionFilterMask() const;
    // Joins the world's dynamics world; true when something was added (or the
    // object is in that world already).
    virtual bool addToWorld(BPWorld *world);
    // Leaves the dynamics world it joined; true when it is out of it.
    virtual bool removeFromWorld(BPWorld *world);

    float getFriction() const { return _friction; }
    void setFriction(float friction) { _friction = friction; }
    float getRestitution() const { return _restitution; }
    void setRestitution(float restitution) { _restitution = restitution; }
    bool isSkipActivation() const { return _skipActivation != 0; }
    // The world whose dynamics world holds the object, or null.
    BPWorld *getJoinedWorld() const { return _joinedWorld; }

    static bool isLive(const BPObject *object);
    // Counts destroyed objects. A holder that saw its object live while the
    // count stood at some value knows it is still live while the count has
    // not moved, without taking the lock.
    static uint64_t getDestroyedGeneration() { return s_destroyedGeneration.load(std::memory_order_acquire); }
    static void queueForAdd(BPObject *object);
    // Also clears the collision object's user pointer and drops the object
    // from the pending-add set.
    static void queueForRemoval(BPObject *object);
    static bool isPendingEmpty();
    static bool isPendingAdd(const BPObject *object);
    static bool isPendingRemoval(const BPObject *object);
    // Removals, then additions. Entries that fail stay for the next frame.
    static void processPendingObjects(BPWorld *world);
    static void processPendingRemovals(BPWorld *world);
    static void processPendingAdds(BPWorld *world);
    // Takes every object joined to the world out of it (constraints and
    // vehicles first, then bodies).
    static void removeAllFromWorld(BPWorld *world);

    // Deletes a shape with what this layer gives it: a compound's children
    // and a mesh shape's triangle data.
    static void deleteCollisionShape(btCollisionShape *shape);
    // Deletes a collision object with a rigid body's motion state.
    static void deleteCollisionObject(btCollisionObject *object);

    // One lock for the live set, both pending sets and the constraint registry.
    static std::recursive_mutex &getRegistryLock();

private:
    void registerLive();
    static void processPending(BPWorld *world, bool additions);

    static std::atomic<uint64_t> s_destroyedGeneration;

    BPNode *_node;
    int64_t _nodeId = 0;
    btCollisionObject *_collisionObject = nullptr;
    btCollisionShape *_collisionShape = nullptr;
    int32_t _skipActivation = 0;
    float _friction = 0.5f;
    float _restitution = 0.5f;
    btTypedConstraint *_constraint = nullptr;
    btActionInterface *_vehicle = nullptr;
    BPWorld *_joinedWorld = nullptr;
};
