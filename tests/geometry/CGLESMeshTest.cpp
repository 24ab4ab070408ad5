/*
 * Checks height grids at two levels: the mesh, which holds the grid and answers queries about
 * heights, normals and cells, and the geometry around it, which scales the input and fills a
 * vertex buffer with two triangles per cell. Cells can be hidden or refined by a sub mesh, and
 * such changes show up in the buffer after it has been dropped and restored. Lists of the wrong
 * length and cells outside the grid are refused. Expected values come from small grids that can be
 * worked out by hand.
 */
#include "geometry/CGLESHeightMesh.h"
#include "geometry/CGLESMesh.h"
#include "geometry/CGLESPlaneMesh.h"
#include "core/CGLESVertexBufferManager.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using MeshVertex = CGLESVertexBuffer::Vertex;

class MeshTest : public ::testing::Test {
protected:
    void TearDown() override {
        CGLESGeometry::destroyAllGeometry();
        CGLESVertexBufferManager::ReleaseAllVertexBuffers(false);
    }
};

// Returns a reference to the buffer's own list, not a copy. It must be fetched again after the
// buffers are released and restored, because the old list goes with the old buffer. The static
// empty list gives the reference something to refer to when there is no buffer.
const std::vector<MeshVertex> &filled(CGLESGeometry *g) {
    static const std::vector<MeshVertex> none;
    CGLESVertexBuffer *b = g->getVertexBuffer();
    return b != nullptr ? b->getVertexList() : none;
}

// A cols x rows grid over [0, cols] x [0, rows] with heights from f(x, z).
template <class F> std::vector<GLKVector3> grid(int cols, int rows, F f) {
    std::vector<GLKVector3> list;
    // Rows are the outer loop, so the vertex V(c, r) sits at index r * (cols + 1) + c, and the
    // list holds (cols + 1) * (rows + 1) entries. For 2 x 1 cells that is 6 entries, with V(0, 1)
    // at index 3.
    for (int r = 0; r <= rows; r++) {
        for (int c = 0; c <= cols; c++) {
            list.push_back(GLKVector3Make(static_cast<float>(c), f(static_cast<float>(c), static_cast<float>(r)),
                                          static_cast<float>(r)));
        }
    }
    return list;
}

void expectVector(GLKVector3 v, float x, float y, float z, const std::string &what) {
    EXPECT_NEAR(v.x, x, 1e-5) << what;
    EXPECT_NEAR(v.y, y, 1e-5) << what;
    EXPECT_NEAR(v.z, z, 1e-5) << what;
}

} // namespace

TEST_F(MeshTest, HeightQueries) {
    // The size of 2 x 2 around the origin makes the cell run from -1 to 1 on both axes. Its
    // diagonal joins V01 and V10, along x + z = 0. The first triangle is flat at 0; on the second
    // the height is u + v - 1, where u = (x + 1) / 2 and v = (z + 1) / 2. At (0.9, 0.1) that is
    // 0.95 + 0.55 - 1 = 0.5.
    const std::vector<float> heights = {0, 0, 0, 1}; // V11 raised
    auto *mesh = new CGLESHeightMesh("hill", 1, 1, &heights, false, GLKVector3Make(2, 1, 2), GLKVector3Make(0, 0, 0),
                                     GLKVector2Make(1, 1));
    // The offset of 3 is part of the stored heights, so it also shows in the minimum returned
    // outside the grid.
    auto *raised = new CGLESHeightMesh("raised", 1, 1, &heights, false, GLKVector3Make(2, 1, 2),
                                       GLKVector3Make(0, 3, 0), GLKVector2Make(1, 1));
    ASSERT_NE(mesh->getMesh(), nullptr);
    const struct {
        float x, z, height;
        const char *what;
    } cases[] = {
        {-0.5f, -0.5f, 0, "first triangle"},
        {0.5f, 0.5f, 0.5f, "second triangle"},
        {0.9f, 0.1f, 0.5f, "second triangle near the diagonal"},
        {1, 1, 1, "far corner"},
        {-1, -1, 0, "near corner"},
        {1, -0.2f, 0.4f, "far x edge belongs to the last cell"},
        {0, 0, 0, "on the diagonal"},
        {1.5f, 0, 0, "outside: the minimum"},
        {0, -1.01f, 0, "just outside"},
    };
    for (const auto &c : cases) {
        // Asking outside the grid is a normal query here and must not log, unlike reading a vertex
        // by an index that does not exist.
        LogCapture::Start();
        EXPECT_NEAR(mesh->getMesh()->getVertexHeight(c.x, c.z), c.height, 1e-5) << c.what;
        EXPECT_NEAR(mesh->getMesh()->getHeightProvider()->getHeight(c.x, c.z), c.height, 1e-5) << c.what;
        EXPECT_NEAR(raised->getMesh()->getVertexHeight(c.x, c.z), c.height + 3, 1e-5) << c.what;
        EXPECT_EQ(LogCapture::Stop(), "") << c.what;
    }
    expectVector(mesh->getMesh()->getHeightPosition(0.5f, 0.5f), 0.5f, 0.5f, 0.5f, "height position");
    // A provider without a mesh answers 0.
    CGLESMesh::CGLESMeshHeightProvider orphan(nullptr);
    EXPECT_EQ(orphan.getHeight(0, 0), 0.0f);

    // The borders count as inside, matching the height query at the far corner.
    EXPECT_TRUE(mesh->isInsideArea(1, 1));
    EXPECT_FALSE(mesh->isInsideArea(1.01f, 0));
    GLKVector2 min, max;
    raised->getMesh()->getAreaRange(&min, &max);
    EXPECT_EQ(min.x, -1);
    // The range is two-dimensional, so its y component holds the z coordinate.
    EXPECT_EQ(max.y, 1);
}

