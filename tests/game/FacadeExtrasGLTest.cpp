// The facade's calls that the game itself does not make, on the real facade:
// the joint test scene, a piece linked to the selected one, the run-at-once
// game controls that hand back a value, the auto-save, the layout test, the
// sky by index and a direct capture request.
#include "game/GameFacadeFixture.h"

#include "core/CFileUtil.h"
#include "game/world/GameAppBPWorldScene.h"
#include "game/facade/GameAppIFRequest.h"
#include "game/terrain/GameAppTextureNode.h"
#include "game/track/GameAppTrackNode.h"
#include "physics/BPBlock.h"
#include "physics/BPConstraint.h"
#include "railway/BPRailwayTrack.h"
#include "support/ScratchFolder.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace gamefacadetest;

namespace {

// Every test in this file runs on this fixture. It takes its set-up from the started-facade base
// and adds only the cleaning up, because the selections and the layout are kept outside the test
// object.
class FacadeExtras : public StartedFacadeTest {
protected:
    void TearDown() override {
        // The facade's world outlives the test: what the test made goes.
        GLES2Node::deselectAll();
        // The track part is selected by its own static call in the linking tests, apart from the
        // node selection, so it needs its own clearing. Both go before the new document replaces
        // the layout they refer to.
        BPRailwayTrack::clearSelectedTrackPart();
        GameAppIF::appNewDocument(false);
        frameAfter(0.02);
        StartedFacadeTest::TearDown();
    }
};

} // namespace

TEST_F(FacadeExtras, TestSceneHangsFiveCubesByTheFiveJointsInOrder) {
    ASSERT_TRUE(GameAppIF::appCreateTestScene());
    // The joints are read from the Bullet world rather than from the facade's answer, so a few
    // frames run first.
    for (int i = 0; i < 3; ++i) {
        frameAfter(1.0 / 60.0);
    }
    btDynamicsWorld *dynamics = world()->getDynamicsWorld();
    ASSERT_NE(nullptr, dynamics);
    // The types are gathered in index order and compared as one list, so a missing joint, an extra
    // one or a changed order fails the test.
    std::vector<int> types;
    for (int i = 0; i < dynamics->getNumConstraints(); ++i) {
        types.push_back(dynamics->getConstraint(i)->getConstraintType());
    }
    // Bullet gives the plain six-degree joint and its spring form different type values, so the
    // last two entries are distinct. The hinge type stands twice because two neighbouring joints
    // report it.
    const std::vector<int> expected = {POINT2POINT_CONSTRAINT_TYPE, HINGE_CONSTRAINT_TYPE, HINGE_CONSTRAINT_TYPE,
                                       D6_SPRING_CONSTRAINT_TYPE, D6_CONSTRAINT_TYPE};
    EXPECT_EQ(expected, types);
}

TEST_F(FacadeExtras, TestSceneCubesHangBelowTheBarAfterTwoSeconds) {
    ASSERT_TRUE(GameAppIF::appCreateTestScene());
    // Two seconds of frames: twelve of game time.
    for (int i = 0; i < 120; ++i) {
        // The game runs at six times the clock, so a frame of 1/60 s is 0.1 s of game time and 120
        // of them make the twelve seconds.
        frameAfter(1.0 / 60.0);
    }
    std::vector<BPConstraint *> joints;
    BPConstraint::listConstraints(joints, nullptr);
    int hanging = 0;
    for (BPConstraint *joint : joints) {
        auto *cube = dynamic_cast<BPBlock *>(joint->getBodyB());
        // Only a joint whose second body is a block of the facade's own world counts. The cast
        // also yields null for a joint without a second body, which is passed over in the same
        // way.
        if (cube == nullptr || cube->getWorld() != world()) {
            continue;
        }
        // Each cube is held 3.5 below the bar's underside (y 13.5), within
        // the slider's and the spring's give; a falling cube would be far
        // below.
        const GLKVector3 p = cube->getPosition();
        // 13.5 less 3.5 gives the 10, and heights from 8.5 to 11.5 pass. The class name in the
        // message tells which joint failed.
        EXPECT_NEAR(10.0f, p.y, 1.5f) << joint->getClassName();
        ++hanging;
    }
    // Without this count an empty joint list would pass, since the loop would have checked
    // nothing.
    EXPECT_EQ(5, hanging);
}

