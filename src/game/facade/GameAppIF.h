// The flat facade through which the shell drives the whole game: life cycle,
// one update and one draw per frame, the request queue the update drains,
// the event hook and the process-wide game state.
//
// Threads. The drawing thread runs the frames and holds the world lock
// (GameAppIF::WorldLock) for the whole of each update and draw. The window's
// thread never waits on a frame: called from any thread that neither runs the
// frames nor holds the world lock, every function below that changes the
// world, the document or the renderer is queued (request 23 carries the calls
// that have no request of their own) and runs on the drawing thread at the
// start of its next update, in the order made; the queue flag of the run-now
// variants is then ignored. What such a thread asks for (edit mode and tab,
// touch-move mode, display quality, render flags, zoom, terrain tool and
// brush, light parameters) shows in its own reads at once. Its queries read a
// record the drawing thread publishes after every update (under a lock of its
// own, held only to copy): modes, tabs, the selection and its kind, copy and
// undo state, the modified flag, the document path, the consist count, the
// current train's speeds, the terrain's tool, brush and textures. Results of
// queued calls are what the published record lets the window foresee (edit mode, a selection of
// the right kind, a terrain); pointer presses are picked, and their button
// sound played, on the drawing thread.
//
// Still under the world lock from the window's thread, each short but waiting
// for the frame in progress, because the caller needs an answer only the
// world has: appExportSelectedItem (the selected item's bytes for a file),
// appImportItem with an out node, appHitTestFreeTrackEnd (a pick whose end
// decides the caller's next step; no event handler calls it), the negative
// game-control codes (they answer in the record), appGetVTFTerrainNode,
// appSetEditTerrainTextureFile, placeNewItem and getPlacementAngle (no caller
// on the window's side), and queueNightLight when it marks the document modified.
//
// Called on the thread that runs the frames (the drawing thread, or a test
// that runs them itself), every function works on the world at once, as
// before, taking the world lock (re-entrant) where it reads or changes it.
#pragma once

#include "game/base/GameAppIFCodes.h"
#include "game/base/GameAppIFServices.h"
#include "platform/GLKMath.h"
#include "render/GLES2RenderIds.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class GameAppBPRenderer;
class GameAppBPWorld;
class GameAppBPWorldScene;
class GameAppDocument;
class GameAppIFRequest;
class GameAppSwitchNode;
class GameAppTrackNode;
class GameAppVTFTerrainNode;
class GLES2Node;

// The hook the shell installs: (event code, node or null, data or null).
typedef int (*GameAppIFEventCallback)(unsigned int code, GLES2Node *node, void *data);

// The in/out record of the game controls.
struct GameAppIFGameControlRecord {
    float value = 0.0f;
    float value2 = 0.0f;
    std::string text;
};