TEST_F(MeshTest, HeightMeshFillsTwoTrianglesPerCell) {
    // Row 0 comes first in the list, so the 1 belongs to V(1, 0). The y size of 2 doubles it to a
    // height of 2.
    const std::vector<float> heights = {0, 1, 0, 0, 0, 0};
    auto *mesh = new CGLESHeightMesh("two", 2, 1, &heights, false, GLKVector3Make(4, 2, 4), GLKVector3Make(0, 0, 0),
                                     GLKVector2Make(1, 1));
    const auto &list = filled(mesh);
    ASSERT_EQ(list.size(), 12u);
    CGLESVertexBuffer::Range range;
    ASSERT_TRUE(mesh->getVertexBuffer()->getRange("height_mesh", &range));
    EXPECT_EQ(range.mode, GL_TRIANGLES);
    // These are V(0, 0), V(0, 1) and V(1, 0) of the first cell. Texture coordinates run from 0 to
    // 1 over the whole grid, so V(1, 0) of two columns has u = 0.5.
    const struct {
        float p[3], uv[2];
    } first[] = {{{-2, 0, -2}, {0, 0}}, {{-2, 0, 2}, {0, 1}}, {{0, 2, -2}, {0.5f, 0}}};
    for (int i = 0; i < 3; i++) {
        for (int k = 0; k < 3; k++) EXPECT_NEAR(list[i].position[k], first[i].p[k], 1e-5) << i;
        EXPECT_NEAR(list[i].texcoord[0], first[i].uv[0], 1e-5) << i;
        EXPECT_NEAR(list[i].texcoord[1], first[i].uv[1], 1e-5) << i;
    }
    // Estimated normals lean away from the raised vertex (1, 0).
    EXPECT_LT(list[0].normal[0], 0.0f); // V(0, 0), the raised one on its +x side
    EXPECT_GT(list[8].normal[0], 0.0f); // V(2, 0), the raised one on its -x side
    // Each triangle is counter-clockwise seen from above.
    for (size_t i = 0; i < list.size(); i += 3) {
        GLKVector3 a = GLKVector3MakeWithArray(list[i].position), b = GLKVector3MakeWithArray(list[i + 1].position),
                   c = GLKVector3MakeWithArray(list[i + 2].position);
        // For the first triangle the edges are (0, 0, 4) and (2, 2, 0), and their cross product
        // has y = 8. A negative y would mean the triangle faces down.
        EXPECT_GT(GLKVector3CrossProduct(GLKVector3Subtract(b, a), GLKVector3Subtract(c, a)).y, 0.0f) << i;
    }

    // On a grid wider than it is deep, every corner of every cell carries the
    // normal estimated at its own grid point.
    const std::vector<float> bumps = {0, 1, 0, 2, 0, 3, 0, 1, 2, 0, 1, 0};
    auto *wide = new CGLESHeightMesh("wide", 3, 2, &bumps, false, GLKVector3Make(6, 1, 4), GLKVector3Make(0, 0, 0),
                                     GLKVector2Make(1, 1));
    const auto &corners = filled(wide);
    ASSERT_EQ(corners.size(), 36u);
    for (size_t i = 0; i < corners.size(); i++) {
        // Turns the position back into a grid index: the grid starts at x = -3 and z = -2 with
        // cells 2 wide, so x = 1 gives column 2. Rounding keeps a small float error from selecting
        // the neighbouring column.
        const int c = (int)std::lround((corners[i].position[0] + 3.0f) / 2.0f);
        const int r = (int)std::lround((corners[i].position[2] + 2.0f) / 2.0f);
        const GLKVector3 expected = wide->getMesh()->getMeshVertexNormal(c, r);
        // The comparison is exact because the buffer has to carry the same normal that the mesh
        // returns, not a similar one.
        for (int k = 0; k < 3; k++) EXPECT_EQ(corners[i].normal[k], expected.v[k]) << "corner " << i << " axis " << k;
    }

    // Texture scale divides the coordinates.
    auto *scaled = new CGLESHeightMesh("two_scaled", 2, 1, &heights, false, GLKVector3Make(4, 2, 4),
                                       GLKVector3Make(0, 0, 0), GLKVector2Make(2, 4));
    // u was 0.5 and is divided by 2; on the next line v was 1 and is divided by 4.
    EXPECT_NEAR(filled(scaled)[2].texcoord[0], 0.25f, 1e-6);
    EXPECT_NEAR(filled(scaled)[1].texcoord[1], 0.25f, 1e-6);
}

