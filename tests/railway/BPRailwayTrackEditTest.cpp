/*
 * Edits track the way a user would, by dragging ends and middles, turning lines and linking them,
 * and checks where pieces, neighbours and switches end up. A drag runs through dragBegin, dragMove
 * and dragEnd on the piece whose part is selected; with a renderer, update creates the outlines
 * between those calls and the steps of an end drag go to them instead of the track. Moves and
 * turns spread over linked pieces and through switches, and a set of visited objects keeps each
 * from being handled twice. The selected part is static, so the fixture clears it after each test.
 */
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "railway/RailwayTestUtil.h"
#include "railway/BPRailwayTrackIterator.h"
#include "railway/BPRailwayTrackLinkDragTrack.h"
#include "railway/BPRailwayTrackSwitch.h"
#include "render/GLES2Renderer.h"

namespace {

GLKVector3 editEndAt(const BPRailwayTrack *t, int end) {
    // If the lookup writes nothing, the origin is returned, which looks just like an end that
    // really lies there.
    GLKVector3 p = V3(0, 0, 0);
    BPRailwayTrack::getEndWorldPosition(t, end, &p);
    return p;
}

// The world direction of a piece's path at an end.
GLKVector3 directionAt(const BPRailwayTrack *t, int end) {
    // The tangent is given in the piece's own space, so the piece's rotation has to be applied to
    // compare directions in the world.
    return GLKQuaternionRotateVector3(t->getRotation(), t->getTimeTangent(end == 0 ? 0.0f : t->getEndTime()));
}

BPRailwayPathTrack *bezierLine(TrackSet &set, GLKVector3 a, GLKVector3 b) {
    return set.add(new BPRailwayPathTrack(BPRailwayPathTrack::kKindFree, BPRailwayTrack::makeStraightPath(a, b)));
}

// An angle of 30 degrees in radians.
const float kTurn = 0.5235988f;

// The piece a and its branch meet at the switch; b is a separate line that a can be joined to.
struct SwitchedLine {
    BPRailwayPathTrack *a;
    BPRailwayPathTrack *branch;
    BPRailwayPathTrack *b;
};

// A runs from the switch along +x with the switch's other branch behind it;
// B starts at x = start and leaves at kTurn, beyond A's free end.
SwitchedLine switchedLine(BPRailwayTrackSwitch &sw, TrackSet &set, float start) {
    // Both pieces touch the origin, a with its end 0 and the branch with its end 1, so the switch
    // passed in has to stand there.
    SwitchedLine line{set.line(V3(0, 0, 0), V3(10, 0, 0)), set.line(V3(-10, 0, 0), V3(0, 0, 0)), nullptr};
    EXPECT_TRUE(sw.attachTrackAtEnd(line.a, 0));
    EXPECT_TRUE(sw.attachTrackAtEnd(line.branch, 1));
    // A positive turn about y swings +x towards -z, hence the minus: from its start the piece goes
    // about 8.66 along x and 5 along -z.
    line.b = set.line(V3(start, 0, 0), V3(start + 10 * std::cos(kTurn), 0, -10 * std::sin(kTurn)));
    return line;
}

// A renderer whose touch state the test sets.
class EditTouchRenderer : public GLES2Renderer {
public:
    int state = 0;
    int getTouchState() override { return state; }
};

// The teardown runs after a test's own pieces are destroyed, and also after a failed ASSERT, so no
// selection reaches the next test.
class TrackEditTest : public ::testing::Test {
protected:
    void TearDown() override { BPRailwayTrack::clearSelectedTrackPart(); }
};

} // namespace

