#include "scene/GLES2NodeAttachment.h"

bool GLES2NodeAttachment::update(GLES2Node * /*node*/, float timeStep) {
    _accumulator += timeStep;
    if (_accumulator > _interval) {
        _accumulator = 0.0f;
        return true;
    }
    return false;
}
