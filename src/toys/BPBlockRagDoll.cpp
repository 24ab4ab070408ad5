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
constexpr int32_t kRagDollNeverSleep = 4;
constexpr double kEpsilon = 1.1920928955078125e-07;
// The stand collides with group 1 and with the static ground, which the
// library files under its static filter (2) when it has no group of its own.
constexpr int16_t kStandGroup = 32;
constexpr int16_t kStandMask = 1 | 2;
const GLKVector3 kSkin = {{0.9f, 0.75f, 0.63f}};
const GLKVector3 kFootColour = {{0.2f, 0.2f, 0.2f}};

// Body parts A and B of each joint.
const int32_t kJointParts[14][2] = {{0, 1},  {1, 2},  {1, 3},   {3, 4},   {4, 5},   {1, 6},   {6, 7},
                                    {7, 8},  {0, 9},  {9, 10},  {10, 11}, {0, 12},  {12, 13}, {13, 14}};
const int32_t kJointOrder[14] = {1, 9, 12, 10, 13, 3, 6, 4, 7, 0, 2, 5, 8, 11};

// Control index -> joint, axis (0 x, 1 y, 2 z), sign.
struct Control {
    int32_t joint;
    int32_t axis;
    float sign;
};
const Control kControls[29] = {
    {1, 0, -1}, {1, 0, 1},  {1, 1, -1}, {1, 1, 1},  {1, 2, 1},  {1, 2, -1}, {0, 0, 1},  {0, 2, 1},
    {0, 1, 1},  {2, 1, -1}, {2, 2, -1}, {2, 0, -1}, {5, 1, -1}, {5, 2, 1},  {5, 0, 1},  {3, 0, 1},
    {6, 0, 1},  {4, 0, 1},  {7, 0, 1},  {8, 0, 1},  {8, 2, -1}, {8, 1, -1}, {11, 0, 1}, {11, 2, 1},
    {11, 1, 1}, {9, 0, 1},  {12, 0, 1}, {10, 0, 1}, {13, 0, 1}};

GLKQuaternion ragDollQX(float a) { return GLKQuaternionMakeWithAngleAndAxis(a, 1.0f, 0.0f, 0.0f); }
GLKQuaternion qY(float a) { return GLKQuaternionMakeWithAngleAndAxis(a, 0.0f, 1.0f, 0.0f); }
GLKQuaternion qZ(float a) { return GLKQuaternionMakeWithAngleAndAxis(a, 0.0f, 0.0f, 1.0f); }
GLKQuaternion mul(GLKQuaternion a, GLKQuaternion b) { return GLKQuaternionMultiply(a, b); }

void ragDollSetVector(float *target, GLKVector3 v) {
    target[0] = v.x;
    target[1] = v.y;
    target[2] = v.z;
}

GLKVector3 worldSize(const BPNode *node) {
    GLKVector3 centre, size;
    if (!node->getWorldBounds(&centre, &size, nullptr)) {
        return GLKVector3Make(0.0f, 0.0f, 0.0f);
    }
    return size;
}

bool isZero(double value) { return std::fabs(value) < kEpsilon; }

// The value of a table index below `size` that the table holds.
template <class T> bool findInTable(int32_t index, int32_t size, const std::map<int32_t, T> &table, T *out) {
    if (index < 0 || index >= size) {
        return false;
    }
    auto it = table.find(index);
    if (it == table.end()) {
        return false;
    }
    *out = it->second;
    return true;
}

} // namespace

// ---- parts and stand ----

BPBlockRagDoll::BodyPartBlock::BodyPartBlock(int32_t blockType, GLKVector3 position, GLKVector3 size,
                                             GLKVector3 colour, float mass, GLKVector2 extraParameters)
    : BPBlock(blockType, position, size, colour, mass, extraParameters) {}

BPBlockRagDoll::RagDollStand::RagDollStand(int32_t blockType, GLKVector3 position, GLKVector3 size, float mass,
                                           GLKVector2 extraParameters)
    : BPBlock(blockType, position, size, GLKVector3Make(0.0f, 1.0f, 0.0f), mass, extraParameters) {
    setColor(0.0f, 1.0f, 0.0f, 1.0f);
}