namespace {

// One way of joining two pieces. Both ends are 0 or 1: the first is on the selected piece, the
// second on the piece to be added.
struct LinkedPieceCase {
    const char *name;
    int currentEnd;
    int newEnd;
};

} // namespace

TEST_F(FacadeExtras, LinkedPieceJoinsTheGivenEndOfTheSelectedPiece) {
    const LinkedPieceCase cases[] = {
        {"new end 0 after the selected end 1", 1, 0},
        {"new end 1 before the selected end 0", 0, 1},
        {"new end 0 before the selected end 0", 0, 0},
    };
    renderer()->setEditMode(true);
    for (const LinkedPieceCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case lays a piece of its own, because linking takes up an end and the next case
        // needs its end free.
        ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
        auto *selected = dynamic_cast<GameAppTrackNode *>(GameAppIF::appGetSelectedNode());
        ASSERT_NE(nullptr, selected);
        BPRailwayTrack::setSelectedTrackPart(selected, 0);
        GLKVector3 meet;
        ASSERT_TRUE(BPRailwayTrack::getEndWorldPosition(selected, c.currentEnd, &meet));

        ASSERT_TRUE(GameAppIF::appAddLinkedTrackItem(0, c.currentEnd, c.newEnd));
        // Linking may turn a line's direction round (and so renumber its
        // ends): the pieces are linked, and an end of the new piece lies on
        // an end of the selected one.
        BPRailwayTrack *added = nullptr;
        // Both ends are searched, not just the one asked for, since the numbering may have
        // changed. Only one link was made to this fresh piece, so whichever end holds it gives the
        // added piece.
        for (int end = 0; end < 2; ++end) {
            if (BPRailwayTrack *linked = selected->getLinkedTrack(end)) added = linked;
        }
        ASSERT_NE(nullptr, added);
        // The cast gives both sides the same pointer type for the comparison, which rules out a
        // piece linked to itself.
        EXPECT_NE(static_cast<BPRailwayTrack *>(selected), added);
        EXPECT_NE(nullptr, dynamic_cast<GameAppTrackNode *>(added));
        EXPECT_FALSE(added->isSelected());
        // The start value is far beyond any distance in the layout, so if no end position can be
        // read the check below fails instead of passing.
        float nearest = 1e9f;
        for (int a = 0; a < 2; ++a) {
            for (int b = 0; b < 2; ++b) {
                GLKVector3 p, q;
                if (BPRailwayTrack::getEndWorldPosition(selected, a, &p) &&
                    BPRailwayTrack::getEndWorldPosition(added, b, &q))
                    nearest = std::min(nearest, GLKVector3Distance(p, q));
            }
        }
        EXPECT_LT(nearest, 1e-3f);
        // Two straights end to end in one line: their far ends lie twice a
        // straight's length apart.
        GLKVector3 s0, s1;
        ASSERT_TRUE(BPRailwayTrack::getEndWorldPosition(selected, 0, &s0));
        ASSERT_TRUE(BPRailwayTrack::getEndWorldPosition(selected, 1, &s1));
        const float length = GLKVector3Distance(s0, s1);
        // Starting from zero makes unreadable ends fail here too, as the expected distance is
        // twice a real length.
        float farthest = 0.0f;
        for (int a = 0; a < 2; ++a) {
            for (int b = 0; b < 2; ++b) {
                GLKVector3 p, q;
                if (BPRailwayTrack::getEndWorldPosition(selected, a, &p) &&
                    BPRailwayTrack::getEndWorldPosition(added, b, &q))
                    farthest = std::max(farthest, GLKVector3Distance(p, q));
            }
        }
        // Take the selected piece from 0 to L and the added one from L to 2L: the four distances
        // are L, 2L, 0 and L, so the farthest is 2L. A piece folded back over the selected one
        // would also share an end, but its farthest distance would be only L.
        EXPECT_NEAR(2.0f * length, farthest, 1e-2f);
        frameAfter(0.02);
    }
}

