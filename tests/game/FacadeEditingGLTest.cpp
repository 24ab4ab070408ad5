#include "core/CFileUtil.h"
#include "core/CMisc.h"
#include "game/structures/GameAppBlockNode.h"
#include "game/document/GameAppClipboard.h"
#include "game/structures/GameAppCharacterNode.h"
#include "game/structures/GameAppStructureNode.h"
#include "game/terrain/GameAppTerrainNode.h"
#include "game/terrain/GameAppTextureNode.h"
#include "game/track/GameAppTrackNode.h"
#include "game/track/GameAppTrackNodeExtend.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "physics/BPBlock.h"
#include "platform/Platform.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrackSwitch.h"
#include "game/GameFacadeFixture.h"
#include "geometry/CGLESLinePath.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2Object.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace facade_editing_gl_test {

using namespace gamefacadetest;

namespace {

GLKVector3 v3(float x, float y, float z) { return GLKVector3Make(x, y, z); }

// A vector turned about the vertical axis by an angle, as a new item's offset.
GLKVector3 turned(GLKVector3 v, float angle) {
    const double c = std::cos((double)angle), s = std::sin((double)angle);
    return v3((float)(v.x * c + v.z * s), v.y, (float)(-v.x * s + v.z * c));
}

GameAppTrackNode *lineTrack(GLKVector3 start, GLKVector3 end) {
    const GLKVector3 t = GLKVector3Normalize(GLKVector3Subtract(end, start));
    const GLKVector3 b = GLKVector3Normalize(GLKVector3CrossProduct(t, v3(0, 1, 0)));
    return new GameAppTrackNode(BPRailwayPathTrack::kKindStraight,
                                new CGLESLinePath(start, end, t, v3(0, 1, 0), b, 0.0f, 1.0f));
}

// The facade in edit mode with the default camera (looking at the origin).
class FacadeEditingBase : public StartedFacadeTest {
protected:
    void SetUp() override {
        StartedFacadeTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        renderer()->setEditMode(true);
        // As the edit-mode request does: snapshots while in edit mode.
        document()->setUndoEnabled(true);
        frameAfter(0.01);
    }
    void TearDown() override {
        GLES2Node::setCameraTargetNode(nullptr);
        GLES2Node::deselectAll();
        StartedFacadeTest::TearDown();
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
    // The angle is shared and never reset: each offset is checked against the
    // angle the placement found, whatever earlier tests of the process placed.
    std::vector<GLES2Node *> placed;
    for (int i = 0; i < 4; ++i) {
        document()->setModified(false);
        const float angle = GameAppIF::getPlacementAngle();
        auto *node = new GLES2Node(0, v3(0, 0, 0), GLKQuaternionIdentity, 1.0f);
        ASSERT_TRUE(GameAppIF::placeNewItem(node, true));
        placed.push_back(node);
        expectNear(node->getPosition(), turned(v3(0, 0, -20), angle), "node " + std::to_string(i));
        EXPECT_EQ(renderer()->getSelectedNode(), node);
        EXPECT_TRUE(document()->isModified());
        EXPECT_EQ(GameAppIF::getPlacementAngle(), angle + 0.5235988f);
    }
    EXPECT_FALSE(inWorld(placed[0])) << "queued, not added at once";
    frameAfter(0.01);
    for (GLES2Node *node : placed) {
        EXPECT_TRUE(inWorld(node));
    }
    // A track piece is offset by twice the track width in x and z: (5, 0, 5) turned.
    GameAppTrackNode *piece = lineTrack(v3(0, 0, 0), v3(10, 0, 0));
    const float angle = GameAppIF::getPlacementAngle();
    ASSERT_TRUE(GameAppIF::placeNewItem(piece, true));
    expectNear(piece->getPosition(), turned(v3(5, 0, 5), angle), "track piece");
    frameAfter(0.01);
    for (GLES2Node *node : placed) {
        world()->deleteNode(node);
    }
    world()->deleteNode(piece);
}

// New items land one beside the other, never inside another nor on a track
// that crosses the point where the ring would put them.
TEST_F(PlacementAngle, NewItemsKeepClearOfEachOtherAndOfTracks) {
    const GLES2RendererCameraPosition camera = renderer()->getCameraPosition();
    const GLKVector3 base = GLKVector3Add(camera.eye, camera.direction);
    const float a = GameAppIF::getPlacementAngle();
    const GLKVector3 first = GLKVector3Add(base, v3(-20.0f * std::sin(a), 0, -20.0f * std::cos(a)));
    // A track straight across the ring's next point.
    GameAppTrackNode *track = lineTrack(GLKVector3Add(first, v3(-30, 0, 0)), GLKVector3Add(first, v3(30, 0, 0)));
    ASSERT_TRUE(GameAppIF::placeNewItem(track, false));
    frameAfter(0.01);
    struct Case {
        const char *name;
        bool (*add)();
        bool framesBetween;
    };
    const Case cases[] = {
        {"houses in one frame", [] { return GameAppIF::appAddStructureItem(0); }, false},
        {"blocks a frame apart", [] { return GameAppIF::appAddBlockItem(); }, true},
    };
    std::vector<GLES2Node *> added;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(c.add());
            added.push_back(renderer()->getSelectedNode());
            if (c.framesBetween) frameAfter(0.01);
        }
        frameAfter(0.01);
    }
    frameAfter(0.5);
    for (size_t i = 0; i < added.size(); ++i) {
        GLKVector3 ci{}, si{};
        ASSERT_TRUE(added[i]->getWorldBounds(&ci, &si)) << i;
        const GLKVector3 onTrack = track->getNearestWorldPosition(ci, 0.25f, 0.1f);
        EXPECT_GT(std::hypot(onTrack.x - ci.x, onTrack.z - ci.z), 0.5f * std::max(si.x, si.z)) << i << " on the track";
        for (size_t j = i + 1; j < added.size(); ++j) {
            GLKVector3 cj{}, sj{};
            ASSERT_TRUE(added[j]->getWorldBounds(&cj, &sj)) << j;
            const bool apartX = std::fabs(ci.x - cj.x) >= 0.5f * (si.x + sj.x) - 1e-3f;
            const bool apartZ = std::fabs(ci.z - cj.z) >= 0.5f * (si.z + sj.z) - 1e-3f;
            EXPECT_TRUE(apartX || apartZ) << i << " and " << j << " stand inside each other";
        }
    }
    for (GLES2Node *node : added) world()->deleteNode(node);
    world()->deleteNode(track);
}

