// The motion state of the bodies the simulation moves. Besides keeping the
// transform it tells the node's world when the body crosses into another node
// section, so that the section lists used for drawing follow the simulation.
// The library calls it only for active bodies: sleeping ones cost nothing.
#pragma once

#include <LinearMath/btDefaultMotionState.h>

#include <cstdint>

class GLES2Node;

class BPMotionState : public btDefaultMotionState {
public:
    BPMotionState(const btTransform &start, GLES2Node *node);

    void setWorldTransform(const btTransform &transform) override;

private:
    GLES2Node *_node;
    int64_t _nodeId;
    int32_t _sectionX;
    int32_t _sectionZ;
};
