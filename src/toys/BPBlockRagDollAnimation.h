// An attachment that only checks that it sits on a live rag doll: elsewhere
// it removes itself. It writes a trace line on every tick.
#pragma once

#include "scene/GLES2NodeAttachment.h"

class BPBlockRagDollAnimation : public GLES2NodeAttachment {
public:
    BPBlockRagDollAnimation() = default;
    ~BPBlockRagDollAnimation() override = default;

    bool update(GLES2Node *node, float timeStep) override;
};