// With the ring's point taken, a new item still lands beside the view
// centre, stays where it can be seen, and the move cursor sits on it, not
// at the point of the last press.
TEST_F(PlacementAngle, NewItemsLandByTheViewCentreWithTheCursorOnThem) {
    const GLES2RendererCameraPosition camera = renderer()->getCameraPosition();
    const GLKVector3 base = GLKVector3Add(camera.eye, camera.direction);
    struct Case {
        const char *name;
        bool (*add)();
    };
    const Case cases[] = {
        {"house", [] { return GameAppIF::appAddStructureItem(0); }},
        {"block", [] { return GameAppIF::appAddBlockItem(); }},
        {"figure", [] { return GameAppIF::appAddCharacterItem(); }},
        {"figure of the other team", [] { return GameAppIF::appAddCharacterItem(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const float a = GameAppIF::getPlacementAngle();
        const GLKVector3 first = GLKVector3Add(base, v3(-20.0f * std::sin(a), 0, -20.0f * std::cos(a)));
        GameAppTrackNode *track = lineTrack(GLKVector3Add(first, v3(-30, 0, 0)), GLKVector3Add(first, v3(30, 0, 0)));
        ASSERT_TRUE(GameAppIF::placeNewItem(track, false));
        frameAfter(0.01);
        ASSERT_TRUE(c.add());
        GLES2Node *added = renderer()->getSelectedNode();
        ASSERT_NE(nullptr, added);
        for (int i = 0; i < 30; ++i) frameAfter(0.05);
        const GLKVector3 at = added->getPosition();
        EXPECT_LE(std::hypot(at.x - base.x, at.z - base.z), 30.0f) << "far from the view centre";
        EXPECT_GT(at.y, base.y - 1.0f) << "sank out of sight";
        EXPECT_EQ(added, renderer()->getSelectedNode()) << "still selected after its set-up";
        GLKVector3 cursor{};
        ASSERT_TRUE(renderer()->getNodeCursorPosition(&cursor));
        expectNear(cursor, GLKVector3Add(at, v3(0, 10, 0)), "cursor");
        world()->deleteNode(added);
        world()->deleteNode(track);
        frameAfter(0.01);
    }
}

// A loop turned a quarter about the upright runs its rails across the
// ring's next point while its unturned box lies well away from it: a new
// item lands clear of the rails as they lie, whether the loop is in the
// world, still queued for it, or has let its vertex buffer go.
TEST_F(PlacementAngle, NewItemsKeepClearOfATurnedLoop) {
    enum class Loop { kInWorld, kQueued, kReleased };
    struct Case {
        const char *name;
        bool (*add)();
        Loop loop;
    };
    const Case cases[] = {
        {"figure beside a loop in the world", [] { return GameAppIF::appAddCharacterItem(); }, Loop::kInWorld},
        {"house beside a queued loop", [] { return GameAppIF::appAddStructureItem(0); }, Loop::kQueued},
        {"block beside a loop without its buffer", [] { return GameAppIF::appAddBlockItem(); }, Loop::kReleased},
    };
    const GLES2RendererCameraPosition camera = renderer()->getCameraPosition();
    const GLKVector3 base = GLKVector3Add(camera.eye, camera.direction);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const float a = GameAppIF::getPlacementAngle();
        const GLKVector3 first = GLKVector3Add(base, v3(-20.0f * std::sin(a), 0, -20.0f * std::cos(a)));
        GameAppTrackNode *loop = GameAppTrackNode::createTrackNode(2);
        ASSERT_NE(loop, nullptr);
        loop->setRotation(GLKQuaternionMakeWithAngleAndAxis(1.5707964f, 0, 1, 0));
        loop->setPosition(v3(first.x - 2.0f, 0.0f, first.z + 18.0f));
        std::vector<GLKVector3> rails;
        for (int k = 0; k <= 200; k++) rails.push_back(loop->getWorldTimePosition(loop->getEndTime() * k / 200.0f));
        const auto nearest = [&](GLKVector3 p) {
            float d = 1e9f;
            for (const GLKVector3 &q : rails) d = std::min(d, std::hypot(p.x - q.x, p.z - q.z));
            return d;
        };
        ASSERT_LT(nearest(first), 2.0f) << "the rails cross the ring's next point";
        ASSERT_TRUE(GameAppIF::placeNewItem(loop, false));
        if (c.loop != Loop::kQueued) {
            frameAfter(0.01);
            ASSERT_TRUE(inWorld(loop));
        }
        if (c.loop == Loop::kReleased) {
            loop->releaseVertexBuffer();
            GLKVector3 centre{}, size{};
            ASSERT_FALSE(loop->getWorldBounds(&centre, &size)) << "no bounds to go by";
        }
        ASSERT_TRUE(c.add());
        GLES2Node *added = renderer()->getSelectedNode();
        ASSERT_NE(nullptr, added);
        for (int i = 0; i < 10; ++i) frameAfter(0.05);
        GLKVector3 ci{}, si{};
        ASSERT_TRUE(added->getWorldBounds(&ci, &si));
        // Clear of the rail bed, 2 units to either side of the rails.
        EXPECT_GT(nearest(ci), 0.5f * std::max(si.x, si.z) + 2.0f)
            << "at (" << ci.x << ", " << ci.z << "), on the rails";
        world()->deleteNode(added);
        world()->deleteNode(loop);
        frameAfter(0.01);
    }
}

TEST_F(PlacementAngle, AddingNeedsEditModeAndSetUp) {
    ScopedTracing tracing;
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

    renderer()->setEditTab(GameAppEditTab::kTerrain);
    renderer()->setSelectedNode(node);
    // The terrain tab clears the terrain's edits instead of removing the node.
    EXPECT_TRUE(GameAppIF::appRemoveSelectedItem()) << "the terrain tab clears the terrain";
    frameAfter(0.01);
    EXPECT_TRUE(inWorld(node));
    renderer()->setEditTab(GameAppEditTab::kAny);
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
    renderer()->setEditTab(GameAppEditTab::kTracks);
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
    renderer()->setEditTab(GameAppEditTab::kAny);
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

// A house item fitted wider than the world is refused at import with a line
// naming it, before anything is placed; one the world holds comes in.
TEST_F(FacadeEditing, AHouseFittedWiderThanTheWorldIsRefusedAtImport) {
    auto *house = GLES2Object::create<GameAppStructureNode>(1, 2, false, v3(0, 0, 0), v3(15, 10, 15), 0.0f);
    std::string item;
    ASSERT_TRUE(house->archiveItem(item));
    delete house;
    auto fitted = [&item](float x, float y, float z) {
        std::string bytes = item;
        const float fit[3] = {x, y, z};
        for (int i = 0; i < 3; i++) {
            CMisc::PutBigEndianFloat(reinterpret_cast<uint8_t *>(&bytes[16 + 4 * i]), fit[i]);
        }
        return bytes;
    };
    struct Case {
        const char *name;
        std::string bytes;
        bool imported;
    };
    const Case cases[] = {
        {"fitted 15 x 10 x 15", fitted(15, 10, 15), true},
        {"fitted as wide as the world reaches", fitted(3000, 10, 3000), true},
        {"fitted 100000 x 2 x 100000", fitted(1e5f, 2, 1e5f), false},
        {"fitted near the float range", fitted(3.4e38f, 3.4e38f, 3.4e38f), false},
        {"fitted tall past the world", fitted(10, 1e4f, 10), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture::Start();
        GLES2Node *node = nullptr;
        EXPECT_EQ(c.imported, GameAppIF::appImportItem(c.bytes, &node));
        const std::string log = LogCapture::Stop();
        EXPECT_EQ(c.imported, log.find("Error GameAppStructureNode::unarchiveItem structure larger than the world\n") ==
                                  std::string::npos)
            << log;
        EXPECT_EQ(c.imported, node != nullptr);
        EXPECT_LE(GameAppIF::getPlacementPointsVisited(), 2u * 4096u + 2u);
        if (node != nullptr) {
            frameAfter(0.01);
            world()->deleteNode(node);
        }
    }
}

// Items from outside (the item reader's fuzz corpus) that Import Item takes
// in: once set up and a moment played, the node's item as the game writes it
// is one the game reads again: the clipboard holds it, Paste places it, and
// its own item after a moment is taken in as well. A node its set-up refuses
// leaves the world and writes nothing.
TEST_F(FacadeEditing, ItemsFromOutsideAreWrittenAsItemsTheGameReadsBack) {
    const std::string folder = std::string(TINPLATE_TEST_SHADERS) + "../../fuzz/corpus/item_reader_fuzz";
    std::vector<std::string> names;
    CFileUtil::GetDirectoryList(folder.c_str(), names);
    // A moment after the node came: its set-up, and frames of play.
    auto aMoment = [this] {
        for (int i = 0; i < 20; i++) frameAfter(1.0 / 30.0);
    };
    // The item the game writes for a node still in the world, or "".
    auto written = [](GLES2Node *node) {
        std::string item;
        if (GLES2Object::isLiveObject(node) && inWorld(node)) {
            renderer()->setSelectedNode(node);
            EXPECT_TRUE(GameAppIF::appExportSelectedItem(item));
        }
        return item;
    };
    int kept = 0;
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        std::string bytes;
        CFileUtil::ReadFileToString((folder + "/" + name).c_str(), bytes);
        GLES2Node *node = nullptr;
        if (!GameAppIF::appImportItem(bytes, &node)) {
            continue;
        }
        aMoment();
        const std::string item = written(node);
        if (item.empty()) {
            continue;
        }
        kept++;
        ASSERT_TRUE(GameAppClipboard::setData(item));
        ASSERT_TRUE(GameAppIF::appPaste());
        GLES2Node *pasted = renderer()->getSelectedNode();
        ASSERT_NE(pasted, node);
        aMoment();
        const std::string again = written(pasted);
        EXPECT_FALSE(again.empty()) << "the pasted item left the world";
        GLES2Node *third = nullptr;
        EXPECT_TRUE(GameAppIF::appImportItem(again, &third));
        aMoment();
        EXPECT_FALSE(written(third).empty());
        renderer()->setSelectedNode(nullptr);
        for (GLES2Node *made : {node, pasted, third}) {
            if (GLES2Object::isLiveObject(made) && inWorld(made)) world()->deleteNode(made);
        }
    }
    GameAppClipboard::clear();
    EXPECT_GT(kept, 10);
}

// A body wider than the ground is refused by the ground at every point of
// the search for room: the search still ends after a bounded count of points,
// at the point first asked for.
TEST_F(FacadeEditing, ABodyWiderThanTheGroundIsPlacedAfterABoundedSearch) {
    auto *block = new BPBlock(v3(0, 0, 0));
    block->setBlockSize(v3(1e6f, 1.0f, 1e6f));
    ASSERT_TRUE(GameAppIF::placeNewItem(block, true));
    // Two searches (in sight and seen past the houses, then in sight) of at
    // most 4096 points each, and the point first asked for before each.
    EXPECT_GT(GameAppIF::getPlacementPointsVisited(), 0u);
    EXPECT_LE(GameAppIF::getPlacementPointsVisited(), 2u * 4096u + 2u);
    frameAfter(0.01);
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

TEST_F(FacadeEditing, ANewTrackPieceRebuildsTheTerrainsThatFollowTheTracks) {
    GameAppTerrainNode *terrain = GameAppTerrainNode::createDefaultTerrain();
    ASSERT_NE(terrain, nullptr);
    world()->addNode(terrain);
    for (int i = 0; i < 20 && !GLES2Node::isPendingSetupListEmpty(); i++) frameAfter(0.01);
    ASSERT_TRUE(terrain->isSetUp());
    const std::string before = terrain->getVertexBufferNameString();
    ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
    EXPECT_NE(terrain->getVertexBufferNameString(), before) << "the mesh is made again around the tracks";
    GLES2Node *piece = renderer()->getSelectedNode();
    frameAfter(0.01);
    world()->deleteNode(piece);
    world()->deleteNode(terrain);
}

TEST_F(FacadeEditing, TheSkyStepsOnlyInEditMode) {
    GameAppTextureNode::setSkyTextureByIndex(1);
    renderer()->setEditMode(false);
    document()->setModified(false);
    EXPECT_FALSE(GameAppIF::appChangeSkyboxTexture());
    EXPECT_EQ(GameAppTextureNode::getCurrentSkyTextureIndex(), 1);
    EXPECT_FALSE(document()->isModified());
    renderer()->setEditMode(true);
    EXPECT_TRUE(GameAppIF::appChangeSkyboxTexture());
    EXPECT_EQ(GameAppTextureNode::getCurrentSkyTextureIndex(), 2);
    EXPECT_TRUE(document()->isModified());
}

TEST_F(FacadeEditing, WithoutTerrainOrGroundTheGroundButtonDoesNothing) {
    GLES2Node *vtf = world()->getTerrainNode();
    ASSERT_NE(vtf, nullptr);
    world()->deleteNode(vtf);
    ASSERT_EQ(GameAppIF::appGetVTFTerrainNode(), nullptr);
    ASSERT_EQ(world()->getGroundNode(), nullptr);
    GameAppTextureNode::setCurrentTextureName(GameAppTextureNode::kCategoryGround, "flooring_01.png");
    const int preset = GameAppTerrainNode::getPresetIndex();
    document()->setModified(false);
    int index = -7;
    EXPECT_FALSE(GameAppIF::appChangeGroundTexture(&index));
    EXPECT_EQ(index, -7);
    EXPECT_EQ(GameAppTerrainNode::getPresetIndex(), preset);
    EXPECT_FALSE(document()->isModified());
    // The world gets its terrain back for the tests after this one.
    world()->createTerrainNode(false);
    frameAfter(0.01);
    EXPECT_NE(GameAppIF::appGetVTFTerrainNode(), nullptr);
}

// ---- new items in a furnished layout ----

namespace {

// A wider view, in edit mode, on an empty layout or on a sample.
class PlacementInView : public FacadeEditingBase {
protected:
    PlacementInView() {
        _viewWidth = 320;
        _viewHeight = 200;
    }
    // Frames until no node waits for its set-up, drawn or not: where no
    // picture is read the frames need not be drawn, and a picture read draws
    // frames of its own.
    void settle(bool draw = true) {
        for (int i = 0; i < 6; i++) frameAfter(0.05, draw);
        for (int i = 0; i < 200 && !GLES2Node::isPendingSetupListEmpty(); i++) frameAfter(0.05, draw);
    }
    // The layout at the path (a new one for an empty path) in edit mode, seen
    // from the default camera.
    void editLayout(const std::string &path) {
        if (path.empty()) {
            ASSERT_TRUE(GameAppIF::appNewDocument(true));
        } else {
            ASSERT_TRUE(GameAppIF::appOpenDocument(path.c_str(), true));
        }
        settle(false);
        renderer()->setEditMode(true);
        renderer()->resetCamera();
        settle(false);
    }
    // The round sample in edit mode with a new straight from the Track tab.
    GameAppTrackNode *straightOnRoundSample() {
        editLayout(Platform::ResourceFolder() + "/sample/sample_data/round_01.tpe");
        EXPECT_TRUE(GameAppIF::appAddTrackItem(0));
        settle(false);
        return dynamic_cast<GameAppTrackNode *>(renderer()->getSelectedNode());
    }
    // The placement ring is shared with every earlier add of the process:
    // brought to its first turn, as in a game just started, whatever the
    // tests before added (twelve adds make a whole turn), by blocks added to
    // a new layout.
    void ringAtFirstTurn() {
        ASSERT_NO_FATAL_FAILURE(editLayout(""));
        for (int i = 0; i < 12; i++) {
            const float turns = GameAppIF::getPlacementAngle() / 6.2831853f;
            if (std::fabs(turns - std::round(turns)) < 1e-3f) break;
            ASSERT_TRUE(GameAppIF::appAddBlockItem());
        }
        // Those blocks land in the layout they were added to, not in the next one.
        settle(false);
    }
    // The layout as a save would write it.
    static std::string archived() {
        std::string bytes;
        GameAppIF::WorldLock lock;
        EXPECT_TRUE(document()->archiveWorld(world(), bytes));
        return bytes;
    }
    // A new item taken out of the layout again, a switch with its branch
    // pieces: the layout is as it was before the item came, written as
    // `before`, so that the next item finds it as it opened.
    void takeAway(GLES2Node *added, const std::string &before) {
        std::vector<BPRailwayTrack *> pieces;
        if (auto *sw = dynamic_cast<BPRailwayTrackSwitch *>(added)) sw->getTracks(pieces);
        renderer()->setSelectedNode(nullptr);
        world()->deleteNode(added);
        for (BPRailwayTrack *piece : pieces) world()->deleteNode(piece);
        settle(false);
        ASSERT_TRUE(before == archived()) << "the layout is not as it was before the item came";
    }
    // The structures of the layout other than the node: their x-z boxes.
    static std::vector<std::pair<GLKVector3, GLKVector3>> structureBoxes(const GLES2Node *except) {
        std::vector<std::pair<GLKVector3, GLKVector3>> boxes;
        for (GLES2Node *child : world()->getRootNode()->getChildren()) {
            if (child == except || dynamic_cast<GameAppStructureNode *>(child) == nullptr) continue;
            GLKVector3 c{}, s{};
            if (child->getWorldBounds(&c, &s)) boxes.emplace_back(c, s);
        }
        return boxes;
    }
    // How many of 21 points along the piece, at the top of its rails, the
    // eye cannot see past the houses, trees and blocks of the layout (boxes
    // as drawn); `what` names the first item in the way.
    static int hiddenAlong(BPRailwayTrack *piece, std::string *what) {
        std::vector<std::pair<GLKVector3, GLKVector3>> boxes;
        std::vector<std::string> names;
        for (GLES2Node *child : world()->getRootNode()->getChildren()) {
            GLKVector3 c{}, s{};
            if (dynamic_cast<GameAppStructureNode *>(child) != nullptr) {
                if (!child->getWorldBoundingBox(&c, &s)) continue; // a model is drawn about its position
            } else if (dynamic_cast<BPBlock *>(child) == nullptr || !child->getWorldBounds(&c, &s)) {
                continue;
            }
            boxes.emplace_back(GLKVector3Subtract(c, GLKVector3MultiplyScalar(s, 0.5f)),
                               GLKVector3Add(c, GLKVector3MultiplyScalar(s, 0.5f)));
            names.push_back(std::string(child->getClassName()) + " at (" + std::to_string(c.x) + ", " +
                            std::to_string(c.z) + ")");
        }
        const GLKVector3 eye = renderer()->getWorldEyePosition().eye;
        int hidden = 0;
        for (int k = 0; k <= 20; k++) {
            GLKVector3 p = piece->getWorldTimePosition(piece->getEndTime() * (float)k / 20.0f);
            p.y += 1.0f;
            // Where the line from the eye runs inside a box: by 200 steps along it.
            for (size_t b = 0; b < boxes.size(); b++) {
                bool inside = false;
                for (int i = 1; i < 200 && !inside; i++) {
                    const GLKVector3 q = GLKVector3Lerp(eye, p, (float)i / 200.0f);
                    inside = q.x > boxes[b].first.x && q.x < boxes[b].second.x && q.y > boxes[b].first.y &&
                             q.y < boxes[b].second.y && q.z > boxes[b].first.z && q.z < boxes[b].second.z;
                }
                if (inside) {
                    if (hidden++ == 0 && what != nullptr) *what = names[b];
                    break;
                }
            }
        }
        return hidden;
    }
    // Where the view draws an item with its branch pieces: the box of the
    // pixels that change when they are hidden, in frames at one time (so
    // that water and lamps stand still). The picture with it is written as
    // NAME.png.
    struct DrawnBox {
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
        size_t count = 0;
    };
    DrawnBox drawnBox(GLES2Node *item, const std::string &picture) {
        std::vector<GLES2Node *> parts{item};
        if (auto *sw = dynamic_cast<BPRailwayTrackSwitch *>(item)) {
            std::vector<BPRailwayTrack *> pieces;
            sw->getTracks(pieces);
            parts.insert(parts.end(), pieces.begin(), pieces.end());
        }
        renderer()->setSelectedNode(nullptr);
        // The first frame drawn after undrawn ones brings the frame counter
        // up to date; the two pictures follow it with the same count.
        frameAt(_time, true);
        frameAt(_time, true);
        const std::vector<uint8_t> with = readTargetPicture(picture);
        for (GLES2Node *part : parts) part->setVisible(false);
        frameAt(_time, true);
        const std::vector<uint8_t> without = readTargetPicture(picture + "_without_it");
        for (GLES2Node *part : parts) part->setVisible(true);
        DrawnBox box;
        for (int y = 0; y < _viewHeight; y++) {
            for (int x = 0; x < _viewWidth; x++) {
                const size_t i = ((size_t)y * _viewWidth + x) * 4;
                int worst = 0;
                for (int c = 0; c < 3; c++) worst = std::max(worst, std::abs((int)with[i + c] - (int)without[i + c]));
                if (worst <= 40) continue;
                box.count++;
                box.left = std::min(box.left, x), box.right = std::max(box.right, x);
                box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
            }
        }
        return box;
    }
    // The picture of the layout with the piece, and no part of it hidden;
    // then a new layout for the next test.
    void expectSeenWhole(GameAppTrackNode *piece, const char *picture) {
        renderer()->setSelectedNode(nullptr);
        frameAfter(0.05, true);
        writePicture(picture);
        std::string what;
        const GLKVector3 at = piece->getPosition();
        EXPECT_EQ(0, hiddenAlong(piece, &what)) << "at (" << at.x << ", " << at.z << ") behind the " << what;
        ASSERT_TRUE(GameAppIF::appNewDocument(true));
        settle(false);
    }
};

} // namespace

// A new straight on the round sample, where its oval, houses and trees fill
// the view, lands where the player sees it: no house or tree stands between
// the eye and any part of it.
TEST_F(PlacementInView, ANewStraightOnTheRoundSampleIsNotHiddenBehindItsTrees) {
    GameAppTrackNode *piece = nullptr;
    ASSERT_NO_FATAL_FAILURE(piece = straightOnRoundSample());
    ASSERT_NE(nullptr, piece);
    expectSeenWhole(piece, "new_straight_on_round_sample.png");
}

// A tall wall stands between the eye and the clear spot where a new straight
// would go: the straight goes where the wall hides none of it.
TEST_F(PlacementInView, ANewStraightLandsWhereAWallDoesNotHideIt) {
    ASSERT_NO_FATAL_FAILURE(editLayout(""));
    // The straight's way from its position, as it would lie at the ring's point.
    GameAppTrackNode *probe = GameAppTrackNode::createTrackNode(0);
    ASSERT_NE(nullptr, probe);
    const GLKVector3 from = probe->getWorldTimePosition(0.0f), to = probe->getWorldTimePosition(probe->getEndTime());
    const GLKVector3 middle = GLKVector3Subtract(GLKVector3Lerp(from, to, 0.5f), probe->getPosition());
    delete probe;
    ASSERT_LT(std::fabs(to.z - from.z), 0.01f) << "a straight runs along x";
    const GLES2RendererCameraPosition camera = renderer()->getCameraPosition();
    const GLKVector3 base = GLKVector3Add(camera.eye, camera.direction);
    const GLKVector3 first = GLKVector3Add(base, turned(v3(5, 0, 5), GameAppIF::getPlacementAngle()));
    const GLKVector3 seenAt = GLKVector3Add(first, middle);
    // 22 units towards the eye, 30 high and wider than the straight: clear of
    // its spot, but the line of sight to any part of it runs into the wall.
    const GLKVector3 eye = renderer()->getWorldEyePosition().eye;
    const GLKVector3 towards = GLKVector3Normalize(v3(eye.x - seenAt.x, 0, eye.z - seenAt.z));
    const GLKVector3 wallAt = GLKVector3Add(seenAt, GLKVector3MultiplyScalar(towards, 22.0f));
    auto *wall = new BPBlock(0, v3(wallAt.x, 15.0f, wallAt.z), v3(34, 30, 2), v3(0.6f, 0.4f, 0.3f), 0.0f,
                             GLKVector2Make(0, 0));
    ASSERT_TRUE(GameAppIF::placeNewItem(wall, false));
    settle(false);
    ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
    auto *piece = dynamic_cast<GameAppTrackNode *>(renderer()->getSelectedNode());
    ASSERT_NE(nullptr, piece);
    settle(false);
    expectSeenWhole(piece, "new_straight_beside_a_wall.png");
}

namespace {

// The pieces a new item lays: a piece itself, or a switch's branch pieces.
std::vector<BPRailwayTrack *> piecesOf(GLES2Node *node) {
    std::vector<BPRailwayTrack *> pieces;
    if (auto *track = dynamic_cast<BPRailwayTrack *>(node)) {
        pieces.push_back(track);
    } else if (auto *sw = dynamic_cast<BPRailwayTrackSwitch *>(node)) {
        sw->getTracks(pieces);
    }
    return pieces;
}

// Where a new item stands on ground a player would not put it, in words:
// an item's box, or the position of a piece or switch (its lever, its post),
// over ground under the water's level, or rails with the ground risen above
// their bed (more than a small step); empty when it stands on dry, open
// ground.
constexpr float kBedStep = 0.5f;

std::string whereGroundFails(GLES2Node *added) {
    GameAppVTFTerrainNode *terrain = GameAppIF::appGetVTFTerrainNode();
    GLES2Node *water = GameAppIF::getWorld()->getWaterNode();
    if (terrain == nullptr) return "";
    const float level = water != nullptr ? water->getPosition().y : -FLT_MAX;
    auto at = [](GLKVector3 p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.z) + ")"; };
    const std::vector<BPRailwayTrack *> pieces = piecesOf(added);
    if (!pieces.empty()) {
        const GLKVector3 p = added->getPosition();
        if (terrain->getDrawnHeightAt(p.x, p.z, p.y) < level) return "standing in the water at " + at(p);
    }
    for (BPRailwayTrack *piece : pieces) {
        for (int k = 0; k <= 40; k++) {
            const GLKVector3 p = piece->getWorldTimePosition(piece->getEndTime() * (float)k / 40.0f);
            const float ground = terrain->getDrawnHeightAt(p.x, p.z, p.y);
            if (ground > p.y + kBedStep) {
                return "the rails at " + at(p) + " " + std::to_string(ground - p.y) + " under the ground";
            }
        }
    }
    GLKVector3 c{}, s{};
    if (!pieces.empty() || !added->getWorldBounds(&c, &s)) return "";
    for (int i = 0; i <= 4; i++) {
        for (int j = 0; j <= 4; j++) {
            const GLKVector3 p = v3(c.x + s.x * ((float)i / 4.0f - 0.5f), 0, c.z + s.z * ((float)j / 4.0f - 0.5f));
            if (terrain->getDrawnHeightAt(p.x, p.z, level) < level) return "standing in the water at " + at(p);
        }
    }
    return "";
}

// Where a piece of a new item runs through a structure or lies across the
// rails already there under the root (its item's other pieces aside), in
// words; empty when
// it keeps clear of them.
std::string whereRailsClash(GLES2Node *root, GLES2Node *added, BPRailwayTrack *piece) {
    if (piece->getWorld() == nullptr) return "not in the world";
    const std::vector<BPRailwayTrack *> own = piecesOf(added);
    std::vector<GLKVector3> rails;
    for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) {
        if (track->getWorld() == nullptr || std::find(own.begin(), own.end(), track) != own.end()) continue;
        for (int k = 0; k <= 80; k++) rails.push_back(track->getWorldTimePosition(track->getEndTime() * k / 80.0f));
    }
    std::vector<std::pair<GLKVector3, GLKVector3>> boxes;
    for (GLES2Node *child : root->getChildren()) {
        GLKVector3 c{}, s{};
        if (child != added && dynamic_cast<GameAppStructureNode *>(child) != nullptr && child->getWorldBounds(&c, &s)) {
            boxes.emplace_back(c, s);
        }
    }
    auto at = [](GLKVector3 p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.z) + ")"; };
    for (int k = 0; k <= 20; k++) {
        const GLKVector3 p = piece->getWorldTimePosition(piece->getEndTime() * (float)k / 20.0f);
        for (const auto &[bc, bs] : boxes) {
            if (std::fabs(p.x - bc.x) < 0.5f * bs.x && std::fabs(p.z - bc.z) < 0.5f * bs.z) {
                return "runs through the structure at " + at(bc);
            }
        }
        for (const GLKVector3 &q : rails) {
            if (std::hypot(p.x - q.x, p.z - q.z) < 4.0f) return "at " + at(p) + " lies across the rails by " + at(q);
        }
    }
    return "";
}

} // namespace

// A new item lands on the part of the layout the player looks at, clear of
// the houses there and on dry, open ground: a house, a tree, a block, a
// figure, the pieces and switches of the Track tab, and a house and a piece
// imported from item files, on an empty layout and on the crowded round
// sample. The view shows it whole, off its edges (a signal's cross and a
// house are wider than the dry free ground the round sample's view shows
// beside its pond: there a house may reach into the margin and a signal's
// arms may run out of the view or behind the houses, while its middle stays
// in it), and
// no house or tree stands between the eye and its rails. A piece (or a switch's branch) keeps its rails clear of the
// rails already there too, as it is joined to none of them. The items imported
// were exported from the round sample, where they stand among its houses and
// on its oval: they land by the same rule as a new item, wherever they stood.
TEST_F(PlacementInView, NewItemsLandInSightAndClearOfHouses) {
    struct Layout {
        const char *name;
        std::string path; // empty: a new layout
        bool crowded;
    };
    struct Item {
        const char *name;
        std::function<bool()> add;
        bool wholeWhenCrowded;
        // The signal's 40-unit cross finds no dry, level spot in the round
        // sample's view where all of it shows: there only its middle must be
        // in view, and its arms may reach behind the houses.
        bool onlyMiddleWhenCrowded = false;
    };
    const std::string round = Platform::ResourceFolder() + "/sample/sample_data/round_01.tpe";
    const Layout layouts[] = {{"empty layout", "", false}, {"round sample", round, true}};
    // A house and a piece of the oval of the round sample as item files.
    std::string houseItem, pieceItem;
    ASSERT_NO_FATAL_FAILURE(editLayout(round));
    for (GLES2Node *child : world()->getRootNode()->getChildren()) {
        if (houseItem.empty() && dynamic_cast<GameAppStructureNode *>(child) != nullptr) {
            renderer()->setSelectedNode(child);
            ASSERT_TRUE(GameAppIF::appExportSelectedItem(houseItem));
        }
    }
    renderer()->setSelectedNode(BPRailwayTrack::getTrackList().front());
    ASSERT_TRUE(GameAppIF::appExportSelectedItem(pieceItem));
    renderer()->setSelectedNode(nullptr);
    // File > Import Item... hands the file's bytes to the facade for a ticket
    // that the drawing thread answers in its frame.
    auto imported = [this](const std::string &bytes) {
        const int ticket = GameAppIF::appQueueImportItem(bytes);
        for (int i = 0; ticket != 0 && GameAppIF::appGetImportItemResult(ticket) == 0 && i < 100; i++) {
            frameAfter(0.05);
        }
        return ticket != 0 && GameAppIF::appGetImportItemResult(ticket) == 1;
    };
    const Item items[] = {
        {"house", [] { return GameAppIF::appAddStructureItem(0); }, false},
        {"block", [] { return GameAppIF::appAddBlockItem(); }, true},
        {"figure", [] { return GameAppIF::appAddCharacterItem(); }, true},
        {"straight", [] { return GameAppIF::appAddTrackItem(0); }, true},
        {"switch", [] { return GameAppIF::appAddSwitchItem(0); }, true},
        {"stopper", [] { return GameAppIF::appAddSwitchItem(1); }, true},
        {"signal", [] { return GameAppIF::appAddSwitchItem(100); }, false, true},
        {"level crossing", [] { return GameAppIF::appAddSwitchItem(101); }, true},
        {"imported house", [&] { return imported(houseItem); }, false},
        {"imported piece", [&] { return imported(pieceItem); }, true},
        {"tree", [] { return GameAppIF::appAddStructureItem(2); }, true},
    };
    ASSERT_NO_FATAL_FAILURE(ringAtFirstTurn());
    // How far in from the view's edges a new item is drawn: a 20th of the view.
    const int margin = _viewHeight / 20;
    int picture = 0;
    for (const Layout &layout : layouts) {
        // Each row adds its item to the layout as it opened: the item goes
        // again before the next row, which finds the layout as it was.
        ASSERT_NO_FATAL_FAILURE(editLayout(layout.path));
        const std::string opened = archived();
        for (const Item &item : items) {
            SCOPED_TRACE(std::string(layout.name) + ", " + item.name);
            ASSERT_TRUE(item.add());
            GLES2Node *added = renderer()->getSelectedNode();
            ASSERT_NE(nullptr, added);
            for (int i = 0; i < 20; i++) frameAfter(0.05);
            settle(false);
            const DrawnBox drawn = drawnBox(added, "new_item_in_view_" + std::to_string(picture++));
            const std::string where = "drawn from (" + std::to_string(drawn.left) + ", " + std::to_string(drawn.top) +
                                      ") to (" + std::to_string(drawn.right) + ", " + std::to_string(drawn.bottom) +
                                      ")";
            ASSERT_GT(drawn.count, 0u) << "not drawn at all";
            if (!layout.crowded || item.wholeWhenCrowded) {
                EXPECT_TRUE(drawn.left >= margin && drawn.top >= margin && drawn.right < _viewWidth - margin &&
                            drawn.bottom < _viewHeight - margin)
                    << where;
            } else {
                const GLKVector2 at = drawnAt(added->getPosition());
                EXPECT_TRUE(at.x >= margin && at.y >= margin && at.x < _viewWidth - margin &&
                            at.y < _viewHeight - margin && (item.onlyMiddleWhenCrowded || drawn.top >= margin))
                    << where << ", its middle at (" << at.x << ", " << at.y << ")";
            }
            const bool armsMayHide = layout.crowded && item.onlyMiddleWhenCrowded;
            EXPECT_EQ("", whereGroundFails(added));
            GLKVector3 c{}, s{};
            ASSERT_TRUE(added->getWorldBounds(&c, &s));
            const std::vector<BPRailwayTrack *> pieces = piecesOf(added);
            if (pieces.empty()) {
                for (const auto &[bc, bs] : structureBoxes(added)) {
                    const bool apartX = std::fabs(c.x - bc.x) >= 0.5f * (s.x + bs.x) - 1e-3f;
                    const bool apartZ = std::fabs(c.z - bc.z) >= 0.5f * (s.z + bs.z) - 1e-3f;
                    EXPECT_TRUE(apartX || apartZ) << "at (" << c.x << ", " << c.z << ") inside the structure at ("
                                                  << bc.x << ", " << bc.z << ")";
                }
            }
            for (size_t n = 0; n < pieces.size(); n++) {
                EXPECT_EQ("", whereRailsClash(world()->getRootNode(), added, pieces[n])) << "piece " << n;
                std::string what;
                if (!armsMayHide) {
                    EXPECT_EQ(0, hiddenAlong(pieces[n], &what)) << "piece " << n << " behind the " << what;
                }
            }
            ASSERT_NO_FATAL_FAILURE(takeAway(added, opened));
        }
    }
    ASSERT_TRUE(GameAppIF::appNewDocument(true));
    settle(false);
}

// The player's case: on the round sample, a new switch from the Track tab
// lays every branch clear of the oval and of the houses, whatever the turn of
// the placement ring; twelve in a row take every turn, each keeping clear of
// those before it as well.
TEST_F(PlacementInView, NewSwitchesOnTheRoundSampleLayTheirBranchesOnFreeGround) {
    ASSERT_NO_FATAL_FAILURE(editLayout(Platform::ResourceFolder() + "/sample/sample_data/round_01.tpe"));
    for (int i = 0; i < 12; i++) {
        SCOPED_TRACE("switch " + std::to_string(i));
        ASSERT_TRUE(GameAppIF::appAddSwitchItem(0));
        GLES2Node *added = renderer()->getSelectedNode();
        ASSERT_NE(nullptr, added);
        settle(false);
        const std::vector<BPRailwayTrack *> pieces = piecesOf(added);
        ASSERT_EQ(3u, pieces.size());
        for (size_t n = 0; n < pieces.size(); n++) {
            EXPECT_EQ("", whereRailsClash(world()->getRootNode(), added, pieces[n])) << "piece " << n;
        }
        if (i == 0) {
            renderer()->setSelectedNode(nullptr);
            frameAfter(0.05, true);
            writePicture("new_switch_on_round_sample.png");
        }
    }
    renderer()->setSelectedNode(nullptr);
    frameAfter(0.05, true);
    writePicture("new_switches_on_round_sample.png");
    ASSERT_TRUE(GameAppIF::appNewDocument(true));
    settle(false);
}

// The player's first switch on the round sample, at every turn of the
// placement ring (each on the layout as it opened): the view shows it whole,
// lever and branches, off its edges, where free ground lies in front of the
// oval, and no tree hides its rails.
TEST_F(PlacementInView, AFirstSwitchOnTheRoundSampleIsDrawnWholeInsideTheView) {
    const int margin = _viewHeight / 20; // off the edges by a 20th of the view
    ASSERT_NO_FATAL_FAILURE(editLayout(Platform::ResourceFolder() + "/sample/sample_data/round_01.tpe"));
    const std::string opened = archived();
    for (int turn = 0; turn < 12; turn++) {
        SCOPED_TRACE("turn " + std::to_string(turn));
        ASSERT_TRUE(GameAppIF::appAddSwitchItem(0));
        GLES2Node *added = renderer()->getSelectedNode();
        ASSERT_NE(nullptr, added);
        settle(false);
        const DrawnBox drawn = drawnBox(added, "first_switch_on_round_sample_" + std::to_string(turn));
        ASSERT_GT(drawn.count, 0u) << "not drawn at all";
        EXPECT_TRUE(drawn.left >= margin && drawn.top >= margin && drawn.right < _viewWidth - margin &&
                    drawn.bottom < _viewHeight - margin)
            << "drawn from (" << drawn.left << ", " << drawn.top << ") to (" << drawn.right << ", " << drawn.bottom
            << ")";
        for (BPRailwayTrack *piece : piecesOf(added)) {
            std::string what;
            EXPECT_EQ(0, hiddenAlong(piece, &what)) << "behind the " << what;
        }
        ASSERT_NO_FATAL_FAILURE(takeAway(added, opened));
    }
    ASSERT_TRUE(GameAppIF::appNewDocument(true));
    settle(false);
}

// A new player's first pieces on the round sample, from the Track tab in a
// game just started: a straight, a quarter curve and a switch one after
// another, and a quarter curve alone. Each lands in front of the houses the
// view centres on, nearer the eye than the view centre, where it is drawn
// large: the curve, too deep for the free ground in front of the oval to
// show it whole, runs out of the view's bottom there rather than going to
// the far back of the layout, past the houses and trees. The middle of each
// is drawn inside the view, and no house or tree hides its rails.
TEST_F(PlacementInView, NewPiecesOnTheRoundSampleLandInFrontOfTheHouses) {
    const int margin = _viewHeight / 20; // off the edges by a 20th of the view
    struct Item {
        const char *name;
        bool (*add)();
    };
    const Item straight{"straight", [] { return GameAppIF::appAddTrackItem(0); }};
    const Item curve{"curve 90", [] { return GameAppIF::appAddTrackItem(1); }};
    const Item turnout{"switch", [] { return GameAppIF::appAddSwitchItem(0); }};
    const std::vector<Item> rows[] = {{straight, curve, turnout}, {curve}};
    int picture = 0;
    for (const std::vector<Item> &row : rows) {
        ASSERT_NO_FATAL_FAILURE(ringAtFirstTurn());
        ASSERT_NO_FATAL_FAILURE(editLayout(Platform::ResourceFolder() + "/sample/sample_data/round_01.tpe"));
        const GLES2RendererCameraPosition camera = renderer()->getCameraPosition();
        const float centreFromEye = GLKVector3Length(camera.direction);
        for (size_t i = 0; i < row.size(); i++) {
            SCOPED_TRACE(std::string(row[i].name) + ", item " + std::to_string(i + 1) + " of " +
                         std::to_string(row.size()));
            ASSERT_TRUE(row[i].add());
            GLES2Node *added = renderer()->getSelectedNode();
            ASSERT_NE(nullptr, added);
            settle(false);
            const DrawnBox drawn = drawnBox(added, "new_pieces_in_front_" + std::to_string(picture++));
            ASSERT_GT(drawn.count, 0u) << "not drawn at all";
            // The middle of its rails: of every branch of a switch.
            GLKVector3 middle = v3(0, 0, 0);
            const std::vector<BPRailwayTrack *> pieces = piecesOf(added);
            ASSERT_FALSE(pieces.empty());
            for (BPRailwayTrack *piece : pieces) {
                const GLKVector3 p = piece->getWorldTimePosition(0.5f * piece->getEndTime());
                middle = GLKVector3Add(middle, GLKVector3DivideScalar(p, (float)pieces.size()));
            }
            const std::string where = "with its middle at (" + std::to_string(middle.x) + ", " +
                                      std::to_string(middle.z) + ") drawn from (" + std::to_string(drawn.left) +
                                      ", " + std::to_string(drawn.top) + ") to (" + std::to_string(drawn.right) +
                                      ", " + std::to_string(drawn.bottom) + ")";
            EXPECT_LT(GLKVector3Distance(camera.eye, middle), centreFromEye) << "past the view centre " << where;
            const int x = (drawn.left + drawn.right) / 2, y = (drawn.top + drawn.bottom) / 2;
            EXPECT_TRUE(x >= margin && y >= margin && x < _viewWidth - margin && y < _viewHeight - margin) << where;
            for (BPRailwayTrack *piece : pieces) {
                std::string what;
                EXPECT_EQ(0, hiddenAlong(piece, &what)) << where << " behind the " << what;
            }
        }
    }
    ASSERT_TRUE(GameAppIF::appNewDocument(true));
    settle(false);
}

// With the physics step off, as a new game starts, nothing drops a new block:
// each kind stands upright with its bottom on the ground where it is put,
// clear of the houses and trees around and in sight, not hanging tilted in
// the air (where the view shows it on a tree top behind it).
TEST_F(PlacementInView, ANewBlockStandsUprightOnFreeGroundWithoutThePhysicsStep) {
    ASSERT_NO_FATAL_FAILURE(editLayout(Platform::ResourceFolder() + "/sample/sample_data/round_01.tpe"));
    ASSERT_FALSE(renderer()->isRenderFlag(GLES2RenderFlag::kPhysics)) << "the physics step is off";
    GameAppIF::appSetEditTab(GameAppEditTab::kStructures, false);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(GameAppIF::appAddBlockItem());
        auto *block = dynamic_cast<GameAppBlockNode *>(renderer()->getSelectedNode());
        ASSERT_NE(nullptr, block);
        const GLKVector3 placed = block->getPosition();
        settle(false);
        GLKVector3 c{}, s{};
        ASSERT_TRUE(block->getWorldBounds(&c, &s));
        EXPECT_NEAR(placed.y, c.y - 0.5f * s.y, 1e-3f) << "the bottom on the ground, kind " << block->getKind();
        const GLKVector3 up = GLKQuaternionRotateVector3(block->getRotation(), GLKVector3Make(0, 1, 0));
        EXPECT_NEAR(1.0f, up.y, 1e-4f) << "upright, kind " << block->getKind();
        EXPECT_TRUE(onScreen(c)) << "drawn at (" << drawnAt(c).x << ", " << drawnAt(c).y << ")";
        for (const auto &[bc, bs] : structureBoxes(block)) {
            const bool apartX = std::fabs(c.x - bc.x) >= 0.5f * (s.x + bs.x) - 1e-3f;
            const bool apartZ = std::fabs(c.z - bc.z) >= 0.5f * (s.z + bs.z) - 1e-3f;
            EXPECT_TRUE(apartX || apartZ) << "inside the structure at (" << bc.x << ", " << bc.z << ")";
        }
    }
    renderer()->setSelectedNode(nullptr);
    frameAfter(0.05, true);
    writePicture("new_blocks_on_round_sample.png");
    ASSERT_TRUE(GameAppIF::appNewDocument(true));
    settle(false);
}

