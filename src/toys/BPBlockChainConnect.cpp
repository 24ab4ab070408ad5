/*
 * Strings spring joints and small link blocks between two given blocks, all inside the
 * constructor. It measures the line between the two attachment points, divides it into steps, then
 * walks along it, joining each new link to the one before and finally the last link to the second
 * block. Links, joints and parentless end blocks become children of the group.
 */
#include "toys/BPBlockChainConnect.h"

#include "physics/BPBlock.h"
#include "physics/BPSpringConstraint.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kChainStiffness = 39.478f;

void chainSetVector(float *target, GLKVector3 v) {
    target[0] = v.x;
    target[1] = v.y;
    target[2] = v.z;
}

// Takes the block into the group unless it already hangs somewhere.
void adopt(BPNodeGroup *group, BPBlock *block) {
    if (block->getParent() == nullptr) {
        group->addChild(block);
    }
}

} // namespace

BPBlockChainConnect::BPBlockChainConnect(BPBlock *first, BPBlock *second, int32_t linkType, GLKVector3 startOffset,
                                         GLKVector3 endOffset, GLKVector3 linkSize, GLKVector3 linkColour,
                                         float spacing, float springParameter)
    : BPNodeGroup(GLKVector3Make(0.0f, 0.0f, 0.0f), GLKQuaternionIdentity, 1.0f) {
    if (first == nullptr || second == nullptr) {
        return;
    }
    const GLKVector3 start = GLKVector3Add(first->getPosition(), startOffset);
    const GLKVector3 end = GLKVector3Add(second->getPosition(), endOffset);
    setPosition(start);
    const GLKVector3 v = GLKVector3Subtract(end, start);
    const float length = GLKVector3Length(v);
    const float step = std::max(linkSize.x, std::max(linkSize.y, linkSize.z)) + spacing;
    // The negated comparisons also reject NaN, and a zero length would break the division that
    // gives the half step below.
    if (!(step > 0.0f) || !(length > 0.0f) || !std::isfinite(length)) {
        return;
    }
    // Truncated: length 10 with step 1.9 gives 5, which makes four links and five joints, since
    // the last pass adds a joint only.
    const int32_t count = (int32_t)(length / step);
    if (count <= 0) {
        return;
    }
    // Half a step along the chain, the pivot offset from a link's centre: length 10 and step 2
    // scale v by 0.1, giving a vector of length 1.
    const GLKVector3 half = GLKVector3MultiplyScalar(v, step * 0.5f / length);
    const GLKVector3 minusHalf = GLKVector3Negate(half);

    BPConstraintLimitParam limit;
    limit.values[0] = kChainStiffness;
    limit.values[13] = springParameter;
    auto join = [&](BPBlock *earlier, GLKVector3 pivotEarlier, BPBlock *later, GLKVector3 pivotLater) {
        BPConstraintFrameParam frame;
        chainSetVector(&frame.values[0], pivotEarlier);
        chainSetVector(&frame.values[3], pivotLater);
        frame.values[11] = 1.0f;
        frame.values[15] = 1.0f;
        addChild(new BPSpringConstraint(earlier, later, frame, limit));
    };
    auto makeLink = [&](GLKVector3 position) {
        // The mass is the link's volume, so a 0.5 by 0.5 by 1 link weighs 0.25.
        BPBlock *link = new BPBlock(linkType, position, linkSize, linkColour, linkSize.x * linkSize.y * linkSize.z,
                                    GLKVector2Make(1.0f, 1.0f));
        addChild(link);
        return link;
    };

    BPBlock *previous = nullptr;
    for (int32_t i = 0; i < count; i++) {
        if (i == 0) {
            adopt(this, first);
            BPBlock *link =
                makeLink(GLKVector3Add(first->getPosition(), GLKVector3MultiplyScalar(startOffset, 2.0f)));
            join(first, startOffset, link, minusHalf);
            previous = link;
        } else if (i < count - 1) {
            // Two halves make one full step, so the pivots of neighbouring links meet midway
            // between their centres.
            BPBlock *link = makeLink(GLKVector3Add(previous->getPosition(), GLKVector3MultiplyScalar(half, 2.0f)));
            join(previous, half, link, minusHalf);
            previous = link;
        } else {
            adopt(this, second);
            join(previous, half, second, endOffset);
        }
    }
}

BPBlockChainConnect::~BPBlockChainConnect() = default;
