/*
 * Drives a GameAppBPWorld through resets and updates on a renderer and checks what the world
 * makes, keeps and removes: clock, gravity, light, water, terrain, ground, contacts and stencil.
 * Each test builds its own world and calls resetScene(false) before it looks at anything. Nodes
 * given to addNode join at the next update, so such tests run a few frames before asserting. The
 * renderer comes from the fixture, which also puts back the GL version and the media clock after
 * each test. Light 0 outlives a single test, which is why its creation is checked in a separate
 * process.
 */
#include "game/GameWorldTestUtil.h"

#include "game/world/GameAppBPWorldScene.h"
#include "game/terrain/GameAppTextureNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"

#include "physics/BPNode.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2NodeStencil.h"
#include "support/LogCapture.h"

#include <cmath>
#include <cstdlib>

namespace {

class GameWorld : public GameWorldGLTest {};

// Counts direct children of the root that pass the test. The live check has to come first, because
// the test does a dynamic_cast, which must not be run on a deleted node.
int countChildren(GameAppBPWorld *world, bool (*test)(GLES2Node *)) {
    int count = 0;
    for (GLES2Node *child : world->getRootNode()->getChildren()) {
        if (GLES2Object::isLiveObject(child) && test(child)) {
            count++;
        }
    }
    return count;
}

bool isWater(GLES2Node *node) { return dynamic_cast<GameAppTextureNode::GameAppTextureWater *>(node) != nullptr; }

} // namespace

TEST_F(GameWorld, TheGameClockRunsSixTimesTheFrameTime) {
    GameAppBPWorld world;
    world.resetScene(false);
    BPNode *node = new BPNode();
    BPBlock *block = makeTestBlock(GLKVector3Make(20, 30, 20));
    world.addNode(node);
    world.addNode(block);
    // Nodes join at the first update and the bodies at the end of it; the
    // clock is then held so the block does not move.
    run(&world, 2, 0.0f);
    // Without a body the block could not fall, and the height check at the end would say nothing
    // about the physics.
    ASSERT_NE(block->getBPObject(), nullptr);
    double elapsed = node->getElapsedTime();

    run(&world, 3, 0.0f);
    // Exact equality is right here, as frames of zero length add nothing to the clock.
    EXPECT_EQ(node->getElapsedTime(), elapsed);
    EXPECT_FLOAT_EQ(block->getPosition().y, 30.0f);

    // One frame of 0.5 s has to add 6 x 0.5 = 3.0 s of game time.
    world.update(_renderer.get(), 0.5f);
    EXPECT_NEAR(node->getElapsedTime() - elapsed, 3.0, 1e-9);
    // The physics stepped too (at most five sixtieths per call: at least the
    // free fall of 1/12 s).
    EXPECT_LT(block->getPosition().y, 30.0f - 0.5f * 9.8f * (5.0f / 60.0f) * (5.0f / 60.0f));
}

TEST_F(GameWorld, TheSceneGivesGravityAndStampsTheFrameTime) {
    GameAppBPWorld world;
    world.resetScene(false);
    ASSERT_NE(world.getScene(), nullptr);
    GLKVector3 g = world.getGravity();
    EXPECT_FLOAT_EQ(g.x, 0.0f);
    EXPECT_FLOAT_EQ(g.y, -9.8f);
    EXPECT_FLOAT_EQ(g.z, 0.0f);

    struct Step {
        const char *name;
        double now;
        double stamp;
    };
    // The stamp moves only when more than one second has passed since the last one: 100.9 and
    // exactly 101.0 keep 100.0, while 101.25 replaces it. The rows share one world and depend on
    // their order.
    const Step steps[] = {
        {"first update", 100.0, 100.0},
        {"within a second", 100.9, 100.0},
        {"a second exactly", 101.0, 100.0},
        {"past a second", 101.25, 101.25},
    };
    for (const Step &step : steps) {
        Platform::SetMediaTime(step.now);
        world.update(_renderer.get(), 1.0f / 60.0f);
        EXPECT_DOUBLE_EQ(world.getScene()->getTimeStamp(), step.stamp) << step.name;
    }
}

