// A scene world that also owns a physics-library dynamics world and steps it
// once per frame inside its update: node updates, the simulation step (while
// render flag 1 is on), the clean-up of bodies that left the ground or
// outlived their life time, and last the queued physics objects.
#pragma once

#include "scene/GLES2World.h"
#include "platform/GLKMath.h"

#include <cstdint>
#include <typeinfo>
#include <vector>

class BPCollisionBody;
class BPMotionState;
class BPNode;
class btBroadphaseInterface;
class btCollisionConfiguration;
class btCollisionDispatcher;
class btSequentialImpulseConstraintSolver;
class btDiscreteDynamicsWorld;
struct btDefaultCollisionConstructionInfo;

class BPWorld : public GLES2World {
public:
    BPWorld();
    // Deletes the node tree first, so every body, constraint and vehicle
    // leaves the dynamics world while it still exists, then the physics.
    ~BPWorld() override;

    float getWorldSize() const override { return 100.0f; }
    void deleteAllNodesExcept(const std::vector<GLES2Node *> *keep) override;
    // Keeps the ground node.
    void deleteAllNodes() override;
    void initialize() override;
    bool update(GLES2Renderer *renderer, float timeStep) override;
    void createRootNode() override;
    void setupPendingNodes() override;
    // Only once the dynamics world exists; until then nodes stay queued.
    void processNodeQueues() override;

    virtual void initPhysics();
    virtual void exitPhysics();
    virtual void setPhysicsEnabled(bool flag) { _physicsEnabled = flag; }
    virtual bool isPhysicsEnabled() const { return _physicsEnabled; }
    virtual GLKVector3 getGravity() const { return _gravity; }
    virtual void setGravity(GLKVector3 gravity);
    // The ground node while it is live.
    virtual BPNode *getGroundNode() const;
    virtual void updateNodes(GLES2Renderer *renderer, float timeStep);
    virtual void stepSimulation(float timeStep);
    virtual void setupGroundNode(bool queued);
    virtual BPNode *createGroundNode();
    virtual void cleanupObjects();
    virtual void cleanupOutsideWorld();
    virtual void cleanupOutsideGroundObject(float radius);
    virtual void cleanupEndedLifeTime();

    btDiscreteDynamicsWorld *getDynamicsWorld() const { return _dynamicsWorld; }
    bool isPhysicsSetUp() const { return _physicsSetUp; }

    // Told by a body's motion state that the step of the world stepping on
    // this thread has moved the body (the library tells only active bodies).
    static void noteBodyMoved(BPMotionState *state);

    // How many contact manifolds and collision algorithms the collision
    // configuration's pools hold ready; more come from the heap one at a
    // time. The library's 4096 of each are megabytes filled on every world's
    // construction, far beyond what a layout keeps in touch at once.
    static constexpr int kPooledManifolds = 512;
    static constexpr int kPooledAlgorithms = 512;

    // The sum of the time steps of every update walk so far.
    double getNodeUpdateTime() const { return _nodeUpdateTime; }
    // Told by a resting node that it has work again: the next walk updates it.
    void noteNodeWoken(BPNode *node);

protected:
    // The parts of the library world, made in this order by initPhysics.
    void setPhysicsParts(btBroadphaseInterface *broadphase, btCollisionConfiguration *configuration,
                         btCollisionDispatcher *dispatcher, btSequentialImpulseConstraintSolver *solver,
                         btDiscreteDynamicsWorld *dynamicsWorld);
    void setPhysicsSetUp(bool flag) { _physicsSetUp = flag; }
    // The collision configuration of a new world, its pools as sized above.
    static btDefaultCollisionConstructionInfo collisionConstructionInfo();
    btBroadphaseInterface *getBroadphase() const { return _broadphase; }
    btCollisionDispatcher *getDispatcher() const { return _dispatcher; }

private:
    // The node as a collision body, or null. The answer for the node's class
    // is remembered, so the per-frame walk over the root's children needs no
    // type search for the few classes it meets.
    BPCollisionBody *asCollisionBody(GLES2Node *node);

    struct ClassAnswer {
        const std::type_info *type = nullptr;
        // 0 no body, 1 a body reached by the plain downcast, 2 a body that
        // needs the full search (a class with two node parts).
        int kind = 0;
    };
    static constexpr int kClassAnswers = 4;
    ClassAnswer _classAnswers[kClassAnswers];
    int _nextClassAnswer = 0;
    template <class T>
    static T *castRemembered(GLES2Node *node, ClassAnswer (&answers)[kClassAnswers], int &next);

