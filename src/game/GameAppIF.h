// The flat facade through which the shell drives the whole game: life cycle,
// one update and one draw per frame, the request queue the update drains,
// the event hook and the process-wide game state. Every function that reads
// or changes the document, the world or the renderer from the main thread
// runs inside the world lock (GameAppIF::WorldLock); functions that only queue
// a request take only the queue lock.
#pragma once

#include "platform/GLKMath.h"

#include <cstdint>
#include <string>
#include <vector>

class GameAppBPRenderer;
class GameAppBPWorld;
class GameAppBPWorldScene;
class GameAppDocument;
class GameAppIFRequest;
class GameAppSwitchNode;
class GameAppVTFTerrainNode;
class GLES2Node;

// The hook the shell installs: (event code, node or null, data or null).
typedef int (*GameAppIFEventCallback)(unsigned int code, GLES2Node *node, void *data);

// A game event's value and text (posted by the games, read by the shell), and
// the in/out record of the game controls.
struct GameAppIFGameInfo {
    int value = 0;
    std::string text;
};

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
    ~WorldLock() { unlockWorld(); }
    WorldLock(const WorldLock &) = delete;
    WorldLock &operator=(const WorldLock &) = delete;
};

// ---- life cycle and frame ----
GameAppDocument *getDocument(); // get or create
GameAppBPWorld *getWorld();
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

void appSetStartupDocument(const char *path);
const char *appGetDefaultDocumentPath();
const char *appGetSampleDirPath();

void appSetEventCallback(GameAppIFEventCallback callback);
int appNotifyEvent(unsigned int code, GLES2Node *node, void *data);
void appPostGameInfo(int code, const GameAppIFGameInfo *info);
int appGetGameInfo(GameAppIFGameInfo *info);
void appClearGameInfo();
// The engine's global callback: raises event 8 with the ratio done / total.
void progressCallback(void *node, float done, float total);

void appSetPause(bool pause);
bool appIsPaused();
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
void runPostLoadAction(bool nodesPending);
void setPostLoadAction(int action, int viewType, int editFlag, double delay);
void queueNightLight(bool night, bool keepModified);

bool appNewDocument(bool queue);
bool appOpenDocument(const char *path, bool queue);
bool appReopenDocument(bool queue);
bool appSaveDocument(const char *path, bool queue);
// A queued save with a ticket (0 when refused); the result of the ticket is
// 0 while pending, 1 when saved, -1 when the save failed or was dropped.
int appQueueSaveDocument(const char *path);
int appGetSaveDocumentResult(int ticket);
bool appUndo();
bool appRedo();
bool appSetEditMode(bool on, bool queue);
bool appToggleEditMode();
void appSetEditTab(int tab, bool queue);
bool appSaveDocumentCopy(const char *path);
bool appRestoreDocument(int viewType, int editFlag, int modifiedFlag, const char *path, const char *path2);
bool appSaveScreenImage(int width, int height, const char *path, double delay);
bool appSetDefaultShader(int shaderId);
bool appUpdateViewSize(bool flag, float width, float height);
bool appSetRenderFlags(const bool *flags, int count);
bool appSetRenderFlag(int index, bool on);
bool appSetLightParameter(int index, float value);
bool appMouseDown(GLKVector2 viewSize, const std::vector<GLKVector2> &points);
bool appMouseDragged(GLKVector2 viewSize, const std::vector<GLKVector2> &points);
bool appMouseUp(GLKVector2 viewSize, const std::vector<GLKVector2> &points);

// ---- queries, views, trains and game control ----
bool appIsEditMode();
int appGetEditTab();
bool appIsDocumentModified();
const char *appGetDocumentFilePath();
bool appIsRenderFlag(int index);
void appSetAutoRotateCamera(bool on);
void appResetCameraView();
void setViewType(int viewType);
void appSetTrainsActive(bool on);
bool isQueuedGameControl(int code);
bool appGameControlValue(int code, float value);
bool appGameControl(int code, GameAppIFGameControlRecord *record);
bool queueGameControlValue(int code, float value, float value2, double delay);
bool runGameControlValue(int code, float value, float value2);
// Runs a game control at once; codes 0 and 1 need the overlay views and do
// nothing yet.
bool appGameControlCommand(int code, GameAppIFGameControlRecord *record);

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
void appSetFollowCamera(bool on);
void appChangeView();
// Which free end of the track piece under the pointer is meant: 0 none,
// 1 end 0, 2 end 1 (takes the world lock).
int appHitTestFreeTrackEnd(GLKVector2 viewSize, const std::vector<GLKVector2> &points);
bool appUserControl(int code, float *value);

// The save path offered for the document in a folder; a static string,
// empty without a document.
const char *appGetSaveFilePath(const char *folder);
const char *appGetThumbnailPath(const char *path, bool createFolder);
bool appSaveThumbnail(const char *documentPath, bool removeOld, double delay);

// ---- editing (each takes the world lock) ----
// Makes the node selectable, places it in front of the camera when asked
// (turning the shared placement angle), queues it into the world, selects it
// and marks the document modified.
bool placeNewItem(GLES2Node *node, bool place);
float getPlacementAngle();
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

// The game sounds: ids 0 to 19, each with its own source made on first use.
bool appPlaySound(int id, const GLKVector3 *position);
// Sees every call of appPlaySound before it plays (tests count the sounds);
// null removes it.
typedef void (*GameAppIFSoundHook)(int id, const GLKVector3 *position);
void setSoundHook(GameAppIFSoundHook hook);
bool appPlayButtonSound();
void releaseSoundSources();

} // namespace GameAppIF
