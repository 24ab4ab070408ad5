/*
 * Turns a list of primitive parts into one vertex buffer for drawing and one Bullet compound shape
 * with a rigid body. Set-up runs in a fixed order: a new buffer name, the vertices with their
 * colour markers, the shape, then the body, whose mass may depend on the volume summed while the
 * shape was built. Drawing later looks up each marker's range in the buffer by name and keeps the
 * result until the buffer changes. The part list survives a reset, so set-up can be run again from
 * it.
 */
#include "toys/BPCompoundBlock.h"

#include "physics/BPMotionState.h"
#include "physics/BPObject.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "geometry/CGLESCapsule.h"
#include "geometry/CGLESCone.h"
#include "geometry/CGLESCube.h"
#include "geometry/CGLESCylinder.h"
#include "geometry/CGLESSphere.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

constexpr GLenum kLighting = 0x0B50;

// Shared by every compound block and vehicle, never reset.
std::atomic<long> g_nameCounter{0};

// Zero-padded to five digits, so 7 gives "marker_00007". The same name opens a range in the buffer
// and finds it again in drawMarkers.
std::string markerName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "marker_%05d", number);
    return name;
}

// Exact comparison: the slightest difference in a channel starts a new run and so costs one more
// draw call.
bool sameColour(GLKVector3 a, GLKVector3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

} // namespace

BPCompoundBlock::BPCompoundBlock() = default;

// The part list starts empty here. A derived class can fill it through getPartList before set-up,
// which is when the parts are read.
BPCompoundBlock::BPCompoundBlock(GLKVector3 position, GLKQuaternion rotation, float mass, GLKVector3 colour)
    : BPRigidBody(2, position, rotation, 1.0f, mass) {
    setMass(mass);
    setColor(colour.x, colour.y, colour.z, 1.0f);
}

BPCompoundBlock::BPCompoundBlock(const std::vector<BPCompoundBlockPart> &parts, GLKVector3 position,
                                 GLKQuaternion rotation, float mass, GLKVector3 colour)
    : BPCompoundBlock(position, rotation, mass, colour) {
    _parts = parts;
}

BPCompoundBlock::~BPCompoundBlock() {
    GLES2Node::releaseVertexBuffer();
    assignVertexBufferName(std::string());
}

void BPCompoundBlock::createUniqueName(std::string &out) {
    char name[48];
    // fetch_add returns the value before the increment, so names start at 0 and two threads cannot
    // get the same number.
    std::snprintf(name, sizeof name, "BPCompoundBlock_%ld", g_nameCounter.fetch_add(1));
    out = name;
}

// The parts are kept. Until the next set-up a solid draw has no markers to go through and draws no
// ranges.
void BPCompoundBlock::resetNode() {
    _markers.clear();
    _summedVolume = 0.0f;
}

void BPCompoundBlock::setupOnGLThread() {
    setupCompoundBody();
    BPRigidBody::setupOnGLThread();
}

void BPCompoundBlock::setupCompoundBody() {
    // A block set up again builds a new buffer; the old one goes.
    if (getVertexBufferName() != nullptr) {
        GLES2Node::releaseVertexBuffer();
    }
    // Each set-up takes a new name, so createPartsVertexBuffer does not stop early on a buffer
    // from a previous build.
    std::string name;
    createUniqueName(name);
    assignVertexBufferName(name);
    BuildRecord record;
    record.name = name;
    record.parts = _parts;
    createPartsVertexBuffer(name, record);
    // Must come before the body, because a mass of -1 is replaced by the volume summed in this
    // call.
    btCompoundShape *shape = createCompoundShape(record.parts);
    btRigidBody *body = createCompoundRigidBody(shape, GLES2Node::getPosition(), GLKQuaternionIdentity, getMass());
    BPObject *object = new BPObject(this, body, shape, false);
    // The body keeps the friction and restitution it was built with when it
    // joins the world.
    if (body != nullptr) {
        object->setFriction(body->getFriction());
        object->setRestitution(body->getRestitution());
    }
    setBPObject(object);
}

// ---- vertex buffer ----

