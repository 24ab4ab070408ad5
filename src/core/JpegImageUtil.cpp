/*
 * Turns JPEG files into RGBA memory and RGB or RGBA memory into JPEG files with libjpeg. Loading
 * and the header probe both go through runDecode, which opens the file, lets decodeJpeg work on a
 * DecodeState and then releases what the result does not need. Saving goes through encodeJpeg into
 * a memory block, which is written to disk only once it is complete. Both directions install the
 * same error manager, whose jump buffer must be set before the first library call. Everything to
 * be released is held in the state struct, so the caller can clean up after a jump.
 */
#include "core/JpegImageUtil.h"

#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "core/CFileUtil.h"
#include "core/CMisc.h"

namespace {

// The library's error manager with a jump back instead of exit() and with
// every message formatted and dropped; the words of the error or warning
// that ended a decode are kept for its report. Warnings that mean image data
// was lost are remembered so that a damaged file is refused, not padded.
struct ErrorManager {
    // Must stay the first member: the library only knows a jpeg_error_mgr pointer, and the
    // callbacks cast that pointer back to ErrorManager.
    jpeg_error_mgr pub;
    jmp_buf jump;
    bool dataLost;
    // The spare 32 bytes hold the prefix: "JPEG data refused" is 17 characters and the ": " adds
    // 2, so a full library message still fits.
    char refusal[JMSG_LENGTH_MAX + 32];
};

void dropMessage(j_common_ptr cinfo) {
    char buffer[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, buffer);
}

void keepMessage(j_common_ptr cinfo, const char *what) {
    char buffer[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, buffer);
    ErrorManager *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    snprintf(err->refusal, sizeof err->refusal, "%s: %s", what, buffer);
}

// The library requires error_exit not to return. The jump lands in the setjmp of decodeJpeg or
// encodeJpeg, whose frame must still be active.
void errorExit(j_common_ptr cinfo) {
    keepMessage(cinfo, "JPEG data refused");
    std::longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->jump, 1);
}

void emitMessage(j_common_ptr cinfo, int level) {
    // Warnings arrive with level -1, trace messages with 0 or more.
    if (level >= 0) return; // trace messages
    ErrorManager *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    switch (err->pub.msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
        // Only the first loss is worded, since later warnings tend to follow from it. A fatal
        // error afterwards still overwrites the text through errorExit.
        if (!err->dataLost) keepMessage(cinfo, "JPEG data damaged");
        err->dataLost = true;
        break;
    default: dropMessage(cinfo); break;
    }
    err->pub.num_warnings++;
}

void installErrorManager(ErrorManager *err) {
    // Fills in the library's defaults, format_message among them, so the three overrides have to
    // come after it.
    jpeg_std_error(&err->pub);
    err->pub.error_exit = errorExit;
    err->pub.emit_message = emitMessage;
    err->pub.output_message = dropMessage;
    err->dataLost = false;
    err->refusal[0] = '\0';
}

// The arguments are long long so that the product cannot overflow an int. 16384 x 4096 is exactly
// kMaxPixels and passes; 16384 x 4097 passes both side checks but fails on the area.
bool sizeAllowed(long long width, long long height) {
    return width > 0 && height > 0 && width <= JpegImageUtil::kMaxSide && height <= JpegImageUtil::kMaxSide &&
           width * height <= JpegImageUtil::kMaxPixels;
}

// ---------------------------------------------------------------- decoding

// Everything a decode allocates; it lives in the caller's frame so that it
// is still valid after a longjmp out of decodeJpeg.
struct DecodeState {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    FILE *file = nullptr;
    unsigned char *row = nullptr;
    unsigned char *pixels = nullptr; // RGBA
    int width = 0, height = 0;
};

// Multiplies two light values of 0 to 255, where 255 means no ink, and rounds to the nearest. For
// 200 and 128: (25600 + 127) / 255 gives 100; 255 and 255 give 255 again.
inline unsigned char inkToLight(unsigned int ink, unsigned int black) {
    return (unsigned char)((ink * black + 127) / 255);
}

