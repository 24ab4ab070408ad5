// The window's side: the calls it queues for the drawing thread, run there in
// their turn, and the record the drawing thread publishes for it.
#include "game/facade/GameAppIFInternal.h"

#include "game/render/GameAppBPRenderer.h"
#include "game/world/GameAppBPWorld.h"
#include "game/document/GameAppClipboard.h"
#include "game/document/GameAppDocument.h"
#include "game/terrain/GameAppTerrainNode.h"
#include "game/track/GameAppTrackNode.h"
#include "game/trains/GameAppTrainNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "railway/BPRailwayTrain.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2Node.h"

#include <mutex>
#include <string>

namespace GameAppIF {

bool appForgetDocumentFile(const char *path) {
    if (path == nullptr || *path == '\0' || !state().ready.load()) {
        return false;
    }
    // The layout lets go of the file only if it still has it open.
    const bool queued = queueCall([file = std::string(path)] {
        GameAppDocument *document = documentState().document;
        const char *open = document != nullptr ? document->getFilePath() : nullptr;
        if (open != nullptr && file == open) {
            document->detachFromFile();
        }
    });
    if (!queued) {
        return false;
    }
    // The window names no file from now, as after a new layout.
    readShown([path](ShownState &v) {
        if (v.hasPath && v.path == path) {
            v.hasPath = false;
            v.path.clear();
            v.pathAskedSeq = state().requestSeq.load();
        }
        return 0;
    });
    return true;
}

bool appIsDocumentReadInPart() {
    if (fromWindow()) {
        return state().ready.load() && readShown([](ShownState &v) { return v.hasPath && v.pathReadInPart; });
    }
    WorldLock lock;
    const DocumentState &d = documentState();
    const char *path = d.document != nullptr ? d.document->getFilePath() : nullptr;
    return state().ready.load() && path != nullptr && d.readInPartPath == path;
}

uint64_t appGetRequestCount() { return state().requestSeq.load(); }

bool appIsRequestDrawn(uint64_t count) { return state().requestsDrawn.load() >= count; }

// Edit mode with a world, as the window last saw or asked for it.
bool shownEditReady() {
    return state().ready.load() &&
           readShown([](ShownState &v) { return v.hasRenderer && v.hasWorld && v.editMode.value; });
}

bool queueHistoryAsk(GameAppIFRequest request, double delay) {
    const uint64_t asked = documentState().historyAsked.fetch_add(1) + 1;
    request._historyAsk = asked;
    // The figures the window shows go in before the request is queued, so
    // that the drawing thread cannot run it and publish its own figures
    // first. Undo moves a step to the redo side and redo moves one back. A
    // release may or may not have edited: it offers one more step to undo
    // and keeps the redo tail; the drawing thread's own figures come back
    // once it has run the request (a redo it no longer has does nothing).
    Shown<int> undoBefore, redoBefore;
    readShown([&](ShownState &v) {
        undoBefore = v.undoSteps;
        redoBefore = v.redoSteps;
        int undo = v.undoSteps.value;
        int redo = v.redoSteps.value;
        if (request._type == eRequestType_undo) {
            if (undo > 0) {
                undo--;
                redo++;
            }
        } else if (request._type == eRequestType_redo) {
            if (redo > 0) {
                redo--;
                undo++;
            }
        } else {
            undo++;
        }
        v.undoSteps = {undo, asked};
        v.redoSteps = {redo, asked};
        return 0;
    });
    if (GameAppIF::addRequestQueue(request, delay)) {
        return true;
    }
    // Refused: the figures are what they were, unless a later ask wrote its own.
    readShown([&](ShownState &v) {
        if (v.undoSteps.askedSeq == asked) {
            v.undoSteps = undoBefore;
        }
        if (v.redoSteps.askedSeq == asked) {
            v.redoSteps = redoBefore;
        }
        return 0;
    });
    return false;
}

bool WindowCallRequest::isValid() const { return call != nullptr && *call; }

// Runs a call the window queued, on the drawing thread in its turn.
bool WindowCallRequest::run(int ticket) const {
    if (isValid()) {
        (*call)(ticket);
    }
    return true;
}

// Copies what the window reads into the published record; the drawing thread
// runs it after every update, under the world lock. It allocates nothing once
// its scratch has grown.
void publishState() {
    DocumentState &d = documentState();
    ShownState &v = shownState();
    GameAppBPRenderer *renderer = state().renderer;
    GameAppDocument *document = d.document;
    GameAppBPWorld *world = getWorld();
    GLES2Node *selected = liveSelectedNode();
    const int itemKind = appGetSelectedItemKind();
    const bool canCopy = GameAppClipboard::canArchive(selected);
    GameAppTrainNode::collectConsists(v.consistScratch);
    GameAppTrainNode *current = GameAppTrainNode::getCurrentTrain();
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    const char *path = document != nullptr ? document->getFilePath() : nullptr;
    double light[5];
    for (int i = 0; i < 5; i++) {
        light[i] = GLES2LightNode::getMainLightParameter(i);
    }
    const bool editMode = renderer != nullptr && renderer->isEditMode();
    const GameAppEditTab editTab = renderer != nullptr ? renderer->getEditTab() : GameAppEditTab::kNone;
    const bool touchMoveMode = renderer != nullptr && renderer->isTouchMoveMode();
    const GLES2ViewType viewType = renderer != nullptr ? renderer->getViewType() : GLES2ViewType::kOverview;
    bool viewCanChange = false;
    if (renderer != nullptr) {
        renderer->getViewTypeList(v.viewTypeScratch);
        viewCanChange = v.viewTypeScratch.size() >= 2;
        // View makes the first train the camera's target when none is.
        if (!viewCanChange && !editMode && !GLES2Object::isLiveObject(GLES2Node::getCameraTargetNode())) {
            BPRailwayTrain::collectLeadTrains(v.leadScratch);
            viewCanChange = !v.leadScratch.empty() && GLES2Object::isLiveObject(v.leadScratch[0]);
        }
    }
    const bool autoRotate = renderer != nullptr && renderer->isAutoRotate();
    const bool materialEmission = renderer != nullptr && renderer->isMaterialEmission();
    const int displayQuality = renderer != nullptr ? renderer->getDisplayQuality() : 1;
    const int renderFlags = renderer != nullptr ? renderer->getRenderFlags() : 0;
    const float zoom = renderer != nullptr ? renderer->getCameraZoom() : 1.0f;
    const GLES2ViewType defaultViewType =
        renderer != nullptr ? renderer->getDefaultViewType() : GLES2ViewType::kOverview;
    // The tool the terrain is set to take: a tool asked for takes effect in the
    // terrain's own update, once its command is due, and until then the tool
    // it still has would show the window the one the player left.
    const int terrainEditMode = terrain != nullptr ? terrain->getRequestedEditMode() : 0;
    const float brushRadius = terrain != nullptr ? terrain->getBrushRadius() : 0.0f;
    const float heightStep = terrain != nullptr ? terrain->getHeightStep() : 0.0f;
    const bool modified = document != nullptr && document->isModified();
    int undoSteps = 0;
    int redoSteps = 0;
    if (document != nullptr) {
        document->getStepCounts(undoSteps, redoSteps);
    }
    const bool selectable = selected != nullptr && selected->isSelectable();
    const auto *piece = dynamic_cast<GameAppTrackNode *>(selected);
    const bool trackPiece = piece != nullptr;
    const bool canFlip = piece != nullptr && piece->canApplyPathFlag();
    const float speed = current != nullptr ? current->getSignedSpeed() : 0.0f;
    const float targetSpeed = current != nullptr ? current->getTargetSpeed() : 0.0f;
    const float speedRatio = current != nullptr ? current->getSpeedRatio() : -1.0f;
    const uint64_t changeCount = document != nullptr ? document->getChangeCount() : 0;
    const int preset = GameAppTerrainNode::getPresetIndex();

    std::lock_guard<std::mutex> guard(v.lock);
    const uint64_t taken = state().takenSeq;
    v.hasRenderer = renderer != nullptr;
    v.hasWorld = world != nullptr;
    settle(v.editMode, editMode, taken);
    settle(v.editTab, editTab, taken);
    settle(v.touchMoveMode, touchMoveMode, taken);
    settle(v.viewType, viewType, taken);
    v.viewCanChange = viewCanChange;
    settle(v.autoRotate, autoRotate, taken);
    v.materialEmission = materialEmission;
    settle(v.displayQuality, displayQuality, taken);
    settle(v.renderFlags, renderFlags, taken);
    settle(v.zoom, zoom, taken);
    settle(v.terrainEditMode, terrainEditMode, taken);
    settle(v.terrainBrushRadius, brushRadius, taken);
    settle(v.terrainHeightStep, heightStep, taken);
    for (int i = 0; i < 5; i++) {
        settle(v.light[i], light[i], taken);
    }
    v.defaultViewType = defaultViewType;
    v.modified = modified;
    settle(v.undoSteps, undoSteps, d.historyRun);
    settle(v.redoSteps, redoSteps, d.historyRun);
    if (v.pathAskedSeq <= taken) {
        v.hasPath = path != nullptr;
        if (path != nullptr && v.path != path) {
            v.path = path;
        }
        v.pathReadInPart = path != nullptr && d.readInPartPath == path;
    }
    v.selected = selected;
    v.selectedSelectable = selectable;
    v.selectedIsTrackPiece = trackPiece;
    v.selectedCanFlip = canFlip;
    v.canCopy = canCopy;
    v.itemKind = itemKind;
    v.consists = (int)v.consistScratch.size();
    v.speed = speed;
    v.targetSpeed = targetSpeed;
    v.speedRatio = speedRatio;
    v.changeCount = changeCount;
    v.hasTerrain = terrain != nullptr;
    v.terrainPreset = preset;
    for (int layer = 0; layer < 4; layer++) {
        // The names are read under the world lock the drawing thread holds.
        GLES2Node *node = terrain == nullptr ? nullptr
                          : layer < 3        ? static_cast<GLES2Node *>(terrain)
                                             : (world != nullptr ? world->getWaterNode() : nullptr);
        v.hasTextureFile[layer] = node != nullptr && node->getTextureName(layer < 3 ? layer : 0, v.textureScratch) &&
                                  !v.textureScratch.empty();
        if (v.hasTextureFile[layer] && v.textureFile[layer] != v.textureScratch) {
            v.textureFile[layer] = v.textureScratch;
        }
    }
}


} // namespace GameAppIF
