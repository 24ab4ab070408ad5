// Decoded images, their "txim" archive form, power-of-two sizing and the
// nearest-neighbour resampler: no GL needed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/CGLESTexture.h"
#include "core/CGLESTextureManager.h"
#include "support/LogCapture.h"

using Image = CGLESTexture::CGLESTextureImage;

namespace {

// Big-endian "txim" blob builder; every field can be overridden.
struct BlobFields {
    // High byte first, 0x74 0x78 0x69 0x6D are the characters "txim" that the archive test expects
    // at the start of a blob.
    uint32_t magic = 0x7478696D;
    int64_t total = -1; // -1: 92 + pixel bytes actually appended
    int32_t width = 2;
    int32_t height = 2;
    int32_t bytesPerPixel = 3;
    // Only the header's claim changes: makeBlob puts the pixels at byte 92 whatever this says.
    int32_t offset = 92;
    // What the header declares, kept apart from pixelBytes so that a blob can promise more or
    // fewer bytes than it carries.
    int64_t count = -1;      // -1: width * height * bytesPerPixel
    int64_t pixelBytes = -1; // -1: count
};

// Overwrites four bytes in place, so s must already reach at + 4. The cast to char keeps the low
// eight bits, which is why the shifted values need no mask.
void putBE(std::string &s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v >> 24);
    s[at + 1] = static_cast<char>(v >> 16);
    s[at + 2] = static_cast<char>(v >> 8);
    s[at + 3] = static_cast<char>(v);
}

// Resolves the -1 defaults in order: count from the dimensions, pixel bytes from count, total from
// pixel bytes. The defaults give count 2 * 2 * 3 = 12 and a blob of 92 + 12 = 104 bytes.
// Dimensions whose product is negative or too large for 64 bits need an explicit count.
std::string makeBlob(const BlobFields &f) {
    const int64_t count = f.count >= 0 ? f.count : int64_t(f.width) * f.height * f.bytesPerPixel;
    const int64_t pixels = f.pixelBytes >= 0 ? f.pixelBytes : count;
    // The zero fill also provides header bytes 28 to 91, which no putBE call below writes.
    std::string s(static_cast<size_t>(92 + pixels), '\0');
    for (int64_t i = 0; i < pixels; ++i) {
        s[static_cast<size_t>(92 + i)] = static_cast<char>(i * 7 + 1);
    }
    putBE(s, 0, f.magic);
    putBE(s, 4, static_cast<uint32_t>(f.total >= 0 ? f.total : 92 + pixels));
    putBE(s, 8, static_cast<uint32_t>(f.width));
    putBE(s, 12, static_cast<uint32_t>(f.height));
    putBE(s, 16, static_cast<uint32_t>(f.bytesPerPixel));
    putBE(s, 20, static_cast<uint32_t>(f.offset));
    putBE(s, 24, static_cast<uint32_t>(count));
    return s;
}

uint32_t getBE(const std::string &s, size_t at) {
    // Going through unsigned char stops sign extension: where char is signed, a byte 0xFF would
    // otherwise widen to 0xFFFFFFFF and swamp the other three.
    auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

} // namespace

TEST(CGLESTextureImage, ArchiveWritesTheBigEndianHeaderAndRoundTrips) {
    for (int bpp : {3, 4}) {
        SCOPED_TRACE(bpp);
        // Unequal sides, so that swapped width and height fields would show.
        const int w = 3, h = 2;
        std::vector<unsigned char> pixels(static_cast<size_t>(w * h * bpp));
        for (size_t i = 0; i < pixels.size(); ++i) {
            // Falls from 200 to 131 at most (24 bytes at 4 per pixel), so no value repeats and a
            // shifted or swapped byte breaks the final comparison.
            pixels[i] = static_cast<unsigned char>(200 - i * 3);
        }
        std::unique_ptr<Image> image(Image::NewImage(w, h, bpp, pixels.data(), static_cast<int64_t>(pixels.size())));
        ASSERT_NE(image, nullptr);

        // Old content must be replaced: appending to it would make the size below five bytes too
        // large.
        std::string blob = "stale";
        ASSERT_TRUE(Image::ArchiveImage(image.get(), blob));
        ASSERT_EQ(blob.size(), 92 + pixels.size());
        EXPECT_EQ(blob.substr(0, 4), "txim");
        EXPECT_EQ(getBE(blob, 4), 92 + pixels.size());
        EXPECT_EQ(getBE(blob, 8), 3u);
        EXPECT_EQ(getBE(blob, 12), 2u);
        EXPECT_EQ(getBE(blob, 16), static_cast<uint32_t>(bpp));
        EXPECT_EQ(getBE(blob, 20), 92u);
        EXPECT_EQ(getBE(blob, 24), pixels.size());
        // Seven four-byte fields end at byte 28; the remaining 64 bytes up to the pixels at 92
        // must be zero.
        EXPECT_EQ(blob.substr(28, 64), std::string(64, '\0'));

        Image *back = nullptr;
        ASSERT_TRUE(Image::UnarchiveImage(blob, &back));
        // The caller owns the unarchived image; taking it before the checks frees it even when an
        // ASSERT leaves the test early.
        std::unique_ptr<Image> owned(back);
        EXPECT_EQ(back->getWidth(), w);
        EXPECT_EQ(back->getHeight(), h);
        EXPECT_EQ(back->getBytesPerPixel(), bpp);
        ASSERT_EQ(back->getDataSize(), static_cast<int64_t>(pixels.size()));
        EXPECT_EQ(std::vector<unsigned char>(back->getData(), back->getData() + back->getDataSize()), pixels);
    }
}

