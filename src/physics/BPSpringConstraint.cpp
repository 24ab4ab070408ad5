/*
 * Passes construction, set-up and constraint creation straight to the generic 6-DOF joint; the
 * caller's frame and limit values arrive there unchanged, and no spring value is set at this
 * level.
 */
#include "physics/BPSpringConstraint.h"

BPSpringConstraint::BPSpringConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                                       const BPConstraintLimitParam &limit)
    : BPGeneric6DConstraint(bodyA, bodyB, frame, limit) {}

void BPSpringConstraint::setupOnGLThread() { BPGeneric6DConstraint::setupOnGLThread(); }

void BPSpringConstraint::createConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                                          const BPConstraintLimitParam &limit) {
    BPGeneric6DConstraint::createConstraint(bodyA, bodyB, frame, limit);
}
