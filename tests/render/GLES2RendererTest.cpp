/*
 * Checks the renderer's settings and decisions through its setters and getters, without drawing
 * anything. No renderer is shared between tests, so cameras, flags and sizes do not carry over.
 * The cached GL version, the media clock and the screen scale are static state, though, and
 * VersionAndClock puts the first two back when a test ends. GL version, edit mode and flags
 * together decide between deferred and forward rendering, and they have to be settled before the
 * pass list is built.
 */
#include "scene/GLES2Frustum.h"
#include "scene/GLES2Node.h"
#include "core/GLES2Capability.h"
#include "platform/Platform.h"
#include "render/GLES2DOFFilter.h"
#include "render/GLES2Renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(GLES2RendererTest, ViewTypeAndZoomStayInRange) {
    GLES2Renderer renderer;
    EXPECT_EQ(renderer.getViewType(), GLES2ViewType::kOverview);
    EXPECT_EQ(renderer.getCameraZoom(), 1.0f);
    renderer.setViewType(GLES2ViewType::kOffset);
    EXPECT_EQ(renderer.getViewType(), GLES2ViewType::kOffset);
    // A value outside the enum is ignored and leaves the earlier choice in place.
    renderer.setViewType(static_cast<GLES2ViewType>(9));
    EXPECT_EQ(renderer.getViewType(), GLES2ViewType::kOffset);
    // Each pair holds the zoom asked for and the zoom kept: 0.1 is raised to 0.5 and 10 is lowered
    // to 4. These limits are exact in binary, so plain equality is enough.
    const float zooms[][2] = {{0.1f, 0.5f}, {0.5f, 0.5f}, {2.0f, 2.0f}, {4.0f, 4.0f}, {10.0f, 4.0f}};
    for (const auto &z : zooms) {
        renderer.setCameraZoom(z[0]);
        EXPECT_EQ(renderer.getCameraZoom(), z[1]);
    }
    EXPECT_FALSE(renderer.isEditMode());
    EXPECT_FALSE(renderer.isNodeDrawAllowed());
}

TEST(GLES2RendererTest, CameraRecordsAreCopies) {
    GLES2Renderer renderer;
    GLES2RendererCamera camera = renderer.getCamera();
    camera.eye = GLKVector3Make(1, 2, 3);
    camera.direction = GLKVector3Make(4, 5, 6);
    camera.up = GLKVector3Make(0, 1, 0);
    renderer.setCamera(camera);
    GLES2RendererCameraPosition a = renderer.getCameraPosition();
    GLES2RendererCameraPosition b = renderer.copyCameraPosition();
    EXPECT_EQ(a.eye.y, 2.0f);
    EXPECT_EQ(a.direction.z, 6.0f);
    EXPECT_EQ(b.eye.x, 1.0f);
    EXPECT_EQ(b.direction.x, 4.0f);
    EXPECT_EQ(renderer.getWorldEyePosition().eye.z, 3.0f);
}

TEST(GLES2RendererTest, VerticalFieldOfView) {
    GLES2Renderer renderer;
    GLES2RendererCamera camera = renderer.getCamera();
    camera.fovY = 65.0f;
    struct Case {
        float width, height, zoom, expected;
    };
    // The limit of 45 applies before the zoom: 200 x 100 gives 65 * 100 / 200 = 32.5, raised to
    // 45, and a zoom of 2 then makes 22.5. Dividing by the zoom first would end at 45 instead.
    const Case cases[] = {
        {0, 0, 1, 65},       // no view size yet
        {100, 200, 1, 65},   // tall view: never widened
        {200, 100, 1, 45},   // wide view: narrowed, but not below 45
        {130, 100, 1, 50},   // 65 * 100 / 130
        {200, 100, 2, 22.5f} // zoom divides
    };
    for (const Case &c : cases) {
        renderer.setViewSize(c.width, c.height);
        renderer.setCameraZoom(c.zoom);
        EXPECT_NEAR(renderer.getViewFovY(camera), c.expected, 1e-4f) << c.width << "x" << c.height;
    }
    EXPECT_EQ(renderer.getRenderSize().x, 200.0f); // no frame buffer bound: the view size
}

