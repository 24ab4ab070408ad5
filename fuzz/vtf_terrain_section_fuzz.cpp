// A "VTrn" section: the header and first item place, the item's checks and
// its height image (PNG or "txim") and layer names, all without GL: the
// reader runs this parse before it touches a terrain node.
#include "game/terrain/GameAppVTFTerrainNode.h"

#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int64_t offset = 0;
    int64_t itemSize = 0;
    if (GameAppVTFTerrainNode::parseSection(data, (int64_t)size, &offset, &itemSize)) {
        GameAppVTFTerrainNode::ParsedItem item;
        GameAppVTFTerrainNode::parseItem(data + offset, itemSize, item);
    }
    // The input as an item, and as an image block.
    GameAppVTFTerrainNode::ParsedItem item;
    GameAppVTFTerrainNode::parseItem(data, (int64_t)size, item);
    std::unique_ptr<GameAppVTFTerrainNode::HeightImage> image(
        GameAppVTFTerrainNode::decodeHeightImage(data, (int64_t)size));
    return 0;
}
