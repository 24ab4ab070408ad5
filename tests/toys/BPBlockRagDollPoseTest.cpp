// The rag doll's pose player and its queues, on a doll whose joints are plain
// test joints (no drawing, no physics): every command a pose sends stays in
// its joint's queue, so the counts show exactly what was sent.
#include "physics/PhysicsTestUtil.h"

#include "support/LogCapture.h"
#include "support/TwoThreadStress.h"
#include "toys/BPBlockRagDoll.h"
#include "toys/BPBlockRagDollMotionAnimation.h"
#include "toys/BPBlockRagDollSetupMotion.h"
#include "toys/BPBlockRagDollSetupWalkingMotion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

GLKQuaternion qX(float a) { return GLKQuaternionMakeWithAngleAndAxis(a, 1.0f, 0.0f, 0.0f); }

// Compares component by component, so q and -q, which are the same rotation, count as different.
// Expected values must have the sign the doll produces.
void expectQuaternion(GLKQuaternion actual, GLKQuaternion expected, const std::string &what) {
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(actual.q[i], expected.q[i], 1e-5f) << what << " component " << i;
    }
}

// A test joint that notes every rotation command it is given.
struct SentCommand {
    // The fields stand in the order in which the recording joint fills them with a braced list, so
    // reordering them here silently mixes up values of convertible types.
    int joint;
    int kind;
    bool clear;
    GLKQuaternion rotation;
    float duration, hold, parameter;
};

// Notes a command first and then passes it to the base class, so a test can check both the values
// sent and the length of the joint's own queue. The joints share one log, which keeps the order of
// commands across joints.
class RecordingJoint : public TestPointConstraint {
public:
    RecordingJoint(BPNode *a, BPNode *b, int id, std::vector<SentCommand> *log)
        : TestPointConstraint(a, b), _id(id), _log(log) {}
    void addRotationCommand(int32_t kind, bool clear, GLKQuaternion rotation, float duration, float holdTime,
                            float parameter) override {
        _log->push_back({_id, kind, clear, rotation, duration, holdTime, parameter});
        TestPointConstraint::addRotationCommand(kind, clear, rotation, duration, holdTime, parameter);
    }

private:
    int _id;
    // Borrowed from the fixture, so the vector must outlive the joint.
    std::vector<SentCommand> *_log;
};

// Gives each test a doll with fourteen recording joints at ids 0 to 13. A pose goes from applyPose
// into the doll's pose queue, an update sends its commands to the joints, and the tests compare
// the pose queue, the joint queues and the shared log.
class BPBlockRagDollPoseTest : public ::testing::Test {
protected:
    void SetUp() override {
        _doll = std::make_unique<BPBlockRagDoll>(false, 1, 1, nullptr, GLKVector3Make(0, 4.25f, 0),
                                                 GLKVector3Make(0, 7.5f, 0), GLKVector3Make(0.2f, 0.3f, 0.8f), 0.0f);
        // The joints are not the doll's children: nothing plays their queues.
        _a = std::make_unique<BoxBody>(GLKVector3Make(0, 0, 0), 1.0f);
        _b = std::make_unique<BoxBody>(GLKVector3Make(0, 2, 0), 1.0f);
        for (int id = 0; id < 14; id++) {
            // The joints share the same two bodies because only their queues matter here. The
            // fixture keeps the plain pointer and deletes it in TearDown.
            auto *joint = new RecordingJoint(_a.get(), _b.get(), id, &_sent);
            _doll->setJointNode(id, joint);
            _joints[id] = joint;
        }
    }
    void TearDown() override {
        // The doll goes first because it was handed the joints, then the joints because they were
        // built on the two bodies, and the bodies last.
        _doll.reset();
        for (BPConstraint *joint : _joints) {
            delete joint;
        }
        _b.reset();
        _a.reset();
    }

    // Commands queued on every joint (the same number on each, checked).
    size_t commandsPerJoint() {
        // Joint 0 is the reference. A mismatch is reported but does not stop the test, and the
        // count of joint 0 is still returned.
        const size_t count = _joints[0]->getMotorCommandCount();
        for (BPConstraint *joint : _joints) {
            EXPECT_EQ(joint->getMotorCommandCount(), count);
        }
        return count;
    }