namespace {

// Where an item or a piece covers the ground, as a player would judge it: an
// item's x-z box, a piece's rail bed (points along its way, each this far to
// either side).
constexpr float kBedHalfWidth = 2.0f;

struct Cover {
    GLES2Node *node = nullptr;
    bool track = false;
    GLKVector3 centre{}, size{};      // items
    std::vector<GLKVector3> way;      // pieces
};

Cover coverOf(GLES2Node *node) {
    Cover cover;
    cover.node = node;
    if (auto *track = dynamic_cast<BPRailwayTrack *>(node)) {
        cover.track = true;
        for (int k = 0; k <= 40; k++) cover.way.push_back(track->getWorldTimePosition(track->getEndTime() * k / 40.0f));
        return cover;
    }
    node->getWorldBounds(&cover.centre, &cover.size);
    return cover;
}

// How far a ground point lies from an item's box (0 inside it).
float outsideBox(const Cover &item, GLKVector3 p) {
    const float dx = std::max(0.0f, std::fabs(p.x - item.centre.x) - 0.5f * item.size.x);
    const float dz = std::max(0.0f, std::fabs(p.z - item.centre.z) - 0.5f * item.size.z);
    return std::hypot(dx, dz);
}

// What two covers share, in words, or empty when they keep apart.
std::string clash(const Cover &a, const Cover &b) {
    if (!a.track && !b.track) {
        const bool apartX = std::fabs(a.centre.x - b.centre.x) >= 0.5f * (a.size.x + b.size.x) - 1e-3f;
        const bool apartZ = std::fabs(a.centre.z - b.centre.z) >= 0.5f * (a.size.z + b.size.z) - 1e-3f;
        return apartX || apartZ ? "" : "stand inside each other";
    }
    if (a.track && b.track) {
        for (const GLKVector3 &p : a.way)
            for (const GLKVector3 &q : b.way)
                if (std::hypot(p.x - q.x, p.z - q.z) < 2.0f * kBedHalfWidth) return "lay their rails across each other";
        return "";
    }
    const Cover &piece = a.track ? a : b;
    const Cover &item = a.track ? b : a;
    for (const GLKVector3 &p : piece.way)
        if (outsideBox(item, p) < kBedHalfWidth) return "the rails run through the item";
    return "";
}

bool isScenery(GLES2Node *node) {
    return dynamic_cast<GameAppStructureNode *>(node) != nullptr || dynamic_cast<BPBlock *>(node) != nullptr ||
           dynamic_cast<GameAppCharacterNode *>(node) != nullptr;
}

} // namespace

