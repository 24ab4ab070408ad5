// Turns its node about an axis: for ever at a fixed speed, or toward a target
// angle (measured against a reference vector perpendicular to the axis),
// removing itself on arrival.
#pragma once

#include "platform/GLKMath.h"
#include "scene/GLES2NodeAttachment.h"

class BPRotationAttachment : public GLES2NodeAttachment {
public:
    // Continuous: speed in radians per second. Turn-to-angle: speed is the
    // fraction of the remaining angle per second.
    BPRotationAttachment(bool continuous, GLKVector3 axis, float targetAngle, float speed, float tolerance);
    ~BPRotationAttachment() override = default;

    bool update(GLES2Node *node, float timeStep) override;

    GLKVector3 getAxis() const { return _axis; }
    GLKVector3 getReference() const { return _reference; }
    float getTargetAngle() const { return _targetAngle; }
    bool isContinuous() const { return _continuous; }

    // The unit rotation by the angle about the axis (of any length); the
    // identity for a zero axis.
    static GLKQuaternion turnAbout(GLKVector3 axis, float angle);

private:
    GLKVector3 _axis;
    float _targetAngle;
    float _speed;
    float _tolerance;
    bool _continuous;
    // (0, 1, 0) for an axis along z, such as (0, 0, 1), else (0, 0, 1).
    GLKVector3 _reference;
};
