/*
 * Draws small worlds through GLES2Renderer and checks the pictures, the frame buffers kept between
 * frames and the state left behind. Most tests set up a world, call setupGL and then drawFrame,
 * and read pixels from the display frame buffer (id 1), the shadow map (id 2) or the outer target
 * that the picture is shown in. Settings such as quality, flags and edit mode are given to the
 * renderer and take effect on frame buffers at a later update, pass set-up or draw. The GL version
 * string, the shadow mode and the current program are shared beyond one renderer, so tests that
 * change them put them back.
 */
#include "core/CGLESFrameBuffer.h"
#include "core/CGLESSaveRestoreFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "core/GLES2Capability.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "geometry/CGLESGeometry.h"
#include "render/GLES2Renderer.h"
#include "render/GLES2RendererForwardRenderingPass.h"
#include "render/GLES2ShadowCasterCache.h"
#include "render/GLES2ViewManager.h"
#include "scene/GLES2GeometryNode.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2World.h"
#include "support/GLTestFixture.h"
#include "support/LogCapture.h"
#include "render/RendererTestScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gles2_renderer_gl_test {

using namespace renderertest;

namespace {

class GLES2RendererGLTest : public GLTest {
protected:
    void TearDown() override {
        // The version string sits in a cache shared beyond this test, so it is restored even when
        // a failed assertion left the test before its own restore.
        GLES2Capability::SetString(GL_VERSION, _savedVersion.c_str());
        CGLESGeometry::destroyAllGeometry();
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        GLTest::TearDown();
    }

    // Reaches the GL 2 paths of the renderer through the capability cache.
    void pretendGL2() {
        // Saves the current string before replacing it. A second call without a restore in between
        // would save "2.1" as the real version, and the real one would be lost.
        _savedVersion = GLES2Capability::GetString(GL_VERSION);
        GLES2Capability::SetString(GL_VERSION, "2.1");
    }

    // Filled when the fixture is made, so that TearDown has a true value to write back in tests
    // that do not call pretendGL2.
    std::string _savedVersion = GLES2Capability::GetString(GL_VERSION);
};

} // namespace

TEST_F(GLES2RendererGLTest, RenderSizeFollowsTheBoundFrameBuffer) {
    GLES2Renderer renderer;
    // The view size is the answer while no frame buffer of the renderer's kind is bound; a bound
    // one takes its place.
    renderer.setViewSize(300, 200);
    auto expectSize = [&renderer](float width, float height) {
        GLKVector2 size = renderer.getRenderSize();
        EXPECT_EQ(size.x, width);
        EXPECT_EQ(size.y, height);
    };
    CGLESFrameBuffer outer(64, 32, 1, false);
    CGLESFrameBuffer inner(16, 8, 1, false);
    ASSERT_TRUE(CGLESFrameBuffer::IsValidFrameBuffer(&outer));
    ASSERT_TRUE(CGLESFrameBuffer::IsValidFrameBuffer(&inner));
    expectSize(300, 200);
    {
        CGLESSaveRestoreFrameBuffer outerScope(&outer);
        expectSize(64, 32);
        {
            CGLESSaveRestoreFrameBuffer innerScope(&inner);
            expectSize(16, 8);
        }
        // Leaving the inner scope must lead back to the outer buffer, not straight to the view
        // size, so the bindings have to nest like a stack.
        expectSize(64, 32);
    }
    expectSize(300, 200);
}

TEST_F(GLES2RendererGLTest, FrameBuffersFollowViewSizeAndQuality) {
    GLES2Renderer renderer;
    ASSERT_TRUE(renderer.setupGL(1000, 600));
    renderer.setDisplayQuality(1);
    // Drops sized buffers that may have been made before the quality changed, so that the sizes
    // below come from quality 1.
    renderer.releaseSizedFrameBuffers();
    struct Case {
        int id;
        int width, height, textures;
    };
    // Quality 1 scales the view by 0.75: 1000 by 600 becomes 750 by 450. Ids 9 and 10 take half of
    // that, 375 by 225, while ids 2 and 4 have fixed sizes that do not depend on the view.
    const Case cases[] = {{1, 750, 450, 1}, {2, 2048, 2048, 1}, {3, 750, 450, 4}, {4, 256, 256, 1}, {5, 750, 450, 1},
                          {6, 750, 450, 1}, {7, 750, 450, 1},   {8, 750, 450, 1}, {9, 375, 225, 1}, {10, 375, 225, 1}};
    for (const Case &c : cases) {
        CGLESFrameBuffer *frameBuffer = renderer.createFrameBuffer(c.id);
        ASSERT_NE(frameBuffer, nullptr) << c.id;
        EXPECT_TRUE(CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer)) << c.id;
        EXPECT_EQ(frameBuffer->getWidth(), c.width) << c.id;
        EXPECT_EQ(frameBuffer->getHeight(), c.height) << c.id;
        EXPECT_EQ(frameBuffer->getTextureCount(), c.textures) << c.id;
        EXPECT_EQ(renderer.createFrameBuffer(c.id), frameBuffer) << c.id; // kept, not made again
    }
    // Creating buffer 1 also hands its colour texture to the view manager, which shows it.
    EXPECT_EQ(GLES2ViewManager::getInstance()->getDisplayTexture(), renderer.findFrameBuffer(1)->getTexture(0));
    // Valid ids run from 1 to 10; the neighbours on both sides give null.
    EXPECT_EQ(renderer.createFrameBuffer(0), nullptr);
    EXPECT_EQ(renderer.createFrameBuffer(11), nullptr);

    renderer.releaseSizedFrameBuffers();
    for (int id = 1; id <= 10; id++) {
        // Ids 2 and 4 have fixed sizes and survive. Id 5 survives as well, although its size came
        // from the view.
        bool kept = id == 2 || id == 4 || id == 5;
        EXPECT_EQ(renderer.findFrameBuffer(id) != nullptr, kept) << id;
    }
    renderer.disposeAllFrameBuffers();
    EXPECT_EQ(renderer.findFrameBuffer(2), nullptr);
}

