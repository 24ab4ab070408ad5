/*
 * Puts one straight piece, 20 long, into a GL world and checks how much of its vertex buffer each
 * of the six marker parts takes. The buffer is looked up by the track's name after run(2), and
 * each part is then found by its marker name.
 */
#include <string>

#include "../physics/PhysicsTestUtil.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "geometry/CGLESLinePath.h"
#include "railway/BPRailwayPathTrack.h"

class BPRailwayTrackGLTest : public PhysicsGLTest {};

TEST_F(BPRailwayTrackGLTest, TrackBufferHoldsTheSixMarkerParts) {
    auto *track = new BPRailwayPathTrack(BPRailwayPathTrack::kKindStraight,
                                         new CGLESLinePath(GLKVector3Make(0, 0, 0), GLKVector3Make(20, 0, 0),
                                                           GLKVector3Make(1, 0, 0), GLKVector3Make(0, 1, 0),
                                                           GLKVector3Make(0, 0, 1), 0.0f, 1.0f));
    _world->addNode(track);
    run(2);
    CGLESVertexBuffer *buffer = CGLESVertexBufferManager::FindVertexBuffer(track->getVertexBufferNameString());
    ASSERT_NE(buffer, nullptr);
    // End parts: two quads; the middle: 37 stations.
    const int64_t expected[6] = {2 * (4 + 4 + 4), 2 * (4 + 4 + 4), 2 * (4 + 36 * 4 + 4),
                                 3 * (8 + 4),     3 * (8 + 4),     3 * (8 * 36 + 4)};
    // 37 stations have 36 gaps between them, so the middle parts come to 2 * 152 = 304 and 3 * 292
    // = 876, against 24 and 36 for the end parts.
    for (int i = 0; i < 6; i++) {
        CGLESVertexBuffer::Range range;
        ASSERT_TRUE(buffer->getRange(BPRailwayTrack::getMarkerName(i), &range)) << i;
        EXPECT_EQ(range.end - range.start, expected[i]) << BPRailwayTrack::getMarkerName(i);
    }
    // The rails and ties are there as before.
    CGLESVertexBuffer::Range ties;
    EXPECT_TRUE(buffer->getRange(track->getTiePartName(), &ties));
}
