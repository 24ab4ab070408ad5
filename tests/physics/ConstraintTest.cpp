/*
 * Runs BPConstraint without a physics world: its default records, its registry of live constraints
 * and its motor command queue. CommandConstraint overrides createConstraint with an empty body, so
 * the playback tests see only the motor state and target rotation that the queue itself changes.
 * Time comes from the tests, either as steps added up by update() or as absolute times handed to
 * processMotorCommands(). A command starts on one pass, is worked out on later ones and leaves the
 * queue on a pass after it has finished, so the order and number of calls matter in each test.
 */
#include "physics/BPConstraint.h"

#include "support/TwoThreadStress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace constraint_test {

namespace {

// An eighth of pi, 22.5 degrees: the size of the last six limits expected for types 4 and 6.
constexpr float kEighthPi = 0.39269909f;
constexpr float kPi = 3.14159265358979f;

// A constraint that never builds a library constraint, so the command
// playback can be watched on its own.
class CommandConstraint : public BPConstraint {
public:
    CommandConstraint(BPNode *a, BPNode *b) : BPConstraint(a, b, BPConstraintFrameParam(), BPConstraintLimitParam()) {}
    void createConstraint(BPNode *, BPNode *, const BPConstraintFrameParam &, const BPConstraintLimitParam &) override {
    }
};

struct RecordCase {
    int type;
    std::vector<float> frame;
    std::vector<float> limit;
};

std::vector<float> zeros(size_t count) { return std::vector<float>(count, 0.0f); }

// Compares component by component, so q and -q count as different although they describe the same
// rotation.
void expectQuaternionNear(GLKQuaternion a, GLKQuaternion b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
    EXPECT_NEAR(a.w, b.w, 1e-5f);
}

class ConstraintCommandTest : public ::testing::Test {
protected:
    // The nodes are declared before the constraint that points to them, so they are constructed
    // first and destroyed last.
    BPNode _a;
    BPNode _b;
    CommandConstraint _constraint{&_a, &_b};
    // A quarter turn about z, roughly (0, 0, 0.707, 0.707), far enough from the identity for a
    // half-way value to stand out.
    GLKQuaternion _target = GLKQuaternionMakeWithAngleAndAxis(kPi / 2.0f, 0.0f, 0.0f, 1.0f);
};

} // namespace