void BPCompoundBlock::createPartsVertexBuffer(const std::string &name, BuildRecord &record) {
    if (CGLESVertexBufferManager::FindVertexBuffer(name) != nullptr) {
        return;
    }
    CGLESVertexBuffer *buffer =
        CGLESVertexBufferManager::CreateVertexBuffer(name, CGLESVertexBuffer::FORMAT_CODE, false, 0);
    // The first range is opened before the loop, so the loop has to open one only when the colour
    // changes. With no parts the range stays empty and no marker is recorded.
    if (buffer != nullptr && buffer->beginRange(markerName(0), GL_TRIANGLES)) {
        int number = 0;
        GLKVector3 previous = GLKVector3Make(1.0f, 1.0f, 1.0f);
        for (size_t i = 0; i < record.parts.size(); i++) {
            const BPCompoundBlockPart &part = record.parts[i];
            if (i == 0) {
                record.markers.push_back({markerName(0), part.colour});
                previous = part.colour;
            } else if (!sameColour(part.colour, previous)) {
                // The open range must be closed before the next one begins, or the new colour's
                // vertices would have no run of their own.
                buffer->endRange();
                number++;
                const std::string next = markerName(number);
                buffer->beginRange(next, GL_TRIANGLES);
                record.markers.push_back({next, part.colour});
                previous = part.colour;
            }
            addPartVertices(buffer, part);
        }
        buffer->endRange();
        CGLESVertexBufferManager::SetupVertexBuffer(name);
    }
    _markers = record.markers;
    // Forces drawMarkers to look the ranges up again, even if the new buffer lands at the old
    // one's address.
    _markerRangesBuffer = nullptr;
}

void BPCompoundBlock::addPartVertices(CGLESVertexBuffer *buffer, const BPCompoundBlockPart &part) {
    const int segments = std::clamp(part.segments, 4, 32);
    switch (part.type) {
    case 0:
        CGLESCube::addCubeVertices(buffer, part.size, part.position, part.rotation, part.shapeParameters);
        break;
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11: {
        // The six cylinder types fold into an axis 0 to 2 and a half flag: type 8 is a full
        // cylinder on axis 2, type 10 a half one on axis 1.
        const bool half = part.type >= 9;
        const int axis = half ? part.type - 9 : part.type - 6;
        CGLESCylinder::addCylinderVertices(buffer, segments, axis, half, false, part.size, part.position,
                                           part.rotation, 1.0f, part.shapeParameters);
        break;
    }
    case 12:
        CGLESSphere::addSphereVertices(buffer, segments, false, 0.0f, part.size, part.position, part.rotation,
                                       part.shapeParameters);
        break;
    case 13: CGLESCapsule::addCapsuleVertices(buffer, segments, part.size, part.position, part.rotation); break;
    case 14: CGLESCone::addConeVertices(buffer, segments, 0, part.size, part.position, part.rotation); break;
    default: break;
    }
}

// ---- shape and body ----

btCompoundShape *BPCompoundBlock::createCompoundShape(const std::vector<BPCompoundBlockPart> &parts) {
    btCompoundShape *compound = new btCompoundShape(true);
    // The volume is summed afresh by every build.
    _summedVolume = 0.0f;
    for (const BPCompoundBlockPart &part : parts) {
        addPartShape(compound, part);
    }
    return compound;
}

// Bullet's box and cylinder take half extents, so sizes are halved: a box 2 wide gets 1. Cylinder,
// capsule and cone stand along the part's y axis before its rotation is applied.
void BPCompoundBlock::addPartShape(btCompoundShape *compound, const BPCompoundBlockPart &part) {
    const float w = part.size.x;
    const float h = part.size.y;
    const float d = part.size.z;
    btCollisionShape *shape = nullptr;
    switch (part.type) {
    case 0: shape = new btBoxShape(btVector3(w * 0.5f, h * 0.5f, d * 0.5f)); break;
    case 6: shape = new btCylinderShape(btVector3(w * 0.5f, h * 0.5f, d * 0.5f)); break;
    case 12: shape = new btSphereShape(w * 0.5f); break;
    case 13: {
        const float r = w * 0.5f;
        // A capsule lower than its width is a sphere.
        shape = new btCapsuleShape(r, std::max(0.0f, h - 2.0f * r));
        break;
    }
    case 14: shape = new btConeShape(w * 0.5f, h); break;
    default: break;
    }
    // This is the volume of the part's bounding box, also for round parts: a sphere of size 2 adds
    // 8, not about 4.19. Masses derived from it are larger for round parts accordingly.
    _summedVolume += w * h * d;
    if (shape != nullptr) {
        const GLKQuaternion &q = part.rotation;
        // The child's offset and rotation are relative to the block's origin, which is also the
        // body's centre of mass in Bullet.
        btTransform local(btQuaternion(q.x, q.y, q.z, q.w), btVector3(part.position.x, part.position.y, part.position.z));
        compound->addChildShape(local, shape);
    }
}