// A set-up again (every layout opened) at the same size keeps the sized
// buffers; a new view size or quality makes them again at the new size.
TEST_F(GLES2RendererGLTest, ASetUpKeepsSizedFrameBuffersThatStillFit) {
    struct Case {
        const char *name;
        int width, height, quality;
        bool kept;
    };
    const Case cases[] = {{"the same size", 1000, 600, 2, true},
                          {"a new view size", 800, 600, 2, false},
                          {"a new quality", 800, 600, 1, false}};
    GLES2Renderer renderer;
    ASSERT_TRUE(renderer.setupGL(1000, 600));
    renderer.setDisplayQuality(2);
    // Brings the renderer to the starting state of the first case: 1000 by 600 at quality 2, with
    // that size already applied.
    renderer.updateGL(nullptr, 1000, 600);
    // One renderer runs through the cases in order, so each starts from the one before. The third
    // keeps 800 by 600 from the second and changes only the quality, which makes the order of the
    // rows matter.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CGLESFrameBuffer *gbuffer = renderer.createFrameBuffer(eFBOType_gbuffer);
        ASSERT_NE(gbuffer, nullptr);
        ASSERT_TRUE(renderer.setupGL(c.width, c.height));
        // Set-up alone need not decide whether the buffers still fit: the quality may change after
        // it, so the check comes after updateGL.
        renderer.setDisplayQuality(c.quality);
        renderer.updateGL(nullptr, c.width, c.height);
        // Compares addresses only. The old pointer must not be followed here, because its buffer
        // may be gone.
        EXPECT_EQ(renderer.findFrameBuffer(eFBOType_gbuffer) == gbuffer, c.kept);
    }
}

TEST_F(GLES2RendererGLTest, GBufferTexturesBindByRole) {
    GLES2Renderer renderer;
    ASSERT_TRUE(renderer.setupGL(64, 64));
    CGLESFrameBuffer *gbuffer = renderer.createFrameBuffer(eFBOType_gbuffer);
    ASSERT_NE(gbuffer, nullptr);
    int roles[4];
    // Gives the textures their roles; without this step they could not be found by role. Role 8
    // belongs to texture 2, which is bound as the normal texture below.
    gbuffer->setGBufferTextureUnits(roles, renderer.getGBufferTextureRoles(roles));
    EXPECT_EQ(gbuffer->getTextureByRole(8), gbuffer->getTexture(2));

    // The fragment shader adds up the five uniforms so that they all count as used. A linker may
    // drop an unused uniform, and its location would then be -1 and its value unreadable.
    GLES2Shader probe(static_cast<GLES2ShaderId>(9001), "gbufferProbe");
    ASSERT_TRUE(probe.compileAndLink("#version 330 core\nlayout(location = 0) in vec4 a_position;\n"
                                     "void main() { gl_Position = a_position; }\n",
                                     "#version 330 core\nuniform int u_gbuffer_position_texture_unit;\n"
                                     "uniform int u_gbuffer_normal_texture_unit;\n"
                                     "uniform int u_gbuffer_albedo_texture_unit;\n"
                                     "uniform int u_gbuffer_depth_texture_unit;\n"
                                     "uniform int u_gbuffer_diffuse_texture_unit;\nout vec4 colour;\n"
                                     "void main() { colour = vec4(u_gbuffer_position_texture_unit + "
                                     "u_gbuffer_normal_texture_unit + u_gbuffer_albedo_texture_unit + "
                                     "u_gbuffer_depth_texture_unit + u_gbuffer_diffuse_texture_unit); }\n"));
    // Uniforms are set on the current program, so the probe has to be current before the renderer
    // binds textures for it.
    GLES2::getInstance()->useShader(&probe);
    auto uniform = [&probe](const char *name) {
        // If the location is not found, GL raises an error and leaves the variable alone. Starting
        // at -100 keeps that case apart from a uniform that really holds -1.
        GLint value = -100;
        glGetUniformiv(probe.getProgram(), glGetUniformLocation(probe.getProgram(), name), &value);
        return value;
    };
    ASSERT_TRUE(renderer.bindGBufferTexture(gbuffer, &probe));
    EXPECT_EQ(uniform("u_gbuffer_albedo_texture_unit"), gbuffer->getTexture(0)->getBindTextureUnit());
    EXPECT_EQ(uniform("u_gbuffer_position_texture_unit"), gbuffer->getTexture(1)->getBindTextureUnit());
    EXPECT_EQ(uniform("u_gbuffer_normal_texture_unit"), gbuffer->getTexture(2)->getBindTextureUnit());
    // The equalities above would also hold if both sides were -1, so this makes sure that the
    // textures are bound to real units.
    for (int i = 0; i < 3; i++) {
        EXPECT_GE(gbuffer->getTexture(i)->getBindTextureUnit(), 0) << i;
    }
    // No texture of this G-buffer has the depth or diffuse role, so these uniforms are set to -1
    // instead of keeping the 0 that linking gives them.
    EXPECT_EQ(uniform("u_gbuffer_depth_texture_unit"), -1);
    EXPECT_EQ(uniform("u_gbuffer_diffuse_texture_unit"), -1);

    // Unbinding works both ways: the uniform goes back to -1 and the texture gives up its unit.
    renderer.unbindGBufferTexture(gbuffer, &probe);
    EXPECT_EQ(uniform("u_gbuffer_albedo_texture_unit"), -1);
    EXPECT_EQ(gbuffer->getTexture(0)->getBindTextureUnit(), -1);
    // The probe is a local object and ends with the test, so another program is made current
    // first.
    GLES2::getInstance()->setCurrentShaderId(GLES2ShaderId::kGouraud);
}