TEST(ConstraintRecordTest, DefaultsByType) {
    const std::vector<float> identityFrames = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0};
    // Two axes of three floats, starting at indices 8 and 11, both pointing along x.
    const std::vector<float> hingeAxes = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    const float e = kEighthPi;
    const RecordCase cases[] = {
        {0, zeros(18), {100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {1, hingeAxes, {-kPi, kPi, 0.9f, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {2, hingeAxes, {-kPi, kPi, 0.9f, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {3, zeros(18), {2 * kPi, 2 * kPi, 0, 0.9f, 0.3f, 1.0f, 100, 0, 0, 0, 0, 0, 0, 0}},
        {4, identityFrames, {3947.8f, 0, 1, 0, 0, -1, 0, e, e, e, -e, -e, -e, 100}},
        {5, identityFrames, {39.478f, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 100}},
        {6, identityFrames, {39.478f, 0, 0, 0, 0, 0, 0, e, e, e, -e, -e, -e, 100}},
        {7, zeros(18), zeros(14)},
    };
    for (const RecordCase &c : cases) {
        SCOPED_TRACE(c.type);
        BPConstraintFrameParam frame;
        BPConstraintLimitParam limit;
        // Garbage first: the initialisers clear every float.
        std::fill(std::begin(frame.values), std::end(frame.values), 7.0f);
        std::fill(std::begin(limit.values), std::end(limit.values), 7.0f);
        BPConstraint::initFrameParam(frame, c.type);
        BPConstraint::initLimitParam(limit, c.type);
        for (size_t i = 0; i < 18; i++) {
            EXPECT_FLOAT_EQ(frame.values[i], c.frame[i]) << "frame float " << i;
        }
        for (size_t i = 0; i < 14; i++) {
            EXPECT_FLOAT_EQ(limit.values[i], c.limit[i]) << "limit float " << i;
        }
    }
}

TEST(ConstraintRecordTest, ResetParametersDropsBodiesAndTakesTheGeneric6DofLimits) {
    BPNode a, b;
    CommandConstraint constraint(&a, &b);
    // Every value set here differs from what is expected after the reset, so a field that was left
    // alone shows up.
    constraint.setDebugSphereRadius(2.0f);
    constraint.setDebugSphereColor(1, 0, 0);
    constraint.setTargetRotation(GLKQuaternionMake(0, 1, 0, 0));
    constraint.resetParameters();

    EXPECT_EQ(constraint.getBodyA(), nullptr);
    EXPECT_EQ(constraint.getBodyB(), nullptr);
    EXPECT_FLOAT_EQ(constraint.getDebugSphereRadius(), 0.0f);
    // Red has a y of 0, so a y of 1 proves that the colour was replaced.
    EXPECT_FLOAT_EQ(constraint.getDebugSphereColor().y, 1.0f);
    EXPECT_FLOAT_EQ(constraint.getTargetRotation().w, 1.0f);
    BPConstraintFrameParam frame6;
    BPConstraintLimitParam limit6;
    BPConstraint::initFrameParam(frame6, 6);
    BPConstraint::initLimitParam(limit6, 6);
    for (size_t i = 0; i < 18; i++) {
        EXPECT_FLOAT_EQ(constraint.getFrameParam().values[i], frame6.values[i]);
    }
    for (size_t i = 0; i < 14; i++) {
        EXPECT_FLOAT_EQ(constraint.getLimitParam().values[i], limit6.values[i]);
    }
}

TEST(ConstraintRecordTest, RegistryListsConstraintsByBody) {
    BPNode a, b, c;
    auto first = std::make_unique<CommandConstraint>(&a, &b);
    auto second = std::make_unique<CommandConstraint>(&b, &c);
    std::vector<BPConstraint *> found;
    EXPECT_TRUE(BPConstraint::listConstraints(found, &b));
    EXPECT_EQ(found.size(), 2u);
    // The vector still holds two entries from the call before. A size of 1 afterwards shows that
    // the list is replaced, not appended to.
    EXPECT_TRUE(BPConstraint::listConstraints(found, &a));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], first.get());
    // The address is kept past the deletion only to ask the registry about it; it must not be
    // dereferenced.
    BPConstraint *gone = second.get();
    second.reset();
    EXPECT_FALSE(BPConstraint::isLiveConstraint(gone));
    EXPECT_FALSE(BPConstraint::listConstraints(found, &c));
    EXPECT_TRUE(found.empty());
    EXPECT_FALSE(BPConstraint::isLiveConstraint(nullptr));
}

TEST_F(ConstraintCommandTest, RotateCommandEasesToItsTargetAndLeavesAfterItsHold) {
    _constraint.addRotationCommand(BPConstraint::kRotateCommand, false, _target, 2.0f, 0.0f, 1.0f);
    ASSERT_TRUE(_constraint.hasMotorCommands());

    _constraint.update(nullptr, 0.25f); // starts at elapsed 0.25
    EXPECT_TRUE(_constraint.isMotorEnabled());
    expectQuaternionNear(_constraint.getTargetRotation(), GLKQuaternionIdentity);

    // Elapsed time is now 1.25 and the command started at 0.25, so (1.25 - 0.25) / 2 = 0.5 of the
    // way, a turn of 45 degrees.
    _constraint.update(nullptr, 1.0f); // one second of two
    expectQuaternionNear(_constraint.getTargetRotation(), GLKQuaternionSlerp(GLKQuaternionIdentity, _target, 0.5f));

    // Elapsed 2.35 is 2.1 seconds after the start. The target is reached exactly, not overshot,
    // and the command stays queued for this pass.
    _constraint.update(nullptr, 1.1f); // past the duration
    expectQuaternionNear(_constraint.getTargetRotation(), _target);
    EXPECT_TRUE(_constraint.hasMotorCommands());

    // With a hold of 0, the next pass with a later time removes the command.
    _constraint.update(nullptr, 0.01f);
    EXPECT_FALSE(_constraint.hasMotorCommands());
    EXPECT_NEAR(_constraint.getElapsedTime(), 2.36, 1e-6);
}

TEST_F(ConstraintCommandTest, HoldTimeKeepsAFinishedCommandAtTheHead) {
    _constraint.addRotationCommand(BPConstraint::kRotateCommand, false, _target, 0.0f, 1.0f, 1.0f);
    _constraint.addAxisAngleCommand(BPConstraint::kMotorOffCommand, false, GLKVector3Make(0, 0, 1), 1.0f, 0.0f, 0.0f,
                                    0.0f);
    _constraint.processMotorCommands(1.0); // start
    _constraint.processMotorCommands(1.5); // no duration: finished at once
    expectQuaternionNear(_constraint.getTargetRotation(), _target);
    // The hold counts from the pass that finished the command, at 1.5, not from its start at 1.0.
    // Both times are exact in binary, so the difference is exactly 1 and tests the boundary: only
    // a longer wait, such as 1.1 at time 2.6, removes it.
    _constraint.processMotorCommands(2.5); // held exactly one second: stays
    EXPECT_EQ(_constraint.getMotorCommandCount(), 2u);
    _constraint.processMotorCommands(2.6);
    EXPECT_EQ(_constraint.getMotorCommandCount(), 1u);
    EXPECT_TRUE(_constraint.isMotorEnabled()); // the next command starts only on the next pass
    _constraint.processMotorCommands(2.7);
    EXPECT_FALSE(_constraint.isMotorEnabled());
}

TEST_F(ConstraintCommandTest, ClearReplacesTheQueue) {
    for (int i = 0; i < 3; i++) {
        _constraint.addRotationCommand(BPConstraint::kRotateCommand, false, _target, 1.0f, 0.0f, 1.0f);
    }
    BPConstraintMotorCommand wait;
    wait.kind = 5;
    wait.startTime = 9.0; // reset when queued
    // The flag true empties the queue before adding, so three rotations become one waiting
    // command.
    _constraint.addMotorCommand(true, wait);
    EXPECT_EQ(_constraint.getMotorCommandCount(), 1u);
    _constraint.update(nullptr, 0.5f);
    EXPECT_FALSE(_constraint.isMotorEnabled()); // a waiting kind, not the rotations
    _constraint.clearMotorCommands();
    EXPECT_FALSE(_constraint.hasMotorCommands());
}

TEST_F(ConstraintCommandTest, MotorOffSwitchesOnlyAMotorThatIsOnAndResetsTheTarget) {
    // Neither the identity nor _target, so the result tells whether the target was reset, kept or
    // taken from the command.
    GLKQuaternion held = GLKQuaternionMakeWithAngleAndAxis(0.3f, 1.0f, 0.0f, 0.0f);
    struct Case {
        bool motorOn;
        GLKQuaternion expected;
    } cases[] = {{true, GLKQuaternionIdentity}, {false, held}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.motorOn);
        _constraint.setMotorEnabled(c.motorOn);
        _constraint.setTargetRotation(held);
        // Clearing first matters here: the command of the previous case has only had its starting
        // pass and would otherwise still be at the head.
        _constraint.addRotationCommand(BPConstraint::kMotorOffCommand, true, _target, 0.0f, 0.0f, 0.0f);
        _constraint.update(nullptr, 0.1f);
        EXPECT_FALSE(_constraint.isMotorEnabled());
        expectQuaternionNear(_constraint.getTargetRotation(), c.expected);
    }
}

TEST_F(ConstraintCommandTest, CommandsQueuedFromAnotherThreadAreAllPlayed) {
    constexpr int kCommands = 2000;
    BPConstraintMotorCommand wait;
    wait.kind = 5;
    // One side plays the queue while the other fills it. The drain afterwards is capped at 3 *
    // 2000 = 6000 passes, so a command that got stuck ends in a failed expectation instead of an
    // endless loop.
    runTwoThreads(
        kCommands, [&](int) { _constraint.update(nullptr, 0.01f); },
        [&](int) { _constraint.addMotorCommand(false, wait); });
    // Each waiting command takes three passes: start, finish, removal.
    for (int i = 0; i < 3 * kCommands && _constraint.hasMotorCommands(); i++) {
        _constraint.update(nullptr, 0.01f);
    }
    EXPECT_FALSE(_constraint.hasMotorCommands());
}

} // namespace constraint_test
