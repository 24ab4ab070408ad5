/*
 * Checks how attachments move and turn a scene node by attaching one, updating the node with
 * chosen time steps and reading back its position, rotation and log. Attachments are added, found
 * and removed through static functions of BPPositionAttachment, which tell them apart by kind. A
 * motion with a target can no longer be found once it has ended, while a continuous rotation
 * stays. The log is captured around each test, so its update lines can be counted against the
 * ticks.
 */
#include "physics/BPPositionAttachment.h"
#include "physics/BPRevolutionAttachment.h"
#include "physics/BPRotationAttachment.h"

#include "scene/GLES2Node.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr float kPi = 3.14159265358979f;
// Half a degree in radians, pi / 360.
constexpr float kHalfDegree = 0.008726646f;

// Counts the occurrences of a line in a captured text.
int countLines(const std::string &text, const std::string &line) {
    int count = 0;
    // The search goes on after the whole match, so line must not be empty. Matches are substrings:
    // a short ending such as "update\n" counts every longer line that ends in it.
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) {
        count++;
    }
    return count;
}

class AttachmentTest : public ::testing::Test {
protected:
    void SetUp() override { LogCapture::Start(); }
    void TearDown() override { LogCapture::Stop(); }

    float distanceToTarget(GLKVector3 target) const { return GLKVector3Distance(_node.getPosition(), target); }

    GLES2Node _node;
};

} // namespace

TEST_F(AttachmentTest, PositionApproachCoversItsFractionPerTickAndEndsWithinTheTolerance) {
    GLKVector3 target = GLKVector3Make(1, 2, 0);
    ASSERT_NE(BPPositionAttachment::addPositionAttachment(&_node, target, 30.0f), nullptr);
    int ticks = 0;
    // The cap of 100 turns an approach that never ends into a failure instead of an endless loop.
    while (BPPositionAttachment::findPositionAttachment(&_node) != nullptr && ticks < 100) {
        float before = distanceToTarget(target);
        _node.update(0.02f);
        ticks++;
        float after = distanceToTarget(target);
        // A tick covers rate times time, 30 * 0.02 = 0.6 of the way, and leaves 0.4. The last tick
        // may only end the attachment without moving the node, so an unchanged distance is not
        // held to that ratio.
        if (after != before) {
            EXPECT_NEAR(after, before * 0.4f, 1e-4f) << "tick " << ticks;
        }
    }
    // The start is sqrt(5), about 2.236, away. Six ticks leave 0.0092 and seven leave 0.0037, so
    // the limit of 20 is generous.
    EXPECT_LE(distanceToTarget(target), 0.005f);
    EXPECT_LT(ticks, 20);
    // Stop hands back the captured text here and is called once more by TearDown, so a second call
    // has to be harmless.
    EXPECT_EQ(countLines(LogCapture::Stop(), "BPPositionAttachment::update\n"), ticks);
}

TEST_F(AttachmentTest, PositionAlreadyWithinTheToleranceEndsWithoutMoving) {
    _node.setPosition(0.5f, 0.0f, 0.0f);
    // The gap of 0.004 is below the tolerance of 0.005.
    BPPositionAttachment::addPositionAttachment(&_node, GLKVector3Make(0.504f, 0, 0), 1.0f);
    _node.update(0.02f);
    EXPECT_EQ(BPPositionAttachment::findPositionAttachment(&_node), nullptr);
    EXPECT_FLOAT_EQ(_node.getPosition().x, 0.5f);
}

TEST_F(AttachmentTest, PositionApproachDoesNotDependOnTheFrameRate) {
    float covered[3];
    const float steps[3] = {1.0f / 120.0f, 1.0f / 60.0f, 1.0f / 30.0f};
    for (int i = 0; i < 3; i++) {
        GLES2Node node;
        BPPositionAttachment::addPositionAttachment(&node, GLKVector3Make(10, 0, 0), 1.0f);
        // Rounded, not truncated: 1 / (1/30) in floats may fall just under 30 and lose an update.
        // Each rate thus runs for one second.
        int count = (int)std::lround(1.0f / steps[i]);
        for (int j = 0; j < count; j++) {
            node.update(steps[i]);
        }
        covered[i] = node.getPosition().x;
    }
    // With 30 ticks the way covered is 10 * (1 - (29/30)^30), about 6.38, against 6.32 for the
    // exact exponential. The finer steps may differ from that by 1%.
    EXPECT_NEAR(covered[0], covered[2], covered[2] * 0.01f);
    EXPECT_NEAR(covered[1], covered[2], covered[2] * 0.01f);
    // About 1 - 1/e of the way.
    EXPECT_NEAR(covered[2], 10.0f * (1.0f - std::exp(-1.0f)), 0.1f);
}

