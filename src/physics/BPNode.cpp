/*
 * Ties a scene node to a Bullet body: it owns the physics object, keeps the node's clock and
 * builds shapes and bodies. setBPObject takes over an object and queues it for adding to a world;
 * later reads go through getBPObject or getCollisionObjectAndWorld, which reuse earlier answers
 * until a generation count changes. A node whose body is static or asleep may be left out of its
 * world's update walk, and its clock is then derived from the world's until wakeFromRest. The
 * static helpers turn boxes, vertex data or indices into collision shapes, which createRigidBody
 * combines with a motion state.
 */
#include "physics/BPNode.h"

#include "physics/BPBulletConversions.h"
#include "physics/BPConstraint.h"
#include "physics/BPMotionState.h"
#include "physics/BPObject.h"
#include "physics/BPRigidBodyStorage.h"
#include "physics/BPWorld.h"

#include "core/CMisc.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace {

// Position and rotation only: a Bullet transform has no scale, so the node's scale has to go into
// the shape.
btTransform nodeTransform(BPNode *node) {
    GLKVector3 p = node->getPosition();
    GLKQuaternion q = node->getRotation();
    return btTransform(btQuaternion(q.x, q.y, q.z, q.w), btVector3(p.x, p.y, p.z));
}

// One vertex of the interleaved 44-byte layout: the position comes first.
btVector3 vertexPosition(const void *data, int64_t index) {
    float p[3];
    // Copied bytewise, so the data needs no float alignment. Index 2 reads the 12 bytes from
    // offset 88.
    std::memcpy(p, static_cast<const uint8_t *>(data) + index * 44, sizeof p);
    return btVector3(p[0], p[1], p[2]);
}

} // namespace

float BPBoundingBox::getLargestExtent() const {
    GLKVector3 s = getSize();
    return std::max(s.x, std::max(s.y, s.z));
}

// ---- construction ----

std::atomic<int64_t> BPNode::s_limitedLifeCount{0};
std::atomic<uint64_t> BPNode::s_bodyStateGeneration{0};

BPNode::BPNode() { BPNode::resetNode(); }

BPNode::BPNode(int32_t type, GLKVector3 position, GLKQuaternion rotation, float scale)
    : GLES2Node(type, position, rotation, scale) {
    BPNode::resetNode();
}

BPNode::~BPNode() {
    GLES2Node::removeAllAttachments();
    // Constraints leave the dynamics world while this node's body still exists.
    BPWorld *world = dynamic_cast<BPWorld *>(getWorld());
    if (world != nullptr) {
        std::vector<BPConstraint *> constraints;
        if (BPConstraint::listConstraints(constraints, this)) {
            for (BPConstraint *constraint : constraints) {
                // The list was taken before the deletions began, so each entry is checked again
                // before use. This node may itself be a constraint and is skipped, since its
                // destructor is already running.
                if (constraint != this && BPConstraint::isLiveConstraint(constraint)) {
                    world->deleteNode(constraint);
                }
            }
        }
    }
    BPObject *object = _physicsObject;
    // Cleared before the delete, so that code reached from the object's destructor does not find a
    // dying object through this node.
    _physicsObject = nullptr;
    if (BPObject::isLive(object)) {
        delete object;
    }
    removeAllAttachments();
    GLES2Node::purgeRemovedAttachments();
    // Takes the node out of the limited-life count if it had a life time; otherwise the count
    // would stay too high.
    setLifeTime(0.0);
}

void BPNode::resetNode() {
    // Comes first because waking adds the rested time to _elapsedTime, which is set to zero below.
    wakeFromRest();
    _collisionEnabled = false;
    _collisionFilterGroup = 0;
    _collisionFilterMask = 0;
    _physicsObject = nullptr;
    setLifeTime(0.0);
    _elapsedTime = 0.0;
    _physicsSetUp = false;
}

// The shared count follows changes between zero and non-zero: 0 to 5 adds one, 5 to 3 changes
// nothing, 3 to 0 takes one off. Writing _lifeTime directly would break it.
void BPNode::setLifeTime(double seconds) {
    const bool was = _lifeTime != 0.0;
    const bool is = seconds != 0.0;
    _lifeTime = seconds;
    if (was != is) {
        s_limitedLifeCount.fetch_add(is ? 1 : -1, std::memory_order_acq_rel);
    }
}