TEST_F(FacadeExtras, LinkedPieceNeedsASelectedPieceWithAFreeEndInEditMode) {
    renderer()->setEditMode(true);
    EXPECT_FALSE(GameAppIF::appAddLinkedTrackItem(0, 1, 0)) << "nothing selected";
    ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
    auto *selected = dynamic_cast<GameAppTrackNode *>(GameAppIF::appGetSelectedNode());
    ASSERT_NE(nullptr, selected);
    BPRailwayTrack::setSelectedTrackPart(selected, 0);
    ASSERT_TRUE(GameAppIF::appAddLinkedTrackItem(0, 1, 0));
    // The part is selected again before each further link, so that the refusal after the second
    // one comes from the taken ends and not from a lost selection.
    BPRailwayTrack::setSelectedTrackPart(selected, 0);
    ASSERT_TRUE(GameAppIF::appAddLinkedTrackItem(0, 0, 1));
    // Counted once both links are made and compared at the end: a refused call must not leave a
    // piece behind in the list.
    const size_t pieces = BPRailwayTrack::getTrackList().size();
    BPRailwayTrack::setSelectedTrackPart(selected, 0);
    EXPECT_FALSE(GameAppIF::appAddLinkedTrackItem(0, 1, 0)) << "both ends taken";
    renderer()->setEditMode(false);
    EXPECT_FALSE(GameAppIF::appAddLinkedTrackItem(0, 1, 0)) << "play mode";
    EXPECT_EQ(pieces, BPRailwayTrack::getTrackList().size());
}

namespace {

// A control code and the number expected when 7 is passed as the default.
struct ControlIntCase {
    const char *name;
    GameAppGameControl code;
    int expected;
};

} // namespace

TEST_F(FacadeExtras, GameControlIntHandsBackTheValueOrTheDefault) {
    const ControlIntCase cases[] = {
        {"the scene's first setting", GameAppGameControl::kSceneSetting, 0},
        {"always 0", GameAppGameControl::kZero, 0},
        {"the scene's second setting", GameAppGameControl::kSceneSetting2, 0},
        {"a code that answers false", GameAppGameControl::kIdle5, 7},
        {"an unknown negative code", static_cast<GameAppGameControl>(-50), 7},
    };
    // The default 7 differs from every value a control answers here, so 0 shows that the control
    // replied and 7 that it did not.
    for (const ControlIntCase &c : cases) {
        EXPECT_EQ(c.expected, GameAppIF::appGameControlInt(c.code, 7)) << c.name;
    }
    // The string is filled beforehand to show that a refused text control leaves the caller's
    // string untouched.
    std::string text = "kept";
    EXPECT_FALSE(GameAppIF::appGameControlText(GameAppGameControl::kIdle5, text));
    EXPECT_EQ("kept", text);
}

TEST_F(FacadeExtras, TheSceneSettingsReadBackThroughTheirGameControls) {
    GameAppBPWorldScene::setSceneSetting(0, 12);
    GameAppBPWorldScene::setSceneSetting(1, -3);
    GameAppBPWorldScene::setSceneSetting(2, 99);
    // The answers are kept in locals so that both settings can be put back to 0 before anything is
    // checked. They are set through static calls, and the test of the default values expects 0
    // from them.
    const int first = GameAppIF::appGameControlInt(GameAppGameControl::kSceneSetting, 7);
    const int second = GameAppIF::appGameControlInt(GameAppGameControl::kSceneSetting2, 7);
    const int zero = GameAppIF::appGameControlInt(GameAppGameControl::kZero, 7);
    GameAppBPWorldScene::setSceneSetting(0, 0);
    GameAppBPWorldScene::setSceneSetting(1, 0);
    EXPECT_EQ(first, 12);
    EXPECT_EQ(second, -3);
    EXPECT_EQ(zero, 0) << "an index past the two settings changes nothing";
    EXPECT_EQ(GameAppBPWorldScene::getSceneSetting(2), 0);
}

