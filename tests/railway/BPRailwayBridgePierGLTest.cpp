#include "railway/BPRailwayBridgePier.h"

#include "physics/PhysicsTestUtil.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "geometry/CGLESLinePath.h"
#include "railway/BPRailwayPathPipe.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// A straight track climbing out of the ground: height -2 at time 0, 8 at
// its end time 20.
BPRailwayPathPipe *climbingTrack() {
    const GLKVector3 start = GLKVector3Make(0, -2, 0), end = GLKVector3Make(20, 8, 0);
    const GLKVector3 tangent = GLKVector3Normalize(GLKVector3Subtract(end, start));
    const GLKVector3 binormal = GLKVector3Make(0, 0, 1);
    return new BPRailwayPathPipe(new CGLESLinePath(start, end, tangent, GLKVector3CrossProduct(binormal, tangent),
                                                   binormal, 0.0f, GLKVector3Distance(start, end) / 20.0f),
                                 false, GLKVector3Make(0, 0, 0));
}

// The physics fixture's world.
class BPRailwayBridgePierGLTest : public PhysicsGLTest {};

} // namespace

TEST_F(BPRailwayBridgePierGLTest, BridgeBuildsOverItsIntervalsAndRebuildsUnderANewName) {
    BPRailwayPathPipe *track = climbingTrack();
    ASSERT_NEAR(track->getEndTime(), 20.0f, 1e-4f);
    BPRailwayBridgePier *bridge = new BPRailwayBridgePier(track, 1, 3, 8, 4, 6, GLKVector2Make(1.0f, 1.0f), 2.0f, 1.2f,
                                                          6.0f, GLKVector2Make(1, 1), 0.2f, false);
    std::vector<float> times;
    bridge->getBridgeTimes(track, bridge->getParam(), times);
    // From the first whole time the rail stands above the ground to the end.
    ASSERT_EQ(times.size(), 2u);
    EXPECT_FLOAT_EQ(times[1], 20.0f);
    EXPECT_EQ(times[0], std::floor(times[0]));
    EXPECT_GT(track->getRailWorldPosition(times[0]).y, 0.0f);
    EXPECT_LE(track->getRailWorldPosition(times[0] - 1.0f).y, 0.0f);
    _world->addNode(track);
    _world->addNode(bridge);
    run(2);
    ASSERT_TRUE(GLES2Object::isLiveObject(bridge));
    CGLESVertexBuffer *buffer = bridge->getVertexBuffer();
    ASSERT_NE(buffer, nullptr);
    const int64_t count = buffer->getVertexCount();
    ASSERT_GT(count, 0);
    // Nothing stands where the track is still in the ground.
    GLKVector3 low, high;
    buffer->getBoundingBox(&low, &high);
    EXPECT_GT(low.x, track->getWorldTimePosition(times[0]).x - 2.0f);
    // Bars lying on the ground reach below it by their radius only.
    EXPECT_GT(low.y, -0.5f);

    const std::string before = bridge->getVertexBufferNameString();
    bridge->rebuildStructure();
    EXPECT_NE(bridge->getVertexBufferNameString(), before);
    EXPECT_TRUE(GLES2Node::isInPendingSetupList(bridge));
    run(2);
    EXPECT_EQ(CGLESVertexBufferManager::FindVertexBuffer(before), nullptr);
    ASSERT_NE(bridge->getVertexBuffer(), nullptr);
    EXPECT_EQ(bridge->getVertexBuffer()->getVertexCount(), count);
}
