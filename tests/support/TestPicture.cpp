/*
 * Copies GL's bottom-first rows into PNG's top-first order, then writes the copy into the
 * test-output folder.
 */
#include "support/TestPicture.h"

#include "core/PngImageUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

void WriteTestPicture(const std::string &name, const std::vector<uint8_t> &glRows, int width, int height) {
    std::vector<uint8_t> rows(glRows.size());
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int row = 0; row < height; row++) {
        // Row 0 of a picture 4 high lands in row 3, and row 3 in row 0.
        std::copy_n(glRows.begin() + static_cast<std::ptrdiff_t>(row * rowBytes), rowBytes,
                    rows.begin() + static_cast<std::ptrdiff_t>((height - 1 - row) * rowBytes));
    }
    const std::string folder = TINPLATE_TEST_OUTPUT;
    // The result is ignored, as the folder usually exists already; a real failure shows when the
    // PNG is written.
    mkdir(folder.c_str(), 0755);
    EXPECT_TRUE(PngImageUtil::WritePngFile((folder + name).c_str(), rows.data(), width, height, 4,
                                            PngImageUtil::kFastestCompression)) << name;
}
