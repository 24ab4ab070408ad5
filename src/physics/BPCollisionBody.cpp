/*
 * Keeps two copies of a transform, the node's and the Bullet object's, and decides which one a
 * caller sees. Setters write the Bullet object through writeBodyTransform() and then the node, so
 * the node's copy can serve when there is no body or it is not being simulated. Kinematic bodies
 * go through their motion state, others through their world transform. The factories build a
 * shape, then a body around it, and let wrapBody() join them or clean up. Code that changes the
 * body's state also calls noteBodyStateChanged().
 */
#include "physics/BPCollisionBody.h"

#include "physics/BPBulletConversions.h"
#include "physics/BPObject.h"
#include "physics/BPWorld.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CMisc.h"
#include "core/GLES2.h"

#include <btBulletDynamicsCommon.h>

BPCollisionBody::BPCollisionBody() = default;

BPCollisionBody::BPCollisionBody(int32_t shapeType, int32_t objectType, GLKVector3 position, GLKQuaternion rotation,
                                 float scale, float mass)
    : BPNode(objectType, position, rotation, scale), _mass(mass), _shapeType(shapeType) {}

BPCollisionBody::BPCollisionBody(const char *vertexBufferName, int32_t shapeType, int32_t objectType,
                                 GLKVector3 position, float mass, GLKQuaternion rotation, float scale)
    : BPNode(objectType, position, rotation, scale), _mass(mass), _shapeType(shapeType) {
    // A null name leaves the node without a vertex buffer name from this constructor.
    if (vertexBufferName != nullptr) {
        setVertexBufferName(vertexBufferName);
    }
}

BPCollisionBody::BPCollisionBody(const BPNodeRecord &record, int32_t shapeType, int32_t objectType, GLKVector3 position,
                                 float mass, GLKQuaternion rotation, float scale)
    : BPNode(objectType, position, rotation, scale), _mass(mass), _shapeType(shapeType), _nodeRecord(record) {}

BPCollisionBody::~BPCollisionBody() = default;

void BPCollisionBody::update(GLES2Renderer *renderer, float timeStep) { BPNode::update(renderer, timeStep); }

void BPCollisionBody::setupOnGLThread() { BPNode::setupOnGLThread(); }

// The common way to the Bullet object for most methods here. It answers null until a physics
// object is attached, so callers must check it.
btCollisionObject *BPCollisionBody::getCollisionObjectOfNode() const {
    BPObject *object = getBPObject();
    return object != nullptr ? object->getCollisionObject() : nullptr;
}

// ---- transform ----

GLKVector3 BPCollisionBody::getPosition() const {
    BPWorld *world = nullptr;
    btCollisionObject *object = getCollisionObjectAndWorld(&world);
    // The simulation does not move a kinematic object, so its position comes from the node, where
    // setPosition() stores it.
    if (object != nullptr && (object->getCollisionFlags() & btCollisionObject::CF_KINEMATIC_OBJECT) == 0) {
        // The world whose simulation holds the body is the node's world; it
        // is live while the body is in it (it takes every body out before it
        // goes). Bodies not in a simulation yet ask the node.
        if (world == nullptr) {
            world = dynamic_cast<BPWorld *>(getWorld());
        }
        // With physics switched off, or no physics world found, the node's stored position is the
        // answer.
        if (world != nullptr && world->isPhysicsEnabled()) {
            const btVector3 &origin = object->getWorldTransform().getOrigin();
            return GLKVector3Make(origin.x(), origin.y(), origin.z());
        }
    }
    return GLES2Node::getPosition();
}

GLKQuaternion BPCollisionBody::getRotation() const {
    btCollisionObject *object = getCollisionObjectOfNode();
    // Only a mass of exactly 0 counts as static here; the default of -1 goes on to the body's
    // rotation.
    if (object == nullptr || _mass == 0.0f) {
        return GLES2Node::getRotation();
    }
    if ((object->getCollisionFlags() & btCollisionObject::CF_KINEMATIC_OBJECT) != 0) {
        btRigidBody *body = btRigidBody::upcast(object);
        if (body == nullptr || body->getMotionState() == nullptr) {
            return GLKQuaternionIdentity;
        }
        btTransform transform;
        body->getMotionState()->getWorldTransform(transform);
        return toGLK(transform.getRotation());
    }
    return toGLK(object->getWorldTransform().getRotation());
}