TEST_F(AttachmentTest, TicksWaitForMoreThanTheIntervalAndAFastApproachLandsOnTheTarget) {
    GLKVector3 target = GLKVector3Make(0, 0, 3);
    BPPositionAttachment::addPositionAttachment(&_node, target, 100.0f);
    _node.update(0.01f); // no tick yet
    EXPECT_FLOAT_EQ(_node.getPosition().z, 0.0f);
    _node.update(0.1f); // one tick with 0.11 s: the whole way, not ten times past it
    EXPECT_FLOAT_EQ(_node.getPosition().z, 3.0f);
    // One more tick is allowed for the attachment to notice that it has arrived.
    _node.update(0.1f);
    EXPECT_EQ(BPPositionAttachment::findPositionAttachment(&_node), nullptr);
}

TEST_F(AttachmentTest, TurnToAngleReachesItsTargetAboutEachAxis) {
    struct Case {
        GLKVector3 axis;
        float target;
    } cases[] = {
        {GLKVector3Make(0, 0, 1), 1.0f},
        {GLKVector3Make(0, 0, 1), -2.0f},
        {GLKVector3Make(1, 0, 0), 0.7f},
        {GLKVector3Make(0, 1, 0), -1.2f},
        // Along z but not (0, 0, 1): still measured against y, so they end.
        {GLKVector3Make(0, 0, -1), 0.8f},
        {GLKVector3Make(0, 0, 2), -0.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        GLES2Node node;
        BPPositionAttachment::addRotateToAngleAttachment(&node, c.axis, c.target, 5.0f);
        auto *attachment = dynamic_cast<BPRotationAttachment *>(BPPositionAttachment::findRotationAttachment(&node));
        ASSERT_NE(attachment, nullptr);
        // The angle is measured from a reference direction that must not lie along the axis. That
        // is z for the x and y axes, and y for an axis along z of either sign or any length.
        GLKVector3 reference = attachment->getReference();
        bool alongZ = c.axis.z != 0.0f;
        EXPECT_FLOAT_EQ(reference.y, alongZ ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(reference.z, alongZ ? 0.0f : 1.0f);
        int ticks = 0;
        // 600 ticks are 20 seconds, far more than these turns need at this speed.
        while (BPPositionAttachment::findRotationAttachment(&node) != nullptr && ticks < 600) {
            node.update(1.0f / 30.0f);
            ticks++;
        }
        EXPECT_LT(ticks, 600);
        EXPECT_NEAR(node.getRotationAngle(c.axis, reference), c.target, kHalfDegree);
        // The node turned right-handed about the axis by the target angle.
        GLKQuaternion expected = GLKQuaternionMakeWithAngleAndVector3Axis(c.target, GLKVector3Normalize(c.axis));
        GLKQuaternion q = node.getRotation();
        // q and -q are the same rotation, so the absolute dot product is compared; 1 means equal
        // for unit quaternions.
        float dot = q.x * expected.x + q.y * expected.y + q.z * expected.z + q.w * expected.w;
        EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-4f);
        EXPECT_NEAR(GLKQuaternionLength(q), 1.0f, 1e-4f);
    }
}

TEST_F(AttachmentTest, ContinuousRotationTurnsAtItsSpeedWithAnyAxisLength) {
    BPPositionAttachment::addRotationAttachment(&_node, GLKVector3Make(0, 2, 0), kPi / 2.0f);
    for (int i = 0; i < 30; i++) {
        _node.update(1.0f / 30.0f);
    }
    // Thirty ticks of 1/30 s at pi/2 per second make a quarter turn. If the axis length of 2
    // leaked into the speed, the angle would be pi.
    EXPECT_NEAR(_node.getRotationAngle(GLKVector3Make(0, 1, 0), GLKVector3Make(0, 0, 1)), kPi / 2.0f, 1e-3f);
    EXPECT_NEAR(GLKQuaternionLength(_node.getRotation()), 1.0f, 1e-4f);
    // There is no target angle to reach, so the attachment must still be there.
    EXPECT_NE(BPPositionAttachment::findRotationAttachment(&_node), nullptr);
    EXPECT_EQ(countLines(LogCapture::Stop(), "BPRotationAttachment::update\n"), 30);
}

TEST_F(AttachmentTest, RevolutionCarriesTheNodeAroundItsCentre) {
    _node.setPosition(1, 0, 0);
    // The centre is taken relative to the node's position when attached.
    BPPositionAttachment::addRevolutionAttachment(&_node, GLKVector3Make(1, 0, 0), GLKVector3Make(0, 1, 0), kPi / 2.0f);
    // A revolution counts as a position attachment, since it moves the node, and so the position
    // lookup finds it.
    auto *revolution = dynamic_cast<BPRevolutionAttachment *>(BPPositionAttachment::findPositionAttachment(&_node));
    ASSERT_NE(revolution, nullptr);
    // With the node at x = 1 and 1 passed in, the centre comes out at x = 0, and the node circles
    // the origin at radius 1.
    EXPECT_FLOAT_EQ(revolution->getCentre().x, 0.0f);
    for (int i = 0; i < 30; i++) {
        _node.update(1.0f / 30.0f);
    }
    GLKVector3 p = _node.getPosition();
    // A right-handed quarter turn about +y carries +x to -z.
    EXPECT_NEAR(p.x, 0.0f, 1e-3f);
    EXPECT_NEAR(p.z, -1.0f, 1e-3f);
    EXPECT_EQ(countLines(LogCapture::Stop(), "update\n"), 0);
}

TEST_F(AttachmentTest, FindAndRemoveByKindMask) {
    GLES2NodeAttachment *rotation = BPPositionAttachment::addRotationAttachment(&_node, GLKVector3Make(0, 1, 0), 1);
    GLES2NodeAttachment *revolution =
        BPPositionAttachment::addRevolutionAttachment(&_node, GLKVector3Make(0, 0, 0), GLKVector3Make(0, 1, 0), 1.0f);
    GLES2NodeAttachment *position = BPPositionAttachment::addPositionAttachment(&_node, GLKVector3Make(5, 0, 0), 1);
    // Bit 1 selects position kinds, revolution included, and bit 2 rotations. The first match in
    // the order of adding wins, so mask 3 gives the rotation and mask 1 the revolution.
    EXPECT_EQ(BPPositionAttachment::findAttachment(&_node, 3), rotation);
    EXPECT_EQ(BPPositionAttachment::findAttachment(&_node, 1), revolution);
    EXPECT_EQ(BPPositionAttachment::findAttachment(&_node, 2), rotation);
    EXPECT_EQ(BPPositionAttachment::findAttachment(&_node, 0), nullptr);
    EXPECT_EQ(BPPositionAttachment::findAttachment(nullptr, 3), nullptr);

    BPPositionAttachment::removePositionAttachments(&_node);
    // The list is looked at only after the purge, which takes removed attachments out of it.
    _node.purgeRemovedAttachments();
    ASSERT_EQ(_node.getAttachments().size(), 1u);
    EXPECT_EQ(_node.getAttachments()[0], rotation);
    BPPositionAttachment::removeMotionAttachments(&_node);
    BPPositionAttachment::removeMotionAttachments(nullptr);
    _node.purgeRemovedAttachments();
    EXPECT_TRUE(_node.getAttachments().empty());
    (void)position;
}

TEST_F(AttachmentTest, NothingIsAddedToANodeThatIsNotLive) {
    EXPECT_EQ(BPPositionAttachment::addPositionAttachment(nullptr, GLKVector3Make(1, 0, 0), 1.0f), nullptr);
    EXPECT_EQ(BPPositionAttachment::addRotateToAngleAttachment(nullptr, GLKVector3Make(0, 0, 1), 1.0f, 1.0f), nullptr);
}