// headerOnly: succeed once an image header is read.
bool decodeJpeg(DecodeState *s, bool headerOnly) {
    // Leaves cinfo.mem null, so that runDecode may call jpeg_destroy_decompress even if creating
    // the decompressor fails.
    std::memset(&s->cinfo, 0, sizeof s->cinfo);
    s->cinfo.err = &s->err.pub;
    installErrorManager(&s->err);
    // Library errors return here a second time with a nonzero value. The row and pixel blocks are
    // reached through s, so runDecode can still free them.
    if (setjmp(s->err.jump)) {
        // A header probe answers "not a JPEG" without a word; a decode says why.
        CMISC_FAIL_IF_MSG(!headerOnly, s->err.refusal, false);
        return false;
    }

    jpeg_create_decompress(&s->cinfo);
    // Raises the memory limit if it is lower, never reduces it. The mem object exists only after
    // jpeg_create_decompress.
    if (s->cinfo.mem->max_memory_to_use < 0x1400000L) s->cinfo.mem->max_memory_to_use = 0x1400000L;
    jpeg_stdio_src(&s->cinfo, s->file);
    // With FALSE a file holding only tables is reported by another return value instead of an
    // error, and so counts as no image.
    if (headerOnly) return jpeg_read_header(&s->cinfo, FALSE) == JPEG_HEADER_OK;
    CMISC_FAIL_IF_MSG(jpeg_read_header(&s->cinfo, TRUE) != JPEG_HEADER_OK, "JPEG without an image", false);
    // Checked on the header's numbers, before the decompressor starts and before the pixel block
    // is allocated.
    CMISC_FAIL_IF_MSG(!sizeAllowed(s->cinfo.image_width, s->cinfo.image_height), "JPEG side past the image limit",
                      false);

    bool inks = false;
    // The output space must be chosen between reading the header and starting the decompressor.
    // The library turns YCCK into CMYK but has no step from CMYK to RGB, so ink files are
    // converted in the row loop below.
    switch (s->cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB: s->cinfo.out_color_space = JCS_RGB; break;
    case JCS_CMYK:
    case JCS_YCCK:
        s->cinfo.out_color_space = JCS_CMYK;
        inks = true;
        break;
    default: CMISC_FAIL_MSG("JPEG of a colour space with no known way to colour", false);
    }
    jpeg_start_decompress(&s->cinfo);

    const int components = s->cinfo.output_components;
    // The row block's size and the loop's reads of in[0] to in[3] both depend on this count.
    CMISC_FAIL_IF_MSG(components != (inks ? 4 : 3), "JPEG of an unexpected number of components", false);
    const unsigned int w = s->cinfo.output_width, h = s->cinfo.output_height;
    CMISC_FAIL_IF_MSG(w != s->cinfo.image_width || h != s->cinfo.image_height, "JPEG decoded to another size", false);

    // Adobe's CMYK files store the inks inverted (255 = no ink).
    const bool inverted = s->cinfo.saw_Adobe_marker;
    s->row = static_cast<unsigned char *>(std::malloc((size_t)w * (size_t)components));
    s->pixels = static_cast<unsigned char *>(std::malloc((size_t)w * h * 4));
    CMISC_FAIL_IF_MSG(!s->row || !s->pixels, "no memory for the JPEG's pixels", false);

    while (s->cinfo.output_scanline < h) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline. With w =
        // 100, row 2 starts at byte 2 * 100 * 4 = 800.
        unsigned char *out = s->pixels + (size_t)s->cinfo.output_scanline * w * 4;
        JSAMPROW rows[1] = {s->row};
        CMISC_FAIL_IF_MSG(jpeg_read_scanlines(&s->cinfo, rows, 1) != 1, "JPEG rows ended early", false);
        const unsigned char *in = s->row;
        for (unsigned int x = 0; x < w; x++, in += components, out += 4) {
            if (inks) {
                unsigned int c = in[0], m = in[1], y = in[2], k = in[3];
                // Brings plain CMYK to the inverted form that inkToLight expects. A stored cyan of
                // 55 with black 127 becomes 200 and 128, which gives red 100.
                if (!inverted) {
                    c = 255 - c;
                    m = 255 - m;
                    y = 255 - y;
                    k = 255 - k;
                }
                out[0] = inkToLight(c, k);
                out[1] = inkToLight(m, k);
                out[2] = inkToLight(y, k);
            } else {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            }
            out[3] = 255;
        }
        // For damaged data the library only warns and goes on with made-up pixels, so the flag is
        // tested after each row.
        CMISC_FAIL_IF_MSG(s->err.dataLost, s->err.refusal, false);
    }
    jpeg_finish_decompress(&s->cinfo);
    // Finishing reads on to the end of the image and can raise a data warning of its own, hence a
    // second test.
    CMISC_FAIL_IF_MSG(s->err.dataLost, s->err.refusal, false);
    s->width = (int)w;
    s->height = (int)h;
    return true;
}

