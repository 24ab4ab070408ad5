/*
 * Checks that pictures survive being written and read, that other kinds of PNG are brought to
 * 8-bit RGB or RGBA, and that damaged, oversized or misdescribed ones are refused. Good files come
 * from the engine's own encoder or, for kinds such as palette or 16-bit, from a small libpng
 * writer here; broken ones are good bytes cut or altered at known offsets. The tests rest on one
 * contract: 1 means decoded, 0 means refused, and a refusal empties the output string and leaves
 * the size outputs as they were. Log capture shows who reports a refusal and who stays quiet.
 */
#include "core/PngImageUtil.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "core/CFileUtil.h"
#include "support/LogCapture.h"
#include "support/ScratchFolder.h"

namespace {

using PngBytes = std::vector<unsigned char>;

// Writes any kind of PNG with libpng itself (the fixture builder).
struct PngFixture {
    // Bit depth and colour type are libpng's own and must be a pair that PNG allows.
    int width, height, bitDepth, colorType;
    // Must hold exactly height rows of equal length, since buildPng finds the row length by
    // dividing. Pixels under 8 bits are packed, and each row starts on a new byte.
    PngBytes rows; // packed rows in the file's own format
    // Left empty, no palette chunk is written.
    std::vector<png_color> palette = {};
    // May be shorter than the palette; PNG takes the entries beyond it as opaque.
    PngBytes trns = {}; // palette alpha entries
    bool interlaced = false;
};

// Called by libpng for each piece of output. The io pointer is the string that buildPng handed to
// png_set_write_fn.
void appendBytes(png_structp png, png_bytep data, size_t length) {
    std::string *out = static_cast<std::string *>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char *>(data), length);
}
// A string has nothing to flush, but the function is needed: given null, libpng falls back to its
// own flush, which takes the io pointer for a FILE.
void noFlush(png_structp) {}

// Returns the finished file as bytes, or an empty string and a test failure if libpng objects to
// the fixture.
std::string buildPng(const PngFixture &fixture) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // No error handler was given, so libpng jumps back to this point when it fails.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "fixture PNG could not be written";
        return std::string();
    }
    png_set_write_fn(png, &out, appendBytes, noFlush);
    png_set_IHDR(png, info, fixture.width, fixture.height, fixture.bitDepth, fixture.colorType,
                 fixture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The palette and its alpha values must be set before png_write_info, which writes the chunks
    // that come ahead of the image.
    if (!fixture.palette.empty()) png_set_PLTE(png, info, fixture.palette.data(), (int)fixture.palette.size());
    if (!fixture.trns.empty()) png_set_tRNS(png, info, fixture.trns.data(), (int)fixture.trns.size(), nullptr);
    png_write_info(png, info);
    size_t rowBytes = fixture.rows.size() / fixture.height;
    std::vector<png_bytep> rows;
    // libpng asks for writable row pointers but only reads from them when writing.
    for (int y = 0; y < fixture.height; y++) rows.push_back(const_cast<png_bytep>(fixture.rows.data() + rowBytes * y));
    // Writes the whole picture, going over the rows as often as an interlaced file needs.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Passes the decoder's result and sizes straight through and turns the pixel string into unsigned
// bytes, so that it compares with the expected lists.
PngBytes decode(const std::string &png, int *w, int *h, int *bpp, int *result) {
    std::string out;
    *result = PngImageUtil::DecodePngData(png.data(), (long)png.size(), w, h, bpp, out);
    return PngBytes(out.begin(), out.end());
}

} // namespace