TEST_F(MeshTest, DefaultAndPlaneMeshes) {
    auto *mesh = new CGLESHeightMesh(false, GLKVector2Make(1, 1));
    EXPECT_STREQ(mesh->getName(), "CGLESHeightMesh_10.000000_10.000000_10_10_1.000000_1.000000");
    ASSERT_NE(mesh->getMesh(), nullptr);
    const auto &vertices = mesh->getMesh()->getVertexList();
    // 10 x 10 cells have 11 x 11 = 121 vertices, while the buffer repeats corners for its
    // triangles: 100 cells * 6 = 600.
    ASSERT_EQ(vertices.size(), 121u);
    expectVector(vertices.front(), -5, 0, -5, "first");
    expectVector(vertices.back(), 5, 0, 5, "last");
    EXPECT_EQ(mesh->getMesh()->getBoundsMin().y, 0.0f);
    EXPECT_EQ(mesh->getMesh()->getBoundsMax().y, 0.0f);
    EXPECT_EQ(filled(mesh).size(), 600u);
    EXPECT_EQ(mesh->getColumnCount(), 10);

    auto *plane = new CGLESPlaneMesh("ground", 4, 2, GLKVector3Make(8, 1, 2), GLKVector2Make(1, 1));
    EXPECT_EQ(CGLESGeometry::findNameGeometry("ground"), plane);
    ASSERT_NE(plane->getMesh(), nullptr);
    // The vertex indices run up to and including the cell counts, so (4, 2) is the far corner:
    // half of the size 8 and half of the size 2.
    expectVector(plane->getMesh()->getMeshVertexPosition(4, 2), 4, 0, 1, "plane corner");
    EXPECT_EQ(filled(plane).size(), 48u);
    for (const MeshVertex &v : filled(plane)) expectVector(GLKVector3MakeWithArray(v.normal), 0, 1, 0, "plane normal");
    GLKVector3 corners[4];
    ASSERT_TRUE(plane->getMesh()->getMeshCornerVertices(corners));
    // The corners go round the grid in the same order that getMeshCellVertices uses for one cell,
    // so 1 is V(0, rows) and 3 is V(cols, 0).
    expectVector(corners[1], -4, 0, 1, "corner V(0, rows)");
    expectVector(corners[3], 4, 0, -1, "corner V(cols, 0)");
    expectVector(plane->getMesh()->getBaseCentre(), 0, 0, 0, "base centre");
}