// A null origin or rotation leaves that part of the body's transform as it was. Without a
// collision object nothing is written, and the setters still update the node.
void BPCollisionBody::writeBodyTransform(const GLKVector3 *origin, const GLKQuaternion *rotation) {
    btCollisionObject *object = getCollisionObjectOfNode();
    if (object == nullptr) {
        return;
    }
    noteBodyStateChanged();
    // A kinematic body is read from its motion state; any other is moved
    // through its world transform.
    btRigidBody *body = btRigidBody::upcast(object);
    bool kinematic = (object->getCollisionFlags() & btCollisionObject::CF_KINEMATIC_OBJECT) != 0;
    if (kinematic && (body == nullptr || body->getMotionState() == nullptr)) {
        return;
    }
    // Starts from the complete current transform because setting it back replaces both parts; a
    // move would otherwise lose the rotation.
    btTransform transform = object->getWorldTransform();
    if (kinematic) {
        body->getMotionState()->getWorldTransform(transform);
    }
    if (origin != nullptr) {
        transform.setOrigin(btVector3(origin->x, origin->y, origin->z));
    }
    if (rotation != nullptr) {
        transform.setRotation(toBt(*rotation));
    }
    if (kinematic) {
        // Bullet fetches a kinematic body's transform from the motion state as it steps, so a
        // value written only to the world transform would be overwritten.
        body->getMotionState()->setWorldTransform(transform);
    } else {
        object->setWorldTransform(transform);
    }
}

void BPCollisionBody::setPosition(float x, float y, float z) {
    GLKVector3 origin = GLKVector3Make(x, y, z);
    writeBodyTransform(&origin, nullptr);
    // Qualified call: it stores the node's copy without coming back into this override.
    GLES2Node::setPosition(x, y, z);
}

void BPCollisionBody::setRotation(GLKQuaternion rotation) {
    writeBodyTransform(nullptr, &rotation);
    GLES2Node::setRotation(rotation);
}

// The current rotation is read through getRotation(), so a dynamic body turns on from its
// simulated rotation and not from an older one stored in the node.
void BPCollisionBody::rotate(GLKQuaternion rotation) {
    // Applied after the current rotation, once to the object and the node.
    BPCollisionBody::setRotation(GLKQuaternionMultiply(rotation, getRotation()));
}

void BPCollisionBody::setScale(float scale) {
    GLES2Node::setScale(scale);
    BPObject *object = getBPObject();
    if (object != nullptr && object->getCollisionShape() != nullptr) {
        // The scaling is absolute, not multiplied onto the previous one: setting 2 twice leaves
        // the shape at 2.
        object->getCollisionShape()->setLocalScaling(btVector3(scale, scale, scale));
    }
}

void BPCollisionBody::dragEnd(GLES2Renderer *renderer, GLKVector3 point) {
    GLES2Node::dragEnd(renderer, point);
    // A body that Bullet has put to sleep is not simulated until it is activated, so it would hang
    // where the drag left it.
    activate(true);
}

void BPCollisionBody::scaleBy(float factor) {
    GLES2Node::scaleBy(factor);
    activate(true);
}

// ---- contacts ----

void BPCollisionBody::recordContact(BPNode *other) {
    if (!_contactRecording) {
        return;
    }
    // The id is kept beside the pointer because the other node may be destroyed later and its
    // address reused; getLastContactNode() checks both before it hands the pointer out. A null
    // node clears the pair, yet the time is still stamped.
    _lastContactNode = other;
    _lastContactNodeId = other != nullptr ? other->getObjectId() : 0;
    _lastContactTime = CMisc::GetMediaTime();
}

BPNode *BPCollisionBody::getLastContactNode() const {
    return GLES2Object::isLiveObject(_lastContactNode, _lastContactNodeId) ? _lastContactNode : nullptr;
}

// ---- kinematic mode, activation and flags ----

int32_t BPCollisionBody::getCollisionFlags() const {
    btCollisionObject *object = getCollisionObjectOfNode();
    return object != nullptr ? object->getCollisionFlags() : 0;
}

// Replaces the whole set of flags. To change one flag, read the current set, alter the bit and
// write it back, as setKinematic() does.
void BPCollisionBody::setCollisionFlags(int32_t flags) {
    btCollisionObject *object = getCollisionObjectOfNode();
    if (object != nullptr) {
        object->setCollisionFlags(flags);
        noteBodyStateChanged();
    }
}

bool BPCollisionBody::isKinematic() const {
    return (getCollisionFlags() & btCollisionObject::CF_KINEMATIC_OBJECT) != 0;
}

