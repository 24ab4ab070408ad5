// Signal switches duplicated on a new layout, as a player lays them: their
// branch pieces stay where the player left them through saves and reopens
// and through Undo and Redo, though the end of one switch's branch lies
// within the connect gap of another switch.
#include "game/EditLayoutFixture.h"

#include "game/track/GameAppSwitchNode.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrackIterator.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace switch_branches_reopen_gl_test {

using namespace gamefacadetest;

namespace {

// Three signal switches on a new layout in edit mode.
class SwitchBranchesReopen : public EditLayoutTest {
protected:
    static std::vector<GameAppSwitchNode *> switches() {
        GameAppIF::WorldLock lock;
        std::vector<GameAppSwitchNode *> out;
        for (GLES2Node *child : world()->getRootNode()->getChildren()) {
            if (auto *sw = dynamic_cast<GameAppSwitchNode *>(child)) out.push_back(sw);
        }
        return out;
    }
    // Each branch of a signal switch is the straight of 20 the switch was
    // made with, leaving the switch along its side: it starts on the switch
    // and runs straight out along the side, not turned off it.
    static void expectBranchesStraightOutOfTheirSwitches(const std::string &when) {
        const std::vector<GameAppSwitchNode *> all = switches();
        ASSERT_EQ(all.size(), 3u) << when;
        GameAppIF::WorldLock lock;
        for (GameAppSwitchNode *sw : all) {
            const GLKVector3 centre = sw->getPosition();
            std::vector<BPRailwayTrack *> branches;
            ASSERT_EQ(sw->getTracks(branches), 4) << when;
            for (BPRailwayTrack *branch : branches) {
                int side = -1;
                ASSERT_TRUE(sw->findTrack(branch, &side, nullptr));
                const GLKVector3 way = sw->getSideDirection(side);
                const GLKVector3 start = branch->getWorldTimePosition(0.0f);
                const GLKVector3 out = GLKVector3Subtract(branch->getWorldTimePosition(branch->getEndTime()), centre);
                EXPECT_LT(std::hypot(start.x - centre.x, start.z - centre.z), 1e-4f)
                    << when << ": a branch leaves its switch at (" << centre.x << ", " << centre.z << ")";
                EXPECT_LT(std::fabs(out.x * way.z - out.z * way.x), 1e-4f)
                    << when << ": the branch on side " << side << " of the switch at (" << centre.x << ", "
                    << centre.z << ") turned off its side";
                EXPECT_NEAR(out.x * way.x + out.z * way.z, 20.0f, 0.5f) << when;
            }
        }
    }
    // How near the far end of a branch comes to a switch other than its own.
    static float nearestBranchEndToAnotherSwitch() {
        const std::vector<GameAppSwitchNode *> all = switches();
        GameAppIF::WorldLock lock;
        float nearest = INFINITY;
        for (GameAppSwitchNode *sw : all) {
            std::vector<BPRailwayTrack *> branches;
            sw->getTracks(branches);
            for (BPRailwayTrack *branch : branches) {
                const GLKVector3 end = branch->getWorldTimePosition(branch->getEndTime());
                for (GameAppSwitchNode *other : all) {
                    if (other == sw) continue;
                    const GLKVector3 centre = other->getPosition();
                    nearest = std::min(nearest, std::hypot(end.x - centre.x, end.z - centre.z));
                }
            }
        }
        return nearest;
    }
};

} // namespace