void BPBlockRagDoll::RagDollStand::setupOnGLThread() {
    BPBlock::setupOnGLThread();
    setVisible(false);
}

// ---- life cycle ----

BPBlockRagDoll::BPBlockRagDoll(bool withStand, int16_t collisionGroup, int16_t collisionMask, RagDollStand *stand,
                               GLKVector3 position, GLKVector3 size, GLKVector3 clothColour, float jointParameter)
    : BPNodeGroup(position, GLKQuaternionIdentity, 1.0f) {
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
    initDefaultDimensions();
    computePartSizes(size);
}

BPBlockRagDoll::BPBlockRagDoll(GLKVector3 position) : BPNodeGroup(position, GLKQuaternionIdentity, 1.0f) {
    resetNode();
}

BPBlockRagDoll::~BPBlockRagDoll() {
    removeRagDoll();
    removeAllChildren();
}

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
    if (!_parts.empty() || !_joints.empty()) {
        CMisc::Output("Error aleady called BPBlockRagDoll::initRagDoll\n");
        return;
    }
    _clothColour = clothColour;
    computePartSizes(size);
    initPartMasses();
    initPartBlockTypes();
    initPartColours();
    prepareParts();
    if (_parts.empty()) {
        createBodyParts();
    }
    if (!withStand) {
        return;
    }
    if (getStand() == nullptr) {
        createStand();
    }
    // The feet slide on the ground while the stand carries the figure; their
    // friction is set as their bodies are built (applyBodySettings).
}

