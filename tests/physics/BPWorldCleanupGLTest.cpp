// The world's per-frame clean-up over a settled scene: once the bodies sleep,
// a body that leaves the ground's radius in any way is still queued for
// removal in the very frame its position is outside, and only then; a life
// time set late still ends its body.
#include "physics/PhysicsTestUtil.h"
#include "support/LogCapture.h"

#include "physics/BPBlock.h"

#include <functional>
#include <string>
#include <vector>

namespace {

BPBlock *makeBox(GLKVector3 position) {
    return new BPBlock(0, position, GLKVector3Make(1, 1, 1), GLKVector3Make(1, 0, 0), -1.0f, GLKVector2Make(0, 0));
}

// The ground's radius as the clean-up reads it: outside below -50 or beyond
// +-50 across, never above.
bool outside(GLKVector3 p) { return p.y < -50.0f || p.x > 50.0f || p.x < -50.0f || p.z > 50.0f || p.z < -50.0f; }

size_t count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        n++;
    }
    return n;
}

class CleanupGLTest : public PhysicsGLTest {
protected:
    // A row of resting blocks along +x up to the edge (the last at 49.2), run
    // until every one sleeps.
    void buildSettledRow() {
        for (int i = 0; i < 8; i++) {
            BPBlock *block = makeBox(GLKVector3Make(49.2f - 1.7f * (float)i, 0.5f, 0.0f));
            _world->addNode(block);
            _row.push_back(block);
        }
        for (int frame = 0; frame < 200 && !allAsleep(); frame++) {
            run(1);
        }
        ASSERT_TRUE(allAsleep());
    }

    bool allAsleep() const {
        for (BPBlock *block : _row) {
            btRigidBody *body = rigidBodyOf(block);
            if (body == nullptr || body->isActive()) {
                return false;
            }
        }
        return true;
    }

    // Runs frame by frame: after each update every block of the row still
    // alive is queued for removal exactly when its position (which the frame
    // no longer changes) is outside.
    void runChecked(int frames) {
        for (int frame = 0; frame < frames; frame++) {
            run(1);
            for (BPBlock *block : _row) {
                if (!GLES2Object::isLiveObject(block)) {
                    continue;
                }
                ASSERT_EQ(_world->isNodeQueuedForRemoval(block), outside(block->getPosition()))
                    << "frame " << frame << " block at x=" << block->getPosition().x;
            }
        }
    }

    std::vector<BPBlock *> _row;
};

} // namespace

