/*
 * Rebuilds the goal rotation from the doll's reference direction on each acting tick, moves the
 * current rotation toward it, then tests the result.
 */
#include "toys/BPBlockRagDollRotateAnimation.h"

#include "toys/BPBlockRagDoll.h"

#include "core/GLES2MathUtil.h"

BPBlockRagDollRotateAnimation::BPBlockRagDollRotateAnimation(GLKVector3 targetDirection, float speed)
    : BPRotationAttachment(false, GLKVector3Make(0.0f, 1.0f, 0.0f), 0.0f, speed, 0.008726646f),
      _targetDirection(targetDirection), _targetSet(true) {}

bool BPBlockRagDollRotateAnimation::update(GLES2Node *node, float timeStep) {
    float elapsed = 0.0f;
    if (!tick(node, timeStep, &elapsed)) {
        return false;
    }
    if (!canAct(node)) {
        return true;
    }
    auto *doll = dynamic_cast<BPBlockRagDoll *>(node);
    // Without a stand the doll can never be turned.
    if (doll == nullptr || doll->getStand() == nullptr) {
        node->removeAttachment(this);
        return true;
    }
    if (!_targetSet) {
        return true;
    }
    const GLKVector3 v = GLKVector3Normalize(doll->getDirection());
    const GLKQuaternion goal = GLES2MathUtil::GetRotationQuaternion(v, _targetDirection);
    // Nine tenths of the angle remain after each tick: 90 degrees becomes 81, then 72.9, so the
    // turn slows near the goal.
    doll->setRotation(GLKQuaternionSlerp(doll->getRotation(), goal, 0.1f));
    const GLKVector3 turned = GLKQuaternionRotateVector3(doll->getRotation(), v);
    // The dot product is the cosine of the angle only for unit vectors, and the target is not
    // normalized here, so callers must pass it at unit length.
    if (GLKVector3DotProduct(turned, _targetDirection) > 0.99f) {
        node->removeAttachment(this);
    }
    return true;
}