void BPBlockRagDoll::removeRagDoll() {
    removeAllAttachments();
    BPWorld *world = dynamic_cast<BPWorld *>(getWorld());
    lockPoses();
    if (world != nullptr) {
        for (auto &entry : _parts) {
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
    const float s = d.referenceHeight != 0.0f ? size.y / d.referenceHeight : 0.0f;
    auto scaled = [s](GLKVector3 v) { return GLKVector3MultiplyScalar(v, s); };
    const GLKVector3 arm = GLKVector3Make(d.arm.x * s, d.arm.y * 0.5f * s, d.arm.z * s);
    const GLKVector3 leg = GLKVector3Make(d.leg.x * s, d.leg.y * 0.5f * s, d.leg.z * s);
    const GLKVector3 hand = scaled(d.hand);
    const GLKVector3 foot = scaled(d.foot);
    const GLKVector3 sizes[kTableSize] = {scaled(d.hips), scaled(d.chest), scaled(d.head), arm, arm, hand, arm,
                                          arm,           hand,           leg,           leg, foot, leg, leg,
                                          foot,          leg,            leg,           foot, leg,  leg, foot};
    for (int32_t i = 0; i < kTableSize; i++) {
        if (_sizes.find(i) == _sizes.end()) {
            _sizes[i] = sizes[i];
        }
    }
    const GLKVector3 upperArm = _sizes[3];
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
    if (text == nullptr) {
        table.erase(index);
    } else {
        table[index] = text;
    }
}

GLKVector3 BPBlockRagDoll::getPartSize(int32_t index) const {
    GLKVector3 size = GLKVector3Make(0.0f, 0.0f, 0.0f);
    findPartVec3(index, _sizes, &size);
    return size;
}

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

BPConstraint *BPBlockRagDoll::getJoint(int32_t jointId) const {
    return dynamic_cast<BPConstraint *>(getJointNode(jointId));
}

void BPBlockRagDoll::setJointNode(int32_t jointId, BPNode *node) {
    lockPoses();
    if (node == nullptr) {
        _joints.erase(jointId);
    } else {
        _joints[jointId] = {node, node->getObjectId()};
    }
    unlockPoses();
}

BPBlockRagDoll::RagDollStand *BPBlockRagDoll::getStand() const {
    return _stand != nullptr && GLES2Object::isLiveObject(_stand, _standId) ? _stand : nullptr;
}

BPSpringConstraint *BPBlockRagDoll::getStandSpring() const {
    return _standSpring != nullptr && GLES2Object::isLiveObject(_standSpring, _standSpringId) ? _standSpring
                                                                                                : nullptr;
}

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
    return GLKVector3Normalize(GLKVector3Subtract(getPartPosition(2), getPartPosition(0)));
}

float BPBlockRagDoll::getLegLength() const {
    return getPartSize(9).y + getPartSize(10).y + getPartSize(11).y + 6.0f * _jointRadius;
}

GLKVector3 BPBlockRagDoll::getOverallSize() const {
    const float r = _jointRadius;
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
    BPBlockRagDoll doll(ground);
    doll.initDefaultDimensions();
    doll.computePartSizes(size);
    return GLKVector3Make(ground.x, ground.y + doll.getLegLength() + 0.5f * doll.getPartSize(0).y, ground.z);
}

// ---- building ----

void BPBlockRagDoll::createBodyParts() {
    for (int32_t first : {2, 9, 12, 3, 6}) {
        placeChain(first);
    }
    for (auto &entry : _parts) {
        if (GLES2Object::isLiveObject(entry.second.first, entry.second.second)) {
            entry.second.first->setCollisionFilter(16, 19);
        }
    }
    if (dynamic_cast<BPWorld *>(getWorld()) != nullptr) {
        for (auto &entry : _parts) {
            if (GLES2Object::isLiveObject(entry.second.first, entry.second.second)) {
                addChild(entry.second.first);
            }
        }
    }
}

void BPBlockRagDoll::placeChain(int32_t firstIndex) {
    const GLKVector3 p = GLES2Node::getPosition();
    const float h0 = getPartSize(0).y, h1 = getPartSize(1).y, h2 = getPartSize(2).y;
    const float w1 = getPartSize(1).x;
    GLKVector3 top;
    switch (firstIndex) {
    case 2: top = GLKVector3Make(p.x, p.y + 0.5f * h0 + h1 + h2, p.z); break;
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
    if (!(size.x > 0.0f) || !(size.y > 0.0f) || !(size.z > 0.0f)) {
        return nullptr;
    }
    const float mass = getPartMass(index);
    const int32_t type = getPartBlockType(index);
    const GLKVector3 colour = getPartColour(index);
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
    body->setDamping(0.05f, 0.85f);
    body->setDeactivationTime(0.8f);
    body->setSleepingThresholds(1.6f, 2.5f);
    if (auto *collision = dynamic_cast<BPCollisionBody *>(node)) {
        collision->forceActivationState(kRagDollNeverSleep);
    }
    if (index == 11 || index == 14) {
        // Joining the world writes the object's friction over the body's.
        const float friction = _withStand ? 0.0f : 1.0f;
        if (BPObject *object = node->getBPObject()) {
            object->setFriction(friction);
        }
        body->setFriction(friction);
    }
}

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
    if (dynamic_cast<BPRigidBody *>(child) == nullptr) {
        return;
    }
    _setUpChildren.insert(child);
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
        if (_setUpChildren.count(entry.second.first) == 0) {
            return;
        }
    }
    RagDollStand *stand = getStand();
    const bool standChild = stand != nullptr && stand->getParent() == this;
    if (standChild && _setUpChildren.count(stand) == 0) {
        return;
    }
    if (_joints.empty()) {
        createJoints(_jointParameter);
    }
    BPNode *hips = getPart(0);
    if (hips != nullptr && stand != nullptr && getStandSpring() == nullptr && _setUpChildren.count(hips) != 0 &&
        _setUpChildren.count(stand) != 0) {
        connectStand(stand, hips);
    }
}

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
        pa = GLKVector3Make(a.x / 2.0f + r, a.y / 2.0f - b.x, 0.0f);
        pb = GLKVector3Make(-(b.x / 2.0f + r), b.y / 2.0f, 0.0f);
        break;
    case 5:
        pa = GLKVector3Make(-(a.x / 2.0f + r), a.y / 2.0f - b.x, 0.0f);
        pb = GLKVector3Make(b.x / 2.0f + r, b.y / 2.0f, 0.0f);
        break;
    case 8:
        pa = GLKVector3Make(a.x / 2.0f - b.x / 2.0f, -a.y / 2.0f - r, 0.0f);
        pb = GLKVector3Make(0.0f, b.y / 2.0f + r, 0.0f);
        break;
    case 11:
        pa = GLKVector3Make(-(a.x / 2.0f - b.x / 2.0f), -a.y / 2.0f - r, 0.0f);
        pb = GLKVector3Make(0.0f, b.y / 2.0f + r, 0.0f);
        break;
    case 10:
    case 13: {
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
        const float x = jointId == 9 || jointId == 12 ? -1.0f : 1.0f;
        ragDollSetVector(&frame.values[8], GLKVector3Make(x, 0.0f, 0.0f));
        ragDollSetVector(&frame.values[11], GLKVector3Make(x, 0.0f, 0.0f));
    } else if (kind == 3) {
        std::fill(&frame.values[8], &frame.values[14], 0.0f);
    }
}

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

