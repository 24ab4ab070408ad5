// A "Txtr" or "Watr" texture-name section: the shared parse, then the
// texture reader of a game world without a ground node (the names go to the
// process-wide current names only). The section's own tag decides nothing
// here: every input runs through both.
#include "game/world/GameAppBPWorld.h"
#include "game/terrain/GameAppTextureNode.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static GameAppBPWorld *world = new GameAppBPWorld();
    std::string tag;
    std::vector<GameAppTextureNode::TextureNameEntry> entries;
    if (GameAppTextureNode::parseTextureNameSection(data, (int64_t)size, tag, entries)) {
        // What was read writes again.
        std::string out;
        if (!entries.empty()) {
            GameAppTextureNode::archiveTextureNameSection("Txtr", entries, out);
        }
    }
    GameAppTextureNode::unarchiveTextureSection(world, data, (int64_t)size);
    return 0;
}
