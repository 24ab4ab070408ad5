/*
 * Checks a four-sided track switch: which side a piece's end attaches to, how many pieces a side
 * holds, which of them is selected, and what moves or is released along with the switch. Pieces
 * come from a TrackSet and are attached by end 0, their start, or end 1, their finish; static
 * lookups then lead from a piece back to its switch. Where a test has both, the TrackSet is
 * declared before the switch, so the switch is destroyed first, while its pieces still exist.
 */
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "railway/RailwayTestUtil.h"
#include "railway/BPRailwayTrackBandingBand.h"
#include "railway/BPRailwayTrackIterator.h"
#include "railway/BPRailwayTrackSwitch.h"

namespace {

// Radians in one degree, for std::cos and std::sin: 5 * kDegree is about 0.087.
const float kDegree = static_cast<float>(M_PI / 180.0);

// Asks the switch lookup which end it has stored for the piece and returns that end's world
// position, so a wrongly stored end shows up as a wrong place. The EXPECT records a failure but
// does not stop the function, which still returns a position.
GLKVector3 switchEndPosition(BPRailwayTrack *track) {
    int end = -1;
    EXPECT_NE(BPRailwayTrackSwitch::getSwitchOfTrack(track, &end), nullptr);
    return track->getWorldTimePosition(end == 0 ? 0.0f : track->getEndTime());
}

// Drops the fourth component so that colours can go through the three-component EXPECT_VEC_NEAR.
GLKVector3 rgb(GLKVector4 color) { return GLKVector3Make(color.x, color.y, color.z); }

} // namespace

TEST(BPRailwayTrackSwitchTest, SidesPointFromTheCentre) {
    BPRailwayTrackSwitch sw(0, V3(0, 0, 0));
    // Sides 0 to 3 face -z, +x, +z and -x. The numbers just outside that range, -1 and 4, must
    // give a zero vector.
    const struct {
        int side;
        GLKVector3 direction;
    } cases[] = {{0, V3(0, 0, -1)}, {1, V3(1, 0, 0)}, {2, V3(0, 0, 1)},
                 {3, V3(-1, 0, 0)}, {4, V3(0, 0, 0)}, {-1, V3(0, 0, 0)}};
    for (const auto &c : cases) EXPECT_VEC_NEAR(sw.getSideDirection(c.side), c.direction, 0.0f) << c.side;
    // The per-side getters answer 0 for a side that does not exist.
    EXPECT_EQ(sw.getBranchCapacity(4), 0);
    EXPECT_EQ(sw.getBranchTrackCount(-1), 0);
    EXPECT_EQ(sw.getBranchPosition(7), 0);
}

TEST(BPRailwayTrackSwitchTest, TrackEndsAttachOnTheSideTheyFace) {
    // A piece leaving the switch at an angle off +x, attached by its start or
    // by its end: within cos > 0.99 it goes on side 1, else nowhere.
    const struct {
        // Angle from +x towards +z. cos 5° is about 0.996 and passes the 0.99 limit; cos 10° is
        // about 0.985 and does not.
        float degrees;
        int end;
        int side;
    } cases[] = {{5, 0, 1}, {5, 1, 1}, {-5, 0, 1}, {10, 0, -1}, {10, 1, -1}};
    for (const auto &c : cases) {
        TrackSet set;
        const GLKVector3 far = V3(10 * std::cos(c.degrees * kDegree), 0, 10 * std::sin(c.degrees * kDegree));
        // The end under test lies at (3, 0, 4) in both branches; only the direction in which the
        // piece is laid differs. The switch stands at (1, 0, 1), so the last check holds only if
        // attaching shifts that end by (-2, 0, -3).
        BPRailwayPathTrack *track = c.end == 0 ? set.line(V3(3, 0, 4), GLKVector3Add(V3(3, 0, 4), far))
                                               : set.line(GLKVector3Add(V3(3, 0, 4), far), V3(3, 0, 4));
        BPRailwayTrackSwitch sw(0, V3(1, 0, 1));
        EXPECT_EQ(sw.findSideOfTrackEnd(track, c.end), c.side) << c.degrees << " " << c.end;
        EXPECT_EQ(sw.attachTrackAtEnd(track, c.end), c.side == 1) << c.degrees;
        int side = -1, index = -1;
        EXPECT_EQ(sw.findTrack(track, &side, &index), c.side == 1);
        // A refused piece belongs to no switch, so switchEndPosition would record a failure for
        // it.
        if (c.side != 1) continue;
        EXPECT_EQ(side, 1);
        // The attached end now touches the switch.
        EXPECT_VEC_NEAR(switchEndPosition(track), V3(1, 0, 1), 1e-4f);
    }
}

