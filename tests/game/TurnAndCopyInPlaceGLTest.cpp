// Rotate and Duplicate among the rails of a layout: a turned piece stays
// where the player works (or, where its turn would run it into other rails,
// as it was), and a copy lands twice the track width aside of its source or
// right beside that place, never far across the layout.
#include "game/GameFacadeFixture.h"
#include "game/RailsApartTestUtil.h"

#include "game/base/GameAppItemPlacement.h"
#include "game/track/GameAppSwitchNode.h"
#include "game/track/GameAppTrackNode.h"
#include "railway/BPRailwayPathPipe.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrackBandingBand.h"
#include "railway/BPRailwayTrackSwitch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace turn_and_copy_in_place_gl_test {

using namespace gamefacadetest;
using railsaparttest::bedWidth;
using railsaparttest::closestRails;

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
        renderer()->setAutoRotate(false);
        ASSERT_NO_FATAL_FAILURE(newLayout());
    }
    // A new layout in edit mode, nothing falling, its undo history fresh.
    void newLayout() {
        renderer()->setSelectedNode(nullptr);
        ASSERT_TRUE(GameAppIF::appNewDocument(true));
        ASSERT_TRUE(GameAppIF::appSetEditMode(true, true));
        renderer()->setRenderFlag(GLES2RenderFlag::kPhysics, false);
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
    // Whether the rails of `pieces` come nearer any other piece's, centre
    // line to centre line over the ground, than a bed's width, at heights
    // that meet: told in the failure.
    static void expectApartFromOthers(const std::vector<BPRailwayTrack *> &pieces, const char *what) {
        for (BPRailwayTrack *other : BPRailwayTrack::getTrackList()) {
            if (other->getWorld() == nullptr || std::find(pieces.begin(), pieces.end(), other) != pieces.end()) {
                continue;
            }
            for (BPRailwayTrack *piece : pieces) {
                const railsaparttest::Closest closest = closestRails(piece, other);
                if (closest.height < bedWidth()) {
                    EXPECT_GE(closest.across, bedWidth()) << what;
                }
            }
        }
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
    // The switch selected, or the switch of the branch piece selected.
    static GameAppSwitchNode *selectedSwitch() {
        GLES2Node *selected = GameAppIF::appGetSelectedNode();
        if (auto *sw = dynamic_cast<GameAppSwitchNode *>(selected)) return sw;
        return dynamic_cast<GameAppSwitchNode *>(BPRailwayTrackBandingBand::getControllerOfTrack(selected));
    }
    // The rails a piece lays, or a switch's branch pieces.
    static std::vector<BPRailwayTrack *> railsOf(GLES2Node *node) {
        GameAppIF::WorldLock lock;
        std::vector<BPRailwayTrack *> rails;
        if (auto *sw = dynamic_cast<BPRailwayTrackSwitch *>(node)) {
            sw->getTracks(rails);
        } else if (auto *piece = dynamic_cast<BPRailwayTrack *>(node)) {
            rails.push_back(piece);
        }
        return rails;
    }
    // Duplicate of `source` (a piece or a switch), selected first, once the
    // copy is set up: the copy, and how far over the ground it lies from the
    // source's place + (d, 0, d); null and infinity where no copy came. The
    // copy is one step to undo.
    GLES2Node *duplicate(GLES2Node *source, float *away) {
        *away = INFINITY;
        renderer()->setSelectedNode(source);
        const GLKVector3 offsetPlace =
            GLKVector3Add(source->getPosition(), GLKVector3Make(copyOffset(), 0.0f, copyOffset()));
        const int steps = document()->getSnapshotIndex();
        if (!GameAppIF::appDuplicateSelectedItem()) {
            ADD_FAILURE() << "not duplicated";
            return nullptr;
        }
        GLES2Node *copy = dynamic_cast<GameAppSwitchNode *>(source) != nullptr
                              ? static_cast<GLES2Node *>(selectedSwitch())
                              : static_cast<GLES2Node *>(selectedPiece());
        if (copy == nullptr || copy == source) {
            ADD_FAILURE() << "the copy is not selected";
            return nullptr;
        }
        settle();
        EXPECT_EQ(document()->getSnapshotIndex(), steps + 1) << "one step to undo";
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

// A straight 28 long lying beside a neighbour straight or a line of rails,
// parallel to it, turned a quarter: where its turn keeps clear of them it
// turns about its middle and Undo gives back the layout before; where it
// would cross them it stays as it was and nothing changed. Either way its
// middle stays put. A piece already lying on another turns where it is.
TEST_F(TurnAndCopyInPlace, ATurnBesideALineStaysWhereThePieceLies) {
    const struct {
        const char *name;
        float lineZ; // the neighbours' distance aside of the straight's middle
        int count;   // how many straights in that line
        float along; // the straight's middle along the line, off its middle
        bool turns;
    } cases[] = {
        {"a neighbour far away", 40.0f, 1, 0.0f, true},
        {"a neighbour 10 aside: its turn would cross it", 10.0f, 1, 0.0f, false},
        {"a line 20 aside: its turn keeps clear", 20.0f, 3, 0.0f, true},
        {"a line 10 aside: its turn would cross it", 10.0f, 3, 0.0f, false},
        {"a line 10 aside the other way", -10.0f, 3, 0.0f, false},
        // Its ends 3 off the neighbour's, so that the layout read back on
        // Undo joins neither.
        {"a neighbour on top of it", 0.0f, 1, 3.0f, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        lineAt(c.lineZ, c.count);
        GameAppTrackNode *piece = GameAppTrackNode::createTrackNode(0);
        ASSERT_NE(piece, nullptr);
        piece->setPosition(c.along, 0.0f, 0.0f);
        ASSERT_TRUE(GameAppIF::placeNewItem(piece, false));
        settle();
        const bool ranInto = runsIntoOthers(piece);
        ASSERT_EQ(ranInto, c.lineZ == 0.0f);
        const GLKVector3 middle = middleOf(piece);
        const GLKVector3 way = wayOf(piece);
        const std::string before = layout();
        const int steps = document()->getSnapshotIndex();

        EXPECT_EQ(GameAppIF::appRotateSelectedItem(), c.turns);
        settle();
        EXPECT_LT(overGround(middleOf(piece), middle), kStill) << "the middle stays";
        if (!ranInto) {
            EXPECT_FALSE(runsIntoOthers(piece)) << "runs into the line";
            expectApartFromOthers({piece}, "the beds lie apart");
        }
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
        ASSERT_NO_FATAL_FAILURE(newLayout());
    }
}

// A duplicated piece or switch lands twice the track width aside in x and
// z, or where its rails would run into others there (its source's own,
// along the offset, or a line's), right beside that place: a piece within
// two bed widths of it, a switch within six, its bed nowhere on another, turned and shaped as its source
// (a switch's branches starting at the copied switch). Where no room is
// that near, it lands at that place all the same.
TEST_F(TurnAndCopyInPlace, ACopyAmongRailsLandsBesideItsSource) {
    const float d = copyOffset();
    const struct {
        const char *name;
        int type;                     // of the source piece, or
        int switchKind;               // of the source switch, with type -1
        float turn;                   // of the source piece, radians
        std::function<void()> around; // the rails about it
        bool aside;                   // exactly at the source's place + (d, 0, d)
        float within;                 // or this many bed widths from it at most
        bool clear;                   // its rails run into none
    } cases[] = {
        {"a straight on open ground", 0, 0, 0.0f, [] {}, true, 0.0f, true},
        {"a quarter curve on open ground", 1, 0, 0.0f, [] {}, true, 0.0f, true},
        {"a straight along the offset", 0, 0, -0.7853982f, [] {}, false, 2.0f, true},
        {"a lap counter along the offset", 7, 0, -0.7853982f, [] {}, false, 2.0f, true},
        {"a line where the copy would lie", 0, 0, 0.0f, [d] { lineAt(d); }, false, 2.0f, true},
        {"lines every 5 units beside it: no room that near", 0, 0, 0.0f,
         [] {
             for (int z = -30; z <= 40; z += 5) {
                 if (z != 0) lineAt((float)z, 5);
             }
         },
         true, 0.0f, false},
        {"a switch: its copy's branches would cross its own", -1, 0, 0.0f, [] {}, false, 3.0f, true},
        {"a signal switch: its copy's branches would cross its own", -1, 100, 0.0f, [] {}, false, 6.0f, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.around();
        GLES2Node *source = nullptr;
        if (c.type >= 0) {
            GameAppTrackNode *piece = GameAppTrackNode::createTrackNode(c.type);
            ASSERT_NE(piece, nullptr);
            if (c.turn != 0.0f) piece->rotate(c.turn);
            piece->setPosition(0.0f, 0.0f, 0.0f);
            ASSERT_TRUE(GameAppIF::placeNewItem(piece, false));
            source = piece;
        } else {
            ASSERT_TRUE(GameAppIF::appAddSwitchItem(c.switchKind));
            source = selectedSwitch();
            ASSERT_NE(source, nullptr);
        }
        settle();
        const std::vector<BPRailwayTrack *> sourceRails = railsOf(source);
        ASSERT_FALSE(sourceRails.empty());
        {
            GameAppIF::WorldLock lock;
            ASSERT_FALSE(GameAppItemPlacement::railsRunIntoOthers(sourceRails));
        }

        float away = 0.0f;
        GLES2Node *copy = duplicate(source, &away);
        ASSERT_NE(copy, nullptr);
        if (c.aside) {
            EXPECT_LT(away, 1e-3f) << "at the offset";
        } else {
            EXPECT_GT(away, 1e-3f) << "moved off the rails at the offset";
            EXPECT_LE(away, c.within * bedWidth() + 1e-3f) << "right beside the offset";
        }
        const std::vector<BPRailwayTrack *> copyRails = railsOf(copy);
        ASSERT_EQ(copyRails.size(), sourceRails.size());
        if (c.clear) {
            expectApartFromOthers(copyRails, "the beds lie apart");
        } else {
            GameAppIF::WorldLock lock;
            EXPECT_TRUE(GameAppItemPlacement::railsRunIntoOthers(copyRails));
        }
        for (size_t i = 0; i < copyRails.size(); i++) {
            auto *sourcePiece = dynamic_cast<GameAppTrackNode *>(sourceRails[i]);
            auto *copyPiece = dynamic_cast<GameAppTrackNode *>(copyRails[i]);
            ASSERT_NE(sourcePiece, nullptr);
            ASSERT_NE(copyPiece, nullptr);
            // Shaped and turned as its source: the same path, the same way
            // from end to end.
            railsaparttest::expectSamePath(sourcePiece, copyPiece);
            const GLKVector3 sourceWay = GLKVector3Subtract(endOf(sourcePiece, 1), endOf(sourcePiece, 0));
            const GLKVector3 copyWay = GLKVector3Subtract(endOf(copyPiece, 1), endOf(copyPiece, 0));
            EXPECT_LT(GLKVector3Distance(sourceWay, copyWay), 1e-3f);
            if (c.type < 0) {
                EXPECT_LT(overGround(endOf(copyPiece, 0), copy->getPosition()), 1e-3f)
                    << "a branch starts at the copied switch";
            }
        }
        ASSERT_NO_FATAL_FAILURE(newLayout());
    }
}

// round_02 as a new player takes it: Edit, View twice, a Straight (it lands
// on the front lawn before the houses), Rotate: its turn would run it into
// the front rails, so it stays where it landed and nothing changed. Duplicate
// of the straight and of a piece of the layout's own line: each copy lands
// within two bed widths of its source's place + (d, 0, d), one step to undo.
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