void BPNode::update(GLES2Renderer *renderer, float timeStep) {
    GLES2Node::update(renderer, timeStep);
    _elapsedTime += (double)timeStep;
}

void BPNode::updateAsRoot(float timeStep) {
    updateLightsAndAttachments(timeStep);
    _elapsedTime += (double)timeStep;
}

// ---- resting ----

double BPNode::getElapsedTime() const {
    if (_restWorld == nullptr) {
        return _elapsedTime;
    }
    // The world's clock stands in for the missed updates. With 4 seconds stored, rest begun at
    // world time 10 and the clock now at 12.5, the answer is 6.5.
    return _elapsedTime + (_restWorld->getNodeUpdateTime() - _restSince);
}

void BPNode::wakeFromRest() {
    if (_restWorld == nullptr) {
        return;
    }
    BPWorld *world = _restWorld;
    // The elapsed time must be read while _restWorld is still set, or the rested time would be
    // lost. The pointer is cleared before the world is told, so the node already counts as awake
    // then.
    _elapsedTime = getElapsedTime();
    _restWorld = nullptr;
    world->noteNodeWoken(this);
}

bool BPNode::addChild(GLES2Node *node) {
    // mayRestIn accepts just nodes without children, lights or attachments, so rest ends before
    // one is added here or in the two methods below.
    wakeFromRest();
    return GLES2Node::addChild(node);
}

void BPNode::addLight(GLES2LightNode *light) {
    wakeFromRest();
    GLES2Node::addLight(light);
}

void BPNode::addAttachment(GLES2NodeAttachment *attachment) {
    wakeFromRest();
    GLES2Node::addAttachment(attachment);
}

// Tells whether the world's update walk may leave this node out. On true, motionState receives the
// state that will report the next move, or null for a static body, which no step moves; on false
// it is left untouched. Kinematic bodies are refused because they are moved from outside the
// simulation.
bool BPNode::mayRestIn(const BPWorld *world, BPMotionState **motionState) const {
    // Cheapest first: most nodes the walk asks about are moving.
    BPWorld *joined = nullptr;
    btCollisionObject *object = getCollisionObjectAndWorld(&joined);
    if (object == nullptr || joined != world || object->isKinematicObject()) {
        return false;
    }
    BPMotionState *state = nullptr;
    if (!object->isStaticObject()) {
        // Only a step moves a sleeping body, and the step reports every body
        // it moves through its motion state.
        if (object->isActive()) {
            return false;
        }
        btRigidBody *body = btRigidBody::upcast(object);
        btMotionState *motion = body != nullptr ? body->getMotionState() : nullptr;
        // The exact type is required for the cast and for the resting mark; a state made for
        // another node would lead the world to the wrong one.
        if (motion == nullptr || typeid(*motion) != typeid(BPMotionState) ||
            static_cast<BPMotionState *>(motion)->getNode() != this) {
            return false;
        }
        state = static_cast<BPMotionState *>(motion);
    }
    if (!getChildren().empty() || getLightCount() != 0 || !GLES2Node::getAttachments().empty() ||
        !isStillSinceUpdate()) {
        return false;
    }
    *motionState = state;
    return true;
}

void BPNode::setupOnGLThread() {
    GLES2Node::setupOnGLThread();
    _physicsSetUp = true;
}

// ---- physics object ----

BPObject *BPNode::getBPObject() const {
    if (_physicsObject == nullptr) {
        return nullptr;
    }
    // No physics object destroyed since the last check: the lock is not needed.
    uint64_t generation = BPObject::getDestroyedGeneration();
    // The count is read before the liveness check, so an object destroyed in between still causes
    // a new check at the next call.
    if (generation == _physicsObjectCheckedAt) {
        return _physicsObject;
    }
    if (BPObject::isLive(_physicsObject)) {
        _physicsObjectCheckedAt = generation;
    } else {
        _physicsObject = nullptr;
    }
    return _physicsObject;
}

btCollisionObject *BPNode::getCollisionObjectAndWorld(BPWorld **joinedWorld) const {
    // Both counts are read first: a change while the answer is found leaves
    // it to be found again at the next call.
    const uint64_t destroyed = BPObject::getDestroyedGeneration();
    const uint64_t generation = getBodyStateGeneration();
    // Two counts guard the stored view: one moves when physics objects are destroyed, the other
    // when the state of a body changes. If neither moved, the stored body and world are returned
    // without touching the physics object.
    if (destroyed != _viewDestroyed || generation != _viewGeneration) {
        BPObject *object = getBPObject();
        _viewObject = object != nullptr ? object->getCollisionObject() : nullptr;
        _viewWorld = object != nullptr ? object->getJoinedWorld() : nullptr;
        _viewDestroyed = destroyed;
        _viewGeneration = generation;
    }
    if (joinedWorld != nullptr) {
        *joinedWorld = _viewWorld;
    }
    return _viewObject;
}

