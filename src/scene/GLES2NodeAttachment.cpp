/*
 * Adds up time steps and fires once the sum is strictly greater than the interval, dropping the
 * remainder instead of carrying it over.
 */
#include "scene/GLES2NodeAttachment.h"

#include "scene/GLES2Node.h"

bool GLES2NodeAttachment::update(GLES2Node * /*node*/, float timeStep) {
    _accumulator += timeStep;
    if (_accumulator > _interval) {
        _accumulator = 0.0f;
        return true;
    }
    return false;
}

bool GLES2NodeAttachment::tick(GLES2Node *node, float timeStep, float *elapsed) {
    // Taken before update, which zeroes the accumulator when it fires.
    float accumulated = _accumulator + timeStep;
    if (!GLES2NodeAttachment::update(node, timeStep)) {
        return false;
    }
    *elapsed = accumulated;
    return true;
}

bool GLES2NodeAttachment::canAct(const GLES2Node *node) const {
    return node != nullptr && _enabled && GLES2Object::isLiveObject(node);
}
