/*
 * Checks which activation state a rigid body ends in when one state is forced as the start and
 * another is then set by the plain or the forcing call. Each case takes a new body through adding,
 * one frame, the calls and deletion, so no state carries over.
 */
#include "physics/PhysicsTestUtil.h"

// The plain setter keeps the library's "never sleep" and "simulation off"
// states; forcing sets any state.
TEST_F(PhysicsGLTest, ForcingTheActivationStateOverridesNeverSleep) {
    struct Case {
        const char *name;
        int start;
        bool force;
        int set;
        int expected;
    };
    const Case cases[] = {
        {"plain from active", ACTIVE_TAG, false, DISABLE_DEACTIVATION, DISABLE_DEACTIVATION},
        {"plain from never sleep", DISABLE_DEACTIVATION, false, ACTIVE_TAG, DISABLE_DEACTIVATION},
        {"forced from never sleep", DISABLE_DEACTIVATION, true, ACTIVE_TAG, ACTIVE_TAG},
        {"forced from simulation off", DISABLE_SIMULATION, true, DISABLE_DEACTIVATION, DISABLE_DEACTIVATION},
    };
    for (const Case &c : cases) {
        BoxBody *body = new BoxBody(GLKVector3Make(0, 5, 0), 1.0f);
        _world->addNode(body);
        run(1);
        btRigidBody *rigid = rigidBodyOf(body);
        ASSERT_NE(rigid, nullptr) << c.name;
        // Forced on the rigid body itself, so the start does not depend on the state it had after
        // the first frame.
        rigid->forceActivationState(c.start);
        if (c.force) {
            body->forceActivationState(c.set);
        } else {
            body->setActivationState(c.set);
        }
        EXPECT_EQ(rigid->getActivationState(), c.expected) << c.name;
        _world->deleteNode(body);
    }
    // Without a body there is nothing to set.
    BoxBody loose(GLKVector3Make(0, 5, 0), 1.0f);
    // This body was never added to a world, so the call must return without making one.
    loose.forceActivationState(DISABLE_DEACTIVATION);
    EXPECT_EQ(rigidBodyOf(&loose), nullptr);
}
