// The levels the GL tests keep for pictures they load again (support/KeptMipmaps.h).
#include "core/CGLESTexture.h"
#include "core/PngImageUtil.h"
#include "support/GLTestFixture.h"
#include "support/KeptMipmaps.h"
#include "support/ScratchFolder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Every level of a texture, each read back as RGBA once the driver has
// finished them (its glGetTexImage does not wait for levels it still draws).
std::vector<std::vector<uint8_t>> levelsOf(const CGLESTexture &texture) {
    std::vector<std::vector<uint8_t>> levels;
    glFinish();
    glBindTexture(GL_TEXTURE_2D, texture.getTextureName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int level = 0;; level++) {
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
        if (w <= 0 || h <= 0) break;
        levels.emplace_back(static_cast<size_t>(w) * h * 4);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, levels.back().data());
        if (w == 1 && h == 1) break;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return levels;
}

// A picture of uneven noise, so that every smaller level rounds.
std::vector<unsigned char> noise(int width, int height, int bytesPerPixel, uint32_t seed) {
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * bytesPerPixel);
    for (unsigned char &byte : pixels) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<unsigned char>(seed >> 24);
    }
    return pixels;
}

// The picture loaded as in a frame, while the driver's threads still work
// through earlier drawing (clears of a large target, not waited for).
std::vector<std::vector<uint8_t>> levelsFromFile(const std::string &path) {
    GLTestTarget busy(2048, 2048);
    for (int i = 0; i < 6; i++) {
        glClearColor(static_cast<float>(i) / 6.0f, 0.5f, 0.25f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    CGLESTexture texture;
    EXPECT_TRUE(texture.createTextureWithFile(path.c_str(), 0));
    return levelsOf(texture);
}

class KeptMipmapsGLTest : public GLTest {
protected:
    void TearDown() override {
        CGLESTexture::SetMipmapSource(keptmipmaps::fillLevels);
        GLTest::TearDown();
    }
    // The levels the driver makes for the picture, with no kept levels offered.
    static std::vector<std::vector<uint8_t>> driversLevels(const std::string &path) {
        CGLESTexture::SetMipmapSource(nullptr);
        auto levels = levelsFromFile(path);
        CGLESTexture::SetMipmapSource(keptmipmaps::fillLevels);
        return levels;
    }
    // A new context for what follows, as the next test gets.
    void renewContext() {
        GLTest::TearDown();
        GLTest::SetUp();
    }
};

TEST_F(KeptMipmapsGLTest, ALoadedAgainPictureGetsTheDriversLevelsAndAChangedOneItsOwn) {
    ScratchFolder folder;
    struct Case {
        int width, height, bytesPerPixel;
    };
    const Case cases[] = {{64, 32, 3}, {16, 16, 4}, {8, 32, 3}};
    // The levels stay kept for the rest of the process: each run of the test
    // makes pictures of its own, none of them seen before.
    static uint32_t runs = 0;
    uint32_t seed = 7 + 100 * runs++;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.bytesPerPixel));
        std::vector<unsigned char> pixels = noise(c.width, c.height, c.bytesPerPixel, seed++);
        const std::string path = folder / ("noise" + std::to_string(seed) + ".png");
        ASSERT_TRUE(PngImageUtil::WritePngFile(path.c_str(), pixels.data(), c.width, c.height, c.bytesPerPixel));
        pixels[pixels.size() / 2] ^= 0x80;
        const std::string changed = folder / ("changed" + std::to_string(seed) + ".png");
        ASSERT_TRUE(PngImageUtil::WritePngFile(changed.c_str(), pixels.data(), c.width, c.height, c.bytesPerPixel));

        const auto expected = driversLevels(path);
        const auto expectedChanged = driversLevels(changed);
        ASSERT_GT(expected.size(), 4u);
        ASSERT_NE(expected, expectedChanged);

        const int kept = keptmipmaps::keptCount();
        const int reused = keptmipmaps::reuseCount();
        EXPECT_EQ(levelsFromFile(path), expected);
        EXPECT_EQ(keptmipmaps::keptCount(), kept + 1);
        renewContext();
        EXPECT_EQ(levelsFromFile(path), expected);
        EXPECT_EQ(keptmipmaps::reuseCount(), reused + 1);
        // One byte apart is another picture: the driver makes its levels.
        EXPECT_EQ(levelsFromFile(changed), expectedChanged);
        EXPECT_EQ(keptmipmaps::reuseCount(), reused + 1);
        EXPECT_EQ(keptmipmaps::keptCount(), kept + 2);
    }
}

} // namespace
