// A layout's track section read into one game world: the header checks, the
// item and link tables and every item reader. The world is emptied before
// each input.
#include "FuzzGLContext.h"

#include "game/world/GameAppBPWorld.h"
#include "game/track/GameAppTrackNode.h"

#include "railway/BPRailwayPathPipe.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    makeFuzzContextOnce();
    static GameAppBPWorld *world = [] {
        BPRailwayPathPipe::setParameterType(0);
        auto *made = new GameAppBPWorld();
        made->createRootNode();
        return made;
    }();
    world->deleteAllNodes();
    GameAppTrackNode::unarchiveTrackSection(world, data, (int64_t)size);
    return 0;
}
