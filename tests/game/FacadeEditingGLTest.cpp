#include "game/GameAppClipboard.h"
#include "game/GameAppTrackNode.h"
#include "physics/BPBlock.h"
#include "game/GameFacadeFixture.h"
#include "geometry/CGLESLinePath.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2Object.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace gamefacadetest;

namespace {

GLKVector3 v3(float x, float y, float z) { return GLKVector3Make(x, y, z); }

GameAppTrackNode *lineTrack(GLKVector3 start, GLKVector3 end) {
    const GLKVector3 t = GLKVector3Normalize(GLKVector3Subtract(end, start));
    const GLKVector3 b = GLKVector3Normalize(GLKVector3CrossProduct(t, v3(0, 1, 0)));
    return new GameAppTrackNode(BPRailwayPathTrack::kKindStraight,
                                new CGLESLinePath(start, end, t, v3(0, 1, 0), b, 0.0f, 1.0f));
}

// The facade in edit mode with the default camera (looking at the origin).
class FacadeEditingBase : public GameFacadeTest {
protected:
    void SetUp() override {
        GameFacadeTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        startRenderer();
        renderer()->setEditMode(true);
        frameAfter(0.01);
    }
    void TearDown() override {
        GLES2Node::setCameraTargetNode(nullptr);
        GLES2Node::deselectAll();
        GameFacadeTest::TearDown();
    }
    static void expectNear(GLKVector3 a, GLKVector3 b, const std::string &what) {
        EXPECT_NEAR(a.x, b.x, 1e-3) << what;
        EXPECT_NEAR(a.y, b.y, 1e-3) << what;
        EXPECT_NEAR(a.z, b.z, 1e-3) << what;
    }
    static bool inWorld(GLES2Node *node) {
        GLES2Node *root = world()->getRootNode();
        for (GLES2Node *child : root->getChildren()) {
            if (child == node) return true;
        }
        return false;
    }
};

class PlacementAngle : public FacadeEditingBase {};
class FacadeEditing : public FacadeEditingBase {};

} // namespace

TEST_F(PlacementAngle, ConsecutivePlacementsTurnByAThirtyDegreeStep) {
    // The angle is shared and never reset: start the table from a whole turn's multiple.
    while (std::fmod(GameAppIF::getPlacementAngle(), 6.2831853f) > 1e-3f &&
           std::fabs(std::fmod(GameAppIF::getPlacementAngle(), 6.2831853f) - 6.2831853f) > 1e-3f) {
        auto *spare = new GLES2Node(0, v3(0, 0, 0), GLKQuaternionIdentity, 1.0f);
        ASSERT_TRUE(GameAppIF::placeNewItem(spare, true));
        ASSERT_LT(GameAppIF::getPlacementAngle(), 100.0f);
    }
    const double startAngle = GameAppIF::getPlacementAngle();
    const GLKVector3 expected[] = {v3(0, 0, -20), v3(-10, 0, -17.3205f), v3(-17.3205f, 0, -10), v3(-20, 0, 0)};
    std::vector<GLES2Node *> placed;
    for (int i = 0; i < 4; ++i) {
        document()->setModified(false);
        auto *node = new GLES2Node(0, v3(0, 0, 0), GLKQuaternionIdentity, 1.0f);
        ASSERT_TRUE(GameAppIF::placeNewItem(node, true));
        placed.push_back(node);
        expectNear(node->getPosition(), expected[i], "node " + std::to_string(i));
        EXPECT_EQ(renderer()->getSelectedNode(), node);
        EXPECT_TRUE(document()->isModified());
        EXPECT_NEAR(GameAppIF::getPlacementAngle() - startAngle, 0.5235988 * (i + 1), 1e-4);
    }
    EXPECT_FALSE(inWorld(placed[0])) << "queued, not added at once";
    frameAfter(0.01);
    for (GLES2Node *node : placed) {
        EXPECT_TRUE(inWorld(node));
    }
    // A track piece is offset by twice the track width in x and z: (5, 0, 5) turned by 2 pi / 3.
    GameAppTrackNode *piece = lineTrack(v3(0, 0, 0), v3(10, 0, 0));
    ASSERT_TRUE(GameAppIF::placeNewItem(piece, true));
    expectNear(piece->getPosition(), v3(1.8301f, 0, -6.8301f), "track piece");
    frameAfter(0.01);
    for (GLES2Node *node : placed) {
        world()->deleteNode(node);
    }
    world()->deleteNode(piece);
}

TEST_F(PlacementAngle, AddingNeedsEditModeAndSetUp) {
    LogCapture::Start();
    EXPECT_FALSE(GameAppIF::appAddTrackItem(17)) << "no piece of that type";
    EXPECT_NE(LogCapture::Stop().find("==GameAppIF::appAddTrackItem (17)\n"), std::string::npos);
    renderer()->setEditMode(false);
    LogCapture::Start();
    EXPECT_FALSE(GameAppIF::appAddTrackItem(0));
    EXPECT_EQ(LogCapture::Stop().find("appAddTrackItem"), std::string::npos) << "outside edit mode nothing is logged";
    EXPECT_FALSE(GameAppIF::appAddBlockItem());
    EXPECT_FALSE(GameAppIF::appAddStructureItem(0));
    GameAppIF::appTearDownGL();
    auto *node = new GLES2Node(0, v3(0, 0, 0), GLKQuaternionIdentity, 1.0f);
    EXPECT_FALSE(GameAppIF::placeNewItem(node, true)) << "before set-up";
    delete node;
}

