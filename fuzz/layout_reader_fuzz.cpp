// A layout file's bytes read into the game world of one document: the header
// checks, the section table and the family readers. The world is emptied
// before each input. A headless GL context is made once, so that the reader
// meets the GL version it meets in the game.
#include "game/world/GameAppBPWorld.h"
#include "game/document/GameAppDocument.h"

#include "FuzzGLContext.h"

#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    makeFuzzContextOnce();
    static GameAppDocument *document = [] {
        auto *made = new GameAppDocument();
        made->newDocument();
        return made;
    }();
    GameAppBPWorld *world = document->getWorld();
    world->deleteAllNodes();
    document->unarchiveWorld(world, data, (int64_t)size);
    document->isSupportedVersion(data, (int64_t)size);
    return 0;
}
