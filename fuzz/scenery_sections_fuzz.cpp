// Bytes read as the layout's "Blck" section into a game world, and as a
// single "blck" item made into a block (construction only, no GL). The world
// is emptied before each input; every block read is written back once.
#include "game/GameAppBPWorld.h"
#include "game/GameAppBlockNode.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static GameAppBPWorld *world = [] {
        auto *made = new GameAppBPWorld();
        made->createRootNode();
        return made;
    }();
    world->deleteAllNodes();
    GameAppBlockNode::unarchiveBlockSection(world, data, (int64_t)size);
    std::string out;
    GameAppBlockNode::archiveBlockSection(world, out);

    GameAppBlockNode block(data, (int64_t)size);
    block.archiveItem(out);
    return 0;
}