TEST_F(GLES2RendererGLTest, FeaturesSwitchedOffDropTheirFrameBuffers) {
    struct Case {
        GLES2RenderFlag flagOff;
        std::vector<int> dropped;
    };
    // Each row switches off one feature and names the ids that must go with it; lighting owns two
    // buffers, the others one.
    const Case cases[] = {{GLES2RenderFlag::kSSAO, {6}},
                          {GLES2RenderFlag::kDeferredLighting, {9, 8}},
                          {GLES2RenderFlag::kDepthOfField, {7}}};
    const int all = 1 << 3 | 1 << 4 | 1 << 7 | 1 << 8;
    for (const Case &c : cases) {
        GLES2Renderer renderer;
        ASSERT_TRUE(renderer.setupGL(64, 64));
        for (int id : {6, 7, 8, 9}) {
            ASSERT_NE(renderer.createFrameBuffer(id), nullptr);
        }
        renderer.setRenderFlags(all);
        // With the four flags on, the set-up drops nothing. This baseline shows that a later loss
        // comes from the flag and not from the set-up itself.
        renderer.setupRendererPass(nullptr, true);
        for (int id : {6, 7, 8, 9}) {
            EXPECT_NE(renderer.findFrameBuffer(id), nullptr) << id;
        }
        renderer.setRenderFlag(c.flagOff, false);
        renderer.setupRendererPass(nullptr, true);
        for (int id : {6, 7, 8, 9}) {
            bool dropped = std::find(c.dropped.begin(), c.dropped.end(), id) != c.dropped.end();
            // Compares both ways in one line: a listed id must be gone, and an id that is not
            // listed must still be there.
            EXPECT_EQ(renderer.findFrameBuffer(id) == nullptr, dropped)
                << "flag " << static_cast<int>(c.flagOff) << " id " << id;
        }
    }
}

TEST_F(GLES2RendererGLTest, QualityChangeRebuildsTheDisplayBufferAtTheNextUpdate) {
    GLTestTarget target(kSize, kSize);
    TestWorld world;
    setUpWorld(world);
    GLES2Renderer renderer;
    ASSERT_TRUE(renderer.setupGL(kSize, kSize));
    drawFrame(renderer, world, target);
    CGLESFrameBuffer *display = renderer.findFrameBuffer(1);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->getWidth(), kSize);

    // Quality 0 halves the size. The call only records the wish, so the texture being shown stays
    // valid until updateGL releases the buffer, and drawGL then makes the smaller one.
    renderer.setDisplayQuality(0);
    EXPECT_EQ(renderer.findFrameBuffer(1), display); // kept until the next update
    target.bind();
    renderer.updateGL(&world, kSize, kSize);
    EXPECT_EQ(renderer.findFrameBuffer(1), nullptr);
    renderer.drawGL(&world);
    ASSERT_NE(renderer.findFrameBuffer(1), nullptr);
    EXPECT_EQ(renderer.findFrameBuffer(1)->getWidth(), kSize / 2);

    // Quality -1 means no display buffer at all. The old one is released, the view manager loses
    // its texture, and asking for buffer 1 gives null.
    renderer.setDisplayQuality(-1);
    drawFrame(renderer, world, target);
    EXPECT_EQ(renderer.findFrameBuffer(1), nullptr);
    EXPECT_EQ(GLES2ViewManager::getInstance()->getDisplayTexture(), nullptr); // nothing left to show
    EXPECT_EQ(renderer.createFrameBuffer(1), nullptr);

    // A size of nothing after a real size changes nothing.
    renderer.updateViewSize(false, 0, 0);
    // The zero size is ignored, so a view that briefly reports no size does not wipe out the last
    // real one.
    EXPECT_EQ(renderer.getViewSize().x, (float)kSize);
    EXPECT_EQ(renderer.getViewportSize().y, (float)kSize);
}

TEST_F(GLES2RendererGLTest, WorldDrawnIntoTheDisplayBuffer) {
    struct Case {
        const char *name;
        int quality;
        bool editMode;
        bool gl2;
    };
    const Case cases[] = {{"quality 2", 2, false, false},
                          {"quality 0.5", 0, false, false},
                          {"edit mode", 2, true, false},
                          {"GL 2", 2, false, true}};
    for (const Case &c : cases) {
        // Must come before the renderer is made and set up, so that the pretended version is in
        // place whenever it is looked up.
        if (c.gl2) {
            pretendGL2();
        }
        GLTestTarget target(kSize, kSize);
        TestWorld world;
        setUpRedBoxWorld(world);
        GLES2Renderer renderer;
        renderer.setBackgroundColor(0, 0, 1, 1);
        renderer.setDisplayQuality(c.quality);
        renderer.setEditMode(c.editMode);
        // Deferred flags asked for: edit mode and GL 2 still draw forward,
        // and the mask stays as it was.
        const int deferred = c.editMode || c.gl2 ? 1 << 3 | 1 << 8 : 0;
        renderer.setRenderFlags(deferred);
        ASSERT_TRUE(renderer.setupGL(kSize, kSize));
        drawFrame(renderer, world, target);
        // The renderer may ignore the deferred flags while drawing, but must not clear them:
        // leaving edit mode would otherwise lose the choice of passes.
        EXPECT_EQ(renderer.getRenderFlags(), deferred) << c.name;
        CGLESFrameBuffer *display = renderer.findFrameBuffer(1);
        ASSERT_NE(display, nullptr) << c.name;
        int size = display->getWidth();
        EXPECT_EQ(size, c.quality == 0 ? kSize / 2 : kSize) << c.name;
        EXPECT_TRUE(isRed(frameBufferPixel(display, size / 2, size / 2))) << c.name;
        // The top left pixel shows background and not the box. Outside edit mode it has the blue
        // set above.
        std::vector<int> corner = frameBufferPixel(display, 0, size - 1);
        if (c.editMode) {
            for (int channel : corner) {
                // Edit mode uses a mid grey background. Half of 255 is 127.5, which may be rounded
                // either way.
                EXPECT_TRUE(channel == 127 || channel == 128) << c.name << " " << channel;
            }
        } else {
            EXPECT_TRUE(isBlue(corner)) << c.name;
        }
        // Restored after each case, so that a row added behind the GL 2 one would not run with the
        // pretended version.
        GLES2Capability::SetString(GL_VERSION, _savedVersion.c_str());
    }
}

