/*
 * Turns PNG data into 8-bit RGB or RGBA pixels and back through libpng. Reading from a file or
 * from memory fills a PngDecodeState that pngRunDecode passes to decodePng and then cleans up;
 * writing goes through encodeToMemory and encodePng into a growing memory block, which the public
 * functions then save or copy out. libpng reports errors by longjmp, so whatever must be freed is
 * kept in a state struct owned by the calling frame and released there on success and failure
 * alike. Both directions keep to the same limits on side and pixel count.
 */
#include "core/PngImageUtil.h"

#include <png.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/CFileUtil.h"
#include "core/CMisc.h"

namespace {

const unsigned char kSignature[4] = {0x89, 'P', 'N', 'G'};

// What libpng said when it refused the data a decode was reading.
struct PngRefusal {
    char text[256] = "";
};

// libpng errors jump back to the setjmp of the running decode or encode
// without printing (a decode keeps the library's words for its own report);
// warnings go out through the engine's output, as every other line does.
void silentError(png_structp png, png_const_charp message) {
    // Only a decode passes an error pointer. For an encode it is null, so the message is dropped
    // and the caller just sees failure. The text is copied because the jump abandons the library
    // frames that may hold it.
    if (auto *refusal = static_cast<PngRefusal *>(png_get_error_ptr(png)))
        snprintf(refusal->text, sizeof refusal->text, "PNG data refused: %s", message ? message : "");
    // libpng requires that an error handler never returns, so control must leave by this jump.
    png_longjmp(png, 1);
}

void engineWarning(png_structp, png_const_charp message) {
    CMisc::Print("#Warning : PNG %s\n", message ? message : "");
}

// ---------------------------------------------------------------- decoding

struct MemorySource {
    const unsigned char *data;
    size_t size;
    size_t pos;
};

void readFromMemory(png_structp png, png_bytep out, size_t length) {
    MemorySource *src = static_cast<MemorySource *>(png_get_io_ptr(png));
    // pos never exceeds size, so the subtraction cannot wrap, whereas pos + length could. With
    // size 100 and pos 90, a request for 10 bytes passes and one for 11 ends the decode, since
    // png_error does not return.
    if (!src || length > src->size - src->pos) png_error(png, "read past the end of the PNG data");
    std::memcpy(out, src->data + src->pos, length);
    src->pos += length;
}

// Everything a decode allocates; it lives in the caller's frame so that it
// is still valid after a longjmp out of decodePng.
struct PngDecodeState {
    FILE *file = nullptr;     // read from a file, or
    MemorySource memory = {}; // from memory
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Belongs to the state until a decode succeeds; after that the caller of pngRunDecode must
    // free it or hand it on.
    unsigned char *pixels = nullptr;
    png_bytep *rows = nullptr;
    // Set only at the very end of decodePng, so they stay 0 when a decode fails.
    int width = 0, height = 0, bytesPerPixel = 0;
    PngRefusal refusal;
    bool quiet = false; // the caller reports refused data itself
};

// Gives up on data the decode refuses: a failed check, unless the caller
// reports the refusal itself.
#define PNG_REFUSE_IF(state, condition, message)                                                                       \
    do {                                                                                                               \
        if (condition) {                                                                                               \
            if (!(state)->quiet) CMISC_REPORT(message);                                                                \
            return false;                                                                                              \
        }                                                                                                              \
    } while (0)

// The most one ancillary chunk (text, profile, calibration) may hold.
constexpr png_alloc_size_t kMaxChunkBytes = 4u * 1024u * 1024u;

// Returns true with state->pixels holding 8-bit RGB or RGBA rows.
bool decodePng(PngDecodeState *state) {
    state->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state->refusal, silentError, engineWarning);
    CMISC_FAIL_IF_MSG(!state->png, "no memory for a PNG reader", false);
    state->info = png_create_info_struct(state->png);
    CMISC_FAIL_IF_MSG(!state->info, "no memory for a PNG reader", false);
    // Must come before the calls below that can raise an error, as they jump back to this point.
    // It reads only state, which is never reassigned, so its value is still defined after the
    // jump.
    if (setjmp(png_jmpbuf(state->png))) PNG_REFUSE_IF(state, true, state->refusal.text);