// Sends each picture through three routes, a normal file, a file with the fastest compression and
// memory, and expects the same pixels from all of them.
TEST(PngImageUtil, WrittenPixelsReadBackUnchanged) {
    ScratchFolder dir;
    struct Case {
        const char *name;
        int width, height, bpp;
        PngBytes pixels;
    };
    const Case cases[] = {
        {"1x1 RGBA", 1, 1, 4, {10, 20, 30, 40}},
        {"2x2 RGBA", 2, 2, 4, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 1, 2, 3, 4}},
        {"3x2 RGB", 3, 2, 3, {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 8, 7, 100, 110, 120, 250, 251, 252}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir / (std::string(c.name) + ".png");
        ASSERT_TRUE(PngImageUtil::WritePngFile(path.c_str(), c.pixels.data(), c.width, c.height, c.bpp));
        EXPECT_TRUE(PngImageUtil::IsPngFile(path.c_str()));

        int w = 0, h = 0, bpp = 0;
        unsigned char *pixels = nullptr;
        ASSERT_EQ(1, PngImageUtil::ReadPngFile(path.c_str(), &w, &h, &bpp, &pixels));
        EXPECT_EQ(c.width, w);
        EXPECT_EQ(c.height, h);
        EXPECT_EQ(c.bpp, bpp);
        ASSERT_NE(nullptr, pixels);
        EXPECT_EQ(c.pixels, PngBytes(pixels, pixels + c.pixels.size()));
        // The reader hands over a block from malloc, so the caller frees it.
        std::free(pixels);

        // the same written fastest (test pictures)
        std::string fast = dir / (std::string(c.name) + " fast.png");
        // Faster compression may change the size of the file but not a single pixel.
        ASSERT_TRUE(PngImageUtil::WritePngFile(fast.c_str(), c.pixels.data(), c.width, c.height, c.bpp,
                                               PngImageUtil::kFastestCompression));
        pixels = nullptr;
        ASSERT_EQ(1, PngImageUtil::ReadPngFile(fast.c_str(), &w, &h, &bpp, &pixels));
        // Folds the three numbers into one check: 3 x 2 with 3 bytes per pixel gives 3023.
        EXPECT_EQ(c.width * 1000 + c.height * 10 + c.bpp, w * 1000 + h * 10 + bpp);
        ASSERT_NE(nullptr, pixels);
        EXPECT_EQ(c.pixels, PngBytes(pixels, pixels + c.pixels.size()));
        std::free(pixels);

        // the same through memory
        std::string png;
        // Returns the length of the PNG, which has to agree with the string it filled.
        int n = PngImageUtil::EncodePngData(c.pixels.data(), (long)c.pixels.size(), c.width, c.height, c.bpp, png);
        ASSERT_GT(n, 0);
        EXPECT_EQ((size_t)n, png.size());
        EXPECT_TRUE(PngImageUtil::IsPngData(png.data(), (long)png.size()));
        int result = 0;
        PngBytes back = decode(png, &w, &h, &bpp, &result);
        EXPECT_EQ(1, result);
        EXPECT_EQ(c.width, w);
        EXPECT_EQ(c.height, h);
        EXPECT_EQ(c.bpp, bpp);
        EXPECT_EQ(c.pixels, back);
    }
    // outputs may be omitted
    std::string path = dir / "1x1 RGBA.png";
    // This file is left from the first case of the loop.
    EXPECT_EQ(1, PngImageUtil::ReadPngFile(path.c_str(), nullptr, nullptr, nullptr, nullptr));
}