BPConstraint *BPBlockRagDoll::createJoint(int32_t jointId, float /*jointParameter*/) {
    if (jointId < 0 || jointId >= kJointCount) {
        return nullptr;
    }
    return createConstraint(jointId, getPart(kJointParts[jointId][0]), getPart(kJointParts[jointId][1]));
}

BPConstraint *BPBlockRagDoll::createConstraint(int32_t jointId, BPNode *bodyA, BPNode *bodyB) {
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
    stand->setCollisionFilter(kStandGroup, kStandMask);
    const GLKVector3 s = worldSize(stand);
    const GLKVector3 p = worldSize(part);
    const float leg = getLegLength();
    BPConstraintFrameParam frame;
    BPConstraint::initFrameParam(frame, 4);
    ragDollSetVector(&frame.values[0], GLKVector3Make(0.0f, leg - s.y / 2.0f, 0.0f));
    ragDollSetVector(&frame.values[3], GLKVector3Make(0.0f, -p.y / 2.0f, 0.0f));
    BPConstraintLimitParam limit;
    BPConstraint::initLimitParam(limit, 4);
    std::fill(&limit.values[1], &limit.values[13], 0.0f);
    limit.values[0] = 394.78f;
    limit.values[13] = 100.0f;
    auto *spring = new BPSpringConstraint(stand, part, frame, limit);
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
        spring->setBreakingImpulseThreshold(0.0f);
        if (world != nullptr) {
            world->removeNode(spring);
        }
    }
    _stand = nullptr;
    _standId = 0;
    _standSpring = nullptr;
    _standSpringId = 0;
}

// ---- transform ----

GLKVector3 BPBlockRagDoll::getPosition() const {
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
        stand->rotate(GLKQuaternionMake(0.0f, std::sin(angle / 2.0f), 0.0f, std::cos(angle / 2.0f)));
    }
}

float BPBlockRagDoll::getRotationAngle() const { return GLKQuaternionAngle(getRotation()); }

float BPBlockRagDoll::getHeadingTo(GLKVector3 point) const {
    GLKVector3 d = GLKVector3Subtract(point, getPosition());
    d.y = 0.0f;
    const float length = GLKVector3Length(d);
    if (!(length > 0.0f)) {
        return 0.0f;
    }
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
    return getAngleAroundAxis(GLKVector3Make(0.0f, 0.0f, 1.0f), GLKVector3Make(0.0f, 1.0f, 0.0f));
}

// Right-handed about the axis, through the stand.
float BPBlockRagDoll::getAngleAroundAxis(GLKVector3 axis, GLKVector3 reference) const {
    RagDollStand *stand = getStand();
    return stand != nullptr ? stand->getRotationAngle(axis, reference) : 0.0f;
}

GLKVector3 BPBlockRagDoll::getPlaneDirection(GLKVector3 axis, GLKVector3 vector) const {
    RagDollStand *stand = getStand();
    return stand != nullptr ? stand->getPlaneDirection(axis, vector) : GLKVector3Make(0.0f, 0.0f, 0.0f);
}

// ---- update and drawing ----