// Straights, houses, blocks and figures added one after another, as a player
// clicks their buttons, on the samples and on an empty layout: each lands
// clear of everything there and of those added before it (a piece clear of
// other rails too, as it is joined to none), and inside the world.
TEST_F(PlacementInView, ItemsAddedInARowLandClearOfEachOtherInsideTheWorld) {
    struct Layout {
        const char *name;
        std::string path; // empty: a new layout
    };
    const std::string samples = Platform::ResourceFolder() + "/sample/sample_data/";
    const Layout layouts[] = {{"station sample", samples + "station_01.tpe"},
                              {"round sample", samples + "round_01.tpe"},
                              {"empty layout", ""}};
    struct Row {
        bool (*add)();
        int count;
    };
    const Row rows[] = {{[] { return GameAppIF::appAddTrackItem(0); }, 4},
                        {[] { return GameAppIF::appAddStructureItem(0); }, 3},
                        {[] { return GameAppIF::appAddBlockItem(); }, 3},
                        {[] { return GameAppIF::appAddCharacterItem(); }, 3},
                        {[] { return GameAppIF::appAddTrackItem(11); }, 1},
                        {[] { return GameAppIF::appAddSwitchItem(0); }, 1},
                        {[] { return GameAppIF::appAddStructureItem(2); }, 1}};
    int picture = 0;
    for (const Layout &layout : layouts) {
        SCOPED_TRACE(layout.name);
        ASSERT_NO_FATAL_FAILURE(editLayout(layout.path));
        std::vector<GLES2Node *> added;
        for (const Row &row : rows) {
            for (int i = 0; i < row.count; i++) {
                ASSERT_TRUE(row.add());
                added.push_back(renderer()->getSelectedNode());
                frameAfter(0.05);
            }
        }
        settle(false);
        renderer()->setSelectedNode(nullptr);
        frameAfter(0.05, true);
        writePicture(("new_items_in_a_row_" + std::to_string(picture++) + ".png").c_str());
        std::vector<Cover> present;
        for (GLES2Node *child : world()->getRootNode()->getChildren()) {
            if (isScenery(child)) present.push_back(coverOf(child));
        }
        for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) present.push_back(coverOf(track));
        const float half = 0.5f * world()->getWorldSize();
        for (size_t i = 0; i < added.size(); i++) {
            ASSERT_TRUE(inWorld(added[i])) << "item " << i << " is gone";
            EXPECT_EQ("", whereGroundFails(added[i])) << "item " << i;
            const GLKVector3 at = added[i]->getPosition();
            EXPECT_TRUE(std::fabs(at.x) < half && std::fabs(at.z) < half)
                << "item " << i << " at (" << at.x << ", " << at.z << ") outside the world";
            // A switch covers the ground with its branch pieces, which meet at it.
            std::vector<GLES2Node *> parts{added[i]};
            if (const std::vector<BPRailwayTrack *> pieces = piecesOf(added[i]);
                dynamic_cast<BPRailwayTrackSwitch *>(added[i]) != nullptr) {
                parts.assign(pieces.begin(), pieces.end());
            }
            for (GLES2Node *part : parts) {
                const Cover mine = coverOf(part);
                for (const Cover &other : present) {
                    if (std::find(parts.begin(), parts.end(), other.node) != parts.end()) continue;
                    const std::string what = clash(mine, other);
                    const GLKVector3 there = other.track ? other.way[20] : other.centre;
                    EXPECT_EQ("", what) << "item " << i << " at (" << at.x << ", " << at.z << ") and the "
                                        << other.node->getClassName() << " by (" << there.x << ", " << there.z
                                        << ")";
                }
            }
        }
    }
    ASSERT_TRUE(GameAppIF::appNewDocument(true));
    settle(false);
}

