// A layout a player makes from nothing: a new document, track, a train and a
// house from the model browser added in edit mode, saved, opened again and
// played. Its picture must match the one a freshly started game draws of the
// same file: the models the edits loaded (between frames, with no thread
// holding GL) are uploaded when they are first drawn.
#include "game/GameFacadeFixture.h"

#include "game/structures/GameAppStructureNode.h"
#include "game/track/GameAppTrackNode.h"

#include "railway/BPRailwayTrack.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace gamefacadetest;

namespace {

class ModelsAfterEdit : public PlayPictureTest {
protected:
    ModelsAfterEdit() {
        _viewWidth = 480;
        _viewHeight = 270;
    }
    void SetUp() override {
        PlayPictureTest::SetUp();
        if (HasFatalFailure()) return;
        // The drawing thread holds GL only inside the facade's frame calls, as
        // the game's does; the edits below run between frames.
        GLES2::getInstance()->clearGLThread();
    }
    // An oval of straights and quarter arcs around the origin; its second piece.
    static GameAppTrackNode *layOval() {
        std::vector<GameAppTrackNode *> line;
        GameAppIF::WorldLock lock;
        for (int type : {0, 0, 1, 1, 0, 0, 1, 1}) {
            GameAppTrackNode *piece = GameAppTrackNode::createTrackNode(type);
            if (piece == nullptr) return nullptr;
            if (!line.empty()) {
                BPRailwayEndFrame end;
                if (line.back()->getEndFrame(1, end)) piece->setPosition(end.position);
                BPRailwayTrack::linkTracks(piece, 0, line.back(), 1);
            }
            line.push_back(piece);
        }
        BPRailwayTrack::linkTracks(line.front(), 0, line.back(), 1);
        for (GameAppTrackNode *piece : line) world()->addNode(piece);
        BPRailwayTrack::updateTrackProxies(false);
        return line[1];
    }
};

TEST_F(ModelsAfterEdit, NewLayoutSavedAndOpenedDrawsItsHouseAndTrain) {
    startRenderer();
    std::srand(1);
    GameAppIF::appSetRenderFlag(GLES2RenderFlag::kPhysics, false);
    ASSERT_TRUE(GameAppIF::appNewDocument(false));
    settle();
    ASSERT_TRUE(GameAppIF::appSetEditMode(true, false));
    settle();
    GameAppTrackNode *piece = layOval();
    ASSERT_NE(piece, nullptr);
    settle();
    {
        GameAppIF::WorldLock lock;
        GLES2Node::deselectAll();
        renderer()->setSelectedNode(piece);
        ASSERT_TRUE(GameAppIF::appAddTrainItem(0));
        ASSERT_TRUE(GameAppIF::appAddTrainItem(1));
        GLES2Node::deselectAll();
    }
    settle();
    {
        GameAppIF::WorldLock lock;
        std::string house;
        GameAppResourseManager::getModelFilePath(GameAppResourseManager::kModelKindStructure,
                                                 "toy_structure_house_01.dae", house);
        ASSERT_TRUE(GameAppIF::appAddModelItem(1, house.c_str()));
        auto *node = dynamic_cast<GameAppStructureNode *>(renderer()->getSelectedNode());
        ASSERT_NE(node, nullptr);
        node->setPosition(GLKVector3Make(-14, node->getPosition().y, 0));
        node->requestTerrainPlacement();
        GLES2Node::deselectAll();
    }
    settle();
    ScratchFolder folder;
    const std::string layout = folder / "village.tpe";
    ASSERT_TRUE(GameAppIF::appSaveDocument(layout.c_str(), false));
    settle();
    std::srand(1);
    ASSERT_TRUE(GameAppIF::appOpenDocument(layout.c_str(), false));
    settle();
    const std::vector<uint8_t> edited = playPicture(layout, "ModelsAfterEditReopened");

    // The same file in a game started afresh: every model is loaded anew.
    GameAppIF::appTearDownGL();
    GameAppIF::appSetupGL();
    startRenderer();
    const std::vector<uint8_t> fresh = playPicture(layout, "ModelsAfterEditFreshGame");

    // The house and the train bodies cover about 3400 pixels of 129600; the two
    // pictures differ in none beyond rounding.
    EXPECT_LT(changedPixels(edited, fresh), 100u);
}

} // namespace