    png_set_user_limits(state->png, PngImageUtil::kMaxSide, PngImageUtil::kMaxSide);
    // A chunk longer than the limit is an error at once: libpng would only warn
    // on reading and then allocate and clear whatever length the file declares.
    png_set_chunk_malloc_max(state->png, kMaxChunkBytes);
    png_set_benign_errors(state->png, 0);
    if (state->file) {
        png_init_io(state->png, state->file);
    } else {
        png_set_read_fn(state->png, &state->memory, readFromMemory);
    }
    png_read_info(state->png, state->info);

    png_uint_32 w = 0, h = 0;
    int depth = 0, colorType = 0;
    png_get_IHDR(state->png, state->info, &w, &h, &depth, &colorType, nullptr, nullptr, nullptr);
    PNG_REFUSE_IF(
        state, w == 0 || h == 0 || w > (png_uint_32)PngImageUtil::kMaxSide || h > (png_uint_32)PngImageUtil::kMaxSide,
        "PNG side empty or past the image limit");
    // The side limits alone would let 16384 x 16384 through, which is four times the pixel limit.
    // A picture of 16384 x 4096 meets the limit exactly and passes.
    PNG_REFUSE_IF(state, (long long)w * (long long)h > PngImageUtil::kMaxPixels, "PNG past the image limit of pixels");