TEST(BPRailwayTrackSwitchTest, FullSidesAndRepeatedTracksAreRefused) {
    TrackSet set;
    // One capacity per side, indexed by side number.
    const int capacities[4] = {1, 2, 1, 0};
    BPRailwayTrackSwitch sw(0, capacities, V3(0, 0, 0));
    BPRailwayPathTrack *a = set.straight(0, 10);
    BPRailwayPathTrack *b = set.straight(0, 10);
    BPRailwayPathTrack *c = set.straight(0, 10);
    // addBranchTrack takes the side from the caller: this piece runs along +x, yet side 0, which
    // faces -z, accepts it. Matching direction to side is left to attachTrackAtEnd.
    EXPECT_TRUE(sw.addBranchTrack(a, 0, 0));
    EXPECT_FALSE(sw.addBranchTrack(b, 0, 0)); // side 0 holds one
    EXPECT_FALSE(sw.addBranchTrack(a, 1, 0)); // already on the switch
    EXPECT_FALSE(sw.addBranchTrack(b, 3, 0)); // side 3 holds none
    EXPECT_FALSE(sw.addBranchTrack(b, 4, 0));
    EXPECT_FALSE(sw.addBranchTrack(nullptr, 1, 0));
    EXPECT_TRUE(sw.addBranchTrack(b, 1, 0));
    EXPECT_TRUE(sw.addBranchTrack(c, 1, 1));
    EXPECT_EQ(sw.getBranchTrackCount(1), 2);
    std::vector<BPRailwayTrack *> tracks;
    EXPECT_EQ(sw.getTracks(tracks), 3);
    // Side 0 comes first with a, then side 1 with b and c in the order they were added.
    EXPECT_EQ(tracks, (std::vector<BPRailwayTrack *>{a, b, c}));
    // A piece linked at the end it would attach by is refused as well.
    BPRailwayPathTrack *d = set.straight(0, 10);
    BPRailwayPathTrack *e = set.straight(10, 20);
    ASSERT_TRUE(d->linkTrack(1, e));
    BPRailwayTrackSwitch other(0, V3(0, 0, 0));
    EXPECT_FALSE(other.addBranchTrack(d, 1, 1));
}