    // A quarter of a second is exact in binary, so sums of steps carry no rounding and the tests
    // can name the exact frame on which something happens.
    void step(int frames = 1, float dt = 0.25f) {
        for (int i = 0; i < frames; i++) {
            _doll->update(nullptr, dt);
        }
    }

    std::vector<SentCommand> _sent;
    std::unique_ptr<BoxBody> _a;
    std::unique_ptr<BoxBody> _b;
    std::unique_ptr<BPBlockRagDoll> _doll;
    BPConstraint *_joints[14] = {};
};

} // namespace

TEST_F(BPBlockRagDollPoseTest, PoseTable) {
    struct Case {
        const char *name;
        int type;
        float duration;
        size_t count;
        int mode;
        // Entries with a target other than the identity, and their targets.
        std::vector<std::pair<int, GLKQuaternion>> targets;
        // Exceptions to the case's own duration, as pairs of entry and seconds; entries not listed
        // must last as long as the pose.
        std::vector<std::pair<int, float>> durations;
    };
    // 85.5 degrees in radians.
    const float E = 1.4922565f;
    // 2.3561945 is 135 degrees. Type 0 yields no entries, while a type past the table still yields
    // one per joint, all at the identity.
    const Case cases[] = {
        {"arms up", 4, 1.0f, 14, 0, {{2, qX(2.3561945f)}, {5, qX(2.3561945f)}}, {}},
        {"relax", 36, 1.0f, 14, 2, {}, {}},
        {"elbows in half the time", 11, 2.0f, 14, 0, {{2, qX(E)}, {5, qX(E)}, {3, qX(E)}, {6, qX(E)}},
         {{3, 1.0f}, {6, 1.0f}}},
        {"none", 0, 1.0f, 0, 0, {}, {}},
        {"beyond the table", 40, 1.0f, 14, 0, {}, {}},
    };
    for (const Case &c : cases) {
        std::vector<BPBlockRagDoll::PoseCommand> commands;
        _doll->makePose(c.type, commands, c.duration);
        ASSERT_EQ(commands.size(), c.count) << c.name;
        for (size_t k = 0; k < commands.size(); k++) {
            const std::string what = std::string(c.name) + " entry " + std::to_string(k);
            // With all fourteen joints present, an entry's position equals its joint id; the next
            // test shows where the two part.
            EXPECT_EQ(commands[k].jointId, (int)k) << what;
            EXPECT_EQ(commands[k].mode, c.mode) << what;
            EXPECT_FLOAT_EQ(commands[k].value, 100.0f) << what;
            GLKQuaternion expected = GLKQuaternionIdentity;
            for (const auto &t : c.targets) {
                if (t.first == (int)k) expected = t.second;
            }
            expectQuaternion(commands[k].target, expected, what);
            // For type 11 at 2 s, entries 3 and 6 are expected to take 1 s and the other twelve 2
            // s.
            float duration = c.duration;
            for (const auto &d : c.durations) {
                if (d.first == (int)k) duration = d.second;
            }
            EXPECT_FLOAT_EQ(commands[k].duration, duration) << what;
        }
    }
    // Checked while compiling, so a changed field that alters either size breaks the build instead
    // of failing at run time.
    static_assert(sizeof(BPBlockRagDoll::PoseCommand) == 48, "a pose command is 48 bytes");
    static_assert(sizeof(BPBlockRagDoll::MovementRecord) == 80, "a movement record is 80 bytes");
}

TEST_F(BPBlockRagDollPoseTest, PosesAddressJointsByPosition) {
    // Joint 4 missing: entry 4 is joint 5's command.
    _doll->setJointNode(4, nullptr);
    std::vector<BPBlockRagDoll::PoseCommand> commands;
    _doll->makePose(4, commands, 1.0f);
    ASSERT_EQ(commands.size(), 13u);
    EXPECT_EQ(commands[4].jointId, 5);
    // The list now runs 0 to 3 and then 5 to 13. The arm target meant for position 5 therefore
    // lands on joint 6, and joint 5, at position 4, keeps the identity.
    expectQuaternion(commands[5].target, qX(2.3561945f), "entry 5 (joint 6)");
    expectQuaternion(commands[4].target, GLKQuaternionIdentity, "entry 4 (joint 5)");
}

