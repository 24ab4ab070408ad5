// Copy, cut and paste of the selected item, and its export and import.
#include "game/facade/GameAppIFInternal.h"

#include "game/render/GameAppBPRenderer.h"
#include "game/world/GameAppBPWorld.h"
#include "game/document/GameAppClipboard.h"
#include "game/document/GameAppDocument.h"
#include "game/terrain/GameAppTerrainNode.h"
#include "game/track/GameAppTrackNode.h"
#include "game/trains/GameAppTrainNode.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrain.h"
#include "scene/GLES2Node.h"

#include <string>

namespace GameAppIF {

namespace {

// An item read from the clipboard or an item file placed in front of the
// camera as a new item is; a track piece lies there as a new piece of its
// shape does, whatever heights and tunnel it had where it was copied, and a
// car goes where a new car would, wherever it stood where it was copied.
void placeReadItem(GLES2Node *node) {
    if (auto *car = dynamic_cast<GameAppTrainNode *>(node)) {
        BPRailwayTrain *front = nullptr;
        BPRailwayTrack *track = nullptr;
        findNewCarPlace(nullptr, front, track);
        car->placeAsNewCar(BPRailwayTrain::isValidTrain(front) ? front : nullptr,
                           BPRailwayTrack::isValidTrack(track) ? track : nullptr);
    }
    if (!placeNewItem(node, true)) {
        return;
    }
    if (auto *piece = dynamic_cast<GameAppTrackNode *>(node)) {
        GameAppTerrainNode::rebuildTerrainsAroundTracks();
        piece->layAsNewOnGround(appGetVTFTerrainNode());
    }
}

} // namespace

bool appCanCopy() {
    if (fromWindow()) {
        return state().ready.load() && readShown([](ShownState &v) { return v.canCopy; });
    }
    WorldLock lock;
    return state().ready.load() && GameAppClipboard::canArchive(liveSelectedNode());
}

bool appCanPaste() { return !GameAppClipboard::isEmpty(); }

bool appCopy() {
    if (fromWindow()) {
        return shownEditReady() && readShown([](ShownState &v) { return v.canCopy; }) && queueCall(appCopy);
    }
    WorldLock lock;
    return isEditReady() && GameAppClipboard::copyNode(liveSelectedNode());
}

bool appCut() {
    if (fromWindow()) {
        return shownEditReady() && readShown([](ShownState &v) { return v.canCopy; }) && queueCall(appCut);
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    GLES2Node *node = liveSelectedNode();
    if (!GameAppClipboard::copyNode(node)) {
        return false;
    }
    state().renderer->setSelectedNode(nullptr);
    getWorld()->removeNode(node);
    markModified();
    return true;
}

bool appPaste() {
    if (fromWindow()) {
        return shownEditReady() && queueCall(appPaste) && !GameAppClipboard::isEmpty();
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    GLES2Node *node = nullptr;
    if (!GameAppClipboard::pasteNode(&node) || node == nullptr) {
        return false;
    }
    placeReadItem(node);
    return true;
}

bool appExportSelectedItem(std::string &out) {
    WorldLock lock;
    out.clear();
    return isEditReady() && GameAppDocument::ArchiveNodeItem(liveSelectedNode(), out);
}

namespace {

// The import of the window's bytes, run on the drawing thread in its turn; it
// answers its ticket, if any, with 1 when the item went in and -1 when not.
WindowCallRequest importCall(const std::string &bytes) {
    return windowCall([bytes](int ticket) { setTicketResult(ticket, appImportItem(bytes, nullptr) ? 1 : -1); });
}

} // namespace

int appQueueImportItem(const std::string &bytes) {
    if (!state().ready.load() || bytes.empty() || (int64_t)bytes.size() > GameAppDocument::kMaxItemSize) {
        return 0;
    }
    return queueWithTicket(importCall(bytes), 0.0);
}

int appGetImportItemResult(int ticket) { return getTicketResult(ticket); }

bool appImportItem(const std::string &bytes, GLES2Node **outNode) {
    if (outNode != nullptr) {
        *outNode = nullptr;
    }
    if (fromWindow() && outNode == nullptr) {
        // The bytes travel with the request; the node is made in its turn.
        return state().ready.load() && !bytes.empty() && (int64_t)bytes.size() <= GameAppDocument::kMaxItemSize &&
               queueRequest(importCall(bytes));
    }
    WorldLock lock;
    if (!state().ready.load() || bytes.empty() || (int64_t)bytes.size() > GameAppDocument::kMaxItemSize) {
        return false;
    }
    GLES2Node *node = nullptr;
    if (!GameAppDocument::UnarchiveNodeItem(bytes, &node) || node == nullptr) {
        return false;
    }
    placeReadItem(node);
    if (outNode != nullptr) {
        *outNode = node;
    }
    return true;
}


} // namespace GameAppIF