TEST_F(GLES2RendererGLTest, WithoutDisplayBufferTheWorldGoesToTheBoundTarget) {
    GLTestTarget target(kSize, kSize);
    TestWorld world;
    setUpRedBoxWorld(world);
    GLES2Renderer renderer;
    renderer.setBackgroundColor(0, 0, 1, 1);
    // With no display buffer the picture goes straight into the target, which is why the pixels
    // are read from the target and not from a frame buffer of the renderer.
    renderer.setDisplayQuality(-1);
    ASSERT_TRUE(renderer.setupGL(kSize, kSize));
    drawFrame(renderer, world, target);
    EXPECT_EQ(renderer.findFrameBuffer(1), nullptr);
    EXPECT_TRUE(isRed(targetPixel(target, kSize / 2, kSize / 2)));
    EXPECT_TRUE(isBlue(targetPixel(target, 0, 0)));
    // The opposite corner is checked too, since a viewport that is too small would leave it
    // without the blue background.
    EXPECT_TRUE(isBlue(targetPixel(target, kSize - 1, kSize - 1)));
}

TEST_F(GLES2RendererGLTest, DisplayBufferIsShownScaledUpOverTheView) {
    GLTestTarget target(kSize, kSize);
    TestWorld world;
    setUpRedBoxWorld(world);
    GLES2Renderer renderer;
    renderer.setBackgroundColor(0, 0, 1, 1);
    renderer.setDisplayQuality(0);
    ASSERT_TRUE(renderer.setupGL(kSize, kSize));
    drawFrame(renderer, world, target);
    CGLESFrameBuffer *display = renderer.findFrameBuffer(1);
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(display->getWidth(), kSize / 2);
    int smallRed = 0;
    {
        CGLESSaveRestoreFrameBuffer scope(display);
        // Counts the red pixels of the half-size picture while its buffer is bound, as the measure
        // for the scaled one.
        smallRed = countRed(readPixels(0, 0, kSize / 2, kSize / 2));
    }
    // With only a handful of pixels the comparison of areas below would mean little.
    ASSERT_GT(smallRed, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    int bigRed = countRed([&] {
        std::vector<uint8_t> rgba;
        for (int y = 0; y < kSize; y++) {
            for (int x = 0; x < kSize; x++) {
                std::vector<uint8_t> p = target.pixel(x, y);
                rgba.insert(rgba.end(), p.begin(), p.end());
            }
        }
        return rgba;
    }());
    EXPECT_TRUE(isRed(targetPixel(target, kSize / 2, kSize / 2)));
    EXPECT_TRUE(isBlue(targetPixel(target, 1, 1)));
    EXPECT_TRUE(isBlue(targetPixel(target, kSize - 2, kSize - 2)));
    // Doubling both sides makes the area four times as large: 100 red pixels would become about
    // 400. The allowance of smallRed, a quarter of that, covers the box's edges, where scaling
    // blends red with blue.
    EXPECT_NEAR(bigRed, 4 * smallRed, smallRed);
}

// The display copy shows the display frame buffer pixel for pixel, whatever
// program, blending and shadow mode the frame left behind.
TEST_F(GLES2RendererGLTest, DisplayCopyIsTheDisplayBufferPixelForPixel) {
    GLTestTarget target(kSize, kSize);
    TestWorld world;
    setUpRedBoxWorld(world);
    // A pale ground under the box gives the frame something to receive shadows, so the copied
    // picture holds more than two flat colours.
    addBox(world, GLKVector3Make(0, -16, 0), GLKVector3Make(100, 2, 100), GLKVector3Make(0.9f, 0.9f, 0.9f));
    GLES2Renderer renderer;
    renderer.setBackgroundColor(0, 0, 1, 1);
    renderer.setRenderFlags(1 << 0);
    renderer.setShadowEnabled(true);
    ASSERT_TRUE(renderer.setupGL(kSize, kSize));
    drawFrame(renderer, world, target);
    CGLESFrameBuffer *display = renderer.findFrameBuffer(eFBOType_display);
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(display->getWidth(), kSize);
    std::vector<uint8_t> picture;
    {
        CGLESSaveRestoreFrameBuffer scope(display);
        // Taken before the state is disturbed below, as the reference for the copy.
        picture = readPixels(0, 0, kSize, kSize);
    }
    // Another program current, half-transparent fill, blending on, over black.
    target.bind();
    // Wipes the picture that drawFrame already showed. Without this the test would pass even if
    // the copy drew nothing.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    GLES2Shader *fill = GLES2ShaderManager::GetShader(GLES2ShaderId::kFillColor);
    ASSERT_NE(fill, nullptr);
    {
        // Makes the fill program current for this scope. The copy has to choose its own program
        // and blending, or the half-transparent green would show up in the result.
        GLES2SaveRestoreShader other(fill);
        fill->setFillColor(0, 1, 0, 0.5f);
        GLES2::getInstance()->glEnable(GL_BLEND);
        GLES2::getInstance()->setShadowMode(3);
        GLES2ViewManager::getInstance()->drawGL(&renderer);
    }
    target.bind();
    std::vector<uint8_t> shown = readPixels(0, 0, kSize, kSize);
    ASSERT_EQ(shown.size(), picture.size());
    int worst = 0;
    for (size_t i = 0; i < shown.size(); i++) {
        // Every fourth byte is alpha, which does not show on screen and is left out.
        if (i % 4 != 3) {
            worst = std::max(worst, std::abs((int)shown[i] - (int)picture[i]));
        }
    }
    EXPECT_EQ(worst, 0);
    // Two equal pictures prove little if both are empty, so the box must be visible.
    EXPECT_GT(countRed(shown), 20);
}

// The forward pass draws with the default program's variants (no clip test;
// no shadow lookup while shadows are off); the picture is the default
// program's own, pixel for pixel, shadows on and off.
TEST_F(GLES2RendererGLTest, ForwardVariantsDrawTheDefaultProgramsPicture) {
    struct Case {
        const char *name;
        int flags;
        GLES2ShaderId programId;
    };
    // Shadows on must pick the variant without the clip test, and shadows off the one that also
    // leaves out the shadow lookup. Shadows count as off in the second row through the flags, even
    // though setShadowEnabled(true) is called in both.
    const Case cases[] = {{"shadows on", 1 << 0, GLES2ShaderId::kGouraudNoClip},
                          {"shadows off", 0, GLES2ShaderId::kGouraudNoShadow}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GLTestTarget target(kSize, kSize);
        TestWorld world;
        setUpRedBoxWorld(world);
        world.ensureDefaultLight(true);
        addBox(world, GLKVector3Make(0, -16, 0), GLKVector3Make(100, 2, 100), GLKVector3Make(0.9f, 0.9f, 0.9f));
        addBox(world, GLKVector3Make(-25, 0, 20), GLKVector3Make(8, 30, 8), GLKVector3Make(0.2f, 0.8f, 0.3f));
        GLES2Renderer renderer;
        renderer.setBackgroundColor(0, 0, 1, 1);
        renderer.setRenderFlags(c.flags);
        renderer.setShadowEnabled(true);
        ASSERT_TRUE(renderer.setupGL(kSize, kSize));
        drawFrame(renderer, world, target);
        drawFrame(renderer, world, target);
        GLES2 *gl = GLES2::getInstance();
        // The program is chosen from the shared shadow mode, so this frame's mode is set again
        // before asking. It also stays in force for the reference drawing below.
        gl->setShadowMode(renderer.getShadowMode());
        EXPECT_EQ(GLES2RendererForwardRenderingPass::ForwardProgramId(), c.programId);
        CGLESFrameBuffer *display = renderer.findFrameBuffer(eFBOType_display);
        ASSERT_NE(display, nullptr);
        std::vector<uint8_t> variant;
        {
            CGLESSaveRestoreFrameBuffer scope(display);
            variant = readPixels(0, 0, kSize, kSize);
        }
        // The same world again with the default program itself, same shadows.
        CGLESFrameBuffer plain(kSize, kSize, CGLESFrameBuffer::kKindRGBA, true);
        {
            // Keeps the default program current for the scope, and drawWorldToFrameBuffer draws
            // the reference with it, from the same camera.
            GLES2SaveRestoreShader program(GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud));
            ASSERT_TRUE(program.isValid());
            renderer.drawWorldToFrameBuffer(&world, &plain, renderer.getCamera(), 0);
        }
        std::vector<uint8_t> reference;
        {
            CGLESSaveRestoreFrameBuffer scope(&plain);
            reference = readPixels(0, 0, kSize, kSize);
        }
        // The mode is shared state and would reach the next case, so it goes back to 0.
        gl->setShadowMode(0);
        ASSERT_EQ(variant.size(), reference.size());
        int worst = 0;
        for (size_t i = 0; i < variant.size(); i++) {
            if (i % 4 != 3) {
                worst = std::max(worst, std::abs((int)variant[i] - (int)reference[i]));
            }
        }
        // No tolerance: the variants may only leave out work that has no effect on the picture.
        EXPECT_EQ(worst, 0);
        EXPECT_GT(countRed(variant), 20);
    }
}