TEST_F(BPBlockRagDollPoseTest, QuaternionAngleAndAxis) {
    EXPECT_NEAR(BPBlockRagDoll::quaternionAngle(qX(1.5707964f)), 1.5707964f, 1e-5f);
    const GLKVector3 axis = BPBlockRagDoll::quaternionAxis(qX(1.5707964f));
    EXPECT_NEAR(axis.x, 1.0f, 1e-5f);
    EXPECT_NEAR(axis.y, 0.0f, 1e-6f);
    EXPECT_NEAR(axis.z, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(BPBlockRagDoll::quaternionAngle(GLKQuaternionIdentity), 0.0f);
    // The identity turns about no axis, so the result must be exactly the zero vector; a division
    // by the zero half-angle sine would give NaN and fail these checks.
    const GLKVector3 none = BPBlockRagDoll::quaternionAxis(GLKQuaternionIdentity);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);
    EXPECT_EQ(none.z, 0.0f);
    // A w slightly above 1 (rounding) is clamped rather than giving NaN.
    EXPECT_FLOAT_EQ(BPBlockRagDoll::quaternionAngle(GLKQuaternionMake(0, 0, 0, 1.0000001f)), 0.0f);
}

TEST_F(BPBlockRagDollPoseTest, NonConstraintJointNodePrintsTheError) {
    auto *node = new BoxBody(GLKVector3Make(0, 0, 0), 1.0f);
    _doll->addChild(node);
    // This takes the place of recording joint 3 in the doll only. That joint stays in the
    // fixture's array and is still deleted in TearDown.
    _doll->setJointNode(3, node);
    BPBlockRagDoll::PoseCommand command;
    command.jointId = 3;
    LogCapture::Start();
    _doll->addJointMotorCommand(false, command);
    EXPECT_EQ(LogCapture::Stop(), "==Error BPBlockRagDoll::addJointMotorCommand\n");
    // A joint id without a joint is dropped silently.
    command.jointId = 17;
    LogCapture::Start();
    _doll->addJointMotorCommand(false, command);
    EXPECT_EQ(LogCapture::Stop(), "");
}

TEST_F(BPBlockRagDollPoseTest, ControlMap) {
    // Control numbers outside the map, above or below, must leave all joint queues empty.
    _doll->driveControl(29, true, 30.0f, 1.0f, 0.0f);
    _doll->driveControl(-1, true, 30.0f, 1.0f, 0.0f);
    EXPECT_FALSE(_doll->hasJointCommands());
    _doll->driveControl(5, true, 30.0f, 1.0f, 0.0f);
    EXPECT_EQ(_joints[1]->getMotorCommandCount(), 1u);
    ASSERT_EQ(_sent.size(), 1u);
    EXPECT_EQ(_sent[0].joint, 1);
    // Control 5 turns joint 1 about z with the sign reversed: 30 degrees becomes -30 degrees, or
    // -0.5235988 radians.
    expectQuaternion(_sent[0].rotation, GLKQuaternionMakeWithAngleAndAxis(-0.5235988f, 0, 0, 1), "neck");
    EXPECT_TRUE(_sent[0].clear);
    EXPECT_FLOAT_EQ(_sent[0].parameter, 100.0f);
    EXPECT_TRUE(_doll->hasJointCommands());
    _doll->clearAllJointCommands();
    EXPECT_FALSE(_doll->hasJointCommands());
}

