// The motion state of the bodies the simulation moves. It keeps the transform
// as the library's default motion state does (the graphics transform and a
// centre-of-mass offset), and besides it tells the node's world when the body
// crosses into another node section, so that the section lists used for
// drawing follow the simulation, and tells the world stepping on this thread
// that the body has moved, so that the world's clean-up reads only the bodies
// that moved. The library calls it only for active bodies: sleeping ones cost
// nothing. What every report reads lies next to the transform it writes.
#pragma once

#include <LinearMath/btMotionState.h>
#include <LinearMath/btTransform.h>

#include <cstdint>

class BPNode;
class GLES2Node;
class btCollisionObject;

ATTRIBUTE_ALIGNED16(class) BPMotionState : public btMotionState {
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();

    BPMotionState(const btTransform &start, GLES2Node *node,
                  const btTransform &centerOfMassOffset = btTransform::getIdentity());

    void getWorldTransform(btTransform &centerOfMassWorldTransform) const override;
    void setWorldTransform(const btTransform &centerOfMassWorldTransform) override;

    GLES2Node *getNode() const { return _node; }

    // The step (a program-wide count) in which the library last moved the body.
    uint64_t getMovedStep() const { return _movedStep; }
    void setMovedStep(uint64_t step) { _movedStep = step; }

    // A world's walk over its root children marks the motion state of each
    // body it found moved by the simulation as a root child, with the body it
    // read; the mark holds for that walk only.
    void markWalk(const void *world, uint64_t walk, const btCollisionObject *body) {
        _walkWorld = world;
        _walk = walk;
        _walkBody = body;
    }
    // The body read by that walk, or null when the walk did not mark this
    // motion state.
    const btCollisionObject *getWalkBody(const void *world, uint64_t walk) const {
        return _walkWorld == world && _walk == walk ? _walkBody : nullptr;
    }

    // A world's update walk leaves the body's node out while it rests and
    // marks its motion state with both, so that the step that moves the body
    // again leads the world to the node.
    void markResting(const void *world, BPNode *node) {
        _restWorld = world;
        _restNode = node;
    }
    // The node marked by that world, or null.
    BPNode *getRestingNode(const void *world) const { return _restWorld == world ? _restNode : nullptr; }

private:
    GLES2Node *_node;
    int32_t _sectionX;
    int32_t _sectionZ;
    uint64_t _movedStep = 0;
    btTransform _graphicsWorldTransform;
    btTransform _centerOfMassOffset;
    int64_t _nodeId;
    const void *_walkWorld = nullptr;
    uint64_t _walk = 0;
    const btCollisionObject *_walkBody = nullptr;
    const void *_restWorld = nullptr;
    BPNode *_restNode = nullptr;
};
