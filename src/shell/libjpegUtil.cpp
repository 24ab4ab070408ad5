/*
 * Decodes the whole JPEG into one top-down RGB buffer, then passes it to one of the writers, each
 * of which builds the complete output file in memory. Errors inside libjpeg come back to
 * decodeJpeg by a long jump, and decodeJpeg closes both files and frees the decompressor before it
 * returns. The GIF path has more stages: the colours are cut down to a palette, the pixels become
 * palette indices, and the indices are packed as LZW codes.
 */
#include "shell/libjpegUtil.h"

#include "core/CMisc.h"
#include "core/JpegImageUtil.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <jpeglib.h>
#include <vector>

namespace {

struct ErrorManager {
    // Must stay the first member: libjpeg holds a pointer to base, and errorExit casts it to the
    // whole ErrorManager to reach jump and message.
    jpeg_error_mgr base;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void errorExit(j_common_ptr info) {
    // A damaged file ends the conversion with a failure, never the process;
    // the library's words are kept for the report.
    (*info->err->output_message)(info);
    (*info->err->format_message)(info, reinterpret_cast<ErrorManager *>(info->err)->message);
    // libjpeg requires that error_exit never returns to it. The jump lands at the setjmp in
    // decodeJpeg, which then answers 1 and runs the clean-up.
    longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

// Replaces the library's own output to stderr. Warnings are still counted in num_warnings, which
// decodeJpeg reads at the end.
void silentMessage(j_common_ptr) {}

// Keeps the low sixteen bits, low byte first: 0x1234 goes out as 34 12.
void put16le(std::vector<uint8_t> &out, unsigned v) {
    out.push_back(v & 0xff);
    out.push_back((v >> 8) & 0xff);
}

void put32le(std::vector<uint8_t> &out, uint32_t v) {
    put16le(out, v & 0xffff);
    put16le(out, v >> 16);
}

// Bottom-up BGR rows padded to four bytes, as both BMP kinds store them.
void appendBmpRows(std::vector<uint8_t> &out, const std::vector<uint8_t> &rgb, int w, int h) {
    // The outer remainder turns a pad of 4 into 0 when the row already fits. For w = 5 a row has
    // 15 bytes, 15 % 4 is 3, and one zero byte follows.
    const size_t pad = (4 - (static_cast<size_t>(w) * 3) % 4) % 4;
    for (int y = h - 1; y >= 0; --y) {
        const uint8_t *row = rgb.data() + static_cast<size_t>(y) * w * 3;
        for (int x = 0; x < w; ++x) {
            out.push_back(row[x * 3 + 2]);
            out.push_back(row[x * 3 + 1]);
            out.push_back(row[x * 3 + 0]);
        }
        out.insert(out.end(), pad, 0);
    }
}

std::vector<uint8_t> writeBmp(const std::vector<uint8_t> &rgb, int w, int h, bool os2) {
    // Must agree with the padding in appendBmpRows, since the sizes in the header come from it. A
    // 5 by 2 image has rowBytes (15 + 3) & ~3 = 16 and dataBytes 32, so the file takes 86 bytes
    // with the 40-byte header and 58 with the 12-byte one.
    const uint32_t rowBytes = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
    const uint32_t headerBytes = os2 ? 12 : 40;
    const uint32_t dataBytes = rowBytes * static_cast<uint32_t>(h);
    std::vector<uint8_t> out;
    out.reserve(14 + headerBytes + dataBytes);
    out.push_back('B');
    out.push_back('M');
    put32le(out, 14 + headerBytes + dataBytes);
    put32le(out, 0);
    put32le(out, 14 + headerBytes);
    put32le(out, headerBytes);
    // The OS/2 header holds the sides as 16-bit values and ends after the bit depth. In the
    // Windows one a positive height means rows stored from the bottom up.
    if (os2) {
        put16le(out, w);
        put16le(out, h);
        put16le(out, 1);
        put16le(out, 24);
    } else {
        put32le(out, w);
        put32le(out, h);
        put16le(out, 1);
        put16le(out, 24);
        put32le(out, 0);
        put32le(out, dataBytes);
        put32le(out, 2835); // 72 dots per inch
        put32le(out, 2835);
        put32le(out, 0);
        put32le(out, 0);
    }
    appendBmpRows(out, rgb, w, h);
    return out;
}

// PPM wants RGB order, rows from the top and no padding, which is how decodeJpeg fills the buffer,
// so it is copied as it is.
std::vector<uint8_t> writePpm(const std::vector<uint8_t> &rgb, int w, int h) {
    std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    std::vector<uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), rgb.begin(), rgb.end());
    return out;
}

std::vector<uint8_t> writeTarga(const std::vector<uint8_t> &rgb, int w, int h) {
    std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16le(out, w);
    put16le(out, h);
    out.push_back(24);
    out.push_back(0x20); // first row at the top
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        out.push_back(rgb[i + 2]);
        out.push_back(rgb[i + 1]);
        out.push_back(rgb[i + 0]);
    }
    return out;
}

