// A ball joint: body B's pivot is held at body A's pivot, or at a fixed point
// in the world when body A has no body.
#pragma once

#include "physics/BPConstraint.h"

class BPPoint2PointConstraint : public BPConstraint {
public:
    BPPoint2PointConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                            const BPConstraintLimitParam &limit);
    ~BPPoint2PointConstraint() override = default;

    const char *getClassName() const override { return "BPPoint2PointConstraint"; }

    void setupOnGLThread() override;
    void createConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                          const BPConstraintLimitParam &limit) override;
};
