// The "txim" texture image blob, read back and archived again.
#include "core/CGLESTexture.h"

#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    CGLESTexture::CGLESTextureImage *raw = nullptr;
    // A refused blob ends the run here, before anything is owned; otherwise image takes raw and
    // deletes it on return.
    if (!CGLESTexture::CGLESTextureImage::UnarchiveImage(bytes, &raw)) return 0;
    std::unique_ptr<CGLESTexture::CGLESTextureImage> image(raw);
    std::string again;
    CGLESTexture::CGLESTextureImage::ArchiveImage(image.get(), again);
    // Halved sizes pick the middle: a 5 by 3 image is asked for (2, 1).
    image->getColor(image->getWidth() / 2, image->getHeight() / 2);
    return 0;
}
