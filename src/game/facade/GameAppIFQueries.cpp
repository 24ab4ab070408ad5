// What the window reads and sets about the view: modes, flags, counts,
// the selection, zoom, display quality, lights, the camera and view type,
// and the save and thumbnail paths.
#include "game/facade/GameAppIFInternal.h"

#include "core/CFileUtil.h"
#include "core/StringUtil.h"
#include "game/render/GameApp2DView.h"
#include "game/render/GameAppBPRenderer.h"
#include "game/document/GameAppDocument.h"
#include "game/trains/GameAppTrainNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "railway/BPRailwayTrain.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2Object.h"

#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

namespace GameAppIF {

namespace {

// Whether path lies inside folder: the folder as a path prefix, not a substring.
bool isInFolder(const std::string &path, std::string folder) {
    // An empty folder holds nothing. Without this test it would become "/" below and take in every
    // absolute path.
    if (folder.empty()) {
        return false;
    }
    // The closing slash keeps the match to whole folder names: "/docs" becomes "/docs/", which
    // "/docs/a.tpe" starts with and "/docs2/a.tpe" does not.
    if (folder.back() != '/') {
        folder += '/';
    }
    return path.compare(0, folder.size(), folder) == 0;
}

} // namespace

// ---- queries, views, trains and game control ----

bool appIsEditMode() {
    // The window sees the mode it last asked for, even before the drawing thread has switched,
    // because the ask writes the same field that is read here.
    if (fromWindow()) {
        return state().ready.load() && readShown([](ShownState &v) { return v.hasRenderer && v.editMode.value; });
    }
    GameAppBPRenderer *renderer = state().renderer;
    return state().ready.load() && renderer != nullptr && renderer->isEditMode();
}

GameAppEditTab appGetEditTab() {
    if (fromWindow()) {
        return state().ready.load()
                   ? readShown([](ShownState &v) { return v.hasRenderer ? v.editTab.value : GameAppEditTab::kNone; })
                   : GameAppEditTab::kNone;
    }
    GameAppBPRenderer *renderer = state().renderer;
    return state().ready.load() && renderer != nullptr ? renderer->getEditTab() : GameAppEditTab::kNone;
}

bool appIsDocumentModified() {
    if (fromWindow()) {
        return state().ready.load() && readShown([](ShownState &v) { return v.modified; });
    }
    WorldLock lock;
    GameAppDocument *document = documentState().document;
    return state().ready.load() && document != nullptr && document->isModified();
}

// Unlike the modified flag this does not wait for the ready state; with no document the drawing
// thread's answer is 0.
uint64_t appGetDocumentChangeCount() {
    if (fromWindow()) {
        return readShown([](ShownState &v) { return v.changeCount; });
    }
    WorldLock lock;
    GameAppDocument *document = documentState().document;
    return document != nullptr ? document->getChangeCount() : 0;
}

float appGetCurrentTrainSpeedRatio() {
    if (fromWindow()) {
        return readShown([](ShownState &v) { return v.speedRatio; });
    }
    WorldLock lock;
    GameAppTrainNode *current = GameAppTrainNode::getCurrentTrain();
    // -1 stands for no current train, so it must not be taken for a ratio.
    return current != nullptr ? current->getSpeedRatio() : -1.0f;
}

// The text belongs to this function, not to the caller, and the next call on the same side
// overwrites it. Null means there is no path or the facade is not ready.
const char *appGetDocumentFilePath() {
    DocumentState &s = documentState();
    if (fromWindow()) {
        // Each calling thread has its own buffer, so the pointer stays good after the record's
        // lock is released and does not share storage with the drawing thread's documentPathText.
        static thread_local std::string text;
        if (!state().ready.load() || !readShown([](ShownState &v) {
                text = v.path;
                return v.hasPath;
            })) {
            return nullptr;
        }
        return text.c_str();
    }
    WorldLock lock;
    const char *path = state().ready.load() && s.document != nullptr ? s.document->getFilePath() : nullptr;
    if (path == nullptr) {
        return nullptr;
    }
    // The path is copied so that the returned pointer does not hang on the document's own string
    // once the lock is gone.
    s.documentPathText = path;
    return s.documentPathText.c_str();
}

bool appIsRenderFlag(GLES2RenderFlag flag) {
    if (fromWindow()) {
        const int index = static_cast<int>(flag);
        // The range test comes before the shift, since a shift by a negative count or by 32 or
        // more is undefined for a 32-bit int. Flag 5 tests the mask 32.
        return state().ready.load() && index >= 0 && index < 32 &&
               readShown([flag, index](ShownState &v) {
                   // Flags that are always on answer true whatever the published mask holds.
                   return v.hasRenderer &&
                          (GameAppBPRenderer::IsAlwaysOnFlag(flag) || (v.renderFlags.value & (1 << index)) != 0);
               });
    }
    GameAppBPRenderer *renderer = state().renderer;
    return state().ready.load() && renderer != nullptr && renderer->isRenderFlag(flag);
}

void appSetAutoRotateCamera(bool on) {
    if (fromWindow()) {
        // The new value is shown only once the queue has taken the call. A refused call leaves the
        // old value in place, so the window does not show a change that will not come.
        if (queueCall(appSetAutoRotateCamera, on)) {
            readShown([on](ShownState &v) {
                ask(v.autoRotate, on);
                return 0;
            });
        }
        return;
    }
    WorldLock lock;
    if (GameAppBPRenderer *renderer = state().renderer) {
        renderer->setAutoRotate(on);
    }
}

// Both threads end in a queued ViewTypeRequest; they differ in where the default view type is
// read, from the published record or from the renderer.
void appResetCameraView() {
    ViewTypeRequest request;
    if (fromWindow()) {
        request.viewType = readShown([](ShownState &v) { return v.defaultViewType; });
        if (queueRequest(request)) {
            readShown([](ShownState &v) {
                // When the default view is already shown, neither the view type nor Hand is
                // touched, so a Hand the player set by himself stays shown.
                if (v.hasRenderer && v.viewType.value != v.defaultViewType) {
                    ask(v.viewType, v.defaultViewType);
                    ask(v.touchMoveMode, v.defaultViewType == GLES2ViewType::kTop);
                }
                return 0;
            });
        }
        return;
    }
    {
        // The lock covers only the reading of the default and is released before the request is
        // queued.
        WorldLock lock;
        GameAppBPRenderer *renderer = state().renderer;
        request.viewType = renderer != nullptr ? renderer->getDefaultViewType() : GLES2ViewType::kOverview;
    }
    queueRequest(request);
}

// The view is not changed on the spot: after the target has been settled, the drawing thread also
// queues a request. That is why a live camera target must be in place before the request goes out.
void setViewType(GLES2ViewType viewType) {
    if (fromWindow()) {
        queueCall(setViewType, viewType);
        return;
    }
    WorldLock lock;
    if (!state().ready.load() || state().renderer == nullptr || getWorld() == nullptr) {
        return;
    }
    GameAppBPRenderer *renderer = state().renderer;
    const GameAppIFRequest request = ViewTypeRequest{viewType};
    // This is a range test on the enum, so it relies on the chase views lying next to each other
    // from kFrontChase to kChase.
    if (viewType >= GLES2ViewType::kFrontChase && viewType <= GLES2ViewType::kChase) {
        // The followed train is the camera-target node.
        if (GameAppTrainNode *current = GameAppTrainNode::getCurrentTrain()) {
            if (BPRailwayTrain *lead = current->getLeadTrain()) {
                GLES2Node::setCameraTargetNode(lead);
            }
        }
        // A chase view needs something to follow. An older target that is still live will do when
        // there is no current train; with none at all the default view is asked for instead.
        if (GLES2Object::isLiveObject(GLES2Node::getCameraTargetNode())) {
            queueRequest(request);
        } else {
            appResetCameraView();
        }
    } else {
        queueRequest(request);
    }
    // Outside editing no terrain tool stays in hand (a capture's frames are
    // drawn outside edit mode, but the player is still editing).
    if (renderer->isGLVersionAtLeast3() && !renderer->isEditMode() && !renderer->isScreenshotEditModeOwed()) {
        appSetEditTerrainMode(0);
    }
}

bool appCanUndo() {
    if (fromWindow()) {
        // The step counts include what the window has asked for and the drawing thread has not yet
        // done, so the button state follows each click at once.
        return appIsEditMode() && readShown([](ShownState &v) { return v.undoSteps.value > 0; });
    }
    WorldLock lock;
    GameAppDocument *document = documentState().document;
    return appIsEditMode() && document != nullptr && document->canUndo();
}

bool appCanRedo() {
    if (fromWindow()) {
        return appIsEditMode() && readShown([](ShownState &v) { return v.redoSteps.value > 0; });
    }
    WorldLock lock;
    GameAppDocument *document = documentState().document;
    return appIsEditMode() && document != nullptr && document->canRedo();
}

GLES2Node *appGetSelectedNode() {
    if (fromWindow()) {
        return state().ready.load() ? readShown([](ShownState &v) { return v.hasRenderer ? v.selected : nullptr; })
                                    : nullptr;
    }
    WorldLock lock;
    GameAppBPRenderer *renderer = state().renderer;
    return state().ready.load() && renderer != nullptr ? renderer->getSelectedNode() : nullptr;
}

float appGetZoomScale() {
    if (fromWindow()) {
        // 1 is the answer whenever there is no renderer to ask, so callers can multiply by it
        // without a test.
        return state().ready.load() ? readShown([](ShownState &v) { return v.hasRenderer ? v.zoom.value : 1.0f; })
                                    : 1.0f;
    }
    WorldLock lock;
    GameAppBPRenderer *renderer = state().renderer;
    return state().ready.load() && renderer != nullptr ? renderer->getCameraZoom() : 1.0f;
}

void appSetZoomScale(float scale) {
    if (fromWindow()) {
        if (state().ready.load() && queueCall(appSetZoomScale, scale)) {
            readShown([scale](ShownState &v) {
                // The shown zoom is held between 0.5 and 4, so an ask for 6 shows 4 at once. The
                // queued call still carries the 6 to setCameraZoom, and the renderer's own value
                // replaces the shown one when settle allows it.
                ask(v.zoom, std::clamp(scale, 0.5f, 4.0f));
                return 0;
            });
        }
        return;
    }
    WorldLock lock;
    if (GameAppBPRenderer *renderer = state().renderer; renderer != nullptr && state().ready.load()) {
        renderer->setCameraZoom(scale);
    }
}

// From the window, true means that the published selection looked scalable and the call was
// queued. The drawing thread makes the same tests again on the live node, as the selection may
// have changed by then.
bool appScaleSelectedNode(float step) {
    if (fromWindow()) {
        const bool scalable = state().ready.load() && readShown([](ShownState &v) {
                                  return v.hasRenderer && v.editMode.value && v.selected != nullptr &&
                                         v.selectedSelectable;
                              });
        return scalable && queueCall(appScaleSelectedNode, step);
    }
    WorldLock lock;
    GameAppBPRenderer *renderer = state().renderer;
    if (!state().ready.load() || renderer == nullptr || !renderer->isEditMode()) {
        return false;
    }
    GLES2Node *node = renderer->getSelectedNode();
    if (node == nullptr || !node->isSelectable()) {
        return false;
    }
    node->scaleBy(step);
    // The step is noted only after it has been applied, and the early returns above keep refused
    // steps out of that note.
    appNoteWheelScale(node, step);
    return true;
}

namespace {

// The terrain tool once Hand is set: Move (1) on the Terrain tab and none
// elsewhere, except that Hand going off gives back the tool it found, unless
// the player picked another meanwhile. `remembered` keeps that tool.
int terrainToolAfterHand(bool on, bool was, bool terrainTab, int tool, int &remembered) {
    constexpr int kMove = 1;
    // Only the change from off to on stores the tool. A second "on" would find Move in hand and
    // overwrite the tool that is to come back.
    if (on && !was) {
        remembered = terrainTab ? tool : 0;
    }
    int mode = terrainTab ? kMove : 0;
    if (!on && was && terrainTab) {
        // A tool above Move that is in hand now wins over the remembered one, and Move is the
        // fallback. With tool 3 in hand, Hand on stores 3 and gives 1; Hand off then finds 1 and
        // gives back 3. Had the player picked 2 meanwhile, Hand off would keep 2.
        mode = tool > kMove ? tool : remembered > kMove ? remembered : kMove;
    }
    // The memory is cleared only after it has been used above, so an old tool cannot come back at
    // a later Hand off.
    if (!on) {
        remembered = 0;
    }
    return mode;
}

} // namespace

bool appIsTouchMoveMode() {
    if (fromWindow()) {
        return state().ready.load() && readShown([](ShownState &v) { return v.hasRenderer && v.touchMoveMode.value; });
    }
    WorldLock lock;
    GameAppBPRenderer *renderer = state().renderer;
    return state().ready.load() && renderer != nullptr && renderer->isTouchMoveMode();
}

void appSetTouchMoveMode(bool on) {
    if (fromWindow()) {
        if (state().ready.load() && queueCall(appSetTouchMoveMode, on)) {
            readShown([on](ShownState &v) {
                // The old state must be read before ask overwrites it, since terrainToolAfterHand
                // works from the change and not from the new state alone.
                const bool was = v.touchMoveMode.value;
                ask(v.touchMoveMode, on);
                if (v.hasTerrain) {
                    const bool terrainTab = v.editMode.value && v.editTab.value == GameAppEditTab::kTerrain;
                    // The window works out the tool with the same function as the drawing thread
                    // but with a memory of its own in the published record, so the two sides do
                    // not disturb each other's remembered tool.
                    const int mode = terrainToolAfterHand(on, was, terrainTab, v.terrainEditMode.value,
                                                          v.terrainToolBeforeHand);
                    ask(v.terrainEditMode, mode);
                }
                return 0;
            });
        }
        return;
    }
    WorldLock lock;
    if (GameAppBPRenderer *renderer = state().renderer; renderer != nullptr && state().ready.load()) {
        // As on the window's side, the old state is taken before the renderer is switched.
        const bool was = renderer->isTouchMoveMode();
        renderer->setTouchMoveMode(on);
        // While Hand is on a drag pans on the Terrain tab too; the tool the
        // player had comes back when it goes off.
        if (renderer->isGLVersionAtLeast3()) {
            GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
            // The tool is the one last requested from the terrain; without a terrain node it
            // counts as 0, which is no tool to remember.
            const int tool = terrain != nullptr ? terrain->getRequestedEditMode() : 0;
            const bool terrainTab = renderer->isEditMode() && renderer->getEditTab() == GameAppEditTab::kTerrain;
            appSetEditTerrainMode(
                terrainToolAfterHand(on, was, terrainTab, tool, editingState().terrainToolBeforeHand));
        }
    }
}

int appGetDisplayQuality() {
    if (fromWindow()) {
        return state().ready.load() ? readShown([](ShownState &v) { return v.hasRenderer ? v.displayQuality.value : 1; })
                                    : 1;
    }
    WorldLock lock;
    GameAppBPRenderer *renderer = state().renderer;
    return state().ready.load() && renderer != nullptr ? renderer->getDisplayQuality() : 1;
}

void appSetDisplayQuality(int quality) {
    if (fromWindow()) {
        if (state().ready.load() && queueCall(appSetDisplayQuality, quality)) {
            readShown([quality](ShownState &v) {
                // The asked number is shown as it is, without a range check here; the renderer's
                // value takes its place once the request has been taken in.
                ask(v.displayQuality, quality);
                return 0;
            });
        }
        return;
    }
    WorldLock lock;
    if (GameAppBPRenderer *renderer = state().renderer; renderer != nullptr && state().ready.load()) {
        renderer->setDisplayQuality(quality);
    }
}

double appGetLightParameter(int index) {
    // The index is used directly on the published light array, so it must be tested first. Valid
    // indexes are 0 to 4, and anything else reads 0.0.
    if (!state().ready.load() || index < 0 || index > 4) {
        return 0.0;
    }
    if (fromWindow()) {
        return readShown([index](ShownState &v) { return v.light[index].value; });
    }
    return GLES2LightNode::getMainLightParameter(index);
}

// This runs at once on the calling thread, with no queue and no world lock. Mode 0 gives size 18
// and the normal layout; every other mode gives 14 and the compact one.
void appSetHudFontMode(int mode) {
    gameState().hudFontSize.store(mode == 0 ? 18 : 14);
    GameApp2DView::SetCompactLayout(mode != 0);
}

int appGetHudFontSize() { return gameState().hudFontSize.load(); }

void appSetScreenScale(float scale) {
    // Zero, negative and NaN scales are ignored and the former scale stays. The overlay margin is
    // multiplied by this scale, so a zero would wipe it out.
    if (scale > 0.0f) {
        GLES2Renderer::SetScreenScale(scale);
    }
}

// No value is published for this at the call, so the window has nothing to show ahead of the
// drawing thread.
void appSetFollowCamera(bool on) {
    if (fromWindow()) {
        queueCall(appSetFollowCamera, on);
        return;
    }
    WorldLock lock;
    if (GameAppBPRenderer *renderer = state().renderer) {
        renderer->setFollowCamera(on);
    }
}

void appChangeView() {
    if (fromWindow()) {
        if (state().ready.load() && queueCall(appChangeView)) {
            // A change of camera sets Hand as the new view type does: on in
            // the edit area's second view, off in every other.
            readShown([](ShownState &v) {
                if (!v.hasRenderer) {
                    return 0;
                }
                // In editing the button goes back and forth between the top view and the default
                // one, so the window can tell the outcome beforehand and shows it.
                if (v.editMode.value) {
                    const GLES2ViewType next =
                        v.viewType.value == GLES2ViewType::kTop ? v.defaultViewType : GLES2ViewType::kTop;
                    ask(v.viewType, next);
                    ask(v.touchMoveMode, next == GLES2ViewType::kTop);
                } else if (v.viewCanChange) {
                    // In play the next view depends on the renderer's list, which the window does
                    // not read, so only Hand going off is shown ahead.
                    ask(v.touchMoveMode, false);
                }
                return 0;
            });
        }
        return;
    }
    WorldLock lock;
    GameAppBPRenderer *renderer = state().renderer;
    if (!state().ready.load() || renderer == nullptr) {
        return;
    }
    GLES2ViewType current = renderer->getViewType();
    // A target that is still live is kept. Otherwise the first lead train takes its place before
    // the view types are listed, so that stepping to a chase view has something to follow.
    if (!GLES2Object::isLiveObject(GLES2Node::getCameraTargetNode())) {
        std::vector<BPRailwayTrain *> leads;
        BPRailwayTrain::collectLeadTrains(leads);
        if (!leads.empty() && GLES2Object::isLiveObject(leads[0])) {
            GLES2Node::setCameraTargetNode(leads[0]);
        }
    }
    std::vector<GLES2ViewType> types;
    renderer->getViewTypeList(types);
    // If the present view is no longer on offer, the step is counted from the default view.
    if (!renderer->isViewTypeAvailable(current)) {
        current = renderer->getDefaultViewType();
    }
    GLES2ViewType next = current;
    const auto found = std::find(types.begin(), types.end(), current);
    // With fewer than two types, or a current one that is not in the list, next stays equal to
    // current. After the last type the step wraps to the first: in a list of A, B and C, C leads
    // to A.
    if (types.size() >= 2 && found != types.end()) {
        next = (found + 1 == types.end()) ? types.front() : *(found + 1);
    }
    if (next != current) {
        setViewType(next);
    }
}


// ---- save and thumbnail paths ----

const char *appGetSaveFilePath(const char *folder) {
    // The result points into the shared saveFilePath and lasts until the next call. It is never
    // null; without a document it is an empty string, so callers must test for that.
    DocumentState &s = documentState();
    std::string shownPath;
    bool shownHasPath = false;
    bool shownReadInPart = false;
    const bool window = fromWindow();
    if (window) {
        // Path and read-in-part mark are copied under one hold of the record's lock, so they
        // describe the same document.
        shownHasPath = readShown([&shownPath, &shownReadInPart](ShownState &v) {
            shownPath = v.path;
            shownReadInPart = v.pathReadInPart;
            return v.hasPath;
        });
    }
    // The window has its copies already and passes false here; on any other thread the lock is
    // asked for, because the live document is read below.
    WorldLock lock(!window);
    s.saveFilePath.clear();
    if (s.document == nullptr) {
        return s.saveFilePath.c_str();
    }
    const std::string dir = folder != nullptr ? folder : "";
    const char *current = window ? (shownHasPath ? shownPath.c_str() : nullptr) : s.document->getFilePath();
    const std::string stamp = StringUtil::GetTimeStampString();
    // A document that has no path yet gets a fresh name made from the time stamp.
    if (current == nullptr) {
        s.saveFilePath = dir + "/untitled_" + stamp + ".tpe";
        return s.saveFilePath.c_str();
    }
    const std::string path = current;
    // A layout read only in part is saved beside its file, never over it.
    const bool readInPart = window ? shownReadInPart : s.readInPartPath == path;
    // The document keeps its own path when it was read in full and either no folder was given or
    // it already lies in that folder. In every other case a stamped copy name is built below.
    if (!readInPart && (dir.empty() || isInFolder(path, dir))) {
        s.saveFilePath = path;
        return s.saveFilePath.c_str();
    }
    // Only the last part of the path is kept, and then only its last extension is cut:
    // "/maps/loop.v2.tpe" gives "loop.v2". A path without a slash is taken whole.
    std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) {
        name.resize(dot);
    }
    // Without a folder, the copy of a layout read in part goes beside its file.
    const size_t slash = path.find_last_of('/');
    // The part taken from the path includes its slash. A bare file name gives an empty folder, and
    // the test below leaves it empty, since adding a slash would turn it into the root folder.
    s.saveFilePath = !dir.empty() ? dir : path.substr(0, slash == std::string::npos ? 0 : slash + 1);
    if (!s.saveFilePath.empty() && s.saveFilePath.back() != '/') {
        s.saveFilePath += '/';
    }
    // The stamp changes once a second: a second copy within it takes a
    // number rather than the first one's place.
    const std::string base = s.saveFilePath + name + "_" + stamp;
    s.saveFilePath = base + ".tpe";
    // The plain stamped name is tried first, then numbers from 2 up to 999. If "loop_" plus the
    // stamp is taken, the next try ends in "_2.tpe".
    for (int n = 2; access(s.saveFilePath.c_str(), F_OK) == 0 && n < 1000; n++) {
        s.saveFilePath = base + "_" + std::to_string(n) + ".tpe";
    }
    return s.saveFilePath.c_str();
}