// Light 0 is process-wide: it is made only where no world holds one yet, so
// the making runs in a fresh process (the thread-safe death-test style starts
// the program again); exits 0 when the light came as it should.
void makeDefaultLight() {
    // Exit code 2 means the process already had a light 0, which keeps that case apart from 1, a
    // light that was made wrongly.
    if (GLES2LightNode::getLightById(0) != nullptr) {
        std::exit(2);
    }
    GameAppBPWorld world;
    world.resetScene(false);
    world.setupDefaultLight();
    GLES2LightNode *light = GLES2LightNode::getLightById(0);
    // The light must hang on the root node of this world and be the only one in the process.
    bool ok = light != nullptr && light->getLightType() == 0 &&
              std::fabs(light->getAttenuationDistance() - 1200.0f) < 0.5f &&
              light->getNode() == world.getRootNode() && GLES2LightNode::getLightCount() == 1;
    // std::exit does not unwind the stack, so the destructor of the local world does not run in
    // this process.
    std::exit(ok ? 0 : 1);
}

TEST_F(GameWorld, DefaultLightIsMadeOnceAndResetAfterwards) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(makeDefaultLight(), ::testing::ExitedWithCode(0), "");

    GameAppBPWorld world;
    world.resetScene(false);
    world.setupDefaultLight();
    GLES2LightNode *light = GLES2LightNode::getLightById(0);
    ASSERT_NE(light, nullptr);
    // Earlier tests may have left lights in this process, so the count is compared with itself and
    // not with a fixed number.
    const int count = GLES2LightNode::getLightCount();
    // Moves position, diffuse and ambient away from their defaults, so the second set-up passes
    // only if it writes all three again on the same light.
    light->setPosition(1, 2, 3);
    light->setDiffuse(0.2f, 0.3f, 0.4f);
    light->setAmbient(0.5f, 0.5f, 0.5f);
    world.setupDefaultLight();
    EXPECT_EQ(GLES2LightNode::getLightById(0), light);
    EXPECT_EQ(GLES2LightNode::getLightCount(), count);

    GLKVector3 p = light->getPosition();
    GLKVector3 d = light->getDiffuse();
    GLKVector3 a = light->getAmbient();
    // The rows are position, diffuse and ambient, in the same order as got below.
    const float expected[][3] = {{75, 150, 75}, {0.9f, 0.9f, 0.9f}, {0.1f, 0.1f, 0.1f}};
    const GLKVector3 got[] = {p, d, a};
    for (int i = 0; i < 3; i++) {
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(got[i].v[k], expected[i][k], 1e-5f) << "vector " << i << " component " << k;
        }
    }
}

TEST_F(GameWorld, WaterIsMadeOnceAndAgainAfterItWasDeleted) {
    GameAppBPWorld world;
    world.resetScene(false);
    world.createWaterNode(false);
    // One water node is expected whether or not the reset had already made it; the call must not
    // add a second.
    EXPECT_EQ(countChildren(&world, isWater), 1);
    GLES2Node *water = world.getWaterNode();
    ASSERT_NE(water, nullptr);
    EXPECT_TRUE(water->isTransparent());
    EXPECT_FLOAT_EQ(static_cast<BPPlaneSurface *>(water)->getSize().x, 300.0f);

    // With a VTF terrain the water is drawn to the terrain's size.
    ASSERT_NE(world.getTerrainNode(), nullptr);
    GLKVector3 drawSize = static_cast<GameAppTextureNode::GameAppTextureWater *>(water)->getDrawSize();
    EXPECT_FLOAT_EQ(drawSize.x, 300.0f);
    EXPECT_FLOAT_EQ(drawSize.y, 50.0f);
    EXPECT_FLOAT_EQ(drawSize.z, 300.0f);

    // Deleting also clears the world's own water pointer. A second delete with the same pointer
    // answers false, as the node is no longer in the world.
    EXPECT_TRUE(world.deleteNode(water));
    EXPECT_EQ(world.getWaterNode(), nullptr);
    EXPECT_FALSE(world.deleteNode(water));
    world.createWaterNode(false);
    // The repeated call checks that the replacement, too, is made only once.
    world.createWaterNode(false);
    EXPECT_EQ(countChildren(&world, isWater), 1);
    EXPECT_NE(world.getWaterNode(), nullptr);
    EXPECT_TRUE(world.hasTerrainAndWater());
}