btRigidBody *BPCompoundBlock::createCompoundRigidBody(btCollisionShape *shape, GLKVector3 position,
                                                      GLKQuaternion rotation, float mass) {
    if (shape == nullptr) {
        return nullptr;
    }
    btTransform start(btQuaternion(rotation.x, rotation.y, rotation.z, rotation.w),
                      btVector3(position.x, position.y, position.z));
    // Two boxes of 1 x 2 x 1 with mass -1 give a body of mass 4. The match is exact, so other
    // values pass through unchanged.
    if (mass == -1.0f) {
        mass = _summedVolume;
    }
    btVector3 inertia(0.0f, 0.0f, 0.0f);
    // Bullet treats a zero mass as static, and its inertia has to stay zero.
    if (mass != 0.0f) {
        shape->calculateLocalInertia(mass, inertia);
    }
    // The motion state carries the start pose and this node, so the body begins at the pose given
    // here.
    btRigidBody::btRigidBodyConstructionInfo info(mass, new BPMotionState(start, this), shape, inertia);
    btRigidBody *body = new btRigidBody(info);
    // Lets code that holds just the Bullet body, such as a collision handler, get back to this
    // node.
    body->setUserPointer(this);
    // Bullet calls its contact-added callback only for contacts where a body carries this flag.
    body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    return body;
}

// ---- drawing ----

void BPCompoundBlock::drawVertexBuffer(bool wireframe) { drawMarkers(wireframe); }

bool BPCompoundBlock::drawMarkers(bool wireframe) {
    GLES2 *gl = GLES2::getInstance();
    if (gl == nullptr) {
        return false;
    }
    CGLESVertexBuffer *buffer = getVertexBufferName() != nullptr ? resolveVertexBuffer() : nullptr;
    if (buffer == nullptr) {
        return false;
    }
    if (!CGLESVertexBufferManager::IsValidVertexBuffer(buffer)) {
        return true;
    }
    if (!wireframe) {
        const uint64_t generation = CGLESVertexBufferManager::GetDestroyedGeneration();
        // The address alone is not enough: after a buffer is destroyed, a new one may take its
        // place in memory. The destroyed count catches that case.
        if (_markerRangesBuffer != buffer || _markerRangesGeneration != generation) {
            _markerRanges.assign(_markers.size(), MarkerRange());
            for (size_t i = 0; i < _markers.size(); i++) {
                MarkerRange &range = _markerRanges[i];
                // A marker that has no range in the buffer gets a count of 0, and the draw loop
                // below passes over it.
                if (!buffer->getRangeInfo(_markers[i].name, &range.mode, &range.first, &range.count)) range.count = 0;
            }
            _markerRangesBuffer = buffer;
            _markerRangesGeneration = generation;
        }
        // Both sizes are tested because resetNode clears the markers without touching the cached
        // ranges.
        for (size_t i = 0; i < _markers.size() && i < _markerRanges.size(); i++) {
            const BPCompoundBlockMarker &marker = _markers[i];
            const MarkerRange &range = _markerRanges[i];
            gl->glColor4f(marker.colour.x, marker.colour.y, marker.colour.z, 1.0f);
            if (range.count > 0) buffer->drawVertices(range.mode, range.first, range.count);
        }
        // The markers changed the current colour, so the node's own colour is put back for what is
        // drawn next.
        GLKVector4 colour = getColor();
        gl->glColor4f(colour.x, colour.y, colour.z, 1.0f);
        return true;
    }
    glLineWidth(1.0f);
    // Outlines are drawn unlit and lighting is switched on again afterwards, whatever its state
    // was before.
    gl->glDisable(kLighting);
    buffer->drawWireframe();
    gl->glEnable(kLighting);
    return true;
}
