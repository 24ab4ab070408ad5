// A generic 6-DOF joint without springs, by default sliding body B along x
// within -1..1; with the linear motor on it drives body B along x.
#pragma once

#include "physics/BPConstraint.h"

class BPSliderConstraint : public BPConstraint {
public:
    BPSliderConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                       const BPConstraintLimitParam &limit, bool linearMotor);
    ~BPSliderConstraint() override = default;

    const char *getClassName() const override { return "BPSliderConstraint"; }

    void setupOnGLThread() override;
    // With the linear motor: target velocity 5 and maximum force 0.1 along x.
    void createConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                          const BPConstraintLimitParam &limit) override;

    bool isLinearMotorOn() const { return _linearMotor; }

private:
    bool _linearMotor;
};
