/*
 * Turns a block type, a size and a mass into a Bullet body and tracks the block's movement from
 * frame to frame. Set-up on the GL thread runs setupPhysics(), which creates the geometry first
 * because the hull-based makers read its vertex buffer. The type then picks a maker, and the
 * makers that build a shape pass it to attachBody(), which creates the rigid body, wraps it and
 * stores it on the node. Independently of that, update() compares the position with the previous
 * one, and the resulting direction feeds isStillSinceUpdate() and getBlockRotation().
 */
#include "physics/BPBlock.h"

#include "physics/BPMotionState.h"
#include "physics/BPObject.h"
#include "physics/BPRigidBodyStorage.h"

#include "core/CGLESVertexBuffer.h"
#include "geometry/CGLESGeometry.h"
#include "scene/GLES2GeometryObject.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <typeinfo>

namespace {

// Packed as 0xRRGGBB. randomColor() indexes this list with a literal 15, so the length and that
// number must change together.
const int32_t kRandomColours[15] = {0xFF0000, 0x0000FF, 0x00FF00, 0xFFFF00, 0xFF8C00, 0x1E90FF, 0xFF8C00, 0x006400,
                                    0x8A2BE2, 0xFF00FF, 0xADFF2F, 0xA52A2A, 0x6B8E23, 0x00CED1, 0xFF7F50};

// Bullet's box and cylinder shapes take half extents: a size of (2, 4, 6) becomes (1, 2, 3).
btVector3 halfOf(GLKVector3 size) { return btVector3(size.x * 0.5f, size.y * 0.5f, size.z * 0.5f); }

} // namespace

BPBlock::BPBlock(int32_t blockType, GLKVector3 position, GLKVector3 size, GLKVector3 colour, float mass,
                 GLKVector2 extraParameters)
    : BPRigidBody(2, position, GLKQuaternionIdentity, 1.0f, -1.0f), _blockType(blockType), _size(size), _colour(colour),
      _extraParameters(extraParameters) {
    setMass(mass);
    setColor(colour.x, colour.y, colour.z, 1.0f);
    // _lastPosition has no initialiser in the class, so both constructors set it; the first
    // update() then measures movement from the starting position.
    _lastPosition = getPosition();
}

BPBlock::BPBlock(GLKVector3 position) : BPRigidBody(2, position, GLKQuaternionIdentity, 1.0f, -1.0f) {
    _lastPosition = getPosition();
}

BPBlock::~BPBlock() = default;

// The base update runs first, so the position read afterwards includes whatever it changed. The
// direction is a unit vector: a step of (0, 3, 4) has length 5 and gives (0, 0.6, 0.8).
void BPBlock::update(GLES2Renderer *renderer, float timeStep) {
    BPRigidBody::update(renderer, timeStep);
    GLKVector3 position = getPosition();
    GLKVector3 delta = GLKVector3Subtract(position, _lastPosition);
    float length = GLKVector3Length(delta);
    // Without movement there is no direction.
    if (length > 0.0f && std::isfinite(length)) {
        _moveDirection = GLKVector3DivideScalar(delta, length);
    } else {
        _moveDirection = GLKVector3Make(0.0f, 0.0f, 0.0f);
    }
    _lastPosition = position;
}

// typeid looks at the dynamic type, so an object of a subclass answers false here. Comparing
// floats with exact zero works because update() stores literal zeros when there was no movement.
bool BPBlock::isStillSinceUpdate() const {
    return typeid(*this) == typeid(BPBlock) && _moveDirection.x == 0.0f && _moveDirection.y == 0.0f &&
           _moveDirection.z == 0.0f;
}

void BPBlock::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    if (_wireframe) {
        drawWireframe(renderer, parentMatrix);
    } else {
        GLES2Node::drawGL(renderer, parentMatrix);
    }
}

