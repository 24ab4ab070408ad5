// A scene world that also owns a physics-library dynamics world and steps it
// once per frame inside its update: node updates, the simulation step (while
// render flag 1 is on), the clean-up of bodies that left the ground or
// outlived their life time, and last the queued physics objects.
#pragma once

#include "scene/GLES2World.h"
#include "platform/GLKMath.h"

#include <typeinfo>
#include <vector>

class BPCollisionBody;
class BPNode;
class btBroadphaseInterface;
class btCollisionConfiguration;
class btCollisionDispatcher;
class btSequentialImpulseConstraintSolver;
class btDiscreteDynamicsWorld;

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

protected:
    // The parts of the library world, made in this order by initPhysics.
    void setPhysicsParts(btBroadphaseInterface *broadphase, btCollisionConfiguration *configuration,
                         btCollisionDispatcher *dispatcher, btSequentialImpulseConstraintSolver *solver,
                         btDiscreteDynamicsWorld *dynamicsWorld);
    void setPhysicsSetUp(bool flag) { _physicsSetUp = flag; }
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
    ClassAnswer _classAnswers[4];
    int _nextClassAnswer = 0;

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