// The world's own nodes waiting for their set-up hold the frame; a node
// outside it (made and never added) waits for ever and holds none.
TEST_F(GLES2RendererGLTest, NodesWaitingForSetUpHoldTheFrame) {
    GLTestTarget target(kSize, kSize);
    TestWorld world;
    setUpWorld(world);
    GLES2Renderer renderer;
    ASSERT_TRUE(renderer.setupGL(kSize, kSize));
    // Makes a node that has not been set up. It is on the pending list from the moment it is made,
    // before it joins a world.
    auto makeBox = [] {
        return new GLES2GeometryNode(0, 1, false, 0, GLKVector3Make(0, 0, 0), GLKVector3Make(1, 1, 1),
                                     GLKVector3Make(1, 0, 0), GLKVector2Make(1, 1), 1.0f, GLKQuaternionIdentity);
    };
    auto *waiting = makeBox();
    world.getRootNode()->addChild(waiting);
    ASSERT_TRUE(GLES2Node::isInPendingSetupList(waiting));
    drawFrame(renderer, world, target);
    drawFrame(renderer, world, target);
    // Two frames were asked for and neither counted: the time of the last frame is still 0, and
    // the renderer is not left in its drawing state.
    EXPECT_EQ(renderer.getLastFrameTime(), 0.0);
    EXPECT_EQ(renderer.getFPS(), 0.0f);
    EXPECT_FALSE(renderer.isDrawing());
    world.getRootNode()->removeChild(waiting);
    // This node never joins the world, so the test owns it and deletes it at the end.
    std::unique_ptr<GLES2GeometryNode> outside(makeBox());
    ASSERT_TRUE(GLES2Node::isInPendingSetupList(outside.get()));
    drawFrame(renderer, world, target);
    // The outside node is still pending, yet the frame goes through, so the renderer looks at
    // whether a waiting node belongs to its world and not just at whether the list is empty.
    EXPECT_NE(renderer.getLastFrameTime(), 0.0);
}

