/*
 * Turns the frame and limit records into a Bullet cone-twist constraint and steers its motor. The
 * base class's setupJoint calls createConstraint here and then, if the motor is already on,
 * setMotorTarget. Motor calls made before the library constraint exists change only the stored
 * flag and target.
 */
#include "physics/BPConeTwistConstraint.h"

#include "core/CMisc.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>

namespace {

constexpr float kTwistEpsilon = 1.1920929e-7f;

// The type tag is checked before the static_cast, so a missing constraint or one of another type
// gives null.
btConeTwistConstraint *libraryConeTwist(btTypedConstraint *constraint) {
    return constraint != nullptr && constraint->getConstraintType() == CONETWIST_CONSTRAINT_TYPE
               ? static_cast<btConeTwistConstraint *>(constraint)
               : nullptr;
}

// Origin at the pivot, basis of the Euler angles (x, y, z).
btTransform eulerFrame(const float *pivot, const float *angles) {
    btTransform frame;
    frame.setIdentity();
    frame.getBasis().setEulerZYX(angles[0], angles[1], angles[2]);
    frame.setOrigin(btVector3(pivot[0], pivot[1], pivot[2]));
    return frame;
}

} // namespace

BPConeTwistConstraint::BPConeTwistConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                                             const BPConstraintLimitParam &limit)
    : BPConstraint(bodyA, bodyB, frame, limit) {}

void BPConeTwistConstraint::setupOnGLThread() { setupJoint(); }

void BPConeTwistConstraint::createConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                                             const BPConstraintLimitParam &limit) {
    btRigidBody *rigidA = getRigidBody(bodyA);
    btRigidBody *rigidB = getRigidBody(bodyB);
    CMISC_FAIL_IF_MSG(rigidA == nullptr || rigidB == nullptr, "a cone-twist joint needs two rigid bodies");
    const float *f = frame.values;
    // Floats 0-2 and 8-10 are body A's pivot and angles, floats 3-5 and 11-13 body B's.
    btConeTwistConstraint *coneTwist =
        new btConeTwistConstraint(*rigidA, *rigidB, eulerFrame(&f[0], &f[8]), eulerFrame(&f[3], &f[11]));
    const float *l = limit.values;
    coneTwist->setLimit(l[0], l[1], l[2], l[3], l[4], l[5]);
    setTypedConstraint(coneTwist);
}

void BPConeTwistConstraint::setMotorEnabled(bool flag) {
    BPConstraint::setMotorEnabled(flag);
    btConeTwistConstraint *coneTwist = libraryConeTwist(getTypedConstraint());
    if (coneTwist != nullptr) {
        coneTwist->enableMotor(flag);
    }
}

void BPConeTwistConstraint::setMotorTarget(GLKQuaternion rotation, float /*parameter*/) {
    setMotorEnabled(true);
    btConeTwistConstraint *coneTwist = libraryConeTwist(getTypedConstraint());
    if (coneTwist != nullptr) {
        btVector3 axis(rotation.x, rotation.y, rotation.z);
        if (std::fabs(axis.x()) < kTwistEpsilon && std::fabs(axis.y()) < kTwistEpsilon &&
            std::fabs(axis.z()) < kTwistEpsilon) {
            // A rotation with no axis part, such as the identity, would make normalized() divide
            // by zero, so x stands in.
            axis = btVector3(1.0f, 0.0f, 0.0f);
        }
        float current = GLKQuaternionAngle(getTargetRotation());
        // With a stored angle of 0.2 and a requested one of 1.2, the library gets 0.2 + 1.0 * 0.9
        // = 1.1.
        float angle = current + (GLKQuaternionAngle(rotation) - current) * 0.9f;
        coneTwist->setMotorTarget(btQuaternion(axis.normalized(), angle));
    }
    // Stored in full and last, because the step above needs the previous target; repeating the
    // same rotation therefore sends its whole angle.
    setTargetRotation(rotation);
}