namespace {

// What a piece carries, as an undo, a redo or a reopen must bring it back.
struct Accessories {
    int kind, tunnel, bridge, truss;
    bool tunnelDrawn;
    bool operator==(const Accessories &) const = default;
};

Accessories accessoriesOf(const GameAppTrackNode *piece) {
    return Accessories{piece->getPieceKind(), piece->getTunnelType(), piece->getBridgeType(),
                       piece->getTrussBridgeType(), piece->hasTunnels()};
}

// The live piece whose middle lies at the point.
GameAppTrackNode *pieceAt(GLKVector3 middle) {
    for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) {
        auto *piece = dynamic_cast<GameAppTrackNode *>(track);
        if (piece != nullptr && BPRailwayTrack::isValidTrack(piece) &&
            GLKVector3Distance(middle, piece->getWorldTimePosition(0.5f * piece->getEndTime())) < 0.01f) {
            return piece;
        }
    }
    return nullptr;
}

// The piece moved, as a drag moves it, to the top of the highest hill of
// the layout (its ground searched on a grid 2 units apart), so that the
// pieces joined to it run inside the hill and are given a tunnel when they
// are fitted to the ground there.
void moveOntoTheHill(GameAppTrackNode *piece) {
    const GLKVector3 middle = piece->getWorldTimePosition(0.5f * piece->getEndTime());
    GLKVector3 top = middle;
    float highest = -FLT_MAX;
    for (float x = -100.0f; x <= 100.0f; x += 2.0f) {
        for (float z = -100.0f; z <= 100.0f; z += 2.0f) {
            float h = 0.0f;
            if (piece->getTerrainHeight(v3(x, 0.0f, z), &h) && h > highest) highest = h, top = v3(x, 0.0f, z);
        }
    }
    piece->moveWithLinked(v3(top.x - middle.x, 0.0f, top.z - middle.z));
}