TEST(CGLESTextureImage, ArchiveRefusesImagesWithoutPixels) {
    std::string blob = "stale";
    EXPECT_FALSE(Image::ArchiveImage(nullptr, blob));
    EXPECT_TRUE(blob.empty());
    // Built with the constructor because NewImage returns null for null pixels. The claimed 12
    // bytes must not make the image count as filled.
    Image empty(2, 2, 3, nullptr, 12);
    // Filled again because the first refusal emptied it; otherwise the last check would hold
    // without the second call doing anything.
    blob = "stale";
    EXPECT_FALSE(Image::ArchiveImage(&empty, blob));
    EXPECT_TRUE(blob.empty());
}

TEST(CGLESTextureImage, UnarchiveQuietlyRefusesBlobsThatDoNotHoldWhatTheyClaim) {
    struct Case {
        const char *what;
        BlobFields fields;
        size_t truncateTo; // 0: keep
    };
    // Starts from the well-formed defaults, so a case names only the fields it bends.
    auto f = [](auto change) {
        BlobFields b;
        change(b);
        return b;
    };
    const std::vector<Case> cases = {
        {"header only (92 bytes)", f([](BlobFields &b) {
             b.pixelBytes = 0;
             b.count = 0;
             b.total = 92;
         }),
         0},
        {"shorter than the header", BlobFields{}, 40},
        {"total size differs from the blob", f([](BlobFields &b) { b.total = 92 + 100; }), 0},
        {"pixel bytes run past the end", f([](BlobFields &b) {
             // The total defaults to 92 + 6 and matches the blob, so the refusal has to come from
             // the 12 bytes claimed against 6 present.
             b.pixelBytes = 6;
             b.count = 12;
         }),
         0},
        {"offset moves the pixels past the end", f([](BlobFields &b) { b.offset = 100; }), 0},
        {"offset inside the header", f([](BlobFields &b) { b.offset = 28; }), 0},
        {"count disagrees with the size", f([](BlobFields &b) {
             b.count = 6;
             b.pixelBytes = 12;
         }),
         0},
        {"32-bit product wraps to the count", f([](BlobFields &b) {
             // 65536 * 65536 * 4 is 2^34, whose low 32 bits are 0, equal to the declared count. A
             // check done in 32 bits would accept it.
             b.width = 65536;
             b.height = 65536;
             b.bytesPerPixel = 4;
             b.count = 0;
             b.pixelBytes = 12;
         }),
         0},
        {"64-bit product overflows", f([](BlobFields &b) {
             // The product is just under 2^64, beyond the signed 64-bit maximum. The explicit
             // count also keeps makeBlob from computing it.
             b.width = 0x7FFFFFFF;
             b.height = 0x7FFFFFFF;
             b.bytesPerPixel = 4;
             b.count = 12;
             b.pixelBytes = 12;
         }),
         0},
        {"negative width", f([](BlobFields &b) {
             // Left to default, count would be -12 and the blob only 80 bytes, refused for being
             // shorter than the header rather than for its width.
             b.width = -2;
             b.count = 12;
             b.pixelBytes = 12;
         }),
         0},
        {"two bytes per pixel", f([](BlobFields &b) { b.bytesPerPixel = 2; }), 0},
        {"wrong magic", f([](BlobFields &b) { b.magic = 0x50494D47; }), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string blob = makeBlob(c.fields);
        if (c.truncateTo != 0) {
            // Cut after building, so the header still declares 104 bytes while 40 remain.
            blob.resize(c.truncateTo);
        }
        // A non-null marker, never dereferenced here: it proves that a refusal itself sets the
        // output to null.
        Image *image = reinterpret_cast<Image *>(0x1);
        LogCapture::Start();
        EXPECT_FALSE(Image::UnarchiveImage(blob, &image));
        // The blob comes from a file: a refusal is the file's fault, which
        // its reader reports, and no failed check of the engine.
        EXPECT_EQ(LogCapture::Stop(), "");
        EXPECT_EQ(image, nullptr);
    }
    // The well-formed blob of the same builder is accepted.
    Image *image = nullptr;
    // Without this, an UnarchiveImage that refused everything would pass the loop above.
    ASSERT_TRUE(Image::UnarchiveImage(makeBlob(BlobFields{}), &image));
    delete image;
}

TEST(CGLESTextureImage, NewImageAcceptsOnlyThreeOrFourBytesPerPixelWithMatchingData) {
    const unsigned char data[16] = {};
    // The size 8 agrees with 2 * 2 * 2, leaving the two bytes per pixel as the only reason to
    // refuse.
    EXPECT_EQ(Image::NewImage(2, 2, 2, data, 8), nullptr);
    EXPECT_EQ(Image::NewImage(0, 2, 3, data, 0), nullptr);
    EXPECT_EQ(Image::NewImage(2, 2, 3, nullptr, 12), nullptr);
    // A size that does not match leaves the image empty.
    std::unique_ptr<Image> wrongSize(Image::NewImage(2, 2, 3, data, 11));
    // Unlike the null results above, a wrong size still yields an object, so callers have to ask
    // hasData before using the pixels.
    ASSERT_NE(wrongSize, nullptr);
    EXPECT_FALSE(wrongSize->hasData());
    EXPECT_EQ(wrongSize->getData(), nullptr);
    EXPECT_EQ(wrongSize->getDataSize(), 0);
}

TEST(CGLESTextureImage, GetColorClampsAndScales) {
    // 4 x 4 RGBA; pixel (x, y) = (x * 10, y * 20, 255, 128).
    std::vector<unsigned char> pixels;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            pixels.insert(pixels.end(),
                          {static_cast<unsigned char>(x * 10), static_cast<unsigned char>(y * 20), 255, 128});
        }
    }
    std::unique_ptr<Image> image(Image::NewImage(4, 4, 4, pixels.data(), 64));
    // x clamps to 0 and y to the last row, 3, whose green is 3 * 20 = 60.
    const GLKVector4 c = image->getColor(-5, 1000000);
    EXPECT_FLOAT_EQ(c.x, 0.0f);
    EXPECT_FLOAT_EQ(c.y, 60.0f / 255.0f);
    EXPECT_FLOAT_EQ(c.z, 1.0f);
    EXPECT_FLOAT_EQ(c.w, 128.0f / 255.0f);
    const GLKVector4 d = image->getColor(99, -1);
    EXPECT_FLOAT_EQ(d.x, 30.0f / 255.0f);
    EXPECT_FLOAT_EQ(d.y, 0.0f);

    // 51 / 255 is 0.2; with no alpha byte stored, alpha reads as 1.
    const unsigned char rgb[3] = {255, 0, 51};
    std::unique_ptr<Image> one(Image::NewImage(1, 1, 3, rgb, 3));
    const GLKVector4 e = one->getColor(0, 0);
    EXPECT_FLOAT_EQ(e.z, 0.2f);
    EXPECT_FLOAT_EQ(e.w, 1.0f);

    // With no pixel to clamp to, the colour comes back as zeros, alpha included.
    Image empty(1, 1, 3, nullptr, 0);
    const GLKVector4 z = empty.getColor(0, 0);
    EXPECT_EQ(z.x + z.y + z.z + z.w, 0.0f);
}

