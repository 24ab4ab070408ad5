// Carries its node around a centre about an axis at an angular speed, for
// as long as it stays attached.
#pragma once

#include "physics/BPPositionAttachment.h"

class BPRevolutionAttachment : public BPPositionAttachment {
public:
    BPRevolutionAttachment(GLKVector3 centre, GLKVector3 axis, float angularSpeed);
    ~BPRevolutionAttachment() override = default;

    bool update(GLES2Node *node, float timeStep) override;
    // Also takes the node's position off the centre.
    void setNode(GLES2Node *node) override;

    GLKVector3 getCentre() const { return _centre; }

private:
    GLKVector3 _centre;
    GLKVector3 _axis;
    float _angularSpeed;
};
