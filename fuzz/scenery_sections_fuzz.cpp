// Bytes read as the layout's "Strc" and "Blck" sections into a game world,
// and as a single "strc" and a single "blck" item made into a structure and a
// block (construction and item reading only, no GL). The world is emptied
// before each input; every structure read is written back and read again.
#include "game/world/GameAppBPWorld.h"
#include "game/structures/GameAppBlockNode.h"
#include "game/structures/GameAppStructureNode.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static GameAppBPWorld *world = [] {
        auto *made = new GameAppBPWorld();
        made->createRootNode();
        return made;
    }();
    world->deleteAllNodes();
    const int64_t length = (int64_t)size;

    GameAppStructureNode::unarchiveStructureSection(world, data, length);
    std::string out;
    GameAppStructureNode::archiveStructureSection(world, out);
    // The items wait for their set-up; read each one now as the set-up would.
    std::vector<GameAppStructureNode *> read;
    for (GLES2Node *child : world->getRootNode()->getChildren()) {
        if (auto *structure = dynamic_cast<GameAppStructureNode *>(child)) {
            read.push_back(structure);
        }
    }
    std::string item;
    for (GameAppStructureNode *structure : read) {
        if (structure->archiveItem(item)) {
            GameAppStructureNode copy(reinterpret_cast<const uint8_t *>(item.data()), (int64_t)item.size());
            copy.unarchiveItem(reinterpret_cast<const uint8_t *>(item.data()), (int64_t)item.size());
            copy.archiveItem(out);
        }
    }
    world->deleteAllNodes();

    GameAppBlockNode::unarchiveBlockSection(world, data, length);
    GameAppBlockNode::archiveBlockSection(world, out);

    GameAppStructureNode structure(data, length);
    if (structure.unarchiveItem(data, length)) {
        structure.archiveItem(out);
    }
    GameAppBlockNode block(data, length);
    block.archiveItem(out);
    return 0;
}
