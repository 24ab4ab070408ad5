/*
 * Runs the base tick and passes on its refusal; while enabled, it then detaches itself from any
 * node that is not a live rag doll.
 */
#include "toys/BPBlockRagDollAnimation.h"

#include "toys/BPBlockRagDoll.h"

#include "core/CMisc.h"

bool BPBlockRagDollAnimation::update(GLES2Node *node, float timeStep) {
    if (!GLES2NodeAttachment::update(node, timeStep)) {
        return false;
    }
    CMisc::Output("BPBlockRagDollAnimation::update\n");
    if (node != nullptr && isEnabled()) {
        if (!GLES2Object::isLiveObject(node) || dynamic_cast<BPBlockRagDoll *>(node) == nullptr) {
            node->removeAttachment(this);
        }
    }
    return true;
}
