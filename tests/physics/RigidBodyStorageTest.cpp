// Rigid bodies made in the layer's body storage go back to it when deleted,
// and their slots are used again; bodies made with plain new are deleted as
// before.
#include "physics/BPObject.h"
#include "physics/BPRigidBodyStorage.h"

#include <btBulletDynamicsCommon.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

btRigidBody *makeBody(void *storage, btCollisionShape *shape) {
    btRigidBody::btRigidBodyConstructionInfo info(1.0f, new btDefaultMotionState(), shape, btVector3(1, 1, 1));
    return storage != nullptr ? new (storage) btRigidBody(info) : new btRigidBody(info);
}

} // namespace

TEST(RigidBodyStorage, SlotsAreAlignedReleasedThroughDeletionAndUsedAgain) {
    btBoxShape shape(btVector3(0.5f, 0.5f, 0.5f));
    void *first = BPRigidBodyStorage::allocate();
    void *second = BPRigidBodyStorage::allocate();
    EXPECT_NE(first, second);
    EXPECT_EQ((uintptr_t)first % 16, 0u);
    EXPECT_EQ((uintptr_t)second % 16, 0u);
    btRigidBody *a = makeBody(first, &shape);
    btRigidBody *b = makeBody(second, &shape);
    EXPECT_TRUE(BPRigidBodyStorage::owns(a));
    // Deleting a body hands its slot back: the next slot given is that one.
    BPObject::deleteCollisionObject(b);
    EXPECT_FALSE(BPRigidBodyStorage::owns(nullptr));
    void *again = BPRigidBodyStorage::allocate();
    EXPECT_EQ(again, second);
    EXPECT_TRUE(BPRigidBodyStorage::release(again));
    BPObject::deleteCollisionObject(a);

    // A body made with plain new is no slot and is deleted as one.
    btRigidBody *plain = makeBody(nullptr, &shape);
    EXPECT_FALSE(BPRigidBodyStorage::owns(plain));
    EXPECT_FALSE(BPRigidBodyStorage::release(plain));
    BPObject::deleteCollisionObject(plain);
}
