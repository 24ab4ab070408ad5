/*
 * Draws the volume of a point light into a 16 x 16 target, once with the eye outside it and once
 * at its centre, and reads back the light's colour. Each pass also checks the GL state the draw
 * leaves behind. A directional light, which has no volume, must leave the target black.
 */
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2Node.h"
#include "render/GLES2Renderer.h"
#include "support/GLTestFixture.h"
#include "scene/SceneDrawTestUtil.h"

#include <vector>

namespace {

class GLES2LightNodeGLTest : public GLTest {
protected:
    void TearDown() override {
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        GLTest::TearDown();
    }
};

} // namespace

TEST_F(GLES2LightNodeGLTest, VolumeIsDrawnInTheLightsColourFromInsideAndOutside) {
    GLTestTarget target(16, 16);
    ASSERT_TRUE(target.isComplete());
    beginFlatDrawing(true);
    GLES2 *gl = GLES2::getInstance();
    // With culling on, a sphere seen from inside shows only back faces and would vanish unless the
    // draw allows for it. The winding check in the loop makes sure that GL_CCW is in force again
    // afterwards.
    gl->glEnable(GL_CULL_FACE);
    gl->glEnable(GL_DEPTH_TEST);

    GLES2Node node;
    // Distance 0.125: a volume of radius 0.5 about the origin.
    GLES2LightNode *light = GLES2LightNode::createPointLight(&node, 0, GLKVector3Make(0, 0, 0), GLKVector3Make(1, 1, 1),
                                                             GLKVector3Make(0, 1, 0), GLKVector3Make(0, 0, 0), 0.125f);
    // The radius is four times the distance: 4 x 0.125 = 0.5.
    ASSERT_FLOAT_EQ(light->getVolumeRadius(), 0.5f);
    GLES2Renderer renderer;
    GLES2RendererCamera camera = renderer.getDefaultCamera(GLES2ViewType::kOverview);
    camera.direction = GLKVector3Make(0, 0, -1);
    for (float eyeZ : {50.0f, 0.0f}) { // outside, then inside the volume
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        camera.eye = GLKVector3Make(0, 0, eyeZ);
        renderer.setCamera(camera);
        light->drawLightVolume(&renderer, nullptr);
        std::vector<uint8_t> middle = target.pixel(8, 8);
        EXPECT_GT(middle[1], 200) << eyeZ;
        EXPECT_LT(middle[0], 50) << eyeZ;
        EXPECT_LT(target.pixel(0, 0)[1], 50) << eyeZ;
        GLint winding = 0;
        glGetIntegerv(GL_FRONT_FACE, &winding);
        EXPECT_EQ(winding, GL_CCW);
        EXPECT_TRUE(gl->glIsEnabled(GL_LIGHTING));
        // The depth test was switched on before the loop, so the first pass must have turned it
        // off.
        EXPECT_FALSE(gl->glIsEnabled(GL_DEPTH_TEST));
    }
    // Directional lights have no volume and draw nothing.
    GLES2LightNode *sun = GLES2LightNode::createDirectionalLight(&node, 0, GLKVector3Make(1, 1, 1),
                                                                 GLKVector3Make(1, 1, 1), GLKVector3Make(1, 0, 0),
                                                                 GLKVector3Make(0, 0, 0), GLKVector3Make(-1, -1, -1));
    glClear(GL_COLOR_BUFFER_BIT);
    sun->drawLightVolume(&renderer, nullptr);
    // This light is red, so the red channel would show a stray draw.
    EXPECT_LT(target.pixel(8, 8)[0], 50);
    CGLESVertexBufferManager::ReleaseVertexBuffer(light->getVolumeName());
}