TEST_F(MeshTest, VertexAccessOutsideTheGridIsReported) {
    CGLESMesh mesh(2, 1, grid(2, 1, [](float x, float) { return x; }), {}, nullptr);
    LogCapture::Start();
    // With 2 columns the vertex columns are 0 to 2, so 3 is outside. The call returns zeros and
    // logs one line.
    expectVector(mesh.getMeshVertexPosition(3, 0), 0, 0, 0, "column beyond");
    EXPECT_EQ(mesh.getMeshVertexHeight(0, -1), 0.0f);
    EXPECT_EQ(LogCapture::Stop(), "Error CGLESMesh::getMeshVertexPosition\nError CGLESMesh::getMeshVertexHeight\n");
    expectVector(mesh.getMeshVertexPosition(2, 1), 2, 2, 1, "last vertex");
    EXPECT_EQ(mesh.getMeshVertexHeight(1, 0), 1.0f);
    // This variant accepts indices beyond the grid. It continues the spacing at height 0, where
    // the slope itself would have reached 3.
    expectVector(mesh.getMeshGridPosition(3, 2), 3, 0, 2, "continuation beyond the grid");
    GLKVector3 cell[4];
    // Column 2 is a valid vertex but not a valid cell, since 2 columns of cells are numbered 0 and
    // 1.
    EXPECT_FALSE(mesh.getMeshCellVertices(2, 0, cell));
    EXPECT_FALSE(mesh.getMeshCellVertices(0, 0, nullptr));
    ASSERT_TRUE(mesh.getMeshCellVertices(1, 0, cell));
    expectVector(cell[2], 2, 2, 1, "V11");
    expectVector(cell[3], 2, 2, 0, "V10");

    // A list of the wrong length is refused: the mesh stays empty and safe.
    CGLESMesh wrong(2, 2, grid(1, 1, [](float, float) { return 0.0f; }), {}, nullptr);
    EXPECT_TRUE(wrong.getVertexList().empty());
    EXPECT_EQ(wrong.getVertexHeight(0, 0), 0.0f);
    EXPECT_FALSE(wrong.getMeshCellVertices(0, 0, cell));
    EXPECT_FALSE(wrong.getMeshCornerVertices(cell));
}

TEST_F(MeshTest, VertexNormals) {
    const std::vector<GLKVector3> none;
    expectVector(CGLESMesh::calcMeshVertexNormal(none, 2, 2, 0, 0), 0, 1, 0, "empty list");
    // At height 0 the grid and its continuation lie in one plane, so border vertices point
    // straight up too.
    const auto flat = grid(3, 3, [](float, float) { return 0.0f; });
    for (int r = 0; r <= 3; r++) {
        for (int c = 0; c <= 3; c++) expectVector(CGLESMesh::calcMeshVertexNormal(flat, 3, 3, c, r), 0, 1, 0, "flat");
    }
    // Raised to 2, an inner vertex sees neighbours of its own height and still points up, but a
    // border vertex sees a drop from 2 to 0 on its outer side.
    const auto lifted = grid(3, 3, [](float, float) { return 2.0f; });
    expectVector(CGLESMesh::calcMeshVertexNormal(lifted, 3, 3, 1, 1), 0, 1, 0, "lifted, inside");
    // The border leans toward the continuation at height 0, away from the grid.
    EXPECT_LT(CGLESMesh::calcMeshVertexNormal(lifted, 3, 3, 0, 1).x, -0.1f);
    EXPECT_GT(CGLESMesh::calcMeshVertexNormal(lifted, 3, 3, 1, 3).z, 0.1f);
    // A slope rising along +x: the normal leans toward -x.
    const auto slope = grid(3, 3, [](float x, float) { return x; });
    // The slope rises 1 for each unit of x, so the normal is tilted 45 degrees and both components
    // have the size of the root of one half. (1, 1) is an inner vertex, so the continuation at
    // height 0 does not disturb it.
    GLKVector3 n = CGLESMesh::calcMeshVertexNormal(slope, 3, 3, 1, 1);
    EXPECT_NEAR(n.x, -std::sqrt(0.5f), 1e-5);
    EXPECT_NEAR(n.y, std::sqrt(0.5f), 1e-5);
    EXPECT_NEAR(GLKVector3Length(n), 1.0f, 1e-5);

    // Given normals are used as they are; a list of the wrong length is dropped.
    std::vector<GLKVector3> normals(4, GLKVector3Make(1, 0, 0));
    CGLESMesh withNormals(1, 1, grid(1, 1, [](float, float) { return 0.0f; }), normals, nullptr);
    expectVector(withNormals.getNormalEntry(1, 1), 1, 0, 0, "given normal");
    CGLESMesh shortNormals(1, 1, grid(1, 1, [](float, float) { return 0.0f; }), {normals[0]}, nullptr);
    EXPECT_TRUE(shortNormals.getNormalList().empty());
    expectVector(shortNormals.getNormalEntry(0, 0), 0, 0, 0, "no normal list");
}

