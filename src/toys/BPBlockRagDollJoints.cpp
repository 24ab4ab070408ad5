// The rag doll's joints between its parts and the stand that holds it up.
#include "toys/BPBlockRagDoll.h"

#include "physics/BPConeTwistConstraint.h"
#include "physics/BPConstraint.h"
#include "physics/BPGeneric6DConstraint.h"
#include "physics/BPHingeConstraint.h"
#include "physics/BPObject.h"
#include "physics/BPPositionAttachment.h"
#include "physics/BPSpringConstraint.h"
#include "physics/BPWorld.h"

#include "core/CMisc.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kRagDollPi = 3.14159265358979f;
// The stand collides with group 1 and with the static ground, which the
// library files under its static filter (2) when it has no group of its own.
constexpr int16_t kStandGroup = 32;
// Bullet's usual filter lets two bodies collide only if each one's group is in the other's mask. A
// body in group 1 therefore also needs bit 32 in its mask to touch the stand.
constexpr int16_t kStandMask = 1 | 2;

// Body parts A and B of each joint.
const int32_t kJointParts[14][2] = {{0, 1}, {1, 2}, {1, 3},  {3, 4},   {4, 5},  {1, 6},   {6, 7},
                                    {7, 8}, {0, 9}, {9, 10}, {10, 11}, {0, 12}, {12, 13}, {13, 14}};
// Each id from 0 to 13 has to appear once, since an id left out gets no constraint. The joints
// become children in this order.
const int32_t kJointOrder[14] = {1, 9, 12, 10, 13, 3, 6, 4, 7, 0, 2, 5, 8, 11};

void ragDollSetVector(float *target, GLKVector3 v) {
    target[0] = v.x;
    target[1] = v.y;
    target[2] = v.z;
}

// A node without bounds counts as size zero, which places its pivots at the joint radius from its
// centre instead of using unset values.
GLKVector3 worldSize(const BPNode *node) {
    GLKVector3 centre, size;
    if (!node->getWorldBounds(&centre, &size, nullptr)) {
        return GLKVector3Make(0.0f, 0.0f, 0.0f);
    }
    return size;
}

} // namespace

// ---- joints ----

int32_t BPBlockRagDoll::getJointKind(int32_t jointId) const {
    switch (jointId) {
    case 0:
    case 1:
    case 2:
    case 5:
    case 8:
    case 11: return 3;
    case 4:
    case 7: return 4;
    default: return 1;
    }
}