TEST_F(CleanupGLTest, ABodyLeavingASettledSceneIsRemovedInTheFrameItIsOutside) {
    ScopedTracing tracing;
    struct Case {
        const char *name;
        // Index of the block that leaves, or -1 when none does.
        int leaving;
        std::function<void(BPWorld &, std::vector<BPBlock *> &)> disturb;
    };
    const std::vector<Case> cases = {
        {"nothing happens", -1, [](BPWorld &, std::vector<BPBlock *> &) {}},
        {"the library wakes the edge block and pushes it out", 0,
         [](BPWorld &, std::vector<BPBlock *> &row) {
             btRigidBody *body = rigidBodyOf(row[0]);
             body->activate(true);
             body->applyCentralImpulse(btVector3(8.0f / body->getInvMass(), 0, 0));
         }},
        {"a woken neighbour knocks the sleeping edge block out", 0,
         [](BPWorld &, std::vector<BPBlock *> &row) {
             btRigidBody *body = rigidBodyOf(row[1]);
             body->activate(true);
             body->applyCentralImpulse(btVector3(12.0f / body->getInvMass(), 0, 0));
         }},
        {"a sleeping block is moved out by hand", 3,
         [](BPWorld &, std::vector<BPBlock *> &row) { row[3]->setPosition(0.0f, 0.5f, -60.0f); }},
        {"a sleeping block is woken and given a velocity outwards", 2,
         [](BPWorld &, std::vector<BPBlock *> &row) {
             row[2]->activate(true);
             row[2]->setLinearVelocity(GLKVector3Make(0, 0, 40));
         }},
        {"physics is switched off and a block is moved out by hand", 4,
         [](BPWorld &world, std::vector<BPBlock *> &row) {
             world.setPhysicsEnabled(false);
             row[4]->setPosition(-70.0f, 0.5f, 0.0f);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _world->deleteAllNodes();
        _world->setPhysicsEnabled(true);
        run(2);
        _row.clear();
        buildSettledRow();
        if (HasFatalFailure()) return;
        runChecked(30); // long enough for the quiet frames to skip the sleeping bodies
        LogCapture::Start();
        c.disturb(*_world, _row);
        runChecked(120);
        const std::string log = LogCapture::Stop();
        if (HasFatalFailure()) return;
        if (c.leaving < 0) {
            EXPECT_EQ(log, "");
            for (BPBlock *block : _row) {
                EXPECT_TRUE(GLES2Object::isLiveObject(block));
            }
            continue;
        }
        // One line for each block gone (a knocked block may knock the next).
        size_t gone = 0;
        for (BPBlock *block : _row) {
            gone += GLES2Object::isLiveObject(block) ? 0 : 1;
        }
        EXPECT_EQ(count(log, "==!!------cleanupOutsideGroundObject [BPBlock] radius=50.000000\n"), gone) << log;
        EXPECT_FALSE(GLES2Object::isLiveObject(_row[c.leaving]));
    }
}

TEST_F(CleanupGLTest, ABodyAddedOutsideASettledSceneIsRemovedAtItsFirstCleanup) {
    ScopedTracing tracing;
    buildSettledRow();
    run(30);
    BPBlock *late = makeBox(GLKVector3Make(0.0f, 0.5f, 55.0f));
    _world->addNode(late);
    LogCapture::Start();
    run(1);
    EXPECT_EQ(LogCapture::Stop(), "==!!------cleanupOutsideGroundObject [BPBlock] radius=50.000000\n");
    EXPECT_TRUE(_world->isNodeQueuedForRemoval(late));
    run(1);
    EXPECT_FALSE(GLES2Object::isLiveObject(late));
}

TEST_F(CleanupGLTest, ALifeTimeSetAfterEveryBodyWasUnlimitedStillEndsItsBody) {
    ScopedTracing tracing;
    buildSettledRow();
    run(10);
    // 0.25 s more than it has lived, against frames of 0.1 s: queued at the
    // third clean-up.
    _row[5]->setLifeTime(_row[5]->getElapsedTime() + 0.25);
    LogCapture::Start();
    run(2, 0.1f);
    EXPECT_EQ(LogCapture::Stop(), "");
    LogCapture::Start();
    run(1, 0.1f);
    EXPECT_EQ(LogCapture::Stop(), "==!!------cleanupEndedLifeTime\n\n");
    run(1, 0.1f);
    EXPECT_FALSE(GLES2Object::isLiveObject(_row[5]));
    EXPECT_TRUE(GLES2Object::isLiveObject(_row[4]));
}

TEST_F(CleanupGLTest, AWokenSleepingBodyIsStillUpdatedAndReadFromTheSimulation) {
    buildSettledRow();
    run(10);
    BPBlock *block = _row[6];
    const double elapsed = block->getElapsedTime();
    const GLKVector3 rest = block->getPosition();
    run(5);
    EXPECT_NEAR(block->getElapsedTime() - elapsed, 5.0 / 60.0, 1e-6);
    EXPECT_FLOAT_EQ(block->getPosition().y, rest.y);

    // Woken through the library (no call of the node), thrown upwards.
    btRigidBody *body = rigidBodyOf(block);
    body->activate(true);
    body->setLinearVelocity(btVector3(0, 5, 0));
    run(1);
    const btVector3 &origin = body->getWorldTransform().getOrigin();
    EXPECT_GT(origin.y(), rest.y + 0.1f);
    EXPECT_FLOAT_EQ(block->getPosition().y, origin.y());
    // The node update runs before the step: the next frame sees the rise.
    run(1);
    EXPECT_GT(block->getMoveDirection().y, 0.9f);
    EXPECT_NEAR(block->getElapsedTime() - elapsed, 7.0 / 60.0, 1e-6);
}
