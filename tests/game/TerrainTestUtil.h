// Height images for the terrain tests, written as PNG files.
#pragma once

#include "core/PngImageUtil.h"
#include "support/ScratchFolder.h"

#include <functional>
#include <string>
#include <vector>

namespace terraintest {

// An RGB PNG of n x n pixels whose channel 0 is value(column, row), rows
// from the top of the picture.
inline std::string writeHeightPng(const ScratchFolder &folder, const char *name, int n,
                                  const std::function<int(int, int)> &value) {
    std::vector<unsigned char> pixels((size_t)n * n * 3);
    for (int row = 0; row < n; row++) {
        for (int column = 0; column < n; column++) {
            unsigned char v = (unsigned char)value(column, row);
            unsigned char *p = &pixels[((size_t)row * n + column) * 3];
            p[0] = p[1] = p[2] = v;
        }
    }
    std::string path = folder / name;
    PngImageUtil::WritePngFile(path.c_str(), pixels.data(), n, n, 3);
    return path;
}

} // namespace terraintest