namespace GameAppIF {

// ---- the world lock (re-entrant per thread) ----
void lockWorld();
void unlockWorld();
// Holds the world lock for its scope.
class WorldLock {
public:
    WorldLock() { lockWorld(); }
    // Takes the lock only when asked.
    explicit WorldLock(bool take) : _held(take) {
        if (_held) {
            lockWorld();
        }
    }
    ~WorldLock() {
        if (_held) {
            unlockWorld();
        }
    }
    WorldLock(const WorldLock &) = delete;
    WorldLock &operator=(const WorldLock &) = delete;

private:
    bool _held = true;
};

// ---- life cycle and frame ----
GameAppBPWorldScene *getWorldScene();
GameAppBPRenderer *getRenderer();

bool appIsSetupGL();
void appSetupGL();
void appTearDownGL();
void appSetupRenderer(float width, float height);
void appUpdateGL(float width, float height);
void appDrawGL();
void setupGLWorker();
void tearDownGLWorker();
void createRenderer();

// The layout the first update after set-up opens; the ticket (0 for a null or
// missing path) is answered as appGetOpenDocumentResult's.
int appSetStartupDocument(const char *path);
const char *appGetDefaultDocumentPath();
const char *appGetSampleDirPath();

void appSetEventCallback(GameAppIFEventCallback callback);
int appGetGameInfo(GameAppIFGameInfo *info);
void appClearGameInfo();
// The engine's global callback: raises kEventProgress with the ratio done / total.
void progressCallback(void *node, float done, float total);

void appSetPause(bool pause);
uint64_t appGetFrameCount();

// The pending mouse-wheel gesture: one undo snapshot 0.5 s after its last step.
void appNoteWheelScale(GLES2Node *node, float step);
void commitWheelScale();

// ---- request queue ----
bool addRequestQueue(const GameAppIFRequest &request, double delay);
void executeRequestQueue();
bool executeRequest(const GameAppIFRequest &request);
bool isValidRequest(const GameAppIFRequest &request);
void clearRequestQueue();
// What a frame finishes once a layout has settled: the nodes that waited for
// their set-up are set up and the action's delay has passed.
enum class PostLoadAction : int {
    kNone = 0,
    kNewDocument = 1, // clears the modified flag
    kOpened = 2,      // places the consists, clears the flag, starts the trains
    kSaved = 3,       // nothing more: the save cleared the flag
    kEditMode = 4,    // nothing more
    kHistoryStep = 5, // an undo or redo: nothing more
    kRestored = 6,    // starts the trains outside edit mode and takes the armed view
};
void setPostLoadAction(PostLoadAction action, GLES2ViewType viewType, int editFlag, double delay);

bool appNewDocument(bool queue);
bool appOpenDocument(const char *path, bool queue);
bool appReopenDocument(bool queue);
bool appSaveDocument(const char *path, bool queue);
// A queued save with a ticket (0 when refused); the result of the ticket is
// 0 while pending, 1 when saved, -1 when the save failed or was dropped.
int appQueueSaveDocument(const char *path);
int appGetSaveDocumentResult(int ticket);
// A queued open with a ticket (0 when refused); the result of the ticket is
// 0 while pending, 1 when the layout opened, 2 when it opened with parts of
// the file left out that could not be read, -1 when the engine refused the
// file (damaged, unreadable, gone) or dropped the request. A refused file
// leaves the layout, its path and its modified flag as they were. A layout
// opened in part is saved to a new file (appGetSaveFilePath), never over its
// own, until it has been written whole. With `editMode`, the layout the
// open takes is shown in that mode, set in the same request, so its first
// picture is drawn in it; an open that does not take its file leaves the mode
// as it was.
int appQueueOpenDocument(const char *path, std::optional<bool> editMode = std::nullopt);
int appGetOpenDocumentResult(int ticket);
// How many items of its file the last open that took it left out, as they
// could not be read.
int appGetOpenSkippedItemCount();
// A queued new layout with a ticket (0 when refused); the result of the
// ticket is 0 while pending, 1 once the new layout replaced the old one, -1
// when it was dropped. The window names no path from the moment it asks.
int appQueueNewDocument();
int appGetNewDocumentResult(int ticket);
// True once a frame has drawn the layout that the last new or opened
// document put in the world's place (the picture shown until then is the
// layout before it): what the window names and offers changes with it.
bool appIsLayoutDrawn();
// The requests queued so far, and whether a frame has drawn the world with
// the first `count` of them taken in: what the window shows of a change it
// queued (a mode, an area) comes with the picture of it.
uint64_t appGetRequestCount();
bool appIsRequestDrawn(uint64_t count);
bool appUndo();
bool appRedo();
bool appSetEditMode(bool on, bool queue);
bool appToggleEditMode();
void appSetEditTab(GameAppEditTab tab, bool queue);
bool appSaveDocumentCopy(const char *path);
bool appRestoreDocument(GLES2ViewType viewType, int editFlag, int modifiedFlag, const char *path, const char *path2);
bool appSaveScreenImage(int width, int height, const char *path, double delay);
// The same with a ticket (0 when refused): 0 pending, 1 written, -1 failed
// or dropped.
int appQueueScreenImage(int width, int height, const char *path, double delay);
int appGetScreenImageResult(int ticket);
bool appSetDefaultShader(GLES2ShaderId shaderId);
bool appUpdateViewSize(bool flag, float width, float height);
bool appSetRenderFlags(const bool *flags, int count);
bool appSetRenderFlag(GLES2RenderFlag flag, bool on);
bool appSetLightParameter(int index, float value);
bool appMouseDown(GLKVector2 viewSize, const std::vector<GLKVector2> &points);
bool appMouseDragged(GLKVector2 viewSize, const std::vector<GLKVector2> &points);
bool appMouseUp(GLKVector2 viewSize, const std::vector<GLKVector2> &points);
// The pointer moved over the view with no button down: the terrain's brush
// ring follows it on the ground under it. Only the latest move is taken.
bool appMouseMoved(GLKVector2 viewSize, const std::vector<GLKVector2> &points);

// ---- queries, views, trains and game control ----
bool appIsEditMode();
GameAppEditTab appGetEditTab();
bool appIsDocumentModified();
// The layout shown was read only in part from its file: a save writes it to
// a new file even when nothing was changed since.
bool appIsDocumentReadInPart();
// Grows with every change that marks the layout modified.
uint64_t appGetDocumentChangeCount();
// The current train's speed ratio (0 to 1), or -1 when there is none.
float appGetCurrentTrainSpeedRatio();
const char *appGetDocumentFilePath();
// The file at path is gone: when it is the open layout's, the layout stays
// as it is, untitled and modified, so that nothing shown is lost (queued;
// the window reads no path from then on).
bool appForgetDocumentFile(const char *path);
bool appIsRenderFlag(GLES2RenderFlag flag);
void appSetAutoRotateCamera(bool on);
void appResetCameraView();
void appSetTrainsActive(bool on);
bool isQueuedGameControl(GameAppGameControl code);
bool appGameControlValue(GameAppGameControl code, float value);
bool appGameControl(GameAppGameControl code, GameAppIFGameControlRecord *record);
bool queueGameControlValue(GameAppGameControl code, float value, float value2, double delay);
bool runGameControlValue(GameAppGameControl code, float value, float value2);
// Runs a game control at once. Negative codes report into the record (-200
// and -199 the ground and sky texture names, -99 and -98 their indexes,
// -100 and -96 the scene settings); 0 shows the game information, 1 sets the
// overlay margin, 2 to 4 start a lap race.
bool appGameControlCommand(GameAppGameControl code, GameAppIFGameControlRecord *record);

bool appCanUndo();
bool appCanRedo();
GLES2Node *appGetSelectedNode();
// Camera zoom: 1 while not set up; the setter keeps it within 0.5 .. 4.
float appGetZoomScale();
void appSetZoomScale(float scale);
// Scales the selected node by the wheel step in edit mode (takes the world lock).
bool appScaleSelectedNode(float step);
bool appIsTouchMoveMode();
void appSetTouchMoveMode(bool on);
int appGetDisplayQuality();
void appSetDisplayQuality(int quality);
double appGetLightParameter(int index);
// The overlay views' font cell size: 18 for mode 0, 14 for any other mode.
void appSetHudFontMode(int mode);
int appGetHudFontSize();
void appSetScreenScale(float scale);
void appChangeView();
// Which free end of the track piece under the pointer is meant: 0 none,
// 1 end 0, 2 end 1 (takes the world lock).
int appHitTestFreeTrackEnd(GLKVector2 viewSize, const std::vector<GLKVector2> &points);
bool appUserControl(GameAppUserControl code, float *value);

// The save path offered for the document in a folder; a static string,
// empty without a document.
const char *appGetSaveFilePath(const char *folder);
const char *appGetThumbnailPath(const char *path, bool createFolder);
bool appSaveThumbnail(const char *documentPath, bool removeOld, double delay);
// The thumbnail capture's ticket (appGetScreenImageResult), 0 when none is
// taken (a sample layout, a thumbnail that stays, no engine).
int appQueueSaveThumbnail(const char *documentPath, bool removeOld, double delay);

// ---- editing (each takes the world lock) ----
float getPlacementAngle();
// How many points the last placement's searches for room visited, all told.
size_t getPlacementPointsVisited();
bool appAddTrackItem(int pieceType);
bool appAddSwitchItem(int kind);
// The switch item of a kind 0, 1, 2, 100, 101, 102 with its branch pieces,
// not yet placed; null for other kinds.
GameAppSwitchNode *makeSwitchItem(int kind);
bool appAddTrainItem(int kind);
bool appAddStructureItem(int type);
bool appAddModelItem(int kind, const char *path);
bool appAddBlockItem();
// The structure of a structure command type 0..3 (house, building, tree,
// test shape), not yet placed; null for other types.
GLES2Node *makeStructureItem(int type);
bool appAddCharacterItem();
bool appAddTerrainItem();
bool appRemoveSelectedItem();
bool appClearEditTerrain();
bool appRotateSelectedItem();
bool appDuplicateSelectedItem();
// Whether Flip changes the selected item: an unjoined curve it can mirror.
bool appCanFlipSelectedItem();
bool appFlipSelectedItem(bool end);
bool appAddBridge();
bool appAddTrussBridge();
bool appAddTunnel();
// Steps the current bridge type 0..9 (after 9 comes 0).
bool appChangeBridgeKind();
void appFitTunnelsToTerrain();
int appGetSelectedItemKind();
bool appChangeGroundTexture(int *presetIndex);
bool appChangeSkyboxTexture();
void appSetEditTerrainMode(int mode);
int appGetEditTerrainMode();

// ---- the editable terrain (each does nothing, or answers 0, without one) ----
// The world's VTF terrain on GL 3 or later; null otherwise.
GameAppVTFTerrainNode *appGetVTFTerrainNode();
bool appIsVTFTerrainAvailable(float *version);
void appEditTerrainHeight(int code);
void appToggleEditTerrainWireFrame();
// Fits the terrain to the tracks (cut or fill) when any track exists.
void appAdjustEditTerrainTrack(bool cut);
const char *appGetEditTerrainTextureFile(int layer);
bool appChangeEditTerrainTexture(int layer);
float appGetEditTerrainBrushRadius();
float appGetEditTerrainHeightStep();
void appSetEditTerrainBrushRadius(float ratio);
void appSetEditTerrainHeightStep(float ratio);
bool appSetEditTerrainTextureFile(int layer, const char *file);

bool appCanCopy();
bool appCanPaste();
bool appCopy();
bool appCut();
bool appPaste();
bool appExportSelectedItem(std::string &out);
bool appImportItem(const std::string &bytes, GLES2Node **outNode);
// The window's import of an item file's bytes with a ticket (0 when refused at
// once); the ticket's result is 0 while pending, 1 when the item was added,
// -1 when the bytes hold no item the game reads or the request was dropped.
int appQueueImportItem(const std::string &bytes);
int appGetImportItemResult(int ticket);

// Sees every call of appPlaySound before it plays (tests count the sounds);
// null removes it.
typedef void (*GameAppIFSoundHook)(GameAppSound id, const GLKVector3 *position);
void setSoundHook(GameAppIFSoundHook hook);

// For tests and benchmarks only: runs inside every update, under the world
// lock, after the queued requests and before the publication (a slow frame
// on purpose); null removes it. Nothing in the game sets it.
typedef void (*GameAppIFFrameHook)();
void setFrameHook(GameAppIFFrameHook hook);
void releaseSoundSources();

// ==== Functions the game itself does not call (developer aids and the
// ==== facade's complete surface). Unless a comment says "any thread", each
// ==== one is for the drawing thread (or a caller inside the world lock): the
// ==== window's thread never calls them, since it never waits on a frame.

// ---- the set-up thread, the test scene and the no-ops ----
// The thread entry: detaches itself and runs the set-up worker. The set-up
// needs the GL context current on that thread.
void *threadMain(void *argument);
// Starts threadMain on a thread with default attributes; false when the
// thread could not be made.
bool startSetupThread();
// Five blocks hung from one static anchor bar, each by one joint:
// point-to-point, hinge, hinge, spring and slider, in that order. The nodes
// go through the world's add queue (any thread); false without a document.
bool appCreateTestScene();
int appGetTestValue(); // 0
void appNoOperation();
void appNoOperation(void *data);

// ---- track pieces and scenery by index ----
// A track piece of the factory's type 0..16, not placed and in no world (the
// caller owns it); null when not set up or for another type. Any thread.
GameAppTrackNode *appMakeTrackItem(int pieceType);
// In edit mode, with a selected track piece that has a free end: a new piece
// of the type, placed in front of the camera, deselected, with its end
// newEnd linked to end currentEnd of the selected piece. The link's result;
// from the window's thread, queued for the next frame (true when queued).
bool appAddLinkedTrackItem(int pieceType, int currentEnd, int newEnd);
// The ground or sky texture of that table index (an index outside the table
// changes nothing); false when not set up. From the window's thread, queued
// for the next frame.
bool appSetGroundTextureIndex(int index);
bool appSetSkyTextureIndex(int index);

// ---- camera, input and display ----
// Frames per second over the last second, the average over windows of more
// than 10 s, and the highest such average; 0 when not set up.
float appGetFrameRate();
float appGetAverageFrameRate();
float appGetMaxAverageFrameRate();
float appGetScreenScale(); // any thread
GLES2ViewType appGetViewType();
void appResetCamera();
void appApplyCamera();
// From the window's thread the camera calls below are queued for the next
// frame, and the two questions read what the drawing thread published.
// Pending user rotation in degrees, taken by the next frame.
void appAddUserRotateH(float degrees);
void appAddUserRotateV(float degrees);
bool appIsAutoRotateCamera();
// The key record: GLES2Renderer::kKeyCount 32-bit entries; null clears it.
void appSetKeyState(const int32_t *keys);
bool appIsMaterialEmission();
void appSetNeedsUpdateViewSize();
GLES2ShaderId appGetDefaultShader(); // the shader manager's default shader id; any thread
// The screenshot a capture request asks for (its width x height pixels),
// made by the next draw.
bool prepareCaptureDirect(const GameAppIFRequest &request);

// ---- auto-save and supported documents ----
// The path the next appAutoSave saves to; null or "" forgets it (any thread).
void appSetAutoSavePath(const char *path);
// When a path was set and the document is modified (read as
// appIsDocumentModified reads it): queues a save there, which the drawing
// thread writes at its next frame, and forgets the path. True when queued.
bool appAutoSave();
// Whether the file begins with a layout header of a version this system
// reads; it reads only the file (any thread).
bool appIsSupportedDocument(const char *path);

// ---- game control: the other forms ----
// Queues game control request 22 with the value, run after the delay (any thread).
bool appSetGameControlWithDelay(GameAppGameControl code, float value, double delay);
// Request 22 with the record's value and the second value (0 without one),
// after the delay (any thread).
bool queueGameControl(GameAppGameControl code, const GameAppIFGameControlRecord *record, const float *value2,
                      double delay);
// Run at once inside the world lock; from the window's thread the codes from
// 0 up are queued for the next frame instead (true only for the queued
// codes, as appGameControl answers). The second value, when given, goes into
// the record.
bool appGameControlNow(GameAppGameControl code, float value);
bool appGameControlNow2(GameAppGameControl code, float value, float value2);
bool appGameControlRecordNow(GameAppGameControl code, GameAppIFGameControlRecord *record, const float *value2);
// Runs at once; the caller holds the world lock (the drawing thread does).
bool appGameControlUnlocked(GameAppGameControl code, float value);
// Queued for the codes isQueuedGameControl names (any thread), else run at once.
bool appGameControlQueued(GameAppGameControl code, float value, float value2);
// Run at once: the record's text (out untouched when the code answers false),
// or its value as an integer (defaultValue when the code answers false).
bool appGameControlText(GameAppGameControl code, std::string &out);
int appGameControlInt(GameAppGameControl code, int defaultValue);

} // namespace GameAppIF