// A null path asks for the current document's thumbnail. The result points into the shared
// thumbnailPath, which the next call overwrites, and it is null when no path could be found or
// built.
const char *appGetThumbnailPath(const char *path, bool createFolder) {
    DocumentState &s = documentState();
    std::string shownPath;
    const bool window = fromWindow();
    if (window && path == nullptr && readShown([&shownPath](ShownState &v) {
            shownPath = v.path;
            return v.hasPath;
        })) {
        // shownPath is declared at function level because path points into it until the thumbnail
        // path has been built.
        path = shownPath.c_str();
    }
    WorldLock lock(!window);
    if (path == nullptr && !window) {
        path = s.document != nullptr ? s.document->getFilePath() : nullptr;
    }
    s.thumbnailPath.clear();
    if (path == nullptr) {
        return nullptr;
    }
    GameAppDocument::GetThumbnailPath(s.thumbnailPath, path, createFolder);
    return s.thumbnailPath.empty() ? nullptr : s.thumbnailPath.c_str();
}

bool appSaveThumbnail(const char *documentPath, bool removeOld, double delay) {
    return appQueueSaveThumbnail(documentPath, removeOld, delay) != 0;
}

// The answer is the ticket of the queued image, or 0 when none was queued. appSaveThumbnail
// reduces this to a bool for callers that do not follow the ticket.
int appQueueSaveThumbnail(const char *documentPath, bool removeOld, double delay) {
    if (!state().ready.load() || documentPath == nullptr) {
        return 0;
    }
    const char *sample = appGetSampleDirPath();
    // Documents in the sample folder get no thumbnail written. If the sample folder is not known,
    // nothing is written either, because a sample could not be told from the player's own file.
    if (sample == nullptr || sample[0] == '\0' || isInFolder(documentPath, sample)) {
        return 0;
    }
    std::string thumbnail;
    GameAppDocument::GetThumbnailPath(thumbnail, documentPath, true);
    if (thumbnail.empty()) {
        return 0;
    }
    if (removeOld) {
        CFileUtil::RemoveFile(thumbnail.c_str());
    }
    // An existing thumbnail is kept and the answer is 0. This also holds after removeOld when the
    // old file could not be removed, so 0 can mean that a picture is already there.
    if (CFileUtil::IsExistFile(thumbnail.c_str())) {
        return 0;
    }
    return appQueueScreenImage(256, 256, thumbnail.c_str(), delay);
}


} // namespace GameAppIF