TEST_F(MeshTest, CellNormals) {
    auto list = grid(1, 1, [](float, float) { return 0.0f; });
    CGLESMesh flat(1, 1, list, {}, nullptr);
    GLKVector3 n;
    // The third argument picks the triangle within the cell, 0 or 1.
    ASSERT_TRUE(flat.getMeshCellNormal(0, 0, 0, &n));
    expectVector(n, 0, 1, 0, "flat triangle 0");
    ASSERT_TRUE(flat.getMeshCellNormal(0, 0, 1, &n));
    expectVector(n, 0, 1, 0, "flat triangle 1");
    EXPECT_FALSE(flat.getMeshCellNormal(1, 0, 0, &n));
    expectVector(n, 0, 1, 0, "invalid cell");

    // The first triangle, V00, V01 and V10, loses an edge this way. The second one still has an
    // area, so one half of a cell can fail while the other has a normal.
    list[2] = list[0]; // V01 onto V00
    CGLESMesh pinched(1, 1, list, {}, nullptr);
    EXPECT_FALSE(pinched.getMeshCellNormal(0, 0, 0, &n));
    expectVector(n, 0, 1, 0, "zero-length edge");
    ASSERT_TRUE(pinched.getMeshCellNormal(0, 0, 1, &n));
    EXPECT_GT(n.y, 0.0f);

    // Three corners on one line: no area.
    std::vector<GLKVector3> line = {GLKVector3Make(0, 0, 0), GLKVector3Make(1, 0, 0), GLKVector3Make(2, 0, 0),
                                    GLKVector3Make(3, 0, 0)};
    CGLESMesh flatLine(1, 1, line, {}, nullptr);
    EXPECT_FALSE(flatLine.getMeshCellNormal(0, 0, 0, &n));
    expectVector(n, 0, 0, 0, "zero area");
}

TEST_F(MeshTest, HiddenCellsAreNotDrawnButStillAnswerHeights) {
    // Row 0 is at height 0 and row 1 at height 1, so halfway along z the height is 0.5 in both
    // cells.
    const std::vector<float> heights = {0, 0, 0, 1, 1, 1};
    auto *mesh = new CGLESHeightMesh("hidden", 2, 1, &heights, false, GLKVector3Make(2, 1, 1), GLKVector3Make(0, 0, 0),
                                     GLKVector2Make(1, 1));
    EXPECT_EQ(filled(mesh).size(), 12u);
    CGLESMesh *grid = mesh->getMesh();
    EXPECT_TRUE(grid->setCellHidden(0, 0, true));
    EXPECT_EQ(grid->getCellFlag(0, 0, 0), CGLESMesh::CELL_HIDDEN);
    EXPECT_TRUE(grid->setCellHidden(5, 5, true)); // nothing stored for an invalid cell
    // The last argument is the value to return when the cell has no flag.
    EXPECT_EQ(grid->getCellFlag(5, 5, -1), -1);
    // An invalid cell is refused here with false, while setCellHidden above returns true for one.
    EXPECT_FALSE(grid->setCellFlag(2, 0, 1));
    EXPECT_NEAR(grid->getVertexHeight(-0.5f, 0.0f), 0.5f, 1e-5);

    // The buffer shows the change once it is filled again.
    CGLESVertexBufferManager::ReleaseAllVertexBuffers(false);
    // The buffer has to be gone before this call, because restoring with a live buffer would queue
    // it without filling a new one.
    mesh->restoreVertexBuffer();
    const auto &list = filled(mesh);
    ASSERT_EQ(list.size(), 6u);
    EXPECT_NEAR(list[0].position[0], 0.0f, 1e-6); // only the second cell is left

    grid->clearCellFlags();
    EXPECT_EQ(grid->getCellFlag(0, 0, 7), 7);
}

