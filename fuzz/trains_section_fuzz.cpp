// A layout's trains section read into one headless world, then each car the
// reader made reads its own record (as its set-up would, without the GL
// set-up). The world is emptied before each input.
#include "FuzzGLContext.h"

#include "game/world/GameAppBPWorld.h"
#include "game/trains/GameAppTrainNode.h"

#include "railway/BPRailwayPathPipe.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    makeFuzzContextOnce();
    static GameAppBPWorld *world = [] {
        BPRailwayPathPipe::setParameterType(0);
        auto *made = new GameAppBPWorld();
        made->createRootNode();
        return made;
    }();
    world->deleteAllNodes();
    // An exact-size copy: a read past the input is a read past the block.
    std::string bytes(reinterpret_cast<const char *>(data), size);
    GameAppTrainNode::unarchiveTrains(world, reinterpret_cast<const uint8_t *>(bytes.data()), (int64_t)size);
    for (GLES2Node *child : std::vector<GLES2Node *>(world->getRootNode()->getChildren())) {
        auto *car = dynamic_cast<GameAppTrainNode *>(child);
        if (car == nullptr) continue;
        const std::string record = car->getArchiveData();
        car->unarchiveItem(reinterpret_cast<const uint8_t *>(record.data()), (int64_t)record.size());
        std::string again;
        car->archiveItem(again);
    }
    world->deleteAllNodes();
    return 0;
}