TEST_F(GLES2RendererGLTest, ShadowCameraCoversTheWorld) {
    GLTestTarget target(kSize, kSize);
    TestWorld world(300.0f);
    setUpRedBoxWorld(world);
    GLES2Renderer renderer;
    ASSERT_TRUE(renderer.setupGL(kSize, kSize));
    renderer.setRenderFlag(GLES2RenderFlag::kShadows, true);
    drawFrame(renderer, world, target);
    drawFrame(renderer, world, target);
    CGLESFrameBuffer *shadowMap = renderer.findFrameBuffer(2);
    ASSERT_NE(shadowMap, nullptr);
    GLKMatrix4 projection;
    shadowMap->getProjectionMatrix(projection);
    // An orthographic projection scales by 2 / width. The world is 300 wide, so the factor is 2 /
    // 300 = 1 / 150, and the map covers 150 units to either side.
    EXPECT_NEAR(projection.m[0], 1.0f / 150.0f, 1e-7f);
    EXPECT_NEAR(projection.m[5], 1.0f / 150.0f, 1e-7f);
    // A perspective matrix has -1 in this place to divide by depth.
    EXPECT_EQ(projection.m[11], 0.0f); // orthographic
    float far = 0, near = 0;
    // The far value comes first in this call. It is twice the world's size, 2 * 300 = 600.
    shadowMap->getDepthRange(&far, &near);
    EXPECT_EQ(far, 600.0f);
    EXPECT_EQ(renderer.getShadowMode(), 3);
    // Slot 0 of the shared integers mirrors the shadow mode, so both must agree after a frame.
    EXPECT_EQ(GLES2::getInstance()->getIntnum(0), 3);

    // Shadows off, by flag or in edit mode: mode 0 and no depth drawn.
    for (bool editMode : {false, true}) {
        GLES2Renderer other;
        ASSERT_TRUE(other.setupGL(kSize, kSize));
        // One variable covers two ways of having no shadows: with editMode false the flag is off,
        // and with editMode true the flag is on but edit mode overrules it.
        other.setRenderFlag(GLES2RenderFlag::kShadows, editMode);
        other.setEditMode(editMode);
        drawFrame(other, world, target);
        drawFrame(other, world, target);
        EXPECT_EQ(other.getShadowMode(), 0);
        EXPECT_EQ(GLES2::getInstance()->getIntnum(0), 0);
        GLKMatrix4 untouched;
        other.findFrameBuffer(2)->getProjectionMatrix(untouched);
        // The shadow map exists in both cases, but its projection still has the identity's 1,
        // which shows that no shadow camera was set for it.
        EXPECT_EQ(untouched.m[0], 1.0f) << editMode;
    }
}

TEST_F(GLES2RendererGLTest, GroundInTheShadowOfABoxIsDarker) {
    GLTestTarget target(kSize, kSize);
    TestWorld world;
    setUpWorld(world);
    addBox(world, GLKVector3Make(0, -0.5f, 0), GLKVector3Make(100, 1, 100), GLKVector3Make(1, 1, 1));
    addBox(world, GLKVector3Make(0, 10, 0), GLKVector3Make(20, 20, 20), GLKVector3Make(1, 1, 1));

    // Light 0 shines from (70, 70, 70): (-22, 0, -5) lies in the box's shadow, (22, 0, 5) does not.
    auto brightness = [&](bool shadows, bool editMode, GLKVector3 point) {
        // A new renderer for each measurement, so that no shadow map or setting from an earlier
        // one can affect the result.
        GLES2Renderer renderer;
        EXPECT_TRUE(renderer.setupGL(kSize, kSize));
        renderer.setRenderFlag(GLES2RenderFlag::kShadows, shadows);
        renderer.setEditMode(editMode);
        drawFrame(renderer, world, target); // the first frame already has its shadows
        // Finds the pixel where the ground point appears, so the test does not depend on fixed
        // screen positions.
        auto at = pixelOf(renderer, point);
        std::vector<int> p = frameBufferPixel(renderer.findFrameBuffer(1), at.first, at.second);
        // The sum runs from 0 to 765; -1 marks a failed read. A failed read of the shadowed point
        // would count as dark, but a failed read of plain could not pass the comparison.
        return p.empty() ? -1 : p[0] + p[1] + p[2];
    };
    // Going from here along the light's diagonal (1, 1, 1), 12 steps lead to (-10, 12, 7), which
    // is on the side of the box, so the light is blocked. From the lit point the same direction
    // leads away from the box.
    const GLKVector3 shaded = GLKVector3Make(-22, 0, -5);
    const GLKVector3 lit = GLKVector3Make(22, 0, 5);
    int plain = brightness(false, false, shaded);
    EXPECT_LT(brightness(true, false, shaded), plain - 60);
    // Edit mode ignores the shadow flag, so the value is exactly the one without shadows.
    EXPECT_EQ(brightness(true, true, shaded), plain);
    // Ground in the light may change only by rounding; a larger difference would mean that the
    // ground shades itself.
    EXPECT_NEAR(brightness(true, false, lit), brightness(false, false, lit), 3);
}

TEST_F(GLES2RendererGLTest, ABoxOutsideTheViewStillShadesTheGroundInIt) {
    GLTestTarget target(kSize, kSize);
    TestWorld world;
    setUpWorld(world);
    addBox(world, GLKVector3Make(0, -0.5f, 0), GLKVector3Make(100, 1, 100), GLKVector3Make(1, 1, 1));
    // The box's middle is 16 above the ground, so along the diagonal (1, 1, 1) its shadow lands 16
    // further in both x and z.
    GLES2GeometryNode *box = addBox(world, GLKVector3Make(0, 16, 0), GLKVector3Make(6, 6, 6), GLKVector3Make(1, 1, 1));

    // Light 0 shines from (70, 70, 70): the box's shadow falls on (-16, 0, -16),
    // which a narrow camera looks straight down on, the box far out of its view.
    const GLKVector3 shaded = GLKVector3Make(-16, 0, -16);
    // Written by the lambda and checked at the end, so it holds the answer from the last run, the
    // one with shadows.
    bool boxInView = true;
    auto brightness = [&](bool shadows) {
        GLES2Renderer renderer;
        EXPECT_TRUE(renderer.setupGL(kSize, kSize));
        renderer.setRenderFlag(GLES2RenderFlag::kShadows, shadows);
        GLES2RendererCamera camera = renderer.getCamera();
        camera.eye = GLKVector3Make(shaded.x, 20, shaded.z);
        camera.direction = GLKVector3Make(0, -20, 0);
        // The camera looks along the y axis, so up has to point another way; an up vector parallel
        // to the view direction gives no usable camera.
        camera.up = GLKVector3Make(0, 0, -1);
        // From a height of 20, a half angle of 10 degrees covers about 3.5 units of ground around
        // the middle. The nearest edge of the box is 13 units away to the side.
        camera.fovY = 20;
        target.bind(); // the frame's update moves the camera: it is set between
        renderer.updateGL(&world, kSize, kSize);
        renderer.setCamera(camera);
        renderer.drawGL(&world);
        boxInView = renderer.isNodeInFrustum(box, true);
        auto at = pixelOf(renderer, shaded);
        // The camera looks straight at the point, so it must appear in the middle. This confirms
        // that the camera set above was the one used.
        EXPECT_EQ(at, std::make_pair(kSize / 2, kSize / 2));
        std::vector<int> p = frameBufferPixel(renderer.findFrameBuffer(1), at.first, at.second);
        return p.empty() ? -1 : p[0] + p[1] + p[2];
    };
    const int plain = brightness(false);
    EXPECT_LT(brightness(true), plain - 60);
    // If the box were in view, the test would not show that shadow casters are chosen apart from
    // what the camera sees.
    EXPECT_FALSE(boxInView);
}

