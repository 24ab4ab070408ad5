/*
 * Runs JPEG files through JpegImageUtil's save, probe and load calls and checks the results,
 * sizes, pixels and log text. The input comes from SaveJpegFile itself, from buildJpeg where a
 * test needs a certain colour space or raw bytes, and from byte edits of a good file where it
 * needs a broken one. load() gathers what LoadJpegFile returns into a Loaded and frees the buffer;
 * maxColourError then compares pixels within a tolerance, since JPEG is lossy. Files are written
 * to a ScratchFolder made by each test.
 */
#include "core/JpegImageUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "core/CFileUtil.h"
#include "support/LogCapture.h"
#include "support/ScratchFolder.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Writes a JPEG of any colour space with libjpeg itself (the fixture builder).
std::string buildJpeg(int width, int height, int components, J_COLOR_SPACE space, const Bytes &pixels) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The error manager must be in place before jpeg_create_compress, which can already report
    // errors. The standard one ends the process on a fatal error, so a builder mistake stops the
    // whole test program.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, libjpeg allocates the memory itself and the caller frees it.
    // The pointer and size are final only after jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    // Reads in_color_space to choose how the file stores its colours, so that field must be set
    // first. It also sets a default quality, so jpeg_set_quality has to follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < height; y++) {
        // A row is width * components bytes, 48 for 16 RGB pixels. The cast drops const only
        // because libjpeg's row type has none; compressing does not write to the row.
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + (size_t)y * width * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Copied with its explicit size, because JPEG data contains zero bytes, and before the buffer
    // is freed.
    std::string bytes(reinterpret_cast<char *>(out), size);
    std::free(out);
    return bytes;
}

struct Loaded {
    // The result starts at -1 so that it differs from both 0 and 1, the values the tests expect.
    int result = -1, width = 0, height = 0, bpp = 0;
    Bytes pixels;
};

Loaded load(const std::string &path) {
    Loaded l;
    // Must start null: LoadJpegFile delivers only into an empty output. The buffer it hands over
    // belongs to the caller and is released with free.
    unsigned char *px = nullptr;
    l.result = JpegImageUtil::LoadJpegFile(path.c_str(), &l.width, &l.height, &l.bpp, &px);
    if (px) {
        l.pixels.assign(px, px + (size_t)l.width * l.height * l.bpp);
        std::free(px);
    }
    return l;
}

// Largest difference of the colour bytes; alpha must be 255 everywhere.
int maxColourError(const Bytes &expected, int expectedBpp, const Bytes &rgba) {
    // The expected pixels may have 3 or 4 bytes each, the loaded ones 4, so each side has its own
    // stride. {200, 100, 50} against {201, 98, 50, 255} gives 2.
    int worst = 0;
    size_t n = expected.size() / expectedBpp;
    EXPECT_EQ(n * 4, rgba.size());
    // A size mismatch above is recorded but does not stop the function, so the second condition
    // keeps the loop inside a result that came out too short.
    for (size_t i = 0; i < n && i * 4 + 3 < rgba.size(); i++) {
        for (int k = 0; k < 3; k++) worst = std::max(worst, std::abs(expected[i * expectedBpp + k] - rgba[i * 4 + k]));
        EXPECT_EQ(255, rgba[i * 4 + 3]) << "pixel " << i;
    }
    return worst;
}

// Neighbouring pixels differ little, which keeps the compression error small. At 16x16 the highest
// values are red 160, green 180 and blue 180, so no byte wraps; much larger sizes would.
Bytes gradient(int width, int height, int bpp) {
    Bytes px;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            px.push_back((unsigned char)(40 + x * 8));
            px.push_back((unsigned char)(60 + y * 8));
            px.push_back((unsigned char)(120 + x * 2 + y * 2));
            // Runs from 0 to 240 over 16 columns and never reaches 255, so alpha passed through to
            // the loaded image would fail maxColourError.
            if (bpp == 4) px.push_back((unsigned char)(x * 16)); // ignored
        }
    return px;
}

} // namespace

