#include "core/CGLESFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "core/CGLESVertexBufferManager.h"
#include "geometry/CGLESGeometry.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2World.h"
#include "support/GLTestFixture.h"
#include "support/LogCapture.h"
#include "render/RendererTestScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace gles2_renderer_deferred_gl_test {

using namespace renderertest;

namespace {

constexpr int kDeferred = 1 << 3 | 1 << 5 | 1 << 6;

class GLES2RendererDeferredGLTest : public RendererSceneGLTest {
protected:
    // A renderer with the flags, emission and background, and two frames drawn.
    void drawWith(GLES2Renderer &renderer, GLES2World &world, int flags, bool emission = false) {
        // A black background: the night glow would carry blue onto the slab.
        renderer.setBackgroundColor(0, 0, 0, 1);
        renderer.setRenderFlags(flags);
        ASSERT_TRUE(renderer.setupGL(kSize, kSize));
        renderer.setMaterialEmission(emission);
        drawFrame(renderer, world, *_target);
        drawFrame(renderer, world, *_target);
    }

    // Every pixel of a frame buffer's colour texture, top row first.
    static std::vector<uint8_t> pixels(CGLESFrameBuffer *frameBuffer) {
        int width = 0, height = 0, bytesPerPixel = 0;
        std::string bytes;
        if (frameBuffer == nullptr || !frameBuffer->readFrameBuffer(&width, &height, &bytesPerPixel, bytes)) {
            return {};
        }
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    // Sum of the channels of a display pixel at a world point.
    static int brightnessAt(GLES2Renderer &renderer, GLKVector3 point, int id = eFBOType_display, int size = kSize) {
        auto at = pixelOf(renderer, point, size);
        std::vector<int> p = frameBufferPixel(renderer.findFrameBuffer(id), at.first, at.second);
        return p.empty() ? -1 : p[0] + p[1] + p[2];
    }
};

// A white ground slab with its top at y = 0.
void addGround(GLES2World &world) {
    addBox(world, GLKVector3Make(0, -0.5f, 0), GLKVector3Make(100, 1, 100), GLKVector3Make(1, 1, 1));
}

} // namespace

TEST_F(GLES2RendererDeferredGLTest, CompositionOfDiffuseAndMaterialMatchesTheForwardPicture) {
    TestWorld world;
    setUpRedBoxWorld(world);
    GLES2Renderer forward;
    drawWith(forward, world, 0);
    std::vector<uint8_t> expected = pixels(forward.findFrameBuffer(eFBOType_display));
    GLES2Renderer deferred;
    drawWith(deferred, world, kDeferred);
    std::vector<const char *> passes;
    deferred.getPassClassNames(passes);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_STREQ(passes[0], "GLES2RendererGBufferPass");
    std::vector<uint8_t> actual = pixels(deferred.findFrameBuffer(eFBOType_display));
    ASSERT_EQ(actual.size(), expected.size());
    ASSERT_FALSE(actual.empty());
    int worst = 0;
    for (size_t i = 0; i < actual.size(); i++) {
        worst = std::max(worst, std::abs((int)actual[i] - (int)expected[i]));
    }
    EXPECT_LE(worst, 3);
    EXPECT_TRUE(isRed(frameBufferPixel(deferred.findFrameBuffer(eFBOType_display), kSize / 2, kSize / 2)));
}

TEST_F(GLES2RendererDeferredGLTest, EveryPassRunsWithAllFlagsOn) {
    TestWorld world;
    setUpRedBoxWorld(world);
    addGround(world);
    GLES2Renderer renderer;
    renderer.setStencilPassEnabled(true);
    LogCapture::Start();
    drawWith(renderer, world, 0x7FF, true);
    std::string out = LogCapture::Stop();
    EXPECT_EQ(out.find("==Error excuteRendererPass"), std::string::npos) << out;
    std::vector<const char *> passes;
    renderer.getPassClassNames(passes);
    EXPECT_EQ(passes.size(), 9u);
    for (int id : {1, 2, 3, 5, 6, 7, 8, 9, 10}) {
        EXPECT_NE(renderer.findFrameBuffer(id), nullptr) << id;
    }
}

// Every flag 0-10 for two frames, by two renderers one after the other (the
// first one stays): every pass gives back the texture units it bound, so the
// later passes and filters, and the next renderer's, still find free units.
TEST_F(GLES2RendererDeferredGLTest, EveryFlagDrawsTwoFramesWithoutAnErrorLine) {
    TestWorld world;
    setUpRedBoxWorld(world);
    addGround(world);
    GLES2Renderer first;
    GLES2Renderer second;
    LogCapture::Start();
    for (GLES2Renderer *renderer : {&first, &second}) {
        renderer->setStencilPassEnabled(true);
        drawWith(*renderer, world, 0x7FF, true);
    }
    std::string out = LogCapture::Stop();
    EXPECT_EQ(out.find("==Error"), std::string::npos) << out;
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // Between frames no unit above 0 is held.
    for (int unit = 1; unit < 8; unit++) {
        EXPECT_EQ(CGLESTexture::GetBindTexture(unit), nullptr) << unit;
    }
    // The picture still holds the lit red box at the middle.
    EXPECT_TRUE(isRed(frameBufferPixel(second.findFrameBuffer(eFBOType_display), kSize / 2, kSize / 2)));
}

TEST_F(GLES2RendererDeferredGLTest, PointLightBrightensTheGroundUnderItOnlyWithEmission) {
    TestWorld world;
    setUpWorld(world);
    world.ensureDefaultLight(true);
    addGround(world);
    GLES2Node *ground = world.getRootNode()->getChildren().back();
    GLES2LightNode *lamp = GLES2LightNode::createPointLight(ground, 0, GLKVector3Make(0, 4, 0), GLKVector3Make(1, 1, 1),
                                                            GLKVector3Make(1, 1, 1), GLKVector3Make(0, 0, 0), 3.0f);
    ground->addLight(lamp);
    ASSERT_EQ(lamp->getLightId(), 1);
    for (bool emission : {true, false}) {
        GLES2Renderer renderer;
        drawWith(renderer, world, kDeferred | 1 << 8, emission);
        CGLESFrameBuffer *light = renderer.findFrameBuffer(eFBOType_light);
        ASSERT_NE(light, nullptr);
        // The glow is drawn by day as by night.
        EXPECT_NE(renderer.findFrameBuffer(eFBOType_emission), nullptr);
        int under = brightnessAt(renderer, GLKVector3Make(0, 0, 0), eFBOType_light);
        int far = brightnessAt(renderer, GLKVector3Make(30, 0, 30), eFBOType_light);
        if (emission) {
            EXPECT_GT(under, 150);
            EXPECT_EQ(far, 0);
        } else {
            std::vector<uint8_t> all = pixels(light);
            ASSERT_FALSE(all.empty());
            EXPECT_EQ(*std::max_element(all.begin(), all.end()), 0);
        }
    }
}

// A G-buffer's albedo, position and normal are written only in a frame where
// something reads them (ambient occlusion and depth of field the position
// and normal, the lamps at night both, the final pass the albedo in place of
// the lit colour, the debug views all): by day the frame is the same without them.
TEST_F(GLES2RendererDeferredGLTest, TexturesAreWrittenOnlyWhileSomethingReadsThem) {
    struct Case {
        const char *name;
        int flags;
        bool emission;
        bool albedo;
        bool geometry;
    };
    const Case cases[] = {
        {"Day", kDeferred | 1 << 8, false, false, false},
        {"Night", kDeferred | 1 << 8, true, true, true},
        {"DayWithOcclusion", kDeferred | 1 << 8 | 1 << 4, false, false, true},
        {"DayWithDepthOfField", kDeferred | 1 << 8 | 1 << 7, false, false, true},
        {"DayWithoutLitColour", (kDeferred & ~(1 << 5)) | 1 << 8, false, true, false},
        {"DayWithDebugViews", kDeferred | 1 << 8 | 1 << 2, false, true, true},
    };
    TestWorld world;
    setUpRedBoxWorld(world);
    std::vector<uint8_t> day, dayWithDebugViews;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GLES2Renderer renderer;
        drawWith(renderer, world, c.flags, c.emission);
        CGLESFrameBuffer *gbuffer = renderer.findFrameBuffer(eFBOType_gbuffer);
        ASSERT_NE(gbuffer, nullptr);
        GLint buffers[4] = {0, 0, 0, 0};
        {
            CGLESSaveRestoreFrameBuffer scope(gbuffer);
            for (int i = 0; i < 4; i++) glGetIntegerv(GL_DRAW_BUFFER0 + i, &buffers[i]);
        }
        EXPECT_EQ(buffers[0], c.albedo ? GL_COLOR_ATTACHMENT0 : GL_NONE);
        EXPECT_EQ(buffers[1], c.geometry ? GL_COLOR_ATTACHMENT1 : GL_NONE);
        EXPECT_EQ(buffers[2], c.geometry ? GL_COLOR_ATTACHMENT2 : GL_NONE);
        EXPECT_EQ(buffers[3], GL_COLOR_ATTACHMENT3);
        if (std::string(c.name) == "Day") day = pixels(renderer.findFrameBuffer(eFBOType_display));
        if (std::string(c.name) == "DayWithDebugViews") {
            dayWithDebugViews = pixels(renderer.findFrameBuffer(eFBOType_display));
        }
    }
    ASSERT_FALSE(day.empty());
    EXPECT_TRUE(day == dayWithDebugViews);
}

