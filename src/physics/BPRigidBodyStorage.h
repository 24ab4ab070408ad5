// Storage for the rigid bodies this layer makes. The simulation walks its
// bodies every step; bodies that lie side by side, rather than among the
// nodes' other allocations, cost it fewer cache and page misses. A body is
// made in a slot with placement new and goes back through
// BPObject::deleteCollisionObject, which asks release.
#pragma once

class BPRigidBodyStorage {
public:
    // A slot for one btRigidBody, 16-byte aligned.
    static void *allocate();
    // Destroys nothing: takes the slot back when the pointer is one; false
    // otherwise (a body made with plain new).
    static bool release(void *body);
    static bool owns(const void *body);
};
