/*
 * Builds the sliding joint from the shared 6-DOF helper and, if asked, switches on its motor along
 * x. The motor is set up before setTypedConstraint receives the joint, and a failed creation
 * leaves no joint set by this call.
 */
#include "physics/BPSliderConstraint.h"

#include <btBulletDynamicsCommon.h>

BPSliderConstraint::BPSliderConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                                       const BPConstraintLimitParam &limit, bool linearMotor)
    : BPConstraint(bodyA, bodyB, frame, limit), _linearMotor(linearMotor) {}

void BPSliderConstraint::setupOnGLThread() { setupJoint(); }

void BPSliderConstraint::createConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                                          const BPConstraintLimitParam &limit) {
    btGeneric6DofConstraint *slider = newGeneric6Dof(bodyA, bodyB, frame, limit, false);
    if (slider == nullptr) {
        return;
    }
    if (_linearMotor) {
        btTranslationalLimitMotor *motor = slider->getTranslationalLimitMotor();
        // Index 0 is the x axis. The small maximum force limits how hard the motor pushes, so a
        // heavy body approaches the target velocity slowly.
        motor->m_enableMotor[0] = true;
        motor->m_targetVelocity[0] = 5.0f;
        motor->m_maxMotorForce[0] = 0.1f;
    }
    setTypedConstraint(slider);
}
