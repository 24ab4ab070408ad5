// Rotate and Duplicate among the rails of a layout: a turned piece stays
// where the player works (or, where its turn would run it into other rails,
// as it was), and a copy lands twice the track width aside of its source or
// right beside that place, never far across the layout.
#include "game/GameFacadeFixture.h"

#include "game/base/GameAppItemPlacement.h"
#include "game/track/GameAppTrackNode.h"
#include "railway/BPRailwayPathPipe.h"
#include "railway/BPRailwayTrack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace turn_and_copy_in_place_gl_test {

using namespace gamefacadetest;

namespace {

// A fresh layout (or a sample) in edit mode, nothing falling, drawn into a
// view wide enough for a picture of a layout.
class TurnAndCopyInPlace : public GameFacadeTest {
protected:
    TurnAndCopyInPlace() {
        _viewWidth = 480;
        _viewHeight = 300;
    }
    void SetUp() override {
        GameFacadeTest::SetUp();
        if (HasFatalFailure()) return;
        startRenderer();
        ASSERT_TRUE(GameAppIF::appNewDocument(true));
        ASSERT_TRUE(GameAppIF::appSetEditMode(true, true));
        renderer()->setRenderFlag(GLES2RenderFlag::kPhysics, false);
        renderer()->setAutoRotate(false);
        settle();
        ASSERT_TRUE(document()->isUndoEnabled());
    }
    void TearDown() override {
        if (renderer() != nullptr) {
            renderer()->setRenderFlag(GLES2RenderFlag::kPhysics, true);
            renderer()->setSelectedNode(nullptr);
        }
        GLES2Node::deselectAll();
        if (world() != nullptr) {
            GameAppIF::WorldLock lock;
            world()->deleteAllNodes();
        }
        GameFacadeTest::TearDown();
    }
    // Frames as the shell runs them, until no node waits for its set-up and
    // no undo step is due.
    void frames(int count) {
        for (int i = 0; i < count; i++) frameAfter(0.05, true);
    }
    void settle() {
        frames(4);
        for (int i = 0; i < 200 && (!GLES2Node::isPendingSetupListEmpty() || document()->isSnapshotDue()); i++) {
            frames(1);
        }
    }
    void openRound02() {
        const std::string sample = Platform::ResourceFolder() + "/sample/sample_data/round_02.tpe";
        ASSERT_TRUE(GameAppIF::appOpenDocument(sample.c_str(), true));
        settle();
        ASSERT_TRUE(GameAppIF::appSetEditMode(true, true));
        renderer()->setRenderFlag(GLES2RenderFlag::kPhysics, false);
        settle();
        ASSERT_GT(BPRailwayTrack::getTrackList().size(), 10u) << "round_02's rails";
    }
    static std::string layout() {
        std::string bytes;
        GameAppIF::WorldLock lock;
        EXPECT_TRUE(document()->archiveWorld(world(), bytes));
        return bytes;
    }
    static GameAppTrackNode *selectedPiece() {
        return dynamic_cast<GameAppTrackNode *>(GameAppIF::appGetSelectedNode());
    }
    // The middle of a straight, between its ends.
    static GLKVector3 middleOf(const BPRailwayTrack *piece) {
        GameAppIF::WorldLock lock;
        const GLKVector3 a = piece->getWorldTimePosition(0.0f);
        const GLKVector3 b = piece->getWorldTimePosition(piece->getEndTime());
        return GLKVector3MultiplyScalar(GLKVector3Add(a, b), 0.5f);
    }
    static GLKVector3 endOf(const BPRailwayTrack *piece, int end) {
        GameAppIF::WorldLock lock;
        return piece->getWorldTimePosition(end == 0 ? 0.0f : piece->getEndTime());
    }
    // Which way a straight runs over the ground, as a unit vector.
    static GLKVector3 wayOf(const BPRailwayTrack *piece) {
        GameAppIF::WorldLock lock;
        GLKVector3 along =
            GLKVector3Subtract(piece->getWorldTimePosition(piece->getEndTime()), piece->getWorldTimePosition(0.0f));
        along.y = 0.0f;
        return GLKVector3Normalize(along);
    }
    static float overGround(GLKVector3 a, GLKVector3 b) { return std::hypot(a.x - b.x, a.z - b.z); }
    static bool runsIntoOthers(BPRailwayTrack *piece) {
        GameAppIF::WorldLock lock;
        return GameAppItemPlacement::railsRunIntoOthers({piece});
    }
    static float bedWidth() {
        BPRailwayPartParam part;
        BPRailwayTrack::makePartDefaults(part);
        return part.width;
    }
    static float copyOffset() {
        BPRailwayParam param;
        BPRailwayPathPipe::getParameters(param);
        return 2.0f * param.track_width;
    }
    // A row of factory straights (each 28.28 long along x) on the level
    // ground at z, the middle one at x = 0, 3 apart (so that a layout read
    // joins none of them): a line of rails across the layout.
    static void lineAt(float z, int count = 3) {
        constexpr float kLength = 28.284271f + 3.0f;
        for (int i = 0; i < count; i++) {
            GameAppTrackNode *piece = GameAppTrackNode::createTrackNode(0);
            ASSERT_NE(piece, nullptr);
            piece->setPosition(kLength * ((float)i - 0.5f * (float)(count - 1)), 0.0f, z);
            ASSERT_TRUE(GameAppIF::placeNewItem(piece, false));
        }
    }
    // Duplicate of `source`, selected first, once the copy is set up: the
    // copy, and how far over the ground it lies from the source's place
    // + (d, 0, d); null and infinity where no copy came.
    GameAppTrackNode *duplicate(GameAppTrackNode *source, float *away) {
        *away = INFINITY;
        renderer()->setSelectedNode(source);
        const GLKVector3 offsetPlace =
            GLKVector3Add(source->getPosition(), GLKVector3Make(copyOffset(), 0.0f, copyOffset()));
        if (!GameAppIF::appDuplicateSelectedItem()) {
            ADD_FAILURE() << "not duplicated";
            return nullptr;
        }
        GameAppTrackNode *copy = selectedPiece();
        if (copy == nullptr || copy == source) {
            ADD_FAILURE() << "the copy is not selected";
            return nullptr;
        }
        settle();
        *away = overGround(copy->getPosition(), offsetPlace);
        return copy;
    }
    // A picture of the layout from the default edit view, as play draws it.
    void writeLayoutPicture(const char *name) {
        renderer()->setEditMode(false);
        frames(3);
        writePicture(name);
        renderer()->setEditMode(true);
        frames(1);
    }
};

// Where Rotate would leave a straight's middle: only a turn about it.
constexpr float kStill = 1e-3f;

} // namespace

