// One car record: the car made from the item bytes reads them as its set-up
// would (without the GL set-up), then writes its record again.
#include "game/trains/GameAppTrainNode.h"

#include "railway/BPRailwayPathPipe.h"

#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        BPRailwayPathPipe::setParameterType(0);
        return true;
    }();
    (void)once;
    std::unique_ptr<GameAppTrainNode> car(GLES2Object::create<GameAppTrainNode>(data, (int64_t)size));
    car->unarchiveItem(data, (int64_t)size);
    std::string out;
    car->archiveItem(out);
    return 0;
}