    // The update walk over the root's children (see updateNodes): the
    // children it updates, in the root's order; the others rest.
    struct WalkEntry {
        GLES2Node *node = nullptr;
        int64_t id = 0;
        // The child's place in the root's list when the walk list was built.
        uint32_t index = 0;
        // The child as a physics node, or null.
        BPNode *physicsNode = nullptr;
    };
    struct UpdateWalk {
        std::vector<WalkEntry> entries;
        std::vector<WalkEntry> woken;
        // What held when the last walk began: while all of it still holds,
        // the children list is the same, every entry and every resting child
        // is live, and no body was changed but by the steps.
        bool valid = false;
        const GLES2Node *root = nullptr;
        uint64_t childrenRevision = 0;
        uint64_t departed = 0;
        uint64_t bodyGeneration = 0;
        uint64_t steps = 0;
        bool physicsEnabled = false;
    };
    // Readies the entries for this frame's walk: kept, with the nodes woken
    // since the last walk put back in their places, or built again.
    void prepareUpdateWalk(BPNode *root);
    // Builds the entries from the root's children, waking every resting one.
    void rebuildUpdateWalk(BPNode *root);
    void addWokenToUpdateWalk();
    // Updates the entries in order; those that may rest now leave them.
    void runUpdateWalk(BPNode *root, GLES2Renderer *renderer, float timeStep);
    // Ends a node's rest for this walk, its elapsed time brought up to date.
    void endRest(BPNode *node);
    void wakeAllRootChildren(GLES2Node *root);
    // The node as a physics node, or null; the answer for its class is
    // remembered as for asCollisionBody.
    BPNode *asPhysicsNode(GLES2Node *node);

    UpdateWalk _updateWalk;
    std::vector<BPNode *> _wokenNodes;
    double _nodeUpdateTime = 0.0;
    uint64_t _stepCount = 0;
    ClassAnswer _nodeClassAnswers[kClassAnswers];
    int _nextNodeClassAnswer = 0;

    // The walk over every root child, in order.
    void cleanupOutsideGroundObjectWalk(GLES2Node *root, float radius);
    // True when no body can have left the radius since the last whole walk
    // except those the steps moved since, and none of those has.
    bool stayedInsideSinceWalk(GLES2Node *root, float radius);
    static bool isOutside(GLKVector3 position, float radius);
    // Marks the body's motion state for the walk; false when the body is not
    // one whose moves the steps report.
    bool markMovedBody(BPCollisionBody *body, uint64_t walk);

    // The motion states of the bodies moved by the last step that ran, and by
    // the one before it (a body that falls asleep during a step was still
    // active after the one before). Each list keeps the departed-object count
    // and the body-state generation of when it began: while both stay, every
    // motion state listed is live.
    struct MovedList {
        std::vector<BPMotionState *> states;
        uint64_t departed = UINT64_MAX;
        uint64_t bodyGeneration = UINT64_MAX;
    };
    MovedList _moved;
    MovedList _movedBefore;
    uint64_t _step = 0;
    // What the last whole walk saw.
    struct OutsideWalk {
        uint64_t serial = 0;
        float radius = 0.0f;
        // Every body it read was a rigid body of this world with a motion
        // state of this layer and physics on, and none was outside.
        bool settled = false;
        uint64_t departed = 0;
        uint64_t bodyGeneration = 0;
        int quickWalks = 0;
        std::vector<GLES2Node *> children;
    };
    OutsideWalk _outsideWalk;

    bool _physicsSetUp = false;
    GLKVector3 _gravity = {{0.0f, -9.8f, 0.0f}};
    bool _physicsEnabled = true;
    // Forgotten by the getter once the node is no longer live.
    mutable BPNode *_groundNode = nullptr;
    int64_t _groundNodeId = 0;
    btBroadphaseInterface *_broadphase = nullptr;
    btCollisionConfiguration *_collisionConfiguration = nullptr;
    btCollisionDispatcher *_dispatcher = nullptr;
    btSequentialImpulseConstraintSolver *_solver = nullptr;
    btDiscreteDynamicsWorld *_dynamicsWorld = nullptr;
};
