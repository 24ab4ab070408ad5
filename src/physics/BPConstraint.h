// A physics node that joins two body nodes with a library typed constraint.
// Each constraint is described by a frame record (pivots, axes, frames) and a
// limit record (limits, springs); the joint classes turn the records into a
// library constraint in createConstraint. A program-wide registry of live
// constraints lets a body find the constraints that hang on it.
#pragma once

#include "physics/BPNode.h"

#include <vector>

class btTypedConstraint;

// Pivots, axes and frames of a constraint (18 floats; use by constraint type).
struct BPConstraintFrameParam {
    float values[18] = {};
};

// Limits and springs of a constraint (14 floats; use by constraint type).
struct BPConstraintLimitParam {
    float values[14] = {};
};

class BPConstraint : public BPNode {
public:
    BPConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                 const BPConstraintLimitParam &limit);
    ~BPConstraint() override;

    const char *getClassName() const override { return "BPConstraint"; }

    // Wraps the library constraint in a physics object (queued for the
    // world); null drops the current one.
    virtual void setTypedConstraint(btTypedConstraint *constraint);
    // Builds the library constraint from the bodies' rigid bodies and the
    // records and hands it to setTypedConstraint.
    virtual void createConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                                  const BPConstraintLimitParam &limit) = 0;

    BPNode *getBodyA() const { return _bodyA; }
    BPNode *getBodyB() const { return _bodyB; }
    const BPConstraintFrameParam &getFrameParam() const { return _frame; }
    const BPConstraintLimitParam &getLimitParam() const { return _limit; }

    // ---- registry of live constraints ----
    static bool isLiveConstraint(const BPNode *node);
    // Every registered constraint with the node as body A or B (every one for
    // a null node); true when at least one was listed.
    static bool listConstraints(std::vector<BPConstraint *> &out, const BPNode *node);
    static void registerConstraint(BPConstraint *constraint);
    static void unregisterConstraint(BPConstraint *constraint);

private:
    BPNode *_bodyA;
    BPNode *_bodyB;
    BPConstraintFrameParam _frame;
    BPConstraintLimitParam _limit;
};
