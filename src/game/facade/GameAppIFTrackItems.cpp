// Track pieces made apart from the edit panel: one made without placing it,
// and one placed and linked to the selected piece; and the ground and sky
// textures chosen by their index. From the window's thread each is queued
// for the next frame and answers whether it was queued.
#include "game/facade/GameAppIFInternal.h"

#include "core/CMisc.h"
#include "game/render/GameAppBPRenderer.h"
#include "game/world/GameAppBPWorld.h"
#include "game/terrain/GameAppTextureNode.h"
#include "game/track/GameAppTrackNode.h"
#include "railway/BPRailwayTrack.h"

namespace GameAppIF {

GameAppTrackNode *appMakeTrackItem(int pieceType) {
    if (!appIsSetupGL()) {
        return nullptr;
    }
    return GameAppTrackNode::createTrackNode(pieceType);
}

bool appAddLinkedTrackItem(int pieceType, int currentEnd, int newEnd) {
    if (fromWindow()) {
        return shownEditReady() &&
               queueCall(appAddLinkedTrackItem, pieceType, currentEnd, newEnd);
    }
    WorldLock lock;
    GameAppBPRenderer *renderer = getRenderer();
    if (!appIsSetupGL() || renderer == nullptr || !renderer->isEditMode() || getWorld() == nullptr) {
        return false;
    }
    GameAppTrackNode *selected = nullptr;
    if (!GameAppTrackNode::getSelectedTrackNode(&selected, nullptr) || selected == nullptr ||
        (!selected->isEndFree(0) && !selected->isEndFree(1))) {
        return false;
    }
    const int64_t selectedId = selected->getObjectId();
    GameAppTrackNode *piece = GameAppTrackNode::createTrackNode(pieceType);
    if (piece == nullptr) {
        return false;
    }
    if (!placeNewItem(piece, true)) {
        delete piece;
        return false;
    }
    piece->deselect();
    if (!GLES2Object::isLiveObject(selected, selectedId) ||
        !BPRailwayTrack::linkTracks(piece, newEnd, selected, currentEnd)) {
        return false;
    }
    // The piece moved to the selected piece's end: its outline follows, and
    // its tunnels fit the ground there.
    piece->rebuildGeometry();
    piece->releaseVertexBuffer();
    piece->fitTunnelsWhereLinked();
    return true;
}

bool appSetGroundTextureIndex(int index) {
    if (fromWindow()) {
        return state().ready.load() && queueCall(appSetGroundTextureIndex, index);
    }
    WorldLock lock;
    GameAppBPWorld *world = getWorld();
    if (!appIsSetupGL() || world == nullptr) {
        return false;
    }
    auto *ground = dynamic_cast<GameAppTextureNode::GameAppTextureGround *>(world->getGroundNode());
    GameAppTextureNode::setGroundTextureByIndex(index, ground);
    return true;
}

bool appSetSkyTextureIndex(int index) {
    if (fromWindow()) {
        return state().ready.load() && queueCall(appSetSkyTextureIndex, index);
    }
    WorldLock lock;
    if (!appIsSetupGL()) {
        return false;
    }
    GameAppTextureNode::setSkyTextureByIndex(index);
    return true;
}

} // namespace GameAppIF
