/*
 * Eases a node toward a target point and provides the helpers that add, find and remove motion
 * attachments. On an update that tick lets through, the node covers part of the remaining
 * distance; once within the tolerance, the attachment takes itself off instead. The add helpers
 * pass a fresh attachment through attach, which refuses a node that is null or not live. The find
 * and remove helpers choose by run-time type through a kind mask, so a subclass is matched by the
 * base it derives from.
 */
#include "physics/BPPositionAttachment.h"

#include "physics/BPRevolutionAttachment.h"
#include "physics/BPRotationAttachment.h"

#include "core/CMisc.h"
#include "scene/GLES2Node.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Half a degree in radians: 0.5 x pi / 180 = 0.0087266.
constexpr float kRotateToAngleTolerance = 0.008726646f;

// Each mask bit admits its own kind, so mask 3 accepts either and mask 0 accepts nothing. The cast
// to BPPositionAttachment also succeeds for a BPRevolutionAttachment, which derives from it.
bool matches(const GLES2NodeAttachment *attachment, int32_t mask) {
    return ((mask & BPPositionAttachment::kPositionMask) != 0 &&
            dynamic_cast<const BPPositionAttachment *>(attachment) != nullptr) ||
           ((mask & BPPositionAttachment::kRotationMask) != 0 &&
            dynamic_cast<const BPRotationAttachment *>(attachment) != nullptr);
}

// Hands the attachment to a live node; deletes it otherwise.
template <class Attachment> Attachment *attach(GLES2Node *node, Attachment *attachment) {
    // The guard frees the attachment on the early return, and also if addAttachment throws;
    // release comes last, once the node has the pointer.
    std::unique_ptr<Attachment> owned(attachment);
    if (node == nullptr || !GLES2Object::isLiveObject(node)) {
        return nullptr;
    }
    node->addAttachment(owned.get());
    return owned.release();
}

} // namespace

BPPositionAttachment::BPPositionAttachment(GLKVector3 target, float speed, float tolerance)
    : _target(target), _speed(speed), _tolerance(tolerance) {}

bool BPPositionAttachment::update(GLES2Node *node, float timeStep) {
    float elapsed = 0.0f;
    if (!tick(node, timeStep, &elapsed)) {
        return false;
    }
    CMisc::Output("BPPositionAttachment::update\n");
    if (!canAct(node)) {
        return true;
    }
    GLKVector3 p = node->getPosition();
    GLKVector3 d = GLKVector3Subtract(_target, p);
    // Written as a negated greater-than so that a NaN distance also ends the attachment instead of
    // putting NaN into the node's position.
    if (!(GLKVector3Length(d) > _tolerance)) {
        node->removeAttachment(this);
        return true;
    }
    // With elapsed 0.1 and speed 2 the fraction is 0.2: from 10 units away the node moves 2, then
    // 1.6 on the next equal tick. The cap at 1 keeps a long tick from carrying it past the target.
    float fraction = std::min(elapsed * _speed, 1.0f);
    node->setPosition(GLKVector3Add(p, GLKVector3MultiplyScalar(d, fraction)));
    return true;
}

// ---- helpers ----

BPPositionAttachment *BPPositionAttachment::addPositionAttachment(GLES2Node *node, GLKVector3 target, float speed) {
    return attach(node, new BPPositionAttachment(target, speed, 0.005f));
}

GLES2NodeAttachment *BPPositionAttachment::addRotationAttachment(GLES2Node *node, GLKVector3 axis, float speed) {
    return attach(node, new BPRotationAttachment(true, axis, 0.0f, speed, 0.0f));
}

GLES2NodeAttachment *BPPositionAttachment::addRotateToAngleAttachment(GLES2Node *node, GLKVector3 axis,
                                                                      float targetAngle, float speed) {
    return attach(node, new BPRotationAttachment(false, axis, targetAngle, speed, kRotateToAngleTolerance));
}

GLES2NodeAttachment *BPPositionAttachment::addRevolutionAttachment(GLES2Node *node, GLKVector3 centre, GLKVector3 axis,
                                                                   float angularSpeed) {
    return attach(node, new BPRevolutionAttachment(centre, axis, angularSpeed));
}

GLES2NodeAttachment *BPPositionAttachment::findAttachment(const GLES2Node *node, int32_t mask) {
    if (node == nullptr || !GLES2Object::isLiveObject(node)) {
        return nullptr;
    }
    for (GLES2NodeAttachment *attachment : node->getAttachments()) {
        if (matches(attachment, mask)) {
            return attachment;
        }
    }
    return nullptr;
}

GLES2NodeAttachment *BPPositionAttachment::findPositionAttachment(const GLES2Node *node) {
    return findAttachment(node, kPositionMask);
}

GLES2NodeAttachment *BPPositionAttachment::findRotationAttachment(const GLES2Node *node) {
    return findAttachment(node, kRotationMask);
}

void BPPositionAttachment::removeAttachments(GLES2Node *node, int32_t mask) {
    if (node == nullptr || !GLES2Object::isLiveObject(node)) {
        return;
    }
    // Matches are gathered first, so that removeAttachment is not called while the node's own list
    // is being walked.
    std::vector<GLES2NodeAttachment *> found;
    for (GLES2NodeAttachment *attachment : node->getAttachments()) {
        if (matches(attachment, mask)) {
            found.push_back(attachment);
        }
    }
    for (GLES2NodeAttachment *attachment : found) {
        node->removeAttachment(attachment);
    }
}

void BPPositionAttachment::removePositionAttachments(GLES2Node *node) { removeAttachments(node, kPositionMask); }

void BPPositionAttachment::removeRotationAttachments(GLES2Node *node) { removeAttachments(node, kRotationMask); }

void BPPositionAttachment::removeMotionAttachments(GLES2Node *node) { removeAttachments(node, kMotionMask); }
