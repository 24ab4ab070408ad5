/*
 * Checks the outlines for picking up, reshaping, linking, scaling and selecting a piece without
 * drawing any of them. An outline gathers its quads when it is created, collects drag steps
 * through addDragStep and moves its points when applyPendingDrag runs. The selected part decides
 * which end an edit outline belongs to, so it is set before the create calls. That selection is
 * static and outlives a test unless it is cleared.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "railway/RailwayTestUtil.h"
#include "railway/BPRailwayTrackLinkDragTrack.h"
#include "railway/BPRailwayTrackPickupDragTrack.h"
#include "railway/BPRailwayTrackScalingDragTrack.h"
#include "railway/BPRailwayTrackSelectedDragTrack.h"
#include "railway/BPRailwayTrackSwitch.h"
#include "railway/BPRailwayTrackTransformDragTrack.h"

namespace {

// The first point of quad i of an outline.
GLKVector3 quadPoint(const BPRailwayTrack::DummyDragTrack *track, size_t quad) { return track->getOutline()[quad * 4]; }

// A straight Bezier piece along x (reshapable ends).
BPRailwayPathTrack *bezierStraight(TrackSet &set, float x0, float x1) {
    return set.add(new BPRailwayPathTrack(BPRailwayPathTrack::kKindFree,
                                          BPRailwayTrack::makeStraightPath(V3(x0, 0, 0), V3(x1, 0, 0))));
}

// Clears the shared selection however a test ends, also when a failed ASSERT returns early.
// Declared first in a test, it is destroyed last, after the pieces have gone.
struct SelectionReset {
    ~SelectionReset() { BPRailwayTrack::clearSelectedTrackPart(); }
};

} // namespace

TEST(BPRailwayTrackDragTrackTest, APickupShowsThePieceUpToTheJointAndLiftsTheJointMost) {
    SelectionReset reset;
    TrackSet set;
    BPRailwayPathTrack *a = set.straight(0, 20);
    BPRailwayTrack::setSelectedTrackPart(a, 1);
    a->createPickupDragTrack();
    const BPRailwayTrack::DummyDragTrack *alone = a->getPickupDragTrack();
    ASSERT_NE(alone, nullptr);
    // The ten quads stand 2 apart from 0 to 18; the one at 20, on the joint itself, is left out.
    EXPECT_EQ(alone->getQuadCount(), 10u);
    std::vector<GLKVector3> expected;
    a->collectWorldOutlineQuads(9, expected, nullptr, 0.0f, 18.0f);
    EXPECT_EQ(alone->getOutline().size(), expected.size());
    EXPECT_VEC_NEAR(alone->getOutline().back(), expected.back(), 1e-4f);
    EXPECT_TRUE(alone->isLineMode());
    EXPECT_VEC_NEAR(alone->getColor(), V3(1, 0.5f, 0), 0.0f);
    a->removePickupDragTrack();

    // With its neighbour: 10 + 11 quads; a step of +1 lifts the joint in the
    // middle along the slope curve and leaves the far ends.
    BPRailwayPathTrack *b = set.straight(20, 40);
    ASSERT_TRUE(a->linkTrack(1, b));
    a->createPickupDragTrack();
    auto *pickup = dynamic_cast<BPRailwayTrack::PickupDragTrack *>(a->getPickupDragTrack());
    ASSERT_NE(pickup, nullptr);
    ASSERT_EQ(pickup->getQuadCount(), 21u);
    const std::vector<GLKVector3> before = pickup->getOutline();
    // Applies whatever is pending from the creation, so that the flag checked below answers to the
    // new step alone.
    pickup->applyPendingDrag();
    EXPECT_FALSE(pickup->isChanged());
    pickup->addDragStep(V3(0, 0, 0), V3(0, 1, 0));
    EXPECT_TRUE(pickup->isChanged());
    pickup->applyPendingDrag();
    EXPECT_FALSE(pickup->isChanged());
    // Applying uses the collected lift up, so a second call could not raise the joint again.
    EXPECT_FLOAT_EQ(pickup->getLift(), 0.0f);
    // The middle of 21 quads is at 10.5, so quad 10, the first of the neighbour, is half a quad
    // away from it. It takes the curve at 1 - 0.5 / 10.5, about 0.952, and therefore a little less
    // than the full step. Quad 0 is 10.5 away, which gives 0 and no lift.
    EXPECT_NEAR(quadPoint(pickup, 10).y - before[40].y, CGLESGeometryPath::calcSlopeCurve(1.0f - 0.5f / 10.5f), 1e-5f);
    EXPECT_FLOAT_EQ(quadPoint(pickup, 0).y, before[0].y);
    // A step that comes back to where it began changes nothing.
    pickup->addDragStep(V3(0, 0, 0), V3(0, 0, 0));
    EXPECT_FALSE(pickup->isChanged());
}

TEST(BPRailwayTrackDragTrackTest, ReshapingEndZeroOutlinesTheNeighbourOnlyWhenItCanReshapeItsEnd) {
    SelectionReset reset;
    struct Case {
        const char *name;
        bool linked;
        bool neighbourAtSwitch;
        bool neighbourOutline;
    } cases[] = {
        {"free end", false, false, false},
        {"linked Bezier neighbour", true, false, true},
        {"neighbour's end at a switch", true, true, false},
    };
    for (const Case &c : cases) {
        // The switch is declared ahead of the pieces, so it is still there when they are
        // destroyed.
        BPRailwayTrackSwitch sw(0, V3(-50, 0, 0));
        TrackSet set;
        BPRailwayPathTrack *n = bezierStraight(set, -10, 0);
        BPRailwayPathTrack *t = bezierStraight(set, 0, 10);
        if (c.linked) {
            ASSERT_TRUE(t->linkTrack(0, n)) << c.name;
        }
        // This is the neighbour's end at x 0, the one that touches end 0 of t. Registering it
        // alone is enough to keep the neighbour from being reshaped, though the two are linked.
        if (c.neighbourAtSwitch) BPRailwayTrackSwitch::registerSwitchTrack(&sw, n, 1);
        BPRailwayTrack::setSelectedTrackPart(t, 0);
        t->createTransformDragTrack();
        ASSERT_NE(t->getTransformDragTrack(), nullptr) << c.name;
        EXPECT_EQ(t->getNeighbourTransformDragTrack() != nullptr, c.neighbourOutline) << c.name;
        auto *own = dynamic_cast<BPRailwayTrack::TransformDragTrack *>(t->getTransformDragTrack());
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->getEnd(), 0);
        EXPECT_EQ(own->getQuadCount(), 11u);
        // The outline bends a copy of the path; the piece keeps its own until the drag is settled.
        EXPECT_NE(own->getPathCopy(), t->getPath());
        // The pieces of this case are destroyed at the end of the turn, before the guard at the
        // top of the test runs.
        BPRailwayTrack::clearSelectedTrackPart();
    }
}

TEST(BPRailwayTrackDragTrackTest, RemovingDragTracksKeepsTheSelectedOneAndNamesAreTheirOwn) {
    SelectionReset reset;
    TrackSet set;
    BPRailwayPathTrack *t = bezierStraight(set, 0, 10);
    BPRailwayPathTrack *n = bezierStraight(set, 10, 20);
    ASSERT_TRUE(t->linkTrack(1, n));
    BPRailwayTrack::setSelectedTrackPart(t, 1);
    t->createSelectedDragTrack();
    t->createPickupDragTrack();
    t->createTransformDragTrack();
    t->createLinkDragTracks();
    ASSERT_TRUE(t->getSelectedDragTrack() && t->getPickupDragTrack() && t->getTransformDragTrack() &&
                t->getNeighbourTransformDragTrack() && t->getLinkDragTrack(0) && t->getLinkDragTrack(1));
    const BPRailwayTrack::DummyDragTrack *all[] = {t->getSelectedDragTrack(), t->getPickupDragTrack(),
                                                   t->getTransformDragTrack(), t->getLinkDragTrack(0)};
    for (const BPRailwayTrack::DummyDragTrack *d : all) {
        EXPECT_EQ(d->getVertexBufferName().rfind("DummyDragTrack__", 0), 0u) << d->getVertexBufferName();
        EXPECT_FALSE(d->isBuilt());
    }
    // Vertex buffers are found by name, so two outlines with one name would end up with the same
    // buffer.
    EXPECT_NE(t->getSelectedDragTrack()->getVertexBufferName(), t->getPickupDragTrack()->getVertexBufferName());
    EXPECT_FALSE(t->getLinkDragTrack(0)->isVisible()) << "inactive until it follows an end";
    EXPECT_FALSE(t->getLinkDragTrack(0)->isLineMode());

    t->removeDragTracks();
    EXPECT_EQ(t->getPickupDragTrack(), nullptr);
    EXPECT_EQ(t->getTransformDragTrack(), nullptr);
    EXPECT_EQ(t->getNeighbourTransformDragTrack(), nullptr);
    EXPECT_EQ(t->getLinkDragTrack(0), nullptr);
    EXPECT_EQ(t->getLinkDragTrack(1), nullptr);
    // The selected outline belongs to the selection and not to a drag, so it stays.
    EXPECT_NE(t->getSelectedDragTrack(), nullptr);
}

TEST(BPRailwayTrackDragTrackTest, ALinkOutlineWalksAClosedLineOnceAndSnapsOntoAnotherEnd) {
    TrackSet set;
    std::vector<BPRailwayTrack *> oval = buildOval(set);
    // The walk starts in the middle of the loop and has to stop when it comes round to the piece
    // it started with.
    BPRailwayTrack::LinkDragTrack loop(oval[2], 0);
    // Five pieces stop short of the next one (10 quads), the last runs whole (11).
    EXPECT_EQ(loop.getQuadCount(), 5u * 10u + 11u);

    // An open line snapped onto the free end 0 of another piece.
    BPRailwayPathTrack *a = set.straight(0, 10);
    BPRailwayPathTrack *b = set.straight(10, 20);
    ASSERT_TRUE(a->linkTrack(1, b));
    BPRailwayPathTrack *other = set.line(V3(30, 0, 5), V3(30, 0, 15));
    // Leaving a by its end 1, the line runs on through b, so the end that will be snapped is the
    // one at x 20.
    BPRailwayTrack::LinkDragTrack tail(a, 1);
    EXPECT_EQ(tail.getLineEndTrack(), b);
    EXPECT_EQ(tail.getQuadCount(), 10u + 11u);
    EXPECT_VEC_NEAR(tail.getInitialEndPoint(), V3(20, 0, 0), 1e-4f);
    // The direction points from that end back into the line.
    EXPECT_VEC_NEAR(tail.getInitialDirection(), V3(-1, 0, 0), 1e-4f);
    // Following an end is also what makes the outline visible.
    tail.followEnd(1, other, 0);
    EXPECT_TRUE(tail.isVisible());
    EXPECT_EQ(tail.getFrontFace(), static_cast<GLenum>(GL_CW));
    // The line's end lands on the other end and runs on out of it (along -z).
    const GLKMatrix4 m = tail.getSnapTransform();
    EXPECT_VEC_NEAR(GLKMatrix4MultiplyVector3WithTranslation(m, V3(20, 0, 0)), V3(30, 0, 5), 1e-4f);
    // The other piece runs from z 5 towards +z, so the snapped line has to lie on the -z side of
    // it: a point 10 before its end lands at z 5 - 10 = -5.
    EXPECT_VEC_NEAR(GLKMatrix4MultiplyVector3WithTranslation(m, V3(10, 0, 0)), V3(30, 0, -5), 1e-3f);
}

TEST(BPRailwayTrackDragTrackTest, SelectedAndScalingOutlinesStayInThePiecesOwnSpace) {
    TrackSet set;
    BPRailwayPathTrack *t = set.straight(0, 10);
    t->setPosition(100, 0, 0);
    BPRailwayTrack::SelectedDragTrack selected(t);
    EXPECT_EQ(selected.getQuadCount(), 11u);
    // In its own space the piece stays well below 50, while in the world it stands around x 100,
    // so the bound tells the two apart.
    EXPECT_LT(quadPoint(&selected, 10).x, 50.0f) << "node space, not world";
    BPRailwayTrack::ScalingDragTrack scaling(t);
    EXPECT_EQ(scaling.getQuadCount(), 11u);
    ASSERT_NE(scaling.getPathCopy(), nullptr);
    EXPECT_NE(scaling.getPathCopy(), t->getPath());
    const std::vector<GLKVector3> before = scaling.getOutline();
    // Unlike the reshaping outline, the scaling one does not follow pointer steps; its points must
    // stay exactly as they were.
    scaling.addDragStep(V3(0, 0, 0), V3(1, 1, 1));
    scaling.applyPendingDrag();
    ASSERT_EQ(scaling.getOutline().size(), before.size());
    for (size_t i = 0; i < before.size(); i++) EXPECT_VEC_NEAR(scaling.getOutline()[i], before[i], 0.0f);
    // Without a piece the outline is empty but can still be asked for its quads and path.
    BPRailwayTrack::ScalingDragTrack none(nullptr);
    EXPECT_EQ(none.getQuadCount(), 0u);
    EXPECT_EQ(none.getPathCopy(), nullptr);
}
