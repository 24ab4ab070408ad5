// Height surface groups resampling their sources into cells, and terrain
// groups cutting a height image and drawing it with the terrain program.
#include "physics/HeightSurfaceTestUtil.h"
#include "physics/PhysicsTestUtil.h"

#include "support/LogCapture.h"
#include "support/ScratchFolder.h"

#include "physics/BPHeightSurface.h"
#include "physics/BPHeightSurfaceGroup.h"
#include "physics/BPTerrainGroup.h"

#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"

#include <memory>
#include <vector>

namespace {

// A group whose sources are the surfaces it is given.
class TestSurfaceGroup : public BPHeightSurfaceGroup {
public:
    // Cells are square, with cellSize for both width and depth. The resolution counts steps along
    // a side, so a cell has (resolution + 1) squared points.
    TestSurfaceGroup(int32_t resolution, float cellSize)
        : BPHeightSurfaceGroup(resolution, GLKVector2Make(cellSize, 1.0f), cellSize, GLKVector2Make(1.0f, 1.0f)) {}
    // Appends to the list and reports success even when there are no sources.
    bool collectSourceSurfaces(std::vector<BPHeightSurface *> &out) override {
        out.insert(out.end(), sources.begin(), sources.end());
        return true;
    }
    // Borrowed pointers: the tests keep the surfaces alive in their own unique_ptr objects.
    std::vector<BPHeightSurface *> sources;
};

// A flat surface of w x d units at height h around (x, z).
BPHeightSurface *flatSurface(float w, float d, float h, float x = 0.0f, float z = 0.0f) {
    // A 2 x 2 grid has 3 x 3 = 9 points, all at height 0. The height h comes from the node's
    // position alone, so queries have to take that position into account. The caller owns the
    // surface.
    auto *surface = new BPHeightSurface(2, 2, std::vector<float>(9, 0.0f), GLKVector2Make(w, 1.0f), d,
                                        GLKVector2Make(0.0f, 0.0f), 0.0f, GLKVector2Make(1.0f, 1.0f));
    surface->setupOnGLThread();
    surface->setPosition(x, h, z);
    return surface;
}

// Sets the cells up; they are drawn without a camera frustum.
void setUpChildren(GLES2Node *group) {
    // Visits only the children that exist at the time of the call, so the cells have to be cut
    // first.
    for (GLES2Node *child : group->getChildren()) {
        child->setupOnGLThread();
        child->setFrustumCullingDisabled(true);
    }
}

} // namespace

using BPHeightSurfaceGroupGLTest = PhysicsGLTest;
using BPTerrainGroupGLTest = PhysicsGLTest;

