// The functions that make requests: documents, undo and redo, edit mode and
// tab, captures, render settings and lights, and the pointer.
#include "game/GameAppIFInternal.h"

#include "core/CFileUtil.h"
#include "game/GameAppBPRenderer.h"
#include "game/GameAppBPWorld.h"
#include "game/GameAppDocument.h"
#include "scene/GLES2Node.h"

#include <string>
#include <vector>

namespace GameAppIF {

// ---- functions that make requests ----

bool appNewDocument(bool queue) {
    // A call from the window is forced onto the queue whatever the caller passed, so the layout is
    // replaced on the drawing thread and not inside the window's own call.
    queue = queue || fromWindow();
    if (!state().ready.load()) {
        return false;
    }
    GameAppIFRequest request;
    request._type = eRequestType_newDocument;
    if (!fromWindow()) {
        return queueOrRun(request, queue);
    }
    // When the queue refuses the request, the shown state stays as it was, because no new layout
    // is coming.
    if (!queueRequest(request)) {
        return false;
    }
    // The window names the new layout at once: a title or a save asked
    // before the request runs must not take the old layout's path.
    readShown([](ShownState &v) {
        v.hasPath = false;
        v.path.clear();
        // Read after queueing on purpose: addRequestQueue has already raised requestSeq, so this
        // number covers the request just added. Read earlier, it would name a point in the queue
        // before the new layout.
        v.pathAskedSeq = state().requestSeq.load();
        return 0;
    });
    return true;
}

bool appOpenDocument(const char *path, bool queue) {
    queue = queue || fromWindow();
    // Without a usable file the caller gets an empty new layout instead of a failure. The file is
    // checked again when the request is queued and when it is drained, and there a file that has
    // gone only makes the request fail.
    if (path == nullptr || !CFileUtil::IsExistFile(path)) {
        return appNewDocument(queue);
    }
    GameAppIFRequest request;
    request._type = eRequestType_openDocument;
    request._path = path;
    return queueOrRun(request, queue);
}

bool appReopenDocument(bool queue) {
    std::string path;
    if (fromWindow()) {
        queue = true;
        // The window goes by its own shown path, not the document's. After a new layout was asked
        // for, hasPath is already false, so a reopen then ends in appNewDocument and does not
        // bring the old file back.
        path = readShown([](ShownState &v) { return v.hasPath ? v.path : std::string(); });
    } else {
        // The path is copied into a string while the lock is held, since the pointer belongs to
        // the document. The lock ends with this block, before the request is queued or run.
        WorldLock lock;
        GameAppDocument *document = state().document;
        const char *current = document != nullptr ? document->getFilePath() : nullptr;
        if (current != nullptr) {
            path = current;
        }
    }
    if (path.empty() || !CFileUtil::IsExistFile(path.c_str())) {
        return appNewDocument(queue);
    }
    GameAppIFRequest request;
    request._type = eRequestType_reopenDocument;
    request._path = path;
    return queueOrRun(request, queue);
}

bool appSaveDocument(const char *path, bool queue) {
    queue = queue || fromWindow();
    if (path == nullptr) {
        return false;
    }
    GameAppIFRequest request;
    request._type = eRequestType_saveDocument;
    request._path = path;
    // The result means different things. Queued, true says that the request was accepted; run at
    // once, it says that the file was saved, and the document has then taken the path and dropped
    // its modified flag.
    return queueOrRun(request, queue);
}

int appQueueSaveDocument(const char *path) {
    if (path == nullptr || path[0] == '\0') {
        return 0;
    }
    GameAppIFRequest request;
    request._type = eRequestType_saveDocument;
    request._path = path;
    return queueWithTicket(request, 0.0);
}

// The caller polls with the ticket: 0 while the save is pending, 1 once it is written, -1 when it
// failed, was dropped with the queue or the ticket is unknown.
int appGetSaveDocumentResult(int ticket) { return getTicketResult(ticket); }

// Unlike appOpenDocument, a missing file does not turn into a new layout here: isValidRequest
// refuses the request and the caller gets 0 in place of a ticket.
int appQueueOpenDocument(const char *path) {
    if (path == nullptr || path[0] == '\0') {
        return 0;
    }
    GameAppIFRequest request;
    request._type = eRequestType_openDocument;
    request._path = path;
    return queueWithTicket(request, 0.0);
}

int appGetOpenDocumentResult(int ticket) { return getTicketResult(ticket); }

bool appUndo() {
    if (!appIsEditMode()) {
        return false;
    }
    GameAppIFRequest request;
    request._type = eRequestType_undo;
    // True means queued, not undone. The request waits out its delay and then, still active, until
    // the document has no unwritten step, is settled and has the snapshot ready.
    return fromWindow() ? queueHistoryAsk(request, kPostLoadDelay) : queueRequest(request, kPostLoadDelay);
}

bool appRedo() {
    if (!appIsEditMode()) {
        return false;
    }
    GameAppIFRequest request;
    request._type = eRequestType_redo;
    return fromWindow() ? queueHistoryAsk(request, kPostLoadDelay) : queueRequest(request, kPostLoadDelay);
}

bool appSetEditMode(bool on, bool queue) {
    GameAppIFRequest request;
    request._type = eRequestType_editMode;
    request._flag = on ? 1 : 0;
    if (!fromWindow()) {
        return queueOrRun(request, queue);
    }
    if (!queueRequest(request)) {
        return false;
    }
    // The window shows the mode it asked for at once.
    readShown([on](ShownState &v) {
        // The tab is read before either value is asked for, and follows the rule runEditMode
        // applies to the renderer: switching on turns tab 0 into 1 but keeps tab 3, and switching
        // off gives 0.
        const int tab = v.editTab.value;
        ask(v.editMode, on);
        ask(v.editTab, on ? (tab == 0 ? 1 : tab) : 0);
        return 0;
    });
    return true;
}

bool appToggleEditMode() { return appSetEditMode(!appIsEditMode(), true); }

void appSetEditTab(int tab, bool queue) {
    if (fromWindow()) {
        if (!state().ready.load() || !queueCall(kCallSetEditTab, tab, 0.0f, queue)) {
            return;
        }
        readShown([tab](ShownState &v) {
            ask(v.editMode, tab != 0);
            ask(v.editTab, tab);
            if (v.hasTerrain) {
                ask(v.terrainEditMode, tab == 5 ? 1 : 0);
            }
            return 0;
        });
        return;
    }
    GameAppBPRenderer *renderer = state().renderer;
    if (!state().ready.load() || renderer == nullptr) {
        return;
    }
    // The mode goes first because runEditMode also sets the tab. Run at once from play mode, it
    // picks tab 1 and the next call corrects that to, say, 3. Queued, it runs later, finds tab 3
    // already set and keeps it.
    if (renderer->isEditMode() != (tab != 0)) {
        appSetEditMode(tab != 0, queue);
    }
    renderer->setEditTab(tab);
    appSetEditTerrainMode(tab == 5 ? 1 : 0);
}

bool appSaveDocumentCopy(const char *path) {
    if (path == nullptr || state().document == nullptr) {
        return false;
    }
    GameAppIFRequest request;
    request._type = eRequestType_saveDocumentCopy;
    // The copy travels in _path2, the field that both the validity check and the handler read. The
    // handler leaves the document's own path and modified flag alone, so a later save still goes
    // to the original file.
    request._path2 = path;
    if (fromWindow()) {
        return queueRequest(request);
    }
    return executeRequest(request);
}

bool appRestoreDocument(int viewType, int editFlag, int modifiedFlag, const char *path, const char *path2) {
    if (state().document == nullptr || (path == nullptr && path2 == nullptr)) {
        return false;
    }
    GameAppIFRequest request;
    request._type = eRequestType_restoreDocument;
    request._value1 = viewType;
    request._value2 = editFlag;
    request._value3 = modifiedFlag;
    // The handler tries _path2 first and falls back to _path, yet it is _path that becomes the
    // document's file path, whichever was loaded. An empty _path leaves the document without one.
    request._path = path != nullptr ? path : "";
    request._path2 = path2 != nullptr ? path2 : "";
    return queueRequest(request);
}

bool appSaveScreenImage(int width, int height, const char *path, double delay) {
    return appQueueScreenImage(width, height, path, delay) != 0;
}

int appQueueScreenImage(int width, int height, const char *path, double delay) {
    if (width <= 0 || height <= 0 || path == nullptr || !isCaptureExtension(path)) {
        return 0;
    }
    GameAppIFRequest prepare;
    prepare._type = eRequestType_prepareCapture;
    prepare._value1 = width;
    prepare._value2 = height;
    GameAppIFRequest write;
    write._type = eRequestType_writeCapture;
    write._path = path;
    // Both halves are checked before either is queued, so that a bad size or path does not leave a
    // screenshot prepared with no write to collect it.
    if (!isValidRequest(prepare) || !isValidRequest(write)) {
        return 0;
    }
    // The prepare must stand ahead of the write, as the drain keeps the queue's order. A write
    // that finds no screenshot yet stays active and is tried again next frame; it carries the
    // ticket, since it alone knows whether the file was made.
    if (!queueRequest(prepare, delay)) {
        return 0;
    }
    return queueWithTicket(write, delay);
}

int appGetScreenImageResult(int ticket) { return getTicketResult(ticket); }

bool appSetDefaultShader(int shaderId) {
    if (fromWindow() ? !readShown([](ShownState &v) { return v.hasRenderer; }) : state().renderer == nullptr) {
        return false;
    }
    GameAppIFRequest request;
    request._type = eRequestType_defaultShader;
    // Values 0 to 2 are accepted. The check compares as unsigned, so a negative id is refused too.
    request._value1 = shaderId;
    return queueRequest(request);
}

bool appUpdateViewSize(bool flag, float width, float height) {
    if (fromWindow() ? !readShown([](ShownState &v) { return v.hasRenderer; }) : state().renderer == nullptr) {
        return false;
    }
    GameAppIFRequest request;
    request._type = eRequestType_viewSize;
    request._flag = flag ? 1 : 0;
    // The size travels as floats and the handler cuts it to whole numbers: 800.6 becomes 800.
    request._real1 = width;
    request._real2 = height;
    return queueRequest(request);
}

bool appSetRenderFlags(const bool *flags, int count) {
    // At most 31 flags fit, so the highest bit is 30 and the mask is never negative.
    // appSetRenderFlag relies on that when it uses -1 for "no renderer".
    if (flags == nullptr || count < 0 || count >= 32) {
        return false;
    }
    int mask = 0;
    for (int i = 0; i < count; ++i) {
        if (flags[i]) {
            // Flag i becomes bit i: {true, false, true} gives 1 + 4 = 5. The mask replaces the
            // renderer's whole set, so flags beyond count are cleared.
            mask |= 1 << i;
        }
    }
    GameAppIFRequest request;
    request._type = eRequestType_renderFlags;
    request._value1 = mask;
    if (!queueRequest(request)) {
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

bool appSetRenderFlag(int index, bool on) {
    constexpr int kFlagCount = 11;
    bool flags[kFlagCount];
    if (fromWindow()) {
        // The flags as the window last saw or asked for them.
        const int mask = readShown([](ShownState &v) { return v.hasRenderer ? v.renderFlags.value : -1; });
        if (mask < 0) {
            return false;
        }
        for (int i = 0; i < kFlagCount; ++i) {
            // One flag changes and the others are carried over: with mask 5, switching index 1 on
            // gives 7. An index outside the range changes none of them.
            flags[i] = i == index ? on : (mask & (1 << i)) != 0;
        }
        return appSetRenderFlags(flags, kFlagCount);
    }
    GameAppBPRenderer *renderer = state().renderer;
    if (renderer == nullptr) {
        return false;
    }
    for (int i = 0; i < kFlagCount; ++i) {
        flags[i] = i == index ? on : renderer->isRenderFlag(i);
    }
    return appSetRenderFlags(flags, kFlagCount);
}

bool appSetLightParameter(int index, float value) {
    GameAppIFRequest request;
    request._type = eRequestType_lightParameter;
    request._value1 = index;
    request._real1 = value;
    if (!queueRequest(request)) {
        return false;
    }
    // The range guards the shown array only; the request has been queued whatever the index.
    if (fromWindow() && index >= 0 && index <= 4) {
        readShown([index, value](ShownState &v) {
            ask(v.light[index], (double)value);
            return 0;
        });
    }
    return true;
}

namespace {
bool queuePointer(int type, GLKVector2 viewSize, const std::vector<GLKVector2> &points) {
    GameAppIFRequest request;
    request._type = type;
    // The view size at the time of the event goes along with the points, so the handler reads them
    // against the view they were made in, even if it is resized before the drain.
    request._viewWidth = viewSize.x;
    request._viewHeight = viewSize.y;
    request._points = points;
    return queueRequest(request);
}
} // namespace

bool appMouseDown(GLKVector2 viewSize, const std::vector<GLKVector2> &points) {
    if (fromWindow()) {
        // The pick runs with the queued press on the drawing thread, which
        // plays the button sound on a hit; the window learns nothing now.
        GameAppIFRequest request;
        request._type = eRequestType_pointerDown;
        request._viewWidth = viewSize.x;
        request._viewHeight = viewSize.y;
        request._points = points;
        // Asks the drawing thread to do the pick. Presses from other callers leave this at 0,
        // because they are picked below and would otherwise be tested twice.
        request._value2 = 1;
        // Each press starts with no drag, so a mark left by an earlier gesture cannot make this
        // click count as an edit on release.
        readShown([](ShownState &v) { return v.pointerDragged = false; });
        queueRequest(request);
        return false;
    }
    if (!queuePointer(eRequestType_pointerDown, viewSize, points)) {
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
    // The press itself is already queued; this test only tells the caller whether something was
    // hit, and the node and point found are dropped.
    return renderer->hitTest(viewSize, points[0], world, &node, &point);
}

bool appMouseDragged(GLKVector2 viewSize, const std::vector<GLKVector2> &points) {
    if (fromWindow()) {
        readShown([](ShownState &v) { return v.pointerDragged = true; });
    }
    return queuePointer(eRequestType_pointerMove, viewSize, points);
}

bool appMouseMoved(GLKVector2 viewSize, const std::vector<GLKVector2> &points) {
    if (points.empty()) {
        return false;
    }
    // Each move is numbered; the drawing thread runs only the latest, and
    // the moves queued before it cost nothing there.
    GameAppIFRequest request;
    request._type = eRequestType_pointerHover;
    request._viewWidth = viewSize.x;
    request._viewHeight = viewSize.y;
    request._points = {points[0]};
    // fetch_add returns the old count, so adding 1 gives this move's own number. From 7, the
    // request carries 8; once another move raises the counter to 9, the handler skips number 8.
    request._value1 = state().pointerHoverSeq.fetch_add(1, std::memory_order_relaxed) + 1;
    return queueRequest(request);
}

bool appMouseUp(GLKVector2 viewSize, const std::vector<GLKVector2> &points) {
    // A drag in edit mode (not moving the camera) may have edited: from the
    // moment the window sends its release it offers that step to undo, so
    // that an undo asked right away takes the edit back (the undo waits for
    // the step to be written), and keeps offering the redo it had, which a
    // click that edited nothing leaves in place.
    const bool edit = fromWindow() && shownEditReady() && readShown([](ShownState &v) {
                          const bool dragged = v.pointerDragged && !v.touchMoveMode.value;
                          // The mark is used up by this release. When the window is not ready to
                          // edit, this is not reached and the mark stays until the next press
                          // clears it.
                          v.pointerDragged = false;
                          return dragged;
                      });
    if (!edit) {
        return queuePointer(eRequestType_pointerUp, viewSize, points);
    }
    GameAppIFRequest request;
    request._type = eRequestType_pointerUp;
    request._viewWidth = viewSize.x;
    request._viewHeight = viewSize.y;
    request._points = points;
    // A delay of 0 makes the release due at the next drain, ahead of an undo asked after it, which
    // has to wait.
    return queueHistoryAsk(request, 0.0);
}

} // namespace GameAppIF
