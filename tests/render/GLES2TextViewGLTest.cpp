#include "core/CGLESTexture.h"
#include "core/CGLESTextureManager.h"
#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "render/GLES2Renderer.h"
#include "render/GLES2TextView.h"
#include "render/GLES2ViewManager.h"
#include "render/OverlayGLTest.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace gles2_text_view_gl_test {

namespace {

GLKVector2 xy(float x, float y) { return GLKVector2Make(x, y); }

std::string fontPath() { return std::string(TINPLATE_TEST_SHADERS) + "../textures/textures_data/ascii_white.png"; }

GLES2TextView::TextItem item(const char *text, float gw = 8, float gh = 12) {
    GLES2TextView::TextItem it;
    it.glyphWidth = gw;
    it.glyphHeight = gh;
    it.text = text;
    return it;
}

class GLES2TextViewGLTest : public OverlayGLTest {
protected:
    // A whole-screen text view, listed at the next update.
    GLES2TextView *makeView() {
        auto *view = GLES2Object::create<GLES2TextView>(1, fontPath().c_str(), nullptr, 0, 0, 10, xy(kSize, kSize),
                                                        xy(0, 0), xy(0, 0), xy(20, 32), 10, 32);
        view->setEnabled(true);
        _manager->addAddViewQueue(view);
        return view;
    }

    // The view's buffer, made on the first call when missing.
    static CGLESVertexBuffer *buffer(GLES2TextView *view) {
        CGLESVertexBuffer *found = view->getVertexBuffer();
        return found != nullptr ? found : view->getVertexBuffer();
    }

    static std::vector<CGLESVertexBuffer::Vertex> vertices(CGLESVertexBuffer *buffer) {
        int64_t count = 0;
        auto *memory = static_cast<CGLESVertexBuffer::Vertex *>(buffer->getVertexBufferMem(&count, nullptr));
        return std::vector<CGLESVertexBuffer::Vertex>(memory, memory + count);
    }

    bool lit(int x, int y) const { return _target->pixel(x, y)[0] > 64; }
    int litCount() const {
        int count = 0;
        for (int y = 0; y < kSize; y++) {
            for (int x = 0; x < kSize; x++) {
                count += lit(x, y) ? 1 : 0;
            }
        }
        return count;
    }
};

TEST_F(GLES2TextViewGLTest, GlyphBufferSwapsHidesAndRebuilds) {
    GLES2TextView *view = makeView();
    ASSERT_TRUE(view->addText(1, item("AB")));
    ASSERT_TRUE(view->addText(2, item("C")));
    EXPECT_EQ(view->getVertexBuffer(), nullptr) << "made on the first call, handed out from the next";
    CGLESVertexBuffer *first = view->getVertexBuffer();
    ASSERT_NE(first, nullptr);
    std::vector<CGLESVertexBuffer::Vertex> before = vertices(first);
    ASSERT_EQ(before.size(), 18u) << "six vertices per glyph";

    // Same length: texture coordinates only, in the same buffer.
    ASSERT_TRUE(view->setText(1, "XY"));
    ASSERT_EQ(view->getVertexBuffer(), first);
    std::vector<CGLESVertexBuffer::Vertex> swapped = vertices(first);
    GLKVector4 x = view->getGlyphTexCoords('X');
    for (size_t i = 0; i < before.size(); i++) {
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(swapped[i].position[k], before[i].position[k]) << i;
        }
        if (i >= 12) {
            EXPECT_EQ(swapped[i].texcoord[0], before[i].texcoord[0]) << "the other item keeps its glyphs";
        }
    }
    EXPECT_FLOAT_EQ(swapped[0].texcoord[0], x.x);
    EXPECT_FLOAT_EQ(swapped[0].texcoord[1], x.y);
    EXPECT_FLOAT_EQ(swapped[5].texcoord[0], x.z);
    EXPECT_FLOAT_EQ(swapped[5].texcoord[1], x.w);

    // Hiding moves only that item's glyphs out of the overlay's depth range.
    ASSERT_TRUE(view->setTextVisible(2, false));
    std::vector<CGLESVertexBuffer::Vertex> hidden = vertices(first);
    for (size_t i = 0; i < hidden.size(); i++) {
        EXPECT_EQ(hidden[i].position[2], i >= 12 ? 200.0f : 0.0f) << i;
    }
    ASSERT_TRUE(view->setTextVisible(2, true));
    for (const auto &v : vertices(first)) {
        EXPECT_EQ(v.position[2], 0.0f);
    }

    // Another length: released and rebuilt with the new glyph count.
    ASSERT_TRUE(view->setText(1, "XYZ"));
    EXPECT_EQ(view->getVertexBuffer(), nullptr);
    CGLESVertexBuffer *rebuilt = view->getVertexBuffer();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(vertices(rebuilt).size(), 24u);

