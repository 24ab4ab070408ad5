// Pictures tests draw, written where a developer looks at them: the build's
// test-output folder.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// Writes RGBA pixels as read back from GL (bottom row first) as a PNG, top row
// first, named `name` in the test picture folder. A failed write fails the
// running test.
void WriteTestPicture(const std::string &name, const std::vector<uint8_t> &glRows, int width, int height);

// An RGBA read-back of a square target `Side` pixels wide, rows bottom first
// (GL order), and how two pictures of the same view differ.
template <int Side>
struct SquarePicture {
    std::vector<uint8_t> rgba;
    const uint8_t *at(int x, int y) const { return rgba.data() + ((size_t)y * Side + (size_t)x) * 4; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < Side && y < Side; }
    // Whether the other picture differs (by more than 30 over the three
    // channels) anywhere within `reach` pixels of (x, y).
    bool differsNear(const SquarePicture &other, int x, int y, int reach) const {
        for (int dy = -reach; dy <= reach; dy++) {
            for (int dx = -reach; dx <= reach; dx++) {
                if (!inside(x + dx, y + dy)) continue;
                const uint8_t *p = at(x + dx, y + dy);
                const uint8_t *q = other.at(x + dx, y + dy);
                if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 30) return true;
            }
        }
        return false;
    }
    int differingCount(const SquarePicture &other) const {
        int count = 0;
        for (int y = 0; y < Side; y++) {
            for (int x = 0; x < Side; x++) count += differsNear(other, x, y, 0) ? 1 : 0;
        }
        return count;
    }
};
