/*
 * Builds a figure of jointed boxes, optionally carried by a stand, and runs it as one node.
 * Construction only prepares settings and sizes; setupOnGLThread fills the remaining tables and
 * creates the parts. Bodies then report one by one through notifyChildSetUp, and checkComplete
 * adds the joints and the stand spring when the needed bodies exist. Parts, joints, stand and
 * spring are held as a pointer with an object id, and liveness is checked before the node is used.
 * While a stand is alive, moving or turning the doll means moving or turning the stand.
 */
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

// Bullet's DISABLE_DEACTIVATION activation state.
constexpr int32_t kRagDollNeverSleep = 4;
const GLKVector3 kSkin = {{0.9f, 0.75f, 0.63f}};
const GLKVector3 kFootColour = {{0.2f, 0.2f, 0.2f}};

// The value of a table index below `size` that the table holds.
template <class T> bool findInTable(int32_t index, int32_t size, const std::map<int32_t, T> &table, T *out) {
    if (index < 0 || index >= size) {
        return false;
    }
    auto it = table.find(index);
    // A missing entry leaves the output untouched, so callers can load a default into it
    // beforehand, as getPartSize and getPartColour do.
    if (it == table.end()) {
        return false;
    }
    *out = it->second;
    return true;
}

} // namespace

// ---- parts and stand ----

BPBlockRagDoll::BodyPartBlock::BodyPartBlock(int32_t blockType, GLKVector3 position, GLKVector3 size, GLKVector3 colour,
                                             float mass, GLKVector2 extraParameters)
    : BPBlock(blockType, position, size, colour, mass, extraParameters) {}

BPBlockRagDoll::RagDollStand::RagDollStand(int32_t blockType, GLKVector3 position, GLKVector3 size, float mass,
                                           GLKVector2 extraParameters)
    : BPBlock(blockType, position, size, GLKVector3Make(0.0f, 1.0f, 0.0f), mass, extraParameters) {
    setColor(0.0f, 1.0f, 0.0f, 1.0f);
}

// Hidden after every setup, so code that wants to see the stand must make it visible afterwards.
void BPBlockRagDoll::RagDollStand::setupOnGLThread() {
    BPBlock::setupOnGLThread();
    setVisible(false);
}

// ---- life cycle ----

BPBlockRagDoll::BPBlockRagDoll(bool withStand, int16_t collisionGroup, int16_t collisionMask, RagDollStand *stand,
                               GLKVector3 position, GLKVector3 size, GLKVector3 clothColour, float jointParameter)
    : BPNodeGroup(position, GLKQuaternionIdentity, 1.0f) {
    // Must come before the stand is stored, because resetNode clears the stand pointer and id.
    resetNode();
    _withStand = withStand;
    _group = collisionGroup;
    _mask = collisionMask;
    BPNode::setCollisionFilter(collisionGroup, collisionMask);
    if (stand != nullptr) {
        _stand = stand;
        _standId = stand->getObjectId();
    }
    _size = size;
    _clothColour = clothColour;
    _jointParameter = jointParameter;
    // The sizes are derived from the dimensions, so this order matters. Doing it here lets size
    // queries such as getLegLength work before the parts exist.
    initDefaultDimensions();
    computePartSizes(size);
}

// Leaves the size table empty; getStandingHipsPosition uses such a doll and fills the table
// itself.
BPBlockRagDoll::BPBlockRagDoll(GLKVector3 position) : BPNodeGroup(position, GLKQuaternionIdentity, 1.0f) {
    resetNode();
}

BPBlockRagDoll::~BPBlockRagDoll() {
    // Parts and joints leave the world while their table entries can still be checked; the
    // remaining children go afterwards.
    removeRagDoll();
    removeAllChildren();
}

// Only forgets the stand and spring. Taking them out of the world is the work of removeRagDoll.
void BPBlockRagDoll::resetNode() {
    BPNodeGroup::resetNode();
    _jointRadius = 0.0f;
    _motorValue = 100.0f;
    _stand = nullptr;
    _standId = 0;
    _standSpring = nullptr;
    _standSpringId = 0;
    _updateEnabled = true;
}