TEST(BPRailwayTrackSwitchTest, BranchPositionsAdvanceAndColourTheMarker) {
    TrackSet set;
    const int capacities[4] = {3, 2, 1, 1};
    BPRailwayTrackSwitch sw(0, capacities, V3(0, 0, 0));
    for (int i = 0; i < 3; i++) ASSERT_TRUE(sw.addBranchTrack(set.straight(0, 10), 0, 0));
    for (int i = 0; i < 2; i++) ASSERT_TRUE(sw.addBranchTrack(set.straight(0, 10), 1, 0));
    EXPECT_VEC_NEAR(rgb(sw.getColor()), V3(1, 0, 0), 0.0f);

    // Each click advances every side; an empty side stays at 0.
    const struct {
        // Side 0 has three pieces and side 1 has two, so their positions wrap separately: 1, 2, 0
        // and 1, 0, 1. The marker takes the colour of the largest position, which is why the third
        // click shows yellow although side 0 is back at 0.
        int side0, side1, largest;
        GLKVector3 color;
    } steps[] = {{1, 1, 1, V3(1, 1, 0)}, {2, 0, 2, V3(1, 0, 1)}, {0, 1, 1, V3(1, 1, 0)}};
    for (const auto &s : steps) {
        sw.clickBegin(nullptr, V3(0, 0, 0));
        EXPECT_EQ(sw.getBranchPosition(0), s.side0);
        EXPECT_EQ(sw.getBranchPosition(1), s.side1);
        EXPECT_EQ(sw.getBranchPosition(2), 0);
        EXPECT_EQ(sw.getMaxBranchPosition(), s.largest);
        EXPECT_VEC_NEAR(rgb(sw.getColor()), s.color, 0.0f);
    }

    // Positions outside a side's tracks are ignored.
    sw.setBranchPosition(1, 5);
    sw.setBranchPosition(1, -1);
    sw.setBranchPosition(4, 0);
    // With two pieces on side 1 only positions 0 and 1 count, so it still has the 1 left by the
    // third click.
    EXPECT_EQ(sw.getBranchPosition(1), 1);
    sw.setBranchPosition(0, 2);
    EXPECT_EQ(sw.getBranchPosition(0), 2);
}

TEST(BPRailwayTrackSwitchTest, StateColoursFollowTypeAndPosition) {
    // The colour depends on the type and the position passed in, not on attached pieces: these
    // switches have none, yet position 3 gives a colour of its own. Types 1 and 2 are grey at the
    // positions tried, while type 3 gives the same yellow as type 0 at position 1.
    const struct {
        int type, position;
        GLKVector3 color;
    } cases[] = {{0, 0, V3(1, 0, 0)},       {0, 1, V3(1, 1, 0)},       {0, 2, V3(1, 0, 1)},       {0, 3, V3(0, 1, 1)},
                 {1, 0, V3(0.5, 0.5, 0.5)}, {1, 2, V3(0.5, 0.5, 0.5)}, {2, 1, V3(0.5, 0.5, 0.5)}, {3, 1, V3(1, 1, 0)}};
    for (const auto &c : cases) {
        BPRailwayTrackSwitch sw(c.type, V3(0, 0, 0));
        EXPECT_VEC_NEAR(sw.getStateColor(c.position), c.color, 0.0f) << c.type << " " << c.position;
    }
    // Grey from the start, whatever the click does.
    TrackSet set;
    const int capacities[4] = {2, 1, 1, 1};
    BPRailwayTrackSwitch grey(2, capacities, V3(0, 0, 0));
    ASSERT_TRUE(grey.addBranchTrack(set.straight(0, 10), 0, 0));
    ASSERT_TRUE(grey.addBranchTrack(set.straight(0, 10), 0, 0));
    grey.advanceBranchPositions();
    // The position still advances from 0 to 1 on a grey switch; only the colour ignores it.
    EXPECT_EQ(grey.getMaxBranchPosition(), 1);
    EXPECT_VEC_NEAR(rgb(grey.getColor()), V3(0.5f, 0.5f, 0.5f), 0.0f);
    // rgb() drops the alpha, so it is checked separately.
    EXPECT_EQ(grey.getColor().w, 1.0f);
}