bool BPBlock::getWorldBounds(GLKVector3 *centre, GLKVector3 *size, const GLKMatrix4 *parent) const {
    GLKMatrix4 m = getModelMatrix(true);
    if (parent != nullptr) {
        m = GLKMatrix4Multiply(*parent, m);
    }
    // Transforming the origin with w = 1 picks out the translation of the combined matrix. A w of
    // 0 is replaced by 1 below to avoid dividing by zero.
    GLKVector4 c = GLKMatrix4MultiplyVector4(m, GLKVector4Make(0.0f, 0.0f, 0.0f, 1.0f));
    float w = c.w != 0.0f ? c.w : 1.0f;
    if (centre != nullptr) {
        *centre = GLKVector3Make(c.x / w, c.y / w, c.z / w);
    }
    if (size != nullptr) {
        *size = _size;
    }
    return true;
}

// Half the diagonal of the box, so the sphere encloses the block however it is turned: a size of
// (1, 2, 2) has length 3 and gives a radius of 1.5.
bool BPBlock::getWorldBoundingSphere(GLKVector3 *centre, float *radius, const GLKMatrix4 *parent) const {
    getWorldBounds(centre, nullptr, parent);
    if (radius != nullptr) {
        *radius = GLKVector3Length(_size) * 0.5f;
    }
    return true;
}

GLKQuaternion BPBlock::getBlockRotation() const {
    if (_blockType != 12) {
        return getRotation();
    }
    GLKVector3 d = _moveDirection;
    float l = GLKVector3Length(d);
    // Written as a negated comparison so that a NaN length also ends in the identity, as does a
    // block that is not moving.
    if (!(l > 0.0f)) {
        return GLKQuaternionIdentity;
    }
    // Rounding can push the quotient slightly beyond 1, where acos would return NaN; the clamp
    // prevents that.
    float angle = std::acos(std::clamp(d.z / l, -1.0f, 1.0f));
    float s = std::sin(angle * 0.5f);
    return GLKQuaternionMake(-d.y * s / l, d.x * s / l, 0.0f, std::cos(angle * 0.5f));
}

void BPBlock::setupOnGLThread() { setupPhysics(); }

void BPBlock::setupPhysics() {
    // Made once, from the type, size, colour and parameters current at the first set-up, and kept
    // for later calls.
    if (!_geometryObject) {
        _geometryObject = std::make_unique<GLES2GeometryObject>(_blockType, _segmentCount, _wireframe ? 1 : 0, _size,
                                                                _colour, _extraParameters);
    }
    _geometryObject->createGeometry();
    const char *name = _geometryObject->getGeometryName();
    if (name != nullptr) {
        setVertexBufferName(name);
    }
    // Without a vertex buffer name no body is made, and a later call can try again. An existing
    // physics object is kept, so repeated set-up does not create a second body.
    if (getVertexBufferName() == nullptr || getBPObject() != nullptr) {
        return;
    }
    // Types 6 to 8 become Bullet cylinders and 9 to 11 convex hulls. Type 15 gets no body from
    // this class, nor does a type outside 0 to 24.
    switch (_blockType) {
    case 0: createBoxBody(); break;
    case 1: createPrismBody(3); break;
    case 2: createPrismBody(5); break;
    case 3: createPrismBody(6); break;
    case 4: createPrismBody(8); break;
    case 5: createPyramidBody(); break;
    case 6:
    case 7:
    case 8: createCylinderBody(false); break;
    case 9:
    case 10:
    case 11: createCylinderBody(true); break;
    case 12: createSphereBody(); break;
    case 13: createCapsuleBody(); break;
    case 14: createConeBody(); break;
    case 15: createNoneBody(); break;
    default:
        if (_blockType >= 16 && _blockType <= 24) {
            createPolyhedronBody();
        }
        break;
    }
}

// ---- body makers ----

void BPBlock::attachBody(btCollisionShape *shape) {
    if (shape == nullptr) {
        return;
    }
    // The body is built around the shape, and wrapBody() then takes charge of both, deleting the
    // leftover one if the other is missing.
    btRigidBody *body = createBlockRigidBody(shape, _size);
    BPObject *object = wrapBody(shape, body);
    if (object != nullptr) {
        setBPObject(object);
    }
}

void BPBlock::createHullBody() {
    CGLESGeometry *geometry = _geometryObject ? _geometryObject->getGeometry() : nullptr;
    if (geometry == nullptr) {
        return;
    }
    attachBody(createConvexHullShape(geometry->findVertexBuffer()));
}

void BPBlock::createBoxBody() { attachBody(new btBoxShape(halfOf(_size))); }

