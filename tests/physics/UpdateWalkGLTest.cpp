// The world's update walk leaves resting blocks out. Whatever happens to a
// block, it must end up where it would be if every block were updated every
// frame: each scene runs in two worlds side by side, one of plain blocks
// (which rest) and one of a block subclass (never left out), and after every
// frame both must agree on every block's position, direction of movement,
// elapsed time and life.
#include "physics/PhysicsTestUtil.h"

#include "physics/BPBlock.h"
#include "physics/BPMotionState.h"
#include "scene/GLES2NodeAttachment.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Updated every frame however still it stands.
class AlwaysUpdatedBlock : public BPBlock {
public:
    using BPBlock::BPBlock;
};

// Counts the updates of its node.
class CountingAttachment : public GLES2NodeAttachment {
public:
    explicit CountingAttachment(int *count) : _count(count) {}
    bool update(GLES2Node *node, float timeStep) override {
        (*_count)++;
        return GLES2NodeAttachment::update(node, timeStep);
    }

private:
    int *_count;
};

// A root child whose update runs an action once, when armed.
class ActionNode : public BPNode {
public:
    explicit ActionNode(std::function<void()> action) : _action(std::move(action)) {}
    void arm() { _armed = true; }
    void update(GLES2Renderer *renderer, float timeStep) override {
        BPNode::update(renderer, timeStep);
        if (_armed) {
            _armed = false;
            _action();
        }
    }

private:
    bool _armed = false;
    std::function<void()> _action;
};

// A node without a body that counts its updates.
class CountingNode : public BPNode {
public:
    explicit CountingNode(int *count) : _count(count) {}
    void update(GLES2Renderer *renderer, float timeStep) override {
        BPNode::update(renderer, timeStep);
        (*_count)++;
    }

private:
    int *_count;
};

// One world and its blocks, in the order they were made.
struct Side {
    std::unique_ptr<BPSoftWorld> world;
    std::vector<BPBlock *> blocks;
    std::vector<int64_t> ids;
    bool resting;

    // Queued, or attached at once.
    BPBlock *add(GLKVector3 position, bool now = false) {
        const GLKVector3 size = GLKVector3Make(1, 1, 1);
        BPBlock *block = resting ? new BPBlock(0, position, size, GLKVector3Make(1, 0, 0), -1.0f, GLKVector2Make(0, 0))
                                 : new AlwaysUpdatedBlock(0, position, size, GLKVector3Make(1, 0, 0), -1.0f,
                                                          GLKVector2Make(0, 0));
        blocks.push_back(block);
        ids.push_back(block->getObjectId());
        if (now) {
            world->addNodeNow(block);
        } else {
            world->addNode(block);
        }
        return block;
    }
    bool live(size_t i) const { return GLES2Object::isLiveObject(blocks[i], ids[i]); }
    int count(bool onlyResting) const {
        int n = 0;
        for (size_t i = 0; i < blocks.size(); i++) {
            n += live(i) && (!onlyResting || blocks[i]->isResting()) ? 1 : 0;
        }
        return n;
    }
};

class UpdateWalkGLTest : public PhysicsGLTest {
protected:
    void SetUp() override {
        PhysicsGLTest::SetUp();
        _plain.world = std::move(_world);
        _plain.resting = true;
        _reference.world = std::make_unique<BPSoftWorld>();
        _reference.world->initialize();
        _reference.resting = false;
    }
    void TearDown() override {
        _plain.world.reset();
        _reference.world.reset();
        PhysicsGLTest::TearDown();
    }

    // The same change on both sides.
    void onBoth(const std::function<void(Side &)> &change) {
        change(_plain);
        change(_reference);
    }

    // A row of boxes on the ground, far enough apart not to touch.
    void buildRow(int count) {
        onBoth([&](Side &side) {
            for (int i = 0; i < count; i++) {
                side.add(GLKVector3Make(-12.0f + 3.0f * (float)i, 0.5f, 0.0f));
            }
        });
    }