// Median cut: the box with the widest channel is split at its median until
// there are as many boxes as colours; each box gives its mean colour.
std::vector<std::array<uint8_t, 3>> quantise(const std::vector<uint8_t> &rgb, int colours) {
    struct Box {
        size_t begin, end;
    };
    const size_t count = rgb.size() / 3;
    std::vector<uint32_t> pixels(count);
    for (size_t i = 0; i < count; ++i)
        pixels[i] = (uint32_t(rgb[i * 3]) << 16) | (uint32_t(rgb[i * 3 + 1]) << 8) | rgb[i * 3 + 2];
    // Sorting brings equal colours together for unique to drop. Each distinct colour then counts
    // once, however many pixels have it, and two colours in a box always differ in some channel.
    std::sort(pixels.begin(), pixels.end());
    pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
    auto channel = [](uint32_t p, int c) { return static_cast<int>((p >> (16 - 8 * c)) & 0xff); };
    auto widest = [&](const Box &b, int &axis) {
        int best = -1;
        for (int c = 0; c < 3; ++c) {
            int lo = 255, hi = 0;
            for (size_t i = b.begin; i < b.end; ++i) {
                lo = std::min(lo, channel(pixels[i], c));
                hi = std::max(hi, channel(pixels[i], c));
            }
            if (hi - lo > best) {
                best = hi - lo;
                axis = c;
            }
        }
        return best;
    };
    std::vector<Box> boxes = {{0, pixels.size()}};
    while (static_cast<int>(boxes.size()) < colours) {
        int bestBox = -1, bestAxis = 0, bestRange = 0;
        for (size_t b = 0; b < boxes.size(); ++b) {
            if (boxes[b].end - boxes[b].begin < 2) continue;
            int axis = 0;
            int range = widest(boxes[b], axis);
            if (range > bestRange) {
                bestRange = range;
                bestBox = static_cast<int>(b);
                bestAxis = axis;
            }
        }
        // Every box is down to one colour at most, so the image has fewer colours than asked for
        // and the palette stays shorter.
        if (bestBox < 0) break;
        Box box = boxes[bestBox];
        std::sort(pixels.begin() + box.begin, pixels.begin() + box.end,
                  [&](uint32_t a, uint32_t b) { return channel(a, bestAxis) < channel(b, bestAxis); });
        // A chosen box has at least two colours, so neither half is empty: the range 0 to 5 splits
        // into 0 to 2 and 2 to 5.
        size_t middle = box.begin + (box.end - box.begin) / 2;
        boxes[bestBox] = {box.begin, middle};
        boxes.push_back({middle, box.end});
    }
    std::vector<std::array<uint8_t, 3>> palette;
    for (const Box &b : boxes) {
        if (b.end == b.begin) continue;
        uint64_t sum[3] = {0, 0, 0};
        for (size_t i = b.begin; i < b.end; ++i)
            for (int c = 0; c < 3; ++c) sum[c] += channel(pixels[i], c);
        const uint64_t n = b.end - b.begin;
        palette.push_back({static_cast<uint8_t>(sum[0] / n), static_cast<uint8_t>(sum[1] / n),
                           static_cast<uint8_t>(sum[2] / n)});
    }
    if (palette.empty()) palette.push_back({0, 0, 0});
    return palette;
}

