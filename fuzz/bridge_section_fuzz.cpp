// A layout's bridge section: the current bridge type it sets is then taken
// by a track piece's bridge, whose catalogue record is built under the piece.
#include "FuzzGLContext.h"

#include "game/world/GameAppBPWorld.h"
#include "game/track/GameAppBridgeNode.h"
#include "game/track/GameAppTrackNode.h"
#include "game/track/GameAppTrackNodeAccessory.h"

#include "core/CGLESVertexBuffer.h"
#include "railway/BPRailwayBridgePier.h"
#include "railway/BPRailwayPathPipe.h"

#include <cstdint>

// Feeds the input to the bridge section reader and, if it is accepted, builds the bridge type left
// current into a fresh vertex buffer. The world and its straight 20-unit piece are made on the
// first run and shared by later ones.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    makeFuzzContextOnce();
    static GameAppBPWorld *world = [] {
        BPRailwayPathPipe::setParameterType(0);
        auto *made = new GameAppBPWorld();
        made->createRootNode();
        return made;
    }();
    static GameAppTrackNode *piece = [] {
        GameAppTrackNode *made =
            GameAppTrackNode::createLineTrackNode(GLKVector3Make(-10, 8, 0), GLKVector3Make(10, 8, 0));
        world->addNodeNow(made);
        return made;
    }();
    // The current type outlives a run, so without this reset an input that sets none would build
    // the type left by an earlier input.
    GameAppBridgeNode::setCurrentBridgeType(0);
    if (!GameAppBridgeNode::unarchiveBridgeSection(world, data, (int64_t)size)) return 0;
    GameAppTrackNode::GameAppTrackBridge bridge(piece, GameAppBridgeNode::getCurrentBridgeType());
    CGLESVertexBuffer buffer("", CGLESVertexBuffer::FORMAT_CODE, true, 1);
    // The range is ended only if it began; times 0 to the end time span the whole piece.
    if (buffer.beginRange("bridge", 4)) {
        BPRailwayBridgePier::buildBridgeStructure(piece, bridge.getRecord(), &buffer, 0.0f, piece->getEndTime());
        buffer.endRange();
    }
    return 0;
}
