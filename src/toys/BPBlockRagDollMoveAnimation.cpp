/*
 * Steps a rag doll's stand toward the target whenever the base class's tick and canAct let it
 * through, and detaches on arrival or from a node it cannot move.
 */
#include "toys/BPBlockRagDollMoveAnimation.h"

#include "toys/BPBlockRagDoll.h"

#include <algorithm>

BPBlockRagDollMoveAnimation::BPBlockRagDollMoveAnimation(GLKVector3 target, float speed, float arrivalDistance)
    : BPPositionAttachment(target, speed, arrivalDistance) {}

bool BPBlockRagDollMoveAnimation::update(GLES2Node *node, float timeStep) {
    float elapsed = 0.0f;
    if (!tick(node, timeStep, &elapsed)) {
        return false;
    }
    if (!canAct(node)) {
        return true;
    }
    auto *doll = dynamic_cast<BPBlockRagDoll *>(node);
    // Without a stand the doll can never be moved.
    if (doll == nullptr || doll->getStand() == nullptr) {
        node->removeAttachment(this);
        return true;
    }
    const GLKVector3 d = GLKVector3Subtract(_target, doll->getPosition());
    if (GLKVector3Length(d) > _tolerance) {
        // The cap of 1 prevents overshooting after a long tick: at speed 2, 0.1 s covers a fifth
        // of the gap and 0.8 s all of it.
        doll->translateStand(GLKVector3MultiplyScalar(d, std::min(elapsed * _speed, 1.0f)));
    } else {
        node->removeAttachment(this);
    }
    return true;
}
