/*
 * Checks the renderer's screenshots and debug grid by drawing real frames and reading back what
 * they leave. A request only records what is wanted; a later frame draws it into a frame buffer of
 * its own, and getScreenshot answers false until then. The fixture gives each test a fresh
 * renderer and world, drawn through frame(). Views live in a shared manager and are brought up to
 * date by updateGL, so the debug test calls that after a frame and the fixture empties the manager
 * afterwards.
 */
#include "core/CGLESFrameBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2ShaderManager.h"
#include "geometry/CGLESGeometry.h"
#include "render/GLES2DebugView.h"
#include "render/GLES2Renderer.h"
#include "render/GLES2ViewManager.h"
#include "scene/GLES2World.h"
#include "support/GLTestFixture.h"
#include "support/LogCapture.h"
#include "render/RendererTestScene.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gles2_renderer_capture_gl_test {

using namespace renderertest;

namespace {

class GLES2RendererCaptureGLTest : public RendererSceneGLTest {
protected:
    // The base class goes first, so the renderer is made and set up with GL already running. The
    // pure blue background gives the pixel checks a colour to look for.
    void SetUp() override {
        RendererSceneGLTest::SetUp();
        _renderer.emplace();
        setUpWorld(_world);
        _renderer->setBackgroundColor(0, 0, 1, 1);
        ASSERT_TRUE(_renderer->setupGL(kSize, kSize));
    }

    // Views made by a test are held by a singleton that outlives it, so they are disposed of while
    // renderer and GL still exist, and the manager is then updated without a renderer. The capture
    // swallows whatever this prints.
    void TearDown() override {
        LogCapture::Start();
        GLES2ViewManager::getInstance()->updateGL(&*_renderer);
        GLES2ViewManager::getInstance()->disposeViewAll();
        GLES2ViewManager::getInstance()->updateGL(nullptr);
        LogCapture::Stop();
        // The renderer deletes its frame buffers while the GL state object lives.
        _renderer.reset();
        RendererSceneGLTest::TearDown();
    }

    void frame() { drawFrame(*_renderer, _world, *_target); }

    TestWorld _world;
    // Optional, so that TearDown can destroy it before the base class takes GL down; as a plain
    // member it would outlive that step.
    std::optional<GLES2Renderer> _renderer;
};

} // namespace