// New layout, Edit, View (top), a Signal, Duplicate, a click on a branch of
// the first switch, Duplicate: three signal switches, a branch end of one
// within the connect gap of another. Undo and Redo give every piece back
// where it was; so do Save As and four reopens, each saving to the bytes of
// the first save.
TEST_F(SwitchBranchesReopen, DuplicatedSignalSwitchesStayWhereTheyWereLaid) {
    GameAppIF::appChangeView();
    settle();
    ASSERT_EQ(renderer()->getViewType(), GLES2ViewType::kTop);
    ASSERT_TRUE(GameAppIF::appAddSwitchItem(GameAppSwitchNode::eTypeSignal));
    auto *first = dynamic_cast<GameAppSwitchNode *>(GameAppIF::appGetSelectedNode());
    ASSERT_NE(first, nullptr);
    settle();
    ASSERT_TRUE(GameAppIF::appDuplicateSelectedItem());
    settle();
    const std::vector<PiecePlace> two = pieces();
    ASSERT_EQ(two.size(), 8u);

    // The branch leaving the first switch towards -x, clicked a quarter of
    // its length from its far end.
    BPRailwayTrack *branch = nullptr;
    GLKVector3 on;
    {
        GameAppIF::WorldLock lock;
        ASSERT_TRUE(first->getBranchTrack(3, 0, &branch, nullptr));
        on = branch->getWorldTimePosition(0.75f * branch->getEndTime());
    }
    renderer()->setSelectedNode(nullptr);
    ASSERT_NO_FATAL_FAILURE(clickAt(on));
    ASSERT_EQ(GameAppIF::appGetSelectedNode(), branch) << "the click took the first switch's branch";
    ASSERT_TRUE(GameAppIF::appDuplicateSelectedItem());
    settle();
    const std::vector<PiecePlace> laid = pieces();
    ASSERT_EQ(laid.size(), 12u);
    ASSERT_NO_FATAL_FAILURE(expectBranchesStraightOutOfTheirSwitches("as laid"));
    ASSERT_LT(nearestBranchEndToAnotherSwitch(), BPRailwayTrackIterator::getConnectGap())
        << "a branch of one switch ends at another";

    const int steps = document()->getSnapshotIndex();
    ASSERT_TRUE(GameAppIF::appUndo());
    settle();
    ASSERT_EQ(document()->getSnapshotIndex(), steps - 1);
    expectPiecesWhereTheyWere(two, "undone");
    ASSERT_TRUE(GameAppIF::appRedo());
    settle();
    ASSERT_EQ(document()->getSnapshotIndex(), steps);
    expectPiecesWhereTheyWere(laid, "redone");
    expectBranchesStraightOutOfTheirSwitches("redone");

    ScratchFolder scratch;
    const std::string firstSave = scratch / "switches.tpe";
    ASSERT_NO_FATAL_FAILURE(saveAs(firstSave));
    const std::string saved = readFile(firstSave);
    ASSERT_FALSE(saved.empty());
    std::string path = firstSave;
    for (int open = 1; open <= 4; open++) {
        const std::string when = "open " + std::to_string(open);
        ASSERT_NO_FATAL_FAILURE(reopen(path));
        expectPiecesWhereTheyWere(laid, when);
        expectBranchesStraightOutOfTheirSwitches(when);
        path = scratch / ("switches-" + std::to_string(open) + ".tpe");
        ASSERT_NO_FATAL_FAILURE(saveAs(path));
        EXPECT_TRUE(readFile(path) == saved) << when << ": saved to other bytes";
    }
    // The three switches after the fourth open, from the top.
    ASSERT_TRUE(GameAppIF::appSetEditMode(true, true));
    settle();
    if (renderer()->getViewType() != GLES2ViewType::kTop) GameAppIF::appChangeView();
    settle();
    ASSERT_EQ(renderer()->getViewType(), GLES2ViewType::kTop);
    renderer()->setSelectedNode(nullptr);
    const float zoom = GameAppIF::appGetZoomScale();
    GameAppIF::appSetZoomScale(1.3f);
    frames(2);
    writePicture("signal_switches_fourth_open");
    GameAppIF::appSetZoomScale(zoom);
}

// The first save of those steps, as a player's file: opened and saved four
// times, it is written back byte for byte, its branches straight out of
// their switches.
TEST_F(SwitchBranchesReopen, APlayersLayoutOfSignalSwitchesSavesAsItWasRead) {
    const std::string file =
        std::string(TINPLATE_TEST_SHADERS) + "../../fuzz/corpus/layout_reader_fuzz/switch-branches-turn-on-open.tpe";
    const std::string bytes = readFile(file);
    ASSERT_FALSE(bytes.empty());
    ScratchFolder scratch;
    std::string path = file;
    for (int open = 1; open <= 4; open++) {
        const std::string when = "open " + std::to_string(open);
        ASSERT_NO_FATAL_FAILURE(reopen(path));
        expectBranchesStraightOutOfTheirSwitches(when);
        path = scratch / ("switches-" + std::to_string(open) + ".tpe");
        ASSERT_NO_FATAL_FAILURE(saveAs(path));
        EXPECT_TRUE(readFile(path) == bytes) << when << ": saved to other bytes";
    }
}

} // namespace switch_branches_reopen_gl_test