    // Runs both worlds frame by frame and compares them after each frame.
    void runBoth(int frames, const std::string &what) {
        for (int frame = 0; frame < frames; frame++) {
            _plain.world->update(_renderer.get(), 1.0f / 60.0f);
            _reference.world->update(_renderer.get(), 1.0f / 60.0f);
            _frames++;
            ASSERT_EQ(_plain.blocks.size(), _reference.blocks.size());
            for (size_t i = 0; i < _plain.blocks.size(); i++) {
                SCOPED_TRACE(what + ": frame " + std::to_string(_frames) + ", block " + std::to_string(i));
                ASSERT_EQ(_plain.live(i), _reference.live(i));
                if (!_plain.live(i)) {
                    continue;
                }
                BPBlock *a = _plain.blocks[i];
                BPBlock *b = _reference.blocks[i];
                GLKVector3 pa = a->getPosition(), pb = b->getPosition();
                GLKVector3 da = a->getMoveDirection(), db = b->getMoveDirection();
                ASSERT_TRUE(pa.x == pb.x && pa.y == pb.y && pa.z == pb.z)
                    << pa.x << "," << pa.y << "," << pa.z << " against " << pb.x << "," << pb.y << "," << pb.z;
                ASSERT_TRUE(da.x == db.x && da.y == db.y && da.z == db.z)
                    << da.x << "," << da.y << "," << da.z << " against " << db.x << "," << db.y << "," << db.z;
                ASSERT_DOUBLE_EQ(a->getElapsedTime(), b->getElapsedTime());
                ASSERT_FALSE(b->isResting());
            }
        }
    }

    // Runs until every plain block rests (at most ten seconds).
    void settle() {
        for (int i = 0; i < 600 && _plain.count(true) < _plain.count(false); i++) {
            runBoth(1, "settling");
        }
        ASSERT_EQ(_plain.count(true), _plain.count(false));
    }

    Side _plain;
    Side _reference;
    int _frames = 0;
};

} // namespace

TEST_F(UpdateWalkGLTest, RestingBlocksEndWhereEveryFrameUpdatedBlocksEnd) {
    // Each case changes a settled row of blocks (block 2 in the middle) and
    // then runs on; the plain world must follow the reference frame by frame.
    struct Case {
        const char *what;
        std::function<void(Side &)> change;
        int frames;
    };
    const Case cases[] = {
        {"a sleeping block woken by a push",
         // Thrown along the row into block 2 (at x -6), which the step wakes.
         [](Side &side) { side.add(GLKVector3Make(-7.5f, 0.5f, 0.0f)); },
         0},
        {"a block set down elsewhere by hand", [](Side &side) { side.blocks[2]->setPosition(GLKVector3Make(0, 3, 5)); },
         120},
        {"a life time set on a resting block", [](Side &side) { side.blocks[3]->setLifeTime(0.5); }, 60},
        {"a resting block queued for removal", [](Side &side) { side.world->removeNode(side.blocks[1]); }, 5},
    };
    buildRow(5);
    settle();
    for (const Case &c : cases) {
        onBoth(c.change);
        if (c.frames == 0) {
            // The thrower is set up first, then given its speed.
            runBoth(1, c.what);
            onBoth([](Side &side) {
                BPBlock *thrown = side.blocks.back();
                thrown->setLinearVelocity(GLKVector3Make(8.0f, 0.0f, 0.0f));
                thrown->activate(true);
            });
            // The push: block 2 leaves its rest and moves.
            const GLKVector3 before = _plain.blocks[2]->getPosition();
            bool woken = false;
            for (int i = 0; i < 60; i++) {
                runBoth(1, c.what);
                woken = woken || !_plain.blocks[2]->isResting();
            }
            EXPECT_TRUE(woken);
            EXPECT_GT(_plain.blocks[2]->getPosition().x, before.x + 0.1f);
        } else {
            runBoth(c.frames, c.what);
        }
        if (HasFatalFailure()) {
            return;
        }
        // And the scene comes to rest again.
        settle();
    }
    EXPECT_FALSE(_plain.live(1));
    EXPECT_FALSE(_plain.live(3));
}

TEST_F(UpdateWalkGLTest, ADraggedRestingBlockFollowsTheDragEveryFrame) {
    buildRow(3);
    settle();
    // A drag moves the node by hand, frame after frame, then lets it go.
    for (int i = 1; i <= 30; i++) {
        onBoth([&](Side &side) {
            side.blocks[1]->dragMove(_renderer.get(), GLKVector3Make(0, 0, 0), GLKVector3Make(0.0f, 0.0f, 0.05f));
        });
        runBoth(1, "drag");
        ASSERT_NEAR(_plain.blocks[1]->getPosition().z, 0.05f * (float)i, 0.02f);
        GLKVector3 direction = _plain.blocks[1]->getMoveDirection();
        EXPECT_GT(direction.z, 0.9f) << "frame " << i;
    }
    onBoth([&](Side &side) { side.blocks[1]->dragEnd(_renderer.get(), GLKVector3Make(0, 0, 0)); });
    runBoth(30, "after the drag");
    settle();
}

