/*
 * Draws overlay views into a 64 x 64 off-screen target and checks single pixels, so layout, shader
 * choice and blending into the target are tested together. A view is queued, entered into the
 * manager's list by the next update and then drawn over black, which makes any untouched pixel
 * read as zero. The debug view test also reads uniforms back from the shader program and follows
 * the view from construction to deletion through the log.
 */
#include "core/CGLESFrameBuffer.h"
#include "core/CGLESSaveRestoreFrameBuffer.h"
#include "core/CGLESTextureManager.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "core/PngImageUtil.h"
#include "render/GLES2DebugView.h"
#include "render/GLES2ImageView.h"
#include "render/GLES2Renderer.h"
#include "render/GLES2ViewManager.h"
#include "render/OverlayGLTest.h"
#include "support/LogCapture.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gles2_view_gl_test {

namespace {

GLKVector2 xy(float x, float y) { return GLKVector2Make(x, y); }

class GLES2ViewGLTest : public OverlayGLTest {
protected:
    // Lists the view at the next update and draws the overlay over black.
    void listAndDraw(GLES2View *view) {
        _manager->addAddViewQueue(view);
        draw();
    }

    // Rows count from the bottom as in GL, while view rectangles count from the top; alpha is
    // dropped.
    std::vector<int> rgb(int x, int y) const {
        std::vector<uint8_t> p = _target->pixel(x, y);
        return {p[0], p[1], p[2]};
    }
};

} // namespace

TEST_F(GLES2ViewGLTest, ImageViewLandsUprightAtItsRectangle) {
    ScratchFolder folder;
    // 4 x 4: the top two rows red, the bottom two blue (rows top first).
    std::vector<unsigned char> pixels;
    for (int row = 0; row < 4; row++) {
        for (int col = 0; col < 4; col++) {
            std::vector<unsigned char> p =
                row < 2 ? std::vector<unsigned char>{255, 0, 0, 255} : std::vector<unsigned char>{0, 0, 255, 255};
            pixels.insert(pixels.end(), p.begin(), p.end());
        }
    }
    std::string path = folder / "halves.png";
    ASSERT_TRUE(PngImageUtil::WritePngFile(path.c_str(), pixels.data(), 4, 4, 4));
    // 32 x 32 at (8, 8) from the top left: GL rows 24..56, columns 8..40.
    GLES2ImageView *view = _manager->createImageView(1, path.c_str(), 0, 0, xy(32, 32), xy(8, 8), xy(0, 0), 1.0f);
    ASSERT_NE(view, nullptr);
    // Construction does not lay a view out; setting the alignment does, which applies the margin
    // of 8.
    view->setAlignment(0, 0);
    draw();

    // GL row 50 is 14 from the top, inside the upper half 8..24; row 30 is 34 from the top, inside
    // the lower half 24..40.
    EXPECT_EQ(rgb(24, 50), (std::vector<int>{255, 0, 0})) << "upper half";
    EXPECT_EQ(rgb(24, 30), (std::vector<int>{0, 0, 255})) << "lower half";
    // One probe beyond each side of the rectangle: left, right, below and above.
    for (auto p : {xy(4, 40), xy(44, 40), xy(24, 20), xy(24, 60)}) {
        EXPECT_EQ(rgb((int)p.x, (int)p.y), (std::vector<int>{0, 0, 0})) << p.x << "," << p.y;
    }
}

TEST_F(GLES2ViewGLTest, ViewWithoutImageOrTextureDrawsNothing) {
    auto *view =
        new GLES2View(1, static_cast<const char *>(nullptr), nullptr, 0, 0, xy(kSize, kSize), xy(0, 0), xy(0, 0));
    view->setAlignment(0, 0);
    listAndDraw(view);
    EXPECT_EQ(rgb(kSize / 2, kSize / 2), (std::vector<int>{0, 0, 0}));
}

TEST_F(GLES2ViewGLTest, DebugViewOfANormalAttachmentDecodesNormalsOnly) {
    ScopedTracing tracing;
    CGLESFrameBuffer frameBuffer(16, 16, CGLESFrameBuffer::kKindColor, false);
    ASSERT_TRUE(CGLESFrameBuffer::IsValidFrameBuffer(&frameBuffer));
    // The view takes this number over from attachment 0, and it selects which decode flag is set.
    const int roles[1] = {8};
    frameBuffer.setGBufferTextureUnits(roles, 1);
    {
        CGLESSaveRestoreFrameBuffer scope(&frameBuffer);
        glClearColor(0, 0, 0, 1); // a zero normal shows as mid grey
        glClear(GL_COLOR_BUFFER_BIT);
    }
    GLKVector2 size = xy(kSize, kSize);
    LogCapture::Start();
    auto *view = new GLES2DebugView(9001, &frameBuffer, 0, &size, 0, 0, xy(kSize, kSize), xy(0, 0), xy(0, 0));
    EXPECT_EQ(LogCapture::Stop(), "==++++GLES2DebugView::GLES2DebugView tag=9001\n");
    EXPECT_EQ(GLES2DebugView::FindDebugView(9001), view);
    EXPECT_EQ(view->getGBufferTextureUnit(), 8);
    EXPECT_EQ(view->getTexture(), frameBuffer.getTexture(0));
    view->setAlignment(0, 0);
    listAndDraw(view);

    GLES2Shader *program = GLES2ShaderManager::GetShader(GLES2ShaderId::kDebugView);
    ASSERT_NE(program, nullptr);
    auto uniform = [program](const char *name) {
        // Neither 0 nor 1, so a uniform that is not found leaves a value that fails both checks
        // below.
        GLint value = -100;
        glGetUniformiv(program->getProgram(), glGetUniformLocation(program->getProgram(), name), &value);
        return value;
    };
    // Uniform values stay with the program object, so they can be read after the draw, when
    // another program is current.
    EXPECT_EQ(uniform("u_debugview_decode_normal"), 1);
    for (const char *name : {"u_debugview_decode_position", "u_debugview_decode_depth", "u_debugview_decode_diffuse",
                             "u_debugview_decode_albedo"}) {
        EXPECT_EQ(uniform(name), 0) << name;
    }
    std::vector<int> p = rgb(kSize / 2, kSize / 2);
    for (int c : p) {
        EXPECT_NEAR(c, 128, 2);
    }
    // The program before is current again.
    EXPECT_NE(GLES2::getInstance()->getCurrentShaderId(), GLES2ShaderId::kDebugView);

    LogCapture::Start();
    _manager->disposeDebugViewAll();
    // Disposal only queues the view; this update runs the destructor, after which the lookup by
    // tag finds nothing.
    _manager->updateGL(_renderer.get());
    EXPECT_NE(LogCapture::Stop().find("==---GLES2DebugView::~GLES2DebugView tag=9001\n"), std::string::npos);
    EXPECT_EQ(GLES2DebugView::FindDebugView(9001), nullptr);
}

} // namespace gles2_view_gl_test