// Finds the joint's pivot twice, from A's centre (pa, values 0 to 2) and from B's (pb, values 3 to
// 5). The constraint brings both points together, so unrotated B sits at pa - pb from A. For joint
// 0 with heights 0.2 and 0.4 and radius 0.01, pa.y is 0.11 and pb.y is -0.21, putting the chest's
// centre 0.32 above the hips'.
void BPBlockRagDoll::setupJointFrame(int32_t jointId, int32_t kind, BPConstraintFrameParam &frame, GLKVector3 a,
                                     GLKVector3 b) const {
    BPConstraint::initFrameParam(frame, kind);
    const float r = _jointRadius;
    GLKVector3 pa = GLKVector3Make(0.0f, 0.0f, 0.0f);
    GLKVector3 pb = pa;
    switch (jointId) {
    case 0:
    case 1:
        pa = GLKVector3Make(0.0f, a.y / 2.0f + r, 0.0f);
        pb = GLKVector3Make(0.0f, -b.y / 2.0f - r, 0.0f);
        break;
    case 2:
        // The arm hangs beside the chest with its top one arm width below the chest's top. A chest
        // 0.5 high and an arm 0.1 wide give 0.25 - 0.1 = 0.15 above the chest's centre.
        pa = GLKVector3Make(a.x / 2.0f + r, a.y / 2.0f - b.x, 0.0f);
        pb = GLKVector3Make(-(b.x / 2.0f + r), b.y / 2.0f, 0.0f);
        break;
    case 5:
        pa = GLKVector3Make(-(a.x / 2.0f + r), a.y / 2.0f - b.x, 0.0f);
        pb = GLKVector3Make(b.x / 2.0f + r, b.y / 2.0f, 0.0f);
        break;
    case 8:
        // Lines up the outer side of the leg with that of the hips: widths 0.4 and 0.15 put the
        // leg's centre at 0.125, so it spans 0.05 to 0.2.
        pa = GLKVector3Make(a.x / 2.0f - b.x / 2.0f, -a.y / 2.0f - r, 0.0f);
        pb = GLKVector3Make(0.0f, b.y / 2.0f + r, 0.0f);
        break;
    case 11:
        pa = GLKVector3Make(-(a.x / 2.0f - b.x / 2.0f), -a.y / 2.0f - r, 0.0f);
        pb = GLKVector3Make(0.0f, b.y / 2.0f + r, 0.0f);
        break;
    case 10:
    case 13: {
        // Shifts wide feet outward so they do not overlap. With hips 0.3 and feet 0.2 wide, v is
        // 0.05; the pivot moves inward on the foot, which moves the foot outward. Feet no wider
        // than half the hips stay centred.
        const float v = std::max(0.0f, b.x - getPartSize(0).x / 2.0f);
        pa = GLKVector3Make(0.0f, -a.y / 2.0f - r, 0.0f);
        pb = GLKVector3Make(jointId == 10 ? -v : v, b.y / 2.0f + r, 0.0f);
        break;
    }
    default:
        pa = GLKVector3Make(0.0f, -a.y / 2.0f - r, 0.0f);
        pb = GLKVector3Make(0.0f, b.y / 2.0f + r, 0.0f);
        break;
    }
    ragDollSetVector(&frame.values[0], pa);
    ragDollSetVector(&frame.values[3], pb);
    if (kind == 1) {
        // Knees and elbows both use limits from 0 upward. Turning the knee axis round makes a
        // positive angle bend the knee the opposite way to the elbow.
        const float x = jointId == 9 || jointId == 12 ? -1.0f : 1.0f;
        ragDollSetVector(&frame.values[8], GLKVector3Make(x, 0.0f, 0.0f));
        ragDollSetVector(&frame.values[11], GLKVector3Make(x, 0.0f, 0.0f));
    } else if (kind == 3) {
        // Clears values 8 to 13, the slots a hinge uses for its two axes; the end pointer is
        // exclusive.
        std::fill(&frame.values[8], &frame.values[14], 0.0f);
    }
}

// The same index means different things per kind: a hinge has its low and high angle in 0 and 1,
// while kinds 4 and 6 keep upper and lower offsets in 1 to 6 and upper and lower angles in 7 to
// 12. Angles are in radians.
void BPBlockRagDoll::setupJointLimit(int32_t jointId, int32_t kind, BPConstraintLimitParam &limit, GLKVector3,
                                     GLKVector3 b) const {
    BPConstraint::initLimitParam(limit, kind);
    float *v = limit.values;
    switch (kind) {
    case 1: {
        v[0] = -kRagDollPi;
        v[1] = kRagDollPi;
        v[2] = 0.9f;
        v[3] = 100.0f;
        switch (jointId) {
        case 3:
        case 6:
            // Elbows bend from straight to 112.5 degrees, knees below to 135, and ankles 18
            // degrees to one side of rest only.
            v[0] = 0.0f;
            v[1] = 1.9634954f;
            break;
        case 9:
        case 12:
            v[0] = 0.0f;
            v[1] = 2.3561945f;
            break;
        case 10:
        case 13:
            v[0] = -0.31415927f;
            v[1] = 0.0f;
            break;
        case 4:
        case 7:
            v[0] = 0.0f;
            v[1] = 0.0f;
            break;
        default: break;
        }
        break;
    }
    case 3: {
        // Shoulders get 90 degrees, the other cone joints 45.
        const float span = jointId == 2 || jointId == 5 ? 1.5707964f : 0.7853982f;
        v[0] = span;
        v[1] = span;
        v[2] = 0.0f;
        v[3] = 0.9f;
        v[4] = 0.3f;
        v[5] = 1.0f;
        break;
    }
    case 4: {
        const float half = kRagDollPi / 2.0f;
        v[0] = 3947.8f;
        ragDollSetVector(&v[1], GLKVector3Make(0.0f, b.y, 0.0f));
        ragDollSetVector(&v[4], GLKVector3Make(0.0f, -b.y, 0.0f));
        ragDollSetVector(&v[7], GLKVector3Make(half, half, half));
        ragDollSetVector(&v[10], GLKVector3Make(-half, -half, -half));
        v[13] = 100.0f;
        // Equal upper and lower bounds leave no range, so a wrist has a fixed offset along y and
        // no turning. The ankle branch below applies only if an override of getJointKind makes
        // ankles springs.
        if (jointId == 4 || jointId == 7) {
            ragDollSetVector(&v[1], GLKVector3Make(0.0f, 0.1f, 0.0f));
            ragDollSetVector(&v[4], GLKVector3Make(0.0f, 0.1f, 0.0f));
            ragDollSetVector(&v[7], GLKVector3Make(0.0f, 0.0f, 0.0f));
            ragDollSetVector(&v[10], GLKVector3Make(0.0f, 0.0f, 0.0f));
        } else if (jointId == 10 || jointId == 13) {
            const float quarter = kRagDollPi / 4.0f;
            ragDollSetVector(&v[1], GLKVector3Make(0.0f, 0.1f, 0.0f));
            ragDollSetVector(&v[4], GLKVector3Make(0.0f, 0.1f, 0.0f));
            ragDollSetVector(&v[7], GLKVector3Make(quarter, quarter, quarter));
            ragDollSetVector(&v[10], GLKVector3Make(-quarter, -quarter, -quarter));
        }
        break;
    }
    // getJointKind does not return 6 in this class, so this serves overrides. Zero offsets pin the
    // pivots together while each axis may turn 90 degrees either way.
    case 6: {
        const float half = kRagDollPi / 2.0f;
        v[0] = 39.478f;
        std::fill(&v[1], &v[7], 0.0f);
        ragDollSetVector(&v[7], GLKVector3Make(half, half, half));
        ragDollSetVector(&v[10], GLKVector3Make(-half, -half, -half));
        v[13] = 100.0f;
        break;
    }
    default: break;
    }
}

