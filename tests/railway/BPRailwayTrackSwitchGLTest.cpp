/*
 * Checks switches in a world with GL, where nodes are really set up: how their marker buffer is
 * shared, and how adding, removing or deleting one node carries over to the nodes joined to it.
 * Most tests start from a junction of three branch tracks, one of which runs on into a further
 * piece, to tell what belongs to the switch from what is merely linked to it. Changes are followed
 * by run() before results are read, and HeldNode tells whether a node still lives once its raw
 * pointer can't be used.
 */
#include <vector>

#include "../physics/PhysicsTestUtil.h"
#include "railway/RailwayTestUtil.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "railway/BPRailwayTrackBandingBand.h"
#include "railway/BPRailwayTrackSwitch.h"

class BPRailwayTrackSwitchGLTest : public PhysicsGLTest {
protected:
    // A switch at the origin with pieces on sides 1, 3 and 2; the side-1
    // piece runs on into a second piece that is no branch track.
    struct Junction {
        BPRailwayTrackSwitch *sw;
        // beyond hangs on end 1 of east. Adding sw to the world brings all four pieces in with it.
        BPRailwayPathTrack *east, *west, *south, *beyond;
    };
    Junction makeJunction() {
        Junction j{};
        j.sw = new BPRailwayTrackSwitch(0, V3(0, 0, 0));
        j.east = newLineTrack(V3(0, 0, 0), V3(10, 0, 0));
        j.beyond = newLineTrack(V3(10, 0, 0), V3(20, 0, 0));
        j.west = newLineTrack(V3(-10, 0, 0), V3(0, 0, 0));
        j.south = newLineTrack(V3(0, 0, 0), V3(0, 0, 10));
        EXPECT_TRUE(j.east->linkTrack(1, j.beyond));
        // The last argument is the end that lies at the origin: east and south start there (0),
        // west finishes there (1). No side is passed, so it has to follow from how the piece lies.
        EXPECT_TRUE(j.sw->attachTrackAtEnd(j.east, 0));
        EXPECT_TRUE(j.sw->attachTrackAtEnd(j.west, 1));
        EXPECT_TRUE(j.sw->attachTrackAtEnd(j.south, 0));
        return j;
    }
};

TEST_F(BPRailwayTrackSwitchGLTest, SwitchesOfOneSizeShareOneMarkerBuffer) {
    auto *a = new BPRailwayTrackSwitch(0, V3(0, 0, 0));
    // The first argument and the position differ from those of a, yet the name is the same, as it
    // holds only the three edge lengths.
    auto *b = new BPRailwayTrackSwitch(1, V3(10, 0, 0));
    _world->addNode(a);
    _world->addNode(b);
    run(2);
    const char *name = "BPRailwayTrackSwitch_5.000000_5.000000_5.000000";
    EXPECT_EQ(a->getVertexBufferNameString(), name);
    EXPECT_EQ(b->getVertexBufferNameString(), name);
    CGLESVertexBuffer *buffer = CGLESVertexBufferManager::FindVertexBuffer(name);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(a->getVertexBuffer(), buffer);
    EXPECT_EQ(b->getVertexBuffer(), buffer);
    CGLESVertexBuffer::Range range;
    ASSERT_TRUE(buffer->getRange("marker_01", &range));
    EXPECT_EQ(range.mode, 4);
    // A box made of triangles takes 6 faces x 2 triangles x 3 corners = 36 vertices.
    EXPECT_EQ(range.end - range.start, 36);
    // The marker is a box of edge 2 x track width around the switch.
    GLKVector3 centre, size;
    ASSERT_TRUE(a->getBoundingBox(&centre, &size));
    EXPECT_VEC_NEAR(centre, V3(0, 0, 0), 1e-5f);
    EXPECT_VEC_NEAR(size, V3(5, 5, 5), 1e-5f);
}

TEST_F(BPRailwayTrackSwitchGLTest, AddingTheSwitchBringsItsTracksAndLines) {
    Junction j = makeJunction();
    // One piece is in the world already; it stays where it is.
    _world->addNode(j.west);
    run(1);
    // Kept to show that adding the switch does not move a piece that already has a parent.
    GLES2Node *westParent = j.west->getParent();
    ASSERT_NE(westParent, nullptr);
    _world->addNode(j.sw);
    run(2);
    // beyond is no branch track, but it comes along because it is linked to east.
    for (BPRailwayTrack *t : {j.east, j.beyond, j.west, j.south}) {
        EXPECT_NE(t->getParent(), nullptr);
        EXPECT_EQ(t->getWorld(), _world.get());
        EXPECT_TRUE(t->isSetUp());
    }
    EXPECT_EQ(j.west->getParent(), westParent);
    EXPECT_EQ(j.sw->getWorld(), _world.get());
}

TEST_F(BPRailwayTrackSwitchGLTest, RemovingABranchTrackTakesItOffTheSwitch) {
    Junction j = makeJunction();
    _world->addNode(j.sw);
    run(2);
    // Taken while the piece is alive, since removing it from the switch also deletes it.
    const HeldNode south(j.south);
    // Being on a branch's line is not enough: beyond is refused and nothing changes.
    EXPECT_FALSE(j.sw->removeBranchTrack(j.beyond));
    EXPECT_TRUE(j.sw->removeBranchTrack(j.south));
    run(1);
    EXPECT_FALSE(south.live());
    EXPECT_EQ(j.sw->getBranchTrackCount(2), 0);
    std::vector<BPRailwayTrack *> tracks;
    // Of three branches two are left; beyond is not counted.
    EXPECT_EQ(j.sw->getTracks(tracks), 2);
}

TEST_F(BPRailwayTrackSwitchGLTest, DeletingAnyBandMemberDeletesTheBand) {
    // By a branch track, by the switch itself, and by emptying the world.
    for (int how = 0; how < 3; how++) {
        // The band count is static, so each round compares with the count it started from.
        const int bands = BPRailwayTrackBandingBand::getBandCount();
        Junction j = makeJunction();
        _world->addNode(j.sw);
        run(2);
        ASSERT_TRUE(j.sw->buildBand());
        EXPECT_EQ(BPRailwayTrackBandingBand::getBandCount(), bands + 1);
        const HeldNode members[] = {HeldNode(j.sw), HeldNode(j.east), HeldNode(j.west), HeldNode(j.south)};
        // Held apart from the members: beyond outlives the band in the first two rounds and goes
        // only when the whole world is emptied.
        const HeldNode beyond(j.beyond);
        if (how == 0) _world->deleteNode(j.west);
        if (how == 1) _world->deleteNode(j.sw);
        if (how == 2) _world->deleteAllNodes();
        run(1);
        for (const HeldNode &m : members) EXPECT_FALSE(m.live()) << how;
        EXPECT_EQ(BPRailwayTrackBandingBand::getBandCount(), bands) << how;
        EXPECT_EQ(beyond.live(), how != 2);
        if (how == 2) continue;
        // The line beyond now ends freely where the switch track was.
        EXPECT_TRUE(j.beyond->isEndFree(0));
        EXPECT_EQ(BPRailwayTrackSwitch::getSwitchOfTrack(j.beyond, nullptr), nullptr);
        // The world is used again by the next round, so the one piece left over is cleared away.
        _world->deleteNode(j.beyond);
    }
}
