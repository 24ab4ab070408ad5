// Pixel reading shared by the railway GL tests.
#ifndef RAILWAYGLTESTUTIL_H
#define RAILWAYGLTESTUTIL_H

#include <cstdint>
#include <vector>

#include "support/GLTestFixture.h"

// The pixels of a target cleared to blue that something else was drawn on.
inline int countDrawnOverBlue(const GLTestTarget &target, int width, int height) {
    int count = 0;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            std::vector<uint8_t> p = target.pixel(x, y);
            if (p[0] > 30 || p[1] > 30 || p[2] < 200) count++;
        }
    }
    return count;
}

#endif
