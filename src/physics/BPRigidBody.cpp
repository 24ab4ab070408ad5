/*
 * Gives a collision body its default box shape and passes physical properties between GLK types
 * and the Bullet rigid body. Every property call looks the body up afresh through getRigidBody and
 * keeps no copy of its own. Until setupPhysics, or an override of it, has installed a physics
 * object, setters therefore drop their value and getters answer zero. Code that configures a body
 * has to run after set-up.
 */
#include "physics/BPRigidBody.h"

#include "physics/BPBulletConversions.h"
#include "physics/BPObject.h"

#include <btBulletDynamicsCommon.h>

BPRigidBody::BPRigidBody() = default;

// Here the mass comes last, after the scale, whereas the constructors that take a buffer name or a
// record expect it before the rotation; swapped floats would compile without complaint.
BPRigidBody::BPRigidBody(int32_t shapeType, GLKVector3 position, GLKQuaternion rotation, float scale, float mass)
    : BPCollisionBody(shapeType, 0, position, rotation, scale, mass) {}

BPRigidBody::BPRigidBody(const char *vertexBufferName, int32_t shapeType, GLKVector3 position, float mass,
                         GLKQuaternion rotation, float scale)
    : BPCollisionBody(vertexBufferName, shapeType, 0, position, mass, rotation, scale) {}

BPRigidBody::BPRigidBody(const BPNodeRecord &record, int32_t shapeType, GLKVector3 position, float mass,
                         GLKQuaternion rotation, float scale)
    : BPCollisionBody(record, shapeType, 0, position, mass, rotation, scale) {}

// A null name is accepted and leaves the body without a vertex buffer set here.
BPRigidBody::BPRigidBody(const char *vertexBufferName) {
    if (vertexBufferName != nullptr) {
        setVertexBufferName(vertexBufferName);
    }
}

BPRigidBody::~BPRigidBody() = default;

void BPRigidBody::update(GLES2Renderer *renderer, float timeStep) { BPCollisionBody::update(renderer, timeStep); }

void BPRigidBody::setScale(float scale) { BPCollisionBody::setScale(scale); }

// The factor is a relative change: scale 2 with factor 0.5 becomes 3, and factor 0 changes
// nothing. The call to setScale is virtual, so a subclass's override takes part.
void BPRigidBody::scaleBy(float factor) { setScale(getScale() * (1.0f + factor)); }

void BPRigidBody::setupOnGLThread() { BPCollisionBody::setupOnGLThread(); }

void BPRigidBody::setupPhysics() {
    GLKVector3 centre, size;
    getWorldBounds(&centre, &size, nullptr);
    BPBoundingBox box;
    // Half the size on either side of the origin: a size of (2, 4, 6) gives max (1, 2, 3) and min
    // (-1, -2, -3).
    box.max = GLKVector3MultiplyScalar(size, 0.5f);
    box.min = GLKVector3Negate(box.max);
    BPObject *object = createBPObjectWithBounds(box, getShapeType(), getMass(), 1.0f);
    if (object != nullptr) {
        setBPObject(object);
    }
}

btRigidBody *BPRigidBody::getRigidBody() const {
    // Before set-up there is no body to ask.
    btCollisionObject *object = getCollisionObjectOfNode();
    // The upcast checks Bullet's own type tag, so a collision object of another kind, such as a
    // soft body, also answers null.
    return object != nullptr ? btRigidBody::upcast(object) : nullptr;
}

// Bullet sweeps a sphere of this radius along the path when a step's motion exceeds the threshold;
// a threshold of 0 turns the sweep off.
void BPRigidBody::setCcdParameters(float sweptSphereRadius, float motionThreshold) {
    btRigidBody *body = getRigidBody();
    if (body != nullptr) {
        body->setCcdSweptSphereRadius(sweptSphereRadius);
        body->setCcdMotionThreshold(motionThreshold);
    }
}

void BPRigidBody::setRestitution(float restitution) {
    btRigidBody *body = getRigidBody();
    if (body != nullptr) {
        body->setRestitution(restitution);
    }
}

void BPRigidBody::setFriction(float friction) {
    btRigidBody *body = getRigidBody();
    if (body != nullptr) {
        body->setFriction(friction);
    }
}

// A result of 0 can mean a frictionless body or no body at all; getRigidBody tells the two apart.
float BPRigidBody::getFriction() const {
    btRigidBody *body = getRigidBody();
    return body != nullptr ? body->getFriction() : 0.0f;
}

// Bullet does not wake a sleeping body when its velocity is set, so a body at rest may need
// activating as well.
void BPRigidBody::setLinearVelocity(GLKVector3 velocity) {
    btRigidBody *body = getRigidBody();
    if (body != nullptr) {
        body->setLinearVelocity(btVector3(velocity.x, velocity.y, velocity.z));
    }
}

GLKVector3 BPRigidBody::getLinearVelocity() const {
    btRigidBody *body = getRigidBody();
    return body != nullptr ? toGLK(body->getLinearVelocity()) : GLKVector3Make(0.0f, 0.0f, 0.0f);
}

void BPRigidBody::setAngularVelocity(GLKVector3 velocity) {
    btRigidBody *body = getRigidBody();
    if (body != nullptr) {
        body->setAngularVelocity(btVector3(velocity.x, velocity.y, velocity.z));
    }
}

GLKVector3 BPRigidBody::getAngularVelocity() const {
    btRigidBody *body = getRigidBody();
    return body != nullptr ? toGLK(body->getAngularVelocity()) : GLKVector3Make(0.0f, 0.0f, 0.0f);
}

// The force Bullet has accumulated on the body and not yet cleared, not a history of past steps.
GLKVector3 BPRigidBody::getTotalForce() const {
    btRigidBody *body = getRigidBody();
    return body != nullptr ? toGLK(body->getTotalForce()) : GLKVector3Make(0.0f, 0.0f, 0.0f);
}

GLKVector3 BPRigidBody::getTotalTorque() const {
    btRigidBody *body = getRigidBody();
    return body != nullptr ? toGLK(body->getTotalTorque()) : GLKVector3Make(0.0f, 0.0f, 0.0f);
}
