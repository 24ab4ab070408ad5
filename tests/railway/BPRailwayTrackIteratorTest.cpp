/*
 * Checks where a track iterator ends up after moving a signed distance from a given time on a
 * piece, and how much distance it reports. The moves cross links, small gaps, closed lines and
 * switches, or stop at an open end. The last test covers the search for a free end near a point.
 * Tracks come from a TrackSet, and moves go through moveBy, which returns the success flag
 * together with the reported distance.
 */
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "railway/RailwayTestUtil.h"
#include "railway/BPRailwayTrackIterator.h"
#include "railway/BPRailwayTrackSwitch.h"

namespace {

// The two results are kept apart because a move can fail and still cover ground: asked for 6 with
// 3 left, it gives false and 3.
struct Moved {
    bool done;
    float out;
};

Moved moveBy(BPRailwayTrackIterator &it, float distance) {
    // Starts at a value that no case expects, so a move that leaves its output unwritten fails the
    // comparison.
    float out = 123.0f;
    const bool done = it.move(&out, distance);
    return {done, out};
}

} // namespace

TEST(BPRailwayTrackIteratorTest, MovesAcrossLinks) {
    TrackSet set;
    BPRailwayPathTrack *c = set.straight(-10, 0);
    BPRailwayPathTrack *a = set.straight(0, 10);
    BPRailwayPathTrack *b = set.straight(10, 20);
    ASSERT_TRUE(a->linkTrack(1, b));
    ASSERT_TRUE(a->linkTrack(0, c));

    // Each piece is 10 long and its time runs from 0 to 10. From time 8 on a, a step of 5 uses 2
    // to reach b and ends at time 3 there. From time 2 reversed, 5 uses 2 to reach c, enters it at
    // time 10 and ends at 7.
    struct Case {
        float time;
        bool reversed;
        float distance;
        BPRailwayTrack *piece;
        float endTime;
        bool done;
        float out;
    } cases[] = {
        {8, false, 5, b, 3, true, 5},    {8, false, 2, b, 0, true, 2}, // nothing left once on b
        {5, true, 2, a, 3, true, 2},                                   // reversed runs towards time 0
        {2, false, -2, c, 10, true, -2},                               // a negative step crosses end 0
        {2, true, 5, c, 7, true, 5},     {8, false, 0, a, 8, true, 0},
    };
    for (const Case &k : cases) {
        BPRailwayTrackIterator it;
        ASSERT_TRUE(it.setPathPipe(a, k.reversed, k.time));
        const Moved m = moveBy(it, k.distance);
        EXPECT_EQ(m.done, k.done) << k.time << " " << k.distance;
        EXPECT_FLOAT_EQ(m.out, k.out) << k.time << " " << k.distance;
        EXPECT_EQ(it.getPathPipe(), k.piece) << k.time << " " << k.distance;
        EXPECT_NEAR(it.getTime(), k.endTime, 1e-4f) << k.time << " " << k.distance;
        // The three pieces run the same way along x, so crossing a link never flips the direction.
        EXPECT_EQ(it.isReverse(), k.reversed);
    }
    // At the open end of the line the move stops there; landing exactly on
    // it covers the whole distance, so only going further fails.
    struct EndCase {
        float distance;
        bool done;
        float out;
    } ends[] = {{6, false, 3}, {3, true, 3}};
    for (const EndCase &k : ends) {
        BPRailwayTrackIterator it(b, 7.0f);
        const Moved m = moveBy(it, k.distance);
        EXPECT_EQ(m.done, k.done) << k.distance;
        EXPECT_FLOAT_EQ(m.out, k.out) << k.distance;
        EXPECT_EQ(it.getPathPipe(), b);
        EXPECT_FLOAT_EQ(it.getTime(), 10.0f);
        // Both cases leave the iterator at time 10, so a further step has nothing to cover and
        // reports 0.
        const Moved beyond = moveBy(it, 1);
        EXPECT_FALSE(beyond.done);
        EXPECT_FLOAT_EQ(beyond.out, 0.0f);
    }
}

