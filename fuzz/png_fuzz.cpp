// PNG bytes decoded from memory and from a file.
#include "FuzzInput.h"

#include "core/PngImageUtil.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int width = 0, height = 0, bytesPerPixel = 0;
    std::string pixels;
    PngImageUtil::DecodePngData(data, static_cast<long>(size), &width, &height, &bytesPerPixel, pixels);

    const std::string path = WriteFuzzInput(data, size, "input.png");
    if (path.empty()) return 0;
    // filePixels starts null, so the free below does nothing when the reader leaves it unset. A
    // buffer the reader does hand over belongs to this function and is released here.
    unsigned char *filePixels = nullptr;
    PngImageUtil::ReadPngFile(path.c_str(), &width, &height, &bytesPerPixel, &filePixels);
    free(filePixels);
    return 0;
}