TEST_F(BPHeightSurfaceGroupGLTest, SourcesOfHundredBySixtyMakeSixByFiveCells) {
    // Heights 1 over 100 x 60 (a ramp, so that the box has a height).
    std::unique_ptr<BPHeightSurface> ramp(new BPHeightSurface(
        4, 4, gridHeights(4, 4, [](int c, int) { return 0.5f + 0.25f * static_cast<float>(c); }),
        GLKVector2Make(100.0f, 1.0f), 60.0f, GLKVector2Make(0.0f, 0.0f), 0.0f, GLKVector2Make(1.0f, 1.0f)));
    ramp->setupOnGLThread();
    // Ten steps per cell of 30 units puts the grid points 3 units apart.
    TestSurfaceGroup group(10, 30.0f);
    group.sources = {ramp.get()};
    group.setupCells();
    int32_t columns = 0, rows = 0;
    group.getCellCount(&columns, &rows);
    // The grid reaches beyond the sources: 6 x 30 = 180 units over a width of 100 and 5 x 30 = 150
    // over a depth of 60. That makes 30 cells, with indexes up to (5, 4).
    EXPECT_EQ(columns, 6);
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(group.getChildren().size(), 30u);
    ASSERT_NE(group.getCell(5, 4), nullptr);
    EXPECT_EQ(group.getCell(6, 0), nullptr);
    // Ten steps along each side make 11 x 11 = 121 points.
    EXPECT_EQ(group.getCell(5, 4)->getVertices().size(), 121u);
    // One grid of 61 x 51 points: neighbouring cells share their edge.
    EXPECT_EQ(group.getCell(0, 0)->getVertices()[10].x, group.getCell(1, 0)->getVertices()[0].x);
    GLKVector3 lo, hi;
    group.getGroupBounds(&lo, &hi);
    EXPECT_FLOAT_EQ(hi.x - lo.x, 180.0f);
    EXPECT_FLOAT_EQ(hi.z - lo.z, 150.0f);
    // The grid's minimum x is a whole multiple of the cell size.
    EXPECT_EQ(static_cast<int>(lo.x) % 30, 0);
    // Heights come from the source; on the maximum x no cell is found.
    setUpChildren(&group);
    EXPECT_NEAR(group.getVertexHeightAt(0.0f, 0.0f), ramp->getVertexHeight(0.0f, 0.0f), 0.02f);
    // Minimum edges belong to a cell and the maximum x edge does not, so a position is never
    // claimed twice along x. Outside the grid the height is 0.
    EXPECT_NE(group.getCellAtPosition(lo.x, lo.z), nullptr);
    EXPECT_EQ(group.getCellAtPosition(hi.x, lo.z), nullptr);
    EXPECT_EQ(group.getVertexHeightAt(hi.x + 1.0f, 0.0f), 0.0f);
    // The provider has to agree with the group's own query at the same place.
    EXPECT_NEAR(group.getHeightProvider()->getHeight(0.0f, 0.0f), group.getVertexHeightAt(0.0f, 0.0f), 1e-6f);
    // A new cut replaces the cells.
    group.setupCells();
    // Cutting twice leaves 30 children; adding to the old cells would make 60.
    EXPECT_EQ(group.getChildren().size(), 30u);
}

TEST_F(BPHeightSurfaceGroupGLTest, TheHighestSourceCountsAndNothingBelowZero) {
    std::unique_ptr<BPHeightSurface> low(flatSurface(10.0f, 10.0f, -3.0f));
    std::unique_ptr<BPHeightSurface> lower(flatSurface(10.0f, 10.0f, -2.0f));
    std::unique_ptr<BPHeightSurface> high(flatSurface(10.0f, 10.0f, 0.0f, 20.0f, 0.0f));
    TestSurfaceGroup group(4, 30.0f);
    float h = -1.0f;
    // The point lies on both surfaces and the null entry is skipped. The higher one is at -2, yet
    // the answer is 0, because the search does not go below zero.
    EXPECT_TRUE(group.getMaxHeightAt({low.get(), lower.get(), nullptr}, &h, 1.0f, 1.0f));
    EXPECT_EQ(h, 0.0f);
    // x 50 lies outside both surfaces, which reach only 5 units from their centre. False thus
    // means that no source was found, which a height of 0 alone would not tell.
    EXPECT_FALSE(group.getMaxHeightAt({low.get(), lower.get()}, &h, 50.0f, 1.0f));
    EXPECT_EQ(h, 0.0f);
    EXPECT_FALSE(group.getMaxHeightAt({}, &h, 0.0f, 0.0f));
    GLKVector3 centre, size;
    // Without sources the box collapses to size 0 at the origin.
    group.calcCellsBoundingBox({}, &centre, &size);
    EXPECT_EQ(size.x, 0.0f);
    EXPECT_EQ(centre.x, 0.0f);
    // The first surface spans x -5..5 and the other, centred on 20, spans 15..25. Together they
    // span -5..25: size 30, centre 10. The null entry adds nothing.
    group.calcCellsBoundingBox({low.get(), nullptr, high.get()}, &centre, &size);
    EXPECT_FLOAT_EQ(size.x, 30.0f);
    EXPECT_FLOAT_EQ(centre.x, 10.0f);
    std::vector<GLKVector3> vertices, normals;
    EXPECT_FALSE(group.buildGroupGridVertices(2, 2, {}, vertices, normals, GLKVector2Make(0, 0), 0, 1, 1));
}

