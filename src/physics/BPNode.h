// A scene node that takes part in the physics simulation. It owns at most one
// physics object, carries the collision filter handed to the dynamics world,
// a life time and the time it has been updated for. The static helpers build
// collision shapes and rigid bodies from node geometry for every body class.
#pragma once

#include "scene/GLES2Node.h"

#include <atomic>
#include <cstdint>
#include <vector>

class BPMotionState;
class BPObject;
class BPWorld;
class btCollisionObject;
class btCollisionShape;
class btCompoundShape;
class btRigidBody;

// An axis-aligned box given by its minimum and maximum corner.
struct BPBoundingBox {
    GLKVector3 min = {{0.0f, 0.0f, 0.0f}};
    GLKVector3 max = {{0.0f, 0.0f, 0.0f}};

    GLKVector3 getSize() const { return GLKVector3Subtract(max, min); }
    float getLargestExtent() const;
    GLKVector3 getCenter() const { return GLKVector3MultiplyScalar(GLKVector3Add(min, max), 0.5f); }
    // Half the length of the diagonal.
    float getRadius() const { return GLKVector3Length(getSize()) * 0.5f; }
};

class BPNode : public GLES2Node {
public:
    BPNode();
    BPNode(int32_t type, GLKVector3 position, GLKQuaternion rotation, float scale);
    // Deletes the constraints that hang on this node (while its body still
    // exists), then its physics object.
    ~BPNode() override;

    const char *getClassName() const override { return "BPNode"; }

    using GLES2Node::update;
    void update(GLES2Renderer *renderer, float timeStep) override;
    void resetNode() override;
    void setupOnGLThread() override;

    // The owned object while it is live; a dead one is forgotten.
    virtual BPObject *getBPObject() const;
    // Deletes the current object (which leaves the world at once), keeps the
    // new one and queues it for the world.
    virtual void setBPObject(BPObject *object);
    virtual void setCollisionFilter(int16_t group, int16_t mask);
    virtual int16_t getCollisionFilterGroup() const { return _collisionFilterGroup; }
    virtual int16_t getCollisionFilterMask() const { return _collisionFilterMask; }
    virtual bool isCollisionEnabled() const { return _collisionEnabled; }
    virtual void setCollisionEnabled(bool flag) { _collisionEnabled = flag; }

    // Seconds; 0 is unlimited.
    double getLifeTime() const { return _lifeTime; }
    void setLifeTime(double seconds);
    // How many nodes have a life time other than 0: while none has, no body
    // can outlive its life time and the world skips that walk.
    static int64_t getLimitedLifeCount() { return s_limitedLifeCount.load(std::memory_order_acquire); }
    // Counts changes that can move a body, or change whether it is moved by
    // the simulation, other than the simulation step itself: a new or
    // replaced physics object, a body joining or leaving a dynamics world, a
    // transform written by hand, a kinematic or activation switch. A world
    // that saw every body at one value knows only stepped bodies have moved
    // while the value stays.
    static uint64_t getBodyStateGeneration() { return s_bodyStateGeneration.load(std::memory_order_acquire); }
    static void noteBodyStateChanged() { s_bodyStateGeneration.fetch_add(1, std::memory_order_acq_rel); }
    // Also counts the updates the world's walk left out while the node rested.
    double getElapsedTime() const;
    bool isPhysicsSetUp() const { return _physicsSetUp; }

    // ---- resting ----
    // A root child whose body rests and that has no per-frame work is left
    // out of the world's update walk (BPWorld::updateNodes) until the step
    // moves its body or it is woken. Giving the node children, lights or
    // attachments wakes it; so may any code that gives it other work.
    bool isResting() const { return _restWorld != nullptr; }
    void wakeFromRest();
    bool addChild(GLES2Node *node) override;
    void addLight(GLES2LightNode *light) override;
    void addAttachment(GLES2NodeAttachment *attachment) override;

    // ---- shape and body helpers ----

    // A compound with one child of the shape type (2 box, 3 sphere, 4
    // cylinder, 5 capsule) sized by the box and scaled; empty for other types
    // or sizes that cannot make the child.
    static btCompoundShape *createCompoundShape(int32_t shapeType, const BPBoundingBox &box, float scale);
    // Mode 0: a convex hull of the vertex positions; mode 1: a triangle mesh of
    // every three vertices. Interleaved 44-byte vertices.
    static btCollisionShape *createShapeFromVertexData(const void *vertexData, int64_t first, int64_t count, int mode);
    // A mesh over the caller's arrays (three floats per vertex, three 32-bit
    // indices per triangle), which must outlive the shape.
    static btCollisionShape *createIndexedTriangleMeshShape(const float *vertices, int32_t vertexCount,
                                                            const int32_t *indices, int32_t indexCount);
    static btCollisionShape *createTriangleMeshShape(const std::vector<GLKVector3> &points);
    // A body at the node's transform. A mesh is always static; a negative mass
    // becomes the volume of the shape's bounds, at least 1.
    static btRigidBody *createRigidBody(BPNode *node, btCollisionShape *shape, float mass);
    // The mass a negative request stands for: the volume, or 1 when the volume
    // is not above 1.
    static float massFromVolume(GLKVector3 size);

protected:
    // For subclasses whose update does not run the node update.
    void addElapsedTime(double seconds) { _elapsedTime += seconds; }
    // True when the update just run had nothing to do that a further update
    // would repeat while the body stays where it is (the time aside), so the
    // walk may leave the node out. Only a class whose update is known says
    // so: false here.
    virtual bool isStillSinceUpdate() const { return false; }
    // The collision object of getBPObject's answer and the world that object
    // joined (either may be null). Remembered while no physics object is
    // destroyed and the body-state generation stays, so that the per-frame
    // reads of a body's transform do not go through the physics object.
    btCollisionObject *getCollisionObjectAndWorld(BPWorld **joinedWorld) const;
    // Asks the processor for what getCollisionObjectAndWorld reads of the
    // node, ahead of a walk over many nodes reaching this one.
    void prefetchBodyView() const {
        __builtin_prefetch(&_viewObject);
        __builtin_prefetch(&_viewGeneration);
    }

private:
    friend class BPWorld;
    // After the node's update in the walk of world: true when the node may
    // rest there (a body of that world, static or asleep, whose moves its
    // motion state reports; nothing else to update). The motion state, null
    // for a static body, is handed back.
    bool mayRestIn(const BPWorld *world, BPMotionState **motionState) const;
    // The root's own part of the update, the children left to the world.
    void updateAsRoot(float timeStep);

    static std::atomic<int64_t> s_limitedLifeCount;
    static std::atomic<uint64_t> s_bodyStateGeneration;

    // Forgotten by the getter once the object is no longer live.
    mutable BPObject *_physicsObject = nullptr;
    // The destroyed-object count at the last time the object was seen live.
    mutable uint64_t _physicsObjectCheckedAt = UINT64_MAX;
    mutable btCollisionObject *_viewObject = nullptr;
    mutable BPWorld *_viewWorld = nullptr;
    mutable uint64_t _viewDestroyed = UINT64_MAX;
    mutable uint64_t _viewGeneration = UINT64_MAX;
    bool _collisionEnabled = false;
    int16_t _collisionFilterGroup = 0;
    int16_t _collisionFilterMask = 0;
    double _lifeTime = 0.0;
    double _elapsedTime = 0.0;
    bool _physicsSetUp = false;
    // While resting: the world, its update time at which the node's elapsed
    // time stood, and the node's place among the root's children.
    BPWorld *_restWorld = nullptr;
    double _restSince = 0.0;
    uint32_t _restIndex = 0;
};