TEST(CGLESTexture, PowerOfTwoSizeKeepsPowerOfTwoSidesUnderTheLimit) {
    struct Case {
        int w, h, max;
        int ew, eh;
        bool resize;
    };
    // A max of 0 sets no limit, and resize is false exactly where both sides come back unchanged.
    // Limits also affect the shorter side: 130 x 20 under 64 gives 64 x 64, although 16 or 32
    // would have fitted the 20.
    const Case cases[] = {
        {300, 200, 0, 256, 256, true},    {512, 256, 0, 512, 256, false},
        {512, 256, 128, 128, 128, true},  {300, 200, 256, 256, 256, true},
        {300, 200, 100, 64, 64, true},    // a limit that is no power of two
        {256, 256, 300, 256, 256, false}, // a limit above the image changes nothing
        {1, 1, 0, 1, 1, false},           {3, 1, 0, 2, 2, true},
        {130, 20, 64, 64, 64, true}, // no edge of the target is left above the limit
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " max " << c.max);
        int w = 0, h = 0;
        EXPECT_EQ(CGLESTexture::GetPowerOfTwoSize(c.w, c.h, &w, &h, c.max), c.resize);
        EXPECT_EQ(w, c.ew);
        EXPECT_EQ(h, c.eh);
    }

    // A limit below 0 means the registry's maximum texture size.
    CGLESTextureManager::SetMaxTextureSize(128);
    int w = 0, h = 0;
    EXPECT_TRUE(CGLESTexture::GetPowerOfTwoSize(512, 256, &w, &h, -1));
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 128);
    // The maximum is shared static state, so it is reset before other tests can see 128; the same
    // call then leaves 512 x 256 alone.
    CGLESTextureManager::ResetMaxTextureSize();
    EXPECT_FALSE(CGLESTexture::GetPowerOfTwoSize(512, 256, &w, &h, -1));
    EXPECT_EQ(w, 512);
}