// The side count is not needed here, as the hull is taken from the vertices of the geometry.
void BPBlock::createPrismBody(int) { createHullBody(); }

void BPBlock::createPyramidBody() { createHullBody(); }

void BPBlock::createCylinderBody(bool hull) {
    if (hull) {
        createHullBody();
        return;
    }
    // The cylinder's axis is X for type 7, Z for type 8 and Bullet's default Y otherwise.
    switch (_blockType) {
    case 7: attachBody(new btCylinderShapeX(halfOf(_size))); break;
    case 8: attachBody(new btCylinderShapeZ(halfOf(_size))); break;
    default: attachBody(new btCylinderShape(halfOf(_size))); break;
    }
}

void BPBlock::createSphereBody() { attachBody(new btSphereShape(_size.x * 0.5f)); }

// Bullet's capsule height excludes the two round caps. A size of x = 1, y = 3 gives radius 0.5 and
// height 2, which with the caps makes 3 in all.
void BPBlock::createCapsuleBody() { attachBody(new btCapsuleShape(_size.x * 0.5f, _size.y - _size.x)); }

void BPBlock::createConeBody() { attachBody(new btConeShape(_size.x * 0.5f, _size.y)); }

void BPBlock::createPolyhedronBody() { createHullBody(); }

btCollisionShape *BPBlock::createConvexHullShape(CGLESVertexBuffer *buffer) {
    return createShapeFromVertexBuffer(buffer, 0);
}

btCollisionShape *BPBlock::createTriangleMeshShape(CGLESVertexBuffer *buffer) {
    return createShapeFromVertexBuffer(buffer, 1);
}

btCollisionShape *BPBlock::createShapeFromVertexBuffer(CGLESVertexBuffer *buffer, int mode) {
    if (buffer == nullptr) {
        return nullptr;
    }
    int64_t count = 0;
    uint64_t bytes = 0;
    void *memory = buffer->getVertexBufferMem(&count, &bytes);
    // Refuses a vertex count that the buffer's bytes cannot hold. Dividing the bytes, rather than
    // multiplying the count, cannot overflow.
    if (memory == nullptr || count <= 0 || (uint64_t)count > bytes / CGLESVertexBuffer::VERTEX_STRIDE) {
        return nullptr;
    }
    return createShapeFromVertexData(memory, 0, count, mode);
}

btRigidBody *BPBlock::createBlockRigidBody(btCollisionShape *shape, GLKVector3 size) {
    if (shape == nullptr) {
        return nullptr;
    }
    // Reads the node's stored transform by qualified calls, bypassing the overrides that may
    // answer from a collision object.
    GLKVector3 p = GLES2Node::getPosition();
    GLKQuaternion q = GLES2Node::getRotation();
    btTransform start(btQuaternion(q.x, q.y, q.z, q.w), btVector3(p.x, p.y, p.z));
    float mass = getMass();
    if (mass < 0.0f) {
        mass = massFromVolume(size);
    }
    btVector3 inertia(0, 0, 0);
    // Bullet treats mass 0 as a static body, which needs no inertia, so the vector stays zero.
    if (mass != 0.0f) {
        shape->calculateLocalInertia(mass, inertia);
    }
    btRigidBody::btRigidBodyConstructionInfo info(mass, new BPMotionState(start, this), shape, inertia);
    btRigidBody *body = new (BPRigidBodyStorage::allocate()) btRigidBody(info);
    // Leads from a Bullet object back to its node. It is a bare pointer and does not keep the
    // block alive.
    body->setUserPointer(this);
    // Bullet calls its contact-added callback only when at least one of the two objects has this
    // flag. It is added to the existing flags so that the static flag of a zero-mass body
    // survives.
    body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    return body;
}

// Each channel is one byte scaled to 0..1: 0xFF8C00 gives (1, 140/255 = 0.549, 0). The top byte is
// ignored.
GLKVector3 BPBlock::colorFromHex(int32_t rgb) {
    return GLKVector3Make((float)((rgb >> 16) & 0xFF) / 255.0f, (float)((rgb >> 8) & 0xFF) / 255.0f,
                          (float)(rgb & 0xFF) / 255.0f);
}

GLKVector3 BPBlock::randomColor() { return colorFromHex(kRandomColours[std::rand() % 15]); }