TEST_F(TrackEditTest, DraggingTheMiddleMovesAnOpenLineWithItsSwitchesOnceAndALoopNotAtAll) {
    // Declared before the set so that it outlives the pieces attached to it.
    BPRailwayTrackSwitch sw(0, V3(10, 0, 0));
    TrackSet set;
    std::vector<BPRailwayTrack *> oval = buildOval(set);
    const GLKVector3 ovalStart = editEndAt(oval[3], 0);
    oval[3]->dragBegin(nullptr, V3(0, 0, 0));
    oval[3]->dragMove(nullptr, V3(0, 0, 0), V3(5, 0, 5));
    // A tolerance of zero: a closed loop must not move by even a rounding error.
    EXPECT_VEC_NEAR(editEndAt(oval[3], 0), ovalStart, 0.0f);

    // A line of two pieces ending at the switch, and a line leaving it.
    BPRailwayPathTrack *a = set.line(V3(-20, 0, 0), V3(-10, 0, 0));
    BPRailwayPathTrack *b = set.line(V3(-10, 0, 0), V3(10, 0, 0));
    BPRailwayPathTrack *c = set.line(V3(10, 0, 0), V3(30, 0, 0));
    ASSERT_TRUE(a->linkTrack(1, b));
    ASSERT_TRUE(sw.attachTrackAtEnd(b, 1));
    ASSERT_TRUE(sw.attachTrackAtEnd(c, 0));
    const GLKVector3 start[3] = {a->getPosition(), b->getPosition(), c->getPosition()};
    a->dragBegin(nullptr, V3(0, 0, 0));
    // The 7 in height is dropped: a middle drag shifts the line over the ground by (1, 0, 2).
    a->dragMove(nullptr, V3(0, 0, 0), V3(1, 7, 2));
    const BPRailwayTrack *moved[3] = {a, b, c};
    for (int i = 0; i < 3; i++) EXPECT_VEC_NEAR(moved[i]->getPosition(), GLKVector3Add(start[i], V3(1, 0, 2)), 1e-5f);
    // The switch is reached from b as well as from c; moved once for each, it would stand at (12,
    // 0, 4).
    EXPECT_VEC_NEAR(sw.getPosition(), V3(11, 0, 2), 1e-5f);

    std::set<const void *> visited;
    EXPECT_TRUE(BPRailwayTrack::moveTrackGroupBy(c, visited, V3(-1, 0, -2)));
    EXPECT_EQ(visited.size(), 3u) << "two lines and the switch";
    EXPECT_VEC_NEAR(sw.getPosition(), V3(10, 0, 0), 1e-5f);
    // The visited set is filled by the call before and marks everything it moved, so each new move
    // needs a fresh set.
    EXPECT_FALSE(BPRailwayTrack::moveTrackGroupBy(a, visited, V3(1, 0, 0))) << "all visited";
}

TEST_F(TrackEditTest, AFreeBezierEndDraggedNearItsLinesOtherEndClosesTheLoopExactly) {
    TrackSet set;
    std::vector<BPRailwayTrack *> oval = buildOval(set, false);
    BPRailwayTrack *last = oval[5];
    // Open a gap of about 2 (more than the iterator bridges).
    last->moveEndBy(1, V3(-2, 0, 0));
    ASSERT_GT(GLKVector3Distance(editEndAt(last, 1), editEndAt(oval[0], 0)), BPRailwayTrackIterator::getConnectGap());
    BPRailwayTrack *next = nullptr;
    int entry = -1;
    EXPECT_FALSE(BPRailwayTrackIterator::findNextTrack(last, 1, &next, &entry));

    BPRailwayTrack::setSelectedTrackPart(last, 1);
    ASSERT_TRUE(last->isEndDraggable(1));
    // The step itself closes just 0.5 of the gap and leaves about 1.5; the rest is made up by the
    // end snapping onto the start of the line.
    last->dragEndPosition(V3(0, 0, 0), V3(0.5f, 0, 0));
    // Exact to the resolution of the Bezier path's time table.
    EXPECT_VEC_NEAR(editEndAt(last, 1), editEndAt(oval[0], 0), 1e-2f);
    // The same search that failed before the drag now finds the first piece, entered by its end 0.
    ASSERT_TRUE(BPRailwayTrackIterator::findNextTrack(last, 1, &next, &entry));
    EXPECT_EQ(next, oval[0]);
    EXPECT_EQ(entry, 0);

    // The end of a piece that is not a Bezier path stays.
    BPRailwayPathTrack *line = set.straight(100, 110);
    BPRailwayTrack::setSelectedTrackPart(line, 1);
    line->dragEndPosition(V3(0, 0, 0), V3(3, 0, 3));
    EXPECT_VEC_NEAR(editEndAt(line, 1), V3(110, 0, 0), 0.0f);
}

