// JPEG files: the header check and the full decode.
#include "FuzzInput.h"

#include "core/JpegImageUtil.h"

#include <cstdlib>

// Decodes the input through a temporary file, whatever the header check answers, so bytes that
// fail the check still reach the decoder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = WriteFuzzInput(data, size, "input.jpg");
    if (path.empty()) return 0;
    JpegImageUtil::IsJpegFile(path.c_str());
    int width = 0, height = 0, bytesPerPixel = 0;
    unsigned char *pixels = nullptr;
    JpegImageUtil::LoadJpegFile(path.c_str(), &width, &height, &bytesPerPixel, &pixels);
    // Still null if the decode stored nothing, which free accepts.
    free(pixels);
    return 0;
}