TEST(GLES2RendererTest, NodeInFrustumNeedsAReadyFrustumAndALiveNode) {
    GLES2Renderer renderer;
    renderer.setViewSize(100, 100);
    GLES2Node node;
    EXPECT_FALSE(renderer.isNodeInFrustum(&node, true));
    GLES2RendererCamera camera = renderer.getCamera();
    renderer.getFrustum()->setProjectionFromRenderer(&renderer, camera);
    EXPECT_FALSE(renderer.isNodeInFrustum(&node, true)); // projection alone is not ready
    renderer.getFrustum()->setLookAtFromCamera(camera);
    EXPECT_FALSE(renderer.isNodeInFrustum(nullptr, true));
    node.setPosition(0, 0, -10);
    EXPECT_TRUE(renderer.isNodeInFrustum(&node, true));
}

namespace {

// Pins the cached GL version for one test and the media clock, and puts both back.
class VersionAndClock {
public:
    explicit VersionAndClock(const char *version) : _saved(GLES2Capability::GetString(GL_VERSION)) {
        GLES2Capability::SetString(GL_VERSION, version);
    }
    // Runs on an early ASSERT return too. The clock is reset here although the constructor leaves
    // it alone, because tests move it themselves through Platform::SetMediaTime.
    ~VersionAndClock() {
        GLES2Capability::SetString(GL_VERSION, _saved.c_str());
        Platform::ResetMediaTime();
    }

private:
    std::string _saved;
};

} // namespace

TEST(GLES2RendererTest, DisplayQualityPicksTheScale) {
    GLES2Renderer renderer;
    EXPECT_EQ(renderer.getDisplayQuality(), 2);
    EXPECT_EQ(renderer.getQualityScale(), 1.0f);
    struct Case {
        int quality;
        float screenScale;
        float expected;
    };
    // Quality 3 follows the screen scale but stops at 2. Quality 7 is stored, yet it has no scale
    // of its own and keeps the one before it, so the row with quality 1 must stay directly in
    // front of it.
    const Case cases[] = {{-1, 1, 0.0f}, {0, 1, 0.5f}, {1, 1, 0.75f}, {2, 1, 1.0f}, {3, 2, 2.0f},
                          {3, 1, 1.0f},  {3, 4, 2.0f}, {1, 1, 0.75f}, {7, 1, 0.75f}};
    for (const Case &c : cases) {
        GLES2Renderer::SetScreenScale(c.screenScale);
        renderer.setDisplayQuality(c.quality);
        EXPECT_EQ(renderer.getDisplayQuality(), c.quality);
        EXPECT_EQ(renderer.getQualityScale(), c.expected) << c.quality << " at screen scale " << c.screenScale;
    }
    GLES2Renderer::SetScreenScale(0.0f); // refused
    EXPECT_EQ(GLES2Renderer::GetScreenScale(), 1.0f);
}

