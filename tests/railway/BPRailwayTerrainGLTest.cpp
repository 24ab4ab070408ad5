// Track-following terrain: the registry of terrains, the cut of a mode-1
// terrain down to the tracks, and the terrain proxy with its cells.
#include "railway/RailwayTestUtil.h"
#include "physics/PhysicsTestUtil.h"

#include "support/LogCapture.h"

#include "railway/BPRailwayTerrain.h"
#include "railway/BPRailwayTerrainProxy.h"
#include "railway/BPRailwayTerrainProxyCell.h"
#include "railway/BPRailwayTrackProxy.h"

#include "geometry/CGLESHeightMesh.h"
#include "geometry/CGLESMesh.h"

#include <memory>
#include <vector>

namespace {

// A flat terrain of 4 x 4 cells over 20 x 20 units around the origin at height h.
std::unique_ptr<BPRailwayTerrain> flatTerrain(int32_t mode, float h, float scale = 1.0f) {
    // 4 x 4 cells need 5 x 5 = 25 height values.
    auto terrain =
        std::make_unique<BPRailwayTerrain>(4, 4, std::vector<float>(25, 0.0f), mode, GLKVector2Make(20.0f, 1.0f), 20.0f,
                                           GLKVector2Make(0.0f, h), 0.0f, GLKVector2Make(1.0f, 1.0f));
    terrain->setScale(scale);
    // The drawn mesh and its cut are made here, so the scale and the tracks have to be in place
    // before this call.
    terrain->setupOnGLThread();
    return terrain;
}

// The heights of the terrain's drawn mesh, row by row.
std::vector<float> meshHeights(const BPHeightSurface &surface) {
    std::vector<float> heights;
    CGLESHeightMesh *mesh = surface.getHeightMesh();
    // A terrain without a mesh gives an empty list, so callers check the size before they index
    // it.
    if (mesh == nullptr || mesh->getMesh() == nullptr) return heights;
    for (const GLKVector3 &p : mesh->getMesh()->getVertexList()) heights.push_back(p.y);
    return heights;
}

} // namespace

// Lays tracks into the physics world for the terrain tests. Terrains are cut to the track proxies,
// not to the pieces themselves, so a track counts only once its proxy exists. Teardown goes
// backwards: proxies first, then the pieces they were made from, then the world.
class BPRailwayTerrainGLTest : public PhysicsGLTest {
protected:
    // A straight track at height y along x from -30 to 30 through z = 0,
    // with its proxy in the world.
    void layTrack(float y) {
        BPRailwayPathTrack *piece = _tracks.line(V3(-30, y, 0), V3(30, y, 0));
        // A failed ASSERT leaves only this helper, and the calling test runs on without a track.
        ASSERT_TRUE(BPRailwayTrackProxy::createProxy(_world.get(), piece, false));
    }
    void TearDown() override {
        BPRailwayTrackProxy::clearProxies(_world.get(), false);
        _tracks.pieces.clear();
        PhysicsGLTest::TearDown();
    }
    TrackSet _tracks;
};

TEST_F(BPRailwayTerrainGLTest, TheRegistryAnswersTheHighestGroundAndNothingBelowZero) {
    float h = -1.0f;
    // With no terrain at all the call fails, but it still overwrites the -1 with 0.
    EXPECT_FALSE(BPRailwayTerrain::getMaxHeightAt(&h, 0.0f, 0.0f));
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(BPRailwayTerrain::getTerrainAt(0), nullptr);
    {
        // The inner scope ends the life of both terrains, so the checks after it can show that
        // they left the registry.
        auto low = flatTerrain(0, -2.0f);
        EXPECT_TRUE(BPRailwayTerrain::getMaxHeightAt(&h, 1.0f, 1.0f));
        // The ground is at -2, yet the answer is held at 0. The call still succeeds because a
        // terrain covers the point.
        EXPECT_EQ(h, 0.0f);
        auto high = flatTerrain(0, 3.0f);
        EXPECT_TRUE(BPRailwayTerrain::getMaxHeightAt(&h, 1.0f, 1.0f));
        EXPECT_NEAR(h, 3.0f, 1e-5f);
        EXPECT_NEAR(BPRailwayTerrain::getTerrainPoint(2.0f, -3.0f).y, 3.0f, 1e-5f);
        // The terrains reach from -10 to 10, so x = 50 lies over none of them.
        EXPECT_FALSE(BPRailwayTerrain::getMaxHeightAt(&h, 50.0f, 0.0f));

        std::vector<BPRailwayTerrain *> list;
        BPRailwayTerrain::getTerrainList(list);
        ASSERT_EQ(list.size(), 2u);
        // The list is ordered by address, not by creation, so an index says nothing about which
        // terrain was made first.
        EXPECT_LT(list[0], list[1]);
        EXPECT_EQ(BPRailwayTerrain::getTerrainAt(1), list[1]);
        EXPECT_EQ(BPRailwayTerrain::getTerrainAt(-1), nullptr);
        EXPECT_EQ(BPRailwayTerrain::getTerrainAt(2), nullptr);
        EXPECT_TRUE(BPRailwayTerrain::isValidTerrain(high.get()));
    }
    EXPECT_FALSE(BPRailwayTerrain::getMaxHeightAt(&h, 0.0f, 0.0f));
    EXPECT_EQ(BPRailwayTerrain::getTerrainAt(0), nullptr);
}

