/*
 * Carries transforms between Bullet and the node's world. Each report from the simulation stores
 * the graphics transform and notes the move, but the node is reached just when the section
 * changes, which keeps ordinary moves cheap.
 */
#include "physics/BPMotionState.h"

#include "physics/BPWorld.h"

#include "scene/GLES2Node.h"
#include "scene/GLES2World.h"

BPMotionState::BPMotionState(const btTransform &start, GLES2Node *node, const btTransform &centerOfMassOffset)
    : _node(node), _sectionX(GLES2World::convertPositionToNodeSectionIndexX(start.getOrigin().x())),
      _sectionZ(GLES2World::convertPositionToNodeSectionIndexZ(start.getOrigin().z())),
      _graphicsWorldTransform(start), _centerOfMassOffset(centerOfMassOffset),
      _nodeId(node != nullptr ? node->getObjectId() : 0) {}

void BPMotionState::getWorldTransform(btTransform &centerOfMassWorldTransform) const {
    // Undoes the offset applied in setWorldTransform: (T * O) * inverse(O) gives back the body
    // transform T.
    centerOfMassWorldTransform = _graphicsWorldTransform * _centerOfMassOffset.inverse();
}

void BPMotionState::setWorldTransform(const btTransform &transform) {
    _graphicsWorldTransform = transform * _centerOfMassOffset;
    BPWorld::noteBodyMoved(this);
    int32_t x = GLES2World::convertPositionToNodeSectionIndexX(transform.getOrigin().x());
    int32_t z = GLES2World::convertPositionToNodeSectionIndexZ(transform.getOrigin().z());
    if (x == _sectionX && z == _sectionZ) {
        return;
    }
    _sectionX = x;
    _sectionZ = z;
    // The motion state can outlive its node, so pointer and id are checked before the node is
    // used.
    if (!GLES2Object::isLiveObject(_node, _nodeId)) {
        return;
    }
    GLES2World *world = _node->getWorld();
    if (world != nullptr) {
        world->markNodeMoved(_node);
    }
}