TEST_F(BPHeightSurfaceGroupGLTest, CellSizesBelowOneOrBrokenRequestsBuildNothing) {
    std::unique_ptr<BPHeightSurface> ramp(makeSurface(2, 10.0f, [](int c, int) { return static_cast<float>(c); }));
    ramp->setupOnGLThread();
    // A cell size below 1 is refused before any division by it. The group stays usable: lookups
    // give null and heights give 0.
    for (float cellSize : {0.5f, 0.0f, -4.0f}) {
        TestSurfaceGroup group(4, cellSize);
        group.sources = {ramp.get()};
        group.setupCells();
        EXPECT_TRUE(group.getChildren().empty()) << cellSize;
        EXPECT_EQ(group.getCellAtPosition(0.0f, 0.0f), nullptr) << cellSize;
        EXPECT_EQ(group.getVertexHeightAt(0.0f, 0.0f), 0.0f) << cellSize;
    }
    TestSurfaceGroup group(4, 30.0f);
    // Starts with three entries to show that a failed request clears the output and leaves no
    // stale points behind.
    std::vector<GLKVector3> out(3);
    LogCapture::Start();
    // This group was never cut, so it has no cell (0, 0) to fill.
    EXPECT_FALSE(group.getCellHeightData(0, 0, std::vector<GLKVector3>(25), out));
    LogCapture::Stop();
    EXPECT_TRUE(out.empty());
}