// Packs codes of varying width into bytes, lowest bit first, and cuts the bytes into blocks of at
// most 255 with the length in front. Codes 4, 1 and 6 at 3 bits give 4 + 8 + 384 = 396, so 0x8c
// goes out and one bit waits for the next code. finish must follow the last code, or the waiting
// bits and the last block are lost.
class LzwWriter {
public:
    explicit LzwWriter(std::vector<uint8_t> &out) : _out(out) {}
    void put(unsigned code, int bits) {
        _accumulator |= code << _bitCount;
        _bitCount += bits;
        while (_bitCount >= 8) {
            byte(_accumulator & 0xff);
            _accumulator >>= 8;
            _bitCount -= 8;
        }
    }
    void finish() {
        if (_bitCount > 0) byte(_accumulator & 0xff);
        flushBlock();
        _out.push_back(0); // block terminator
    }

private:
    void byte(uint8_t b) {
        _block.push_back(b);
        if (_block.size() == 255) flushBlock();
    }
    void flushBlock() {
        if (_block.empty()) return;
        _out.push_back(static_cast<uint8_t>(_block.size()));
        _out.insert(_out.end(), _block.begin(), _block.end());
        _block.clear();
    }
    std::vector<uint8_t> &_out;
    std::vector<uint8_t> _block;
    uint32_t _accumulator = 0;
    int _bitCount = 0;
};

std::vector<uint8_t> writeGif(const std::vector<uint8_t> &rgb, int w, int h, int colours) {
    colours = std::clamp(colours, 2, 256);
    const auto palette = quantise(rgb, colours);
    int tableBits = 1;
    while ((1 << tableBits) < static_cast<int>(palette.size())) ++tableBits;
    // GIF does not allow a minimum code size below 2, so a two-colour image has a 1-bit colour
    // table but starts its codes as if it had four colours.
    const int minCodeSize = std::max(2, tableBits);

    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    put16le(out, w);
    put16le(out, h);
    // The table size is stored as its exponent less one: 5 colours give tableBits 3, a table of 8
    // entries and the byte 0xa2.
    out.push_back(0x80 | ((tableBits - 1) << 4) | (tableBits - 1));
    out.push_back(0);
    out.push_back(0);
    for (int i = 0; i < (1 << tableBits); ++i) {
        for (int c = 0; c < 3; ++c) out.push_back(i < static_cast<int>(palette.size()) ? palette[i][c] : 0);
    }
    out.push_back(0x2c);
    put16le(out, 0);
    put16le(out, 0);
    put16le(out, w);
    put16le(out, h);
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(minCodeSize));

    // Nearest palette entry per colour, remembered per colour seen.
    std::vector<uint8_t> indices(rgb.size() / 3);
    std::vector<int16_t> cache(1 << 15, -1);
    for (size_t i = 0; i < indices.size(); ++i) {
        const uint8_t *p = rgb.data() + i * 3;
        // Five bits per channel make 32768 keys. Colours that share them, such as reds 8 and 15
        // with equal green and blue, take the index found for the first one met.
        const int key = ((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3);
        if (cache[key] < 0) {
            int best = 0, bestDistance = 1 << 30;
            for (size_t k = 0; k < palette.size(); ++k) {
                int d = 0;
                for (int c = 0; c < 3; ++c) {
                    int diff = int(p[c]) - int(palette[k][c]);
                    d += diff * diff;
                }
                if (d < bestDistance) {
                    bestDistance = d;
                    best = static_cast<int>(k);
                }
            }
            cache[key] = static_cast<int16_t>(best);
        }
        indices[i] = static_cast<uint8_t>(cache[key]);
    }

    // These two codes follow the index codes: with minCodeSize 2 they are 4 and 5, new strings are
    // numbered from 6, and codes start 3 bits wide.
    const unsigned clearCode = 1u << minCodeSize, endCode = clearCode + 1;
    LzwWriter writer(out);
    std::vector<int> table(4096 * 256, -1); // (prefix code, next index) -> code
    unsigned nextCode = endCode + 1;
    int codeBits = minCodeSize + 1;
    writer.put(clearCode, codeBits);
    if (!indices.empty()) {
        unsigned prefix = indices[0];
        for (size_t i = 1; i < indices.size(); ++i) {
            const unsigned k = indices[i];
            int &entry = table[prefix * 256 + k];
            if (entry >= 0) {
                prefix = static_cast<unsigned>(entry);
                continue;
            }
            writer.put(prefix, codeBits);
            if (nextCode < 4096) {
                entry = static_cast<int>(nextCode++);
                // A decoder learns each string one code later than this loop, so the width grows
                // one entry late: at 3 bits, adding code 7 makes nextCode 8 and changes nothing,
                // while adding code 8 makes it 9 and moves to 4 bits.
                if (nextCode > (1u << codeBits) && codeBits < 12) ++codeBits;
            } else {
                // All 4096 codes are taken. The clear code still goes out at the old width, and
                // only then do the table, the numbering and the width start over.
                writer.put(clearCode, codeBits);
                std::fill(table.begin(), table.end(), -1);
                nextCode = endCode + 1;
                codeBits = minCodeSize + 1;
            }
            prefix = k;
        }
        writer.put(prefix, codeBits);
    }
    writer.put(endCode, codeBits);
    writer.finish();
    out.push_back(0x3b);
    return out;
}

} // namespace