TEST(BPRailwayTrackSwitchTest, MoveWithTracksBringsEverySwitchEnd) {
    TrackSet set;
    BPRailwayTrackSwitch sw(0, V3(0, 0, 0));
    BPRailwayPathTrack *east = set.line(V3(0, 0, 0), V3(10, 0, 0));
    BPRailwayPathTrack *west = set.line(V3(-10, 0, 0), V3(0, 0, 0));
    BPRailwayPathTrack *beyond = set.line(V3(-20, 0, 0), V3(-10, 0, 0));
    // Only west touches the switch; beyond hangs on west's far end and can follow only through
    // this link.
    ASSERT_TRUE(beyond->linkTrack(1, west));
    ASSERT_TRUE(sw.attachTrackAtEnd(east, 0));
    ASSERT_TRUE(sw.attachTrackAtEnd(west, 1));

    // The argument is the new place, not a step. The switch takes the height 2, but its pieces
    // stay at y 0, and beyond's start goes from x -20 to -15.
    sw.moveWithTracks(V3(5, 2, 7));
    EXPECT_VEC_NEAR(sw.getPosition(), V3(5, 2, 7), 1e-5f);
    EXPECT_VEC_NEAR(switchEndPosition(east), V3(5, 0, 7), 1e-4f);
    EXPECT_VEC_NEAR(switchEndPosition(west), V3(5, 0, 7), 1e-4f);
    // The rest of the line comes along.
    EXPECT_VEC_NEAR(beyond->getWorldTimePosition(0.0f), V3(-15, 0, 7), 1e-4f);
}

TEST(BPRailwayTrackSwitchTest, DraggingMovesTheSwitchWithItsGroup) {
    TrackSet set;
    BPRailwayTrackSwitch sw(0, V3(0, 0, 0));
    BPRailwayTrackSwitch far(0, V3(20, 0, 0));
    // The group in order along x: west, sw, east, between, far, beyond. A drag of sw reaches far
    // only through the link from east to between, and beyond only through far.
    BPRailwayPathTrack *east = set.line(V3(0, 0, 0), V3(10, 0, 0));
    BPRailwayPathTrack *between = set.line(V3(10, 0, 0), V3(20, 0, 0));
    BPRailwayPathTrack *west = set.line(V3(-10, 0, 0), V3(0, 0, 0));
    BPRailwayPathTrack *beyond = set.line(V3(20, 0, 0), V3(30, 0, 0));
    ASSERT_TRUE(east->linkTrack(1, between));
    ASSERT_TRUE(sw.attachTrackAtEnd(east, 0));
    ASSERT_TRUE(sw.attachTrackAtEnd(west, 1));
    ASSERT_TRUE(far.attachTrackAtEnd(between, 1));
    ASSERT_TRUE(far.attachTrackAtEnd(beyond, 0));
    // Neither linked nor attached to a switch, so the drag must leave it where it is.
    BPRailwayPathTrack *alone = set.line(V3(0, 0, 50), V3(10, 0, 50));

    // The height of the pointer step is not followed.
    sw.dragMove(nullptr, V3(1, 0, 1), V3(4, 2, 5));
    // The pointer goes from (1, 0, 1) to (4, 2, 5), a step of (3, 2, 4); with the height dropped,
    // everything in the group shifts by (3, 0, 4).
    EXPECT_VEC_NEAR(sw.getPosition(), V3(3, 0, 4), 1e-5f);
    EXPECT_VEC_NEAR(far.getPosition(), V3(23, 0, 4), 1e-5f);
    const struct {
        BPRailwayTrack *track;
        GLKVector3 start;
    } moved[] = {{east, V3(3, 0, 4)},
                 {between, V3(13, 0, 4)},
                 {west, V3(-7, 0, 4)},
                 {beyond, V3(23, 0, 4)},
                 {alone, V3(0, 0, 50)}};
    for (const auto &m : moved) EXPECT_VEC_NEAR(m.track->getWorldTimePosition(0.0f), m.start, 1e-4f);
    // A switch without tracks has nothing to carry it.
    BPRailwayTrackSwitch lone(0, V3(0, 0, 0));
    lone.dragMove(nullptr, V3(0, 0, 0), V3(5, 0, 0));
    EXPECT_VEC_NEAR(lone.getPosition(), V3(0, 0, 0), 0.0f);
}

