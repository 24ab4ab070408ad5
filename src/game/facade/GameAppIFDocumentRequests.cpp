// The handlers of the document requests: new, open and reopen, save and save
// a copy, undo and redo, edit mode and restore, with the saves' answers the
// document's writer hands back.
#include "game/facade/GameAppIFInternal.h"

#include "core/CFileUtil.h"
#include "game/render/GameApp2DView.h"
#include "game/render/GameAppBPRenderer.h"
#include "game/world/GameAppBPWorld.h"
#include "game/document/GameAppDocument.h"
#include "game/trains/GameAppTrainNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "railway/BPRailwayTrain.h"
#include "scene/GLES2Node.h"

#include <string>
#include <vector>

namespace GameAppIF {

namespace {

// A new history is taken only in edit mode: a layout opened in play mode
// before any edit-mode request reached the document (as at the first start)
// would otherwise keep its trains' places before they ran as its base, and
// the first undo would set them back there.
void followEditModeWithUndo(GameAppDocument *document, GameAppBPRenderer *renderer) {
    if (renderer != nullptr) {
        document->setUndoEnabled(renderer->isEditMode());
    }
}

// The layout was written whole to the file: it is no longer read in part.
void noteWrittenWhole(const std::string &path) {
    DocumentState &d = documentState();
    if (d.readInPartPath == path) {
        d.readInPartPath.clear();
    }
}

bool isExistingPath(const std::string &path) { return !path.empty() && CFileUtil::IsExistFile(path.c_str()); }

// Open and reopen: the layout at path replaces the world.
bool openDocument(const std::string &path, int ticket) {
    WorldLock lock;
    GameAppDocument *document = documentState().document;
    if (document == nullptr || !isExistingPath(path)) {
        setTicketResult(ticket, -1);
        return false;
    }
    bool loaded = document->loadDocument(path.c_str());
    if (loaded) {
        // A wheel gesture still pending scaled an item of the layout now gone.
        appNoteWheelScale(nullptr, 1.0f);
        appResetCameraView();
        if (GameAppBPWorld *world = document->getWorld()) {
            world->setupDefaultLight();
        }
        document->setFilePath(path.c_str());
        followEditModeWithUndo(document, state().renderer);
        document->setModified(false);
        setPostLoadAction(PostLoadAction::kOpened, GLES2ViewType::kOverview, 0, kPostLoadDelay);
        state().layoutsPlaced.fetch_add(1);
    }
    // A layout read in part opens with what could be read; its ticket says
    // so, and its file is never saved over as if the layout were whole.
    const int skipped = document->getSkippedItemCount();
    const bool inPart = loaded && skipped > 0;
    if (loaded) {
        DocumentState &d = documentState();
        d.readInPartPath = inPart ? path : std::string();
        d.openSkippedItems.store(skipped);
    }
    setTicketResult(ticket, !loaded ? -1 : inPart ? 2 : 1);
    return loaded;
}

bool stepHistory(bool redo) {
    GameAppDocument *document = documentState().document;
    GameAppBPRenderer *renderer = state().renderer;
    if (document == nullptr || renderer == nullptr) {
        return false;
    }
    // The terrain tool the player works with (its mode and brush) is the
    // tab's, not the layout's: the reopened terrain takes it over.
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    const int toolMode = terrain != nullptr ? terrain->getRequestedEditMode() : 0;
    const float brushRadius = terrain != nullptr ? terrain->getBrushRadius() : 0.0f;
    const float heightStep = terrain != nullptr ? terrain->getHeightStep() : 0.0f;
    bool result = redo ? document->redo() : document->undo();
    GameAppVTFTerrainNode *reopened = result ? appGetVTFTerrainNode() : nullptr;
    if (reopened != nullptr && toolMode != 0 && renderer->isEditMode()) {
        reopened->setBrushRadius(brushRadius);
        reopened->setHeightStep(heightStep);
        appSetEditTerrainMode(toolMode);
    }
    setPostLoadAction(PostLoadAction::kHistoryStep, GLES2ViewType::kOverview, 0, kPostLoadDelay);
    return result;
}

} // namespace

bool NewDocumentRequest::run(int ticket) const {
    WorldLock lock;
    GameAppDocument *document = documentState().document;
    if (document == nullptr) {
        setTicketResult(ticket, -1);
        return false;
    }
    document->newDocument();
    // A wheel gesture still pending scaled an item of the layout now gone.
    appNoteWheelScale(nullptr, 1.0f);
    appResetCameraView();
    if (GameAppBPWorld *world = document->getWorld()) {
        world->setupDefaultLight();
    }
    document->setFilePath(nullptr);
    documentState().readInPartPath.clear();
    followEditModeWithUndo(document, state().renderer);
    document->setModified(false);
    setPostLoadAction(PostLoadAction::kNewDocument, GLES2ViewType::kOverview, 0, kPostLoadDelay);
    state().layoutsPlaced.fetch_add(1);
    setTicketResult(ticket, 1);
    return true;
}

bool OpenDocumentRequest::isValid() const { return isExistingPath(path); }

bool OpenDocumentRequest::run(int ticket) const {
    const bool opened = openDocument(path, ticket);
    if (opened && editMode.has_value()) {
        appSetEditMode(*editMode, false);
    }
    return opened;
}

bool ReopenDocumentRequest::isValid() const { return isExistingPath(path); }

bool ReopenDocumentRequest::run(int ticket) const { return openDocument(path, ticket); }

bool SaveDocumentRequest::isValid() const { return !path.empty(); }

bool SaveDocumentRequest::run(int ticket) const {
    GameAppDocument *document = documentState().document;
    if (document != nullptr && isDraining()) {
        // The bytes are made in this frame and written meanwhile; the
        // answer comes with the frame that finds the write finished.
        const bool queued = document->queueSaveDocument(path.c_str(), ticket);
        if (!queued) {
            setTicketResult(ticket, -1);
        }
        return queued;
    }
    bool saved = document != nullptr && document->saveDocument(path.c_str());
    if (saved) {
        document->setFilePath(path.c_str());
        noteWrittenWhole(path);
        document->setModified(false);
        setPostLoadAction(PostLoadAction::kSaved, GLES2ViewType::kOverview, 0, kPostLoadDelay);
    }
    setTicketResult(ticket, saved ? 1 : -1);
    return saved;
}

// Takes in the writes the document's writer finished: the document is marked
// saved and the ticket answered only now (drawing thread, world lock).
void takeSaveAnswers() {
    GameAppDocument *document = documentState().document;
    std::vector<GameAppDocument::SaveAnswer> answers;
    if (document == nullptr || !document->takeSaveAnswers(answers)) {
        return;
    }
    for (const GameAppDocument::SaveAnswer &answer : answers) {
        // A layout opened or made new meanwhile keeps its own path and flag;
        // an edit made meanwhile is not in the file and keeps the flag.
        if (answer.written && !answer.replacedSince) {
            document->setFilePath(answer.path.c_str());
            noteWrittenWhole(answer.path);
            if (!answer.changedSince) {
                document->setModified(false);
                setPostLoadAction(PostLoadAction::kSaved, GLES2ViewType::kOverview, 0, kPostLoadDelay);
            }
        }
        setTicketResult(answer.ticket, answer.written ? 1 : -1);
    }
}

bool UndoRequest::run(int) const { return stepHistory(false); }

bool RedoRequest::run(int) const { return stepHistory(true); }

bool EditModeRequest::run(int) const { return runEditMode(on); }

bool runEditMode(bool on) {
    GameAppIF::WorldLock lock;
    GameAppBPRenderer *renderer = state().renderer;
    GameAppDocument *document = documentState().document;
    if (renderer != nullptr) {
        bool wasOn = renderer->isEditMode();
        // The player's choice outlasts a capture still waiting to be written:
        // the write no longer puts edit mode back, and the water the capture
        // showed is set as the wire frame leaves it for the chosen mode.
        renderer->takeScreenshotEditMode();
        showWaterAsTheWireframeLeavesIt(on);
        renderer->setEditMode(on);
        if (!on) {
            renderer->setEditTab(GameAppEditTab::kNone);
        } else if (renderer->getEditTab() == GameAppEditTab::kNone) {
            renderer->setEditTab(GameAppEditTab::kAny);
        }
        GameAppIF::appClearGameInfo();
        BPRailwayTrain::stopAll();
        GLES2Node::deselectAll();
        if (!on) {
            GameAppTrainNode::onEditModeChanged();
        }
        // Contacts are recorded in play mode only.
        GameAppTrainNode::setAllTrainsContactRecording(!on);
        GameAppBPWorld *world = GameAppIF::getWorld();
        if (world != nullptr) {
            renderer->setViewType(renderer->getDefaultViewType());
            renderer->resetCamera();
        }
        if (on) {
            GameAppIF::runGameControlValue(GameAppGameControl::kGameInfo, 0.0f, 0.0f);
            GameApp2DView::ShowScore(false);
        }
        if (on && !wasOn) {
            GameAppIF::queueNightLight(false, true);
            if (world != nullptr) {
                world->setupDefaultLight();
            }
        } else if (!on && wasOn && document != nullptr) {
            bool night = document->isNight();
            if (renderer->isMaterialEmission() != night) {
                GameAppIF::queueNightLight(night, true);
            }
        }
    }
    if (document != nullptr && renderer != nullptr) {
        document->setUndoEnabled(renderer->isEditMode());
    }
    GameAppIF::setPostLoadAction(GameAppIF::PostLoadAction::kEditMode, GLES2ViewType::kOverview, 0, kPostLoadDelay);
    return renderer != nullptr;
}

bool SaveDocumentCopyRequest::isValid() const { return !path.empty(); }

bool SaveDocumentCopyRequest::run(int) const {
    GameAppDocument *document = documentState().document;
    return document != nullptr && document->saveDocument(path.c_str());
}

bool RestoreDocumentRequest::isValid() const { return !copyPath.empty(); }

bool RestoreDocumentRequest::run(int) const {
    GameAppDocument *document = documentState().document;
    GameAppBPRenderer *renderer = state().renderer;
    if (document == nullptr || renderer == nullptr) {
        return false;
    }
    renderer->setEditMode(editFlag != 0);
    bool loaded = false;
    for (const std::string *file : {&copyPath, &path}) {
        if (!file->empty()) {
            document->waitForSavesTo(file->c_str());
        }
        if (!file->empty() && CFileUtil::IsExistFile(file->c_str())) {
            loaded = document->loadDocument(file->c_str());
            break;
        }
    }
    document->setFilePath(path.empty() ? nullptr : path.c_str());
    document->setModified(modifiedFlag != 0);
    setPostLoadAction(PostLoadAction::kRestored, viewType, editFlag, kRestoreDelay);
    return loaded;
}

} // namespace GameAppIF