// At night a lamp lights a grey slab alike both ways: forward, the slab's
// colour takes every light once; deferred, the G-buffer's lit colour takes the
// main light and the light pass adds the lamp tinted by the albedo, which is
// that same colour. (The slab is small and the lamp high, so that the forward
// program's per-vertex light matches the light pass's per-pixel light.)
TEST_F(GLES2RendererDeferredGLTest, LampLightsAGreySlabAlikeForwardAndDeferred) {
    TestWorld world;
    setUpWorld(world);
    world.ensureDefaultLight(true);
    addBox(world, GLKVector3Make(0, -0.5f, 0), GLKVector3Make(10, 1, 10), GLKVector3Make(0.4f, 0.4f, 0.4f));
    GLES2Node *slab = world.getRootNode()->getChildren().back();
    GLES2LightNode *lamp = GLES2LightNode::createPointLight(slab, 0, GLKVector3Make(0, 40, 0), GLKVector3Make(1, 1, 1),
                                                            GLKVector3Make(1, 1, 1), GLKVector3Make(0, 0, 0), 100.0f);
    slab->addLight(lamp);
    // The lights reach the GL state as the world updates, after the renderer's set-up.
    auto draw = [&](GLES2Renderer &renderer, int flags, bool night) {
        // A black background: the night glow would carry blue onto the slab.
        renderer.setBackgroundColor(0, 0, 0, 1);
        renderer.setRenderFlags(flags);
        ASSERT_TRUE(renderer.setupGL(kSize, kSize));
        renderer.setMaterialEmission(night);
        world.update(nullptr, 0.016f);
        drawFrame(renderer, world, *_target);
        drawFrame(renderer, world, *_target);
    };
    GLES2Renderer forward, deferred, day;
    draw(forward, 0, true);
    draw(deferred, kDeferred | 1 << 8, true);
    draw(day, 0, false);
    for (GLKVector3 point : {GLKVector3Make(0, 0, 0), GLKVector3Make(2, 0, 1)}) {
        SCOPED_TRACE(point.x);
        EXPECT_NEAR(brightnessAt(deferred, point), brightnessAt(forward, point), 9);
        EXPECT_GT(brightnessAt(forward, point), brightnessAt(day, point) + 60) << "the lamp lights the slab";
    }
}