void BPNode::setBPObject(BPObject *object) {
    // Setting the object already held must do nothing, since the code below would delete it and
    // then store the dangling pointer.
    if (object != nullptr && object == _physicsObject && BPObject::isLive(object)) {
        return;
    }
    BPObject *old = _physicsObject;
    _physicsObject = nullptr;
    if (BPObject::isLive(old)) {
        delete old;
    }
    _physicsObject = object;
    // No check has covered the new object yet; this value makes the next getBPObject ask whether
    // it is live.
    _physicsObjectCheckedAt = UINT64_MAX;
    noteBodyStateChanged();
    if (object != nullptr) {
        BPObject::queueForAdd(object);
    }
}

void BPNode::setCollisionFilter(int16_t group, int16_t mask) {
    _collisionFilterGroup = group;
    _collisionFilterMask = mask;
}

// ---- shape and body helpers ----

btCompoundShape *BPNode::createCompoundShape(int32_t shapeType, const BPBoundingBox &box, float scale) {
    // A compound comes back even for an unknown type or a box with no usable size, but then
    // without a child, so callers cannot take non-null to mean a usable shape. Bullet's compound
    // does not own its children: whoever frees it must free the child too.
    btCompoundShape *compound = new btCompoundShape(true);
    GLKVector3 s = box.getSize();
    bool solid = s.x > 0.0f && s.y > 0.0f && s.z > 0.0f;
    btVector3 half(s.x * 0.5f, s.y * 0.5f, s.z * 0.5f);
    btCollisionShape *child = nullptr;
    switch (shapeType) {
    case 2:
        if (solid) {
            child = new btBoxShape(half);
        }
        break;
    case 3: {
        // One positive extent is enough here, unlike for the other shapes. A box of 2 by 6 by 4
        // gives radius 3.
        float radius = box.getLargestExtent() * 0.5f;
        if (radius > 0.0f) {
            child = new btSphereShape(radius);
        }
        break;
    }
    case 4:
        if (solid) {
            child = new btCylinderShape(half);
        }
        break;
    case 5:
        if (solid) {
            // Bullet's capsule height runs between the centres of the two caps. Width 2 and height
            // 6 give radius 1 and a middle part of 4, 6 in all; the depth is not used.
            child = new btCapsuleShape(s.x * 0.5f, s.y - s.x);
        }
        break;
    default: break;
    }
    if (child != nullptr) {
        child->setLocalScaling(btVector3(scale, scale, scale));
        btTransform identity;
        identity.setIdentity();
        compound->addChildShape(identity, child);
    }
    return compound;
}

btCollisionShape *BPNode::createShapeFromVertexData(const void *vertexData, int64_t first, int64_t count, int mode) {
    if (vertexData == nullptr || first < 0 || count <= 0) {
        return nullptr;
    }
    if (mode == 0) {
        btConvexHullShape *hull = new btConvexHullShape(nullptr, 0, 16);
        for (int64_t i = first; i < first + count; i++) {
            // Passing false puts off the bounds, which recalcLocalAabb then works out once instead
            // of after each point.
            hull->addPoint(vertexPosition(vertexData, i), false);
        }
        hull->recalcLocalAabb();
        return hull;
    }
    if (mode == 1) {
        CMISC_REPORT_IF(count % 3 != 0, "triangle vertices are not whole triangles; the rest is left out");
        if (count < 3) {
            return nullptr;
        }
        btTriangleMesh *mesh = new btTriangleMesh(true, true);
        // With first 0 and count 7, triangles start at 0 and 3, and vertex 6 is left over.
        for (int64_t i = first; i + 2 < first + count; i += 3) {
            mesh->addTriangle(vertexPosition(vertexData, i), vertexPosition(vertexData, i + 1),
                              vertexPosition(vertexData, i + 2), false);
        }
        // The shape refers to the mesh without owning it, so the mesh must outlive the shape and
        // be freed separately.
        return new btBvhTriangleMeshShape(mesh, true, true);
    }
    return nullptr;
}

