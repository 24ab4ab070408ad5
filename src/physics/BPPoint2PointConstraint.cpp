/*
 * Joins two bodies at one pivot point each, or pins the second body to a fixed point in the world
 * when the first has no rigid body.
 */
#include "physics/BPPoint2PointConstraint.h"

#include "core/CMisc.h"

#include <btBulletDynamicsCommon.h>

BPPoint2PointConstraint::BPPoint2PointConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                                                 const BPConstraintLimitParam &limit)
    : BPConstraint(bodyA, bodyB, frame, limit) {}

void BPPoint2PointConstraint::setupOnGLThread() { setupJoint(); }

void BPPoint2PointConstraint::createConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                                               const BPConstraintLimitParam & /*limit*/) {
    btRigidBody *rigidB = getRigidBody(bodyB);
    // Both branches below dereference the second body.
    CMISC_FAIL_IF_MSG(rigidB == nullptr, "a point-to-point joint needs a rigid second body");
    btRigidBody *rigidA = getRigidBody(bodyA);
    btVector3 pivotB = vectorFrom(&frame.values[3]);
    if (rigidA != nullptr) {
        setTypedConstraint(new btPoint2PointConstraint(*rigidA, *rigidB, vectorFrom(&frame.values[0]), pivotB));
    } else {
        // Bullet takes the world anchor from where this pivot lies now, so the body must already
        // be in place; the first three frame values are not used.
        setTypedConstraint(new btPoint2PointConstraint(*rigidB, pivotB));
    }
}
