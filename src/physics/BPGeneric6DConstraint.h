// A joint with six degrees of freedom between two bodies (or body B and the
// world), each limited and held by a spring whose stiffness and damping the
// node keeps and applies at set-up.
#pragma once

#include "physics/BPConstraint.h"

class btGeneric6DofConstraint;
class btGeneric6DofSpringConstraint;

class BPGeneric6DConstraint : public BPConstraint {
public:
    BPGeneric6DConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                          const BPConstraintLimitParam &limit);
    ~BPGeneric6DConstraint() override = default;

    const char *getClassName() const override { return "BPGeneric6DConstraint"; }

    // Builds the constraint, then applies the stored stiffness, damping and
    // equilibrium request.
    void setupOnGLThread() override;
    // Also switches the three linear springs and the six axis motors.
    void setMotorEnabled(bool flag) override;
    void setMotorTarget(GLKQuaternion rotation, float parameter) override;
    void createConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                          const BPConstraintLimitParam &limit) override;

    // Stored, and set on all six degrees of freedom of a built constraint.
    virtual void setSpringDamping(float damping);
    virtual void setSpringStiffness(float stiffness);
    // The current positions become the springs' rest positions (at set-up
    // when the constraint is not built yet).
    virtual void setEquilibriumPoint();

    float getSpringDamping() const { return _springDamping; }
    float getSpringStiffness() const { return _springStiffness; }
    bool isEquilibriumRequested() const { return _equilibriumRequested; }

protected:
    // The library constraint as a 6-DOF (with or without springs), or null.
    btGeneric6DofConstraint *getGeneric6Dof() const;
    // The library constraint when it has springs, or null.
    btGeneric6DofSpringConstraint *getSpring6Dof() const;

private:
    float _springDamping = 0.0f;
    float _springStiffness = 0.0f;
    bool _equilibriumRequested = false;
};
