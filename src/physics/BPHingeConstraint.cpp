/*
 * Creates a btHingeConstraint between two bodies, or between body B and the world, and drives its
 * motor toward a target angle. The motor methods fetch the constraint from the base class on each
 * call and skip the library part when there is none.
 */
#include "physics/BPHingeConstraint.h"

#include "core/CMisc.h"

#include <btBulletDynamicsCommon.h>

namespace {

btHingeConstraint *libraryHinge(btTypedConstraint *constraint) {
    // The type tag is checked first because static_cast itself would accept a constraint of
    // another kind.
    return constraint != nullptr && constraint->getConstraintType() == HINGE_CONSTRAINT_TYPE
               ? static_cast<btHingeConstraint *>(constraint)
               : nullptr;
}

} // namespace

BPHingeConstraint::BPHingeConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                                     const BPConstraintLimitParam &limit)
    : BPConstraint(bodyA, bodyB, frame, limit) {}

void BPHingeConstraint::setupOnGLThread() { setupJoint(); }

void BPHingeConstraint::setMotorEnabled(bool flag) {
    BPConstraint::setMotorEnabled(flag);
    btHingeConstraint *hinge = libraryHinge(getTypedConstraint());
    if (hinge != nullptr) {
        hinge->enableMotor(flag);
    }
}

void BPHingeConstraint::setMotorTarget(GLKQuaternion rotation, float parameter) {
    setMotorEnabled(true);
    btHingeConstraint *hinge = libraryHinge(getTypedConstraint());
    if (hinge != nullptr) {
        // The velocity is worked out once per call: target 1.0 and hinge at 0.5 give 0.45 radians
        // per second. It is not updated as the hinge turns, so easing needs repeated calls.
        hinge->setMotorTargetVelocity((GLKQuaternionAngle(rotation) - hinge->getHingeAngle()) * 0.9f);
        hinge->setMaxMotorImpulse(parameter);
    }
    setTargetRotation(rotation);
}

void BPHingeConstraint::createConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                                         const BPConstraintLimitParam &limit) {
    btRigidBody *rigidB = getRigidBody(bodyB);
    CMISC_FAIL_IF_MSG(rigidB == nullptr, "a hinge needs a rigid second body");
    btRigidBody *rigidA = getRigidBody(bodyA);
    const float *f = frame.values;
    btHingeConstraint *hinge = nullptr;
    if (rigidA != nullptr) {
        hinge = new btHingeConstraint(*rigidA, *rigidB, vectorFrom(&f[0]), vectorFrom(&f[3]), vectorFrom(&f[8]),
                                      vectorFrom(&f[11]), false);
    } else {
        // Body B takes the library's first-body role here, so its own pivot and axis are passed.
        hinge = new btHingeConstraint(*rigidB, vectorFrom(&f[3]), vectorFrom(&f[11]), false);
    }
    // The values are the low angle, high angle and softness; low above high leaves the hinge free.
    hinge->setLimit(limit.values[0], limit.values[1], limit.values[2], 0.3f, 1.0f);
    setTypedConstraint(hinge);
}
