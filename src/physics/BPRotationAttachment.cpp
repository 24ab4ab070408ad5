#include "physics/BPRotationAttachment.h"

#include "core/CMisc.h"
#include "scene/GLES2Node.h"

#include <algorithm>
#include <cmath>

BPRotationAttachment::BPRotationAttachment(bool continuous, GLKVector3 axis, float targetAngle, float speed,
                                           float tolerance)
    : _axis(axis), _targetAngle(targetAngle), _speed(speed), _tolerance(tolerance), _continuous(continuous) {
    // Any axis along z (of any length or sign) is measured against y: the
    // z reference would lie on the axis and give no angle at all.
    bool alongZ = axis.x == 0.0f && axis.y == 0.0f && axis.z != 0.0f;
    _reference = alongZ ? GLKVector3Make(0.0f, 1.0f, 0.0f) : GLKVector3Make(0.0f, 0.0f, 1.0f);
}

bool BPRotationAttachment::update(GLES2Node *node, float timeStep) {
    float elapsed = 0.0f;
    if (!tick(node, timeStep, &elapsed)) {
        return false;
    }
    CMisc::Output("BPRotationAttachment::update\n");
    if (!canAct(node)) {
        return true;
    }
    float step = elapsed * _speed;
    if (!_continuous) {
        float remaining = _targetAngle - node->getRotationAngle(_axis, _reference);
        if (!(std::fabs(remaining) > _tolerance)) {
            node->removeAttachment(this);
            return true;
        }
        step = remaining * std::min(step, 1.0f);
    }
    node->rotate(turnAbout(_axis, step));
    return true;
}

GLKQuaternion BPRotationAttachment::turnAbout(GLKVector3 axis, float angle) {
    float length = GLKVector3Length(axis);
    if (!(length > 0.0f)) {
        return GLKQuaternionIdentity;
    }
    // A unit quaternion, so that a node's rotation never picks up a scale.
    float s = std::sin(angle * 0.5f) / length;
    return GLKQuaternionMake(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}