void BPBlockRagDoll::setupOnGLThread() {
    BPNodeGroup::setupOnGLThread();
    initRagDoll(_withStand, _group, _mask, _size, _clothColour);
}

void BPBlockRagDoll::initRagDoll(bool withStand, int16_t /*group*/, int16_t /*mask*/, GLKVector3 size,
                                 GLKVector3 clothColour) {
    _setUpChildren.clear();
    // A built doll is not built twice; removeRagDoll has to empty both tables first.
    if (!_parts.empty() || !_joints.empty()) {
        CMisc::Output("Error aleady called BPBlockRagDoll::initRagDoll\n");
        return;
    }
    _clothColour = clothColour;
    // The four tables must be complete before any part is created. Each step fills only missing
    // entries, so values set earlier through the setPart methods survive. The cloth colour is
    // stored first because the colour table uses it.
    computePartSizes(size);
    initPartMasses();
    initPartBlockTypes();
    initPartColours();
    prepareParts();
    // If prepareParts has already put parts in the table, the standard figure is not built.
    if (_parts.empty()) {
        createBodyParts();
    }
    if (!withStand) {
        return;
    }
    // A stand handed to the constructor is used as it is; a new one is made only when none is
    // alive.
    if (getStand() == nullptr) {
        createStand();
    }
    // The feet slide on the ground while the stand carries the figure; their
    // friction is set as their bodies are built (applyBodySettings).
}

void BPBlockRagDoll::removeRagDoll() {
    removeAllAttachments();
    BPWorld *world = dynamic_cast<BPWorld *>(getWorld());
    // The pose lock covers the whole removal, so code that takes the same lock cannot meet
    // half-emptied part and joint tables.
    lockPoses();
    if (world != nullptr) {
        for (auto &entry : _parts) {
            // A part may have been deleted elsewhere, so the pointer is checked against its stored
            // id before the world is given it.
            if (GLES2Object::isLiveObject(entry.second.first, entry.second.second)) {
                world->removeNode(entry.second.first);
            }
        }
        for (auto &entry : _joints) {
            if (GLES2Object::isLiveObject(entry.second.first, entry.second.second)) {
                world->removeNode(entry.second.first);
            }
        }
        if (getStand() != nullptr) {
            world->removeNode(_stand);
        }
        if (getStandSpring() != nullptr) {
            world->removeNode(_standSpring);
        }
    }
    // Cleared even without a physics world. With both tables empty, initRagDoll can build the doll
    // again.
    _parts.clear();
    _joints.clear();
    _jointOrder.clear();
    unlockPoses();
    _stand = nullptr;
    _standId = 0;
    _standSpring = nullptr;
    _standSpringId = 0;
}

// ---- tables ----

void BPBlockRagDoll::initDefaultDimensions() {
    // Head 1.5, chest 2, hips 1, leg 2.5 and foot 0.5 add up to the reference height 7.5. Arm and
    // leg heights are for the whole limb without hand or foot.
    _dimensions.head = GLKVector3Make(1.5f, 1.5f, 1.5f);
    _dimensions.chest = GLKVector3Make(2.0f, 2.0f, 1.5f);
    _dimensions.hips = GLKVector3Make(2.0f, 1.0f, 1.5f);
    _dimensions.arm = GLKVector3Make(0.5f, 2.5f, 0.5f);
    _dimensions.leg = GLKVector3Make(0.75f, 2.5f, 0.75f);
    _dimensions.hand = GLKVector3Make(0.75f, 0.75f, 0.75f);
    _dimensions.foot = GLKVector3Make(1.25f, 0.5f, 1.75f);
    _dimensions.spare = GLKVector3Make(0.25f, 0.25f, 0.25f);
    _dimensions.spareNumber = 3.0f;
    _dimensions.referenceHeight = 7.5f;
    _dimensions.spareNumber2 = 1.5f;
}