TEST_F(BPRailwayTerrainGLTest, AModeOneTerrainIsCutDownToATrackBelowIt) {
    EXPECT_FLOAT_EQ(BPRailwayTerrain::getCutReach(), 6.25f);
    // The track goes in before the terrain, since the cut is made while the terrain is being set
    // up.
    layTrack(-2.0f);
    // Rows at z = -10, -5, 0, 5, 10: the three middle ones lie within reach.
    auto cut = flatTerrain(1, 0.0f);
    const std::vector<float> heights = meshHeights(*cut);
    ASSERT_EQ(heights.size(), 25u);
    for (int row = 0; row <= 4; row++) {
        // The rows at -5, 0 and 5 are at most 5 from the track and take its height. Those at -10
        // and 10 are beyond the reach of 6.25 and keep the ground.
        const float expected = row == 0 || row == 4 ? 0.0f : -2.0f;
        for (int column = 0; column <= 4; column++) {
            EXPECT_NEAR(heights[static_cast<size_t>(row * 5 + column)], expected, 1e-4f) << row << "," << column;
        }
    }
    // The stored lists keep the ground; queries read the cut mesh.
    EXPECT_EQ(cut->getVertices()[12].y, 0.0f);
    EXPECT_NEAR(cut->getVertexHeight(0.0f, 0.0f), -2.0f, 1e-4f);
    // At scale 2 the local height is half the sample's world height.
    auto scaled = flatTerrain(1, 0.0f, 2.0f);
    // The track is at world height -2, and -2 / 2 = -1 in the terrain's own units.
    EXPECT_NEAR(meshHeights(*scaled)[12], -1.0f, 1e-4f);
    // A plain terrain's mesh is its own, whatever the tracks.
    auto plain = flatTerrain(0, 0.0f);
    const std::vector<float> flat = meshHeights(*plain);
    ASSERT_EQ(flat.size(), 25u);
    for (size_t i = 0; i < flat.size(); i++) EXPECT_EQ(flat[i], plain->getVertices()[i].y) << i;
}

TEST_F(BPRailwayTerrainGLTest, ARaisedTerrainIsCutToTheTrackInWorldHeight) {
    // Ground at world height 10 over a track at 5: the cut takes the mesh
    // down to the track, never up above the ground.
    layTrack(5.0f);
    // Both scales have to reach the same world height, which shows that position and scale are
    // both taken out when the cut is stored.
    for (float scale : {1.0f, 2.0f}) {
        auto terrain =
            std::make_unique<BPRailwayTerrain>(4, 4, std::vector<float>(25, 0.0f), 1, GLKVector2Make(20.0f, 1.0f),
                                               20.0f, GLKVector2Make(0.0f, 0.0f), 0.0f, GLKVector2Make(1.0f, 1.0f));
        terrain->setPosition(V3(0, 10, 0));
        terrain->setScale(scale);
        terrain->setupOnGLThread();
        const std::vector<float> heights = meshHeights(*terrain);
        ASSERT_EQ(heights.size(), 25u);
        // The track lies 5 - 10 = -5 from the node. That is stored as -5 at scale 1 and as -2.5 at
        // scale 2.
        EXPECT_NEAR(heights[12], -5.0f / scale, 1e-4f) << scale;
        EXPECT_EQ(heights[0], 0.0f) << scale;
    }
}

TEST_F(BPRailwayTerrainGLTest, ATrackAboveTheGroundNeverRaisesIt) {
    layTrack(3.0f);
    auto terrain = flatTerrain(1, 0.0f);
    for (float h : meshHeights(*terrain)) EXPECT_EQ(h, 0.0f);
    std::vector<BPRailwayTrackProxy *> proxies;
    ASSERT_EQ(BPRailwayTrackProxy::getProxies(proxies), 1);
    // The null entry checks that the search passes over empty slots in the list.
    const std::vector<BPRailwayPathPipe *> pipes = {proxies[0], nullptr};
    GLKVector3 out;
    // The point at height 0 is already below the track at 3, so nothing is lowered. The output is
    // still filled, with the height of the query.
    EXPECT_FALSE(terrain->lowerToTracks(pipes, &out, V3(1, 0, 2), BPRailwayTerrain::getCutRadius()));
    EXPECT_EQ(out.y, 0.0f);
    // From height 5 the point comes down to the track at 3, while x and z stay those of the query
    // rather than of the nearest track point.
    EXPECT_TRUE(terrain->lowerToTracks(pipes, &out, V3(1, 5, 2), BPRailwayTerrain::getCutRadius()));
    EXPECT_NEAR(out.y, 3.0f, 1e-4f);
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.z, 2.0f);
    // The point is high enough to be lowered, but 7 to the side of the track is outside the cut
    // radius.
    EXPECT_FALSE(terrain->lowerToTracks(pipes, &out, V3(1, 5, 7), BPRailwayTerrain::getCutRadius()));
}