TEST_F(FacadeExtras, AutoSaveWritesTheModifiedLayoutOnceAtTheNextFrame) {
    ScratchFolder folder;
    const std::string path = folder.path() + "/auto.tpe";
    GameAppIF::appSetAutoSavePath(path.c_str());
    // This refusal does not use up the path: the call after the modified mark succeeds without
    // setting it again.
    EXPECT_FALSE(GameAppIF::appAutoSave()) << "not modified";
    document()->setModified(true);
    ASSERT_TRUE(GameAppIF::appAutoSave());
    EXPECT_FALSE(CFileUtil::IsExistFile(path.c_str())) << "queued, not written by the caller";
    frameAfter(0.02);
    // The frame made the bytes; the document's writer puts them on disk.
    document()->waitForSaves();
    EXPECT_TRUE(GameAppIF::appIsSupportedDocument(path.c_str()));
    // Marked modified again, so that the missing path is the only reason left for the refusal.
    document()->setModified(true);
    EXPECT_FALSE(GameAppIF::appAutoSave()) << "the path was forgotten";
}

namespace {

struct SupportedCase {
    const char *name;
    std::string content;
    bool expected;
};

} // namespace

TEST_F(FacadeExtras, SupportedDocumentReadsTheHeader) {
    ScratchFolder folder;
    const std::string layout = folder.path() + "/layout.tpe";
    ASSERT_TRUE(GameAppIF::appSaveDocument(layout.c_str(), false));
    std::string saved;
    CFileUtil::ReadFileToString(layout.c_str(), saved);
    std::string otherFormat = saved;
    // Four bytes are exchanged for four, so the length and everything else stay as saved and only
    // these bytes can cause the refusal. On a string shorter than 12 bytes replace throws, so a
    // failed read cannot slip through.
    otherFormat.replace(12, 4, "XXXX");
    const SupportedCase cases[] = {
        {"a saved layout", saved, true},
        {"another format", otherFormat, false},
        {"the header cut short", saved.substr(0, 100), false},
        {"text", "hello", false},
    };
    int n = 0;
    for (const SupportedCase &c : cases) {
        // Each case gets its own file with the same extension, case0.tpe to case3.tpe, so the
        // answer depends on the content alone.
        const std::string path = folder.path() + "/case" + std::to_string(n++) + ".tpe";
        // The length is passed along because a saved layout may hold zero bytes, at which a plain
        // C string would end.
        CFileUtil::WriteFile(path.c_str(), c.content.data(), (long)c.content.size());
        EXPECT_EQ(c.expected, GameAppIF::appIsSupportedDocument(path.c_str())) << c.name;
    }
    EXPECT_FALSE(GameAppIF::appIsSupportedDocument((folder.path() + "/missing.tpe").c_str()));
    EXPECT_FALSE(GameAppIF::appIsSupportedDocument(nullptr));
}

TEST_F(FacadeExtras, SkyByIndexIsReportedByItsIndex) {
    // Two different indexes are set in turn, so a report stuck at one value fails. No frame runs
    // in between: the new index must be reported at once.
    ASSERT_TRUE(GameAppIF::appSetSkyTextureIndex(2));
    EXPECT_EQ(2, GameAppTextureNode::getCurrentSkyTextureIndex());
    ASSERT_TRUE(GameAppIF::appSetSkyTextureIndex(0));
    EXPECT_EQ(0, GameAppTextureNode::getCurrentSkyTextureIndex());
}

TEST_F(FacadeExtras, DirectCaptureIsTakenByTheNextDraw) {
    const GameAppIFRequest capture = GameAppIF::PrepareCaptureRequest{64, 32};
    ASSERT_TRUE(GameAppIF::prepareCaptureDirect(capture));
    // The second argument asks for a draw as well as an update, and it is the draw that takes the
    // capture.
    frameAfter(0.02, true);
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    const uint8_t *pixels = nullptr;
    size_t size = 0;
    // The size read back must be the 64 by 32 of the request.
    ASSERT_TRUE(renderer()->getScreenshot(&width, &height, &bytesPerPixel, &pixels, &size, nullptr, nullptr));
    EXPECT_EQ(64, width);
    EXPECT_EQ(32, height);
}