void BPBlockRagDoll::computePartSizes(GLKVector3 size) {
    const DefaultDimensions &d = _dimensions;
    // Only the height of the wanted size counts: 15 against 7.5 gives scale 2 and hips of 4 by 2
    // by 3. A zero reference height gives zero sizes, which createBodyPart refuses.
    const float s = d.referenceHeight != 0.0f ? size.y / d.referenceHeight : 0.0f;
    auto scaled = [s](GLKVector3 v) { return GLKVector3MultiplyScalar(v, s); };
    // Upper and lower halves are separate parts, so each takes half the limb: an arm of 2.5
    // becomes two boxes of 1.25 at scale 1.
    const GLKVector3 arm = GLKVector3Make(d.arm.x * s, d.arm.y * 0.5f * s, d.arm.z * s);
    const GLKVector3 leg = GLKVector3Make(d.leg.x * s, d.leg.y * 0.5f * s, d.leg.z * s);
    const GLKVector3 hand = scaled(d.hand);
    const GLKVector3 foot = scaled(d.foot);
    // The order fixes the part indexes: 0 hips, 1 chest, 2 head, then limbs in threes from the
    // body outward, arms at 3 and 6, legs at 9 and 12. createBodyParts builds none of the leg sets
    // from 15 on.
    const GLKVector3 sizes[kTableSize] = {scaled(d.hips),
                                          scaled(d.chest),
                                          scaled(d.head),
                                          arm,
                                          arm,
                                          hand,
                                          arm,
                                          arm,
                                          hand,
                                          leg,
                                          leg,
                                          foot,
                                          leg,
                                          leg,
                                          foot,
                                          leg,
                                          leg,
                                          foot,
                                          leg,
                                          leg,
                                          foot};
    for (int32_t i = 0; i < kTableSize; i++) {
        // Existing entries win, including those the constructor computed, so a second call with
        // another size does not rescale the figure.
        if (_sizes.find(i) == _sizes.end()) {
            _sizes[i] = sizes[i];
        }
    }
    const GLKVector3 upperArm = _sizes[3];
    // A quarter of the upper arm's thinner side: 0.5 gives 0.125 at scale 1. Read from the table
    // after filling, so a size set by setPartSize counts.
    _jointRadius = 0.5f * std::min(upperArm.x / 2.0f, upperArm.z / 2.0f);
}

void BPBlockRagDoll::initPartMasses() {
    for (int32_t i = 0; i < kTableSize; i++) {
        _masses.emplace(i, -1.0f);
    }
}

void BPBlockRagDoll::initPartBlockTypes() {
    for (int32_t i = 0; i < kTableSize; i++) {
        _blockTypes.emplace(i, 0);
    }
}

void BPBlockRagDoll::initPartColours() {
    for (int32_t i = 0; i < kTableSize; i++) {
        GLKVector3 colour = kSkin;
        // Hips and hands take the cloth colour, feet the dark one, and the remaining parts the
        // skin colour. Because emplace keeps existing entries, a later cloth colour does not
        // replace one already in the table.
        if (i == 0 || i == 5 || i == 8) {
            colour = _clothColour;
        } else if (i == 11 || i == 14) {
            colour = kFootColour;
        }
        _colours.emplace(i, colour);
    }
}

bool BPBlockRagDoll::findPartVec3(int32_t index, const std::map<int32_t, GLKVector3> &table, GLKVector3 *out) const {
    return findInTable(index, kTableSize, table, out);
}

bool BPBlockRagDoll::findPartFloat(int32_t index, const std::map<int32_t, float> &table, float *out) const {
    return findInTable(index, kTableSize, table, out);
}

void BPBlockRagDoll::setPartVec3(int32_t index, std::map<int32_t, GLKVector3> &table, GLKVector3 value) {
    if (index >= 0 && index < kTableSize) {
        table[index] = value;
    }
}

void BPBlockRagDoll::setPartFloat(int32_t index, std::map<int32_t, float> &table, float value) {
    if (index >= 0 && index < kTableSize) {
        table[index] = value;
    }
}

void BPBlockRagDoll::setPartText(int32_t index, std::map<int32_t, std::string> &table, const char *text) {
    if (index < 0 || index >= kTableSize) {
        return;
    }
    // Null removes the entry, while an empty text is stored as an entry of its own.
    if (text == nullptr) {
        table.erase(index);
    } else {
        table[index] = text;
    }
}