TEST(PngImageUtil, EveryKindOfPngBecomesEightBitRgbOrRgba) {
    std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    struct Case {
        const char *name;
        PngFixture fixture;
        // Bytes per pixel after decoding: 4 where the file carries alpha, including alpha in the
        // palette, otherwise 3.
        int bpp;
        PngBytes expected;
    };
    // Grey is repeated into three channels, and 16-bit values keep their high byte, so 0x12 0x34
    // becomes 0x12. Small depths are unpacked from the high bits down: 0xA0 is 1010 0000, whose
    // first three bits give white, black, white. In the 2-bit palette case 0x90 is 10 01 00 00, so
    // the two pixels are entries 2 and 1, blue and green.
    const Case cases[] = {
        {"grey 8-bit", {2, 1, 8, PNG_COLOR_TYPE_GRAY, {0, 200}}, 3, {0, 0, 0, 200, 200, 200}},
        {"grey 1-bit", {3, 1, 1, PNG_COLOR_TYPE_GRAY, {0xA0}}, 3, {255, 255, 255, 0, 0, 0, 255, 255, 255}},
        {"grey + alpha", {1, 2, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {50, 60, 70, 80}}, 4, {50, 50, 50, 60, 70, 70, 70, 80}},
        {"grey 16-bit", {1, 1, 16, PNG_COLOR_TYPE_GRAY, {0x12, 0x34}}, 3, {0x12, 0x12, 0x12}},
        {"RGBA 16-bit", {1, 1, 16, PNG_COLOR_TYPE_RGB_ALPHA, {1, 2, 3, 4, 5, 6, 7, 8}}, 4, {1, 3, 5, 7}},
        {"palette 8-bit", {3, 1, 8, PNG_COLOR_TYPE_PALETTE, {2, 0, 1}, palette}, 3, {0, 0, 255, 255, 0, 0, 0, 255, 0}},
        {"palette 2-bit", {2, 1, 2, PNG_COLOR_TYPE_PALETTE, {0x90}, palette}, 3, {0, 0, 255, 0, 255, 0}},
        {"palette with transparency",
         {2, 1, 8, PNG_COLOR_TYPE_PALETTE, {0, 1}, palette, {0, 128}},
         4,
         {255, 0, 0, 0, 0, 255, 0, 128}},
        {"interlaced RGB", {3, 3, 8, PNG_COLOR_TYPE_RGB, {}, {}, {}, true}, 3, {}},
    };
    for (const Case &c0 : cases) {
        SCOPED_TRACE(c0.name);
        // The table is const, so the interlaced case is completed in a copy.
        Case c = c0;
        if (c.fixture.interlaced) {
            // 3 x 3 pixels of 3 bytes make 27. The values climb to 234 without repeating, so a
            // pixel put in the wrong place by the interlacing would show.
            for (int i = 0; i < 27; i++) c.fixture.rows.push_back((unsigned char)(i * 9));
            c.expected = c.fixture.rows;
        }
        std::string png = buildPng(c.fixture);
        int w = 0, h = 0, bpp = 0, result = 0;
        PngBytes pixels = decode(png, &w, &h, &bpp, &result);
        ASSERT_EQ(1, result);
        EXPECT_EQ(c.fixture.width, w);
        EXPECT_EQ(c.fixture.height, h);
        EXPECT_EQ(c.bpp, bpp);
        EXPECT_EQ(c.expected, pixels);
    }
}

TEST(PngImageUtil, OversizedImagesAreRefused) {
    // wider than the side limit (libpng's user limit)
    PngFixture wide{PngImageUtil::kMaxSide + 1, 1, 1, PNG_COLOR_TYPE_GRAY, PngBytes((PngImageUtil::kMaxSide + 8) / 8, 0)};
    // each side allowed, but more pixels in all than the limit
    const int side = 8193;
    // One bit per pixel keeps this small: a row takes 1025 bytes, about 8.4 MB for 67,125,249
    // pixels. Decoded to RGB it would be 24 times as large.
    PngFixture big{side, side, 1, PNG_COLOR_TYPE_GRAY, PngBytes((size_t)((side + 7) / 8) * side, 0)};
    for (const PngFixture *fixture : {&wide, &big}) {
        std::string png = buildPng(*fixture);
        ASSERT_FALSE(png.empty());
        int w = -1, result = -1;
        // The old content and the -1 make both halves of the contract visible: the string is
        // emptied, the width is not touched.
        std::string out = "old";
        result = PngImageUtil::DecodePngData(png.data(), (long)png.size(), &w, nullptr, nullptr, out);
        EXPECT_EQ(0, result);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(-1, w);
    }
    std::string out;
    unsigned char px[4] = {};
    // With height 0 the byte count of 0 agrees with the sides, so it cannot be the count that gets
    // this refused.
    EXPECT_EQ(0, PngImageUtil::EncodePngData(px, 0, PngImageUtil::kMaxSide + 1, 0, 4, out));
}

