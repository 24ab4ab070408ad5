/*
 * Checks that geometry shapes upload and draw properly against the live GL context that the GLTest
 * base sets up. One test queries the vertex buffers of several shapes after upload. The other
 * draws a rectangle into a small offscreen target and judges it by the pixels read back. The tests
 * create shapes without deleting them and leave the cleanup to the fixture's TearDown.
 */
#include "support/GLTestFixture.h"
#include "support/GLTestProgram.h"

#include "geometry/CGLESBoundaryBox.h"
#include "geometry/CGLESCube.h"
#include "geometry/CGLESHeightMesh.h"
#include "geometry/CGLESRect2D.h"
#include "core/CGLESVertexBufferManager.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

class GeometryGLTest : public GLTest {
protected:
    void TearDown() override {
        // Geometry goes first, then the vertex buffers, and both before the base fixture takes
        // down its own state.
        CGLESGeometry::destroyAllGeometry();
        CGLESVertexBufferManager::ReleaseAllVertexBuffers(false);
        GLTest::TearDown();
    }

    // Shows the texture coordinate as red and green.
    static GLuint texcoordProgram() {
        // Locations 0 and 2 have to match the ones the geometry feeds when it draws. The shader
        // writes 0 to blue, which the drawing test relies on.
        return BuildTestProgram(
            "#version 150\nin vec3 a_position; in vec2 a_texcoord; out vec2 uv;\n"
            "void main() { uv = a_texcoord; gl_Position = vec4(a_position, 1.0); }\n",
            "#version 150\nin vec2 uv; out vec4 colour;\nvoid main() { colour = vec4(uv, 0.0, 1.0); }\n",
            {{0, "a_position"}, {2, "a_texcoord"}});
    }
};

} // namespace

TEST_F(GeometryGLTest, ShapesUploadOnTheGLThreadAndKeepTheirVertices) {
    CGLESCube *cube = CGLESCube::getStandardGeometry();
    CGLESVertexBuffer *buffer = cube->getVertexBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(buffer->isValidVBO());
    // The list is empty after upload, so the vertices are read back through getVertexBufferMem
    // instead.
    EXPECT_TRUE(buffer->getVertexList().empty());
    int64_t count = 0;
    uint64_t bytes = 0;
    auto *mem = static_cast<CGLESVertexBuffer::Vertex *>(buffer->getVertexBufferMem(&count, &bytes));
    ASSERT_NE(mem, nullptr);
    // 6 faces of 2 triangles, 3 vertices each.
    EXPECT_EQ(count, 36);
    // Face 0 (+z): v is level along its top edge and u grows toward +x.
    EXPECT_FLOAT_EQ(mem[0].tangent[0], 1.0f);
    GLKVector3 centre;
    float radius = 0;
    buffer->getBoundingSphere(&centre, &radius);
    // Half the diagonal of a cube of side 1: sqrt(3 * 0.5 * 0.5).
    EXPECT_NEAR(radius, std::sqrt(0.75f), 1e-6);

    // One cell has four corner heights, and its two triangles give the 6 vertices expected below.
    const std::vector<float> heights = {0, 0, 0, 1};
    auto *mesh = new CGLESHeightMesh("gl_hill", 1, 1, &heights, false, GLKVector3Make(2, 1, 2), GLKVector3Make(0, 0, 0),
                                     GLKVector2Make(1, 1));
    int mode = 0;
    int64_t first = -1, n = 0;
    ASSERT_TRUE(mesh->getVertexBuffer()->getRangeInfo("height_mesh", &mode, &first, &n));
    EXPECT_EQ(n, 6);

    CGLESBoundaryBox *box = CGLESBoundaryBox::getStandardGeometry();
    EXPECT_TRUE(box->getVertexBuffer()->getRangeInfo("boundary_box", &mode, &first, &n));
    EXPECT_EQ(mode, GL_LINES);
    // 12 edges with 2 ends each.
    EXPECT_EQ(n, 24);
}

TEST_F(GeometryGLTest, StandardRectangleCoversTheViewWithVDownwards) {
    GLTestTarget target(8, 8);
    ASSERT_TRUE(target.isComplete());
    GLuint program = texcoordProgram();
    glUseProgram(program);
    // Clearing to blue makes an uncovered pixel show, since the shader's own blue is 0.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    auto *rect = new CGLESRect2D(false, GLKVector2Make(1, 1));
    rect->draw();
    // Pixel rows count up from the bottom, so row 7 is the top. Coordinates are sampled at pixel
    // centres: 0.5 / 8 gives about 16 of 255 and 7.5 / 8 about 239, hence the limits of 32 and
    // 223.
    const auto topLeft = target.pixel(0, 7), bottomRight = target.pixel(7, 0);
    EXPECT_LT(topLeft[0], 32); // u = 0 at the left
    EXPECT_LT(topLeft[1], 32); // v = 0 at the top
    EXPECT_GT(bottomRight[0], 223);
    EXPECT_GT(bottomRight[1], 223);
    EXPECT_EQ(topLeft[2], 0); // covered: the clear colour is gone
    EXPECT_EQ(bottomRight[2], 0);
    glUseProgram(0);
    glDeleteProgram(program);
}