// The piece whose middle lies at the point is back, carrying what it carried.
void expectBackWith(GLKVector3 middle, const Accessories &added) {
    GameAppTrackNode *back = pieceAt(middle);
    ASSERT_NE(nullptr, back) << "the curve comes back";
    EXPECT_EQ(added, accessoriesOf(back))
        << "kind " << added.kind << " tunnel " << added.tunnel << " bridge " << added.bridge << " came back as "
        << back->getPieceKind() << " " << back->getTunnelType() << " " << back->getBridgeType();
}

} // namespace

// On the round sample, a straight from the Track tab, a straight from its
// middle arrow, then a quarter curve from each side arrow of the new end, as
// the arrow clicks add them, the first moved onto the sample's highest hill
// so that the curve runs inside it. Undo and redo reopen the step's snapshot,
// whose reading fits tunnels to the ground: the curve comes back with the
// kind, tunnel and bridge it had when added.
TEST_F(PlacementInView, ArrowAddedCurvesKeepTheirTunnelAndBridgeThroughUndoAndRedo) {
    // The free end's arrow of the slot picked and clicked; the piece it adds.
    auto extend = [this](GameAppTrackNode *piece, int slot) -> GameAppTrackNode * {
        const int end = piece->isEndFree(1) ? 1 : 0;
        piece->showExtends(end);
        frameAfter(0.05, true);
        GameAppTrackNode::GameAppTrackExtend *arrow = piece->getExtend(end, slot);
        if (arrow == nullptr) return nullptr;
        const GLKVector3 at = arrow->getPosition();
        arrow->setPicked(true, &at);
        if (!piece->extendFromPickedArrow(renderer())) return nullptr;
        settle();
        return dynamic_cast<GameAppTrackNode *>(piece->getLinkedTrack(end));
    };
    const struct {
        const char *name;
        int slot;
    } sides[] = {{"upper side arrow", 2}, {"lower side arrow", 0}};
    for (const auto &side : sides) {
        SCOPED_TRACE(side.name);
        GameAppTrackNode *first = nullptr;
        ASSERT_NO_FATAL_FAILURE(first = straightOnRoundSample());
        ASSERT_NE(nullptr, first);
        moveOntoTheHill(first);
        GameAppTrackNode *straight = extend(first, 1);
        ASSERT_NE(nullptr, straight);
        GameAppTrackNode *curve = extend(straight, side.slot);
        ASSERT_NE(nullptr, curve);
        ASSERT_TRUE(curve->isUnderTerrain(10)) << "the curve runs inside the hill";
        const Accessories added = accessoriesOf(curve);
        const GLKVector3 middle = curve->getWorldTimePosition(0.5f * curve->getEndTime());

        ASSERT_TRUE(GameAppIF::appUndo());
        settle();
        EXPECT_EQ(nullptr, pieceAt(middle)) << "the curve goes";
        ASSERT_TRUE(GameAppIF::appRedo());
        settle();
        expectBackWith(middle, added);
        EXPECT_EQ(added.tunnel != 0, added.tunnelDrawn) << "the tunnel it carries is the tunnel it draws";
    }
    ASSERT_TRUE(GameAppIF::appNewDocument(true));
    settle(false);
}