TEST(GLES2RendererTest, DeferredFlagsNeedGLVersion3) {
    for (const char *version : {"2.1", "3.2 Mesa"}) {
        // Pinned before the renderer is built and, by declaration order, restored after it is
        // destroyed, so the renderer lives under one version throughout.
        VersionAndClock pinned(version);
        bool gl3 = version[0] == '3';
        GLES2Renderer renderer;
        EXPECT_EQ(renderer.isGLVersionAtLeast3(), gl3);
        for (GLES2RenderFlag flag :
             {GLES2RenderFlag::kShadows, GLES2RenderFlag::kPhysics, GLES2RenderFlag::kDebugViews,
              GLES2RenderFlag::kDeferred, GLES2RenderFlag::kSSAO, GLES2RenderFlag::kDeferredLighting,
              GLES2RenderFlag::kLightingPanel, GLES2RenderFlag::kWaterReflection}) {
            const int bit = static_cast<int>(flag);
            renderer.setRenderFlag(flag, true);
            // Bits 3 to 8 need GL 3; the tested bits below and above work on either version.
            bool expected = gl3 || bit < 3 || bit > 8;
            EXPECT_EQ(renderer.isRenderFlag(flag), expected) << version << " flag " << bit;
            // setRenderFlag keeps a refused bit out of the mask itself, whereas setRenderFlags
            // below stores the mask unfiltered and leaves the version check to isRenderFlag.
            EXPECT_EQ((renderer.getRenderFlags() >> bit & 1) != 0, expected) << version << " flag " << bit;
            renderer.setRenderFlag(flag, false);
            EXPECT_FALSE(renderer.isRenderFlag(flag));
        }
        renderer.setRenderFlags(1 << 4);
        EXPECT_EQ(renderer.getRenderFlags(), 1 << 4); // stored as given
        EXPECT_EQ(renderer.isRenderFlag(GLES2RenderFlag::kSSAO), gl3);
        renderer.setRenderFlags(1 << 3);
        EXPECT_EQ(renderer.isDeferredRendering(), gl3);
        renderer.setEditMode(true);
        EXPECT_FALSE(renderer.isDeferredRendering());
        EXPECT_TRUE(renderer.isForwardRendering());
    }
}

TEST(GLES2RendererTest, PassListFollowsTheFlags) {
    const std::vector<const char *> forward = {"GLES2RendererShadowMapPass", "GLES2RendererWaterReflectPass",
                                               "GLES2RendererStencilPass", "GLES2RendererForwardRenderingPass"};
    const std::vector<const char *> deferred = {
        "GLES2RendererShadowMapPass", "GLES2RendererWaterReflectPass", "GLES2RendererStencilPass",
        "GLES2RendererGBufferPass",   "GLES2RendererEmissionPass",     "GLES2RendererLightPass",
        "GLES2RendererSSAOPass",      "GLES2RendererFinalPass",        "GLES2RendererDOFPass"};
    const int all = 1 << 0 | 1 << 3 | 1 << 4 | 1 << 7 | 1 << 8 | 1 << 10;
    struct Case {
        const char *version;
        int flags;
        bool editMode;
        std::vector<const char *> expected;
    };
    // Bits 0 and 10 bring the shadow and water passes in either mode. The stencil pass has its own
    // switch, so it is in every row. Edit mode and GL 2.1 both fall back to the forward list
    // although the deferred bits are set, and bit 3 alone adds just the G-buffer and final passes.
    const Case cases[] = {
        {"3.2", 1 << 0 | 1 << 10, false, forward},
        {"3.2", all, false, deferred},
        {"3.2", all, true, forward},
        {"2.1", all, false, forward},
        {"3.2", 1 << 3, false, {"GLES2RendererStencilPass", "GLES2RendererGBufferPass", "GLES2RendererFinalPass"}},
    };
    for (const Case &c : cases) {
        VersionAndClock pinned(c.version);
        GLES2Renderer renderer;
        renderer.setStencilPassEnabled(true);
        renderer.setEditMode(c.editMode);
        renderer.setRenderFlags(c.flags);
        // The mode is worked out at this call, so version, edit mode and flags must already be in
        // place.
        renderer.setupRendererPass(nullptr, renderer.isDeferredRendering());
        std::vector<const char *> names;
        renderer.getPassClassNames(names);
        ASSERT_EQ(names.size(), c.expected.size()) << c.version << " flags " << c.flags;
        for (size_t i = 0; i < names.size(); i++) {
            EXPECT_STREQ(names[i], c.expected[i]) << i;
        }
    }
}

