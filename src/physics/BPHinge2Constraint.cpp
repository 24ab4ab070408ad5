/*
 * Joins two rigid bodies with a btHinge2Constraint, then steers and drives it through the
 * library's angular limits and motors. createConstraint builds the library object and caches it
 * with two of its motors; the other methods reach it through getHinge2, which checks that it is
 * still the node's constraint. Without one, the setters here leave the library untouched and the
 * getters answer zero or null, so set limits and motor values after creation.
 */
#include "physics/BPHinge2Constraint.h"

#include "core/CMisc.h"

#include <BulletDynamics/ConstraintSolver/btHinge2Constraint.h>
#include <btBulletDynamicsCommon.h>

namespace {

GLKVector3 toVector(const btVector3 &v) { return GLKVector3Make(v.x(), v.y(), v.z()); }

} // namespace

BPHinge2Constraint::BPHinge2Constraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                                       const BPConstraintLimitParam &limit)
    : BPConstraint(bodyA, bodyB, frame, limit) {}

void BPHinge2Constraint::setupOnGLThread() { setupJoint(); }

void BPHinge2Constraint::createConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                                          const BPConstraintLimitParam & /*limit*/) {
    btRigidBody *rigidA = getRigidBody(bodyA);
    btRigidBody *rigidB = getRigidBody(bodyB);
    CMISC_FAIL_IF_MSG(rigidA == nullptr || rigidB == nullptr, "a two-axis hinge needs two rigid bodies");
    // The frame is packed floats: axis 1 starts at index 8, axis 2 at 11 and the anchor at 14.
    const float *f = frame.values;
    btVector3 anchor = vectorFrom(&f[14]);
    btVector3 axis1 = vectorFrom(&f[8]);
    btVector3 axis2 = vectorFrom(&f[11]);
    // The negated comparison also catches a NaN length, which a plain test against zero would let
    // through.
    CMISC_FAIL_IF_MSG(!(axis1.length() > 0.0f) || !(axis2.length() > 0.0f), "a two-axis hinge axis has no length");
    // The library normalises the vectors it is given in place and keeps them
    // as they came: hand it unit copies.
    axis1.normalize();
    axis2.normalize();
    btHinge2Constraint *hinge = new btHinge2Constraint(*rigidA, *rigidB, anchor, axis1, axis2);
    setTypedConstraint(hinge);
    _hinge2 = hinge;
    // Both pointers lead into the constraint itself and die with it. Axis 2 carries the steering,
    // axis 0 the axle.
    _axis2Motor = hinge->getRotationalLimitMotor(2);
    _axis0Motor = hinge->getRotationalLimitMotor(0);
}

btHinge2Constraint *BPHinge2Constraint::getHinge2() const {
    btTypedConstraint *constraint = getTypedConstraint();
    // Only addresses are compared, so a cached pointer is not followed once the node holds another
    // constraint or none.
    return constraint != nullptr && constraint == _hinge2 ? _hinge2 : nullptr;
}

btRotationalLimitMotor2 *BPHinge2Constraint::getAxis2Motor() const {
    return getHinge2() != nullptr ? _axis2Motor : nullptr;
}

btRotationalLimitMotor2 *BPHinge2Constraint::getAxis0Motor() const {
    return getHinge2() != nullptr ? _axis0Motor : nullptr;
}

void BPHinge2Constraint::setMotorEnabled(bool flag) {
    BPConstraint::setMotorEnabled(flag);
    btRotationalLimitMotor2 *motor = getAxis0Motor();
    if (motor != nullptr) {
        motor->m_enableMotor = flag;
    }
}

void BPHinge2Constraint::setMotorTargetVelocity(float velocity) {
    btRotationalLimitMotor2 *motor = getAxis0Motor();
    if (motor != nullptr) {
        motor->m_targetVelocity = velocity;
    }
}

void BPHinge2Constraint::setMotorMaxForce(float force) {
    btRotationalLimitMotor2 *motor = getAxis0Motor();
    if (motor != nullptr) {
        motor->m_maxMotorForce = force;
    }
}

// Bullet frees an angular axis whose lower limit exceeds its upper and locks one whose limits are
// equal. Axis 0 therefore spins at 1 against -1, and axis 1 is fixed at 0 against 0, as long as
// both steering setters keep these values.
void BPHinge2Constraint::setSteeringLowerLimit(float angle) { setAngularLowerLimit(1.0f, 0.0f, angle); }

void BPHinge2Constraint::setSteeringUpperLimit(float angle) { setAngularUpperLimit(-1.0f, 0.0f, angle); }

void BPHinge2Constraint::setSteeringAngle(float angle) {
    // Equal limits lock the steering: an angle of 0.3 gives the range 0.3 to 0.3 radians.
    setSteeringLowerLimit(angle);
    setSteeringUpperLimit(angle);
}

void BPHinge2Constraint::setAngularLowerLimit(float x, float y, float z) {
    btHinge2Constraint *hinge = getHinge2();
    if (hinge != nullptr) {
        hinge->setAngularLowerLimit(btVector3(x, y, z));
    }
}

void BPHinge2Constraint::setAngularUpperLimit(float x, float y, float z) {
    btHinge2Constraint *hinge = getHinge2();
    if (hinge != nullptr) {
        hinge->setAngularUpperLimit(btVector3(x, y, z));
    }
}

float BPHinge2Constraint::getAngle1() const {
    btHinge2Constraint *hinge = getHinge2();
    return hinge != nullptr ? hinge->getAngle1() : 0.0f;
}

float BPHinge2Constraint::getAngle2() const {
    btHinge2Constraint *hinge = getHinge2();
    return hinge != nullptr ? hinge->getAngle2() : 0.0f;
}

// The library stores this axis at construction, so it does not follow the bodies as they move.
GLKVector3 BPHinge2Constraint::getAxis1() const {
    btHinge2Constraint *hinge = getHinge2();
    return hinge != nullptr ? toVector(hinge->getAxis1()) : GLKVector3Make(0.0f, 0.0f, 0.0f);
}

GLKVector3 BPHinge2Constraint::getAxis2() const {
    btHinge2Constraint *hinge = getHinge2();
    return hinge != nullptr ? toVector(hinge->getAxis2()) : GLKVector3Make(0.0f, 0.0f, 0.0f);
}