// The request leaves edit mode at once, before anything is drawn, and does not return to it. The
// mode that was on when the request came is handed back with the picture instead.
TEST_F(GLES2RendererCaptureGLTest, CaptureIsDrawnOutsideEditModeAtTheRequestedSize) {
    _renderer->setEditMode(true);
    _renderer->requestScreenshot(256, 256);
    EXPECT_FALSE(_renderer->isEditMode());
    // With null for the outputs the call only asks whether a capture is ready.
    EXPECT_FALSE(_renderer->getScreenshot(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    frame();
    int width = 0, height = 0, bytesPerPixel = 0;
    const uint8_t *data = nullptr;
    size_t size = 0;
    double time = 0;
    bool editMode = false;
    ASSERT_TRUE(_renderer->getScreenshot(&width, &height, &bytesPerPixel, &data, &size, &time, &editMode));
    EXPECT_EQ(width, 256);
    EXPECT_EQ(height, 256);
    EXPECT_EQ(bytesPerPixel, 4);
    ASSERT_EQ(size, 256u * 256u * 4u);
    EXPECT_GT(time, 0.0);
    EXPECT_TRUE(editMode);
    EXPECT_FALSE(_renderer->isEditMode());
    int other = 0;
    // Counts wrong pixels and doesn't stop at the first, so a failure shows whether a few or the
    // whole picture are off.
    for (size_t i = 0; i < size; i += 4) {
        other += data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 255 ? 0 : 1; // the background, not edit grey
    }
    EXPECT_EQ(other, 0);
}

TEST_F(GLES2RendererCaptureGLTest, CaptureKeepsTheUsersView) {
    // The user's turn is made of yaw and pitch, which every frame eases the
    // rotation toward; a reset would put both back to nothing.
    frame();
    _renderer->addUserRotateH(30.0f);
    _renderer->setCameraZoom(2.0f);
    _renderer->requestScreenshot(128, 128);
    frame();
    frame();
    ASSERT_TRUE(_renderer->getScreenshot(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FLOAT_EQ(_renderer->getCameraYawOffset(), 30.0f * (float)M_PI / 180.0f);
    // A w under 0.999 means a turn of more than about 5 degrees. Halfway to 30 degrees is already
    // cos(7.5 degrees), about 0.991, so the check passes without waiting for the easing to finish.
    EXPECT_LT(_renderer->getUserRotation().w, 0.999f);
    EXPECT_EQ(_renderer->getCameraZoom(), 2.0f);
}

TEST_F(GLES2RendererCaptureGLTest, RequestsOfAnotherSizeReplaceTheCaptureBuffer) {
    _renderer->requestScreenshot(256, 256);
    frame();
    CGLESFrameBuffer *capture = _renderer->findFrameBuffer(eFBOType_screenshot);
    ASSERT_NE(capture, nullptr);
    // The buffer is compared by address, so reuse is told apart from a new buffer of equal size.
    _renderer->requestScreenshot(256, 256);
    EXPECT_EQ(_renderer->findFrameBuffer(eFBOType_screenshot), capture); // same size: kept
    frame();

    // A size of nothing changes nothing, not even edit mode.
    _renderer->setEditMode(true);
    _renderer->requestScreenshot(0, 256);
    _renderer->requestScreenshot(256, 0);
    EXPECT_TRUE(_renderer->isEditMode());
    EXPECT_TRUE(_renderer->getScreenshot(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    _renderer->setEditMode(false);

    _renderer->requestScreenshot(128, 64);
    // A new size drops the old buffer as soon as the request is made; its replacement appears only
    // with the next frame.
    EXPECT_EQ(_renderer->findFrameBuffer(eFBOType_screenshot), nullptr);
    frame();
    int width = 0, height = 0;
    ASSERT_TRUE(_renderer->getScreenshot(&width, &height, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(width, 128);
    EXPECT_EQ(height, 64);
    EXPECT_EQ(_renderer->findFrameBuffer(eFBOType_screenshot)->getWidth(), 128);
}

// While the default shader id has no program, the request must stay pending and not be used up by
// a failed draw. Two frames pass without a capture, and the first frame after the id is restored
// delivers it.
TEST_F(GLES2RendererCaptureGLTest, RequestWaitsForTheDefaultProgram) {
    const GLES2ShaderId defaultId = GLES2ShaderManager::GetDefaultShaderId();
    _renderer->requestScreenshot(64, 64);
    GLES2ShaderManager::SetDefaultShaderId(static_cast<GLES2ShaderId>(4242));
    LogCapture::Start();
    frame();
    frame();
    LogCapture::Stop();
    // A non-fatal check on purpose: an ASSERT would leave the test before the shared default id is
    // put back, and later tests would draw without it.
    EXPECT_FALSE(_renderer->getScreenshot(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    GLES2ShaderManager::SetDefaultShaderId(defaultId);
    frame();
    EXPECT_TRUE(_renderer->getScreenshot(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(GLES2RendererCaptureGLTest, DebugGridShowsTheFrameBuffersThatExist) {
    // A forward frame without shadows has nothing to show.
    _renderer->setRenderFlags(1 << 2);
    frame();
    for (int tag = 9000; tag < 9100; tag++) {
        EXPECT_EQ(GLES2DebugView::FindDebugView(tag), nullptr) << tag;
    }

    _renderer->setRenderFlags(1 << 0 | 1 << 2 | 1 << 3);
    frame();
    GLES2ViewManager::getInstance()->updateGL(&*_renderer);
    struct Case {
        int tag;
        float x, y;
    };
    // Tiles of 200 x 200 in one row, with 9010 to 9013 showing the four G-buffer textures in
    // order. Tag 9012 is texture 2, at x = 600; a 9014 would need a fifth texture.
    const Case cases[] = {{9000, 0, 60}, {9010, 200, 60}, {9011, 400, 60}, {9012, 600, 60}, {9013, 800, 60}};
    for (const Case &c : cases) {
        GLES2DebugView *view = GLES2DebugView::FindDebugView(c.tag);
        ASSERT_NE(view, nullptr) << c.tag;
        GLKVector4 rect = view->getRect();
        EXPECT_EQ(rect.x, c.x) << c.tag;
        EXPECT_EQ(rect.y, c.y) << c.tag;
        EXPECT_EQ(rect.z - rect.x, 200.0f) << c.tag;
        EXPECT_EQ(rect.w - rect.y, 200.0f) << c.tag;
        EXPECT_EQ(GLES2ViewManager::getInstance()->findViewByTag(c.tag), view) << c.tag;
    }
    EXPECT_EQ(GLES2DebugView::FindDebugView(9013)->getTexture(),
              _renderer->findFrameBuffer(eFBOType_gbuffer)->getTexture(3));
    EXPECT_EQ(GLES2DebugView::FindDebugView(9014), nullptr);
    EXPECT_EQ(GLES2DebugView::FindDebugView(9060), nullptr);

    // The next frame finds them and makes no more.
    size_t listed = GLES2ViewManager::getInstance()->getViews().size();
    frame();
    GLES2ViewManager::getInstance()->updateGL(&*_renderer);
    EXPECT_EQ(GLES2ViewManager::getInstance()->getViews().size(), listed);
}

} // namespace gles2_renderer_capture_gl_test
