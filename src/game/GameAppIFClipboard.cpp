// Copy, cut and paste, and items exported to and imported from bytes.
#include "game/GameAppIFInternal.h"

#include "core/CFileUtil.h"
#include "core/CGLESTextureManager.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/CPthreadMutex.h"
#include "core/GLES2.h"
#include "core/GLES2Capability.h"
#include "core/GLES2ShaderManager.h"
#include "core/JpegImageUtil.h"
#include "core/OpenALManager.h"
#include "core/OpenALSource.h"
#include "core/PngImageUtil.h"
#include "core/StringUtil.h"
#include "formats/GLModel.h"
#include "formats/GLModelCache.h"
#include "game/GameApp2DView.h"
#include "game/GameAppBPRenderer.h"
#include "game/GameAppBPWorld.h"
#include "game/GameAppBPWorldScene.h"
#include "game/GameAppBlockNode.h"
#include "game/GameAppBridgeNode.h"
#include "game/GameAppFootballPlayerNode.h"
#include "game/GameAppClipboard.h"
#include "game/GameAppDocument.h"
#include "game/GameAppIFRequest.h"
#include "game/GameAppLapCounterTrackNode.h"
#include "game/GameAppResourseManager.h"
#include "game/GameAppStructureNode.h"
#include "game/GameAppSwitchNode.h"
#include "game/GameAppTerrainNode.h"
#include "game/GameAppLapCounterTrackNode.h"
#include "game/GameAppTextureNode.h"
#include "game/GameAppTrackNode.h"
#include "game/GameAppTrainNode.h"
#include "game/GameAppVTFTerrainNode.h"
#include "geometry/CGLESGeometry.h"
#include "physics/BPBlock.h"
#include "physics/BPCollisionBody.h"
#include "physics/BPModelBody.h"
#include "railway/BPPathPipeCar.h"
#include "railway/BPRailwayPathPipe.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrackBandingBand.h"
#include "railway/BPRailwayTrain.h"
#include "render/GLES2ViewManager.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2Object.h"
#include "scene/GLES2World.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <map>
#include <set>
#include <mutex>
#include <thread>

namespace GameAppIF {

// The window's thread answers from the published record and so does not wait for a running frame;
// other callers test the live selection under the world lock.
bool appCanCopy() {
    if (fromWindow()) {
        return state().ready.load() && readShown([](ShownState &v) { return v.canCopy; });
    }
    WorldLock lock;
    return state().ready.load() && GameAppClipboard::canArchive(liveSelectedNode());
}

// Looks at the clipboard alone, so it can be true outside edit mode, where appPaste still refuses.
bool appCanPaste() { return !GameAppClipboard::isEmpty(); }

bool appCopy() {
    if (fromWindow()) {
        // The queueing stands last so that a refused copy leaves nothing in the queue. From the
        // window, true means queued, not yet copied.
        return shownEditReady() && readShown([](ShownState &v) { return v.canCopy; }) && queueCall(kCallCopy);
    }
    WorldLock lock;
    return isEditReady() && GameAppClipboard::copyNode(liveSelectedNode());
}

bool appCut() {
    if (fromWindow()) {
        return shownEditReady() && readShown([](ShownState &v) { return v.canCopy; }) && queueCall(kCallCut);
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    GLES2Node *node = liveSelectedNode();
    // The copy comes before the removal: when the node cannot be archived, the world and the
    // selection stay as they were.
    if (!GameAppClipboard::copyNode(node)) {
        return false;
    }
    // The selection is dropped first so that the renderer does not keep pointing at a node that
    // has left the world.
    state().renderer->setSelectedNode(nullptr);
    getWorld()->removeNode(node);
    markModified();
    return true;
}

bool appPaste() {
    if (fromWindow()) {
        // The call is queued before the clipboard is looked at. A paste asked right after a copy
        // that still waits in the queue therefore runs in its turn, though the answer here can be
        // false.
        return shownEditReady() && queueCall(kCallPaste) && !GameAppClipboard::isEmpty();
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    GLES2Node *node = nullptr;
    if (!GameAppClipboard::pasteNode(&node) || node == nullptr) {
        return false;
    }
    // placeNewItem also selects the node and marks the document modified, so neither is repeated
    // here.
    placeNewItem(node, true);
    return true;
}

bool appExportSelectedItem(std::string &out) {
    WorldLock lock;
    // Cleared before the checks, so a refusal outside edit mode does not leave the caller's old
    // bytes looking like a result.
    out.clear();
    return isEditReady() && GameAppDocument::ArchiveNodeItem(liveSelectedNode(), out);
}

bool appImportItem(const std::string &bytes, GLES2Node **outNode) {
    if (outNode != nullptr) {
        *outNode = nullptr;
    }
    // Only a caller that does not want the node can be queued, since the node does not exist until
    // the request runs. With outNode set, even the window takes the lock below.
    if (fromWindow() && outNode == nullptr) {
        // The bytes travel with the request; the node is made in its turn.
        return state().ready.load() && !bytes.empty() && (int64_t)bytes.size() <= GameAppDocument::kMaxItemSize &&
               queueCall(kCallImportItem, 0, 0.0f, false, bytes);
    }
    WorldLock lock;
    // Needs only the ready flag, not edit mode as a paste does. A size of exactly kMaxItemSize
    // passes; one byte more is refused.
    if (!state().ready.load() || bytes.empty() || (int64_t)bytes.size() > GameAppDocument::kMaxItemSize) {
        return false;
    }
    GLES2Node *node = nullptr;
    if (!GameAppDocument::UnarchiveNodeItem(bytes, &node) || node == nullptr) {
        return false;
    }
    placeNewItem(node, true);
    if (outNode != nullptr) {
        *outNode = node;
    }
    return true;
}

} // namespace GameAppIF