TEST_F(BPRailwayTerrainGLTest, RebuildingQueuesANewCutOfTheCurrentTracks) {
    auto terrain = flatTerrain(1, 0.0f);
    EXPECT_EQ(meshHeights(*terrain)[12], 0.0f);
    // The name is kept because the rebuild drops the mesh, and the lookup below needs it to show
    // that the old geometry is no longer registered.
    const std::string before = terrain->getHeightMeshName();
    layTrack(-1.5f);
    terrain->rebuildTerrain();
    EXPECT_TRUE(GLES2Node::isInPendingSetupList(terrain.get()));
    // A rebuild only discards and queues. Until the next setup there is no mesh, so code that
    // reads it in between has to expect null.
    EXPECT_EQ(terrain->getHeightMesh(), nullptr);
    EXPECT_EQ(CGLESGeometry::findNameGeometry(before), nullptr);
    terrain->setupOnGLThread();
    // The new cut uses the tracks present at setup, so the track laid after the first one now
    // counts.
    EXPECT_NEAR(meshHeights(*terrain)[12], -1.5f, 1e-4f);
    EXPECT_NE(terrain->getBPObject(), nullptr);
    // A turn cuts again as well.
    terrain->setRotation(GLKQuaternionMakeWithAngleAndAxis(0.5f, 0, 1, 0));
    EXPECT_TRUE(GLES2Node::isInPendingSetupList(terrain.get()));
}

TEST_F(BPRailwayTerrainGLTest, TheProxyResamplesEveryTerrainIntoCheckeredCells) {
    BPRailwayTerrainProxy proxy(4, GLKVector2Make(30.0f, 1.0f), 30.0f, GLKVector2Make(1.0f, 1.0f));
    struct Case {
        int column, row;
        GLKVector4 colour;
    };
    const Case cases[] = {
        {0, 0, {{1, 0, 0, 1}}}, {1, 0, {{0, 0, 1, 1}}}, {2, 3, {{0, 1, 0, 1}}}, {3, 1, {{1, 0, 1, 1}}}};
    // In these cases the colour follows whether column and row are even or odd: red for even and
    // even, blue for an odd column, green for an odd row, magenta for both odd.
    for (const Case &c : cases) {
        // The caller owns the returned cell. Its lists hold 25 entries, 5 x 5 points for 4 x 4
        // cells.
        std::unique_ptr<BPHeightSurface> cell(
            proxy.createCell(c.column, c.row, std::vector<GLKVector3>(25), std::vector<GLKVector3>(25)));
        ASSERT_NE(dynamic_cast<BPRailwayTerrainProxyCell *>(cell.get()), nullptr);
        const GLKVector4 colour = cell->getColor();
        for (int i = 0; i < 4; i++) EXPECT_EQ(colour.v[i], c.colour.v[i]) << c.column << "," << c.row;
        EXPECT_EQ(cell->getColumnCount(), 4);
    }
    // A hill 3 high and a low terrain: the cells follow the higher one.
    auto hill = std::make_unique<BPRailwayTerrain>(4, 4, std::vector<float>(25, 3.0f), 0, GLKVector2Make(20.0f, 1.0f),
                                                   20.0f, GLKVector2Make(0.0f, 0.0f), 0.0f, GLKVector2Make(1, 1));
    // Set up before the proxy makes its cells, since those take their heights from the terrains.
    hill->setupOnGLThread();
    auto low = flatTerrain(0, -1.0f);
    std::vector<BPHeightSurface *> sources;
    ASSERT_TRUE(proxy.collectSourceSurfaces(sources));
    EXPECT_EQ(sources.size(), 2u);
    proxy.setupCells();
    ASSERT_FALSE(proxy.getChildren().empty());
    // The cells are children of the proxy and are set up by hand here, as no frame runs to do it.
    for (GLES2Node *child : proxy.getChildren()) child->setupOnGLThread();
    // At the origin the hill gives 3 and the low terrain -1, and the higher one wins. Far outside
    // the proxy the answer is 0.
    EXPECT_NEAR(proxy.getVertexHeightAt(0.0f, 0.0f), 3.0f, 1e-4f);
    EXPECT_EQ(proxy.getVertexHeightAt(1000.0f, 0.0f), 0.0f);
}
