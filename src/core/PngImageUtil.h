// PngImageUtil.h - PNG files and PNG bytes to and from plain pixel memory.
//
// Pixel memory is tightly packed rows, top row first, width x bytes-per-pixel
// bytes per row. Every PNG read yields 8-bit RGB (3 bytes per pixel) or RGBA
// (4): grey, grey + alpha, palette, low and 16-bit depths are converted, and
// a transparency chunk becomes an alpha channel. Images larger than
// PngImageUtil::kMaxSide on a side or kMaxPixels in all are refused.
// Library errors end in a failure result, never in a stop of the program.
#pragma once

#include <string>

namespace PngImageUtil {

constexpr int kMaxSide = 16384;
constexpr long long kMaxPixels = 8192LL * 8192LL;

// Reads a PNG file. Returns 1 on success, 0 on failure. Any output may be
// null; *pixels receives a malloc'ed block that the caller frees.
int ReadPngFile(const char *path, int *width, int *height, int *bytesPerPixel, unsigned char **pixels);
// Writes 8-bit RGB (bytesPerPixel 3) or RGBA (4) pixels as a PNG file; the
// file is replaced atomically. compressionLevel is zlib's 0 (none) to 9
// (smallest), -1 its default; a picture written only to be looked at once
// takes kFastestCompression (a few times faster than the default, a larger
// file).
constexpr int kFastestCompression = 1;
bool WritePngFile(const char *path, const unsigned char *pixels, int width, int height, int bytesPerPixel,
                  int compressionLevel = -1);
// The file starts with the first four bytes of the PNG signature.
bool IsPngFile(const char *path);
// length >= 5 and the data starts with the first four bytes of the PNG signature.
bool IsPngData(const void *bytes, long length);
// Decodes PNG bytes held in memory; out receives width x height x
// bytes-per-pixel pixel bytes. Returns ReadPngFile's result; out is emptied first.
int DecodePngData(const void *bytes, long length, int *width, int *height, int *bytesPerPixel, std::string &out);
// The same for bytes read from a file whose reader says itself what it left
// out: data that is no readable PNG is refused without a failed check.
int DecodePngDataQuietly(const void *bytes, long length, int *width, int *height, int *bytesPerPixel, std::string &out);
// Encodes pixels (byteCount must be width x height x bytesPerPixel) as PNG
// bytes. Returns the number of PNG bytes, 0 on failure; out is emptied first.
int EncodePngData(const unsigned char *pixels, long byteCount, int width, int height, int bytesPerPixel,
                  std::string &out);

} // namespace PngImageUtil