// A repeat count of n plays the pose n + 1 times, and -1 repeats until the queue is cleared. One
// play takes four updates here, so 40 updates start ten plays, and three plays are over after 12
// of the 20 updates.
TEST_F(BPBlockRagDollPoseTest, RepeatsSendTheCommandsAgain) {
    struct Case {
        const char *name;
        int repeat;
        int frames;
        size_t commands;
        size_t queued;
    };
    // Duration 0.5 at 0.25-s updates: start, wait, finish, then the next
    // repetition starts on the following update.
    const Case cases[] = {
        {"once", 0, 12, 1, 0},
        {"repeat 2", 2, 20, 3, 0},
        {"for ever", -1, 40, 10, 1},
    };
    for (const Case &c : cases) {
        // Clearing also empties the joint queues. Without that, the one command left by the first
        // case would make the second count 4 instead of 3.
        _doll->clearPoseQueue();
        _doll->applyPose(1, c.repeat, false, 0.5f, 0.0f);
        step(c.frames);
        EXPECT_EQ(commandsPerJoint(), c.commands) << c.name;
        EXPECT_EQ(_doll->getPoseQueueSize(), c.queued) << c.name;
    }
    _doll->clearPoseQueue();
    EXPECT_EQ(_doll->getPoseQueueSize(), 0u);
    EXPECT_FALSE(_doll->hasJointCommands());
}

TEST_F(BPBlockRagDollPoseTest, HoldKeepsTheFinishedPose) {
    struct Case {
        const char *name;
        float hold;
        int lastFrameQueued;
    };
    // Start at 0.25, finish at 0.75; hold 0 goes at the next update (1.0),
    // hold 2 at the first update more than 2 s after 0.75 (3.0).
    const Case cases[] = {{"hold 0", 0.0f, 3}, {"hold 2", 2.0f, 11}};
    for (const Case &c : cases) {
        // A new doll for each case starts from time zero, so frame n falls at n times 0.25 s.
        BPBlockRagDoll doll(false, 1, 1, nullptr, GLKVector3Make(0, 0, 0), GLKVector3Make(0, 7.5f, 0),
                            GLKVector3Make(1, 1, 1), 0.0f);
        doll.applyPose(1, 0, false, 0.5f, c.hold);
        for (int frame = 1; frame <= 14; frame++) {
            doll.update(nullptr, 0.25f);
            // The hold must be exceeded, not just reached: at frame 11 (2.75 s) exactly 2 s have
            // passed since 0.75 s and the pose stays, and at frame 12 it is gone.
            EXPECT_EQ(doll.getPoseQueueSize(), frame <= c.lastFrameQueued ? 1u : 0u) << c.name << " frame " << frame;
        }
    }
}

TEST_F(BPBlockRagDollPoseTest, ReplaceEmptiesEveryQueue) {
    _doll->applyPose(4, 0, false, 1.0f, 0.0f);
    _doll->applyPose(5, 0, false, 1.0f, 0.0f);
    step();
    // Only the front pose has sent its commands, so each joint holds one although two poses are
    // queued.
    EXPECT_EQ(commandsPerJoint(), 1u);
    EXPECT_EQ(_doll->getPoseQueueSize(), 2u);
    _doll->applyPose(6, 0, true, 1.0f, 0.0f);
    EXPECT_EQ(_doll->getPoseQueueSize(), 1u);
    // Replacing also drops the commands already sent to the joints. The new pose sends its own
    // only at the next update, so the count is zero here.
    EXPECT_EQ(commandsPerJoint(), 0u);
    _doll->relax(true);
    EXPECT_EQ(_doll->getPoseQueueSize(), 1u);
    _doll->relax(false);
    ASSERT_EQ(_doll->getPoseQueueSize(), 1u);
    // Neither call to relax lengthened the queue; mode 2 shows that the one record left is the
    // relax pose and no longer pose 6.
    EXPECT_EQ(_doll->getPoseQueue()[0].commands[0].mode, 2);
}

