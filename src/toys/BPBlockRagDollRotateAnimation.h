// Turns a rag doll (through its stand) toward a target direction: each tick
// the doll's rotation goes a tenth of the way to the rotation that turns its
// reference direction onto the target; once the turned reference is within
// about 8.1 degrees of the target the attachment removes itself. On a node
// that is not a rag doll with a live stand it removes itself at once.
#pragma once

#include "physics/BPRotationAttachment.h"

class BPBlockRagDollRotateAnimation : public BPRotationAttachment {
public:
    BPBlockRagDollRotateAnimation(GLKVector3 targetDirection, float speed);
    ~BPBlockRagDollRotateAnimation() override = default;

    bool update(GLES2Node *node, float timeStep) override;

    GLKVector3 getTargetDirection() const { return _targetDirection; }

private:
    GLKVector3 _targetDirection;
    bool _targetSet = false;
};
