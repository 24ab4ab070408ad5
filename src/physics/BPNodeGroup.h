// A physics node without a physics object of its own that holds physics nodes
// as its children and passes settings on to them. Base of the surface groups
// and of the multi-body toys.
#pragma once

#include "physics/BPNode.h"

class BPNodeGroup : public BPNode {
public:
    BPNodeGroup(GLKVector3 position, GLKQuaternion rotation, float scale);
    ~BPNodeGroup() override;

    const char *getClassName() const override { return "BPNodeGroup"; }

    using BPNode::update;
    void update(GLES2Renderer *renderer, float timeStep) override;
    // Children are set up by the subclasses themselves.
    void setupOnGLThread() override {}
    // Reaches every physics child; the group's own filter stays.
    void setCollisionFilter(int16_t group, int16_t mask) override;

    virtual void setCcdParameters(float sweptSphereRadius, float motionThreshold);
    virtual void setRestitution(float restitution);
    // Starts the physical action of a subclass.
    virtual int actionPhysics() { return 0; }
};