// Opens, decodes and releases everything but the pixels on success.
bool runDecode(const char *path, DecodeState &state, bool headerOnly) {
    if (!path) return false;
    state.file = std::fopen(path, "rb");
    if (!state.file) return false;
    bool ok = decodeJpeg(&state, headerOnly);
    // Reached on success and failure alike. decodeJpeg has cleared cinfo by then, and the file
    // stays open until the decompressor is gone.
    jpeg_destroy_decompress(&state.cinfo);
    std::fclose(state.file);
    state.file = nullptr;
    std::free(state.row);
    state.row = nullptr;
    // On success the pixel block passes to the caller; it is null after a header probe.
    if (!ok) {
        std::free(state.pixels);
        state.pixels = nullptr;
    }
    return ok;
}

// ---------------------------------------------------------------- encoding

struct EncodeState {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    unsigned char *rgb = nullptr; // width x height x 3
    JSAMPROW *rows = nullptr;
    unsigned char *out = nullptr; // owned by the library's memory destination until the end
    unsigned long outSize = 0;
};

// Packs the pixels to RGB and compresses them into s->out. The caller destroys the compressor and
// frees the blocks whatever the result.
bool encodeJpeg(EncodeState *s, int width, int height, int bytesPerPixel, const unsigned char *pixels, int quality) {
    std::memset(&s->cinfo, 0, sizeof s->cinfo);
    s->cinfo.err = &s->err.pub;
    installErrorManager(&s->err);
    if (setjmp(s->err.jump)) return false;

    jpeg_create_compress(&s->cinfo);
    // A null out with size 0 makes the library allocate the block and enlarge it as needed.
    // Pointer and size are final only after jpeg_finish_compress.
    jpeg_mem_dest(&s->cinfo, &s->out, &s->outSize);
    s->cinfo.image_width = (JDIMENSION)width;
    s->cinfo.image_height = (JDIMENSION)height;
    s->cinfo.input_components = 3;
    s->cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; they would also overwrite the
    // quality, so that is set afterwards.
    jpeg_set_defaults(&s->cinfo);
    jpeg_set_quality(&s->cinfo, quality, TRUE);

    const size_t rowBytes = (size_t)width * 3;
    s->rgb = static_cast<unsigned char *>(std::malloc(rowBytes * (size_t)height));
    s->rows = static_cast<JSAMPROW *>(std::malloc(sizeof(JSAMPROW) * (size_t)height));
    if (!s->rgb || !s->rows) return false;
    const unsigned char *in = pixels;
    unsigned char *out = s->rgb;
    // Steps by the caller's pixel size but writes three bytes, so a fourth one is skipped. The
    // copy also leaves the caller's pixels untouched.
    for (long long i = 0, n = (long long)width * height; i < n; i++, in += bytesPerPixel, out += 3) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
    }
    for (int y = 0; y < height; y++) s->rows[y] = s->rgb + rowBytes * (size_t)y;

    jpeg_start_compress(&s->cinfo, TRUE);
    if (jpeg_write_scanlines(&s->cinfo, s->rows, (JDIMENSION)height) != (JDIMENSION)height) return false;
    jpeg_finish_compress(&s->cinfo);
    return s->outSize > 0;
}

} // namespace

namespace JpegImageUtil {

int LoadJpegFile(const char *path, int *width, int *height, int *bytesPerPixel, unsigned char **pixels) {
    // Holds the whole decode in this frame, and its pixel block has to be either handed over or
    // freed below.
    DecodeState state;
    if (!runDecode(path, state, false)) return 0;
    if (width && height && bytesPerPixel && pixels && !*pixels) {
        *width = state.width;
        *height = state.height;
        *bytesPerPixel = 4;
        *pixels = state.pixels;
    } else {
        // The decode succeeded but cannot be delivered, so the block is freed and the result is
        // still 1.
        std::free(state.pixels);
    }
    return 1;
}

bool IsJpegFile(const char *path) {
    // Needs no cleanup here: a probe stops before any pixel memory is allocated.
    DecodeState state;
    return runDecode(path, state, true);
}

int SaveJpegFile(const char *path, int width, int height, int bytesPerPixel, const unsigned char *pixels, int quality) {
    if (!path || !pixels || (bytesPerPixel != 3 && bytesPerPixel != 4) || !sizeAllowed(width, height)) return 0;
    if (quality < 0) quality = 0;
    if (quality > 100) quality = 100;

    EncodeState state;
    bool ok = encodeJpeg(&state, width, height, bytesPerPixel, pixels, quality);
    jpeg_destroy_compress(&state.cinfo);
    std::free(state.rows);
    std::free(state.rgb);
    if (ok) {
        // WriteFile takes a long, so the size is tested before the cast. A short write counts as
        // failure.
        ok = state.outSize <= (unsigned long)LONG_MAX &&
             CFileUtil::WriteFile(path, state.out, (long)state.outSize) == (long)state.outSize;
    }
    std::free(state.out);
    return ok ? 1 : 0;
}

} // namespace JpegImageUtil