TEST_F(BPTerrainGroupGLTest, AnImageIsCutIntoWholeCellsFromTheMinimumEdges) {
    ScopedTracing tracing;
    ScratchFolder folder;
    // Brightness grows with x from 0 to 252, so the heights rise to the right and a query near the
    // right edge must be above 0.
    const std::string image = writeGreyPng(folder / "hill.png", 64, 64, [](int x, int) { return x * 4; });
    struct Case {
        float size;
        int cells;
        float extent;
        float textureScaleX;
    };
    // Size 100 holds three whole cells of 30, and the last 10 units stay uncovered. Sizes 50 and
    // 20 give a single cell as wide as the source. The texture scale is 30 divided by the extent,
    // 30 / 50 = 0.6 and 30 / 20 = 1.5, so the texture keeps its size on the ground.
    const Case cases[] = {{100.0f, 3, 30.0f, 1.0f}, {50.0f, 1, 50.0f, 0.6f}, {20.0f, 1, 20.0f, 1.5f}};
    for (const Case &c : cases) {
        std::unique_ptr<BPTerrainGroup> group(BPTerrainGroup::CreateWithHeightBoundary(
            4, {"a.png", "b.png"}, GLKVector2Make(0, 0), 0.0f, GLKVector2Make(30.0f, 30.0f), GLKVector2Make(0, 1),
            GLKVector2Make(2, 1), GLKVector2Make(1.0f, 1.0f)));
        LogCapture::Start();
        ASSERT_TRUE(
            group->addHeightSurface(image.c_str(), GLKVector2Make(0, 0), 0.0f, GLKVector2Make(c.size, 4.0f), c.size));
        const std::string log = LogCapture::Stop();
        EXPECT_NE(log.find("==BPTerrainGroup::addHeightSurface() cell count: col=" + std::to_string(c.cells) +
                           ", row=" + std::to_string(c.cells) + "\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("==BPTerrainGroup::addHeightSurface clock time="), std::string::npos);
        EXPECT_EQ(group->getChildren().size(), static_cast<size_t>(c.cells * c.cells)) << c.size;
        BPHeightSurface *first = group->getCell(0, 0);
        ASSERT_NE(first, nullptr);
        EXPECT_FLOAT_EQ(first->getSize().x, c.extent);
        EXPECT_FLOAT_EQ(first->getTextureScale().x, c.textureScaleX);
        // The cut starts at the minimum edge, -50 for size 100, so the leftover strip lies at the
        // maximum edge: the last cell ends at -50 + 3 x 30 = 40.
        EXPECT_NEAR(first->getVertices().front().x, -c.size * 0.5f, 1e-4f);
        BPHeightSurface *last = group->getCell(c.cells - 1, c.cells - 1);
        ASSERT_NE(last, nullptr);
        EXPECT_NEAR(last->getVertices().back().x, -c.size * 0.5f + c.cells * c.extent, 1e-4f);
        // Heights anywhere inside the cut come from the cell there, once
        // the cells are set up.
        const float x = -c.size * 0.5f + c.cells * c.extent * 0.9f;
        // For size 100, x is -50 + 90 x 0.9 = 31, inside the third cell, which spans 10 to 40. The
        // z value lies one unit in from the minimum edge.
        ASSERT_NE(group->getCellAtPosition(x, -c.size * 0.5f + 1.0f), nullptr) << c.size;
        setUpChildren(group.get());
        const float h = group->getVertexHeightAt(x, -c.size * 0.5f + 1.0f);
        EXPECT_GT(h, 0.0f);
        // Rebuilding from the image must give the same heights again, and the query below runs
        // without another call to setUpChildren.
        group->rebuildCellsFromImage();
        EXPECT_NEAR(group->getVertexHeightAt(x, -c.size * 0.5f + 1.0f), h, 1e-4f);
        // The image is cut once.
        LogCapture::Start();
        // The repeated call returns false but still writes its timing line, so that line is no
        // sign of a successful cut.
        EXPECT_FALSE(
            group->addHeightSurface(image.c_str(), GLKVector2Make(0, 0), 0.0f, GLKVector2Make(c.size, 4.0f), c.size));
        EXPECT_NE(LogCapture::Stop().find("==BPTerrainGroup::addHeightSurface clock time="), std::string::npos);
    }
    std::unique_ptr<BPTerrainGroup> group(BPTerrainGroup::CreateWithTextureMatrix(
        4, {"a.png"}, GLKVector2Make(0, 0), 0.0f, GLKVector2Make(30, 30), GLKVector2Make(1, 1), GLKVector2Make(2, 4)));
    LogCapture::Start();
    // A null path and a missing file are both refused, and neither leaves a half-built cell
    // behind.
    EXPECT_FALSE(group->addHeightSurface(nullptr, GLKVector2Make(0, 0), 0.0f, GLKVector2Make(10, 1), 10.0f));
    EXPECT_FALSE(group->addHeightSurface((folder / "gone.png").c_str(), GLKVector2Make(0, 0), 0.0f,
                                         GLKVector2Make(10, 1), 10.0f));
    LogCapture::Stop();
    EXPECT_TRUE(group->getChildren().empty());
    EXPECT_EQ(group->getShaderId(), GLES2ShaderId::kMultiTextureRGB);
    // The matrix scales by the last argument over the 30-unit cell, 2 / 30 and 4 / 30, and shifts
    // by minus half that argument, -1 and -2. Columns come first in a GLKMatrix4, so the shift is
    // in m[12] and m[13]. For example, x 15 maps to 15 x 2 / 30 - 1 = 0.
    EXPECT_FLOAT_EQ(group->getTextureMatrix().m[0], 2.0f / 30.0f);
    EXPECT_FLOAT_EQ(group->getTextureMatrix().m[5], 4.0f / 30.0f);
    EXPECT_FLOAT_EQ(group->getTextureMatrix().m[12], -1.0f);
    EXPECT_FLOAT_EQ(group->getTextureMatrix().m[13], -2.0f);
}

TEST_F(BPTerrainGroupGLTest, DrawingRestoresTheBoundariesAndTheMatrix) {
    GLTestTarget target(16, 16);
    GLES2 *gl = GLES2::getInstance();
    std::unique_ptr<BPTerrainGroup> boundary(
        BPTerrainGroup::CreateWithHeightBoundary(2, {}, GLKVector2Make(0, 0), 0.0f, GLKVector2Make(30, 30),
                                                 GLKVector2Make(1, 2), GLKVector2Make(3, 4), GLKVector2Make(1, 1)));
    // The boundary lives in the shared GLES2 instance and outlasts a draw. These values differ
    // from the group's own 1 to 4, so a value left behind by the group would show.
    gl->setMultiTextureHeightBoundary(9, 8, 7, 6);
    boundary->drawGL(_renderer.get(), GLKMatrix4Identity);
    float saved[4];
    gl->getMultiTextureHeightBoundary(saved);
    EXPECT_EQ(saved[0], 9.0f);
    EXPECT_EQ(saved[3], 6.0f);
    std::unique_ptr<BPTerrainGroup> matrix(BPTerrainGroup::CreateWithTextureMatrix(
        2, {}, GLKVector2Make(0, 0), 0.0f, GLKVector2Make(30, 30), GLKVector2Make(1, 1), GLKVector2Make(3, 3)));
    matrix->drawGL(_renderer.get(), GLKMatrix4Identity);
    // The scale is back to 1 and the shift to 0, so the group's position matrix does not leak into
    // whatever is drawn next.
    EXPECT_EQ(gl->getTextureRGBPositionMatrix().m[0], 1.0f);
    EXPECT_EQ(gl->getTextureRGBPositionMatrix().m[12], 0.0f);
}

TEST_F(BPTerrainGroupGLTest, AHeightBoundaryGroupDrawsItsLowLayerLowAndItsHighLayerHigh) {
    ScratchFolder folder;
    const auto solid = [&](const char *name, uint8_t r, uint8_t g) {
        std::vector<unsigned char> pixels;
        // 4 x 4 pixels with three bytes each, matching the size and channel count passed to the
        // writer.
        for (int i = 0; i < 16; i++) pixels.insert(pixels.end(), {r, g, 0});
        const std::string path = folder / name;
        EXPECT_TRUE(PngImageUtil::WritePngFile(path.c_str(), pixels.data(), 4, 4, 3));
        return path;
    };
    const std::string red = solid("red.png", 255, 0);
    const std::string green = solid("green.png", 0, 255);
    // Height 0 on the left half (x < 0), 10 on the right.
    const std::string steps = writeGreyPng(folder / "steps.png", 64, 64, [](int x, int) { return x < 32 ? 0 : 255; });
    // In a world, which owns it: children are drawn through their parent there.
    BPTerrainGroup *group = BPTerrainGroup::CreateWithHeightBoundary(
        8, {red, green}, GLKVector2Make(0, 0), 0.0f, GLKVector2Make(30, 30), GLKVector2Make(0.0f, 5.0f),
        GLKVector2Make(100.0f, 1.0f), GLKVector2Make(1, 1));
    // Once added, the group belongs to the world, hence the raw pointer and no delete here.
    ASSERT_TRUE(_world->addNodeNow(group));
    LogCapture::Start();
    ASSERT_TRUE(
        group->addHeightSurface(steps.c_str(), GLKVector2Make(0, 0), 0.0f, GLKVector2Make(60.0f, 10.0f), 60.0f));
    LogCapture::Stop();
    // Needed before the draw: the cells exist only after addHeightSurface has cut the image.
    setUpChildren(group);

    GLTestTarget target(64, 64);
    // Black fails both of the checks for a channel above 200, so a pixel that the terrain does not
    // cover cannot pass.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GLES2 *gl = GLES2::getInstance();
    gl->useShader(GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud));
    // Without lighting the pixels show the texture colours undimmed.
    gl->glDisable(GL_LIGHTING);
    // The view spans 60 units, the width of the terrain, over 64 pixels. The camera is at y 50, so
    // the ground at heights 0 and 10 lies 50 and 40 units away, well between the planes at 1 and
    // 100.
    gl->ortho(-30, 30, -30, 30, 1, 100);
    // Looking straight down, the up vector cannot be y, so -z is used. That puts +x on the right
    // of the picture.
    gl->setViewMatrix(GLKMatrix4MakeLookAt(0, 50, 0, 0, 0, 0, 0, 0, -1));
    gl->loadIdentity(GLES2::MatrixModel);
    LogCapture::Start();
    group->drawGL(_renderer.get(), GLKMatrix4Identity);
    // The draw must not report anything.
    EXPECT_EQ(LogCapture::Stop(), "");
    // Pixel 12 lies near x -18 and pixel 52 near x 19, both well away from the step at x 0 where
    // the two layers may mix. The left one should show the first texture, red, and the right one
    // the second, green.
    const std::vector<uint8_t> left = readPixels(12, 32, 1, 1);
    const std::vector<uint8_t> right = readPixels(52, 32, 1, 1);
    EXPECT_GT(left[0], 200) << "left " << int(left[0]) << " " << int(left[1]) << " " << int(left[2]);
    EXPECT_LT(left[1], 60);
    EXPECT_LT(right[0], 60) << "right " << int(right[0]) << " " << int(right[1]) << " " << int(right[2]);
    EXPECT_GT(right[1], 200);
}