// An index without an entry gives a zero size, and createBodyPart then makes no part for it.
GLKVector3 BPBlockRagDoll::getPartSize(int32_t index) const {
    GLKVector3 size = GLKVector3Make(0.0f, 0.0f, 0.0f);
    findPartVec3(index, _sizes, &size);
    return size;
}

// These setters change the tables only; parts that already exist keep their size and colour.
void BPBlockRagDoll::setPartSize(int32_t index, GLKVector3 size) { setPartVec3(index, _sizes, size); }
void BPBlockRagDoll::setPartColour(int32_t index, GLKVector3 colour) { setPartVec3(index, _colours, colour); }
void BPBlockRagDoll::setPartMass(int32_t index, float mass) { setPartFloat(index, _masses, mass); }

// The mass table is kept, but every part takes the block's volume mass.
float BPBlockRagDoll::getPartMass(int32_t /*index*/) const { return -1.0f; }

int32_t BPBlockRagDoll::getPartBlockType(int32_t index) const {
    if (index < 0 || index >= kTableSize) {
        return 0;
    }
    auto it = _blockTypes.find(index);
    return it != _blockTypes.end() ? it->second : 0;
}

GLKVector3 BPBlockRagDoll::getPartColour(int32_t index) const {
    GLKVector3 colour = kSkin;
    findPartVec3(index, _colours, &colour);
    return colour;
}

BPNode *BPBlockRagDoll::getPart(int32_t index) const {
    auto it = _parts.find(index);
    if (it == _parts.end() || !GLES2Object::isLiveObject(it->second.first, it->second.second)) {
        return nullptr;
    }
    return it->second.first;
}

BPNode *BPBlockRagDoll::getJointNode(int32_t jointId) const {
    auto it = _joints.find(jointId);
    if (it == _joints.end() || it->second.first == nullptr ||
        !GLES2Object::isLiveObject(it->second.first, it->second.second)) {
        return nullptr;
    }
    return it->second.first;
}

// Null also when the stored node is alive but is not a BPConstraint; getJointNode still returns
// such a node.
BPConstraint *BPBlockRagDoll::getJoint(int32_t jointId) const {
    return dynamic_cast<BPConstraint *>(getJointNode(jointId));
}

void BPBlockRagDoll::setJointNode(int32_t jointId, BPNode *node) {
    // Same lock as in removeRagDoll, since the joint table changes here.
    lockPoses();
    if (node == nullptr) {
        _joints.erase(jointId);
    } else {
        _joints[jointId] = {node, node->getObjectId()};
    }
    unlockPoses();
}

// The stand may be deleted by others, so code here asks this method rather than trusting the raw
// pointer.
BPBlockRagDoll::RagDollStand *BPBlockRagDoll::getStand() const {
    return _stand != nullptr && GLES2Object::isLiveObject(_stand, _standId) ? _stand : nullptr;
}

BPSpringConstraint *BPBlockRagDoll::getStandSpring() const {
    return _standSpring != nullptr && GLES2Object::isLiveObject(_standSpring, _standSpringId) ? _standSpring : nullptr;
}

// A missing part gives the origin, which a caller cannot tell from a part that really lies there.
GLKVector3 BPBlockRagDoll::getPartPosition(int32_t index) const {
    BPNode *part = getPart(index);
    return part != nullptr ? part->getPosition() : GLKVector3Make(0.0f, 0.0f, 0.0f);
}

GLKVector3 BPBlockRagDoll::getPartForward(int32_t index) const {
    BPNode *part = getPart(index);
    return part != nullptr ? GLKQuaternionRotateVector3(part->getRotation(), GLKVector3Make(0.0f, 0.0f, 1.0f))
                           : GLKVector3Make(0.0f, 0.0f, 1.0f);
}

GLKVector3 BPBlockRagDoll::getUpDirection() const {
    // Points from hips to head, so it tilts with the body. It has a meaning only while both parts
    // are alive and apart.
    return GLKVector3Normalize(GLKVector3Subtract(getPartPosition(2), getPartPosition(0)));
}

