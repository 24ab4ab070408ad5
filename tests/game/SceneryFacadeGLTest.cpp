/*
 * Adds houses, trees, toy blocks and model files to a running game and checks their type, model,
 * size and place, twice also by drawing a picture. The command tests go through GameAppIF and pick
 * up the new node as the renderer's selected node, while the picture tests create nodes themselves
 * and add them to the world. The tests count nodes, so they first clear the scenery that is
 * already there. Positions are compared only after frames have run. Edit mode, the physics flag
 * and the hour function are switched during a test and put back by its end or by the fixture.
 */
#include "game/GameFacadeFixture.h"

#include "game/structures/GameAppBlockNode.h"
#include "game/structures/GameAppStructureNode.h"
#include "game/terrain/GameAppTextureNode.h"

#include "core/CFileUtil.h"
#include "core/PngImageUtil.h"
#include "render/GLES2Renderer.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace scenery_facade_gl_test {

using namespace gamefacadetest;

namespace {

// Handed to setLocalHourFunction so that the pictures are lit the same at whatever hour the tests
// run; passing nullptr takes it out again.
int noon() { return 12; }

// The facade in edit mode with the physics step off, so that nothing falls
// while a test looks at where things were put.
class SceneryFacade : public StartedFacadeTest {
protected:
    void SetUp() override {
        StartedFacadeTest::SetUp();
        // A fatal assertion ends only the function it stands in, so a failed base set-up still
        // returns here and must be caught before the renderer is used.
        if (HasFatalFailure()) {
            return;
        }
        renderer()->setEditMode(true);
        renderer()->setRenderFlag(GLES2RenderFlag::kPhysics, false);
        frameAfter(0.01);
    }
    void TearDown() override {
        // googletest runs TearDown even when SetUp failed, so there may be no renderer. The flag
        // and the selection are put back before the base class takes its part down.
        if (renderer() != nullptr) {
            renderer()->setRenderFlag(GLES2RenderFlag::kPhysics, true);
            renderer()->setSelectedNode(nullptr);
        }
        GLES2Node::deselectAll();
        StartedFacadeTest::TearDown();
    }

    // Looks only at the direct children of the root node; a node of a class derived from T counts
    // too, and one that is no longer a live object is left out. The result is a separate list, so
    // a caller may remove nodes while walking it.
    template <class T> static std::vector<T *> nodesOf() {
        std::vector<T *> out;
        for (GLES2Node *child : world()->getRootNode()->getChildren()) {
            if (auto *node = dynamic_cast<T *>(child); node != nullptr && GLES2Object::isLiveObject(node)) {
                out.push_back(node);
            }
        }
        return out;
    }
    // Takes out structures and blocks only; other children of the root stay. The tests that go on
    // to count or place things run a frame after it.
    static void clearScenery() {
        for (GLES2Node *node : nodesOf<GameAppStructureNode>()) {
            world()->removeNode(node);
        }
        for (GLES2Node *node : nodesOf<GameAppBlockNode>()) {
            world()->removeNode(node);
        }
    }

};

TEST_F(SceneryFacade, BlocksComeInTurnAndStartAboveWhereTheyArePut) {
    // The turn is the process's: blocks other tests added moved it on, so it
    // is brought round to the first kind (the one after the last).
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(GameAppIF::appAddBlockItem());
        auto *block = dynamic_cast<GameAppBlockNode *>(renderer()->getSelectedNode());
        ASSERT_NE(block, nullptr);
        // Kind 2 is the last, so stopping on it makes the next block kind 0. With the turn at 1
        // the loop adds kinds 1 and 2 and stops after two; a turn at 0 needs all three.
        if (block->getKind() == 2) {
            break;
        }
    }
    // The last block added is still selected and is about to be removed, so the selection is
    // dropped first.
    renderer()->setSelectedNode(nullptr);
    frameAfter(0.01);
    clearScenery();
    frameAfter(0.01);
    // With the physics step on, a new block starts above to fall; paused,
    // the frames here do not step it, so it stays where it starts.
    renderer()->setRenderFlag(GLES2RenderFlag::kPhysics, true);
    GameAppIF::appSetPause(true);
    // The fourth entry shows the turn wrapping round from kind 2 to kind 0. The row below gives
    // the block type expected for each kind, such as 12 for kind 1.
    const int kinds[] = {0, 1, 2, 0};
    const int bodies[] = {0, 12, 21, 0};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(GameAppIF::appAddBlockItem());
        auto *block = dynamic_cast<GameAppBlockNode *>(renderer()->getSelectedNode());
        ASSERT_NE(block, nullptr) << "the new block is selected";
        // Read before any frame has run: the first frame is what lifts the block, so a block
        // placed at y 1 must be at 8.5 afterwards, with x unchanged.
        GLKVector3 placed = block->getPosition();
        frameAfter(0.01);
        EXPECT_EQ(block->getKind(), kinds[i]);
        EXPECT_EQ(block->getBlockType(), bodies[i]);
        EXPECT_NEAR(block->getPosition().y, placed.y + 7.5f, 1e-3f);
        EXPECT_NEAR(block->getPosition().x, placed.x, 1e-3f);
        EXPECT_NEAR(block->getMass(), 0.1f, 1e-6f);
    }
    GameAppIF::appSetPause(false);
    renderer()->setRenderFlag(GLES2RenderFlag::kPhysics, false);
    // Only the four blocks of the loop above count, because those added to bring the turn round
    // were cleared before it.
    EXPECT_EQ(nodesOf<GameAppBlockNode>().size(), 4u);
    renderer()->setEditMode(false);
    EXPECT_FALSE(GameAppIF::appAddBlockItem()) << "only in edit mode";
    renderer()->setEditMode(true);
}

