/*
 * Turns the positions of a group's first two children into a push: the first gets a velocity along
 * the line to the second and is woken.
 */
#include "toys/BPDominoBlockStructure.h"

#include "physics/BPRigidBody.h"

#include "core/CMisc.h"

BPDominoBlockStructure::BPDominoBlockStructure(GLKVector3 position, GLKQuaternion rotation, float scale)
    : BPBlockStructure(position, rotation, scale) {}

BPDominoBlockStructure::~BPDominoBlockStructure() = default;

BPDominoBlockStructure *BPDominoBlockStructure::create(GLKVector3 position) {
    return new BPDominoBlockStructure(position, GLKQuaternionIdentity, 1.0f);
}

int BPDominoBlockStructure::actionPhysics() {
    CMisc::Output("==BPDominoBlockStructure::actionPhysics\n");
    const std::vector<GLES2Node *> &children = getChildren();
    if (children.size() < 2) {
        return 1;
    }
    BPRigidBody *first = dynamic_cast<BPRigidBody *>(children[0]);
    BPRigidBody *second = dynamic_cast<BPRigidBody *>(children[1]);
    // Only the first needs a body, as the second gives just its position.
    if (first == nullptr || second == nullptr || first->getRigidBody() == nullptr) {
        return 1;
    }
    GLKVector3 toward = GLKVector3Subtract(second->getPosition(), first->getPosition());
    float length = GLKVector3Length(toward);
    // Two dominoes in one place give no direction.
    if (!(length > 0.0f)) {
        return 1;
    }
    // Dividing by the length makes the speed 3 at any spacing: an offset of (0, 0, 2) is scaled by
    // 1.5 to (0, 0, 3).
    first->setLinearVelocity(GLKVector3MultiplyScalar(toward, 3.0f / length));
    first->activate(true);
    return 1;
}
