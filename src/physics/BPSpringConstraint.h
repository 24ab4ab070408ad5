// A generic 6-DOF joint with the spring defaults: stiff springs, a linear
// travel of 1 along y and a small angular play.
#pragma once

#include "physics/BPGeneric6DConstraint.h"

class BPSpringConstraint : public BPGeneric6DConstraint {
public:
    BPSpringConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                       const BPConstraintLimitParam &limit);
    ~BPSpringConstraint() override = default;

    const char *getClassName() const override { return "BPSpringConstraint"; }

    void setupOnGLThread() override;
    void createConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                          const BPConstraintLimitParam &limit) override;
};