// On the round sample, a straight from the Track tab, then a straight and a
// quarter curve each joined to the free end of the piece before through the
// linked-add call, the first moved onto the sample's highest hill so that
// the curve runs inside it. The curve keeps the kind, tunnel and bridge it
// had when added through an undo and a redo, and through a save and a reopen
// (whose reading fits tunnels to the ground).
TEST_F(PlacementInView, LinkedCurvesKeepTheirTunnelAndBridgeThroughUndoRedoAndReopen) {
    // The piece of the type joined by its end 0 to the selected piece's free end.
    auto extend = [this](GameAppTrackNode *piece, int type) -> GameAppTrackNode * {
        const int end = piece->isEndFree(1) ? 1 : 0;
        // As a press on the piece's middle picks it.
        renderer()->setSelectedNode(piece);
        BPRailwayTrack::setSelectedTrackPart(piece, 1);
        if (!GameAppIF::appAddLinkedTrackItem(type, end, 0)) return nullptr;
        settle();
        return dynamic_cast<GameAppTrackNode *>(piece->getLinkedTrack(end));
    };
    const std::string saved = Platform::TemporaryFolder() + "linked_curve.tpe";
    const struct {
        const char *name;
        bool (*away)(const std::string &);
        bool (*back)(const std::string &);
    } ways[] = {
        {"undo and redo", [](const std::string &) { return GameAppIF::appUndo(); },
         [](const std::string &) { return GameAppIF::appRedo(); }},
        {"save and reopen",
         [](const std::string &path) {
             return GameAppIF::appSaveDocument(path.c_str(), false) && GameAppIF::appNewDocument(true);
         },
         [](const std::string &path) { return GameAppIF::appOpenDocument(path.c_str(), true); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        GameAppTrackNode *first = nullptr;
        ASSERT_NO_FATAL_FAILURE(first = straightOnRoundSample());
        ASSERT_NE(nullptr, first);
        moveOntoTheHill(first);
        GameAppTrackNode *straight = extend(first, 0);
        ASSERT_NE(nullptr, straight);
        GameAppTrackNode *curve = extend(straight, 1);
        ASSERT_NE(nullptr, curve);
        ASSERT_TRUE(curve->isUnderTerrain(10)) << "the curve runs inside the hill";
        const Accessories added = accessoriesOf(curve);
        const GLKVector3 middle = curve->getWorldTimePosition(0.5f * curve->getEndTime());
        EXPECT_EQ(added.tunnel != 0, added.tunnelDrawn) << "the tunnel it carries is the tunnel it draws";

        ASSERT_TRUE(way.away(saved));
        settle();
        EXPECT_EQ(nullptr, pieceAt(middle)) << "the curve goes";
        ASSERT_TRUE(way.back(saved));
        settle();
        expectBackWith(middle, added);
    }
    CFileUtil::RemoveFile(saved.c_str());
    ASSERT_TRUE(GameAppIF::appNewDocument(true));
    settle(false);
}

// A piece added in the frame that New or Open runs in is still on its way
// into the old layout: it goes with that layout, and the new one holds
// exactly what a new layout or the opened file holds.
TEST_F(PlacementInView, AnItemAddedJustBeforeNewOrOpenStaysOutOfTheNextLayout) {
    const std::string round = Platform::ResourceFolder() + "/sample/sample_data/round_01.tpe";
    auto pieces = [] {
        int count = 0;
        for (GLES2Node *child : world()->getRootNode()->getChildren()) {
            if (dynamic_cast<BPRailwayTrack *>(child) != nullptr) count++;
        }
        return count;
    };
    const struct {
        const char *name;
        std::string path; // empty: New
    } cases[] = {{"new", ""}, {"open", round}};
    for (const auto &next : cases) {
        SCOPED_TRACE(next.name);
        ASSERT_NO_FATAL_FAILURE(editLayout(next.path));
        const std::string expected = archived();
        const int expectedPieces = pieces();
        ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
        GLES2Node *added = renderer()->getSelectedNode();
        ASSERT_NE(nullptr, added);
        const int64_t addedId = added->getObjectId();
        ASSERT_TRUE(next.path.empty() ? GameAppIF::appNewDocument(true)
                                      : GameAppIF::appOpenDocument(next.path.c_str(), true));
        settle(false);
        EXPECT_EQ(expectedPieces, pieces());
        EXPECT_TRUE(expected == archived()) << "the layout holds more than it should";
        EXPECT_FALSE(GLES2Object::isLiveObject(added, addedId)) << "the piece went with the old layout";
    }
    ASSERT_TRUE(GameAppIF::appNewDocument(true));
    settle(false);
}

// On the Structure tab, where their buttons are, a house, a block and a
// figure are each taken by a press on where they are drawn and moved by
// dragging the pointer across the view.
TEST_F(PlacementInView, ItemsOfTheStructureTabSelectAndDragByThePointer) {
    struct Item {
        const char *name;
        bool (*add)();
    };
    const Item items[] = {
        {"house", [] { return GameAppIF::appAddStructureItem(0); }},
        {"block", [] { return GameAppIF::appAddBlockItem(); }},
        {"figure", [] { return GameAppIF::appAddCharacterItem(); }},
    };
    const GLKVector2 size = GLKVector2Make((float)_viewWidth, (float)_viewHeight);
    for (const Item &item : items) {
        SCOPED_TRACE(item.name);
        ASSERT_NO_FATAL_FAILURE(editLayout(""));
        GameAppIF::appSetEditTab(GameAppEditTab::kStructures, false);
        settle();
        ASSERT_TRUE(item.add());
        GLES2Node *added = renderer()->getSelectedNode();
        ASSERT_NE(nullptr, added);
        settle();
        renderer()->setSelectedNode(nullptr);
        frameAfter(0.05, true);
        GLKVector3 c{}, s{};
        ASSERT_TRUE(added->getWorldBounds(&c, &s));
        const GLKVector3 before = added->getPosition();
        const GLKVector2 at = drawnAt(c);
        ASSERT_TRUE(onScreen(c));
        GameAppIF::appMouseDown(size, {at});
        frameAfter(0.05, true);
        EXPECT_EQ(added, renderer()->getSelectedNode()) << "the press at (" << at.x << ", " << at.y << ") took it";
        for (int step = 1; step <= 8; step++) {
            GameAppIF::appMouseDragged(size, {GLKVector2Make(at.x + 5.0f * step, at.y)});
            frameAfter(0.05, true);
        }
        GameAppIF::appMouseUp(size, {GLKVector2Make(at.x + 40.0f, at.y)});
        settle();
        const GLKVector3 after = added->getPosition();
        EXPECT_GT(std::hypot(after.x - before.x, after.z - before.z), 2.0f)
            << "from (" << before.x << ", " << before.z << ") to (" << after.x << ", " << after.z << ")";
        EXPECT_EQ(added, renderer()->getSelectedNode()) << "still selected after the drag";
    }
    ASSERT_TRUE(GameAppIF::appNewDocument(true));
    settle(false);
}

} // namespace facade_editing_gl_test