TEST_F(BPBlockRagDollPoseTest, TimedPoseThenTheNext) {
    _doll->applyPose(5, 0, false, 2.0f, 1.0f);
    _doll->applyPose(1, 0, false, 1.0f, 0.0f);
    // A copy taken before the first step, so the updates below cannot change what is checked.
    const std::vector<BPBlockRagDoll::PoseRecord> queue = _doll->getPoseQueue();
    ASSERT_EQ(queue.size(), 2u);
    for (const BPBlockRagDoll::PoseCommand &command : queue[0].commands) {
        EXPECT_FLOAT_EQ(command.duration, 2.0f);
    }
    expectQuaternion(queue[0].commands[2].target, qX(0.7853982f), "shoulder +x");
    // Started at 0.25, reached at 2.25, removed at the first update after
    // 3.25 (3.5); the next pose sends its commands at 3.75.
    for (int frame = 1; frame <= 16; frame++) {
        step();
        // Frame 13 is 3.25 s, where the hold is reached but not exceeded, so the first pose leaves
        // at frame 14. The second lasts beyond frame 16 and stays queued.
        const size_t expected = frame < 14 ? 2u : 1u;
        EXPECT_EQ(_doll->getPoseQueueSize(), expected) << "frame " << frame;
        // The update that removes a pose does not start the next one, hence the one-frame lag
        // behind the queue size.
        EXPECT_EQ(commandsPerJoint(), frame < 15 ? 1u : 2u) << "frame " << frame;
    }
}

TEST_F(BPBlockRagDollPoseTest, DemoPosesAndMovements) {
    _doll->playDemoPoses();
    const std::vector<BPBlockRagDoll::PoseRecord> queue = _doll->getPoseQueue();
    ASSERT_EQ(queue.size(), 38u);
    EXPECT_TRUE(queue[0].commands.empty());
    EXPECT_DOUBLE_EQ(queue[37].duration, 3.0);
    EXPECT_DOUBLE_EQ(queue[37].hold, 3.0);
    BPBlockRagDoll::MovementRecord movement;
    movement.start = 5.0;
    movement.data[0] = 7;
    _doll->queueMovement(movement, false);
    _doll->queueMovement(movement, false);
    EXPECT_EQ(_doll->getMovementQueueSize(), 2u);
    // With the flag set, the two waiting records are dropped and only the new one remains.
    _doll->queueMovement(movement, true);
    EXPECT_EQ(_doll->getMovementQueueSize(), 1u);
    _doll->processMovementQueue();
    _doll->clearMovementQueue();
    EXPECT_EQ(_doll->getMovementQueueSize(), 0u);
}

TEST_F(BPBlockRagDollPoseTest, PoseQueueThreads) {
    // The drawing thread plays poses while a second thread queues and clears.
    runTwoThreads(
        1000, [&](int) { _doll->update(nullptr, 1.0f / 60.0f); },
        [&](int round) {
            // Cycles through poses 4, 5 and 6, repeats without end on even rounds and replaces the
            // queue on each fifth. A duration of 0.05 s is three drawing steps, so poses also
            // finish while others arrive.
            _doll->applyPose(4 + round % 3, round % 2 == 0 ? -1 : 0, round % 5 == 0, 0.05f, 0.0f);
            if (round % 7 == 0) {
                _doll->clearPoseQueue();
            }
        });
    // Endless poses from even rounds may still be queued, so they are cleared first; playing an
    // empty queue must then send nothing.
    _doll->clearPoseQueue();
    _doll->playPoses();
    EXPECT_EQ(_doll->getPoseQueueSize(), 0u);
    EXPECT_FALSE(_doll->hasJointCommands());
}