// Damages one good 2 x 2 picture in different places and expects the memory and the file reader to
// refuse each version without handing out pixels.
TEST(PngImageUtil, BrokenPngDataFailsCleanly) {
    const PngBytes rgba = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::string good;
    ASSERT_GT(PngImageUtil::EncodePngData(rgba.data(), 16, 2, 2, 4, good), 0);
    // A chunk is a 4-byte length, a 4-byte name, the data and a 4-byte check sum, so it begins 4
    // bytes before the name found here.
    const size_t idat = good.find("IDAT");
    const size_t iend = good.find("IEND");
    ASSERT_NE(std::string::npos, idat);
    ASSERT_NE(std::string::npos, iend);

    auto flipped = [&](size_t at) {
        std::string s = good;
        // Exclusive-or with a value other than zero is sure to change the byte, whatever it was.
        s[at] = (char)(s[at] ^ 0x5A);
        return s;
    };
    struct Case {
        const char *name;
        std::string bytes;
    };
    // The offsets follow the layout: the signature fills bytes 0 to 7 and the header chunk bytes 8
    // to 32. Byte 18 lies in the width, and idat + 6 is two bytes into the compressed data, so
    // both spoil a check sum. Cutting at iend - 4 keeps all the image data and drops just the end
    // chunk, which is still refused.
    const Case cases[] = {
        {"signature only", good.substr(0, 8)},
        {"cut inside the header", good.substr(0, 20)},
        {"cut inside the image data", good.substr(0, idat + 8)},
        {"cut before the end chunk", good.substr(0, iend - 4)},
        {"damaged header", flipped(18)},
        {"damaged image data", flipped(idat + 6)},
        {"zero width",
         [&] {
             std::string s = good;
             // The width is stored in bytes 16 to 19, high byte first.
             s[16] = s[17] = s[18] = s[19] = 0;
             return s;
         }()},
        {"text after the signature", good.substr(0, 8) + std::string(64, 'x')},
    };
    ScratchFolder dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "old";
        int w = -1, h = -1, bpp = -1;
        EXPECT_EQ(0, PngImageUtil::DecodePngData(c.bytes.data(), (long)c.bytes.size(), &w, &h, &bpp, out));
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(-1, w);

        // The same name is written again for each case, so each one replaces the last.
        std::string path = dir.write("broken.png", c.bytes);
        unsigned char *pixels = nullptr;
        EXPECT_EQ(0, PngImageUtil::ReadPngFile(path.c_str(), &w, &h, &bpp, &pixels));
        EXPECT_EQ(nullptr, pixels);
    }
    std::string out = "old";
    // A null pointer is refused whatever length comes with it, and so is a length of zero with
    // good data.
    EXPECT_EQ(0, PngImageUtil::DecodePngData(nullptr, 10, nullptr, nullptr, nullptr, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(0, PngImageUtil::DecodePngData(good.data(), 0, nullptr, nullptr, nullptr, out));
    unsigned char *pixels = nullptr;
    EXPECT_EQ(0, PngImageUtil::ReadPngFile((dir / "missing.png").c_str(), nullptr, nullptr, nullptr, &pixels));
    EXPECT_EQ(nullptr, pixels);
}

TEST(PngImageUtil, ARefusedDecodeSaysWhy) {
    const PngBytes rgba = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::string good;
    ASSERT_GT(PngImageUtil::EncodePngData(rgba.data(), 16, 2, 2, 4, good), 0);
    std::string damaged = good;
    // Changes the width inside the header chunk without renewing its check sum.
    damaged[18] = (char)(damaged[18] ^ 0x5A);
    const int side = 8193;
    // This file is well formed, so its number of pixels is the only ground for refusing it.
    const std::string big =
        buildPng({side, side, 1, PNG_COLOR_TYPE_GRAY, PngBytes((size_t)((side + 7) / 8) * side, 0)});
    const struct {
        const char *name;
        std::string bytes;
        // The memory reader raises its own message when the bytes run out, while a file is read by
        // libpng, which words it as a read error. The other cases fail alike by either route.
        const char *reason;
        const char *fileReason; // libpng reads a file itself
    } cases[] = {
        {"text after the signature", good.substr(0, 8) + std::string(64, 'x'),
         "PNG data refused: ", "PNG data refused: "},
        {"damaged header", damaged, "PNG data refused: IHDR: CRC error", "PNG data refused: IHDR: CRC error"},
        {"cut inside the header", good.substr(0, 20), "PNG data refused: read past the end of the PNG data",
         "PNG data refused: Read Error"},
        {"more pixels than the limit", big, "PNG past the image limit of pixels", "PNG past the image limit of pixels"},
    };
    ScratchFolder dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        LogCapture::Start();
        EXPECT_EQ(0, PngImageUtil::DecodePngData(c.bytes.data(), (long)c.bytes.size(), nullptr, nullptr, nullptr, out));
        EXPECT_TRUE(ReportsFailedCheck(LogCapture::Stop(), "src/core/PngImageUtil.cpp", c.reason));
        // Refused quietly, the bytes' reader says what it left out.
        LogCapture::Start();
        // Does the same refusal without any report, for callers that tell of it themselves.
        EXPECT_EQ(0, PngImageUtil::DecodePngDataQuietly(c.bytes.data(), (long)c.bytes.size(), nullptr, nullptr, nullptr,
                                                        out));
        EXPECT_EQ(LogCapture::Stop(), "");

        const std::string path = dir.write("refused.png", c.bytes);
        unsigned char *pixels = nullptr;
        LogCapture::Start();
        EXPECT_EQ(0, PngImageUtil::ReadPngFile(path.c_str(), nullptr, nullptr, nullptr, &pixels));
        EXPECT_TRUE(ReportsFailedCheck(LogCapture::Stop(), "src/core/PngImageUtil.cpp", c.fileReason));
    }
    std::string out;
    int w = 0, h = 0, bpp = 0;
    // Quiet concerns only the log: a good picture is decoded in full.
    ASSERT_EQ(1, PngImageUtil::DecodePngDataQuietly(good.data(), (long)good.size(), &w, &h, &bpp, out));
    EXPECT_EQ(PngBytes(out.begin(), out.end()), rgba);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(bpp, 4);
}