TEST(BPRailwayTrackIteratorTest, CrossesSmallGapsBetweenEndsInLine) {
    struct Case {
        float gap;
        float cosine;
        bool crossed;
    } cases[] = {{1.0f, 1.0f, true}, {1.5f, 1.0f, false}, {1.0f, 0.95f, true}, {1.0f, 0.89f, false}};
    for (const Case &k : cases) {
        TrackSet set;
        BPRailwayPathTrack *a = set.straight(0, 10);
        // b runs back towards a and ends facing it across the gap.
        const GLKVector3 bEnd = V3(10 + k.gap, 0, 0);
        // A unit vector whose x part is minus the cosine, so b stays 10 long at any angle. For
        // 0.95 it is about (-0.95, 0, 0.31).
        const GLKVector3 u = V3(-k.cosine, 0, std::sqrt(1 - k.cosine * k.cosine));
        BPRailwayPathTrack *b = set.line(GLKVector3Subtract(bEnd, GLKVector3MultiplyScalar(u, 10)), bEnd);
        BPRailwayTrackIterator it(a, 8.0f);
        const Moved m = moveBy(it, 5);
        EXPECT_EQ(m.done, k.crossed) << k.gap << " " << k.cosine;
        if (k.crossed) {
            EXPECT_EQ(it.getPathPipe(), b);
            // The gap itself costs no distance: 2 of the 5 are used on a, and the other 3 run from
            // b's end 1 at time 10 down to 7.
            EXPECT_NEAR(it.getTime(), 7.0f, 1e-4f);
            EXPECT_TRUE(it.isReverse());
            EXPECT_FLOAT_EQ(m.out, 5.0f);
            // Now that the iterator is reversed, a positive step lowers the time.
            moveBy(it, 1);
            EXPECT_NEAR(it.getTime(), 6.0f, 1e-4f);
        } else {
            EXPECT_EQ(it.getPathPipe(), a);
            EXPECT_FLOAT_EQ(it.getTime(), 10.0f);
            EXPECT_FLOAT_EQ(m.out, 2.0f);
        }
    }
}

TEST(BPRailwayTrackIteratorTest, LinesRunRoundWhenClosedOrWhenTheirEndsMeet) {
    for (bool closed : {true, false}) {
        TrackSet set;
        std::vector<BPRailwayTrack *> oval = buildOval(set, closed);
        const float length = BPRailwayTrack::getLineLength(oval[0]);
        // Starting partway along a piece makes the full round pass the joint between the last and
        // first pieces and return to time 4 on the same piece.
        BPRailwayTrackIterator it(oval[2], 4.0f);
        const Moved m = moveBy(it, length);
        EXPECT_TRUE(m.done) << closed;
        EXPECT_NEAR(m.out, length, 1e-3f);
        EXPECT_EQ(it.getPathPipe(), oval[2]) << closed;
        EXPECT_NEAR(it.getTime(), 4.0f, 1e-3f) << closed;
        EXPECT_EQ(oval[0]->hasOpenLineEnd(), false);
    }
}