void BPBlockRagDoll::update(GLES2Renderer *renderer, float timeStep) {
    if (!_updateEnabled) {
        return;
    }
    BPNodeGroup::update(renderer, timeStep);
    playPoses();
}

void BPBlockRagDoll::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    GLES2World *world = getWorld();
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
        if (BPConstraint *joint = getJoint(entry.first)) {
            joint->drawGL(renderer, parentMatrix);
        }
    }
}

// ---- joint commands ----

void BPBlockRagDoll::addJointMotorCommand(bool replace, const PoseCommand &command) {
    BPNode *node = getJointNode(command.jointId);
    if (node == nullptr) {
        return;
    }
    BPConstraint *joint = dynamic_cast<BPConstraint *>(node);
    if (joint == nullptr) {
        CMisc::Output("==Error BPBlockRagDoll::addJointMotorCommand\n");
        return;
    }
    joint->addRotationCommand(command.mode, replace, command.target, command.duration, command.hold, command.value);
}

void BPBlockRagDoll::setJointMotorAxisAngle(int32_t jointId, bool replace, GLKVector3 axis, float degrees,
                                            float duration, float hold, float motorValue) {
    BPConstraint *joint = getJoint(jointId);
    if (joint == nullptr) {
        return;
    }
    joint->addAxisAngleCommand(0, replace, axis, degrees * 0.017453292519943295, duration, hold, motorValue);
}

float BPBlockRagDoll::quaternionAngle(GLKQuaternion q) { return 2.0f * std::acos(std::clamp(q.w, -1.0f, 1.0f)); }

GLKVector3 BPBlockRagDoll::quaternionAxis(GLKQuaternion q) {
    const float sine = std::sin(quaternionAngle(q) / 2.0f);
    if (sine == 0.0f) {
        return GLKVector3Make(0.0f, 0.0f, 0.0f);
    }
    return GLKVector3Make(q.x / sine, q.y / sine, q.z / sine);
}

void BPBlockRagDoll::clearJointCommands(int32_t jointId) {
    if (BPConstraint *joint = getJoint(jointId)) {
        joint->clearMotorCommands();
    }
}

void BPBlockRagDoll::setJointMotorEnabled(int32_t jointId, bool on) {
    if (BPConstraint *joint = getJoint(jointId)) {
        joint->clearMotorCommands();
        joint->setMotorEnabled(on);
    }
}

bool BPBlockRagDoll::hasJointCommands() const {
    for (int32_t id = 0; id < 20; id++) {
        BPConstraint *joint = getJoint(id);
        if (joint != nullptr && joint->hasMotorCommands()) {
            return true;
        }
    }
    return false;
}

void BPBlockRagDoll::clearAllJointCommands() {
    for (int32_t id = 0; id < 20; id++) {
        if (BPConstraint *joint = getJoint(id)) {
            joint->clearMotorCommands();
        }
    }
}

void BPBlockRagDoll::driveControl(int32_t index, bool replace, float degrees, float duration, float hold) {
    if (index < 0 || index >= 29) {
        return;
    }
    const Control &c = kControls[index];
    GLKVector3 axis = GLKVector3Make(0.0f, 0.0f, 0.0f);
    axis.v[c.axis] = 1.0f;
    setJointMotorAxisAngle(c.joint, replace, axis, c.sign * degrees, duration, hold, _motorValue);
}

// ---- poses ----

