// JPEG conversion of the desktop shell: decoding, colour quantisation and the
// BMP, GIF, PPM and Targa writers.
#include "FuzzInput.h"

#include "shell/libjpegUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = WriteFuzzInput(data, size, "convert.jpg");
    if (path.empty()) return 0;
    const std::string out = Platform::TemporaryFolder() + "converted";
    // The last byte picks the format and the number of colours.
    const int choice = size > 0 ? data[size - 1] : 0;
    libjpegUtil::decodeJpeg(path.c_str(), out.c_str(), choice % 6, 2 + choice % 255);
    return 0;
}