    // Every kind of PNG becomes 8-bit RGB or RGBA.
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(state->png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(state->png);
    // For a palette picture this turns the transparency entries into a fourth channel; without
    // such a chunk the result has three.
    if (png_get_valid(state->png, state->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(state->png);
    if (depth == 16) png_set_strip_16(state->png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(state->png);
    // Has to be requested before the update below. The number of passes it returns is not needed,
    // since png_read_image runs them all itself.
    png_set_interlace_handling(state->png);
    // From here on the channel count, bit depth and row length that libpng reports describe the
    // converted output and not the stored format.
    png_read_update_info(state->png, state->info);

    int channels = png_get_channels(state->png, state->info);
    PNG_REFUSE_IF(state, png_get_bit_depth(state->png, state->info) != 8 || (channels != 3 && channels != 4),
                  "PNG that does not become 8-bit RGB or RGBA");
    uint64_t rowBytes = (uint64_t)w * (uint64_t)channels;
    // The row pointers are spaced by rowBytes, so a longer row from libpng would run into the next
    // one, and past the block at the last row.
    PNG_REFUSE_IF(state, png_get_rowbytes(state->png, state->info) != rowBytes, "PNG rows of an unexpected length");

    // The earlier limits keep this at or below 67108864 pixels x 4 bytes = 268435456.
    uint64_t total = rowBytes * h;
    state->pixels = static_cast<unsigned char *>(std::malloc(total));
    state->rows = static_cast<png_bytep *>(std::malloc(sizeof(png_bytep) * h));
    CMISC_FAIL_IF_MSG(!state->pixels || !state->rows, "no memory for the PNG's pixels", false);
    for (png_uint_32 y = 0; y < h; y++) state->rows[y] = state->pixels + rowBytes * y;
    png_read_image(state->png, state->rows);
    // Reads on to the end of the PNG. An error raised here fails the whole decode even though the
    // pixels are already filled in.
    png_read_end(state->png, nullptr);

    state->width = (int)w;
    state->height = (int)h;
    state->bytesPerPixel = channels;
    return true;
}

// Runs the decode and releases everything but the pixels on success.
bool pngRunDecode(PngDecodeState &state) {
    bool ok = decodePng(&state);
    // Runs after failures too, so either struct may still be missing; null is passed for one that
    // was never made.
    png_destroy_read_struct(state.png ? &state.png : nullptr, state.info ? &state.info : nullptr, nullptr);
    std::free(state.rows);
    state.rows = nullptr;
    if (!ok) {
        std::free(state.pixels);
        state.pixels = nullptr;
    }
    return ok;
}

// ---------------------------------------------------------------- encoding

struct PngEncodeState {
    const unsigned char *pixels = nullptr;
    int width = 0, height = 0, bytesPerPixel = 0;
    int compressionLevel = -1; // zlib's default
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep *rows = nullptr;
    unsigned char *out = nullptr; // encoded bytes (malloc'ed)
    size_t size = 0, capacity = 0;
};

// Appends to the output block, doubling its capacity until the data fits. With 4000 bytes held in
// 4096 and 5000 more to come, the capacity goes to 8192, which leaves 4192 and is too little, then
// to 16384.
void writeToMemory(png_structp png, png_bytep data, size_t length) {
    PngEncodeState *state = static_cast<PngEncodeState *>(png_get_io_ptr(png));
    if (length > state->capacity - state->size) {
        size_t capacity = state->capacity ? state->capacity : 4096;
        while (length > capacity - state->size) {
            // Stops before the doubling could wrap round to a small number and keep the loop from
            // ending.
            if (capacity > SIZE_MAX / 2) png_error(png, "PNG output too large");
            capacity *= 2;
        }
        // The result is kept apart from state->out so that the old block is not lost when realloc
        // fails; encodeToMemory then frees it.
        unsigned char *grown = static_cast<unsigned char *>(std::realloc(state->out, capacity));
        if (!grown) png_error(png, "out of memory");
        state->out = grown;
        state->capacity = capacity;
    }
    std::memcpy(state->out + state->size, data, length);
    state->size += length;
}

// Given a null flush function, libpng would use its stdio one, which takes the io pointer for a
// FILE; here it points to a PngEncodeState.
void flushMemory(png_structp) {}

bool encodePng(PngEncodeState *state) {
    state->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, silentError, engineWarning);
    if (!state->png) return false;
    state->info = png_create_info_struct(state->png);
    if (!state->info) return false;
    if (setjmp(png_jmpbuf(state->png))) return false;

    png_set_write_fn(state->png, state, writeToMemory, flushMemory);
    // A negative level leaves libpng's own setting alone, and one above 9 is lowered to 9.
    if (state->compressionLevel >= 0) png_set_compression_level(state->png, std::min(state->compressionLevel, 9));
    png_set_IHDR(state->png, state->info, (png_uint_32)state->width, (png_uint_32)state->height, 8,
                 state->bytesPerPixel == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    size_t rowBytes = (size_t)state->width * (size_t)state->bytesPerPixel;
    state->rows = static_cast<png_bytep *>(std::malloc(sizeof(png_bytep) * (size_t)state->height));
    if (!state->rows) return false;
    // libpng's row type is not const, but writing only reads the caller's pixels.
    for (int y = 0; y < state->height; y++) state->rows[y] = const_cast<png_bytep>(state->pixels + rowBytes * y);
    png_write_info(state->png, state->info);
    png_write_image(state->png, state->rows);
    png_write_end(state->png, nullptr);
    return true;
}

bool validPixels(const unsigned char *pixels, int width, int height, int bytesPerPixel) {
    return pixels && width > 0 && height > 0 && width <= PngImageUtil::kMaxSide && height <= PngImageUtil::kMaxSide &&
           (long long)width * height <= PngImageUtil::kMaxPixels && (bytesPerPixel == 3 || bytesPerPixel == 4);
}

// Encodes into a malloc'ed block (*out, *size); false on any failure.
bool encodeToMemory(const unsigned char *pixels, int width, int height, int bytesPerPixel, unsigned char **out,
                    size_t *size, int compressionLevel = -1) {
    PngEncodeState state;
    state.pixels = pixels;
    state.compressionLevel = compressionLevel;
    state.width = width;
    state.height = height;
    state.bytesPerPixel = bytesPerPixel;
    bool ok = encodePng(&state);
    png_destroy_write_struct(state.png ? &state.png : nullptr, state.info ? &state.info : nullptr);
    std::free(state.rows);
    // An empty result counts as failure, so a success always hands over a block with at least one
    // byte. The caller frees that block.
    if (!ok || state.size == 0) {
        std::free(state.out);
        return false;
    }
    *out = state.out;
    *size = state.size;
    return true;
}

// Called only after a successful decode, so a failed one leaves the caller's variables untouched.
void deliver(const PngDecodeState &state, int *width, int *height, int *bytesPerPixel) {
    if (width) *width = state.width;
    if (height) *height = state.height;
    if (bytesPerPixel) *bytesPerPixel = state.bytesPerPixel;
}

int decodeMemory(const void *bytes, long length, int *width, int *height, int *bytesPerPixel, std::string &out,
                 bool quiet) {
    // Emptying out first means that failures leave it empty. For the same reason bytes must not
    // point into out.
    out.clear();
    if (!bytes || length <= 0) return 0;
    PngDecodeState state;
    state.quiet = quiet;
    state.memory.data = static_cast<const unsigned char *>(bytes);
    state.memory.size = (size_t)length;
    if (!pngRunDecode(state)) return 0;
    deliver(state, width, height, bytesPerPixel);
    out.assign(reinterpret_cast<const char *>(state.pixels),
               (size_t)state.width * (size_t)state.height * (size_t)state.bytesPerPixel);
    std::free(state.pixels);
    return 1;
}

} // namespace

namespace PngImageUtil {

int ReadPngFile(const char *path, int *width, int *height, int *bytesPerPixel, unsigned char **pixels) {
    if (!path) return 0;
    PngDecodeState state;
    state.file = std::fopen(path, "rb");
    if (!state.file) return 0;
    // quiet keeps its default of false here, so refused data is reported, while a file that cannot
    // be opened just gives 0.
    bool ok = pngRunDecode(state);
    std::fclose(state.file);
    if (!ok) return 0;
    deliver(state, width, height, bytesPerPixel);
    if (pixels) {
        *pixels = state.pixels;
    } else {
        std::free(state.pixels);
    }
    return 1;
}

bool WritePngFile(const char *path, const unsigned char *pixels, int width, int height, int bytesPerPixel,
                  int compressionLevel) {
    if (!path || !validPixels(pixels, width, height, bytesPerPixel)) return false;
    unsigned char *data = nullptr;
    size_t size = 0;
    // The picture is encoded completely in memory first, so a failed encode never touches an
    // existing file.
    if (!encodeToMemory(pixels, width, height, bytesPerPixel, &data, &size, compressionLevel)) return false;
    // WriteFile takes a long, which is 32 bits on some platforms, so the size is checked before
    // the cast. A short write counts as failure.
    bool ok = size <= (size_t)LONG_MAX && CFileUtil::WriteFile(path, data, (long)size) == (long)size;
    std::free(data);
    return ok;
}

bool IsPngFile(const char *path) {
    if (!path) return false;
    FILE *fp = std::fopen(path, "rb");
    if (!fp) return false;
    unsigned char head[4];
    bool ok = std::fread(head, 1, 4, fp) == 4 && std::memcmp(head, kSignature, 4) == 0;
    std::fclose(fp);
    return ok;
}

bool IsPngData(const void *bytes, long length) {
    return bytes && length >= 5 && std::memcmp(bytes, kSignature, 4) == 0;
}

int DecodePngData(const void *bytes, long length, int *width, int *height, int *bytesPerPixel, std::string &out) {
    return decodeMemory(bytes, length, width, height, bytesPerPixel, out, false);
}

int DecodePngDataQuietly(const void *bytes, long length, int *width, int *height, int *bytesPerPixel,
                         std::string &out) {
    return decodeMemory(bytes, length, width, height, bytesPerPixel, out, true);
}

int EncodePngData(const unsigned char *pixels, long byteCount, int width, int height, int bytesPerPixel,
                  std::string &out) {
    out.clear();
    if (!validPixels(pixels, width, height, bytesPerPixel)) return 0;
    // A 2 x 2 RGB picture must come with exactly 12 bytes; padded rows are refused because
    // encodePng takes them as tightly packed.
    if (byteCount != (long long)width * height * bytesPerPixel) return 0;
    unsigned char *data = nullptr;
    size_t size = 0;
    if (!encodeToMemory(pixels, width, height, bytesPerPixel, &data, &size)) return 0;
    // The size is returned as an int, so a larger result is refused instead of being cut.
    if (size > (size_t)INT32_MAX) {
        std::free(data);
        return 0;
    }
    out.assign(reinterpret_cast<const char *>(data), size);
    std::free(data);
    return (int)size;
}

} // namespace PngImageUtil