float BPBlockRagDoll::getLegLength() const {
    // Two leg halves, the foot and six joint radii: 1.25 + 1.25 + 0.5 + 0.75 = 3.75 at scale 1.
    return getPartSize(9).y + getPartSize(10).y + getPartSize(11).y + 6.0f * _jointRadius;
}

GLKVector3 BPBlockRagDoll::getOverallSize() const {
    const float r = _jointRadius;
    // Chest, both upper arms and four joint radii: 2 + 0.5 + 0.5 + 0.5 = 3.5 at scale 1.
    const float width = getPartSize(1).x + getPartSize(3).x + getPartSize(6).x + 4.0f * r;
    const float height = 2.0f * getPartSize(2).y + getPartSize(1).y + getPartSize(0).y + getPartSize(9).y +
                         getPartSize(10).y + getPartSize(11).y + 10.0f * r;
    const float depth = std::max(getPartSize(0).z, getPartSize(1).z);
    return GLKVector3Make(width, height, depth);
}

float BPBlockRagDoll::getTotalMass() const {
    float total = 0.0f;
    for (int32_t i = 0; i < kTableSize; i++) {
        total += getPartMass(i);
    }
    return total;
}

GLKVector3 BPBlockRagDoll::getStandingHipsPosition(GLKVector3 ground, GLKVector3 size) {
    // A temporary doll serves only as a size calculator; it creates no parts. For height 7.5 the
    // hips centre lands 3.75 + 0.5 = 4.25 above the ground. Sizes set on another doll are not
    // taken into account.
    BPBlockRagDoll doll(ground);
    doll.initDefaultDimensions();
    doll.computePartSizes(size);
    return GLKVector3Make(ground.x, ground.y + doll.getLegLength() + 0.5f * doll.getPartSize(0).y, ground.z);
}

// ---- building ----

void BPBlockRagDoll::createBodyParts() {
    // Each number is the first part of a three-part chain: head, the two upper legs, then the two
    // upper arms.
    for (int32_t first : {2, 9, 12, 3, 6}) {
        placeChain(first);
    }
    for (auto &entry : _parts) {
        if (GLES2Object::isLiveObject(entry.second.first, entry.second.second)) {
            // Replaces the doll's own filter on the parts. The mask 19 is 16 + 2 + 1, so it
            // includes the parts' own group 16. Set before the parts are added as children.
            entry.second.first->setCollisionFilter(16, 19);
        }
    }
    if (dynamic_cast<BPWorld *>(getWorld()) != nullptr) {
        // Children are added only after every part is in the table. Otherwise notifyChildSetUp
        // could not find a part's index, and checkComplete could take the first few parts for the
        // whole figure.
        for (auto &entry : _parts) {
            if (GLES2Object::isLiveObject(entry.second.first, entry.second.second)) {
                addChild(entry.second.first);
            }
        }
    }
}

void BPBlockRagDoll::placeChain(int32_t firstIndex) {
    // Reads the node's own stored position, which is where the hips centre goes. The doll's
    // getPosition would follow the stand or the hips part instead.
    const GLKVector3 p = GLES2Node::getPosition();
    const float h0 = getPartSize(0).y, h1 = getPartSize(1).y, h2 = getPartSize(2).y;
    const float w1 = getPartSize(1).x;
    GLKVector3 top;
    switch (firstIndex) {
    case 2: top = GLKVector3Make(p.x, p.y + 0.5f * h0 + h1 + h2, p.z); break;
    // Arms sit flush against the chest sides and hang from the height of its centre: at scale 1, x
    // is 1.25 and y is 1.5 from the hips centre. Chains 3 and 9 are on the positive x side, 6 and
    // 12 on the negative.
    case 3: top = GLKVector3Make(p.x + (w1 + getPartSize(3).x) / 2.0f, p.y + (h0 + h1) / 2.0f, p.z); break;
    case 6: top = GLKVector3Make(p.x - (w1 + getPartSize(6).x) / 2.0f, p.y + (h0 + h1) / 2.0f, p.z); break;
    case 9: top = GLKVector3Make(p.x + 0.5f * w1 - 0.75f * getPartSize(9).x, p.y - 0.5f * h0, p.z); break;
    case 12: top = GLKVector3Make(p.x - 0.5f * w1 + 0.75f * getPartSize(12).x, p.y - 0.5f * h0, p.z); break;
    default: return;
    }
    buildChain(firstIndex, top);
}