// The shadow map keeps what stands still from one frame to the next and draws
// only what moved over a copy of it: every frame's map is, texel for texel,
// the map drawn whole, whether a box stands, moves, stops, is hidden or
// turned, or the whole world is drawn anew after the frame buffers went.
TEST_F(GLES2RendererGLTest, AShadowMapKeptBetweenFramesIsTheMapDrawnWhole) {
    GLTestTarget target(kSize, kSize);
    TestWorld world;
    setUpWorld(world);
    addBox(world, GLKVector3Make(0, -0.5f, 0), GLKVector3Make(100, 1, 100), GLKVector3Make(1, 1, 1));
    GLES2GeometryNode *still = addBox(world, GLKVector3Make(-20, 10, 0), GLKVector3Make(10, 20, 10),
                                      GLKVector3Make(1, 1, 1));
    GLES2GeometryNode *mover = addBox(world, GLKVector3Make(20, 6, 10), GLKVector3Make(6, 6, 6),
                                      GLKVector3Make(1, 1, 1));
    addBox(world, GLKVector3Make(0, 4, -25), GLKVector3Make(30, 8, 4), GLKVector3Make(1, 1, 1));

    // Both renderers draw the same world. One may keep its shadow map between frames, while the
    // other loses it before each frame and serves as the reference.
    GLES2Renderer kept, whole;
    ASSERT_TRUE(kept.setupGL(kSize, kSize));
    ASSERT_TRUE(whole.setupGL(kSize, kSize));
    for (GLES2Renderer *renderer : {&kept, &whole}) {
        renderer->setRenderFlag(GLES2RenderFlag::kShadows, true);
    }
    auto depths = [&](GLES2Renderer &renderer) {
        CGLESFrameBuffer *map = renderer.findFrameBuffer(eFBOType_shadowmap);
        std::vector<GLuint> texels;
        // An empty result means that there is no map, which the caller checks before it compares
        // anything.
        if (map == nullptr) {
            return texels;
        }
        texels.resize((size_t)map->getWidth() * map->getHeight());
        CGLESSaveRestoreFrameBuffer scope(map);
        // A depth texel is read as four bytes, so with this alignment the rows follow each other
        // without padding and fill the vector exactly.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, map->getWidth(), map->getHeight(), GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, texels.data());
        return texels;
    };
    // Each step changes the world (frame by frame where it says so), draws
    // its frames and compares each frame's map with the map drawn whole.
    const int calm = (int)GLES2ShadowCasterCache::kStillFrames + 2;
    // The steps change this variable and the loop passes it on to the box, so a step does not have
    // to know when the position is applied.
    GLKVector3 moverAt = GLKVector3Make(20, 6, 10);
    struct Step {
        const char *what;
        std::function<void()> change;
        bool everyFrame;
        int frames;
        int keptAfter; // nodes the kept map holds after the step
    };
    // The world has four boxes. At rest all four are kept; while one keeps moving, the other three
    // are. When a box that is already in the kept map changes, the count falls to 0 after that
    // frame, since the kept map can no longer be used as it is, and it fills again once the boxes
    // have stood still long enough.
    const Step steps[] = {
        {"a still world", [] {}, false, calm, 4},
        {"a kept box moves", [&] { moverAt.x += 1; }, false, 1, 0},
        {"it moves on", [&] { moverAt.x += 0.5f; }, true, calm, 3},
        {"it stops", [] {}, false, calm, 4},
        {"a kept box is turned", [&] { still->setRotation(GLKQuaternionMakeWithAngleAndAxis(0.5f, 0, 1, 0)); },
         false, 1, 0},
        {"it stands", [] {}, false, calm, 4},
        {"a kept box is hidden", [&] { still->setVisible(false); }, false, 1, 0},
        {"and shown again", [&] { still->setVisible(true); }, false, calm, 4},
        {"the frame buffers go", [&] { kept.disposeAllFrameBuffers(); }, false, 1, 0},
        {"and come back", [] {}, false, calm, 4},
    };
    for (const Step &step : steps) {
        // A step of calm frames gives the boxes time to count as still; a step of one frame looks
        // at the state right after the change.
        for (int frame = 0; frame < step.frames; frame++) {
            // Steps marked everyFrame move the box again in each frame, so it never comes to count
            // as still.
            if (frame == 0 || step.everyFrame) {
                step.change();
                mover->setPosition(moverAt);
            }
            // Lets the world take in the new positions before either renderer draws, so that both
            // see the same state.
            world.update(nullptr, 0.016f);
            drawFrame(kept, world, target);
            // The whole map: drawn with nothing kept.
            whole.disposeFrameBuffer(eFBOType_shadowmap);
            drawFrame(whole, world, target);
            // Confirms that the reference really was drawn from nothing.
            EXPECT_EQ(whole.getKeptShadowCasterCount(), 0) << step.what;
            const std::vector<GLuint> expected = depths(whole);
            const std::vector<GLuint> got = depths(kept);
            ASSERT_FALSE(expected.empty()) << step.what;
            ASSERT_EQ(got.size(), expected.size()) << step.what;
            size_t differing = 0;
            for (size_t i = 0; i < got.size(); i++) {
                // Counting the differences gives one message with the number of texels instead of
                // a failure for each texel.
                differing += got[i] != expected[i] ? 1 : 0;
            }
            EXPECT_EQ(differing, 0u) << step.what << ", frame " << frame;
        }
        EXPECT_EQ(kept.getKeptShadowCasterCount(), step.keptAfter) << step.what;
    }
    // While one box moves, the map draws it alone: the others come from the copy.
    auto primitivesDrawn = [&](GLES2Renderer &renderer) {
        GLuint query = 0, count = 0;
        glGenQueries(1, &query);
        // Counts the primitives that drawShadowMap sends to GL, which shows how much work was done
        // even where the finished maps are equal.
        glBeginQuery(GL_PRIMITIVES_GENERATED, query);
        renderer.drawShadowMap(&world);
        glEndQuery(GL_PRIMITIVES_GENERATED);
        // Asking for the result waits until GL has finished counting.
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &count);
        glDeleteQueries(1, &query);
        return count;
    };
    // Runs calm + 1 times. The last round moves the box without drawing a frame, so the measured
    // call below is the one that has to draw that move.
    for (int frame = 0; frame <= calm; frame++) {
        moverAt.z -= 0.5f;
        mover->setPosition(moverAt);
        world.update(nullptr, 0.016f);
        if (frame < calm) drawFrame(kept, world, target);
    }
    ASSERT_EQ(kept.getKeptShadowCasterCount(), 3);
    const GLuint drawnOverTheCopy = primitivesDrawn(kept);
    whole.disposeFrameBuffer(eFBOType_shadowmap);
    const GLuint drawnWhole = primitivesDrawn(whole);
    EXPECT_GT(drawnOverTheCopy, 0u);
    // The boxes have the same number of triangles, so drawing one of the four takes a quarter of
    // the whole map's primitives.
    EXPECT_EQ(drawnOverTheCopy * 4, drawnWhole); // one box of four
    const std::vector<GLuint> overTheCopy = depths(kept);
    EXPECT_TRUE(overTheCopy == depths(whole));

    // Somewhere the boxes cast depth at all.
    const std::vector<GLuint> last = depths(kept);
    // If each texel equalled the first, the map would be blank and the comparisons above would
    // show nothing.
    EXPECT_NE(std::count(last.begin(), last.end(), last.front()), (std::ptrdiff_t)last.size());

    // In edit mode no shadows are drawn, and nothing of them is kept.
    kept.setEditMode(true);
    drawFrame(kept, world, target);
    // Edit mode gives up the kept casters as well, so nothing outdated is there to be used when
    // shadows come back.
    EXPECT_EQ(kept.getKeptShadowCasterCount(), 0);
}

