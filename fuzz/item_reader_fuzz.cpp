// An item string (an item file's content or the clipboard's) taken by the
// node clipboard and, when taken, pasted as a new node that is added to a
// world on a headless GL context, set up by one update and deleted.
#include "game/world/GameAppBPWorld.h"
#include "game/document/GameAppClipboard.h"
#include "game/document/GameAppDocument.h"

#include "FuzzGLContext.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    makeFuzzContextOnce();
    static GameAppDocument *document = [] {
        auto *made = new GameAppDocument();
        made->newDocument();
        return made;
    }();
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    if (!GameAppClipboard::setData(bytes)) {
        return 0;
    }
    GLES2Node *node = nullptr;
    if (GameAppClipboard::pasteNode(&node) && node != nullptr) {
        GameAppBPWorld *world = document->getWorld();
        world->addNodeNow(node);
        world->update(nullptr, 1.0f / 60.0f);
        world->deleteNode(node);
    }
    GameAppClipboard::clear();
    return 0;
}
