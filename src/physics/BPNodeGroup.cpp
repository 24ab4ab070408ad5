#include "physics/BPNodeGroup.h"

#include "physics/BPRigidBody.h"

BPNodeGroup::BPNodeGroup(GLKVector3 position, GLKQuaternion rotation, float scale)
    : BPNode(0, position, rotation, scale) {}

// The children die with the group (each body leaves the dynamics world as its
// node goes), so none is queued for a removal that would find it deleted.
BPNodeGroup::~BPNodeGroup() { GLES2Node::removeAllAttachments(); }

void BPNodeGroup::update(GLES2Renderer *renderer, float timeStep) { BPNode::update(renderer, timeStep); }

void BPNodeGroup::setCollisionFilter(int16_t group, int16_t mask) {
    for (GLES2Node *child : getChildren()) {
        BPNode *node = dynamic_cast<BPNode *>(child);
        if (node != nullptr) {
            node->setCollisionFilter(group, mask);
        }
    }
}

void BPNodeGroup::setCcdParameters(float sweptSphereRadius, float motionThreshold) {
    for (GLES2Node *child : getChildren()) {
        BPRigidBody *body = dynamic_cast<BPRigidBody *>(child);
        if (body != nullptr) {
            body->setCcdParameters(sweptSphereRadius, motionThreshold);
        }
    }
}

void BPNodeGroup::setRestitution(float restitution) {
    for (GLES2Node *child : getChildren()) {
        BPRigidBody *body = dynamic_cast<BPRigidBody *>(child);
        if (body != nullptr) {
            body->setRestitution(restitution);
        }
    }
}