TEST(JpegImageUtil, SavedPixelsLoadBackWithinTolerance) {
    ScratchFolder dir;
    struct Case {
        const char *name;
        int width, height, bpp;
        Bytes pixels;
        int tolerance;
    };
    const Case cases[] = {
        {"3x2 RGB of one colour", 3, 2, 3,
         [] {
             Bytes b;
             for (int i = 0; i < 6; i++) b.insert(b.end(), {200, 100, 50});
             return b;
         }(),
         3},
        {"16x8 RGB gradient", 16, 8, 3, gradient(16, 8, 3), 8},
        {"16x8 RGBA gradient (alpha dropped)", 16, 8, 4, gradient(16, 8, 4), 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir / "image.jpg";
        ASSERT_EQ(1, JpegImageUtil::SaveJpegFile(path.c_str(), c.width, c.height, c.bpp, c.pixels.data(), 100));
        EXPECT_TRUE(JpegImageUtil::IsJpegFile(path.c_str()));
        Loaded l = load(path);
        ASSERT_EQ(1, l.result);
        EXPECT_EQ(c.width, l.width);
        EXPECT_EQ(c.height, l.height);
        // Loaded pixels have four bytes even where three were saved.
        EXPECT_EQ(4, l.bpp);
        EXPECT_LE(maxColourError(c.pixels, c.bpp, l.pixels), c.tolerance);
    }
    // quality 90, as the game saves thumbnails; out-of-range qualities are clamped
    Bytes px = gradient(16, 8, 3);
    for (int quality : {90, -5, 500}) {
        SCOPED_TRACE(quality);
        std::string path = dir / "q.jpg";
        ASSERT_EQ(1, JpegImageUtil::SaveJpegFile(path.c_str(), 16, 8, 3, px.data(), quality));
        Loaded l = load(path);
        ASSERT_EQ(1, l.result);
        // 512 bytes. Colours are not compared, as a very low quality may change them a lot.
        EXPECT_EQ(16 * 8 * 4u, l.pixels.size());
    }
}

TEST(JpegImageUtil, GreyAndCmykFilesBecomeRgba) {
    ScratchFolder dir;
    // greyscale
    Bytes grey;
    for (int i = 0; i < 8 * 8; i++) grey.push_back(180);
    Loaded l = load(dir.write("grey.jpg", buildJpeg(8, 8, 1, JCS_GRAYSCALE, grey)));
    ASSERT_EQ(1, l.result);
    Bytes greyRgb;
    for (unsigned char g : grey) greyRgb.insert(greyRgb.end(), {g, g, g});
    EXPECT_LE(maxColourError(greyRgb, 3, l.pixels), 2);

    // CMYK as Adobe writes it (inverted: 255 = no ink); libjpeg marks it with
    // the Adobe marker. No cyan, full magenta, half yellow, no black.
    Bytes cmyk;
    for (int i = 0; i < 8 * 8; i++) cmyk.insert(cmyk.end(), {255, 0, 128, 255});
    l = load(dir.write("cmyk.jpg", buildJpeg(8, 8, 4, JCS_CMYK, cmyk)));
    ASSERT_EQ(1, l.result);
    EXPECT_EQ(4, l.bpp);
    Bytes expected;
    // With inverted inks each colour is ink * black / 255: red 255 * 255 / 255 = 255, green 0,
    // blue 128.
    for (int i = 0; i < 8 * 8; i++) expected.insert(expected.end(), {255, 0, 128});
    EXPECT_LE(maxColourError(expected, 3, l.pixels), 3);
}

TEST(JpegImageUtil, BrokenJpegFilesFailCleanly) {
    ScratchFolder dir;
    Bytes px = gradient(16, 16, 3);
    std::string good = buildJpeg(16, 16, 3, JCS_RGB, px);
    const size_t sos = good.find("\xFF\xDA");
    const size_t sof = good.find("\xFF\xC0");
    ASSERT_NE(std::string::npos, sos);
    ASSERT_NE(std::string::npos, sof);
    // The two bytes after a marker hold the segment's length, high byte first, counting themselves
    // but not the marker. A scan header for three components has length 12, so the image data
    // starts at sos + 14. The unsigned casts keep bytes above 127 from turning negative.
    const size_t dataStart = sos + 2 + (((unsigned char)good[sos + 2] << 8) | (unsigned char)good[sos + 3]);

    auto withSize = [&](int width, int height) {
        std::string s = good;
        // After the marker come two length bytes and one precision byte, so height is at sof + 5
        // and width at sof + 7, high byte first. 9000 is stored as 0x23, 0x28.
        s[sof + 5] = (char)(height >> 8);
        s[sof + 6] = (char)height;
        s[sof + 7] = (char)(width >> 8);
        s[sof + 8] = (char)width;
        return s;
    };
    struct Case {
        const char *name;
        std::string bytes;
        bool header; // IsJpegFile still finds an image header
    };
    // A file cut before the frame header has no size to find, so the probe fails. The later cases
    // keep their headers whole and must be refused by the load alone.
    const Case cases[] = {
        {"empty", "", false},
        {"text", "this is not an image at all", false},
        {"start marker only", "\xFF\xD8", false},
        {"cut inside the tables", good.substr(0, sof), false},
        {"cut after the scan header", good.substr(0, dataStart), true},
        {"cut halfway through the image data", good.substr(0, dataStart + (good.size() - dataStart) / 2), true},
        {"end marker inside the image data", good.substr(0, dataStart + 10) + "\xFF\xD9" + good.substr(dataStart + 12),
         true},
        {"wider than the side limit", withSize(JpegImageUtil::kMaxSide + 1, 16), true},
        {"more pixels than the limit", withSize(9000, 9000), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.write("broken.jpg", c.bytes);
        EXPECT_EQ(c.header, JpegImageUtil::IsJpegFile(path.c_str()));
        Loaded l = load(path);
        EXPECT_EQ(0, l.result);
        // A failed load hands over nothing, not even the rows decoded before the damage.
        EXPECT_TRUE(l.pixels.empty());
        EXPECT_EQ(0, l.width);
    }
    EXPECT_FALSE(JpegImageUtil::IsJpegFile((dir / "missing.jpg").c_str()));
    EXPECT_FALSE(JpegImageUtil::IsJpegFile(nullptr));
    EXPECT_EQ(0, load(dir / "missing.jpg").result);
}

TEST(JpegImageUtil, ARefusedDecodeSaysWhyAndAProbeSaysNothing) {
    ScratchFolder dir;
    std::string good = buildJpeg(16, 16, 3, JCS_RGB, gradient(16, 16, 3));
    const size_t sos = good.find("\xFF\xDA");
    const size_t sof = good.find("\xFF\xC0");
    ASSERT_NE(std::string::npos, sos);
    ASSERT_NE(std::string::npos, sof);
    std::string wide = good;
    wide[sof + 7] = (char)((JpegImageUtil::kMaxSide + 1) >> 8);
    wide[sof + 8] = (char)(JpegImageUtil::kMaxSide + 1);
    const struct {
        const char *name;
        std::string bytes;
        const char *reason;
    } cases[] = {
        {"text", "this is not an image at all", "JPEG data refused: Not a JPEG file"},
        {"cut inside the image data", good.substr(0, sos + (good.size() - sos) / 2),
         "JPEG data damaged: Premature end of JPEG file"},
        {"wider than the side limit", wide, "JPEG side past the image limit"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("refused.jpg", c.bytes);
        // The probe and the load are captured separately, so the load's message cannot hide one
        // from the probe. The probe's result is ignored, as it differs between the cases.
        LogCapture::Start();
        JpegImageUtil::IsJpegFile(path.c_str());
        EXPECT_EQ(LogCapture::Stop(), "");
        LogCapture::Start();
        EXPECT_EQ(0, load(path).result);
        // The source path and the reason are both part of the expectation, so moving that file or
        // rewording a message means a change here.
        EXPECT_TRUE(ReportsFailedCheck(LogCapture::Stop(), "src/core/JpegImageUtil.cpp", c.reason));
    }
}

TEST(JpegImageUtil, PixelsAreDeliveredOnlyIntoAnEmptyOutput) {
    ScratchFolder dir;
    Bytes px = gradient(4, 4, 3);
    std::string path = dir / "small.jpg";
    ASSERT_EQ(1, JpegImageUtil::SaveJpegFile(path.c_str(), 4, 4, 3, px.data(), 90));

    int w = 0, h = 0, bpp = 0;
    unsigned char keep = 7;
    // The load still returns 1, but neither the pointer nor the width is touched. The same holds
    // below, where the height and pixel outputs are null.
    unsigned char *pixels = &keep; // already holds something: left alone
    EXPECT_EQ(1, JpegImageUtil::LoadJpegFile(path.c_str(), &w, &h, &bpp, &pixels));
    EXPECT_EQ(&keep, pixels);
    EXPECT_EQ(0, w);
    EXPECT_EQ(1, JpegImageUtil::LoadJpegFile(path.c_str(), &w, nullptr, &bpp, nullptr));
    EXPECT_EQ(0, w);
}

TEST(JpegImageUtil, BadArgumentsWriteNothing) {
    ScratchFolder dir;
    Bytes px = gradient(2, 2, 4);
    std::string path = dir / "out.jpg";
    // Each call up to the file check spoils one argument: pixel size, width, height, pixels, then
    // path. The 16 bytes in px would be enough for a valid 2x2 image.
    EXPECT_EQ(0, JpegImageUtil::SaveJpegFile(path.c_str(), 2, 2, 2, px.data(), 90));
    EXPECT_EQ(0, JpegImageUtil::SaveJpegFile(path.c_str(), 0, 2, 3, px.data(), 90));
    EXPECT_EQ(0, JpegImageUtil::SaveJpegFile(path.c_str(), 2, -1, 3, px.data(), 90));
    EXPECT_EQ(0, JpegImageUtil::SaveJpegFile(path.c_str(), 2, 2, 3, nullptr, 90));
    EXPECT_EQ(0, JpegImageUtil::SaveJpegFile(nullptr, 2, 2, 3, px.data(), 90));
    EXPECT_FALSE(CFileUtil::IsExistFile(path.c_str()));
    // The arguments are valid here; the save fails because the folder does not exist.
    EXPECT_EQ(0, JpegImageUtil::SaveJpegFile((dir / "no/such/folder.jpg").c_str(), 2, 2, 3, px.data(), 90));
}
