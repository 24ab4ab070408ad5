// A wheel joint between two bodies: body B turns freely about axis 2 (the
// axle) and steers about axis 1 (the upright) within the steering limits,
// around the anchor. The axle's motor is driven through the setters.
#pragma once

#include "physics/BPConstraint.h"

class btHinge2Constraint;
class btRotationalLimitMotor2;

class BPHinge2Constraint : public BPConstraint {
public:
    BPHinge2Constraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                       const BPConstraintLimitParam &limit);
    ~BPHinge2Constraint() override = default;

    const char *getClassName() const override { return "BPHinge2Constraint"; }

    void setupOnGLThread() override;
    // Also switches the motor of angular axis 0.
    void setMotorEnabled(bool flag) override;
    // Needs both bodies.
    void createConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                          const BPConstraintLimitParam &limit) override;

    // Angular lower limit (1, 0, angle): axis 0 free, axis 1 locked, axis 2 at the angle.
    virtual void setSteeringLowerLimit(float angle);
    // Angular upper limit (-1, 0, angle).
    virtual void setSteeringUpperLimit(float angle);
    // The library motor keeps no accumulated impulse and no maximum limit
    // force: these two are kept here and read back.
    virtual void setMotorAccumulatedImpulse(float impulse) { _motorAccumulatedImpulse = impulse; }
    virtual void setMotorTargetVelocity(float velocity);
    virtual void setMotorMaxForce(float force);
    virtual void setMotorMaxLimitForce(float force) { _motorMaxLimitForce = force; }

    float getMotorAccumulatedImpulse() const { return _motorAccumulatedImpulse; }
    float getMotorMaxLimitForce() const { return _motorMaxLimitForce; }
    // The library's motors of angular axes 2 and 0 while its constraint lives.
    btRotationalLimitMotor2 *getAxis2Motor() const;
    btRotationalLimitMotor2 *getAxis0Motor() const;
    void setSteeringAngle(float angle);
    void setAngularLowerLimit(float x, float y, float z);
    void setAngularUpperLimit(float x, float y, float z);
    // Angles of angular axes 2 and 0; 0 without a library constraint.
    float getAngle1() const;
    float getAngle2() const;
    // The library's unit axes; zero without a library constraint.
    GLKVector3 getAxis1() const;
    GLKVector3 getAxis2() const;

private:
    // The library constraint while it is the node's.
    btHinge2Constraint *getHinge2() const;

    // Not owned: parts of _hinge2, which the physics object owns.
    btHinge2Constraint *_hinge2 = nullptr;
    btRotationalLimitMotor2 *_axis2Motor = nullptr;
    btRotationalLimitMotor2 *_axis0Motor = nullptr;
    float _motorAccumulatedImpulse = 0.0f;
    float _motorMaxLimitForce = 0.0f;
};
