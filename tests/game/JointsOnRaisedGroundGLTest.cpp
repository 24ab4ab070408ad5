// Lines the player lays on raised ground keep their heights at their joints
// through a save and a reopen, and through Undo and Redo.
#include "game/EditLayoutFixture.h"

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

using JointsOnRaisedGround = EditLayoutTest;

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

    ScratchFolder scratch;
    std::string saved[2];
    for (int round = 0; round < 2; round++) {
        const std::string path = scratch / ("line-" + std::to_string(round) + ".tpe");
        ASSERT_NO_FATAL_FAILURE(saveAs(path));
        saved[round] = readFile(path);
        ASSERT_NO_FATAL_FAILURE(reopen(path));
        expectPiecesWhereTheyWere(laid, "reopened " + std::to_string(round + 1) + " times");
    }
    EXPECT_TRUE(saved[0] == saved[1]) << "the reopened layout saves to other bytes";
}

} // namespace

} // namespace joints_on_raised_ground_gl_test