TEST_F(GLES2RendererDeferredGLTest, OcclusionDarkensTheCreaseWhereABoxMeetsTheGround) {
    // The filter's sample kernel comes from rand(): the same kernel whatever ran before.
    std::srand(1);
    TestWorld world;
    setUpWorld(world);
    addGround(world);
    addBox(world, GLKVector3Make(0, 10, 0), GLKVector3Make(20, 20, 20), GLKVector3Make(1, 1, 1));
    const GLKVector3 crease = GLKVector3Make(0, 0, 10.8f);
    const GLKVector3 open = GLKVector3Make(-35, 0, 30);
    GLES2Renderer plain;
    drawWith(plain, world, kDeferred);
    GLES2Renderer occluded;
    drawWith(occluded, world, kDeferred | 1 << 4);
    ASSERT_NE(occluded.findFrameBuffer(eFBOType_ssao), nullptr);
    EXPECT_LT(brightnessAt(occluded, crease), brightnessAt(plain, crease) - 40);
    EXPECT_NEAR(brightnessAt(occluded, open), brightnessAt(plain, open), 6);
}

TEST_F(GLES2RendererDeferredGLTest, DepthOfFieldKeepsTheTargetSharpAndBlursABoxFarFromTheFocus) {
    TestWorld world;
    setUpWorld(world);
    addBox(world, GLKVector3Make(0, 0, 0), GLKVector3Make(16, 16, 16), GLKVector3Make(1, 0, 0));
    addBox(world, GLKVector3Make(-20, 40, 40), GLKVector3Make(8, 8, 8), GLKVector3Make(0, 1, 0));
    GLES2Renderer sharp;
    drawWith(sharp, world, kDeferred);
    GLES2Renderer focused;
    drawWith(focused, world, kDeferred | 1 << 7);
    // The change the filter makes in a window around each box.
    auto change = [&](GLKVector3 centre) {
        auto at = pixelOf(sharp, centre);
        int total = 0;
        for (int y = at.second - 8; y <= at.second + 8; y++) {
            for (int x = at.first - 8; x <= at.first + 8; x++) {
                if (x < 0 || y < 0 || x >= kSize || y >= kSize) {
                    continue;
                }
                std::vector<int> a = frameBufferPixel(sharp.findFrameBuffer(eFBOType_display), x, y);
                std::vector<int> b = frameBufferPixel(focused.findFrameBuffer(eFBOType_display), x, y);
                for (int i = 0; i < 3; i++) {
                    total += std::abs(a[i] - b[i]);
                }
            }
        }
        return total;
    };
    int target = change(GLKVector3Make(0, 0, 0));
    // The second box lies some 57 units before the focused target, toward the eye.
    int far = change(GLKVector3Make(-20, 40, 40));
    EXPECT_LT(target, 300);
    EXPECT_GT(far, 1000);
    EXPECT_GT(far, 5 * target);
}

TEST_F(GLES2RendererDeferredGLTest, WaterReflectionShowsOnlyWhatLiesAboveTheWater) {
    TestWorld world;
    setUpWorld(world);
    addBox(world, GLKVector3Make(-12, 8, 0), GLKVector3Make(10, 10, 10), GLKVector3Make(1, 0, 0));
    addBox(world, GLKVector3Make(12, -8, 0), GLKVector3Make(10, 10, 10), GLKVector3Make(0, 1, 0));
    GLES2Renderer renderer;
    drawWith(renderer, world, 1 << 10);
    std::vector<uint8_t> reflection = pixels(renderer.findFrameBuffer(eFBOType_reflect));
    ASSERT_FALSE(reflection.empty());
    int red = 0, green = 0;
    for (size_t i = 0; i + 2 < reflection.size(); i += 3) {
        int r = reflection[i], g = reflection[i + 1], b = reflection[i + 2];
        red += r > 120 && g < 40 && b < 40 ? 1 : 0;
        green += g > 120 && r < 40 && b < 40 ? 1 : 0;
    }
    EXPECT_GT(red, 4);
    EXPECT_EQ(green, 0);
}

} // namespace gles2_renderer_deferred_gl_test