bool libjpegUtil::decodeJpeg2Gif(const char *srcPath, const char *dstPath, int numberOfColors) {
    return decodeJpeg(srcPath, dstPath, kFormatGIF, numberOfColors);
}

bool libjpegUtil::decodeJpeg(const char *srcPath, const char *dstPath, int imageFormat, int numberOfColors) {
    if (!srcPath || !dstPath) return false;
    FILE *src = fopen(srcPath, "rb");
    // No return yet, so that a bad destination is reported too. Opening the destination also
    // empties it, which is why a missing source leaves an empty file there.
    if (!src) CMisc::Print("decodeJpeg Error can't open %s\n", srcPath);
    FILE *dst = fopen(dstPath, "wb");
    if (!dst) {
        CMisc::Print("decodeJpeg Error can't open %s\n", dstPath);
        if (src) fclose(src);
        return false;
    }
    if (!src) {
        fclose(dst);
        return false;
    }
    if (imageFormat != kFormatBMP && imageFormat != kFormatGIF && imageFormat != kFormatOS2 &&
        imageFormat != kFormatPPM && imageFormat != kFormatTarga) {
        fclose(src);
        fclose(dst);
        return false;
    }

    jpeg_decompress_struct info{};
    ErrorManager error{};
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = errorExit;
    error.base.output_message = silentMessage;
    // Declared ahead of setjmp, so that a jump back does not pass over the construction or
    // destruction of the vector.
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    long warnings = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        fclose(src);
        fclose(dst);
        CMISC_FAIL_MSG(error.message, false);
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, src);
    jpeg_read_header(&info, TRUE);
    // The header alone gives the size, so the limits are checked before memory for the pixels is
    // taken.
    if (info.image_width == 0 || info.image_height == 0 ||
        info.image_width > static_cast<unsigned>(JpegImageUtil::kMaxSide) ||
        info.image_height > static_cast<unsigned>(JpegImageUtil::kMaxSide) ||
        static_cast<long long>(info.image_width) * info.image_height > JpegImageUtil::kMaxPixels ||
        (info.jpeg_color_space != JCS_GRAYSCALE && info.jpeg_color_space != JCS_YCbCr &&
         info.jpeg_color_space != JCS_RGB)) {
        jpeg_destroy_decompress(&info);
        fclose(src);
        fclose(dst);
        CMISC_FAIL_MSG("a JPEG past the image limit or of a colour space not converted", false);
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    rgb.resize(static_cast<size_t>(width) * height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rgb.data() + static_cast<size_t>(info.output_scanline) * width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    warnings = error.base.num_warnings;
    jpeg_destroy_decompress(&info);
    fclose(src);

    std::vector<uint8_t> bytes;
    switch (imageFormat) {
    case kFormatBMP: bytes = writeBmp(rgb, width, height, false); break;
    case kFormatOS2: bytes = writeBmp(rgb, width, height, true); break;
    case kFormatGIF: bytes = writeGif(rgb, width, height, numberOfColors); break;
    case kFormatPPM: bytes = writePpm(rgb, width, height); break;
    default: bytes = writeTarga(rgb, width, height); break;
    }
    const bool written = fwrite(bytes.data(), 1, bytes.size(), dst) == bytes.size();
    // fclose writes out what is still buffered, so a full disk may show up only here.
    const bool closed = fclose(dst) == 0;
    // libjpeg pads a JPEG that is cut short and counts a warning: the image is still written, but
    // the answer is false.
    return written && closed && warnings == 0;
}