TEST_F(SceneryFacade, StructureCommandsMakeEachTypeOnTheGround) {
    clearScenery();
    frameAfter(0.01);
    // The command number is one less than the structure type it makes: command 2, the tree, gives
    // type 3. Only the tree is transparent, and only the test shape is turned at random and fitted
    // to 5 instead of 10.
    struct Case {
        const char *name;
        int command;
        const char *model;
        bool transparent;
        bool randomRotation;
        float fit;
    } cases[] = {
        {"house", 0, "toy_structure_house_01.dae", false, false, 10.0f},
        {"building", 1, "toy_structure_building_01.dae", false, false, 10.0f},
        {"tree", 2, "tree_05.dae", true, false, 10.0f},
        {"test shape", 3, "cube_01.dae", false, true, 5.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(GameAppIF::appAddStructureItem(c.command));
        auto *structure = dynamic_cast<GameAppStructureNode *>(renderer()->getSelectedNode());
        ASSERT_NE(structure, nullptr);
        frameAfter(0.01);
        frameAfter(0.01);
        std::string name;
        CFileUtil::GetLastPathComponent(structure->getModelPath().c_str(), name);
        EXPECT_EQ(name, c.model);
        EXPECT_EQ(structure->getStructureType(), c.command + 1);
        EXPECT_EQ(structure->isTransparent(), c.transparent);
        EXPECT_EQ(structure->isRandomRotation(), c.randomRotation);
        EXPECT_FLOAT_EQ(structure->getFitSize().y, c.fit);
        // Its bounds rest on the flat ground at height 0.
        GLKVector3 p = structure->getPosition();
        // The position is the middle of the bounds, so half the height is taken off to find the
        // underside: a structure 10 high must be at y 5.
        EXPECT_NEAR(p.y - structure->getWorldBoundsSize().y * 0.5f, 0.0f, 1e-3f);
    }
    // The numbers just past both ends of the range 0 to 3 are refused, and the count of four below
    // shows that neither added a node.
    EXPECT_FALSE(GameAppIF::appAddStructureItem(4));
    EXPECT_FALSE(GameAppIF::appAddStructureItem(-1));
    EXPECT_EQ(nodesOf<GameAppStructureNode>().size(), 4u);
}

TEST_F(SceneryFacade, ADuplicateStandsBesideItsSourceOnTheGround) {
    clearScenery();
    frameAfter(0.01);
    ASSERT_TRUE(GameAppIF::appAddStructureItem(0));
    auto *source = dynamic_cast<GameAppStructureNode *>(renderer()->getSelectedNode());
    ASSERT_NE(source, nullptr);
    frameAfter(0.01);
    frameAfter(0.01);
    // Size and place are taken from the source before the command runs, because the selection then
    // moves on to the copy.
    GLKVector3 size = source->getWorldBoundsSize();
    GLKVector3 from = source->getPosition();
    ASSERT_TRUE(GameAppIF::appDuplicateSelectedItem());
    auto *copy = dynamic_cast<GameAppStructureNode *>(renderer()->getSelectedNode());
    ASSERT_NE(copy, nullptr);
    // Without this check a selection that stayed on the source would be compared with itself, and
    // the height and model checks would pass for nothing.
    ASSERT_NE(copy, source);
    frameAfter(0.01);
    frameAfter(0.01);
    GLKVector3 to = copy->getPosition();
    // The copy moves by the full size of the bounds along both x and z. A source 10 wide and 8
    // deep at the origin gets its copy at x 10, z 8, so the two bounds meet only at a corner.
    EXPECT_NEAR(to.x - from.x, size.x, 1e-3f);
    EXPECT_NEAR(to.z - from.z, size.z, 1e-3f);
    EXPECT_NEAR(to.y, from.y, 1e-3f) << "on the ground like its source";
    EXPECT_EQ(copy->getModelPath(), source->getModelPath());
}

TEST_F(SceneryFacade, AModelFileBecomesAStructure) {
    clearScenery();
    frameAfter(0.01);
    std::string path;
    GameAppResourseManager::getModelFilePath(GameAppResourseManager::kModelKindStructure, "tree_07.dae", path);
    ASSERT_TRUE(GameAppIF::appAddModelItem(1, path.c_str()));
    auto *structure = dynamic_cast<GameAppStructureNode *>(renderer()->getSelectedNode());
    ASSERT_NE(structure, nullptr);
    EXPECT_EQ(structure->getModelPath(), path);
    // The four structure commands give types 1 to 4; a structure made from a model file has type
    // 0.
    EXPECT_EQ(structure->getStructureType(), 0);
    EXPECT_FLOAT_EQ(structure->getMass(), 0.1f);
    EXPECT_FALSE(GameAppIF::appAddModelItem(1, nullptr));
    EXPECT_FALSE(GameAppIF::appAddModelItem(3, path.c_str()));
}

// Houses and trees of the game's own models on the ground, seen from above
// and to the side in play mode.
TEST_F(SceneryFacade, HousesAndTreesOnTheGround) {
    GameAppTextureNode::setLocalHourFunction(noon);
    clearScenery();
    frameAfter(0.01);
    renderer()->setEditMode(false);
    frameAfter(0.01);
    GLES2RendererCamera camera = renderer()->getCamera();
    camera.eye = GLKVector3Make(0, 32, 52);
    // The direction is the eye position negated, so the camera looks straight at the origin. The
    // house placed at 0, 0 below therefore covers the centre pixel that is compared at the end.
    camera.direction = GLKVector3Normalize(GLKVector3Make(0, -32, -52));
    camera.up = GLKVector3Make(0, 1, 0);
    renderer()->setCamera(camera);
    // Both pictures at one media time: the sky and the water stand still.
    const double shot = _time + 0.02;
    frameAt(shot, true);
    frameAt(shot, true);
    // Two pixels of the empty scene are kept for comparison: the centre, which must change, and
    // one three pixels in from a corner, which must not.
    std::vector<uint8_t> emptyCentre = _target->pixel(kWidth / 2, kHeight / 2);
    std::vector<uint8_t> emptyCorner = _target->pixel(kWidth - 3, 3);

    struct Placed {
        int type;
        float x, z;
    } placed[] = {
        {1, -18, -6}, {1, 0, 0}, {1, 18, -6}, {3, -12, 14}, {3, 10, 14}, {3, 26, 10}, {3, -28, 8},
    };
    for (const Placed &p : placed) {
        auto *node = GLES2Object::create<GameAppStructureNode>(p.type, 2, false, GLKVector3Make(p.x, 0, p.z),
                                                               GLKVector3Make(15, 10, 15), 0.0f);
        // The tree command makes its node transparent, but a node created directly does not go
        // through that command, so it is set here.
        if (p.type == 3) {
            node->setTransparent(true);
        }
        node->setSelectable(true);
        world()->addNode(node);
    }
    for (int i = 0; i < 4; i++) {
        frameAt(shot, true);
    }
    writePicture("scenery_houses_and_trees.png");
    for (GameAppStructureNode *node : nodesOf<GameAppStructureNode>()) {
        GLKVector3 p = node->getPosition();
        EXPECT_NEAR(p.y - node->getWorldBoundsSize().y * 0.5f, 0.0f, 1e-3f) << node->getModelPath();
    }
    EXPECT_NE(_target->pixel(kWidth / 2, kHeight / 2), emptyCentre) << "the middle house stands in the centre";
    EXPECT_EQ(_target->pixel(kWidth - 3, 3), emptyCorner) << "the ground in the near corner is untouched";
    renderer()->setEditMode(true);
    GameAppTextureNode::setLocalHourFunction(nullptr);
}

// A wide picture of a village: houses and buildings, trees and toy blocks
// on the ground at noon.
class VillagePicture : public SceneryFacade {
protected:
    // The fixture is constructed before SetUp runs, so the wider view is already set when the base
    // classes start.
    VillagePicture() {
        _viewWidth = 480;
        _viewHeight = 270;
    }
};

TEST_F(VillagePicture, HousesTreesAndBlocks) {
    GameAppTextureNode::setLocalHourFunction(noon);
    clearScenery();
    frameAfter(0.01);
    renderer()->setEditMode(false);
    for (int i = 0; i < 3; i++) {
        frameAfter(1.0);
    }
    struct Placed {
        int type;
        float x, z;
    } placed[] = {
        {1, -30, -10}, {1, -8, -14}, {2, 16, -18}, {1, 40, -8}, {3, -44, 12},
        {3, -22, 16}, {3, 30, 14}, {3, 52, 18}, {3, 4, -34},
    };
    for (const Placed &p : placed) {
        auto *node = GLES2Object::create<GameAppStructureNode>(p.type, 2, false, GLKVector3Make(p.x, 0, p.z),
                                                               GLKVector3Make(15, 10, 15), 0.0f);
        if (p.type == GameAppStructureNode::kTypeTree) {
            node->setTransparent(true);
        }
        world()->addNode(node);
    }
    const struct {
        int kind;
        float x, z;
    } blocks[] = {{0, -6, 22}, {1, 6, 24}, {2, 16, 26}, {0, -14, 28}};
    std::vector<GameAppBlockNode *> made;
    for (const auto &b : blocks) {
        auto *block = GLES2Object::create<GameAppBlockNode>(b.kind, GLKVector3Make(b.x, 0, b.z), 0.1f);
        world()->addNode(block);
        made.push_back(block);
    }
    frameAfter(0.02);
    frameAfter(0.02);
    // The physics step is off: each block is set down on the ground.
    for (GameAppBlockNode *block : made) {
        // A block's position is its middle, so half its height puts the underside at 0: a block 2
        // high goes to y 1.
        GLKVector3 p = block->getPosition();
        block->setPosition(GLKVector3Make(p.x, block->getWorldBoundsSize().y * 0.5f, p.z));
    }
    GLES2RendererCamera camera = renderer()->getCamera();
    camera.eye = GLKVector3Make(10, 34, 86);
    // Eye plus direction gives the point 4, 4, 0, so the camera looks slightly above the ground
    // near the middle of the village.
    camera.direction = GLKVector3Normalize(GLKVector3Make(-6, -30, -86));
    camera.up = GLKVector3Make(0, 1, 0);
    renderer()->setCamera(camera);
    const double shot = _time + 0.02;
    for (int i = 0; i < 4; i++) {
        frameAt(shot, true);
    }
    writePicture("scenery_village.png");
    // Nine structures and four blocks are just the entries of the two tables, so nothing was left
    // from before and nothing was lost.
    EXPECT_EQ(nodesOf<GameAppStructureNode>().size(), 9u);
    EXPECT_EQ(nodesOf<GameAppBlockNode>().size(), 4u);
    clearScenery();
    renderer()->setEditMode(true);
    GameAppTextureNode::setLocalHourFunction(nullptr);
}

} // namespace

} // namespace scenery_facade_gl_test
