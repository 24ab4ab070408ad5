// A layout's switches section read into one headless world holding ten track
// pieces, then each switch the reader made reads its own record (as its
// set-up would, without the GL set-up). The world is rebuilt for each input:
// a switch that took pieces deletes them with its band.
#include "FuzzGLContext.h"

#include "game/world/GameAppBPWorld.h"
#include "game/track/GameAppSwitchNode.h"
#include "game/track/GameAppTrackNode.h"

#include "railway/BPRailwayPathPipe.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    makeFuzzContextOnce();
    static GameAppBPWorld *world = [] {
        BPRailwayPathPipe::setParameterType(0);
        auto *made = new GameAppBPWorld();
        made->createRootNode();
        return made;
    }();
    world->deleteAllNodes();
    for (int i = 0; i < 10; i++) {
        GameAppTrackNode *piece = GameAppTrackNode::createTrackNode(i % 2);
        piece->setPosition(0.0f, 0.0f, 50.0f * (float)i);
        world->addNodeNow(piece);
    }
    // An exact-size copy: a read past the input is a read past the block.
    std::string bytes(reinterpret_cast<const char *>(data), size);
    GameAppSwitchNode::unarchiveSwitches(world, reinterpret_cast<const uint8_t *>(bytes.data()), (int64_t)size);
    for (GLES2Node *child : std::vector<GLES2Node *>(world->getRootNode()->getChildren())) {
        if (!GLES2Object::isLiveObject(child)) continue;
        auto *node = dynamic_cast<GameAppSwitchNode *>(child);
        if (node == nullptr) continue;
        const std::string record = node->getArchiveBytes();
        node->unarchiveItem(reinterpret_cast<const uint8_t *>(record.data()), (int64_t)record.size());
        std::string again;
        node->archiveItem(again);
    }
    std::string section;
    GameAppSwitchNode::archiveSwitches(world, section);
    world->deleteAllNodes();
    return 0;
}
