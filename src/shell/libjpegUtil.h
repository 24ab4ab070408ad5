// Converts a JPEG file into another image file format: Windows BMP, GIF with
// a chosen number of colours, OS/2 BMP, PPM or Targa.
#pragma once

class libjpegUtil {
public:
    libjpegUtil() = delete;

    // Image formats of decodeJpeg.
    enum ImageFormat { kFormatBMP = 0, kFormatGIF = 1, kFormatOS2 = 2, kFormatPPM = 3, kFormatRLE = 4, kFormatTarga = 5 };

    static bool decodeJpeg2Gif(const char *srcPath, const char *dstPath, int numberOfColors);
    // Reads the JPEG file at srcPath and writes it to dstPath in the format.
    // True when the image was written and the JPEG library reported no
    // warning. Any other format (4 included) leaves an empty destination file.
    static bool decodeJpeg(const char *srcPath, const char *dstPath, int imageFormat, int numberOfColors);
};