void BPBlockRagDoll::buildChain(int32_t firstIndex, GLKVector3 top) {
    // The spine runs head, chest, hips; the limbs run outward.
    int32_t chain[3];
    if (firstIndex == 2) {
        chain[0] = 2;
        chain[1] = 1;
        chain[2] = 0;
    } else {
        chain[0] = firstIndex;
        chain[1] = firstIndex + 1;
        chain[2] = firstIndex + 2;
    }
    float y = top.y;
    float previousHeight = 0.0f;
    for (int k = 0; k < 3; k++) {
        const float height = getPartSize(chain[k]).y;
        // The first box hangs half its height below the top, and each later one half of both
        // heights below the last, so boxes touch end to end. A leg starting at -0.5 with heights
        // 1.25, 1.25 and 0.5 gets centres at -1.125, -2.375 and -3.25.
        y -= k == 0 ? height / 2.0f : (previousHeight + height) / 2.0f;
        previousHeight = height;
        BPNode *node = createBodyPart(chain[k], GLKVector3Make(top.x, y, top.z));
        if (node != nullptr) {
            addPart(chain[k], node);
        }
    }
}

void BPBlockRagDoll::addPart(int32_t index, BPNode *node) { _parts[index] = {node, node->getObjectId()}; }

BPNode *BPBlockRagDoll::createBodyPart(int32_t index, GLKVector3 position) {
    const GLKVector3 size = getPartSize(index);
    // The negated comparisons reject zero, negative and NaN sides. The part is then left out of
    // the table, and the rest of the chain is still built.
    if (!(size.x > 0.0f) || !(size.y > 0.0f) || !(size.z > 0.0f)) {
        return nullptr;
    }
    const float mass = getPartMass(index);
    const int32_t type = getPartBlockType(index);
    const GLKVector3 colour = getPartColour(index);
    // Virtual, so a subclass can supply its own kind of block while size, colour and index are
    // still handled here.
    BPNode *node = newBodyPartBlock(type, position, size, colour, mass);
    if (node == nullptr) {
        return nullptr;
    }
    // A body that exists already gets its settings now; others as they are
    // built (notifyChildSetUp).
    if (BPConstraint::getRigidBody(node) != nullptr) {
        applyBodySettings(index, node);
    }
    node->setColor(colour.x, colour.y, colour.z, 1.0f);
    if (auto *part = dynamic_cast<BodyPartBlock *>(node)) {
        part->setPartIndex(index);
    }
    return node;
}

BPNode *BPBlockRagDoll::newBodyPartBlock(int32_t blockType, GLKVector3 position, GLKVector3 size, GLKVector3 colour,
                                         float mass) {
    auto *part = new BodyPartBlock(blockType, position, size, colour, mass, GLKVector2Make(1.0f, 1.0f));
    part->setPartIndex(-1);
    return part;
}

void BPBlockRagDoll::applyBodySettings(int32_t index, BPNode *node) {
    btRigidBody *body = BPConstraint::getRigidBody(node);
    if (body == nullptr) {
        return;
    }
    // Light linear but heavy angular damping calms spinning limbs. Bullet does not use the sleep
    // time and thresholds while deactivation is disabled, as requested just below.
    body->setDamping(0.05f, 0.85f);
    body->setDeactivationTime(0.8f);
    body->setSleepingThresholds(1.6f, 2.5f);
    if (auto *collision = dynamic_cast<BPCollisionBody *>(node)) {
        collision->forceActivationState(kRagDollNeverSleep);
    }
    // Feet follow _withStand, not whether a stand is alive: a stand passed in with the flag off
    // still leaves them with friction 1.
    if (index == 11 || index == 14) {
        // Joining the world writes the object's friction over the body's.
        const float friction = _withStand ? 0.0f : 1.0f;
        if (BPObject *object = node->getBPObject()) {
            object->setFriction(friction);
        }
        body->setFriction(friction);
    }
}