TEST_F(TrackEditTest, TurningALineKeepsThePieceInPlaceAndAlignsEachFollower) {
    TrackSet set;
    std::vector<BPRailwayTrack *> line;
    for (int i = 0; i < 3; i++) {
        // Each piece stands at its middle, as placed pieces do.
        line.push_back(bezierLine(set, V3(-5, 0, 0), V3(5, 0, 0)));
        // The path reaches 5 to either side of the node, so positions 5, 15 and 25 give pieces
        // from 0 to 10, 10 to 20 and 20 to 30 whose ends touch and can be linked.
        line.back()->setPosition(10.0f * i + 5.0f, 0, 0);
        if (i > 0) {
            ASSERT_TRUE(line[i - 1]->linkTrack(1, line[i]));
        }
    }
    const GLKVector3 middle = line[1]->getPosition();
    const float angle = 0.5235988f;
    // The turn starts from the middle piece, which rotates about its own position; the pieces on
    // both sides must then be shifted as well as turned to meet its ends again.
    line[1]->rotateLine(angle);
    EXPECT_VEC_NEAR(line[1]->getPosition(), middle, 1e-4f);
    // The direction +x turned by 30 degrees, about (0.866, 0, -0.5).
    const GLKVector3 turned = V3(std::cos(angle), 0, -std::sin(angle));
    for (size_t i = 0; i < line.size(); i++) {
        EXPECT_VEC_NEAR(directionAt(line[i], 0), turned, 1e-3f) << i;
        if (i > 0) {
            EXPECT_VEC_NEAR(editEndAt(line[i], 0), editEndAt(line[i - 1], 1), 1e-3f) << i;
        }
    }
    std::set<const void *> visited;
    // The turn back starts from another piece of the line, and the last one must still come out
    // along +x.
    EXPECT_TRUE(BPRailwayTrack::rotateTrackGroup(line[0], visited, -angle));
    EXPECT_VEC_NEAR(directionAt(line[2], 1), V3(1, 0, 0), 1e-3f);
}

TEST_F(TrackEditTest, LiftingALinkedEndLiftsTheNeighboursTouchingEnd) {
    TrackSet set;
    BPRailwayPathTrack *a = set.straight(0, 10);
    BPRailwayPathTrack *b = set.straight(10, 20);
    ASSERT_TRUE(a->linkTrack(1, b));
    BPRailwayTrack::setSelectedTrackPart(a, 1);
    // Read after linking, because a linked end has a lowest height and may already have been
    // raised to it.
    const float before = a->getTimePosition(a->getEndTime()).y;
    // What counts is the difference between the two points: from 1 to 3 lifts the end by 2.
    a->dragEndHeight(V3(0, 1, 0), V3(0, 3, 0));
    const float lifted = a->getTimePosition(a->getEndTime()).y;
    EXPECT_NEAR(lifted, before + 2.0f, 1e-4f);
    EXPECT_FLOAT_EQ(b->getTimePosition(0).y, lifted);
    EXPECT_FLOAT_EQ(a->getTimePosition(0).y, 0.0f);
}

