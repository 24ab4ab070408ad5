/*
 * Keeps spring settings on the node and applies them to a Bullet 6-DOF constraint when there is
 * one. The setters store first and then touch the live constraint, so they work before and after
 * set-up; set-up builds the constraint and replays the stored values.
 */
#include "physics/BPGeneric6DConstraint.h"

#include <btBulletDynamicsCommon.h>

BPGeneric6DConstraint::BPGeneric6DConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                                             const BPConstraintLimitParam &limit)
    : BPConstraint(bodyA, bodyB, frame, limit) {}

void BPGeneric6DConstraint::setupOnGLThread() {
    BPConstraint::setupOnGLThread();
    createConstraintFromRecords();
    setSpringStiffness(_springStiffness);
    setSpringDamping(_springDamping);
    // The request is cleared after the call, since setEquilibriumPoint raises the flag again
    // itself.
    if (_equilibriumRequested) {
        setEquilibriumPoint();
        _equilibriumRequested = false;
    }
    finishSetup();
}

void BPGeneric6DConstraint::createConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                                             const BPConstraintLimitParam &limit) {
    auto *spring = static_cast<btGeneric6DofSpringConstraint *>(newGeneric6Dof(bodyA, bodyB, frame, limit, true));
    if (spring == nullptr) {
        return;
    }
    for (int i = 0; i < 6; i++) {
        spring->enableSpring(i, true);
        // These are starting values; setupOnGLThread replaces stiffness and damping with the
        // stored ones once the constraint exists. In Bullet a spring damping of 1 means undamped.
        spring->setStiffness(i, limit.values[0]);
        spring->setDamping(i, 1.0f);
    }
    setTypedConstraint(spring);
}

btGeneric6DofConstraint *BPGeneric6DConstraint::getGeneric6Dof() const {
    btTypedConstraint *constraint = getTypedConstraint();
    if (constraint == nullptr) {
        return nullptr;
    }
    int type = constraint->getConstraintType();
    // Bullet's spring constraint derives from the plain 6-DOF one, so both type tags allow this
    // cast; other joint types give null.
    return type == D6_CONSTRAINT_TYPE || type == D6_SPRING_CONSTRAINT_TYPE
               ? static_cast<btGeneric6DofConstraint *>(constraint)
               : nullptr;
}

btGeneric6DofSpringConstraint *BPGeneric6DConstraint::getSpring6Dof() const {
    btTypedConstraint *constraint = getTypedConstraint();
    return constraint != nullptr && constraint->getConstraintType() == D6_SPRING_CONSTRAINT_TYPE
               ? static_cast<btGeneric6DofSpringConstraint *>(constraint)
               : nullptr;
}

void BPGeneric6DConstraint::setMotorEnabled(bool flag) {
    BPConstraint::setMotorEnabled(flag);
    btGeneric6DofConstraint *generic = getGeneric6Dof();
    if (generic == nullptr) {
        return;
    }
    btGeneric6DofSpringConstraint *spring = getSpring6Dof();
    // Spring indexes 0 to 2 are the linear axes; the angular springs, 3 to 5, keep their state.
    for (int i = 0; i < 3; i++) {
        if (spring != nullptr) {
            spring->enableSpring(i, flag);
        }
        generic->getRotationalLimitMotor(i)->m_enableMotor = flag;
        generic->getTranslationalLimitMotor()->m_enableMotor[i] = flag;
    }
}

void BPGeneric6DConstraint::setMotorTarget(GLKQuaternion rotation, float /*parameter*/) {
    setMotorEnabled(true);
    // Without springs the motors are still enabled, but the rotation is not passed on.
    if (getSpring6Dof() != nullptr) {
        setTargetRotation(rotation);
    }
}

void BPGeneric6DConstraint::setSpringDamping(float damping) {
    _springDamping = damping;
    btGeneric6DofSpringConstraint *spring = getSpring6Dof();
    // With no spring constraint the loop does not run and the stored value waits for set-up.
    for (int i = 0; spring != nullptr && i < 6; i++) {
        spring->setDamping(i, damping);
    }
}

void BPGeneric6DConstraint::setSpringStiffness(float stiffness) {
    _springStiffness = stiffness;
    btGeneric6DofSpringConstraint *spring = getSpring6Dof();
    for (int i = 0; spring != nullptr && i < 6; i++) {
        spring->setStiffness(i, stiffness);
    }
}

void BPGeneric6DConstraint::setEquilibriumPoint() {
    _equilibriumRequested = true;
    btGeneric6DofSpringConstraint *spring = getSpring6Dof();
    if (spring != nullptr) {
        spring->setEquilibriumPoint();
    }
}
