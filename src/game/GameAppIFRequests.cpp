// The request queue: tickets, the queue and its drain on the drawing thread,
// the handlers of every request type, the capture writer, edit mode and the
// action run after a load.
#include "game/GameAppIFInternal.h"

#include "core/CFileUtil.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "core/JpegImageUtil.h"
#include "core/PngImageUtil.h"
#include "game/GameAppBPRenderer.h"
#include "game/GameAppBPWorld.h"
#include "game/GameAppDocument.h"
#include "game/GameAppTrainNode.h"
#include "game/GameAppVTFTerrainNode.h"
#include "physics/BPCollisionBody.h"
#include "railway/BPRailwayTrain.h"
#include "render/GLES2ViewManager.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2Object.h"
#include "scene/GLES2World.h"

#include <algorithm>
#include <string>
#include <vector>

namespace GameAppIF {

namespace {

// True on the drawing thread while its frame drains the queue: a save run
// there hands its bytes to the document's writer. A save another thread
// runs at once writes the file before it returns.
thread_local bool t_draining = false;

// The text after the last dot of the file name ("" without one).
std::string fileExtension(const std::string &path) {
    std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool isPngExtension(const std::string &ext) { return ext == "png" || ext == "PNG"; }

bool isJpegExtension(const std::string &ext) {
    return ext == "jpg" || ext == "jpeg" || ext == "JPG" || ext == "JPEG";
}

} // namespace

bool isCaptureExtension(const std::string &path) {
    std::string ext = fileExtension(path);
    return isPngExtension(ext) || isJpegExtension(ext);
}

// A new pending ticket; the caller holds the queue lock.
int makeTicketLocked(FacadeState &s) {
    int ticket = ++s.nextTicket;
    s.ticketResults[ticket] = 0;
    return ticket;
}

int makeTicket() {
    FacadeState &s = state();
    s.queueLock.lock();
    int ticket = makeTicketLocked(s);
    s.queueLock.unlock();
    return ticket;
}

void setTicketResult(int ticket, int result) {
    if (ticket == 0) {
        return;
    }
    FacadeState &s = state();
    s.queueLock.lock();
    auto it = s.ticketResults.find(ticket);
    if (it != s.ticketResults.end()) {
        it->second = result;
    }
    s.queueLock.unlock();
}

int getTicketResult(int ticket) {
    FacadeState &s = state();
    s.queueLock.lock();
    auto it = s.ticketResults.find(ticket);
    int result = it != s.ticketResults.end() ? it->second : -1;
    s.queueLock.unlock();
    return result;
}

// Queues a request that answers a new ticket; 0 when the queue refused it.
int queueWithTicket(GameAppIFRequest request, double delay) {
    request._ticket = makeTicket();
    if (!GameAppIF::addRequestQueue(request, delay)) {
        setTicketResult(request._ticket, -1);
        return 0;
    }
    return request._ticket;
}

bool queueRequest(const GameAppIFRequest &request, double delay) {
    return GameAppIF::addRequestQueue(request, delay);
}

bool queueOrRun(const GameAppIFRequest &request, bool queue) {
    return queue ? GameAppIF::addRequestQueue(request, 0.0) : GameAppIF::executeRequest(request);
}

namespace {

// On the Terrain tab with a brush chosen, the brush's ring stands on the
// ground under the pointer, so that the player sees where a stroke lands
// before pressing. The press then picks the same point (the terrain's own
// ray test).
void brushFollowsPointer(GameAppBPRenderer *renderer, GLKVector2 viewSize, GLKVector2 point) {
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    if (terrain == nullptr || !renderer->isEditMode() ||
        !GameAppVTFTerrainNode::isPaintingMode(terrain->getEditMode())) {
        return;
    }
    GLKVector3 from;
    GLKVector3 to;
    GLKVector3 hit;
    float distance = 0.0f;
    if (!renderer->getTouchRay(viewSize, point, &from, &to)) {
        return;
    }
    // The ray comes in the unturned view's frame; the ground lies in the
    // world's, as for a press (the hit test turns its ray the same way).
    from = renderer->transformByInverseUserRotate(from);
    to = renderer->transformByInverseUserRotate(to);
    if (terrain->intersectRay(&hit, &distance, from, to)) {
        terrain->setEditPoint(hit);
    }
}

} // namespace

bool writeCapture(GameAppBPRenderer *renderer, const GameAppIFRequest &request) {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    const uint8_t *pixels = nullptr;
    size_t size = 0;
    if (!renderer->getScreenshot(&width, &height, &bytesPerPixel, &pixels, &size, nullptr, nullptr)) {
        return false;
    }
    const char *path = request._path.c_str();
    std::string ext = fileExtension(request._path);
    bool written = false;
    if (isPngExtension(ext)) {
        std::string png;
        int length = PngImageUtil::EncodePngData(pixels, (long)size, width, height, bytesPerPixel, png);
        long count = length > 0 ? CFileUtil::WriteFile(path, png.data(), (long)png.size()) : 0;
        written = length > 0 && count == (long)png.size();
    } else if (isJpegExtension(ext)) {
        written = JpegImageUtil::SaveJpegFile(path, width, height, bytesPerPixel, pixels, 90) == 1;
    }
    if (!written && (isPngExtension(ext) || isJpegExtension(ext))) {
        CFileUtil::RemoveFile(path);
        CMisc::Print("Error GameAppIF::writeCapture failed : %s\n", path);
    }
    // Captures asked one after another (two quick saves) share the edit
    // mode the first one turned off; the first write puts it back.
    if (renderer->takeScreenshotEditMode()) {
        renderer->setEditMode(true);
    }
    setTicketResult(request._ticket, written ? 1 : -1);
    return true;
}

// A new history is taken only in edit mode: a layout opened in play mode
// before any edit-mode request reached the document (as at the first start)
// would otherwise keep its trains' places before they ran as its base, and
// the first undo would set them back there.
static void followEditModeWithUndo(GameAppDocument *document, GameAppBPRenderer *renderer) {
    if (renderer != nullptr) {
        document->setUndoEnabled(renderer->isEditMode());
    }
}

bool runEditMode(bool on) {
    GameAppIF::WorldLock lock;
    FacadeState &s = state();
    GameAppBPRenderer *renderer = s.renderer;
    GameAppDocument *document = s.document;
    if (renderer != nullptr) {
        bool wasOn = renderer->isEditMode();
        // The player's choice outlasts a capture still waiting to be written:
        // the write no longer puts edit mode back.
        renderer->takeScreenshotEditMode();
        renderer->setEditMode(on);
        if (!on) {
            renderer->setEditTab(0);
        } else if (renderer->getEditTab() == 0) {
            renderer->setEditTab(1);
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
            GameAppIF::runGameControlValue(0, 0.0f, 0.0f);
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
    GameAppIF::setPostLoadAction(4, 0, 0, kPostLoadDelay);
    return renderer != nullptr;
}

// ---- the request queue ----

bool isValidRequest(const GameAppIFRequest &request) {
    if (!state().ready.load() || request._type < 1 || request._type > eRequestType_pointerHover) {
        return false;
    }
    switch (request._type) {
    case eRequestType_openDocument:
    case eRequestType_reopenDocument:
        return !request._path.empty() && CFileUtil::IsExistFile(request._path.c_str());
    case eRequestType_saveDocument:
        return !request._path.empty();
    case eRequestType_writeCapture:
        return !request._path.empty() && isCaptureExtension(request._path);
    case eRequestType_saveDocumentCopy:
    case eRequestType_restoreDocument:
        return !request._path2.empty();
    case eRequestType_prepareCapture:
        return request._value1 >= 1 && request._value2 >= 1;
    case eRequestType_defaultShader:
        return (unsigned int)request._value1 <= 2u;
    case eRequestType_gameControl:
        return (unsigned int)request._value1 <= 15u;
    case eRequestType_windowCall:
        return request._value1 >= kCallAddTrackItem && request._value1 < kCallEnd;
    default:
        return true;
    }
}

bool addRequestQueue(const GameAppIFRequest &request, double delay) {
    if (!isValidRequest(request)) {
        return false;
    }
    FacadeState &s = state();
    if (!s.queueLock.lock()) {
        return false;
    }
    GameAppIFRequest copy = request;
    copy._enqueueTime = now();
    copy._delay = delay;
    copy._done = false;
    s.pendingRequests.push_back(std::move(copy));
    s.requestSeq.fetch_add(1);
    s.queueLock.unlock();
    return true;
}

void clearRequestQueue() {
    FacadeState &s = state();
    s.queueLock.lock();
    s.clearQueue = true;
    s.queueLock.unlock();
}

void executeRequestQueue() {
    FacadeState &s = state();
    std::vector<int> droppedTickets;
    s.queueLock.lock();
    if (!s.ready.load()) {
        s.clearQueue = true;
    }
    if (!s.pendingRequests.empty()) {
        if (s.clearQueue) {
            s.clearQueue = false;
            for (const auto &request : s.activeRequests) {
                droppedTickets.push_back(request._ticket);
                s.historyRun = std::max(s.historyRun, request._historyAsk);
            }
            for (const auto &request : s.pendingRequests) {
                droppedTickets.push_back(request._ticket);
                s.historyRun = std::max(s.historyRun, request._historyAsk);
            }
            s.activeRequests.clear();
            s.pendingRequests.clear();
        } else {
            for (auto &request : s.pendingRequests) {
                s.activeRequests.push_back(std::move(request));
            }
            s.pendingRequests.clear();
        }
    }
    s.takenSeq = s.requestSeq.load();
    s.queueLock.unlock();
    for (int ticket : droppedTickets) {
        setTicketResult(ticket, -1);
    }
    // Only the drawing thread touches the active list, under the world lock.
    if (s.activeRequests.empty()) {
        return;
    }
    double time = now();
    for (size_t i = 0; i < s.activeRequests.size(); ++i) {
        GameAppIFRequest &stored = s.activeRequests[i];
        if (!(stored._delay == 0.0 || stored._delay < time - stored._enqueueTime)) {
            continue;
        }
        // Undo and redo wait, active, until the step of an unfinished change
        // is written, so that they never step over it, until the layout a
        // reopen brought is in and set up, so that the next one starts from
        // it (and from the terrain tool it took over), and until the
        // snapshot they load is on disk, so that the frame never waits for
        // the writer (which may have a long save before it).
        if ((stored._type == eRequestType_undo || stored._type == eRequestType_redo) && s.document != nullptr &&
            (s.document->isStepUnwritten() || s.document->isSettling() ||
             s.document->isHistoryStepPending(stored._type == eRequestType_redo))) {
            continue;
        }
        GameAppIFRequest copy = stored;
        if (isValidRequest(copy)) {
            t_draining = true;
            bool result = executeRequest(copy);
            t_draining = false;
            // A handler may have queued more, but never into the active list.
            GameAppIFRequest &again = s.activeRequests[i];
            again._done = !(copy._type == eRequestType_writeCapture && !result);
        } else {
            // An open whose file went, a save or a capture without a path.
            setTicketResult(copy._ticket, -1);
            stored._done = true;
        }
        // The window's history figures follow the engine's again.
        s.historyRun = std::max(s.historyRun, copy._historyAsk);
    }
    s.activeRequests.erase(std::remove_if(s.activeRequests.begin(), s.activeRequests.end(),
                                          [](const GameAppIFRequest &r) { return r._done; }),
                           s.activeRequests.end());
}

void takeSaveAnswers() {
    GameAppDocument *document = state().document;
    std::vector<GameAppDocument::SaveAnswer> answers;
    if (document == nullptr || !document->takeSaveAnswers(answers)) {
        return;
    }
    for (const GameAppDocument::SaveAnswer &answer : answers) {
        // A layout opened or made new meanwhile keeps its own path and flag;
        // an edit made meanwhile is not in the file and keeps the flag.
        if (answer.written && !answer.replacedSince) {
            document->setFilePath(answer.path.c_str());
            if (!answer.changedSince) {
                document->setModified(false);
                setPostLoadAction(3, 0, 0, kPostLoadDelay);
            }
        }
        setTicketResult(answer.ticket, answer.written ? 1 : -1);
    }
}

bool executeRequest(const GameAppIFRequest &request) {
    FacadeState &s = state();
    GameAppBPRenderer *renderer = s.renderer;
    switch (request._type) {
    case eRequestType_setupRenderer: {
        GameAppBPWorld *world = getWorld();
        if (renderer == nullptr || world == nullptr) {
            return false;
        }
        renderer->setupGL((int)request._viewWidth, (int)request._viewHeight);
        renderer->applyCurrentCamera();
        renderer->resetCamera();
        world->setPhysicsEnabled(renderer->isRenderFlag(GLES2RenderFlag::kPhysics));
        return true;
    }
    case eRequestType_newDocument: {
        WorldLock lock;
        GameAppDocument *document = s.document;
        if (document == nullptr) {
            return false;
        }
        document->newDocument();
        appResetCameraView();
        if (GameAppBPWorld *world = document->getWorld()) {
            world->setupDefaultLight();
        }
        document->setFilePath(nullptr);
        followEditModeWithUndo(document, renderer);
        document->setModified(false);
        setPostLoadAction(1, 0, 0, kPostLoadDelay);
        return true;
    }
    case eRequestType_openDocument:
    case eRequestType_reopenDocument: {
        WorldLock lock;
        GameAppDocument *document = s.document;
        if (document == nullptr || request._path.empty() || !CFileUtil::IsExistFile(request._path.c_str())) {
            setTicketResult(request._ticket, -1);
            return false;
        }
        bool loaded = document->loadDocument(request._path.c_str());
        if (loaded) {
            appResetCameraView();
            if (GameAppBPWorld *world = document->getWorld()) {
                world->setupDefaultLight();
            }
            document->setFilePath(request._path.c_str());
            followEditModeWithUndo(document, renderer);
            document->setModified(false);
            setPostLoadAction(2, 0, 0, kPostLoadDelay);
        }
        setTicketResult(request._ticket, loaded ? 1 : -1);
        return loaded;
    }
    case eRequestType_saveDocument: {
        GameAppDocument *document = s.document;
        if (document != nullptr && t_draining) {
            // The bytes are made in this frame and written meanwhile; the
            // answer comes with the frame that finds the write finished.
            const bool queued = document->queueSaveDocument(request._path.c_str(), request._ticket);
            if (!queued) {
                setTicketResult(request._ticket, -1);
            }
            return queued;
        }
        bool saved = document != nullptr && document->saveDocument(request._path.c_str());
        if (saved) {
            document->setFilePath(request._path.c_str());
            document->setModified(false);
            setPostLoadAction(3, 0, 0, kPostLoadDelay);
        }
        setTicketResult(request._ticket, saved ? 1 : -1);
        return saved;
    }
    case eRequestType_undo:
    case eRequestType_redo: {
        GameAppDocument *document = s.document;
        if (document == nullptr || renderer == nullptr) {
            return false;
        }
        // The terrain tool the player works with (its mode and brush) is the
        // tab's, not the layout's: the reopened terrain takes it over.
        GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
        const int toolMode = terrain != nullptr ? terrain->getRequestedEditMode() : 0;
        const float brushRadius = terrain != nullptr ? terrain->getBrushRadius() : 0.0f;
        const float heightStep = terrain != nullptr ? terrain->getHeightStep() : 0.0f;
        bool result = request._type == eRequestType_undo ? document->undo() : document->redo();
        GameAppVTFTerrainNode *reopened = result ? appGetVTFTerrainNode() : nullptr;
        if (reopened != nullptr && toolMode != 0 && renderer->isEditMode()) {
            reopened->setBrushRadius(brushRadius);
            reopened->setHeightStep(heightStep);
            appSetEditTerrainMode(toolMode);
        }
        setPostLoadAction(5, 0, 0, kPostLoadDelay);
        return result;
    }
    case eRequestType_editMode:
        return runEditMode(request._flag != 0);
    case eRequestType_saveDocumentCopy: {
        GameAppDocument *document = s.document;
        return document != nullptr && document->saveDocument(request._path2.c_str());
    }
    case eRequestType_restoreDocument: {
        GameAppDocument *document = s.document;
        if (document == nullptr || renderer == nullptr) {
            return false;
        }
        renderer->setEditMode(request._value2 != 0);
        bool loaded = false;
        for (const std::string *path : {&request._path2, &request._path}) {
            if (!path->empty()) {
                document->waitForSavesTo(path->c_str());
            }
            if (!path->empty() && CFileUtil::IsExistFile(path->c_str())) {
                loaded = document->loadDocument(path->c_str());
                break;
            }
        }
        document->setFilePath(request._path.empty() ? nullptr : request._path.c_str());
        document->setModified(request._value3 != 0);
        setPostLoadAction(6, request._value1, request._value2, kRestoreDelay);
        return loaded;
    }
    case eRequestType_prepareCapture:
        if (renderer != nullptr) {
            renderer->requestScreenshot(request._value1, request._value2);
        }
        return false;
    case eRequestType_writeCapture:
        if (renderer == nullptr || request._path.empty()) {
            return false;
        }
        return writeCapture(renderer, request);
    case eRequestType_defaultShader: {
        if (renderer == nullptr) {
            return false;
        }
        GLES2ShaderManager::SetDefaultShaderId(request._value1);
        GLES2 *gl = GLES2::GetGLThreadInstance();
        if (gl != nullptr && gl->getCurrentShader() != nullptr && gl->getCurrentShaderId() != request._value1) {
            gl->setCurrentShaderId(request._value1);
        }
        return true;
    }
    case eRequestType_viewType:
        if (renderer == nullptr || getWorld() == nullptr) {
            return false;
        }
        renderer->setViewType(request._value1);
        return true;
    case eRequestType_viewSize:
        if (renderer == nullptr) {
            return false;
        }
        if (request._flag != 0) {
            renderer->setNeedsUpdateViewSize();
        }
        renderer->updateViewSize(request._flag != 0, (int)request._real1, (int)request._real2);
        return true;
    case eRequestType_nightLight:
        if (renderer == nullptr) {
            return false;
        }
        GLES2LightNode::setMainLightDimmed(request._flag != 0);
        renderer->setMaterialEmission(request._flag != 0);
        return true;
    case eRequestType_renderFlags: {
        if (renderer == nullptr) {
            return false;
        }
        int before = renderer->getRenderFlags();
        if (request._value1 == before) {
            return false;
        }
        renderer->setRenderFlags(request._value1);
        int changed = before ^ request._value1;
        GameAppBPWorld *world = getWorld();
        if ((changed & 2) != 0 && world != nullptr) {
            world->setPhysicsEnabled(renderer->isRenderFlag(GLES2RenderFlag::kPhysics));
        }
        if ((changed & 4) != 0 && (request._value1 & 4) == 0) {
            GLES2ViewManager::getInstance()->disposeViewByTag(9000, 9999);
        }
        return true;
    }
    case eRequestType_lightParameter: {
        if (renderer == nullptr) {
            return false;
        }
        bool wasNight = GLES2LightNode::isMainLightDimmed();
        GLES2LightNode::setMainLightParameter(request._value1, request._real1);
        bool night = GLES2LightNode::isMainLightDimmed();
        if (night != wasNight) {
            queueNightLight(night, true);
        }
        return false;
    }
    case eRequestType_pointerDown:
    case eRequestType_pointerMove:
    case eRequestType_pointerUp: {
        if (renderer == nullptr || request._points.empty()) {
            return false;
        }
        GLKVector2 viewSize = GLKVector2Make(request._viewWidth, request._viewHeight);
        GLES2World *world = getWorld();
        GLES2Node *node = nullptr;
        if (request._type == eRequestType_pointerDown) {
            if (request._value2 != 0 && world != nullptr) {
                // The window's click: the pick and its sound happen here.
                GLKVector3 point;
                GLES2Node *hit = nullptr;
                if (renderer->hitTest(viewSize, request._points[0], world, &hit, &point)) {
                    appPlayButtonSound();
                }
            }
            return renderer->touchesBegan(viewSize, request._points, world, &node);
        }
        if (request._type == eRequestType_pointerMove) {
            renderer->touchesMoved(viewSize, request._points, world, &node);
            return true;
        }
        renderer->touchesEnded(viewSize, request._points, world, &node);
        if (node != nullptr && GLES2Object::isLiveObject(node)) {
            if (BPCollisionBody *body = dynamic_cast<BPCollisionBody *>(node)) {
                body->activate(true);
            }
            if (renderer->updateNodeDrag() && s.document != nullptr) {
                s.document->setModified(true);
            }
        }
        return true;
    }
    case eRequestType_pointerHover:
        if (renderer != nullptr && !request._points.empty() &&
            request._value1 == s.pointerHoverSeq.load(std::memory_order_relaxed)) {
            brushFollowsPointer(renderer, GLKVector2Make(request._viewWidth, request._viewHeight), request._points[0]);
        }
        return true;
    case eRequestType_gameControl:
        if (renderer == nullptr) {
            return false;
        }
        runGameControlValue(request._value1, request._real1, request._real2);
        return false;
    case eRequestType_windowCall:
        runWindowCall(request);
        return true;
    default:
        return false;
    }
}

void setPostLoadAction(int action, int viewType, int editFlag, double delay) {
    FacadeState &s = state();
    WorldLock lock;
    s.postLoadAction = action;
    s.postLoadViewType = viewType;
    s.postLoadEditFlag = editFlag;
    s.postLoadDelay = delay;
    // The actions after a save, an edit-mode change or an undo start their
    // timer at once: they must not wait for a later edit that makes a node.
    s.postLoadStart = (action >= 3 && action <= 5) ? now() : 0.0;
}

void runPostLoadAction(bool nodesPending) {
    FacadeState &s = state();
    WorldLock lock;
    double time = now();
    if (s.postLoadAction != 0 && nodesPending && s.postLoadStart == 0.0) {
        s.postLoadStart = time;
        if (s.postLoadAction == 6) {
            setViewType(s.postLoadViewType);
        }
    }
    if (s.postLoadStart == 0.0 || time - s.postLoadStart <= s.postLoadDelay) {
        return;
    }
    GameAppDocument *document = s.document;
    switch (s.postLoadAction) {
    case 1:
        if (document != nullptr) {
            document->setModified(false);
        }
        break;
    case 2:
        BPRailwayTrain::updateConsists();
        if (document != nullptr) {
            document->setModified(false);
        }
        if (!appIsEditMode()) {
            appSetTrainsActive(true);
        }
        if (getWorld() != nullptr) {
            queueNightLight(GLES2LightNode::isMainLightDimmed(), true);
        }
        break;
    case 6:
        appSetTrainsActive(s.postLoadEditFlag == 0);
        setViewType(s.postLoadViewType);
        break;
    default:
        // 3: the save already cleared the flag, and a later edit stays
        // modified; 4 and 5: nothing to finish.
        break;
    }
    s.postLoadAction = 0;
    s.postLoadViewType = 0;
    s.postLoadEditFlag = 0;
    s.postLoadDelay = 0.0;
    s.postLoadStart = 0.0;
}

void queueNightLight(bool night, bool keepModified) {
    if (!state().ready.load()) {
        return;
    }
    GameAppIFRequest request;
    request._type = eRequestType_nightLight;
    request._flag = night ? 1 : 0;
    queueRequest(request);
    if (!keepModified) {
        WorldLock lock;
        if (GameAppDocument *document = state().document) {
            document->setModified(true);
        }
    }
}

} // namespace GameAppIF
