// Lines the player lays on raised ground keep their heights at their joints
// through a save and a reopen, and through Undo and Redo; so does a raised
// line a piece was taken out of.
#include "game/EditLayoutFixture.h"

#include "game/document/GameAppClipboard.h"
#include "game/track/GameAppTrackNode.h"
#include "railway/BPRailwayTrack.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace joints_on_raised_ground_gl_test {

using namespace gamefacadetest;

namespace {

class JointsOnRaisedGround : public EditLayoutTest {
protected:
    // The piece that leaves the point, selected as a click selects it (or
    // the one that runs into it, when the line runs the other way round).
    static void selectPieceFrom(GLKVector3 point) {
        GameAppIF::WorldLock lock;
        GameAppTrackNode *found = nullptr;
        for (BPRailwayTrack *piece : BPRailwayTrack::getTrackList()) {
            if (piece->getWorld() == nullptr) continue;
            if (GLKVector3Distance(piece->getWorldTimePosition(0.0f), point) < 0.05f) {
                found = dynamic_cast<GameAppTrackNode *>(piece);
                break;
            }
            if (GLKVector3Distance(piece->getWorldTimePosition(piece->getEndTime()), point) < 0.05f) {
                found = dynamic_cast<GameAppTrackNode *>(piece);
            }
        }
        ASSERT_NE(found, nullptr) << "a piece at " << text(point);
        renderer()->setSelectedNode(found);
    }
    void TearDown() override {
        GameAppClipboard::clear();
        EditLayoutTest::TearDown();
    }
};

// round_02 as a player lays a line on its front lawn: a Straight lands on
// the raised lawn, and a second one added at its first end meets it there,
// the joint a little over the height of track on level ground. Undo then
// Redo, and a save and two reopens, give every piece back where it lay, the
// joint at its height, and the reopened layout saves to the same bytes.
TEST_F(JointsOnRaisedGround, ALineOnRound02sLawnKeepsItsJointThroughUndoRedoAndReopens) {
    ASSERT_NO_FATAL_FAILURE(openSample("round_02"));
    GameAppIF::appChangeView();
    settle();
    GameAppIF::appChangeView();
    settle();
    ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
    settle();
    auto *piece = dynamic_cast<GameAppTrackNode *>(GameAppIF::appGetSelectedNode());
    ASSERT_NE(piece, nullptr);
    BPRailwayTrack::setSelectedTrackPart(piece, 0);
    ASSERT_TRUE(GameAppIF::appAddLinkedTrackItem(0, 0, 1));
    settle();
    float joint = 0.0f;
    {
        GameAppIF::WorldLock lock;
        // Linking may turn the line round, and so renumber its ends.
        int linked = -1;
        for (int end = 0; end < 2; end++) {
            if (piece->getLinkedTrack(end) != nullptr) linked = end;
        }
        ASSERT_GE(linked, 0) << "the second straight meets the first";
        joint = piece->getWorldTimePosition(linked == 0 ? 0.0f : piece->getEndTime()).y;
    }
    const float level = BPRailwayTrack::getMinimumHeight();
    ASSERT_GT(joint, level + 0.05f) << "the lawn holds the joint up";
    ASSERT_LT(joint, level + 0.5f) << "by less than two rails' height";
    const std::vector<PiecePlace> laid = pieces();

    ASSERT_TRUE(GameAppIF::appUndo());
    settle();
    ASSERT_TRUE(GameAppIF::appRedo());
    settle();
    expectPiecesWhereTheyWere(laid, "after Undo then Redo");

    expectSavedAsItLies(laid, "line");
}

// bridge_01's oval stands raised on piers, dips into a hill and climbs back.
// The player takes one piece out of it (Remove or Cut): the oval is now a
// line with two free ends, and every joint of it stays where it stood, after
// Undo then Redo and after a save and a reopen; the first save is the one
// the reopened layout saves again, byte for byte.
TEST_F(JointsOnRaisedGround, Bridge01sOvalKeepsItsJointsWhenAPieceIsTakenOut) {
    const struct {
        const char *name;
        GLKVector3 from; // where the piece taken out starts
        bool cut;        // Cut, else Remove
    } cases[] = {
        {"Remove the straight on the piers at the front left", {{-42.25f, 8.0f, 19.72f}}, false},
        {"Cut the straight on the piers at the front left", {{-42.25f, 8.0f, 19.72f}}, true},
        {"Remove the straight over the river", {{-14.26f, 8.0f, 19.72f}}, false},
        {"Cut the curve on the piers at the right", {{41.71f, 8.0f, 19.72f}}, true},
        {"Remove the straight down into the hill", {{14.26f, 8.0f, -19.72f}}, false},
        {"Cut the curve climbing out of the hill", {{-41.71f, 3.0f, -19.72f}}, true},
    };
    ScratchFolder scratch;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Taken out, then Undo and Redo; and taken out, saved and reopened.
        for (const bool undoRedo : {true, false}) {
            SCOPED_TRACE(undoRedo ? "Undo then Redo" : "saved and reopened");
            ASSERT_NO_FATAL_FAILURE(openSample("bridge_01"));
            const std::vector<PiecePlace> before = pieces();
            ASSERT_NO_FATAL_FAILURE(selectPieceFrom(c.from));
            ASSERT_TRUE(c.cut ? GameAppIF::appCut() : GameAppIF::appRemoveSelectedItem());
            settle();
            GameAppClipboard::clear();
            const std::vector<PiecePlace> left = pieces();
            ASSERT_EQ(left.size() + 1, before.size()) << "one piece went";
            for (const PiecePlace &piece : left) {
                bool stood = false;
                for (const PiecePlace &was : before) stood |= apart(piece, was) < 1e-4f;
                EXPECT_TRUE(stood) << "the piece from " << text(piece.start) << " moved as the other went";
            }
            if (undoRedo) {
                ASSERT_TRUE(GameAppIF::appUndo());
                settle();
                expectPiecesWhereTheyWere(before, "after Undo", 1e-3f);
                ASSERT_TRUE(GameAppIF::appRedo());
                settle();
                expectPiecesWhereTheyWere(left, "after Undo then Redo", 1e-3f);
                continue;
            }
            const std::string first = scratch / "taken-out.tpe";
            ASSERT_NO_FATAL_FAILURE(saveAs(first));
            ASSERT_NO_FATAL_FAILURE(reopen(first));
            expectPiecesWhereTheyWere(left, "reopened", 1e-3f);
            const std::string again = scratch / "taken-out-again.tpe";
            ASSERT_NO_FATAL_FAILURE(saveAs(again));
            EXPECT_TRUE(readFile(first) == readFile(again)) << "the reopened layout saves to other bytes";
        }
    }
}

} // namespace

} // namespace joints_on_raised_ground_gl_test
