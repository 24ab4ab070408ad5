#include "geometry/CGLESGeometry.h"
#include "geometry/CGLESPlaneMesh.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2World.h"
#include "GLTestFixture.h"
#include "SceneDrawTestUtil.h"

#include <cstdlib>
#include <vector>

namespace {

class GLES2WorldGLTest : public GLTest {
protected:
    void TearDown() override {
        CGLESGeometry::destroyAllGeometry();
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        GLTest::TearDown();
    }
};

// How many pixels of the bound target have about this colour.
int countColour(int size, int r, int g, int b) {
    std::vector<uint8_t> pixels(size * size * 4);
    glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    int count = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        if (std::abs(pixels[i] - r) < 8 && std::abs(pixels[i + 1] - g) < 8 && std::abs(pixels[i + 2] - b) < 8) {
            count++;
        }
    }
    return count;
}

} // namespace

TEST_F(GLES2WorldGLTest, DebugPlaneShowsASectionInTheColourOfItsQuadrant) {
    constexpr int kSize = 32;
    GLTestTarget target(kSize, kSize);
    ASSERT_TRUE(target.isComplete());
    beginFlatDrawing(false);
    GLES2 *gl = GLES2::getInstance();
    GLES2World world;
    GLES2World::NodeSection section(&world, -1, 0); // centre (-15, 0, 15)
    GLES2Node node;
    section.addNode(&node);
    // Seen from above: x to the right, z downwards.
    gl->ortho(-20, 20, -20, 20, -100, 100);
    gl->setViewMatrix(GLKMatrix4MakeLookAt(-15, 10, 15, -15, 0, 15, 0, 0, -1));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    section.drawDebugPlane(true);
    EXPECT_EQ(CGLESGeometry::findNameGeometry("nodeSection_planeMesh_30.000000_3"), nullptr);
    section.drawDebugPlane(false);
    CGLESGeometry *mesh = CGLESGeometry::findNameGeometry("nodeSection_planeMesh_30.000000_3");
    ASSERT_NE(mesh, nullptr);
    EXPECT_NE(dynamic_cast<CGLESPlaneMesh *>(mesh), nullptr);
    // ix < 0, iz >= 0 with different parities: (0.5, 0, 1).
    EXPECT_GT(countColour(kSize, 128, 0, 255), 10);

    // An empty section is drawn black; the same mesh is used again.
    glClear(GL_COLOR_BUFFER_BIT);
    section.removeNode(&node);
    section.drawDebugPlane(false);
    EXPECT_EQ(CGLESGeometry::findNameGeometry("nodeSection_planeMesh_30.000000_3"), mesh);
    EXPECT_EQ(countColour(kSize, 128, 0, 255), 0);
}
