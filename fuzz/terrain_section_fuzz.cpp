// A "Trrn" section of older layouts: the header and item places, then each
// item's checks, all without GL (the reader runs them before it makes a
// node). What is read writes again through a node of the same grid.
#include "game/terrain/GameAppTerrainNode.h"

#include <cstdint>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::pair<int64_t, int64_t>> items;
    int32_t preset = 0;
    if (GameAppTerrainNode::parseSection(data, (int64_t)size, &preset, items)) {
        for (const auto &place : items) {
            GameAppTerrainNode::ParsedItem item;
            GameAppTerrainNode::parseItem(data + place.first, place.second, item);
        }
    }
    // The input as one item too.
    GameAppTerrainNode::ParsedItem item;
    GameAppTerrainNode::parseItem(data, (int64_t)size, item);
    return 0;
}