// Aligning a linked end moves it onto its neighbour's only when they are
// apart: far out in the world, ends together but for the last bits of their
// coordinates are left to the bit, so a layout read and saved does not move.
TEST_F(TrackEditTest, AligningLeavesEndsTogetherButForRoundingAsTheyAre) {
    struct Case {
        const char *name;
        GLKVector3 from;
        float gap;
        bool moves;
    };
    const Case cases[] = {
        {"far out, a last bit apart", V3(1400.0f, 0, -1400.0f), 0.0001f, false},
        {"far out, a tenth apart", V3(1400.0f, 0, -1400.0f), 0.1f, true},
        {"near the middle, a thousandth apart", V3(4.0f, 0, 3.0f), 0.001f, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TrackSet set;
        // At the lowest height a linked end takes, so that only the gap is aligned.
        const GLKVector3 from = GLKVector3Add(c.from, V3(0, BPRailwayTrack::getMinimumHeight(), 0));
        BPRailwayPathTrack *a = bezierLine(set, from, GLKVector3Add(from, V3(10.3f, 0, 0)));
        // The joint is measured instead of computed, since 10.3 has no exact float and the gap
        // must start from where the end really is.
        const GLKVector3 joint = editEndAt(a, 1);
        BPRailwayPathTrack *b =
            bezierLine(set, GLKVector3Add(joint, V3(c.gap, 0, 0)), GLKVector3Add(from, V3(20, 0, 0)));
        ASSERT_TRUE(a->linkTrack(1, b));
        const GLKVector3 before = editEndAt(b, 0);
        // Guards against a gap so small that it is lost when it is added; the case would then
        // prove nothing.
        ASSERT_GT(GLKVector3Distance(before, editEndAt(a, 1)), 0.0f) << "the ends stand apart";
        b->alignEndWithNeighbour(0);
        const GLKVector3 after = editEndAt(b, 0);
        if (c.moves) {
            // The remaining distance may be a tenth of the gap at most, for example 0.01 where it
            // was 0.1.
            EXPECT_LT(GLKVector3Distance(after, editEndAt(a, 1)), c.gap * 0.1f);
        } else {
            // Compares the bytes, because a tolerance would hide exactly the drift of a last bit
            // that this case is about.
            EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "moved from " << before.x << " to " << after.x;
        }
    }
}

TEST_F(TrackEditTest, AMiddleDragThatMeetsAnotherFreeEndLinksTheLinesWhenItEnds) {
    TrackSet set;
    BPRailwayPathTrack *a = set.straight(0, 10);
    BPRailwayPathTrack *b = set.straight(12, 22);
    // Part 2 is the middle of a piece; 0 and 1 are its ends.
    BPRailwayTrack::setSelectedTrackPart(a, 2);
    a->dragBegin(nullptr, V3(5, 0, 0));
    // The step of 1.5 takes the free end from x 10 to 11.5, half a unit short of the other piece
    // at 12, which is near enough for the two ends to note each other.
    a->dragMove(nullptr, V3(5, 0, 0), V3(6.5f, 0, 0));
    EXPECT_TRUE(a->hasEndObject(1));
    EXPECT_EQ(b->getEndObject(0), BPRailwayTrack::EndObject(a, 1));
    a->dragEnd(nullptr, V3(6.5f, 0, 0));
    EXPECT_TRUE(a->isDragging() == false);
    ASSERT_TRUE(a->isLinked());
    // Having the same first piece shows that the two now form one line.
    EXPECT_EQ(a->getFirstTrack(), b->getFirstTrack());
    EXPECT_VEC_NEAR(editEndAt(a->getFirstTrack(), 0), a->getFirstTrack() == a ? editEndAt(a, 0) : editEndAt(b, 0), 0.0f);
}

TEST_F(TrackEditTest, LinkingALineThatEndsAtASwitchTurnsTheSwitchGroup) {
    BPRailwayTrackSwitch sw(0, V3(0, 0, 0));
    TrackSet set;
    const SwitchedLine line = switchedLine(sw, set, 11.0f);
    BPRailwayPathTrack *a = line.a, *branch = line.branch, *b = line.b;
    const float angle = kTurn;
    // It is a that has to swing to meet b, and as a hangs on the switch, the switch and its other
    // branch turn along with it.
    ASSERT_TRUE(BPRailwayTrack::linkTracks(a, 1, b, 0));
    EXPECT_TRUE(a->isLinked());
    EXPECT_NEAR(GLKQuaternionAngle(sw.getRotation()), angle, 1e-3f);
    // The switch stands at the joined line's far end, its other branch on it.
    const GLKVector3 at = sw.getPosition();
    const GLKVector3 far = editEndAt(a->getLastTrack(), 1);
    // The distance is taken over the ground, so a difference in height between the ends does not
    // matter here.
    EXPECT_NEAR(GLKVector2Distance(GLKVector2Make(at.x, at.z), GLKVector2Make(far.x, far.z)), 0.0f, 1e-3f);
    const GLKVector3 branchEnd = editEndAt(branch, 1);
    EXPECT_NEAR(GLKVector2Distance(GLKVector2Make(at.x, at.z), GLKVector2Make(branchEnd.x, branchEnd.z)), 0.0f, 1e-3f);
}

TEST_F(TrackEditTest, UpdateOutlinesAnEndDragByTouchStateAndDropsTheOutlinesWhenTheDragEnds) {
    // The touch state chooses the outline of an end drag: none for 0, reshaping for 1 and lifting
    // for 2.
    struct Case {
        int state;
        bool transform;
        bool pickup;
    } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        TrackSet set;
        BPRailwayPathTrack *a = bezierLine(set, V3(0, 0, 0), V3(10, 0, 0));
        BPRailwayPathTrack *b = bezierLine(set, V3(10, 0, 0), V3(20, 0, 0));
        ASSERT_TRUE(a->linkTrack(1, b));
        EditTouchRenderer renderer;
        renderer.state = c.state;
        BPRailwayTrack::setSelectedTrackPart(a, 1);
        // The touch state alone creates nothing; a drag must have begun as well.
        a->update(&renderer, 0.0f);
        EXPECT_EQ(a->getTransformDragTrack(), nullptr) << "not dragged yet";
        a->dragBegin(&renderer, V3(10, 0, 0));
        a->update(&renderer, 0.0f);
        ASSERT_EQ(a->getTransformDragTrack() != nullptr, c.transform);
        EXPECT_EQ(a->getNeighbourTransformDragTrack() != nullptr, c.transform) << "the reshapable neighbour";
        ASSERT_EQ(a->getPickupDragTrack() != nullptr, c.pickup);
        // Link outlines belong to a drag of the middle, not of an end.
        EXPECT_EQ(a->getLinkDragTrack(0), nullptr);
        // A second update keeps the same outlines.
        const BPRailwayTrack::DummyDragTrack *made[2] = {a->getTransformDragTrack(), a->getPickupDragTrack()};
        // Creating the outlines anew on each update would throw away the steps they have
        // collected, so the pointers must stay the same.
        a->update(&renderer, 0.0f);
        EXPECT_EQ(a->getTransformDragTrack(), made[0]);
        EXPECT_EQ(a->getPickupDragTrack(), made[1]);

        // The pointer step reaches the outline of the state, not the track.
        const GLKVector3 end = editEndAt(a, 1);
        a->dragMove(&renderer, V3(10, 0, 0), V3(11, 1, 1));
        if (c.transform) {
            EXPECT_TRUE(a->getTransformDragTrack()->isChanged());
            EXPECT_TRUE(a->getNeighbourTransformDragTrack()->isChanged());
        }
        if (c.pickup) {
            EXPECT_TRUE(a->getPickupDragTrack()->isChanged());
        }
        if (c.transform || c.pickup) {
            // The drag shows in the outline while the piece itself keeps its place. With touch
            // state 0 there is no outline, and the end is not checked.
            EXPECT_VEC_NEAR(editEndAt(a, 1), end, 0.0f);
        }

        a->dragEnd(&renderer, V3(11, 1, 1));
        EXPECT_EQ(a->getTransformDragTrack(), nullptr);
        EXPECT_EQ(a->getNeighbourTransformDragTrack(), nullptr);
        EXPECT_EQ(a->getPickupDragTrack(), nullptr);
    }
}

