// A physics node that joins two body nodes with a library typed constraint.
// Each constraint is described by a frame record (pivots, axes, frames) and a
// limit record (limits, springs); the joint classes turn the records into a
// library constraint in createConstraint. On top of the library motor a
// constraint plays back a queue of timed motor commands in its update. A
// program-wide registry of live constraints lets a body find the constraints
// that hang on it.
#pragma once

#include "physics/BPNode.h"

#include "core/CPthreadMutex.h"

#include <cstdint>
#include <vector>

class btTypedConstraint;
class btRigidBody;
class btGeneric6DofConstraint;
class btTransform;
class btVector3;
class CGLESSphere;

// Pivots, axes and frames of a constraint (18 floats; use by constraint type).
struct BPConstraintFrameParam {
    float values[18] = {};
};

// Limits and springs of a constraint (14 floats; use by constraint type).
struct BPConstraintLimitParam {
    float values[14] = {};
};

// One timed motor command. The caller fills the target rotation (and its
// copy), the kind, the duration, the hold time, the motor parameter and the
// velocity; addMotorCommand resets the start rotation and both times.
struct BPConstraintMotorCommand {
    GLKQuaternion startRotation = GLKQuaternionIdentity;
    GLKQuaternion targetRotation = GLKQuaternionIdentity;
    // Elapsed node time at the start and at the end; 0 means not yet.
    double startTime = 0.0;
    double endTime = 0.0;
    // 0 rotate the motor target, 2 switch the motor off, 3 give body B a
    // linear velocity; other kinds only wait.
    int32_t kind = 0;
    int32_t reserved[3] = {};
    GLKQuaternion targetRotationCopy = GLKQuaternionIdentity;
    float duration = 0.0f;
    // How long a finished command stays at the head of the queue.
    float holdTime = 0.0f;
    // Handed to setMotorTarget.
    float motorParameter = 0.0f;
    float velocity[3] = {};
    int32_t reserved2[2] = {};
};

class BPConstraint : public BPNode {
public:
    enum { kRotateCommand = 0, kMotorOffCommand = 2, kVelocityCommand = 3 };

    BPConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                 const BPConstraintLimitParam &limit);
    ~BPConstraint() override;

    const char *getClassName() const override { return "BPConstraint"; }

    // Adds the step to the elapsed time and plays the motor commands; children
    // and attachments are not updated.
    using BPNode::update;
    void update(GLES2Renderer *renderer, float timeStep) override;
    // The world position of body B's pivot; (0, 0, 0) without a library
    // constraint or outside a world.
    GLKVector3 getPosition() const override;
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    void drawWireframe(GLES2Renderer *, GLKMatrix4) override {}
    // The node's sphere; a zero radius becomes the debug sphere radius, or
    // 0.001 without a debug sphere.
    bool getWorldBoundingSphere(GLKVector3 *centre, float *radius, const GLKMatrix4 *parent = nullptr) const override;
    void setupOnGLThread() override;

    // In a world, with both bodies live, in a world and holding a collision
    // object.
    virtual bool areBodiesReady() const;
    // Wakes both library bodies (true) or lets them sleep again (false).
    virtual void activateBodies(bool flag);
    virtual void setBreakingImpulseThreshold(float threshold);
    virtual int32_t getStateFlags() const { return 0; }
    virtual void addAxisAngleCommand(int32_t kind, bool clear, GLKVector3 axis, float angle, float duration,
                                     float holdTime, float parameter);
    virtual void addRotationCommand(int32_t kind, bool clear, GLKQuaternion rotation, float duration, float holdTime,
                                    float parameter);
    // Queues a copy with the start rotation identity and both times 0; clear
    // empties the queue first.
    virtual void addMotorCommand(bool clear, const BPConstraintMotorCommand &command);
    virtual void clearMotorCommands();
    // Plays the head command at the given elapsed time.
    virtual void processMotorCommands(double now);
    virtual bool isMotorEnabled() const { return _motorEnabled; }
    // Switching off also resets the target rotation to identity.
    virtual void setMotorEnabled(bool flag);
    virtual void setMotorTarget(GLKQuaternion rotation, float parameter);
    virtual GLKQuaternion getTargetRotation() const { return _targetRotation; }
    virtual void setTargetRotation(GLKQuaternion rotation) { _targetRotation = rotation; }
    // Wraps the library constraint in a physics object (queued for the
    // world); null drops the current one.
    virtual void setTypedConstraint(btTypedConstraint *constraint);
    virtual void drawDebugSphere();
    // Builds the library constraint from the bodies' rigid bodies and the
    // records and hands it to setTypedConstraint.
    virtual void createConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                                  const BPConstraintLimitParam &limit) = 0;
    virtual void lockCommands();
    virtual void unlockCommands();

    // Defaults of the records by constraint type (0 point-to-point, 1 hinge,
    // 2 hinge-2, 3 cone-twist, 4 spring, 5 slider, 6 generic 6-DOF).
    static void initFrameParam(BPConstraintFrameParam &frame, int32_t type);
    static void initLimitParam(BPConstraintLimitParam &limit, int32_t type);

    // Identity target, no debug sphere, no bodies, zeroed frames with identity
    // rotations and the generic 6-DOF limits.
    void resetParameters();
    bool hasMotorCommands() const;
    size_t getMotorCommandCount() const;
    void setDebugSphereRadius(float radius) { _debugSphereRadius = radius; }
    float getDebugSphereRadius() const { return _debugSphereRadius; }
    void setDebugSphereColor(float red, float green, float blue);
    GLKVector3 getDebugSphereColor() const { return _debugSphereColor; }

    // The bodies while they are live, else null.
    BPNode *getBodyA() const;
    BPNode *getBodyB() const;
    const BPConstraintFrameParam &getFrameParam() const { return _frame; }
    const BPConstraintLimitParam &getLimitParam() const { return _limit; }
    // The library constraint of the node's physics object, or null.
    btTypedConstraint *getTypedConstraint() const;

    // ---- registry of live constraints ----
    static bool isLiveConstraint(const BPNode *node);
    // Every registered constraint with the node as body A or B (every one for
    // a null node); true when at least one was listed.
    static bool listConstraints(std::vector<BPConstraint *> &out, const BPNode *node);
    static void registerConstraint(BPConstraint *constraint);
    static void unregisterConstraint(BPConstraint *constraint);

    // The rigid body of a live node's physics object, or null.
    static btRigidBody *getRigidBody(const BPNode *node);

protected:
    // Runs createConstraint with the live bodies and the records.
    void createConstraintFromRecords();
    // The last step of a joint's set-up: a motor switched on before set-up
    // is driven toward the identity.
    void finishSetup();
    // A joint's whole set-up: the node's, the library constraint, finishSetup.
    void setupJoint();
    static btVector3 vectorFrom(const float *values);
    // Origin at the pivot, basis of the quaternion (x, y, z, w); the identity
    // basis when the quaternion's axis part has no length.
    static btTransform frameFrom(const float *pivot, const float *rotation);
    // A generic 6-DOF library constraint (with springs or without) from the
    // frames (pivots and quaternions) and the linear and angular limits in
    // limit floats 1-12; the one-body form without body A's body. Null (with
    // an assertion) when body B has no body.
    static btGeneric6DofConstraint *newGeneric6Dof(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                                                   const BPConstraintLimitParam &limit, bool withSprings);

private:
    BPNode *_bodyA;
    BPNode *_bodyB;
    int64_t _bodyAId = 0;
    int64_t _bodyBId = 0;
    BPConstraintFrameParam _frame;
    BPConstraintLimitParam _limit;
    std::vector<BPConstraintMotorCommand> _motorCommands;
    GLKQuaternion _targetRotation = GLKQuaternionIdentity;
    bool _motorEnabled = false;
    mutable CPthreadMutex _commandLock;
    float _debugSphereRadius = 0.0f;
    GLKVector3 _debugSphereColor = {{1.0f, 1.0f, 1.0f}};
};
