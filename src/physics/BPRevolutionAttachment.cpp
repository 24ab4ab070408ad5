/*
 * Moves a node along a circle by turning its offset from the centre a little on each tick; a
 * rotation keeps the length of the offset, so the radius does not drift by design.
 */
#include "physics/BPRevolutionAttachment.h"

#include "physics/BPRotationAttachment.h"

#include "scene/GLES2Node.h"

BPRevolutionAttachment::BPRevolutionAttachment(GLKVector3 centre, GLKVector3 axis, float angularSpeed)
    : _centre(centre), _axis(axis), _angularSpeed(angularSpeed) {}

void BPRevolutionAttachment::setNode(GLES2Node *node) {
    BPPositionAttachment::setNode(node);
    if (node != nullptr) {
        _centre = GLKVector3Subtract(_centre, node->getPosition());
    }
}

bool BPRevolutionAttachment::update(GLES2Node *node, float timeStep) {
    float elapsed = 0.0f;
    if (!tick(node, timeStep, &elapsed) || !canAct(node)) {
        return false;
    }
    // Elapsed 0.5 at angular speed 2 gives a turn of 1 radian. A zero axis yields the identity,
    // which leaves the node where it is.
    GLKQuaternion q = BPRotationAttachment::turnAbout(_axis, elapsed * _angularSpeed);
    GLKVector3 offset = GLKVector3Subtract(node->getPosition(), _centre);
    node->setPosition(GLKVector3Add(_centre, GLKQuaternionRotateVector3(q, offset)));
    return true;
}