// Outside a physics world the joints are still made and recorded, but not added as children.
void BPBlockRagDoll::createJoints(float jointParameter) {
    const bool inWorld = dynamic_cast<BPWorld *>(getWorld()) != nullptr;
    for (int32_t id : kJointOrder) {
        BPConstraint *joint = createJoint(id, jointParameter);
        lockPoses();
        _joints[id] = {joint, joint != nullptr ? joint->getObjectId() : 0};
        unlockPoses();
        if (joint == nullptr) {
            continue;
        }
        _jointOrder.push_back(id);
        if (inWorld) {
            addChild(joint);
        }
    }
}

// The range check protects the table lookup: id 14 yields null instead of reading past the end.
BPConstraint *BPBlockRagDoll::createJoint(int32_t jointId, float /*jointParameter*/) {
    if (jointId < 0 || jointId >= kJointCount) {
        return nullptr;
    }
    return createConstraint(jointId, getPart(kJointParts[jointId][0]), getPart(kJointParts[jointId][1]));
}

BPConstraint *BPBlockRagDoll::createConstraint(int32_t jointId, BPNode *bodyA, BPNode *bodyB) {
    // dynamic_cast turns a null body into null, so a missing part ends here as well as one that is
    // not a rigid body.
    if (dynamic_cast<BPRigidBody *>(bodyA) == nullptr || dynamic_cast<BPRigidBody *>(bodyB) == nullptr) {
        return nullptr;
    }
    const GLKVector3 sizeA = worldSize(bodyA);
    const GLKVector3 sizeB = worldSize(bodyB);
    const int32_t kind = getJointKind(jointId);
    BPConstraintFrameParam frame;
    BPConstraintLimitParam limit;
    setupJointFrame(jointId, kind, frame, sizeA, sizeB);
    setupJointLimit(jointId, kind, limit, sizeA, sizeB);
    BPConstraint *joint = nullptr;
    switch (kind) {
    case 1: joint = new BPHingeConstraint(bodyA, bodyB, frame, limit); break;
    case 3: joint = new BPConeTwistConstraint(bodyA, bodyB, frame, limit); break;
    case 4: joint = new BPSpringConstraint(bodyA, bodyB, frame, limit); break;
    case 6: joint = new BPGeneric6DConstraint(bodyA, bodyB, frame, limit); break;
    default: return nullptr;
    }
    joint->setTargetRotation(GLKQuaternionIdentity);
    const float smallest = std::min({sizeB.x, sizeB.y, sizeB.z});
    // A quarter of B's thinnest side, but at least twice the joint radius: a side of 0.2 gives
    // 0.05 while the radius is 0.01, and 0.08 once it is 0.04.
    joint->setDebugSphereRadius(std::max(0.25f * smallest, 2.0f * _jointRadius));
    const GLKVector4 colour = bodyB->getColor();
    joint->setDebugSphereColor(colour.x, colour.y, colour.z);
    return joint;
}