TEST_F(GameWorld, VTFTerrainOnlyFromGLVersion3) {
    {
        GameAppBPWorld world;
        world.resetScene(false);
        auto *terrain = dynamic_cast<GameAppVTFTerrainNode *>(world.getTerrainNode());
        ASSERT_NE(terrain, nullptr);
        EXPECT_FLOAT_EQ(terrain->getBaseLevel(), 0.2f);
        EXPECT_FLOAT_EQ(terrain->getPosition().y, -10.0f);
        // Without a height image yet it answers no height, 0: the flat
        // ground on y = 0.
        float height = -1.0f;
        EXPECT_FALSE(GameAppVTFTerrainNode::getTerrainHeightAt(terrain, &height, 12.0f, -40.0f));
        EXPECT_EQ(height, 0.0f);
        // A second reset keeps the one terrain.
        world.resetScene(false);
        EXPECT_EQ(world.getTerrainNode(), terrain);
    }
    // Has to come before the second world is made and reset, since the version decides whether
    // that reset makes a terrain.
    pretendGL2();
    GameAppBPWorld world;
    world.resetScene(false);
    EXPECT_EQ(world.getTerrainNode(), nullptr);
    // Water does not depend on the terrain, so here it exists alone and hasTerrainAndWater, which
    // needs both, is false.
    EXPECT_NE(world.getWaterNode(), nullptr);
    EXPECT_FALSE(world.hasTerrainAndWater());
}