TEST_F(GLES2RendererGLTest, StencilContentSurvivesIntoTheForwardPass) {
    GLTestTarget target(kSize, kSize);
    TestWorld world;
    setUpRedBoxWorld(world);
    GLES2Renderer renderer;
    renderer.setStencilPassEnabled(true);
    ASSERT_TRUE(renderer.setupGL(kSize, kSize));
    drawFrame(renderer, world, target);
    // The test world counts its stencil draws and notes the renderer's state and program during
    // them; these lines read those notes after the frame.
    EXPECT_EQ(world.stencilDraws, 1);
    EXPECT_TRUE(world.drawingStencil);
    EXPECT_EQ(world.programId, GLES2ShaderId::kFillColor);
    // The state holds only during the stencil pass, so it must be off again when the frame ends.
    EXPECT_FALSE(renderer.isDrawingStencil());
    CGLESFrameBuffer *display = renderer.findFrameBuffer(1);
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(isRed(frameBufferPixel(display, kSize / 2, kSize / 2))); // colour drawn over the fill
    glBindFramebuffer(GL_READ_FRAMEBUFFER, display->getFrameBufferName());
    uint8_t stencil = 0;
    // The forward pass draws its colours over the stencil pass, but must not clear the stencil
    // values, so the 1 written earlier is still there.
    glReadPixels(3, 3, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
    // Puts the read binding back, because the next frame and its reads expect the default one.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    EXPECT_EQ(stencil, 1);
    drawFrame(renderer, world, target);
    // The pass runs once in each frame, not only in the first.
    EXPECT_EQ(world.stencilDraws, 2);
}

TEST_F(GLES2RendererGLTest, DeferredPassesWithoutFrameBuffersReportEachFrame) {
    GLTestTarget target(kSize, kSize);
    TestWorld world;
    setUpWorld(world);
    GLES2Renderer renderer;
    // Without display buffers the G-buffer pass has nothing to draw into, which makes it fail on
    // purpose.
    renderer.setDisplayQuality(-1);
    renderer.setStencilPassEnabled(true);
    renderer.setRenderFlag(GLES2RenderFlag::kDeferred, true);
    ASSERT_TRUE(renderer.setupGL(kSize, kSize));
    LogCapture::Start();
    drawFrame(renderer, world, target);
    drawFrame(renderer, world, target);
    std::string out = LogCapture::Stop();
    const std::string line = "==Error excuteRendererPass[GLES2RendererGBufferPass]\n";
    size_t first = out.find(line);
    ASSERT_NE(first, std::string::npos) << out;
    // Searching on from the end of each match finds the line twice, once for each frame, and the
    // third search must find nothing. A pass that logged twice in a frame or fell silent after the
    // first would fail here.
    size_t second = out.find(line, first + line.size());
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_EQ(out.find(line, second + line.size()), std::string::npos);
    // The passes after it still run: the final pass needs no frame buffer of
    // its own and composes into the one bound at the time.
    EXPECT_EQ(out.find("==Error excuteRendererPass[GLES2RendererFinalPass]"), std::string::npos);
    // The stencil pass also ran in both frames, so the failing pass does not stop the others.
    EXPECT_EQ(world.stencilDraws, 2);
}

} // namespace gles2_renderer_gl_test
