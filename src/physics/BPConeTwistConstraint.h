// A shoulder joint between two bodies: body B swings within a cone and twists
// within a span about the frames' x axes; its motor eases toward the target
// rotation.
#pragma once

#include "physics/BPConstraint.h"

class BPConeTwistConstraint : public BPConstraint {
public:
    BPConeTwistConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                          const BPConstraintLimitParam &limit);
    ~BPConeTwistConstraint() override = default;

    const char *getClassName() const override { return "BPConeTwistConstraint"; }

    void setupOnGLThread() override;
    // Also switches the library motor.
    void setMotorEnabled(bool flag) override;
    // Turns the library target about the rotation's axis, 0.9 of the way from
    // the current target angle to the rotation's angle.
    void setMotorTarget(GLKQuaternion rotation, float parameter) override;
    // Needs both bodies.
    void createConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                          const BPConstraintLimitParam &limit) override;
};
