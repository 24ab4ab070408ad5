/*
 * Checks how the text view measures, stores and animates its text, without drawing it. The fixture
 * gives each of its tests a fresh view, and frame() drives that view with two separate times: the
 * media clock, which countdown, timed and blinking items follow, and the frame step, which the
 * stopwatch adds up. The last tests read the committed images and confirm that the font atlas fits
 * the grid the glyph coordinates assume.
 */
#include "core/PngImageUtil.h"
#include "platform/Platform.h"
#include "render/GLES2TextView.h"
#include "render/GLES2ViewManager.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace gles2_text_view_test {

namespace {

const GLKVector2 kScreen = GLKVector2Make(640, 480);

GLKVector2 xy(float x, float y) { return GLKVector2Make(x, y); }

GLES2TextView *makeView(int columns = 10, int rows = 10) {
    return GLES2Object::create<GLES2TextView>(1, "font.png", nullptr, 0, 0, columns, kScreen, xy(0, 0), xy(0, 0),
                                              xy(20, 32), rows, 32);
}

GLES2TextView::TextItem item(const char *text, int kind = GLES2TextView::kKindPlain, double step = 0.0) {
    GLES2TextView::TextItem it;
    it.glyphWidth = 20;
    it.glyphHeight = 32;
    it.text = text;
    it.kind = kind;
    it.step = step;
    return it;
}

void expectRect(GLKVector4 r, float x0, float y0, float x1, float y1, const std::string &what) {
    EXPECT_NEAR(r.x, x0, 1e-4) << what;
    EXPECT_NEAR(r.y, y0, 1e-4) << what;
    EXPECT_NEAR(r.z, x1, 1e-4) << what;
    EXPECT_NEAR(r.w, y1, 1e-4) << what;
}

class GLES2TextViewTest : public ::testing::Test {
protected:
    void SetUp() override { _view = makeView(); }
    void TearDown() override {
        delete _view;
        Platform::ResetMediaTime();
    }
    std::string text(int id) const {
        std::string out;
        EXPECT_TRUE(_view->getText(id, &out));
        return out;
    }
    // One frame of dt seconds at the media time now.
    void frame(double now, double dt) {
        // The clock is set before the update that depends on it. The two arguments need not agree,
        // so a test can move one and hold the other.
        Platform::SetMediaTime(now);
        _view->updateTexts(dt);
    }
    GLES2TextView *_view = nullptr;
};

TEST_F(GLES2TextViewTest, MeasuresColumnsLinesAndSize) {
    struct Case {
        const char *text;
        int columns, lines;
    } cases[] = {{"AB\nC", 2, 2}, {"AB\n", 2, 1}, {"\n\nA", 1, 3}, {"A\rBCD", 3, 2}, {"", 0, 0}};
    // A line feed and a carriage return both break a line. A break at the end opens no further
    // line, while empty lines before the text do count.
    for (const Case &c : cases) {
        int columns = -1, lines = -1;
        std::vector<std::string> list;
        _view->measureText(c.text, item("x"), &columns, &lines, nullptr, &list);
        EXPECT_EQ(columns, c.columns) << c.text;
        EXPECT_EQ(lines, c.lines) << c.text;
        EXPECT_EQ((int)list.size(), c.lines) << c.text;
    }
    GLES2TextView::TextItem spaced = item("x");
    spaced.spacingX = 0.1f;
    spaced.spacingY = 0.2f;
    GLKVector2 size;
    // Spacing is a share of the glyph size and lies only between glyphs: 3 * 20 + 2 * 0.1 * 20 =
    // 64 wide. Two lines make 2 * 32 + 0.2 * 32 = 70.4 high, and a single line gets no vertical
    // gap.
    _view->measureText("ABC", spaced, nullptr, nullptr, &size, nullptr);
    EXPECT_FLOAT_EQ(size.x, 64.0f);
    EXPECT_FLOAT_EQ(size.y, 32.0f);
    _view->measureText("AB\nC", spaced, nullptr, nullptr, &size, nullptr);
    EXPECT_FLOAT_EQ(size.y, 70.4f);
}

TEST_F(GLES2TextViewTest, GlyphTexCoordsFollowTheAtlasGrid) {
    // Code 65 minus 32 is 33, which is column 3 of row 3 in cells 0.1 wide. The top edge is moved
    // in by 5% of a cell, from 0.3 to 0.305.
    expectRect(_view->getGlyphTexCoords('A'), 0.3f, 0.305f, 0.4f, 0.4f, "A in 10 x 10");
    // Outside the atlas (a tab, a UTF-8 byte past the last cell): the blank first cell.
    for (unsigned char code : {(unsigned char)9, (unsigned char)200}) {
        expectRect(_view->getGlyphTexCoords(code), 0.0f, 0.005f, 0.1f, 0.1f, std::to_string(code));
    }
    // A wide atlas: 16 columns, 6 rows; code 32 + 33 is column 1 of row 2.
    GLES2TextView *wide = makeView(16, 6);
    expectRect(wide->getGlyphTexCoords(65), 1.0f / 16, 2.0f / 6 + 0.05f / 6, 2.0f / 16, 3.0f / 6, "16 x 6");
    delete wide;
}

TEST_F(GLES2TextViewTest, GlyphRectsAlignEachLineAndFlipToGL) {
    // A block of "ABC" over "D" at (100, 50), 60 x 64, screen height 480.
    GLES2TextView::TextItem m = item("x");
    GLKVector4 block = GLKVector4Make(100, 50, 160, 114);
    struct Case {
        int align;
        float left;
    } cases[] = {{0, 100}, {1, 120}, {2, 140}};
    // "D" leaves 60 - 20 = 40 of its line free, and alignment puts 0, 20 or 40 of that on the
    // left. Its top is 50 + 32 = 82 from the screen's top, so 480 - 82 in GL. "ABC" fills its
    // line, so its third glyph stays at 140 whatever the alignment.
    for (const Case &c : cases) {
        expectRect(_view->getGlyphRect(block, m, c.align, "D", 0, 1), c.left, 480 - 82, c.left + 20, 480 - 114,
                   "align " + std::to_string(c.align));
        expectRect(_view->getGlyphRect(block, m, c.align, "ABC", 2, 0), 140, 430, 160, 398,
                   "full line, align " + std::to_string(c.align));
    }
}

// 3725.5 s is 1 h 2 min 5.5 s. The step picks the digits of the fraction: none for 1, one for 0.1,
// three for 0.001, and 0 behaves like 0.01. Without hours the hour is dropped, not folded into the
// minutes, and a negative time gives dashes.
TEST_F(GLES2TextViewTest, FormatTimeFields) {
    struct Case {
        bool hours;
        double seconds, step;
        const char *text;
    } cases[] = {
        {true, 3725.5, 0.01, "01:02:05 50"},   {false, 3725.5, 0.01, "02:05 50"},
        {true, 3725.5, 1, "01:02:05"},         {true, 3725.5, 0.1, "01:02:05 5"},
        {true, 3725.5, 0.001, "01:02:05 500"}, {true, 3725.5, 0, "01:02:05 50"},
        {true, -1, 0.1, "--:--:-- 0"},         {true, -1, 1, "--:--:--"},
        {true, 0, 0.01, "00:00:00 00"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GLES2TextView::FormatTime(c.hours, c.seconds, c.step), c.text) << c.seconds << " " << c.step;
    }
}

TEST_F(GLES2TextViewTest, ItemOperationsRefuseUnknownIdsAndEmptyText) {
    EXPECT_FALSE(_view->addText(1, item("")));
    ASSERT_TRUE(_view->addText(1, item("hello")));
    for (int id : {2, -1}) {
        EXPECT_FALSE(_view->setText(id, "x"));
        EXPECT_FALSE(_view->getText(id, nullptr));
        EXPECT_FALSE(_view->updateText(id, item("x")));
        EXPECT_FALSE(_view->setTextVisible(id, false));
        EXPECT_FALSE(_view->isTextVisible(id));
        EXPECT_FALSE(_view->removeText(id));
    }
    GLES2TextView::TextItem stored;
    ASSERT_TRUE(_view->getTextItem(1, &stored));
    EXPECT_EQ(stored.rangeName, "textid_1");
    EXPECT_TRUE(_view->setText(1, "world"));
    EXPECT_EQ(text(1), "world");
    EXPECT_TRUE(_view->removeText(1));
    EXPECT_TRUE(_view->getDrawOrder().empty());
}

TEST_F(GLES2TextViewTest, CountdownStepsDownPaddedAndStops) {
    // The start value is read from the text, and smaller numbers are padded to its width. The
    // length stays 2, which lets the view keep its glyph buffer.
    ASSERT_TRUE(_view->addText(1, item("10", GLES2TextView::kKindCountdown, 1.0)));
    std::vector<std::string> seen;
    double now = 100.0;
    // Frames are 1.5 s apart, more than the step of 1, so each one is due. Ten of them reach 0 and
    // two more show that it stays there.
    for (int i = 0; i < 12; i++, now += 1.5) {
        frame(now, 0.1);
        seen.push_back(text(1));
    }
    std::vector<std::string> expected = {" 9", " 8", " 7", " 6", " 5", " 4", " 3", " 2", " 1", " 0", " 0", " 0"};
    EXPECT_EQ(seen, expected);
    GLES2TextView::TextItem stored;
    ASSERT_TRUE(_view->getTextItem(1, &stored));
    EXPECT_EQ(stored.step, 0.0);
}

TEST_F(GLES2TextViewTest, StopwatchCountsFrameTime) {
    ASSERT_TRUE(_view->addText(1, item("ignored", GLES2TextView::kKindStopwatch)));
    EXPECT_EQ(text(1), "00:00:00 00");
    // The clock stands still, so only the frame step counts. Four frames of 0.25 s show 0.75 s,
    // one step less than their sum.
    for (int i = 0; i < 4; i++) {
        frame(50.0, 0.25);
    }
    EXPECT_EQ(text(1), "00:00:00 75");
}

TEST_F(GLES2TextViewTest, TimedItemHidesAndBlinkingItemToggles) {
    ASSERT_TRUE(_view->addText(1, item("note", GLES2TextView::kKindTimed, 2.0)));
    ASSERT_TRUE(_view->addText(2, item("blink", GLES2TextView::kKindBlink, 1.0)));
    frame(10.0, 0.1); // the timed item starts its clock; the blinking one toggles
    EXPECT_TRUE(_view->isTextVisible(1));
    EXPECT_FALSE(_view->isTextVisible(2));
    frame(11.5, 0.1);
    EXPECT_TRUE(_view->isTextVisible(1));
    EXPECT_TRUE(_view->isTextVisible(2));
    // The timed item is now 2.6 s old, past its 2 s, and loses its text as well as its visibility.
    // The blinking item toggles again because 1.1 s exceeds its step of 1.
    frame(12.6, 0.1);
    EXPECT_FALSE(_view->isTextVisible(1));
    EXPECT_EQ(text(1), "");
    EXPECT_FALSE(_view->isTextVisible(2));
    // A new message shows the timed item again.
    EXPECT_TRUE(_view->setText(1, "again"));
    EXPECT_TRUE(_view->isTextVisible(1));
}

TEST_F(GLES2TextViewTest, ClockShowsLocalTimeOfDay) {
    ASSERT_TRUE(_view->addText(1, item("clock", GLES2TextView::kKindClock)));
    // The second may turn while the frame runs, so the time is taken on both sides and either
    // reading is accepted.
    std::time_t before = std::time(nullptr);
    frame(1e6 + 0.5, 0.1);
    std::time_t after = std::time(nullptr);
    std::vector<std::string> allowed;
    for (std::time_t t : {before, after}) {
        std::tm local{};
        localtime_r(&t, &local);
        char buffer[16];
        std::snprintf(buffer, sizeof(buffer), "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
        allowed.push_back(buffer);
    }
    std::string shown = text(1);
    EXPECT_TRUE(shown == allowed[0] || shown == allowed[1]) << shown;
}

TEST(GLES2ViewManagerTextTest, TextViewWithTextMakesOneScaledItem) {
    GLES2ViewManager *manager = GLES2ViewManager::getInstance();
    std::string font = std::string(TINPLATE_TEST_SHADERS) + "../textures/textures_data/ascii_white.png";
    EXPECT_EQ(manager->createTextView(5, "/no/such/font.png", {item("x")}), nullptr);
    EXPECT_EQ(manager->createTextView(5, font.c_str(), {}), nullptr);
    // The scale of 2 applies to margins as well as glyphs: 20 x 32 becomes 40 x 64, the left
    // margin 1 becomes 2 and the bottom margin 4 becomes 8. The manager disposes of the view, so
    // it is not deleted here.
    GLES2TextView *view =
        manager->createTextViewWithText(5, "Hi", font.c_str(), 1, 2, xy(20, 32), xy(1, 2), xy(3, 4), 2.0f);
    ASSERT_NE(view, nullptr);
    GLES2TextView::TextItem stored;
    ASSERT_TRUE(view->getTextItem(0, &stored));
    EXPECT_EQ(stored.text, "Hi");
    EXPECT_EQ(stored.kind, 0);
    EXPECT_EQ(stored.step, 0.0);
    EXPECT_EQ(stored.timeMark, 0.0);
    EXPECT_FLOAT_EQ(stored.glyphWidth, 40);
    EXPECT_FLOAT_EQ(stored.glyphHeight, 64);
    EXPECT_FLOAT_EQ(stored.marginLeft, 2);
    EXPECT_FLOAT_EQ(stored.marginBottom, 8);
    EXPECT_EQ(stored.alignH, 1);
    EXPECT_EQ(stored.alignV, 2);
    EXPECT_TRUE(stored.visible);
    LogCapture::Start();
    manager->updateGL(nullptr); // lists the queued view, so that it is disposed with the others
    manager->disposeViewAll();
    manager->updateGL(nullptr);
    LogCapture::Stop();
}

} // namespace

namespace {

// Owns the pixels that ReadPngFile hands over and frees them once, so an Image must not be copied
// or read into twice.
struct Image {
    int width = 0, height = 0, bytes = 0;
    unsigned char *pixels = nullptr;
    ~Image() { std::free(pixels); }
    int alpha(int x, int y) const { return pixels[((size_t)y * width + x) * bytes + bytes - 1]; }
    // One of the committed textures.
    bool read(const char *name) {
        std::string path = std::string(TINPLATE_TEST_SHADERS) + "../textures/textures_data/" + name;
        return PngImageUtil::ReadPngFile(path.c_str(), &width, &height, &bytes, &pixels) == 1;
    }
};

bool powerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

TEST(GLES2TextViewAssetsTest, FontAtlasHasInkInEveryPrintableCellBelowTheInset) {
    Image atlas;
    ASSERT_TRUE(atlas.read("ascii_white.png"));
    ASSERT_EQ(atlas.bytes, 4);
    EXPECT_TRUE(powerOfTwo(atlas.width) && powerOfTwo(atlas.height));
    double cellW = atlas.width / 10.0, cellH = atlas.height / 10.0;
    for (int i = 0; i < 100; i++) {
        int code = 32 + i;
        // Cell edges can fall inside a pixel, since a power of two does not divide by 10. Rounding
        // the start up and the end down leaves shared pixels out: with a width of 256, cell 1
        // spans 25.6 to 51.2 and covers pixels 26 to 50.
        int x0 = (int)std::ceil((i % 10) * cellW), x1 = (int)((i % 10 + 1) * cellW);
        int y0 = (int)std::ceil((i / 10) * cellH), y1 = (int)((i / 10 + 1) * cellH);
        // This is the same 5% strip that getGlyphTexCoords skips; ink in it would be cut off when
        // the glyph is drawn.
        int inset = (int)std::ceil((i / 10) * cellH + 0.05 * cellH);
        int ink = 0, insetInk = 0;
        for (int y = y0; y < y1; y++) {
            for (int x = x0; x < x1; x++) {
                int a = atlas.alpha(x, y);
                ink += a;
                insetInk += y < inset ? a : 0;
            }
        }
        // The check works both ways: cells for 33 to 126 need ink and the others must be blank,
        // among them cell 0, which codes outside the atlas fall back to.
        EXPECT_EQ(ink > 0, code >= 33 && code <= 126) << "code " << code;
        EXPECT_EQ(insetInk, 0) << "code " << code;
    }
}

TEST(GLES2TextViewAssetsTest, JoystickImageIsTwoSquares) {
    Image image;
    ASSERT_TRUE(image.read("joystick_00.png"));
    EXPECT_EQ(image.width, 256);
    EXPECT_EQ(image.height, 128);
    EXPECT_EQ(image.bytes, 4);
    // The two samples are the centres of the left and right 128 x 128 halves.
    EXPECT_GT(image.alpha(64, 64), 0) << "base";
    EXPECT_GT(image.alpha(192, 64), 0) << "knob";
}

} // namespace

} // namespace gles2_text_view_test