TEST_F(TrackEditTest, AMiddleDragOfALineLeadingIntoASwitchTurnsTheSwitchGroupWhenItLinks) {
    BPRailwayTrackSwitch sw(0, V3(0, 0, 0));
    TrackSet set;
    // The gap is 2 here, so that the drag of 1.5 stops just short of b.
    const SwitchedLine line = switchedLine(sw, set, 12.0f);
    BPRailwayPathTrack *a = line.a, *branch = line.branch, *b = line.b;
    const float angle = kTurn;

    EditTouchRenderer renderer;
    BPRailwayTrack::setSelectedTrackPart(a, 2);
    a->dragBegin(&renderer, V3(5, 0, 0));
    // The update after the start of the drag creates an outline for each end of the line, both
    // still hidden.
    a->update(&renderer, 0.0f);
    ASSERT_NE(a->getLinkDragTrack(0), nullptr);
    ASSERT_NE(a->getLinkDragTrack(1), nullptr);
    EXPECT_FALSE(a->getLinkDragTrack(1)->isVisible()) << "inactive until an end is met";
    a->dragMove(&renderer, V3(5, 0, 0), V3(6.5f, 0, 0));
    // The line meets b with its end 1, so the outline for that end appears and the one for end 0
    // stays hidden.
    EXPECT_TRUE(a->getLinkDragTrack(1)->isVisible());
    EXPECT_FALSE(a->getLinkDragTrack(0)->isVisible());
    EXPECT_EQ(b->getEndObject(0), BPRailwayTrack::EndObject(a, 1));
    EXPECT_FALSE(a->isLinked()) << "nothing links before the drag ends";
    // The switch must not turn during the drag either; what is visible so far is a preview.
    EXPECT_NEAR(GLKQuaternionAngle(sw.getRotation()), 0.0f, 1e-6f);

    // Ending the drag makes the link, drops both outlines and turns the switch by the 30 degrees
    // at which b leaves.
    a->dragEnd(&renderer, V3(6.5f, 0, 0));
    EXPECT_TRUE(a->isLinked());
    EXPECT_EQ(a->getLinkDragTrack(0), nullptr);
    EXPECT_EQ(a->getLinkDragTrack(1), nullptr);
    EXPECT_NEAR(GLKQuaternionAngle(sw.getRotation()), angle, 1e-3f);
    const GLKVector3 at = sw.getPosition();
    const GLKVector3 branchEnd = editEndAt(branch, 1);
    // The branch has to turn with the switch, so its end must still lie on it.
    EXPECT_NEAR(GLKVector2Distance(GLKVector2Make(at.x, at.z), GLKVector2Make(branchEnd.x, branchEnd.z)), 0.0f, 1e-3f);
}