TEST(BPRailwayTrackIteratorTest, SwitchesRouteOrStopTheMove) {
    // Switch types 1 and 2 keep cars off their tracks; type 2 turns them back.
    for (int type : {0, 1, 2}) {
        TrackSet set;
        BPRailwayPathTrack *a = set.straight(0, 10);
        BPRailwayPathTrack *b = set.straight(10, 20);
        ASSERT_TRUE(a->linkTrack(1, b));
        // The switch sits at the far end of b, yet it already decides what happens at the link
        // from a to b, 10 before it.
        BPRailwayTrackSwitch sw(type, V3(20, 0, 0));
        ASSERT_TRUE(sw.addBranchTrack(b, 3, 1));
        BPRailwayTrackIterator it(a, 8.0f);
        const Moved m = moveBy(it, 5);
        // Type 0 lets the move go 3 into b. Type 1 fails at the end of a after 2. Type 2 also
        // stays on a, but counts as done and reports the 2 with its sign turned.
        EXPECT_EQ(m.done, type != 1) << type;
        EXPECT_EQ(it.getPathPipe(), type == 0 ? b : a) << type;
        EXPECT_FLOAT_EQ(m.out, type == 0 ? 5.0f : (type == 2 ? -2.0f : 2.0f)) << type;
    }

    // One track on each of sides 0 and 2: through the switch both ways.
    TrackSet set;
    BPRailwayPathTrack *p = set.line(V3(0, 0, -10), V3(0, 0, 0));
    BPRailwayTrackSwitch sw(0, V3(0, 0, 0));
    // The side follows from the way the piece runs at that end, not from which end lies at the
    // switch: end 0 of p is 10 away and still gets side 2.
    EXPECT_EQ(sw.findSideOfTrackEnd(p, 1), 0);
    EXPECT_EQ(sw.findSideOfTrackEnd(p, 0), 2);
    ASSERT_TRUE(sw.attachTrackAtEnd(p, 1));
    EXPECT_FALSE(sw.addBranchTrack(set.line(V3(0, 0, -20), V3(0, 0, 0)), 0, 1)); // side 0 is full
    EXPECT_FALSE(sw.addBranchTrack(p, 1, 1));                                    // already attached
    BPRailwayTrackIterator it(p, 8.0f);
    Moved m = moveBy(it, 5);
    EXPECT_FALSE(m.done); // side 2 is still empty
    EXPECT_EQ(it.getPathPipe(), p);
    BPRailwayPathTrack *q = set.line(V3(0, 0, 0), V3(0, 0, 10));
    ASSERT_TRUE(sw.attachTrackAtEnd(q, 0));
    std::vector<BPRailwayTrack *> tracks;
    // Still two after the refused calls above, so those left nothing attached.
    EXPECT_EQ(sw.getTracks(tracks), 2);
    BPRailwayTrackIterator forth(p, 8.0f);
    m = moveBy(forth, 5);
    EXPECT_TRUE(m.done);
    EXPECT_EQ(forth.getPathPipe(), q);
    EXPECT_NEAR(forth.getTime(), 3.0f, 1e-4f);
    // Retraces the step: 3 back to the start of q, then 2 from the end of p, which gives time 8.
    m = moveBy(forth, -5);
    EXPECT_TRUE(m.done);
    EXPECT_EQ(forth.getPathPipe(), p);
    EXPECT_NEAR(forth.getTime(), 8.0f, 1e-4f);
}

TEST(BPRailwayTrackIteratorTest, AnEndNearAPointIsTheNearestFreeEndThatConnects) {
    // Searched from the end 1 of a piece running 0 to 5 along x, at (5, 0, 0)
    // within 10. Candidates are pieces further along x whose end 0 lies at the
    // given x; made far ones first, so that the nearest is not simply the
    // first made.
    struct Case {
        const char *name;
        std::vector<float> starts;
        int linkedFirst; // a candidate whose end 0 is linked to an extra piece (-1: none)
        int expected;    // the candidate found (-1: none)
    };
    const Case cases[] = {
        {"an end right on the point before ends further along", {14.0f, 11.0f, 8.0f, 5.0f}, -1, 3},
        {"the nearest of ends a little apart", {13.0f, 9.0f, 5.5f, 7.0f}, -1, 2},
        {"a linked end is passed over for the next nearest", {14.0f, 8.0f, 5.0f}, 2, 1},
        {"no end within the radius", {15.5f, 16.0f}, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TrackSet set;
        BPRailwayPathTrack *from = set.straight(0, 5);
        std::vector<BPRailwayPathTrack *> candidates;
        // Each candidate runs away from the point, so its end 0 is always its nearer end. Starts
        // 13, 9, 5.5 and 7 lie 8, 4, 0.5 and 2 away, which makes index 2 the nearest; a start of
        // 15.5 is 10.5 away and just misses the radius.
        for (float x : c.starts) candidates.push_back(set.straight(x, x + 5));
        if (c.linkedFirst >= 0) {
            const float x = c.starts[(size_t)c.linkedFirst];
            // The extra piece comes in from the side. For x = 5 its other end lies at (0, 0, 3),
            // about 5.8 from the point, so it cannot beat the expected candidate at distance 3.
            ASSERT_TRUE(candidates[(size_t)c.linkedFirst]->linkTrack(0, set.line(V3(x - 5, 0, 3), V3(x, 0, 0))));
        }
        BPRailwayTrack *found = nullptr;
        int end = -1;
        const bool any = BPRailwayTrackIterator::findEndNearPointWithin(from, 1, &found, &end, V3(5, 0, 0), 10.0f);
        const std::pair<BPRailwayTrack *, int> expected =
            c.expected < 0 ? std::make_pair(nullptr, -1) : std::make_pair(candidates[(size_t)c.expected], 0);
        // When the search fails, found and end are not compared, so the test demands nothing of
        // their values.
        EXPECT_EQ(any ? std::make_pair(found, end) : std::make_pair(nullptr, -1), expected);
    }
}
