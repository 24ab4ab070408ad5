// Every sample layout drawn in play mode with the preference defaults, by day
// and by night, written to the test output folder: the toy blocks show the
// colours of their faces (lit once, not washed out to white) and the picture
// is neither blown out nor black.
#include "game/GameFacadeFixture.h"

#include "game/GameAppBlockNode.h"
#include "game/GameAppTextureNode.h"

#include "core/CFileUtil.h"
#include "core/PngImageUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

using namespace gamefacadetest;

namespace {

// Called while gtest registers the suite, before any fixture exists, so it uses only static
// helpers. The sort keeps the test order independent of the order in which the directory is
// listed.
std::vector<std::string> sampleNames() {
    std::vector<std::string> names, files;
    CFileUtil::GetDirectoryList((Platform::ResourceFolder() + "/sample/sample_data").c_str(), files);
    for (const std::string &file : files) {
        // The size test comes first because size() - 4 is unsigned and would wrap for a shorter
        // name; it also drops a file called just ".tpe". "station_01.tpe" gives "station_01".
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".tpe") == 0) names.push_back(file.substr(0, file.size() - 4));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Fixed hours, handed over as plain function pointers, keep the result independent of the
// machine's clock.
int noon() { return 12; }
int lateEvening() { return 22; }

struct TimeOfDay {
    const char *name;
    bool night;
};

class SampleLighting : public GameFacadeTest, public ::testing::WithParamInterface<std::string> {
protected:
    // Set in the constructor so the size is in place before the base SetUp runs.
    SampleLighting() {
        _viewWidth = 960;
        _viewHeight = 540;
    }
    void SetUp() override {
        GameFacadeTest::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so it has to be checked
        // here before document() is used.
        if (HasFatalFailure()) return;
        std::srand(1);
        GameAppTextureNode::clearCurrentTextureNames();
        document()->setNight(false);
    }
    // gtest runs this even after a failed ASSERT, so the static hooks never leak into the next
    // sample. The inner braces release the world lock before the base class tears down.
    void TearDown() override {
        if (world() != nullptr) {
            GameAppIF::WorldLock lock;
            world()->deleteAllNodes();
        }
        GLES2Node::setCameraTargetNode(nullptr);
        GameAppTextureNode::setLocalHourFunction(nullptr);
        GameFacadeTest::TearDown();
    }
    // The target, top row first, also written to the test output folder.
    std::vector<uint8_t> picture(const std::string &name) {
        _target->bind();
        const std::vector<uint8_t> bottomUp = readPixels(0, 0, _viewWidth, _viewHeight);
        std::vector<uint8_t> rgba(bottomUp.size());
        const size_t row = (size_t)_viewWidth * 4;
        for (int y = 0; y < _viewHeight; y++) {
            // GL reads rows from the bottom up: picture row 0 is copied from row 539 of the
            // read-back.
            std::copy_n(&bottomUp[(size_t)(_viewHeight - 1 - y) * row], row, &rgba[(size_t)y * row]);
        }
        const std::string path = std::string(TINPLATE_TEST_OUTPUT) + name + ".png";
        EXPECT_TRUE(PngImageUtil::WritePngFile(path.c_str(), rgba.data(), _viewWidth, _viewHeight, 4));
        return rgba;
    }
    // Where the blocks' centres land in the picture (from the top left).
    std::vector<std::pair<int, int>> blockPixels() {
        GameAppIF::WorldLock lock;
        GLKMatrix4 projection, view;
        const GLES2RendererCamera camera = renderer()->getCamera();
        renderer()->getProjectionMatrix(camera, projection);
        renderer()->getViewMatrix(camera, view);
        const GLKMatrix4 viewProjection = GLKMatrix4Multiply(projection, view);
        std::vector<std::pair<int, int>> at;
        std::function<void(GLES2Node *)> visit = [&](GLES2Node *node) {
            if (dynamic_cast<GameAppBlockNode *>(node) != nullptr) {
                const GLKVector3 p = node->getPosition();
                const GLKVector4 clip = GLKMatrix4MultiplyVector4(viewProjection, GLKVector4Make(p.x, p.y, p.z, 1));
                // At w of zero or below the point is not in front of the camera, and the division
                // would fail or mirror it.
                if (clip.w > 0.0f) {
                    // Maps -1..1 to pixels, with y flipped to count from the top: x/w = 0 gives
                    // column 480, y/w = 0.5 gives row 135.
                    const int x = (int)((clip.x / clip.w * 0.5f + 0.5f) * _viewWidth);
                    const int y = (int)((0.5f - clip.y / clip.w * 0.5f) * _viewHeight);
                    // Keeps the whole window inside the picture, so the caller can index without
                    // bounds checks: x is at most 954, and 954 + 5 = 959 is the last column.
                    if (x >= kWindow && y >= kWindow && x < _viewWidth - kWindow && y < _viewHeight - kWindow) {
                        at.emplace_back(x, y);
                    }
                }
            }
            for (GLES2Node *child : node->getChildren()) {
                if (child != nullptr) visit(child);
            }
        };
        if (world() != nullptr && world()->getRootNode() != nullptr) visit(world()->getRootNode());
        return at;
    }