// What libpng only warns of (an ancillary chunk whose check sum is wrong is
// passed over) goes out through the engine's output, and the picture is read.
TEST(PngImageUtil, ALibraryWarningGoesThroughTheEngineOutput) {
    const PngBytes rgba = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::string good;
    ASSERT_GT(PngImageUtil::EncodePngData(rgba.data(), 16, 2, 2, 4, good), 0);
    // After the signature (8) and the header chunk (25): a text chunk with a
    // wrong check sum.
    const std::string text("\0\0\0\4tEXta\0bc\0\0\0\0", 16);
    // Byte 33 is the first chunk border after the header. The inserted 16 bytes are a length of 4,
    // the name, four bytes of text and a check sum of zeros.
    const std::string warned = good.substr(0, 33) + text + good.substr(33);
    int w = 0, h = 0, bpp = 0, result = 0;
    LogCapture::Start();
    const PngBytes pixels = decode(warned, &w, &h, &bpp, &result);
    const std::string log = LogCapture::Stop();
    EXPECT_GT(result, 0);
    EXPECT_EQ(pixels, rgba);
    // The warning carries the engine's own prefix and the name of the chunk, so it did not go
    // straight to standard error in libpng's form.
    EXPECT_NE(log.find("#Warning : PNG tEXt: CRC error"), std::string::npos) << log;
}

// The largest resident size this process has reached, in bytes.
static long long peakResidentBytes() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives this figure in kilobytes. It is a peak and does not fall, so a later reading
    // minus an earlier one shows only new growth.
    return static_cast<long long>(usage.ru_maxrss) * 1024;
}

