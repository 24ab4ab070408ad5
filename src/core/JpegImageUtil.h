// JpegImageUtil.h - JPEG files to and from plain pixel memory.
//
// Pixel memory is tightly packed rows, top row first. Reading always yields
// RGBA (4 bytes per pixel, alpha 255): greyscale and RGB files are converted,
// CMYK and YCCK files are converted from their inks, other kinds are refused.
// A file whose image data is cut short or damaged is refused rather than
// padded. Images larger than kMaxSide on a side or kMaxPixels in all are
// refused. Library errors end in a failure result, never in a stop of the
// program, and nothing is printed.
#pragma once

namespace JpegImageUtil {

constexpr int kMaxSide = 16384;
constexpr long long kMaxPixels = 8192LL * 8192LL;

// Returns 1 when the file was decoded, 0 otherwise. The pixels (a malloc'ed
// block the caller frees) are delivered only when all four outputs are given
// and *pixels is null on entry.
int LoadJpegFile(const char *path, int *width, int *height, int *bytesPerPixel, unsigned char **pixels);
// The file has a readable JPEG image header.
bool IsJpegFile(const char *path);
// Writes RGB (bytesPerPixel 3) or RGBA (4, alpha dropped) pixels as a
// baseline JPEG of the given quality (0 to 100); the file is replaced
// atomically. Returns 1 on success, 0 otherwise.
int SaveJpegFile(const char *path, int width, int height, int bytesPerPixel, const unsigned char *pixels, int quality);

} // namespace JpegImageUtil