// Compares addresses without touching the stored nodes, so dead entries do no harm here; -1 means
// the node is not a part.
int32_t BPBlockRagDoll::partIndexOf(const GLES2Node *node) const {
    for (const auto &entry : _parts) {
        if (entry.second.first == node) {
            return entry.first;
        }
    }
    return -1;
}

void BPBlockRagDoll::notifyChildSetUp(GLES2Node *child) {
    BPNodeGroup::notifyChildSetUp(child);
    // The library joint exists only once the spring is set up.
    if (child != nullptr && child == getStandSpring()) {
        _standSpring->setBreakingImpulseThreshold(1000.0f);
        return;
    }
    // Joints and other children without a rigid body do not count towards completion.
    if (dynamic_cast<BPRigidBody *>(child) == nullptr) {
        return;
    }
    _setUpChildren.insert(child);
    // The stand grips the ground while the feet slide. Friction goes to both the object and the
    // body, for the same reason as with the feet.
    if (child == getStand()) {
        if (BPObject *object = _stand->getBPObject()) {
            object->setFriction(1.0f);
        }
        _stand->setFriction(1.0f);
    }
    const int32_t index = partIndexOf(child);
    if (index >= 0) {
        applyBodySettings(index, static_cast<BPNode *>(child));
    }
    checkComplete();
}

void BPBlockRagDoll::checkComplete() {
    // Every built part, and the stand when it is a child of the doll, must
    // have reported.
    for (const auto &entry : _parts) {
        // This runs after each body's report, so it returns early until the last part is in.
        if (_setUpChildren.count(entry.second.first) == 0) {
            return;
        }
    }
    RagDollStand *stand = getStand();
    // A stand under another parent does not hold up the joints, but the spring below still waits
    // until that stand has been recorded here.
    const bool standChild = stand != nullptr && stand->getParent() == this;
    if (standChild && _setUpChildren.count(stand) == 0) {
        return;
    }
    // The empty table keeps later reports from creating the joints twice; the check for a live
    // spring does the same for the stand.
    if (_joints.empty()) {
        createJoints(_jointParameter);
    }
    BPNode *hips = getPart(0);
    if (hips != nullptr && stand != nullptr && getStandSpring() == nullptr && _setUpChildren.count(hips) != 0 &&
        _setUpChildren.count(stand) != 0) {
        connectStand(stand, hips);
    }
}

// ---- transform ----

GLKVector3 BPBlockRagDoll::getPosition() const {
    // The best available source wins: the spring, then the stand, then the hips, and before
    // anything is built the node's stored position.
    RagDollStand *stand = getStand();
    BPSpringConstraint *spring = getStandSpring();
    if (stand != nullptr && spring != nullptr) {
        return spring->getPosition();
    }
    if (stand != nullptr) {
        return stand->getPosition();
    }
    if (BPNode *hips = getPart(0)) {
        return hips->getPosition();
    }
    return GLES2Node::getPosition();
}

GLKQuaternion BPBlockRagDoll::getRotation() const {
    if (RagDollStand *stand = getStand()) {
        return stand->getRotation();
    }
    if (BPNode *hips = getPart(0)) {
        return hips->getRotation();
    }
    return GLKQuaternionIdentity;
}

void BPBlockRagDoll::setPosition(float x, float y, float z) {
    // Only the stand is moved, and its spring has to pull the hips along. Without a stand the call
    // does nothing, and the node's stored position stays as it was.
    if (RagDollStand *stand = getStand()) {
        stand->setPosition(x, y, z);
    }
}

void BPBlockRagDoll::setRotation(GLKQuaternion rotation) {
    if (RagDollStand *stand = getStand()) {
        stand->setRotation(rotation);
    }
}

void BPBlockRagDoll::rotate(GLKQuaternion rotation) {
    if (RagDollStand *stand = getStand()) {
        stand->rotate(rotation);
    }
}

void BPBlockRagDoll::translateStand(GLKVector3 delta) {
    if (RagDollStand *stand = getStand()) {
        stand->setPosition(GLKVector3Add(stand->getPosition(), delta));
    }
}

