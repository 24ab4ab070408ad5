#include "GLES2LightNode.h"

#include "GLES2Node.h"
#include "GLES2Object.h"

GLES2LightNode::GLES2LightNode() : _parameters()
{
}

GLES2Node *GLES2LightNode::getNode() const
{
    return GLES2Object::isLiveObject(_node) ? _node : nullptr;
}

GLES2World *GLES2LightNode::getWorld() const
{
    GLES2Node *node = getNode();
    return node != nullptr ? node->getWorld() : nullptr;
}

bool GLES2LightNode::setNode(GLES2Node *node)
{
    if (!GLES2Object::isLiveObject(node)) {
        return false;
    }
    _node = node;
    return true;
}

void GLES2LightNode::update()
{
    if (_lightId < 0) {
        return;
    }
    GLES2 *gl = GLES2::getInstance();
    if (gl == nullptr) {
        return;
    }
    GLES2LightParameters parameters;
    getLightParameters(parameters);
    gl->setLight(_lightId, parameters);
}
