// One track item read by the piece built from item bytes, then written again.
#include "game/track/GameAppTrackNode.h"

#include "railway/BPRailwayPathPipe.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        BPRailwayPathPipe::setParameterType(0);
        return true;
    }();
    (void)once;
    GameAppTrackNode piece(data, (int64_t)size);
    std::string out;
    piece.archiveItem(out);
    return 0;
}