btCollisionShape *BPNode::createIndexedTriangleMeshShape(const float *vertices, int32_t vertexCount,
                                                         const int32_t *indices, int32_t indexCount) {
    // A tree over no triangle cannot be built.
    if (vertices == nullptr || indices == nullptr || vertexCount <= 0 || indexCount < 3) {
        return nullptr;
    }
    // Checks the indices that form whole triangles: of 8 indices the first 6 are checked, matching
    // the 2 triangles set below. An index out of range would make Bullet read outside the
    // vertices.
    for (int32_t i = 0; i < indexCount - indexCount % 3; i++) {
        if (indices[i] < 0 || indices[i] >= vertexCount) {
            return nullptr;
        }
    }
    // Bullet keeps the two base pointers and copies nothing, so the caller's vertices and indices
    // must stay in place as long as the shape is used.
    btTriangleIndexVertexArray *array = new btTriangleIndexVertexArray();
    btIndexedMesh part;
    part.m_numTriangles = indexCount / 3;
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char *>(indices);
    part.m_triangleIndexStride = 3 * sizeof(int32_t);
    part.m_numVertices = vertexCount;
    part.m_vertexBase = reinterpret_cast<const unsigned char *>(vertices);
    part.m_vertexStride = 3 * sizeof(float);
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_FLOAT;
    array->addIndexedMesh(part, PHY_INTEGER);
    return new btBvhTriangleMeshShape(array, true, true);
}

btCollisionShape *BPNode::createTriangleMeshShape(const std::vector<GLKVector3> &points) {
    if (points.size() < 3) {
        return nullptr;
    }
    CMISC_REPORT_IF(points.size() % 3 != 0, "triangle points are not whole triangles; the rest is left out");
    btTriangleMesh *mesh = new btTriangleMesh(true, true);
    for (size_t i = 0; i + 2 < points.size(); i += 3) {
        // The last argument turns off the search for equal vertices, so shared corners are stored
        // again and building stays fast.
        mesh->addTriangle(toBt(points[i]), toBt(points[i + 1]), toBt(points[i + 2]), false);
    }
    return new btBvhTriangleMeshShape(mesh, true, true);
}

float BPNode::massFromVolume(GLKVector3 size) {
    float volume = size.x * size.y * size.z;
    // A size of 2 by 3 by 4 gives 24; half a unit on each side gives 0.125 and is raised to 1. An
    // overflowing or NaN volume also gives 1, so the result is a finite positive mass.
    return (std::isfinite(volume) && volume > 1.0f) ? volume : 1.0f;
}

// Mass 0 makes a static body, a negative mass asks for one worked out from the shape's bounds, and
// a mesh is static whatever was passed. Body, shape and motion state are separate allocations, and
// Bullet's body frees neither of the other two.
btRigidBody *BPNode::createRigidBody(BPNode *node, btCollisionShape *shape, float mass) {
    if (node == nullptr || shape == nullptr) {
        return nullptr;
    }
    // Every triangle mesh shape is static, the multi-material one included.
    int shapeType = shape->getShapeType();
    bool mesh = shapeType == TRIANGLE_MESH_SHAPE_PROXYTYPE || shapeType == MULTIMATERIAL_TRIANGLE_MESH_PROXYTYPE;
    if (mesh) {
        mass = 0.0f;
    } else if (mass < 0.0f) {
        btTransform identity;
        identity.setIdentity();
        btVector3 lo, hi;
        shape->getAabb(identity, lo, hi);
        btVector3 size = hi - lo;
        mass = massFromVolume(GLKVector3Make(size.x(), size.y(), size.z()));
    }
    btVector3 inertia(0, 0, 0);
    // Static bodies keep zero inertia; Bullet cannot work out inertia for a triangle mesh.
    if (!mesh && mass != 0.0f) {
        shape->calculateLocalInertia(mass, inertia);
    }
    BPMotionState *motionState = new BPMotionState(nodeTransform(node), node);
    btRigidBody::btRigidBodyConstructionInfo info(mass, motionState, shape, inertia);
    // Built in memory from BPRigidBodyStorage, so its release has to match that allocation.
    btRigidBody *body = new (BPRigidBodyStorage::allocate()) btRigidBody(info);
    body->setRestitution(0.8f);
    // Leads from a body met in Bullet back to its node.
    body->setUserPointer(node);
    return body;
}
