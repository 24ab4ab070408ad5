// Pulls its node toward a target position, covering a fraction of the
// remaining distance on every tick, and removes itself on arrival. The static
// helpers create, find and remove the motion attachments of a node.
#pragma once

#include "platform/GLKMath.h"
#include "scene/GLES2NodeAttachment.h"

#include <cstdint>

class BPPositionAttachment : public GLES2NodeAttachment {
public:
    // Kind mask bits of the find and remove helpers.
    enum { kPositionMask = 1, kRotationMask = 2, kMotionMask = 3 };

    BPPositionAttachment() = default;
    BPPositionAttachment(GLKVector3 target, float speed, float tolerance);
    ~BPPositionAttachment() override = default;

    // On a tick, moves the node by the fraction (time since the previous tick
    // x speed, at most 1) of the remaining distance; within the tolerance it
    // removes itself instead.
    bool update(GLES2Node *node, float timeStep) override;

    GLKVector3 getTarget() const { return _target; }
    float getSpeed() const { return _speed; }
    float getTolerance() const { return _tolerance; }

    // Each helper adds a new attachment to a live node and answers it; null
    // for a node that is not live.
    static BPPositionAttachment *addPositionAttachment(GLES2Node *node, GLKVector3 target, float speed);
    static GLES2NodeAttachment *addRotationAttachment(GLES2Node *node, GLKVector3 axis, float speed);
    static GLES2NodeAttachment *addRotateToAngleAttachment(GLES2Node *node, GLKVector3 axis, float targetAngle,
                                                           float speed);
    static GLES2NodeAttachment *addRevolutionAttachment(GLES2Node *node, GLKVector3 centre, GLKVector3 axis,
                                                        float angularSpeed);
    // The first of the node's attachments that is a position attachment
    // (mask bit 1; revolutions count) or a rotation attachment (mask bit 2).
    static GLES2NodeAttachment *findAttachment(const GLES2Node *node, int32_t mask);
    static GLES2NodeAttachment *findPositionAttachment(const GLES2Node *node);
    static GLES2NodeAttachment *findRotationAttachment(const GLES2Node *node);
    // Marks every matching attachment for removal.
    static void removeAttachments(GLES2Node *node, int32_t mask);
    static void removePositionAttachments(GLES2Node *node);
    static void removeRotationAttachments(GLES2Node *node);
    static void removeMotionAttachments(GLES2Node *node);

protected:
    GLKVector3 _target = {{0.0f, 0.0f, 0.0f}};
    float _speed = 1.0f;
    float _tolerance = 0.005f;
};
