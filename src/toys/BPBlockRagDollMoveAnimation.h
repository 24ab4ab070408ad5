// Walks a rag doll's stand toward a target point: on every tick the stand
// closes the fraction (time since the previous tick x speed, at most 1) of
// the remaining distance; within the arrival distance the attachment removes
// itself. On a node that is not a rag doll with a live stand it removes
// itself at once.
#pragma once

#include "physics/BPPositionAttachment.h"

class BPBlockRagDollMoveAnimation : public BPPositionAttachment {
public:
    BPBlockRagDollMoveAnimation(GLKVector3 target, float speed, float arrivalDistance);
    ~BPBlockRagDollMoveAnimation() override = default;

    bool update(GLES2Node *node, float timeStep) override;
};