TEST_F(BPBlockRagDollPoseTest, WalkingMotion) {
    auto *walk = new BPBlockRagDollMotionAnimation(0, 1.0f);
    _doll->addAttachment(walk);
    ASSERT_NE(walk->getSetupMotion(), nullptr);
    EXPECT_TRUE(walk->update(_doll.get(), 1.0f / 30.0f));
    // The first update sends both phases at once. Joints 8 and 11 swing 15 degrees in opposite
    // directions and swap signs in the second phase, while 9 and 12 stay at 1 degree.
    const int joints[8] = {8, 11, 12, 9, 8, 11, 9, 12};
    const float degrees[8] = {-15, 15, 1, 1, 15, -15, 1, 1};
    ASSERT_EQ(_sent.size(), 8u);
    for (int i = 0; i < 8; i++) {
        const std::string what = "command " + std::to_string(i);
        EXPECT_EQ(_sent[i].joint, joints[i]) << what;
        EXPECT_EQ(_sent[i].kind, 0) << what;
        // The first phase clears what each joint had queued; the second must not, or it would
        // erase the first.
        EXPECT_EQ(_sent[i].clear, i < 4) << what;
        expectQuaternion(_sent[i].rotation, qX(degrees[i] * 0.017453292f), what);
        // Each phase takes half of the one-second period.
        EXPECT_FLOAT_EQ(_sent[i].duration, 0.5f) << what;
        EXPECT_FLOAT_EQ(_sent[i].hold, 0.0f) << what;
        EXPECT_FLOAT_EQ(_sent[i].parameter, 500.0f) << what;
    }
    // Phase 2 waits behind phase 1 in each joint's queue.
    EXPECT_EQ(_joints[8]->getMotorCommandCount(), 2u);
    EXPECT_EQ(_joints[0]->getMotorCommandCount(), 0u);
}

// The first update starts a cycle, and later ones must start a full period apart. A cycle one
// update short would start a fourth time: at 1/30 s, on updates 1, 30, 59 and 88 of 90, giving 32
// commands.
TEST_F(BPBlockRagDollPoseTest, MotionCycleLastsItsPeriodAtAnyFrameRate) {
    struct Case {
        const char *name;
        float dt;
        int frames;
    };
    const Case cases[] = {{"1/120", 1.0f / 120, 360}, {"1/60", 1.0f / 60, 180}, {"1/30", 1.0f / 30, 90}};
    for (const Case &c : cases) {
        _sent.clear();
        BPBlockRagDollMotionAnimation walk(0, 1.0f);
        for (int frame = 0; frame < c.frames; frame++) {
            walk.update(_doll.get(), c.dt);
        }
        // Three seconds: three cycles, eight commands each.
        EXPECT_EQ(_sent.size(), 24u) << c.name;
        for (BPConstraint *joint : _joints) {
            // Nothing plays these queues, so they are emptied by hand before the next frame rate.
            joint->clearMotorCommands();
        }
    }
}

// Kind 1 has a motion that only logs its name, and kind 2 has no motion at all, which update must
// accept.
TEST_F(BPBlockRagDollPoseTest, OtherMotions) {
    BPBlockRagDollMotionAnimation running(1, 1.0f);
    LogCapture::Start();
    running.update(_doll.get(), 1.0f / 30);
    EXPECT_EQ(LogCapture::Stop(), "==BPBlockRagDollSetupRunningMotion function operator\n");
    EXPECT_TRUE(_sent.empty());
    BPBlockRagDollMotionAnimation none(2, 1.0f);
    EXPECT_EQ(none.getSetupMotion(), nullptr);
    none.update(_doll.get(), 1.0f / 30);
    EXPECT_TRUE(_sent.empty());

    // A new motion mid-cycle starts at the next tick.
    BPBlockRagDollMotionAnimation walk(0, 1.0f);
    // Ten updates cover a third of the one-second period, so just one batch of eight has gone out
    // and the cycle is still running.
    for (int frame = 0; frame < 10; frame++) {
        walk.update(_doll.get(), 1.0f / 30);
    }
    EXPECT_EQ(_sent.size(), 8u);
    walk.setSetupMotion(new BPBlockRagDollSetupWalkingMotion(2.0f));
    // The clock returns to zero, so the next update sends the new motion's batch at once instead
    // of waiting out the old cycle.
    EXPECT_EQ(walk.getMotionClock(), 0.0);
    walk.update(_doll.get(), 1.0f / 30);
    ASSERT_EQ(_sent.size(), 16u);
    // The last command of the second batch lasts half of the new two-second period.
    EXPECT_FLOAT_EQ(_sent[15].duration, 1.0f);
    LogCapture::Start();
    walk.setSetupMotion(new BPBlockRagDollSetupMotion(1.0f));
    walk.update(_doll.get(), 1.0f / 30);
    EXPECT_EQ(LogCapture::Stop(), "==BPBlockRagDollSetupMotion function operator\n");
}