TEST(CGLESTexture, ResizeImagePicksNearestPixelsAndConvertsChannels) {
    // 2 x 2 RGB: red, green / blue, white.
    const unsigned char src[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    unsigned char *out = nullptr;
    // Doubling each side turns every source pixel into a 2 x 2 block: target columns 0 and 1 read
    // source column 0, columns 2 and 3 read column 1. The buffer becomes the caller's, released
    // with std::free.
    ASSERT_TRUE(CGLESTexture::ResizeImage(src, 2, 2, 3, 4, 4, 4, &out));
    auto at = [&](int x, int y) { return out + (y * 4 + x) * 4; };
    EXPECT_EQ(at(0, 0)[0], 255);
    EXPECT_EQ(at(1, 1)[1], 0);
    EXPECT_EQ(at(3, 0)[1], 255); // green, top right
    EXPECT_EQ(at(0, 3)[2], 255); // blue, bottom left
    EXPECT_EQ(at(3, 3)[0], 255);
    for (int i = 0; i < 16; ++i) {
        // The RGB source has no alpha, so the added channel is opaque throughout.
        EXPECT_EQ(out[i * 4 + 3], 255);
    }
    // A buffer already held is refused.
    EXPECT_FALSE(CGLESTexture::ResizeImage(src, 2, 2, 3, 1, 1, 3, &out));
    // The refused call must have left out pointing at the first buffer, which is still ours to
    // free.
    std::free(out);

    // Grey and grey + alpha expand without reading past the source.
    const unsigned char grey[2] = {10, 20};
    unsigned char *rgb = nullptr;
    ASSERT_TRUE(CGLESTexture::ResizeImage(grey, 2, 1, 1, 2, 1, 3, &rgb));
    EXPECT_EQ(std::vector<unsigned char>(rgb, rgb + 6), (std::vector<unsigned char>{10, 10, 10, 20, 20, 20}));
    std::free(rgb);
    // With two bytes per pixel the first is repeated into red, green and blue and the second
    // becomes alpha.
    const unsigned char greyAlpha[2] = {30, 40};
    unsigned char *rgba = nullptr;
    ASSERT_TRUE(CGLESTexture::ResizeImage(greyAlpha, 1, 1, 2, 1, 1, 4, &rgba));
    EXPECT_EQ(std::vector<unsigned char>(rgba, rgba + 4), (std::vector<unsigned char>{30, 30, 30, 40}));
    std::free(rgba);

    // Starts null so that the held-buffer rule can't cause these refusals: they come from two
    // target bytes per pixel and from a zero width.
    unsigned char *none = nullptr;
    EXPECT_FALSE(CGLESTexture::ResizeImage(src, 2, 2, 3, 2, 2, 2, &none));
    EXPECT_FALSE(CGLESTexture::ResizeImage(src, 2, 2, 3, 0, 2, 3, &none));
    EXPECT_EQ(none, nullptr);
}