TEST_F(GameWorld, CleanupRadiusIsHalfTheWorldOrHalfTheGroundsLargerSide) {
    ScopedTracing tracing;
    struct Case {
        const char *name;
        bool ground;
        float x;
        const char *line;
    };
    // x is where the outer block stands; the inner one stands 10 nearer the centre. With no ground
    // the blocks are at 150 and 160 against a radius of 150, so a block right at the radius stays.
    // The 60 x 40 ground gives 60 / 2 = 30, with blocks at 25 and 35.
    const Case cases[] = {
        {"no ground", false, 160.0f, "==!!------cleanupOutsideGroundObject [BPBlock] radius=150.000000\n"},
        {"60 x 40 ground", true, 35.0f, "==!!------cleanupOutsideGroundObject [BPBlock] radius=30.000000\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's SetUp switches this flag on; it is switched off here before the first
        // update of each round.
        _renderer->setRenderFlag(GLES2RenderFlag::kPhysics, false);
        GameAppBPWorld world;
        world.resetScene(false);
        if (c.ground) {
            // addNodeNow is needed because the ground is looked up right below, before any update
            // could have let it join.
            world.addNodeNow(GLES2Object::create<GameAppTextureNode::GameAppTextureGround>(
                60, 40, GLKVector3Make(60, 0, 40), GLKVector2Make(1, 1)));
            ASSERT_NE(world.findGameNode(GameAppBPWorld::kGameNodeGround), nullptr);
            EXPECT_NE(world.getGroundNode(), nullptr);
        } else {
            EXPECT_EQ(world.getGroundNode(), nullptr);
        }
        BPBlock *inside = makeTestBlock(GLKVector3Make(c.x - 10.0f, 0, 0));
        BPBlock *outside = makeTestBlock(GLKVector3Make(c.x, 0, 0));
        world.addNode(inside);
        world.addNode(outside);
        LogCapture::Start();
        run(&world, 3);
        std::string log = LogCapture::Stop();
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        // Searches again from one past the first hit, so a second cleanup within the three frames
        // fails the test. If there were no hit at all, npos + 1 wraps to 0 and this check passes,
        // so the check above is the one that catches a missing line.
        EXPECT_EQ(log.find("cleanupOutsideGroundObject", log.find("cleanupOutsideGroundObject") + 1),
                  std::string::npos);
        // outside is used as an address to ask about and must not be dereferenced after the
        // updates.
        EXPECT_FALSE(GLES2Object::isLiveObject(outside));
        EXPECT_TRUE(GLES2Object::isLiveObject(inside));
    }
}

TEST_F(GameWorld, CollidingBlocksRecordEachOther) {
    GameAppBPWorld world;
    world.resetScene(false);
    BPBlock *lower = makeTestBlock(GLKVector3Make(40, 5, 40));
    // The centres are 0.8 apart in y, less than the block size of 1, so the two overlap from the
    // start. The third block is far away and shows that recording alone does not produce a
    // contact.
    BPBlock *upper = makeTestBlock(GLKVector3Make(40, 5.8f, 40));
    BPBlock *apart = makeTestBlock(GLKVector3Make(-40, 5, -40));
    for (BPBlock *block : {lower, upper, apart}) {
        block->setContactRecording(true);
        world.addNode(block);
    }
    // Bodies are made at the end of the update in which a block joins, so a contact can only come
    // in a later frame.
    run(&world, 4);
    EXPECT_EQ(lower->getLastContactNode(), upper);
    EXPECT_EQ(upper->getLastContactNode(), lower);
    EXPECT_EQ(apart->getLastContactNode(), nullptr);
}

TEST_F(GameWorld, StencilPreparationRunsOnlyWhileTheRendererDrawsTheStencil) {
    GameAppBPWorld world;
    world.resetScene(false);
    run(&world, 2);
    GLES2Node *terrain = world.getTerrainNode();
    ASSERT_NE(terrain, nullptr);
    ASSERT_TRUE(terrain->isSetUp());
    // The terrain's set-up gave it its stencil test for 1; outside the
    // renderer's stencil pass nothing else is prepared.
    GLES2NodeStencil *made = terrain->getStencil();
    world.drawStencil(_renderer.get(), 0, 0, GLKMatrix4Identity);
    EXPECT_EQ(terrain->getStencil(), made);

    // Inside it the terrain gets its stencil test for 1, switched on.
    GLTestTarget target(64, 64);
    ASSERT_TRUE(target.isComplete());
    // Enabled before drawStencilPass, which is the call that puts the renderer into its stencil
    // pass.
    _renderer->setStencilPassEnabled(true);
    _renderer->drawStencilPass(&world, nullptr);
    GLES2NodeStencil *stencil = terrain->getStencil();
    ASSERT_NE(stencil, nullptr);
    EXPECT_EQ(stencil->getFunction(), GL_EQUAL);
    EXPECT_EQ(stencil->getReference(), 1);
    EXPECT_TRUE(stencil->isEnabled());
    // A second pass must reuse the stencil object and not make a new one each frame.
    _renderer->drawStencilPass(&world, nullptr);
    EXPECT_EQ(terrain->getStencil(), stencil);
}

TEST_F(GameWorld, TerrainWaterAndGroundDrawNothingYet) {
    GameAppBPWorld world;
    world.resetScene(false);
    world.addNodeNow(GLES2Object::create<GameAppTextureNode::GameAppTextureGround>(10, 10, GLKVector3Make(300, 0, 300),
                                                                                  GLKVector2Make(1, 1)));
    run(&world, 2);
    GLTestTarget target(32, 32);
    ASSERT_TRUE(target.isComplete());
    // Blue is the marker: it is cleared after the updates, so a change of the pixel can only come
    // from the three drawGL calls below.
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GLES2Node *nodes[] = {world.getTerrainNode(), world.getWaterNode(),
                          world.findGameNode(GameAppBPWorld::kGameNodeGround)};
    for (GLES2Node *node : nodes) {
        ASSERT_NE(node, nullptr);
        // A node that was never set up could leave the target blue for that reason alone, so
        // set-up is required before its draw counts.
        ASSERT_TRUE(node->isSetUp());
        node->drawGL(_renderer.get(), GLKMatrix4Identity);
    }
    EXPECT_EQ(target.pixel(16, 16), (std::vector<uint8_t>{0, 0, 255, 255}));
}