TEST(PngImageUtil, HugeChunkLengthsFailWithoutAllocatingThem) {
    const PngBytes rgba = {1, 2, 3, 4};
    std::string good;
    ASSERT_GT(PngImageUtil::EncodePngData(rgba.data(), 4, 1, 1, 4, good), 0);
    // Signature and header chunk, then a chunk that declares 1.5 GB: 41 bytes.
    for (const char *name : {"iTXt", "pCAL", "sCAL", "eXIf"}) {
        SCOPED_TRACE(name);
        // 0x60000000 is 1,610,612,736 bytes, still a length that PNG permits, so it is not refused
        // as a malformed number. The length of the literal is given because it contains zero
        // bytes, which would end it early.
        const std::string bytes = good.substr(0, 33) + std::string("\x60\x00\x00\x00", 4) + name;
        ASSERT_EQ(bytes.size(), 41u);
        const long long before = peakResidentBytes();
        std::string out = "old";
        int w = -1, h = -1, bpp = -1;
        EXPECT_EQ(0, PngImageUtil::DecodePngData(bytes.data(), (long)bytes.size(), &w, &h, &bpp, out));
        EXPECT_TRUE(out.empty());
        // 64 MiB leaves room for ordinary growth and is far below the declared size.
        EXPECT_LT(peakResidentBytes() - before, 64LL << 20);
    }
}

TEST(PngImageUtil, SignatureTests) {
    const char sig[] = "\x89PNG\r\n\x1a\n";
    // Data in memory needs one byte more than a file, which is accepted below on the first four
    // alone.
    EXPECT_FALSE(PngImageUtil::IsPngData(sig, 4)); // at least 5 bytes
    EXPECT_TRUE(PngImageUtil::IsPngData(sig, 5));
    EXPECT_FALSE(PngImageUtil::IsPngData("\x89PNX\r", 5));
    EXPECT_FALSE(PngImageUtil::IsPngData(nullptr, 8));

    ScratchFolder dir;
    EXPECT_TRUE(PngImageUtil::IsPngFile(dir.write("sig.png", std::string(sig, 4)).c_str()));
    EXPECT_FALSE(PngImageUtil::IsPngFile(dir.write("short.png", std::string(sig, 3)).c_str()));
    EXPECT_FALSE(PngImageUtil::IsPngFile(dir.write("text.png", "hello world").c_str()));
    EXPECT_FALSE(PngImageUtil::IsPngFile((dir / "missing.png").c_str()));
    EXPECT_FALSE(PngImageUtil::IsPngFile(nullptr));
}

TEST(PngImageUtil, BadArgumentsWriteNothing) {
    ScratchFolder dir;
    // Twelve bytes suit a 2 x 2 picture with 3 bytes per pixel, so each call below is wrong in one
    // argument only.
    const unsigned char px[12] = {};
    std::string path = dir / "out.png";
    EXPECT_FALSE(PngImageUtil::WritePngFile(path.c_str(), nullptr, 2, 2, 3));
    EXPECT_FALSE(PngImageUtil::WritePngFile(path.c_str(), px, 2, 2, 2)); // 3 or 4 only
    EXPECT_FALSE(PngImageUtil::WritePngFile(path.c_str(), px, 0, 2, 3));
    EXPECT_FALSE(PngImageUtil::WritePngFile(nullptr, px, 2, 2, 3));
    // The refusals come before a file is created, so not even an empty one is left.
    EXPECT_FALSE(CFileUtil::IsExistFile(path.c_str()));
    // The arguments are good here; the folder does not exist and the writer does not create it.
    EXPECT_FALSE(PngImageUtil::WritePngFile((dir / "no/such/folder.png").c_str(), px, 2, 2, 3));

    std::string out = "old";
    EXPECT_EQ(0, PngImageUtil::EncodePngData(px, 11, 2, 2, 3, out)); // count must be 2 x 2 x 3
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(0, PngImageUtil::EncodePngData(nullptr, 12, 2, 2, 3, out));
    // 8 is the right count for 2 x 2 x 2, so this is refused for its bytes per pixel alone.
    EXPECT_EQ(0, PngImageUtil::EncodePngData(px, 8, 2, 2, 2, out));
}