    // Half the window's side: 11 x 11 = 121 pixels are sampled around each centre.
    static constexpr int kWindow = 5;
};

TEST_P(SampleLighting, BlocksShowTheirColoursByDayAndNight) {
    startRenderer();
    ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
    const TimeOfDay times[] = {{"day", false}, {"night", true}};
    for (const TimeOfDay &time : times) {
        SCOPED_TRACE(time.name);
        // Set before the document is opened, so that loading and setup already run under this
        // pass's hour.
        GameAppTextureNode::setLocalHourFunction(time.night ? lateEvening : noon);
        GameAppTextureNode::clearCurrentTextureNames();
        ASSERT_TRUE(GameAppIF::appOpenDocument(
            (Platform::ResourceFolder() + "/sample/sample_data/" + GetParam() + ".tpe").c_str(), false));
        frameAfter(1.0 / 30.0);
        // Setup advances with the frames; the cap of 200 turns a setup that never finishes into a
        // failed assertion instead of a hang.
        for (int i = 0; i < 200 && !GLES2Node::isPendingSetupListEmpty(); i++) frameAfter(1.0 / 30.0);
        ASSERT_TRUE(GLES2Node::isPendingSetupListEmpty());
        // The preference defaults: shadows, the G-buffer with diffuse and
        // material colour, and the lights drawn from it.
        const bool flags[11] = {true, false, false, true, false, true, true, false, true, false, false};
        GameAppIF::appSetRenderFlags(flags, 11);
        // Night as the lighting panel makes it: the main light dimmed.
        GameAppIF::appSetLightParameter(3, time.night ? 0.1f : 0.9f);
        for (int i = 0; i < 40; i++) frameAfter(1.0 / 30.0, i >= 37);
        ASSERT_EQ(renderer()->isMaterialEmission(), time.night);
        const std::vector<uint8_t> rgba = picture("Lighting_" + GetParam() + "_" + time.name);

        // The whole picture: neither blown out nor black.
        double sum = 0.0;
        size_t white = 0;
        const size_t pixels = rgba.size() / 4;
        for (size_t i = 0; i < pixels; i++) {
            const uint8_t *p = &rgba[i * 4];
            sum += (p[0] + p[1] + p[2]) / 3.0;
            // The darkest channel decides, so a bright but saturated colour such as (255, 255, 0)
            // is not counted as white.
            if (std::min({p[0], p[1], p[2]}) >= 250) white++;
        }
        const double mean = sum / (double)pixels;
        // Integer form of "under 2 percent": of 960 x 540 = 518400 pixels, fewer than 10368 may be
        // white.
        EXPECT_LT(white * 100, pixels * 2) << white << " of " << pixels << " pixels are blown out";
        EXPECT_GT(mean, time.night ? 15.0 : 60.0);
        EXPECT_LT(mean, 200.0);

        // The blocks: their faces' colours, not white.
        int coloured = 0, counted = 0;
        for (const auto &[bx, by] : blockPixels()) {
            for (int y = by - kWindow; y <= by + kWindow; y++) {
                for (int x = bx - kWindow; x <= bx + kWindow; x++) {
                    const uint8_t *p = &rgba[((size_t)y * _viewWidth + x) * 4];
                    // Saturated: a face's colour, dim at night, not grey or white.
                    const int top = std::max({p[0], p[1], p[2]});
                    const int spread = top - std::min({p[0], p[1], p[2]});
                    // The spread must exceed 35 percent of the brightest channel: (200, 120, 90)
                    // has 110 against 70 and counts, (200, 190, 180) has 20 and does not.
                    if (top > 30 && spread * 100 > top * 35) coloured++;
                    counted++;
                }
            }
        }
        // Only this sample must have blocks in view; for the others an empty list skips the colour
        // check, so this guards against it passing with nothing measured.
        if (GetParam() == "station_01") {
            ASSERT_GT(counted, 0) << "the station's toy blocks are in view";
        }
        if (counted > 0) {
            // One visible block gives 121 pixels, of which at least 37 must be coloured.
            EXPECT_GT(coloured * 100, counted * 30) << coloured << " of " << counted << " block pixels are coloured";
        }
    }
}

// The file name becomes the test name, so a sample's name may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Samples, SampleLighting, ::testing::ValuesIn(sampleNames()),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });

} // namespace