void BPBlockRagDoll::rotateStandY(float angle) {
    if (RagDollStand *stand = getStand()) {
        // A turn about the Y axis in radians: a quarter turn gives about (0, 0.707, 0, 0.707).
        stand->rotate(GLKQuaternionMake(0.0f, std::sin(angle / 2.0f), 0.0f, std::cos(angle / 2.0f)));
    }
}

float BPBlockRagDoll::getRotationAngle() const { return GLKQuaternionAngle(getRotation()); }

float BPBlockRagDoll::getHeadingTo(GLKVector3 point) const {
    GLKVector3 d = GLKVector3Subtract(point, getPosition());
    // Height is dropped, so the result is an angle in the ground plane from world +Z, not from
    // where the doll faces. It is positive towards +X: an offset of (-1, 5, 1) gives about -0.785.
    // A point straight above or below gives 0.
    d.y = 0.0f;
    const float length = GLKVector3Length(d);
    if (!(length > 0.0f)) {
        return 0.0f;
    }
    // Rounding can push the quotient just past 1, where acos would return NaN.
    const float angle = std::acos(std::clamp(d.z / length, -1.0f, 1.0f));
    return d.x < 0.0f ? -angle : angle;
}

GLKVector3 BPBlockRagDoll::getFacingDirection() const {
    return getPlaneDirection(GLKVector3Make(0.0f, 1.0f, 0.0f), GLKVector3Make(0.0f, 0.0f, 1.0f));
}

float BPBlockRagDoll::getAngleX() const {
    return getAngleAroundAxis(GLKVector3Make(1.0f, 0.0f, 0.0f), GLKVector3Make(0.0f, 0.0f, 1.0f));
}

float BPBlockRagDoll::getAngleY() const {
    return getAngleAroundAxis(GLKVector3Make(0.0f, 1.0f, 0.0f), GLKVector3Make(0.0f, 0.0f, 1.0f));
}

float BPBlockRagDoll::getAngleZ() const {
    // The Z angle is measured from +Y, because an axis cannot serve as its own reference
    // direction.
    return getAngleAroundAxis(GLKVector3Make(0.0f, 0.0f, 1.0f), GLKVector3Make(0.0f, 1.0f, 0.0f));
}

// Right-handed about the axis, through the stand.
float BPBlockRagDoll::getAngleAroundAxis(GLKVector3 axis, GLKVector3 reference) const {
    RagDollStand *stand = getStand();
    // Without a stand the angle is 0, the same as for an unturned one.
    return stand != nullptr ? stand->getRotationAngle(axis, reference) : 0.0f;
}

GLKVector3 BPBlockRagDoll::getPlaneDirection(GLKVector3 axis, GLKVector3 vector) const {
    RagDollStand *stand = getStand();
    return stand != nullptr ? stand->getPlaneDirection(axis, vector) : GLKVector3Make(0.0f, 0.0f, 0.0f);
}

// ---- update and drawing ----

void BPBlockRagDoll::update(GLES2Renderer *renderer, float timeStep) {
    // Switching updates off stops the children's updates as well as the poses.
    if (!_updateEnabled) {
        return;
    }
    BPNodeGroup::update(renderer, timeStep);
    playPoses();
}

void BPBlockRagDoll::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    GLES2World *world = getWorld();
    // With sorted drawing on, this call draws none of the parts, joints or stand.
    if (world != nullptr && world->isSortedDrawEnabled()) {
        return;
    }
    drawParts(renderer, parentMatrix);
    drawJoints(renderer, parentMatrix);
    if (RagDollStand *stand = getStand()) {
        stand->drawGL(renderer, parentMatrix);
    }
}

void BPBlockRagDoll::drawParts(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    for (auto &entry : _parts) {
        if (GLES2Object::isLiveObject(entry.second.first, entry.second.second)) {
            entry.second.first->drawGL(renderer, parentMatrix);
        }
    }
}

void BPBlockRagDoll::drawJoints(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    for (auto &entry : _joints) {
        // Looked up again by id, because getJoint checks both that the node is alive and that it
        // is a constraint.
        if (BPConstraint *joint = getJoint(entry.first)) {
            joint->drawGL(renderer, parentMatrix);
        }
    }
}