TEST(GLES2RendererTest, FrameTimeSkipsLongPauses) {
    VersionAndClock pinned("3.2");
    GLES2Renderer renderer;
    Platform::SetMediaTime(10.0);
    renderer.updateFrameTime(); // the first frame only records its time
    EXPECT_EQ(renderer.getLastFrameTime(), 10.0);
    // A gap of two seconds counts as a pause and yields a step of zero instead of one large jump.
    Platform::SetMediaTime(12.0);
    renderer.updateFrameTime();
    EXPECT_EQ(renderer.getFrameDeltaTime(), 0.0);
    Platform::SetMediaTime(12.016);
    renderer.updateFrameTime();
    EXPECT_NEAR(renderer.getFrameDeltaTime(), 0.016, 1e-9);
    // No update follows this clock change, yet the step of 0.016 turns to 0: the getter compares
    // the current time with the last frame, here 1.484 s earlier.
    Platform::SetMediaTime(13.5); // asked after a pause: no step
    EXPECT_EQ(renderer.getFrameDeltaTime(), 0.0);
    renderer.resetFrameTime();
    EXPECT_EQ(renderer.getLastFrameTime(), 0.0);
}

TEST(GLES2RendererTest, FrameRateAndItsLongRunAverage) {
    VersionAndClock pinned("3.2");
    GLES2Renderer renderer;
    double now = 100.0;
    auto frame = [&](double step) {
        now += step;
        Platform::SetMediaTime(now);
        renderer.updateFPS();
    };
    frame(0.0);
    frame(0.5);
    frame(0.5);
    frame(0.5); // 1.5 s after the first: three frames counted
    EXPECT_FLOAT_EQ(renderer.getFPS(), 2.0f);
    // The average stays 0 until more than ten seconds have been gathered, so a short run reports
    // nothing.
    EXPECT_EQ(renderer.getAverageFPS(), 0.0f);
    // Nine more intervals of 1.5 s give ten whole seconds; a long gap stays out.
    for (int interval = 0; interval < 9; interval++) {
        frame(0.5);
        frame(0.5);
        frame(0.5);
    }
    // One frame over 6 s lowers the current rate to 1/6, but neither the frame nor its time enters
    // the average.
    frame(6.0);
    EXPECT_EQ(renderer.getAverageFPS(), 0.0f);
    EXPECT_FLOAT_EQ(renderer.getFPS(), 1.0f / 6.0f);
    // Each interval of 1.5 s enters the average as one whole second with 3 frames, so eleven of
    // them give 33 / 11 = 3, where getFPS gave 2 for the same pace.
    frame(0.5);
    frame(0.5);
    frame(0.5); // the eleventh second: 33 frames / 11 s
    EXPECT_EQ(renderer.getAverageFPS(), 3.0f);
    // The maximum is static and other renderers may have raised it, so only a lower bound can be
    // checked.
    EXPECT_GE(GLES2Renderer::GetMaxAverageFPS(), 3.0f);
}

TEST(GLES2RendererTest, FrameBufferTypeNames) {
    GLES2Renderer renderer;
    EXPECT_STREQ(renderer.getFrameBufferTypeName(1), "eFBOType_display");
    EXPECT_STREQ(renderer.getFrameBufferTypeName(10), "eFBOType_reflect");
    EXPECT_STREQ(renderer.getFrameBufferTypeName(0), "unknown fbo");
    EXPECT_STREQ(renderer.getFrameBufferTypeName(11), "unknown fbo");
    int roles[4] = {};
    EXPECT_EQ(renderer.getGBufferTextureRoles(roles), 4);
    EXPECT_EQ(std::vector<int>(roles, roles + 4), (std::vector<int>{1, 6, 8, 2}));
    EXPECT_EQ(renderer.getRendererFilter(6), nullptr);
    // dynamic_cast gives null for a missing filter as well as for one of another class, so one
    // check covers both.
    EXPECT_NE(dynamic_cast<GLES2DOFFilter *>(renderer.getRendererFilter(3)), nullptr);
    EXPECT_EQ(renderer.findRendererFilter(3), renderer.getRendererFilter(3));
}
