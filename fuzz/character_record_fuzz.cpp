// Bytes read as a "char" record by a character node outside a world (record
// reading only, no GL), written back and read again by a second node; and as
// the layout's character section, which is read without effect.
#include "game/world/GameAppBPWorld.h"
#include "game/structures/GameAppCharacterNode.h"
#include "game/base/GameAppResourseManager.h"
#include "platform/Platform.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static GameAppBPWorld *world = [] {
        GameAppResourseManager::setResourcePath(Platform::ResourceFolder().c_str());
        auto *made = new GameAppBPWorld();
        made->createRootNode();
        return made;
    }();
    const int64_t length = (int64_t)size;
    GameAppCharacterNode::UnarchiveCharacters(world, data, length);

    GameAppCharacterNode *node = GLES2Object::create<GameAppCharacterNode>(nullptr, 0);
    if (node->unarchive(data, length)) {
        std::string out;
        node->archive(out);
        GameAppCharacterNode *copy = GLES2Object::create<GameAppCharacterNode>(
            reinterpret_cast<const uint8_t *>(out.data()), (int64_t)out.size());
        copy->unarchive(reinterpret_cast<const uint8_t *>(out.data()), (int64_t)out.size());
        delete copy;
    }
    delete node;
    return 0;
}
