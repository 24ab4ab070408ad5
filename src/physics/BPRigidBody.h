// A collision body backed by a rigid body: velocities, forces, friction,
// restitution and continuous-collision parameters, and a default set-up that
// makes a body from the node's bounds. Every body class derives from it.
#pragma once

#include "physics/BPCollisionBody.h"

class btRigidBody;

class BPRigidBody : public BPCollisionBody {
public:
    BPRigidBody();
    BPRigidBody(int32_t shapeType, GLKVector3 position, GLKQuaternion rotation, float scale, float mass);
    BPRigidBody(const char *vertexBufferName, int32_t shapeType, GLKVector3 position, float mass,
                GLKQuaternion rotation, float scale);
    BPRigidBody(const BPNodeRecord &record, int32_t shapeType, GLKVector3 position, float mass, GLKQuaternion rotation,
                float scale);
    explicit BPRigidBody(const char *vertexBufferName);
    ~BPRigidBody() override;

    const char *getClassName() const override { return "BPRigidBody"; }

    using BPCollisionBody::update;
    void update(GLES2Renderer *renderer, float timeStep) override;
    void setScale(float scale) override;
    // Scale x (1 + factor), node and shape; the body is not woken.
    void scaleBy(float factor) override;
    void setupOnGLThread() override;
    // A box of the node's world-bounds size centred on the origin.
    void setupPhysics() override;

    virtual void setCcdParameters(float sweptSphereRadius, float motionThreshold);
    virtual void setRestitution(float restitution);
    virtual void setFriction(float friction);
    virtual float getFriction() const;
    virtual void setLinearVelocity(GLKVector3 velocity);
    virtual GLKVector3 getLinearVelocity() const;
    virtual void setAngularVelocity(GLKVector3 velocity);
    virtual GLKVector3 getAngularVelocity() const;
    virtual GLKVector3 getTotalForce() const;
    virtual GLKVector3 getTotalTorque() const;

    // The rigid body of the live physics object, or null.
    btRigidBody *getRigidBody() const;
};
