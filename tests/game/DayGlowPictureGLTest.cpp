// The glow by day: with the lights flag on, the emission pass blurs the lit
// colour into the glow buffer by day as it does by night, and the frame it
// gives is the frame the glow's plain steps give: the lit
// colour copied down to the glow buffer, then blurred twice (by 2 and by 10
// of the G-buffer's texels).
#include "game/GameFacadeFixture.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "render/GLES2BlurFilter.h"
#include "render/GLES2PaintFilter.h"
#include "render/GLES2RendererPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace day_glow_picture_gl_test {

using namespace gamefacadetest;

namespace {

struct GlowCase {
    const char *name;
    const char *layout;
};

const GlowCase kCases[] = {
    {"Round", "round_01"},
    {"RoundTwo", "round_02"},
    {"Station", "station_01"},
    {"Bridge", "bridge_01"},
};

// What two pictures of one size differ by: the largest channel difference
// and how many pixels differ by more than a threshold.
struct Difference {
    int largest = 0;
    size_t beyond = 0;
};

Difference compare(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int components, int threshold) {
    Difference d;
    for (size_t i = 0; i + components <= a.size() && i + components <= b.size(); i += components) {
        int worst = 0;
        for (int c = 0; c < 3; c++) worst = std::max(worst, std::abs((int)a[i + c] - (int)b[i + c]));
        d.largest = std::max(d.largest, worst);
        if (worst > threshold) d.beyond++;
    }
    return d;
}

class DayGlowPicture : public PlayPictureTest, public ::testing::WithParamInterface<GlowCase> {
protected:
    DayGlowPicture() {
        _viewWidth = 640;
        _viewHeight = 360;
    }

    static std::string samplePath(const char *name) {
        return Platform::ResourceFolder() + "/sample/sample_data/" + name + ".tpe";
    }

    // The glow as its plain steps draw it, with filters of its own.
    static void glowByPlainSteps(GLES2Renderer *renderer) {
        GLES2PaintFilter paint;
        GLES2BlurFilter blur;
        CGLESFrameBuffer *gbuffer = renderer->findFrameBuffer(eFBOType_gbuffer);
        CGLESFrameBuffer *glow = renderer->createFrameBuffer(eFBOType_emission);
        ASSERT_NE(gbuffer, nullptr);
        ASSERT_NE(glow, nullptr);
        ASSERT_NE(gbuffer->getTextureByRole(2), nullptr);
        ASSERT_TRUE(paint.copyTextureToFrameBuffer(gbuffer->getTextureByRole(2), glow, 1, true));
        const float x = (float)glow->getWidth() / (float)gbuffer->getWidth();
        ASSERT_TRUE(blur.blurFrameBuffer(renderer, glow, glow, 2.0f * x));
        ASSERT_TRUE(blur.blurFrameBuffer(renderer, glow, glow, 10.0f * x));
    }

    enum class Glow { ThePass, PlainSteps, None };

    // The frame's pass list run once more with the glow drawn as asked; the
    // display frame buffer's pixels, top row first, written as NAME.png.
    std::vector<uint8_t> runPassList(Glow glow, const std::string &name) {
        GameAppIF::WorldLock lock;
        GameAppBPRenderer *r = renderer();
        _target->bind();
        if (glow == Glow::ThePass) {
            r->excuteRendererPass(world());
        } else {
            r->unbindAllFrameBufferTextures();
            for (size_t i = 0; i < r->getPassCount(); i++) {
                GLES2RendererPass *pass = r->getPass(i);
                if (std::strcmp(pass->getClassName(), "GLES2RendererEmissionPass") != 0) {
                    pass->render(r, world());
                } else if (glow == Glow::PlainSteps) {
                    glowByPlainSteps(r);
                } else {
                    r->disposeFrameBuffer(eFBOType_emission);
                }
            }
        }
        std::string bytes;
        int width = 0, height = 0;
        CGLESFrameBuffer *display = r->findFrameBuffer(eFBOType_display);
        EXPECT_NE(display, nullptr);
        if (display == nullptr || !display->readFrameBuffer(&width, &height, &_components, bytes)) return {};
        EXPECT_EQ(width, _viewWidth);
        EXPECT_EQ(height, _viewHeight);
        const std::string path = std::string(TINPLATE_TEST_OUTPUT) + name + ".png";
        EXPECT_TRUE(PngImageUtil::WritePngFile(path.c_str(), (const unsigned char *)bytes.data(), width, height,
                                               _components, PngImageUtil::kFastestCompression));
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    int _components = 3;
};

} // namespace

TEST_P(DayGlowPicture, TheGlowPassDrawsWhatItsPlainStepsDraw) {
    const GlowCase &c = GetParam();
    const std::string name = std::string("day_glow_") + c.name;
    playPicture(samplePath(c.layout), name + "_frame");
    {
        GameAppIF::WorldLock lock;
        ASSERT_FALSE(renderer()->isMaterialEmission());
        std::vector<const char *> passes;
        renderer()->getPassClassNames(passes);
        ASSERT_NE(std::find_if(passes.begin(), passes.end(),
                               [](const char *p) { return std::strcmp(p, "GLES2RendererEmissionPass") == 0; }),
                  passes.end());
    }
    const std::vector<uint8_t> pass = runPassList(Glow::ThePass, name + "_pass");
    const std::vector<uint8_t> plain = runPassList(Glow::PlainSteps, name + "_plain_steps");
    const std::vector<uint8_t> none = runPassList(Glow::None, name + "_no_glow");
    ASSERT_EQ(pass.size(), (size_t)_viewWidth * _viewHeight * _components);
    ASSERT_EQ(plain.size(), pass.size());
    // The glow shows: without it a good share of the frame is darker.
    const Difference glowShows = compare(plain, none, _components, 8);
    EXPECT_GT(glowShows.beyond, pass.size() / _components / 20) << "largest " << glowShows.largest;
    // The pass's frame is the plain steps' frame within two levels of rounding.
    const Difference d = compare(pass, plain, _components, 2);
    EXPECT_LE(d.largest, 2) << d.beyond << " pixels differ by more";
}

INSTANTIATE_TEST_SUITE_P(Layouts, DayGlowPicture, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GlowCase> &info) { return info.param.name; });

} // namespace day_glow_picture_gl_test
