// A hinge about an axis through the pivots, with an angular limit and a motor
// that eases toward the target angle; hinged to the world at body B's pivot
// when body A has no body.
#pragma once

#include "physics/BPConstraint.h"

class BPHingeConstraint : public BPConstraint {
public:
    BPHingeConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                      const BPConstraintLimitParam &limit);
    ~BPHingeConstraint() override = default;

    const char *getClassName() const override { return "BPHingeConstraint"; }

    void setupOnGLThread() override;
    // Also switches the library motor.
    void setMotorEnabled(bool flag) override;
    // Target velocity 0.9 x (the rotation's angle - the hinge angle), the
    // parameter as maximum impulse.
    void setMotorTarget(GLKQuaternion rotation, float parameter) override;
    void createConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                          const BPConstraintLimitParam &limit) override;
};