void BPCollisionBody::setKinematic(bool on) {
    btCollisionObject *object = getCollisionObjectOfNode();
    // Without a collision object the request is dropped, not remembered for a body attached later.
    // Asking for the current mode changes nothing, so the activation state is left alone.
    if (object == nullptr || on == isKinematic()) {
        return;
    }
    noteBodyStateChanged();
    // Forced: the plain state setter keeps "deactivation disabled" for ever.
    if (on) {
        setCollisionFlags(getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        // Bullet stops polling the motion state of a sleeping kinematic object, so sleep is ruled
        // out while the mode is on.
        object->forceActivationState(DISABLE_DEACTIVATION);
    } else {
        setCollisionFlags(getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
        // Must come before activate(), whose own state change would not replace the disabled
        // deactivation. The activate() call then resets the sleep timer too.
        object->forceActivationState(ACTIVE_TAG);
        object->activate(true);
    }
}

// Without force, Bullet ignores the call for static and kinematic objects; with it, they are
// activated as well.
void BPCollisionBody::activate(bool force) {
    btCollisionObject *object = getCollisionObjectOfNode();
    if (object != nullptr) {
        object->activate(force);
    }
}

void BPCollisionBody::setActivationState(int32_t state) {
    btCollisionObject *object = getCollisionObjectOfNode();
    if (object != nullptr) {
        object->setActivationState(state);
        noteBodyStateChanged();
    }
}

void BPCollisionBody::forceActivationState(int32_t state) {
    btCollisionObject *object = getCollisionObjectOfNode();
    if (object != nullptr) {
        object->forceActivationState(state);
    }
}

void BPCollisionBody::getActivationStateColor(float *rgba) const {
    if (rgba == nullptr) {
        return;
    }
    // Indexed by Bullet's activation state: 1 active is orange, 2 sleeping green, 3 wanting to
    // sleep blue, 4 never sleeping magenta, 5 simulation off grey. Row 0, white, serves a missing
    // object and states outside 1 to 5.
    static const float kColours[6][4] = {{1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 0.5f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f},
                                         {0.0f, 0.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.5f, 1.0f}};
    btCollisionObject *object = getCollisionObjectOfNode();
    int state = object != nullptr ? object->getActivationState() : 0;
    if (state < 1 || state > 5) {
        state = 0;
    }
    for (int i = 0; i < 4; i++) {
        rgba[i] = kColours[state][i];
    }
}

// ---- factories ----

BPObject *BPCollisionBody::wrapBody(btCollisionShape *shape, btCollisionObject *body) {
    if (shape != nullptr && body != nullptr) {
        return new BPObject(this, body, shape, false);
    }
    // The body goes first because it refers to the shape.
    BPObject::deleteCollisionObject(body);
    BPObject::deleteCollisionShape(shape);
    return nullptr;
}

BPObject *BPCollisionBody::createBPObjectWithBounds(const BPBoundingBox &box, int32_t shapeType, float mass,
                                                    float scale) {
    // Checked before anything is stored, so a call off the GL thread leaves the shape type
    // unchanged.
    if (GLES2::GetGLThreadInstance(false) == nullptr) {
        return nullptr;
    }
    _shapeType = shapeType;
    btCollisionShape *shape = createCompoundShape(shapeType, box, scale);
    return wrapBody(shape, createRigidBody(this, shape, mass));
}

BPObject *BPCollisionBody::createBPObjectWithVertexBuffer(CGLESVertexBuffer *buffer, int32_t shapeType, float mass,
                                                          float scale) {
    if (GLES2::GetGLThreadInstance(false) == nullptr) {
        return nullptr;
    }
    _shapeType = shapeType;
    if (buffer == nullptr) {
        return nullptr;
    }
    btCollisionShape *shape = nullptr;
    // Types 0 and 1 are built from the vertices, the rest from the bounding box. The unsigned cast
    // sends negative types to the box as well: -1 becomes 4294967295. The scale is used only on
    // the box path.
    if ((uint32_t)shapeType > 1) {
        BPBoundingBox box;
        buffer->getBounds(&box.min, &box.max);
        shape = createCompoundShape(shapeType, box, scale);
    } else {
        int64_t count = 0;
        uint64_t bytes = 0;
        void *memory = buffer->getVertexBufferMem(&count, &bytes);
        // The count must fit in the bytes the buffer reports, or building the shape would read
        // past its end.
        if (memory == nullptr || count <= 0 || (uint64_t)count > bytes / CGLESVertexBuffer::VERTEX_STRIDE) {
            return nullptr;
        }
        shape = createShapeFromVertexData(memory, 0, count, shapeType);
    }
    return wrapBody(shape, createRigidBody(this, shape, mass));
}

// The stored shape type is left as it was, unlike in the other two factories.
BPObject *BPCollisionBody::createBPObjectWithVertices(const float *vertices, int32_t vertexCount,
                                                      const int32_t *indices, int32_t indexCount, float mass) {
    if (GLES2::GetGLThreadInstance(false) == nullptr || vertices == nullptr || indices == nullptr) {
        return nullptr;
    }
    btCollisionShape *shape = createIndexedTriangleMeshShape(vertices, vertexCount, indices, indexCount);
    return wrapBody(shape, createRigidBody(this, shape, mass));
}

// Changes the node's settings and forgets the last contact, but does not rebuild an attached
// physics object. Contact recording ends up off and has to be switched on again by a caller that
// wants it.
void BPCollisionBody::resetPhysicsParameters(int32_t shapeType, float mass) {
    setCollisionEnabled(false);
    setCollisionFilter(0, 0);
    _shapeType = shapeType;
    _mass = mass;
    noteBodyStateChanged();
    _contactRecording = false;
    _lastContactNode = nullptr;
    _lastContactNodeId = 0;
    _lastContactTime = 0.0;
}