// ---- stand ----

void BPBlockRagDoll::createStand() {
    BPNode *hips = getPart(0);
    if (dynamic_cast<BPRigidBody *>(hips) == nullptr || getStand() != nullptr) {
        return;
    }
    const float leg = getLegLength();
    const GLKVector3 h = hips->getPosition();
    // Puts the pyramid's base one leg length below the hips' underside. With a leg of 0.8 and that
    // underside at 0.9, the centre is at 0.7 and the height 1.2, so it spans 0.1 to 1.3. The mass
    // equals the volume of its bounding box, here 0.768.
    const GLKVector3 centre = GLKVector3Make(h.x, h.y - getPartSize(0).y / 2.0f - 0.25f * leg, h.z);
    auto *stand = new RagDollStand(5, centre, GLKVector3Make(leg, 1.5f * leg, leg), 1.5f * leg * leg * leg,
                                   GLKVector2Make(1.0f, 1.0f));
    stand->setCollisionFilter(kStandGroup, kStandMask);
    stand->setDirection(GLKVector3Make(0.0f, 0.0f, 1.0f));
    // Its friction (1.0) is given when its body is built (notifyChildSetUp).
    stand->setWireframe(true);
    stand->setVisible(true);
    addChild(stand);
    _stand = stand;
    _standId = stand->getObjectId();
}

void BPBlockRagDoll::connectStand(BPNode *stand, BPNode *part) {
    if (stand == nullptr || part == nullptr) {
        return;
    }
    // Set again because the stand passed in need not come from createStand.
    stand->setCollisionFilter(kStandGroup, kStandMask);
    const GLKVector3 s = worldSize(stand);
    const GLKVector3 p = worldSize(part);
    const float leg = getLegLength();
    BPConstraintFrameParam frame;
    BPConstraint::initFrameParam(frame, 4);
    // The anchor is one leg length above the stand's base. For createStand's proportions that is a
    // quarter leg above its centre, exactly where the hips' underside starts, so the spring begins
    // unstretched.
    ragDollSetVector(&frame.values[0], GLKVector3Make(0.0f, leg - s.y / 2.0f, 0.0f));
    ragDollSetVector(&frame.values[3], GLKVector3Make(0.0f, -p.y / 2.0f, 0.0f));
    BPConstraintLimitParam limit;
    BPConstraint::initLimitParam(limit, 4);
    std::fill(&limit.values[1], &limit.values[13], 0.0f);
    limit.values[0] = 394.78f;
    limit.values[13] = 100.0f;
    auto *spring = new BPSpringConstraint(stand, part, frame, limit);
    // Bullet disables a constraint whose impulse exceeds this, so a hard enough jolt separates the
    // figure from its stand.
    spring->setBreakingImpulseThreshold(1000.0f);
    addChild(spring);
    _standSpring = spring;
    _standSpringId = spring->getObjectId();
}

void BPBlockRagDoll::removeStand() {
    RagDollStand *stand = getStand();
    BPSpringConstraint *spring = getStandSpring();
    BPWorld *world = dynamic_cast<BPWorld *>(getWorld());
    if (stand != nullptr) {
        stand->removeAllAttachments();
        if (world != nullptr) {
            world->removeNode(stand);
        }
    }
    if (spring != nullptr) {
        spring->removeAllAttachments();
        // With a zero threshold any impulse breaks the spring, so it stops pulling on the hips
        // even if the world steps it once more.
        spring->setBreakingImpulseThreshold(0.0f);
        if (world != nullptr) {
            world->removeNode(spring);
        }
    }
    // Cleared in every case, so createStand can build a new stand afterwards.
    _stand = nullptr;
    _standId = 0;
    _standSpring = nullptr;
    _standSpringId = 0;
}
