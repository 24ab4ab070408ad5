// The functions that make requests: documents, undo and redo, edit mode and
// tab, captures, render settings and lights, and the pointer.
#include "game/facade/GameAppIFInternal.h"

#include "core/CFileUtil.h"
#include "game/render/GameAppBPRenderer.h"
#include "game/world/GameAppBPWorld.h"
#include "game/document/GameAppDocument.h"
#include "scene/GLES2Node.h"

#include <optional>
#include <string>
#include <vector>

namespace GameAppIF {

// ---- functions that make requests ----

namespace {

// The window names the new layout at once: a title or a save asked before
// the request runs must not take the old layout's path.
void forgetShownPath() {
    readShown([](ShownState &v) {
        v.hasPath = false;
        v.path.clear();
        v.pathAskedSeq = state().requestSeq.load();
        return 0;
    });
}

} // namespace

bool appNewDocument(bool queue) {
    queue = queue || fromWindow();
    if (!state().ready.load()) {
        return false;
    }
    const GameAppIFRequest request = NewDocumentRequest{};
    if (!fromWindow()) {
        return queueOrRun(request, queue);
    }
    if (!queueRequest(request)) {
        return false;
    }
    forgetShownPath();
    return true;
}

int appQueueNewDocument() {
    if (!state().ready.load()) {
        return 0;
    }
    const int ticket = queueWithTicket(NewDocumentRequest{}, 0.0);
    if (ticket != 0 && fromWindow()) {
        forgetShownPath();
    }
    return ticket;
}

int appGetNewDocumentResult(int ticket) { return getTicketResult(ticket); }

bool appOpenDocument(const char *path, bool queue) {
    queue = queue || fromWindow();
    if (path == nullptr || !CFileUtil::IsExistFile(path)) {
        return appNewDocument(queue);
    }
    return queueOrRun(OpenDocumentRequest{path}, queue);
}

bool appReopenDocument(bool queue) {
    std::string path;
    if (fromWindow()) {
        queue = true;
        path = readShown([](ShownState &v) { return v.hasPath ? v.path : std::string(); });
    } else {
        WorldLock lock;
        GameAppDocument *document = documentState().document;
        const char *current = document != nullptr ? document->getFilePath() : nullptr;
        if (current != nullptr) {
            path = current;
        }
    }
    if (path.empty() || !CFileUtil::IsExistFile(path.c_str())) {
        return appNewDocument(queue);
    }
    return queueOrRun(ReopenDocumentRequest{path}, queue);
}

bool appSaveDocument(const char *path, bool queue) {
    queue = queue || fromWindow();
    if (path == nullptr) {
        return false;
    }
    return queueOrRun(SaveDocumentRequest{path}, queue);
}

int appQueueSaveDocument(const char *path) {
    if (path == nullptr || path[0] == '\0') {
        return 0;
    }
    return queueWithTicket(SaveDocumentRequest{path}, 0.0);
}

int appGetSaveDocumentResult(int ticket) { return getTicketResult(ticket); }

int appQueueOpenDocument(const char *path, std::optional<bool> editMode) {
    if (path == nullptr || path[0] == '\0') {
        return 0;
    }
    const int ticket = queueWithTicket(OpenDocumentRequest{path, editMode}, 0.0);
    // The window shows the mode it asked for until the open is taken in; then
    // the drawing thread's own again (the old one if the file was refused).
    if (ticket != 0 && editMode.has_value() && fromWindow()) {
        askEditMode(*editMode);
    }
    return ticket;
}

int appGetOpenDocumentResult(int ticket) { return getTicketResult(ticket); }

bool appUndo() {
    if (!appIsEditMode()) {
        return false;
    }
    const GameAppIFRequest request = UndoRequest{};
    return fromWindow() ? queueHistoryAsk(request, kPostLoadDelay) : queueRequest(request, kPostLoadDelay);
}

bool appRedo() {
    if (!appIsEditMode()) {
        return false;
    }
    const GameAppIFRequest request = RedoRequest{};
    return fromWindow() ? queueHistoryAsk(request, kPostLoadDelay) : queueRequest(request, kPostLoadDelay);
}

bool appSetEditMode(bool on, bool queue) {
    const GameAppIFRequest request = EditModeRequest{on};
    if (!fromWindow()) {
        return queueOrRun(request, queue);
    }
    if (!queueRequest(request)) {
        return false;
    }
    // The window shows the mode it asked for at once.
    askEditMode(on);
    return true;
}

void askEditMode(bool on) {
    readShown([on](ShownState &v) {
        const GameAppEditTab tab = v.editTab.value;
        ask(v.editMode, on);
        ask(v.editTab, on ? (tab == GameAppEditTab::kNone ? GameAppEditTab::kAny : tab) : GameAppEditTab::kNone);
        return 0;
    });
}

bool appToggleEditMode() { return appSetEditMode(!appIsEditMode(), true); }

void appSetEditTab(GameAppEditTab tab, bool queue) {
    const bool editMode = tab != GameAppEditTab::kNone;
    const int terrainMode = tab == GameAppEditTab::kTerrain ? 1 : 0;
    if (fromWindow()) {
        if (!state().ready.load() || !queueCall(appSetEditTab, tab, queue)) {
            return;
        }
        readShown([tab, editMode, terrainMode](ShownState &v) {
            ask(v.editMode, editMode);
            ask(v.editTab, tab);
            if (v.hasTerrain) {
                ask(v.terrainEditMode, terrainMode);
            }
            return 0;
        });
        return;
    }
    GameAppBPRenderer *renderer = state().renderer;
    if (!state().ready.load() || renderer == nullptr) {
        return;
    }
    if (renderer->isEditMode() != editMode) {
        appSetEditMode(editMode, queue);
    }
    renderer->setEditTab(tab);
    appSetEditTerrainMode(terrainMode);
}

bool appSaveDocumentCopy(const char *path) {
    if (path == nullptr || documentState().document == nullptr) {
        return false;
    }
    const GameAppIFRequest request = SaveDocumentCopyRequest{path};
    if (fromWindow()) {
        return queueRequest(request);
    }
    return executeRequest(request);
}

bool appRestoreDocument(GLES2ViewType viewType, int editFlag, int modifiedFlag, const char *path, const char *path2) {
    if (documentState().document == nullptr || (path == nullptr && path2 == nullptr)) {
        return false;
    }
    return queueRequest(RestoreDocumentRequest{viewType, editFlag, modifiedFlag, path != nullptr ? path : "",
                                               path2 != nullptr ? path2 : ""});
}

bool appSaveScreenImage(int width, int height, const char *path, double delay) {
    return appQueueScreenImage(width, height, path, delay) != 0;
}

int appQueueScreenImage(int width, int height, const char *path, double delay) {
    if (width <= 0 || height <= 0 || path == nullptr || !isCaptureExtension(path)) {
        return 0;
    }
    const GameAppIFRequest prepare = PrepareCaptureRequest{width, height};
    const GameAppIFRequest write = WriteCaptureRequest{path};
    if (!isValidRequest(prepare) || !isValidRequest(write)) {
        return 0;
    }
    if (!queueRequest(prepare, delay)) {
        return 0;
    }
    return queueWithTicket(write, delay);
}

int appGetScreenImageResult(int ticket) { return getTicketResult(ticket); }

bool appSetDefaultShader(GLES2ShaderId shaderId) {
    if (fromWindow() ? !readShown([](ShownState &v) { return v.hasRenderer; }) : state().renderer == nullptr) {
        return false;
    }
    return queueRequest(DefaultShaderRequest{shaderId});
}

bool appUpdateViewSize(bool flag, float width, float height) {
    if (fromWindow() ? !readShown([](ShownState &v) { return v.hasRenderer; }) : state().renderer == nullptr) {
        return false;
    }
    return queueRequest(ViewSizeRequest{flag, width, height});
}

bool appSetRenderFlags(const bool *flags, int count) {
    if (flags == nullptr || count < 0 || count >= 32) {
        return false;
    }
    int mask = 0;
    for (int i = 0; i < count; ++i) {
        if (flags[i]) {
            mask |= 1 << i;
        }
    }
    if (!queueRequest(RenderFlagsRequest{mask})) {
        return false;
    }
    if (fromWindow()) {
        readShown([mask](ShownState &v) {
            ask(v.renderFlags, mask);
            return 0;
        });
    }
    return true;
}

bool appSetRenderFlag(GLES2RenderFlag flag, bool on) {
    constexpr int kFlagCount = 11;
    const int index = static_cast<int>(flag);
    bool flags[kFlagCount];
    if (fromWindow()) {
        // The flags as the window last saw or asked for them.
        const int mask = readShown([](ShownState &v) { return v.hasRenderer ? v.renderFlags.value : -1; });
        if (mask < 0) {
            return false;
        }
        for (int i = 0; i < kFlagCount; ++i) {
            flags[i] = i == index ? on : (mask & (1 << i)) != 0;
        }
        return appSetRenderFlags(flags, kFlagCount);
    }
    GameAppBPRenderer *renderer = state().renderer;
    if (renderer == nullptr) {
        return false;
    }
    for (int i = 0; i < kFlagCount; ++i) {
        flags[i] = i == index ? on : renderer->isRenderFlag(static_cast<GLES2RenderFlag>(i));
    }
    return appSetRenderFlags(flags, kFlagCount);
}

bool appSetLightParameter(int index, float value) {
    if (!queueRequest(LightParameterRequest{index, value})) {
        return false;
    }
    if (fromWindow() && index >= 0 && index <= 4) {
        readShown([index, value](ShownState &v) {
            ask(v.light[index], (double)value);
            return 0;
        });
    }
    return true;
}

bool appMouseDown(GLKVector2 viewSize, const std::vector<GLKVector2> &points) {
    if (fromWindow()) {
        // The pick runs with the queued press on the drawing thread, which
        // plays the button sound on a hit; the window learns nothing now.
        readShown([](ShownState &v) { return v.pointerDragged = false; });
        queueRequest(PointerDownRequest{{viewSize, points}, true});
        return false;
    }
    if (!queueRequest(PointerDownRequest{{viewSize, points}, false})) {
        return false;
    }
    WorldLock lock;
    GameAppBPRenderer *renderer = state().renderer;
    GameAppBPWorld *world = getWorld();
    if (points.empty() || world == nullptr || renderer == nullptr) {
        return false;
    }
    GLES2Node *node = nullptr;
    GLKVector3 point;
    return renderer->hitTest(viewSize, points[0], world, &node, &point);
}

bool appMouseDragged(GLKVector2 viewSize, const std::vector<GLKVector2> &points) {
    if (fromWindow()) {
        readShown([](ShownState &v) { return v.pointerDragged = true; });
    }
    return queueRequest(PointerMoveRequest{{viewSize, points}});
}

bool appMouseMoved(GLKVector2 viewSize, const std::vector<GLKVector2> &points) {
    if (points.empty()) {
        return false;
    }
    // Each move is numbered; the drawing thread runs only the latest, and
    // the moves queued before it cost nothing there.
    const int moveNumber = editingState().pointerHoverSeq.fetch_add(1, std::memory_order_relaxed) + 1;
    return queueRequest(PointerHoverRequest{viewSize, points[0], moveNumber});
}

bool appMouseUp(GLKVector2 viewSize, const std::vector<GLKVector2> &points) {
    // A drag in edit mode (not moving the camera) may have edited: from the
    // moment the window sends its release it offers that step to undo, so
    // that an undo asked right away takes the edit back (the undo waits for
    // the step to be written), and keeps offering the redo it had, which a
    // click that edited nothing leaves in place.
    const bool edit = fromWindow() && shownEditReady() && readShown([](ShownState &v) {
                          const bool dragged = v.pointerDragged && !v.touchMoveMode.value;
                          v.pointerDragged = false;
                          return dragged;
                      });
    const GameAppIFRequest request = PointerUpRequest{{viewSize, points}};
    return edit ? queueHistoryAsk(request, 0.0) : queueRequest(request);
}

} // namespace GameAppIF