// A straight 28 long lying beside a line of rails, parallel to it, turned a
// quarter: where its turn keeps clear of the line it turns about its middle
// and Undo gives back the layout before; where it would cross the line it
// stays as it was and nothing changed. Either way its middle stays put.
TEST_F(TurnAndCopyInPlace, ATurnBesideALineStaysWhereThePieceLies) {
    const struct {
        const char *name;
        float lineZ; // the line's distance aside of the straight's middle
        bool turns;
    } cases[] = {
        {"a line 20 aside: its turn keeps clear", 20.0f, true},
        {"a line 10 aside: its turn would cross it", 10.0f, false},
        {"a line 10 aside the other way", -10.0f, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        lineAt(c.lineZ);
        GameAppTrackNode *piece = GameAppTrackNode::createTrackNode(0);
        ASSERT_NE(piece, nullptr);
        piece->setPosition(0.0f, 0.0f, 0.0f);
        ASSERT_TRUE(GameAppIF::placeNewItem(piece, false));
        settle();
        ASSERT_FALSE(runsIntoOthers(piece));
        const GLKVector3 middle = middleOf(piece);
        const GLKVector3 way = wayOf(piece);
        const std::string before = layout();
        const int steps = document()->getSnapshotIndex();

        EXPECT_EQ(GameAppIF::appRotateSelectedItem(), c.turns);
        settle();
        EXPECT_LT(overGround(middleOf(piece), middle), kStill) << "the middle stays";
        EXPECT_FALSE(runsIntoOthers(piece)) << "runs into the line";
        if (c.turns) {
            EXPECT_NEAR(GLKVector3DotProduct(wayOf(piece), way), 0.0f, 1e-3f) << "turned a quarter";
            EXPECT_EQ(document()->getSnapshotIndex(), steps + 1) << "one step to undo";
            ASSERT_TRUE(GameAppIF::appUndo());
            settle();
            EXPECT_TRUE(layout() == before) << "undone: the layout before the turn";
        } else {
            EXPECT_NEAR(GLKVector3DotProduct(wayOf(piece), way), 1.0f, 1e-5f) << "not turned";
            EXPECT_TRUE(layout() == before) << "nothing changed";
            EXPECT_EQ(document()->getSnapshotIndex(), steps) << "no step to undo";
        }
        GameAppIF::WorldLock lock;
        renderer()->setSelectedNode(nullptr);
        world()->deleteAllNodes();
    }
}

// A duplicated piece lands twice the track width aside in x and z, or where
// its rails would run into others there (its source's own, along the
// offset, or a line's), right beside that place: within two bed widths of
// it, clear of every rail, turned and shaped as its source. Where no room is
// that near, it lands at that place all the same.
TEST_F(TurnAndCopyInPlace, ACopyAmongRailsLandsBesideItsSource) {
    const float d = copyOffset();
    const struct {
        const char *name;
        int type;                     // of the source piece
        float turn;                   // of the source, radians
        std::function<void()> around; // the rails about it
        bool aside;                   // exactly at the source's place + (d, 0, d)
        bool clear;                   // its rails run into none
    } cases[] = {
        {"a straight on open ground", 0, 0.0f, [] {}, true, true},
        {"a quarter curve on open ground", 1, 0.0f, [] {}, true, true},
        {"a straight along the offset", 0, -0.7853982f, [] {}, false, true},
        {"a lap counter along the offset", 7, -0.7853982f, [] {}, false, true},
        {"a line where the copy would lie", 0, 0.0f, [d] { lineAt(d); }, false, true},
        {"lines every 5 units beside it: no room that near", 0, 0.0f,
         [] {
             for (int z = -30; z <= 40; z += 5) {
                 if (z != 0) lineAt((float)z, 5);
             }
         },
         true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.around();
        GameAppTrackNode *source = GameAppTrackNode::createTrackNode(c.type);
        ASSERT_NE(source, nullptr);
        if (c.turn != 0.0f) source->rotate(c.turn);
        source->setPosition(0.0f, 0.0f, 0.0f);
        ASSERT_TRUE(GameAppIF::placeNewItem(source, false));
        settle();
        ASSERT_FALSE(runsIntoOthers(source));

        float away = 0.0f;
        GameAppTrackNode *copy = duplicate(source, &away);
        ASSERT_NE(copy, nullptr);
        if (c.aside) {
            EXPECT_LT(away, 1e-3f) << "at the offset";
        } else {
            EXPECT_GT(away, 1e-3f) << "moved off the rails at the offset";
            EXPECT_LE(away, 2.0f * bedWidth() + 1e-3f) << "right beside the offset";
        }
        EXPECT_EQ(runsIntoOthers(copy), !c.clear);
        // Shaped and turned as its source: the same way from end to end.
        const GLKVector3 sourceWay = GLKVector3Subtract(endOf(source, 1), endOf(source, 0));
        const GLKVector3 copyWay = GLKVector3Subtract(endOf(copy, 1), endOf(copy, 0));
        EXPECT_LT(GLKVector3Distance(sourceWay, copyWay), 1e-3f);
        GameAppIF::WorldLock lock;
        renderer()->setSelectedNode(nullptr);
        world()->deleteAllNodes();
    }
}

// round_02 as a new player takes it: Edit, View twice, a Straight (it lands
// on the front lawn before the houses), Rotate: its turn would run it into
// the front rails, so it stays where it landed and nothing changed. Duplicate
// of the straight and of a piece of the layout's own line: each copy lands
// within two bed widths of its source's place + (d, 0, d).
TEST_F(TurnAndCopyInPlace, Round02sNewStraightIsTurnedAndCopiedWhereItLies) {
    ASSERT_NO_FATAL_FAILURE(openRound02());
    GameAppIF::appChangeView();
    settle();
    GameAppIF::appChangeView();
    settle();
    ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
    GameAppTrackNode *straight = selectedPiece();
    ASSERT_NE(straight, nullptr);
    settle();
    const GLKVector3 middle = middleOf(straight);
    const std::string before = layout();
    const int steps = document()->getSnapshotIndex();

    EXPECT_FALSE(GameAppIF::appRotateSelectedItem()) << "its turn would cross the front rails";
    settle();
    EXPECT_LT(overGround(middleOf(straight), middle), kStill) << "the middle stays";
    EXPECT_TRUE(layout() == before) << "nothing changed";
    EXPECT_EQ(document()->getSnapshotIndex(), steps) << "no step to undo";
    writeLayoutPicture("round_02_straight_rotated");

    // The layout's own piece nearest the new straight: one of the front line.
    GameAppTrackNode *own = nullptr;
    for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) {
        auto *piece = dynamic_cast<GameAppTrackNode *>(track);
        if (piece != nullptr && piece != straight && piece->getWorld() != nullptr &&
            (own == nullptr || overGround(middleOf(piece), middle) < overGround(middleOf(own), middle))) {
            own = piece;
        }
    }
    ASSERT_NE(own, nullptr);
    for (GameAppTrackNode *source : {straight, own}) {
        float away = 0.0f;
        ASSERT_NE(duplicate(source, &away), nullptr);
        EXPECT_LE(away, 2.0f * bedWidth() + 1e-3f)
            << (source == straight ? "the straight's copy" : "the layout's piece's copy");
    }
    writeLayoutPicture("round_02_straight_rotated_and_copied");
}

} // namespace turn_and_copy_in_place_gl_test