    // A removed item's glyphs are gone at the next build.
    ASSERT_TRUE(view->removeText(1));
    EXPECT_EQ(buffer(view)->getVertexCount(), 6);
}

TEST_F(GLES2TextViewGLTest, MovedLineBreakOfTheSameLengthPlacesTheGlyphsAgain) {
    // The answer: a view built with the new text from the start.
    GLES2TextView *fresh = makeView();
    ASSERT_TRUE(fresh->addText(1, item("A\nBC")));
    const std::vector<CGLESVertexBuffer::Vertex> expected = vertices(buffer(fresh));
    ASSERT_EQ(expected.size(), 18u);

    GLES2TextView *view = makeView();
    ASSERT_TRUE(view->addText(1, item("AB\nC")));
    CGLESVertexBuffer *first = buffer(view);
    ASSERT_NE(first, nullptr);
    const std::vector<CGLESVertexBuffer::Vertex> before = vertices(first);
    ASSERT_TRUE(view->setText(1, "A\nBC"));
    view->updateGL(_renderer.get(), 0.0);
    ASSERT_EQ(view->getVertexBuffer(), first) << "the same glyph count keeps the buffer";
    const std::vector<CGLESVertexBuffer::Vertex> after = vertices(first);
    ASSERT_EQ(after.size(), expected.size());
    for (size_t i = 0; i < after.size(); i++) {
        for (int k = 0; k < 3; k++) {
            EXPECT_FLOAT_EQ(after[i].position[k], expected[i].position[k]) << i << " " << k;
        }
        EXPECT_FLOAT_EQ(after[i].texcoord[0], expected[i].texcoord[0]) << i;
    }
    // B starts the second line now: under A, one glyph lower than before.
    EXPECT_FLOAT_EQ(after[6].position[0], after[0].position[0]);
    EXPECT_LT(after[6].position[1], before[6].position[1]);
}

TEST_F(GLES2TextViewGLTest, HiddenGlyphsKeepTheirDepthThroughALayoutRefresh) {
    GLES2TextView *view = makeView();
    ASSERT_TRUE(view->addText(1, item("A")));
    ASSERT_TRUE(view->addText(2, item("B")));
    CGLESVertexBuffer *first = buffer(view);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(view->setTextVisible(1, false));
    view->updateViewSize(_renderer.get(), 128, 96, true);
    view->updateGL(_renderer.get(), 0.0);
    std::vector<CGLESVertexBuffer::Vertex> after = vertices(first);
    ASSERT_EQ(after.size(), 12u);
    EXPECT_EQ(after[0].position[2], 200.0f);
    EXPECT_EQ(after[6].position[2], 0.0f);
    // Alignment 0 with no margins: the first glyph's top edge is the screen's.
    EXPECT_FLOAT_EQ(after[0].position[1], 96.0f);
}

TEST_F(GLES2TextViewGLTest, UnderscoreInksTheLowerPartOfItsGlyph) {
    GLES2TextView *view = makeView();
    // One 32 x 48 glyph centred: GL columns 16..48, rows 8..56.
    GLES2TextView::TextItem underscore = item("_", 32, 48);
    underscore.alignH = 1;
    underscore.alignV = 1;
    ASSERT_TRUE(view->addText(1, underscore));
    draw(); // lists the view; the buffer is made during this draw
    draw();
    int upper = 0, lower = 0;
    for (int y = 8; y < 56; y++) {
        for (int x = 16; x < 48; x++) {
            (y < 32 ? lower : upper) += lit(x, y) ? 1 : 0; // GL rows count upwards
        }
    }
    EXPECT_GT(lower, 0);
    EXPECT_EQ(upper, 0);

    ASSERT_TRUE(view->setTextVisible(1, false));
    draw();
    EXPECT_EQ(litCount(), 0) << "a hidden item draws nothing";
}

// The font stays bound only while the text draws: the next plain draw of the
// frame (an untextured model) finds no texture on unit 0 and texturing off,
// so it is not drawn with the font's glyphs.
TEST_F(GLES2TextViewGLTest, TextLeavesNoTextureBoundAfterItsDraw) {
    GLES2TextView *view = makeView();
    ASSERT_TRUE(view->addText(1, item("FPS 30")));
    draw(); // lists the view; the buffer is made during this draw
    draw();
    ASSERT_GT(litCount(), 0) << "the text is drawn";
    GLES2 *gl = GLES2::getInstance();
    const std::pair<CGLESTexture *, bool> left = {CGLESTexture::GetBindTexture(0), gl->glIsEnabled(GL_TEXTURE_2D)};
    EXPECT_EQ(left, std::make_pair(static_cast<CGLESTexture *>(nullptr), false)) << "unit 0 and texturing";
}

} // namespace

} // namespace gles2_text_view_gl_test
