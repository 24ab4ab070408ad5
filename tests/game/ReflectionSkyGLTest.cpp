// The sky in the water's reflection: drawn only where the water reads the
// mirrored picture, not over the whole part of it the water's bound takes.
#include "game/GameFacadeFixture.h"
#include "game/TerrainTestUtil.h"

#include "core/CGLESFrameBuffer.h"
#include "game/render/GameAppBPRenderer.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "render/GLES2RendererPass.h"
#include "support/ScratchFolder.h"
#include "support/TestPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace reflection_sky_gl_test {

namespace {

// Height values: 0 lies 10 under the water (at -1), 50 just under the
// mirror plane y = 0 yet above the waves.
constexpr int kPond = 0;
constexpr int kShore = 50;

class ReflectionSky : public terraintest::VtfTerrainFacadeTest {
protected:
    ScratchFolder _scratch;
};

} // namespace

// Two ponds in opposite quarters of the ground (far left and near right):
// the water's bound takes in the whole picture, yet the water reads the
// mirrored picture only about the two ponds. The shore lies under the
// mirror plane, so the sky is all the reflection holds.
TEST_F(ReflectionSky, TheSkyIsDrawnOnlyWhereTheWaterReadsIt) {
    const std::string path = terraintest::writeHeightPng(_scratch, "two ponds.png", 256, [](int column, int row) {
        const bool farLeft = column < 128 && row >= 128;
        const bool nearRight = column >= 128 && row < 128;
        return farLeft || nearRight ? kPond : kShore;
    });
    ASSERT_TRUE(terrain()->loadHeightImage(path.c_str()));
    frameAfter(0.02);
    frameAfter(0.02);
    GameAppBPRenderer *r = renderer();
    r->setAutoRotate(false);
    // Nothing drawn reads as magenta: the sky never is.
    r->setBackgroundColor(1.0f, 0.0f, 1.0f, 1.0f);
    GLES2RendererCamera camera = r->getCamera();
    camera.eye = GLKVector3Make(0, 120, 120);
    camera.direction = GLKVector3Normalize(GLKVector3Make(0, -120, -120));
    camera.up = GLKVector3Make(0, 1, 0);
    r->setCamera(camera);
    frameAfter(0.02, true);
    r->setCamera(camera);
    GLES2RendererPass *pass = nullptr;
    for (size_t i = 0; i < r->getPassCount(); i++) {
        if (std::strcmp(r->getPass(i)->getClassName(), "GLES2RendererWaterReflectPass") == 0) pass = r->getPass(i);
    }
    ASSERT_NE(pass, nullptr);
    _target->bind();
    r->unbindAllFrameBufferTextures();
    ASSERT_TRUE(pass->render(r, world()));
    CGLESFrameBuffer *reflection = r->findFrameBuffer(eFBOType_reflect);
    ASSERT_NE(reflection, nullptr);
    const int width = reflection->getWidth();
    const int height = reflection->getHeight();
    std::vector<uint8_t> pixels((size_t)width * height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, reflection->getFrameBufferName());
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    _target->bind();
    WriteTestPicture("reflection_sky_two_ponds.png", pixels, width, height);

    // The water at a ground point reads the mirrored picture at the point's
    // own place in the camera's picture, upside down.
    GLKMatrix4 projection = GLKMatrix4Identity, view = GLKMatrix4Identity;
    ASSERT_TRUE(r->getProjectionMatrix(camera, projection));
    r->getViewMatrix(camera, view);
    const GLKMatrix4 projectionView = GLKMatrix4Multiply(projection, view);
    auto skyDrawnAt = [&](GLKVector3 point) {
        const GLKVector4 clip = GLKMatrix4MultiplyVector4(projectionView, GLKVector4MakeWithVector3(point, 1.0f));
        EXPECT_GT(clip.w, 0.0f);
        const int x = (int)((clip.x / clip.w + 1.0f) * 0.5f * (float)width);
        const int y = (int)((1.0f - (clip.y / clip.w + 1.0f) * 0.5f) * (float)height);
        EXPECT_TRUE(x >= 0 && x < width && y >= 0 && y < height) << x << ", " << y;
        const uint8_t *p = &pixels[((size_t)std::clamp(y, 0, height - 1) * width + std::clamp(x, 0, width - 1)) * 4];
        return !(p[0] == 255 && p[1] == 0 && p[2] == 255);
    };
    struct Case {
        const char *name;
        GLKVector3 point;
        bool sky;
    };
    const Case cases[] = {
        {"the far left pond", GLKVector3Make(-75, -1, -75), true},
        {"the near right pond", GLKVector3Make(50, -1, 50), true},
        {"the far right shore", GLKVector3Make(75, -1, -75), false},
        {"the near left shore", GLKVector3Make(-50, -1, 50), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(skyDrawnAt(c.point), c.sky) << c.name;
    }
    r->setBackgroundColor(0.0f, 0.0f, 0.0f, 1.0f);
}

} // namespace reflection_sky_gl_test