void BPBlockRagDoll::makePose(int32_t poseType, std::vector<PoseCommand> &commands, float duration) const {
    commands.clear();
    if (poseType == 0) {
        return;
    }
    for (int32_t id = 0; id < 20; id++) {
        if (getJointNode(id) == nullptr) {
            continue;
        }
        PoseCommand command;
        command.jointId = id;
        command.mode = poseType == 36 ? 2 : 0;
        command.target = GLKQuaternionIdentity;
        command.duration = duration;
        command.hold = 0.0f;
        command.value = _motorValue;
        commands.push_back(command);
    }
    const size_t count = commands.size();
    auto set = [&](size_t entry, GLKQuaternion q) {
        if (entry < count) {
            commands[entry].target = q;
        }
    };
    auto target = [&](size_t entry) { return entry < count ? commands[entry].target : GLKQuaternionIdentity; };
    auto halve = [&](size_t entry) {
        if (entry < count) {
            commands[entry].duration = duration * 0.5f;
        }
    };
    const float B = 0.5235988f, C = 0.7853982f, D = 1.0471976f, E = 1.4922565f, F = 2.3561945f, G = 2.984513f;
    auto elbows = [&]() {
        set(3, ragDollQX(E));
        set(6, ragDollQX(E));
        halve(3);
        halve(6);
    };
    auto pose23 = [&]() {
        elbows();
        set(2, ragDollQX(-C));
        set(5, ragDollQX(-C));
    };
    auto legs26 = [&]() {
        set(8, ragDollQX(B));
        set(11, ragDollQX(-B));
    };
    auto legs27 = [&]() {
        set(8, ragDollQX(-B));
        set(11, ragDollQX(B));
    };
    auto pose24 = [&]() {
        pose23();
        set(2, mul(target(2), ragDollQX(D)));
        set(5, mul(target(5), ragDollQX(-B)));
    };
    auto pose25 = [&]() {
        pose23();
        set(2, mul(target(2), ragDollQX(-B)));
        set(5, mul(target(5), ragDollQX(D)));
    };
    switch (poseType) {
    case 3: set(2, ragDollQX(E)); set(5, ragDollQX(E)); break;
    case 4: set(2, ragDollQX(F)); set(5, ragDollQX(F)); break;
    case 5: set(2, ragDollQX(C)); set(5, ragDollQX(C)); break;
    case 6: set(2, ragDollQX(G)); set(5, ragDollQX(G)); break;
    case 7: set(2, qZ(-E)); set(5, qZ(E)); break;
    case 8: set(2, qZ(-F)); set(5, qZ(F)); break;
    case 9: set(2, qZ(-C)); set(5, qZ(C)); break;
    case 10:
        elbows();
        set(2, mul(mul(qZ(-E), qY(B)), ragDollQX(-E)));
        set(5, mul(mul(qZ(E), qY(-B)), ragDollQX(-E)));
        break;
    case 11:
        elbows();
        set(2, ragDollQX(E));
        set(5, ragDollQX(E));
        break;
    case 12:
    case 23: pose23(); break;
    case 13: set(8, qZ(-B)); set(11, qZ(B)); break;
    case 14:
        set(8, mul(qY(-E), qZ(-C)));
        set(11, mul(qY(E), qZ(C)));
        set(9, ragDollQX(E));
        set(12, ragDollQX(E));
        break;
    case 15:
        set(8, ragDollQX(D));
        set(11, ragDollQX(D));
        set(9, ragDollQX(E));
        set(12, ragDollQX(E));
        break;
    case 16: set(0, ragDollQX(-B)); set(2, ragDollQX(E)); set(5, ragDollQX(E)); break;
    case 17: set(0, ragDollQX(B)); set(2, ragDollQX(G)); set(5, ragDollQX(G)); break;
    case 18: set(0, qZ(B)); set(2, qZ(-F)); set(5, qZ(F)); break;
    case 20: set(0, qY(-C)); set(2, ragDollQX(E)); set(5, ragDollQX(E)); break;
    case 21: set(0, qY(C)); set(2, ragDollQX(E)); set(5, ragDollQX(E)); break;
    case 22: set(8, ragDollQX(E)); set(11, ragDollQX(E)); break;
    case 24: pose24(); break;
    case 25: pose25(); break;
    case 26:
    case 32: legs26(); break;
    case 27:
    case 33: legs27(); break;
    case 28: pose24(); legs27(); break;
    case 29: pose25(); legs26(); break;
    case 30: set(2, ragDollQX(C)); set(5, ragDollQX(-C)); break;
    case 31: set(2, ragDollQX(-C)); set(5, ragDollQX(C)); break;
    case 34: set(2, ragDollQX(C)); set(5, ragDollQX(-C)); legs27(); break;
    case 35: set(2, ragDollQX(-C)); set(5, ragDollQX(C)); legs26(); break;
    default: break;
    }
}