TEST_F(MeshTest, SubMeshesJoinTheirNeighboursWithoutCracks) {
    // A 2 x 2 grid with uneven heights; the cell (1, 0) is refined 4 x 4.
    const std::vector<float> heights = {0, 1, 3, 2, 0, 1, 1, 2, 0};
    auto *mesh = new CGLESHeightMesh("refined", 2, 2, &heights, false, GLKVector3Make(4, 1, 4), GLKVector3Make(0, 0, 0),
                                     GLKVector2Make(1, 1));
    CGLESMesh *top = mesh->getMesh();
    // The cell is cut into 4 x 4 finer ones. It can be refined once; a second attempt, a cell
    // outside the grid and hiding a refined cell are refused.
    ASSERT_TRUE(mesh->createSubMesh(1, 0, 4, {}));
    EXPECT_FALSE(mesh->createSubMesh(1, 0, 2, {}));
    EXPECT_FALSE(mesh->createSubMesh(2, 0, 2, {}));
    EXPECT_FALSE(top->setCellHidden(1, 0, true));
    CGLESMesh *sub = top->findSubMesh(1, 0);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->getParent(), top);
    EXPECT_EQ(sub->getDepth(), 1);
    EXPECT_EQ(sub->getTopMesh(), top);
    EXPECT_EQ(sub->getColumnCount(), 4);

    GLKVector3 corner[4];
    ASSERT_TRUE(top->getMeshCellVertices(1, 0, corner)); // V00, V01, V11, V10
    const GLKVector3 v00 = corner[0], v01 = corner[1], v11 = corner[2], v10 = corner[3];
    expectVector(top->getVertexEntry(1, 0), v00.x, v00.y, v00.z, "entry of a refined cell");
    // The cross product is zero when p lies on the line through a and b. Its length is the
    // distance from that line times the length of ab.
    auto onSegment = [](GLKVector3 p, GLKVector3 a, GLKVector3 b) {
        GLKVector3 ab = GLKVector3Subtract(b, a), ap = GLKVector3Subtract(p, a);
        return GLKVector3Length(GLKVector3CrossProduct(ab, ap)) < 1e-4f;
    };
    for (int i = 0; i <= 4; i++) {
        for (int j = 0; j <= 4; j++) {
            const GLKVector3 p = sub->getMeshVertexPosition(j, i);
            const std::string at = std::to_string(j) + "," + std::to_string(i);
            // The unrefined neighbours draw one straight edge from corner to corner. A fine border
            // vertex off that edge, even slightly, would open a gap, so the four borders are
            // checked against the coarse cell's sides.
            if (j == 0) {
                EXPECT_TRUE(onSegment(p, v00, v01)) << at;
            }
            if (j == 4) {
                EXPECT_TRUE(onSegment(p, v10, v11)) << at;
            }
            if (i == 0) {
                EXPECT_TRUE(onSegment(p, v00, v10)) << at;
            }
            if (i == 4) {
                EXPECT_TRUE(onSegment(p, v01, v11)) << at;
            }
            if (i > 0 && i < 4 && j > 0 && j < 4) {
                EXPECT_NEAR(p.y, top->getVertexHeight(p.x, p.z), 1e-5) << at; // on the coarse surface
            }
        }
    }
    expectVector(sub->getMeshVertexPosition(4, 4), v11.x, v11.y, v11.z, "V11");

    // The buffer: three coarse cells and sixteen fine ones; the fine corners
    // carry the texture coordinates of the coarse cell's corners.
    CGLESVertexBufferManager::ReleaseAllVertexBuffers(false);
    mesh->restoreVertexBuffer();
    const auto &list = filled(mesh);
    // 3 coarse cells and 16 fine ones at 6 vertices each: 18 + 96 = 114.
    ASSERT_EQ(list.size(), 6u * 3u + 6u * 16u);
    const MeshVertex &fineFirst = list[6]; // cell (0, 0) first, then the fine cells of (1, 0)
    EXPECT_NEAR(fineFirst.position[0], v00.x, 1e-5);
    EXPECT_NEAR(fineFirst.texcoord[0], 0.5f, 1e-5);
    EXPECT_NEAR(fineFirst.texcoord[1], 0.0f, 1e-5);
    const MeshVertex &fineLast = list[6 + 6 * 16 - 1]; // V11 of the last fine cell
    EXPECT_NEAR(fineLast.position[0], v11.x, 1e-5);
    EXPECT_NEAR(fineLast.texcoord[0], 1.0f, 1e-5);
    EXPECT_NEAR(fineLast.texcoord[1], 0.5f, 1e-5);

    // A sub mesh handed in from outside; refused where one exists already.
    auto *extra = new CGLESMesh(1, 1, grid(1, 1, [](float, float) { return 0.0f; }), {}, nullptr);
    EXPECT_FALSE(mesh->addSubMesh(1, 0, extra));
    EXPECT_TRUE(mesh->addSubMesh(0, 1, extra));
    EXPECT_EQ(extra->getDepth(), 1);
    EXPECT_FALSE(top->addSubMesh(1, 1, extra));   // owned by cell (0, 1) already
    // Accepting the parent or the mesh itself would close a loop, and walking up to the top mesh
    // or down through the cells would then not end.
    EXPECT_FALSE(extra->addSubMesh(0, 0, top));   // its own parent
    EXPECT_FALSE(extra->addSubMesh(0, 0, extra)); // itself
    EXPECT_EQ(top->findSubMesh(1, 1), nullptr);
    EXPECT_TRUE(top->removeSubMesh(1, 0));
    EXPECT_FALSE(top->removeSubMesh(1, 0));
    top->clearSubMeshes();
    EXPECT_EQ(top->findSubMesh(0, 1), nullptr);
}