TEST_F(UpdateWalkGLTest, NodesAddedAndDestroyedDuringTheWalkAreFollowed) {
    // Root children: the ground, blocks 0 to 3, the action node, block 4. In
    // the middle of a walk the action destroys a block before it and one
    // after it (both resting) and attaches a new block at once.
    buildRow(4);
    std::vector<ActionNode *> actions;
    onBoth([&](Side &side) {
        BPSoftWorld *world = side.world.get();
        Side *owner = &side;
        ActionNode *action = new ActionNode([owner, world]() {
            world->deleteNode(owner->blocks[0]);
            world->deleteNode(owner->blocks[4]);
            owner->add(GLKVector3Make(0.0f, 4.0f, 4.0f), true);
        });
        world->addNodeNow(action);
        actions.push_back(action);
        side.add(GLKVector3Make(0.0f, 0.5f, 0.0f));
    });
    settle();
    for (ActionNode *action : actions) {
        action->arm();
    }
    runBoth(1, "the walk that changes the root");
    ASSERT_FALSE(_plain.live(0));
    ASSERT_FALSE(_plain.live(4));
    ASSERT_EQ(_plain.blocks.size(), 6u);
    // The added block is updated from the next walk on: it falls and rests.
    runBoth(90, "after the change");
    EXPECT_LT(_plain.blocks[5]->getPosition().y, 1.0f);
    settle();
}

TEST_F(UpdateWalkGLTest, NodesWithoutBodiesAddedAndDestroyedDuringTheWalkAreFollowed) {
    // No body changes here: only the root's list tells the walk. The action
    // node attaches a counting node in one walk and destroys another (after
    // it in the root's list) in a later one.
    buildRow(3);
    int addedCount = 0;
    int doomedCount = 0;
    int doomedAtDeletion = -1;
    int actions = 0;
    CountingNode *doomed = new CountingNode(&doomedCount);
    BPSoftWorld *world = _plain.world.get();
    ActionNode *action = new ActionNode([&, world]() {
        if (actions++ == 0) {
            world->addNodeNow(new CountingNode(&addedCount));
        } else {
            world->deleteNode(doomed);
            doomedAtDeletion = doomedCount;
        }
    });
    world->addNodeNow(action);
    world->addNodeNow(doomed);
    settle();
    action->arm();
    runBoth(1, "the walk that adds");
    EXPECT_EQ(addedCount, 0);
    runBoth(10, "after the addition");
    EXPECT_EQ(addedCount, 10);
    action->arm();
    runBoth(1, "the walk that destroys");
    runBoth(10, "after the deletion");
    EXPECT_EQ(doomedCount, doomedAtDeletion);
    EXPECT_EQ(addedCount, 21);
}

TEST_F(UpdateWalkGLTest, WorkGivenToARestingBlockIsDoneEveryFrame) {
    buildRow(3);
    settle();
    int plainCount = 0;
    int referenceCount = 0;
    _plain.blocks[1]->addAttachment(new CountingAttachment(&plainCount));
    _reference.blocks[1]->addAttachment(new CountingAttachment(&referenceCount));
    EXPECT_FALSE(_plain.blocks[1]->isResting());
    runBoth(10, "with an attachment");
    EXPECT_EQ(plainCount, 10);
    EXPECT_EQ(referenceCount, 10);
    EXPECT_FALSE(_plain.blocks[1]->isResting());
    // Once the attachment is gone the block rests again.
    onBoth([](Side &side) {
        for (GLES2NodeAttachment *attachment : side.blocks[1]->getAttachments()) {
            side.blocks[1]->removeAttachment(attachment);
        }
    });
    runBoth(2, "the attachment removed");
    EXPECT_EQ(plainCount, referenceCount);
    EXPECT_TRUE(_plain.blocks[1]->isResting());
    // Elapsed time runs on while it rests, as for the block updated every frame.
    runBoth(30, "resting again");
    EXPECT_DOUBLE_EQ(_plain.blocks[1]->getElapsedTime(), _reference.blocks[1]->getElapsedTime());
}
