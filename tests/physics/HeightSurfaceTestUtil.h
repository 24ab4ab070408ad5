// Height surfaces and height images shared by the terrain tests.
#pragma once

#include "physics/BPHeightSurface.h"

#include "core/PngImageUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// (columns + 1) x (rows + 1) heights, row by row, from h(column, row).
inline std::vector<float> gridHeights(int columns, int rows, const std::function<float(int, int)> &h) {
    std::vector<float> heights;
    for (int r = 0; r <= rows; r++) {
        for (int c = 0; c <= columns; c++) {
            heights.push_back(h(c, r));
        }
    }
    return heights;
}

// A surface of size x size units centred on the origin with height scale 1.
inline BPHeightSurface *makeSurface(int cells, float size, const std::function<float(int, int)> &h) {
    return new BPHeightSurface(cells, cells, gridHeights(cells, cells, h), GLKVector2Make(size, 1.0f), size,
                               GLKVector2Make(0.0f, 0.0f), 0.0f, GLKVector2Make(1.0f, 1.0f));
}

// Writes an RGB PNG whose pixel (x, y) is grey level g(x, y).
inline std::string writeGreyPng(const std::string &path, int w, int h, const std::function<uint8_t(int, int)> &g) {
    std::vector<unsigned char> pixels;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const uint8_t v = g(x, y);
            pixels.insert(pixels.end(), {v, v, v});
        }
    }
    EXPECT_TRUE(PngImageUtil::WritePngFile(path.c_str(), pixels.data(), w, h, 3));
    return path;
}