TEST_F(FacadeEditing, RemoveRotateAndSelectedKind) {
    auto *node = new GLES2Node(0, v3(0, 0, 0), GLKQuaternionIdentity, 1.0f);
    ASSERT_TRUE(GameAppIF::placeNewItem(node, false));
    frameAfter(0.01);
    EXPECT_EQ(GameAppIF::appGetSelectedItemKind(), -1) << "a plain node";

    ASSERT_TRUE(GameAppIF::appRotateSelectedItem());
    const GLKQuaternion q = node->getRotation();
    EXPECT_NEAR(q.x, 0.0f, 1e-6);
    EXPECT_NEAR(q.y, 0.7071068f, 1e-6);
    EXPECT_NEAR(q.z, 0.0f, 1e-6);
    EXPECT_NEAR(q.w, 0.7071068f, 1e-6);

    renderer()->setEditTab(5);
    renderer()->setSelectedNode(node);
    // The terrain tab clears the terrain's edits instead of removing the node.
    EXPECT_TRUE(GameAppIF::appRemoveSelectedItem()) << "the terrain tab clears the terrain";
    frameAfter(0.01);
    EXPECT_TRUE(inWorld(node));
    renderer()->setEditTab(1);
    renderer()->setSelectedNode(node);
    document()->setModified(false);
    ASSERT_TRUE(GameAppIF::appRemoveSelectedItem());
    EXPECT_TRUE(document()->isModified());
    frameAfter(0.01);
    EXPECT_FALSE(GLES2Object::isLiveObject(node)) << "gone at the next update";
    EXPECT_EQ(GameAppIF::appGetSelectedItemKind(), -1) << "none";
    EXPECT_FALSE(GameAppIF::appRemoveSelectedItem());
}

TEST_F(FacadeEditing, LinkedPiecesTurnTogetherAboutTheFirstStart) {
    GameAppTrackNode *first = lineTrack(v3(0, 0, 0), v3(10, 0, 0));
    GameAppTrackNode *second = lineTrack(v3(10, 0, 0), v3(20, 0, 0));
    world()->addNodeNow(first);
    world()->addNodeNow(second);
    ASSERT_TRUE(first->linkTrack(1, second));
    first->setSelectable(true);
    renderer()->setEditTab(2);
    renderer()->setSelectedNode(first);
    EXPECT_EQ(GameAppIF::appGetSelectedItemKind(), 0);
    ASSERT_TRUE(GameAppIF::appRotateSelectedItem());
    BPRailwayEndFrame start, end;
    ASSERT_TRUE(first->getEndFrame(0, start));
    ASSERT_TRUE(second->getEndFrame(1, end));
    // Compared in the ground plane: the end frames sit on the rail height.
    EXPECT_NEAR(start.position.x, 0.0f, 1e-3) << "the first start is kept";
    EXPECT_NEAR(start.position.z, 0.0f, 1e-3);
    EXPECT_NEAR(end.position.x, 0.0f, 1e-3) << "the line now runs along -z";
    EXPECT_NEAR(end.position.z, -20.0f, 1e-3);
    world()->deleteNode(second);
    world()->deleteNode(first);
}

TEST_F(FacadeEditing, ABlockIsNeitherCopiedNorCutNorExported) {
    ASSERT_TRUE(GameAppClipboard::setData(std::string("tran\0\0\0\x28", 8) + std::string(32, '\0')));
    auto *block = new BPBlock(v3(0, 0, 0));
    ASSERT_TRUE(GameAppIF::placeNewItem(block, false));
    frameAfter(0.01);
    renderer()->setEditTab(1);
    renderer()->setSelectedNode(block);
    EXPECT_FALSE(GameAppIF::appCanCopy());
    EXPECT_FALSE(GameAppIF::appCopy());
    EXPECT_FALSE(GameAppIF::appCut());
    std::string exported;
    EXPECT_FALSE(GameAppIF::appExportSelectedItem(exported));
    EXPECT_TRUE(exported.empty());
    frameAfter(0.01);
    EXPECT_TRUE(inWorld(block)) << "the node is kept";
    EXPECT_TRUE(GameAppIF::appCanPaste()) << "the clipboard is kept";
    EXPECT_FALSE(GameAppIF::appDuplicateSelectedItem());
    EXPECT_FALSE(GameAppIF::appImportItem(std::string(64 * 1024 + 1, 'x'), nullptr));
    GameAppClipboard::clear();
    world()->deleteNode(block);
}

TEST_F(FacadeEditing, AWheelGestureTakesOneSnapshotHalfASecondAfterItsLastStep) {
    // The new layout's timed start-up steps are over first.
    frameAfter(1.0);
    frameAfter(1.0);
    auto *node = new GLES2Node(0, v3(0, 0, 0), GLKQuaternionIdentity, 1.0f);
    ASSERT_TRUE(GameAppIF::placeNewItem(node, false));
    frameAfter(0.01);
    frameAfter(0.01);
    const size_t before = document()->getSnapshotPaths().size();
    ASSERT_GT(before, 0u) << "edit mode keeps a history";

    ASSERT_TRUE(GameAppIF::appScaleSelectedNode(1.03f));
    frameAfter(0.2);
    ASSERT_TRUE(GameAppIF::appScaleSelectedNode(1.03f));
    frameAfter(0.4);
    EXPECT_EQ(document()->getSnapshotPaths().size(), before) << "0.4 s after the second step";
    frameAfter(0.2);
    frameAfter(0.01);
    EXPECT_EQ(document()->getSnapshotPaths().size(), before + 1) << "one snapshot for the gesture";
    frameAfter(1.0);
    EXPECT_EQ(document()->getSnapshotPaths().size(), before + 1);
}