TEST_F(MeshTest, GridsOfTheWrongLengthAreRefused) {
    // 2 x 2 cells need 9 heights. The geometry object is still created but has no mesh, so getMesh
    // must be checked before use.
    const std::vector<float> tooFew = {0, 1, 2};
    auto *broken = new CGLESHeightMesh("broken", 2, 2, &tooFew, false, GLKVector3Make(1, 1, 1), GLKVector3Make(0, 0, 0),
                                       GLKVector2Make(1, 1));
    EXPECT_EQ(broken->getMesh(), nullptr);
    EXPECT_TRUE(filled(broken).empty());
    EXPECT_FALSE(broken->createSubMesh(0, 0, 2, {}));

    const auto positions = grid(2, 1, [](float x, float) { return x; });
    std::vector<GLKVector3> normals(positions.size(), GLKVector3Make(0, 1, 0));
    // This constructor takes finished positions and leaves them where they are: x runs from 0 to
    // 2, not around the origin. The normals point straight up although the surface slopes, which
    // tells given normals from estimated ones.
    auto *surface =
        new CGLESHeightMesh("surface", 2, 1, positions, normals, GLKVector3Make(2, 1, 1), GLKVector2Make(1, 1), false);
    ASSERT_NE(surface->getMesh(), nullptr);
    EXPECT_EQ(filled(surface).size(), 12u);
    EXPECT_EQ(filled(surface)[0].normal[1], 1.0f); // the given normals
    // The new list has 4 entries instead of 6. It is checked before the old mesh is given up, so a
    // refusal changes nothing.
    EXPECT_FALSE(surface->resetMesh(grid(1, 1, [](float, float) { return 0.0f; }), {}));
    EXPECT_NEAR(surface->getMesh()->getVertexHeight(2, 0), 2.0f, 1e-5); // old grid kept
    // An accepted reset replaces the normals as well: passing none drops the ones given at
    // construction.
    ASSERT_TRUE(surface->resetMesh(grid(2, 1, [](float, float) { return 5.0f; }), {}));
    EXPECT_NEAR(surface->getMesh()->getVertexHeight(2, 0), 5.0f, 1e-5);
    EXPECT_TRUE(surface->getMesh()->getNormalList().empty());
}