void BPBlockRagDoll::applyPose(int32_t poseType, int32_t repeat, bool replace, float duration, float hold) {
    std::vector<PoseCommand> commands;
    makePose(poseType, commands, duration);
    queuePose(commands, repeat, replace, duration, hold);
}

void BPBlockRagDoll::queuePose(const std::vector<PoseCommand> &commands, int32_t repeat, bool replace,
                               float duration, float hold) {
    PoseRecord record;
    record.duration = duration;
    record.hold = hold;
    record.repeat = repeat;
    record.commands = commands;
    queuePose(record, replace);
}

void BPBlockRagDoll::queuePose(const PoseRecord &record, bool replace) {
    lockPoses();
    if (replace) {
        _poseQueue.clear();
        clearAllJointCommands();
    }
    _poseQueue.push_back(record);
    _poseQueue.back().start = 0.0;
    _poseQueue.back().end = 0.0;
    unlockPoses();
}

void BPBlockRagDoll::relax(bool keep) {
    if (!keep) {
        applyPose(36, 0, true, 0.0f, 0.0f);
    }
}

void BPBlockRagDoll::playDemoPoses() {
    for (int32_t type = 0; type <= 36; type++) {
        applyPose(type, 0, false, 1.0f, 0.0f);
    }
    applyPose(1, 0, false, 3.0f, 3.0f);
}

void BPBlockRagDoll::clearPoseQueue() {
    lockPoses();
    _poseQueue.clear();
    clearAllJointCommands();
    unlockPoses();
}

void BPBlockRagDoll::playPoses() {
    lockPoses();
    if (!_poseQueue.empty()) {
        const double now = getElapsedTime();
        PoseRecord &pose = _poseQueue.front();
        if (isZero(pose.start)) {
            pose.start = now;
            for (const PoseCommand &command : pose.commands) {
                addJointMotorCommand(false, command);
            }
        } else if (isZero(pose.end)) {
            if (now - pose.start >= pose.duration) {
                pose.end = now;
            }
        } else if (pose.repeat == 0) {
            if (isZero(pose.hold) || now - pose.end > pose.hold) {
                _poseQueue.erase(_poseQueue.begin());
            }
        } else {
            if (pose.repeat > 0) {
                pose.repeat--;
            }
            pose.start = 0.0;
            pose.end = 0.0;
        }
    }
    unlockPoses();
}

size_t BPBlockRagDoll::getPoseQueueSize() {
    lockPoses();
    const size_t size = _poseQueue.size();
    unlockPoses();
    return size;
}

std::vector<BPBlockRagDoll::PoseRecord> BPBlockRagDoll::getPoseQueue() {
    lockPoses();
    std::vector<PoseRecord> copy = _poseQueue;
    unlockPoses();
    return copy;
}

// ---- locks and movements ----

void BPBlockRagDoll::lock() { _dollMutex.lock(); }
void BPBlockRagDoll::unlock() { _dollMutex.unlock(); }
void BPBlockRagDoll::lockPoses() { _poseMutex.lock(); }
void BPBlockRagDoll::unlockPoses() { _poseMutex.unlock(); }

void BPBlockRagDoll::queueMovement(const MovementRecord &record, bool replace) {
    MovementRecord copy = record;
    copy.start = 0.0;
    copy.end = 0.0;
    lock();
    if (replace) {
        removeHipsMotions();
        _movementQueue.clear();
    }
    _movementQueue.push_back(copy);
    unlock();
}

void BPBlockRagDoll::clearMovementQueue() {
    lock();
    removeHipsMotions();
    _movementQueue.clear();
    unlock();
}

void BPBlockRagDoll::removeHipsMotions() {
    if (BPNode *hips = getPart(0)) {
        BPPositionAttachment::removePositionAttachments(hips);
        BPPositionAttachment::removeRotationAttachments(hips);
    }
}

void BPBlockRagDoll::processMovementQueue() {
    lock();
    unlock();
}

size_t BPBlockRagDoll::getMovementQueueSize() {
    lock();
    const size_t size = _movementQueue.size();
    unlock();
    return size;
}