TEST(BPRailwayTrackSwitchTest, ToggleSwitchTrackEndFollowsReversePath) {
    TrackSet set;
    BPRailwayTrackSwitch sw(0, V3(0, 0, 0));
    BPRailwayPathTrack *p = set.line(V3(0, 0, -10), V3(0, 0, 0));
    BPRailwayPathTrack *q = set.line(V3(0, 0, 0), V3(0, 0, 10));
    // Seen from the switch, p leaves towards -z and q towards +z, so they take the opposite sides
    // 0 and 2 and the route runs straight from one to the other.
    ASSERT_TRUE(sw.attachTrackAtEnd(p, 1));
    ASSERT_TRUE(sw.attachTrackAtEnd(q, 0));
    BPRailwayTrack *routed = nullptr;
    int routedEnd = -1;
    EXPECT_TRUE(BPRailwayTrackSwitch::getRouteFromTrack(p, 1, &routed, &routedEnd));
    EXPECT_EQ(routed, q);
    EXPECT_EQ(routedEnd, 0);

    // p was attached by end 1. Each reversal swaps its start and finish, so the end stored by the
    // switch must change to 0 and then back to 1, or routes would be looked up from the far end.
    for (int expected : {0, 1}) {
        p->reversePath();
        int end = -1;
        EXPECT_EQ(BPRailwayTrackSwitch::getSwitchOfTrack(p, &end), &sw);
        EXPECT_EQ(end, expected);
        // The stored end is still the one at the switch.
        EXPECT_VEC_NEAR(switchEndPosition(p), V3(0, 0, 0), 1e-4f);
        EXPECT_TRUE(BPRailwayTrackSwitch::getRouteFromTrack(p, expected, &routed, &routedEnd));
        EXPECT_FALSE(BPRailwayTrackSwitch::getRouteFromTrack(p, 1 - expected, &routed, &routedEnd));
    }
}

TEST(BPRailwayTrackSwitchTest, DeletedSwitchLeavesNoMapEntries) {
    TrackSet set;
    BPRailwayPathTrack *a = set.line(V3(0, 0, 0), V3(10, 0, 0));
    BPRailwayPathTrack *b = set.line(V3(-10, 0, 0), V3(0, 0, 0));
    // The band count is static and shared, so the later check compares it with this starting
    // value, not with zero.
    const int bands = BPRailwayTrackBandingBand::getBandCount();
    {
        // The inner scope ends the switch's life while the pieces, owned by set, live on.
        BPRailwayTrackSwitch sw(0, V3(0, 0, 0));
        ASSERT_TRUE(sw.attachTrackAtEnd(a, 0));
        ASSERT_TRUE(sw.attachTrackAtEnd(b, 1));
        ASSERT_TRUE(sw.buildBand());
        // A switch that already has its band refuses to build another.
        EXPECT_FALSE(sw.buildBand());
        EXPECT_EQ(BPRailwayTrackBandingBand::getControllerOfTrack(a), &sw);
    }
    // Outside a world the tracks stay, free of the switch and of the band.
    EXPECT_EQ(BPRailwayTrackBandingBand::getBandCount(), bands);
    for (BPRailwayTrack *t : {static_cast<BPRailwayTrack *>(a), static_cast<BPRailwayTrack *>(b)}) {
        EXPECT_TRUE(BPRailwayTrack::isValidTrack(t));
        int end = -1;
        BPRailwayTrackSwitch *owner = nullptr;
        EXPECT_FALSE(BPRailwayTrackSwitch::findSwitchOfTrack(t, &end, &owner));
        EXPECT_EQ(owner, nullptr);
        EXPECT_EQ(BPRailwayTrackBandingBand::getBandOfTrack(t), nullptr);
        EXPECT_EQ(BPRailwayTrackBandingBand::getControllerOfTrack(t), nullptr);
        EXPECT_FALSE(t->isSwitchBranch(0) || t->isSwitchBranch(1));
    }
    // A new switch can take them.
    BPRailwayTrackSwitch next(0, V3(0, 0, 0));
    EXPECT_TRUE(next.attachTrackAtEnd(a, 0));
    // Passing nullptr for the end is allowed when only the switch is wanted.
    EXPECT_EQ(BPRailwayTrackSwitch::getSwitchOfTrack(a, nullptr), &next);
}
