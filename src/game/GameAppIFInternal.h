// What the facade's own files share: the process-wide state, the record
// published for the window, the window's queued calls and the helpers of the
// request queue. Only the GameAppIF*.cpp files include it.
#pragma once

#include "game/GameAppIF.h"
#include "game/GameAppIFRequest.h"

#include "core/CPthreadMutex.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class GameAppTrainNode;
class OpenALSource;

namespace GameAppIF {

// A value the window reads: the drawing thread copies it in after every
// update; a setter called from the window writes what it asked for at once and
// keeps it until the drawing thread has taken that request in.
template <class T> struct Shown {
    T value{};
    uint64_t askedSeq = 0; // the queue's request count when the window asked
};

// The record the drawing thread publishes for the window's thread (under its
// own lock, held only to copy): modes, tabs, counts, the current train, the
// selection, the document's flags and path.
struct ShownState {
    std::mutex lock;
    bool hasRenderer = false;
    bool hasWorld = false;
    Shown<bool> editMode;
    Shown<int> editTab;
    Shown<bool> touchMoveMode;
    Shown<bool> autoRotate;
    bool materialEmission = false;
    Shown<int> displayQuality{1, 0};
    Shown<int> renderFlags;
    Shown<float> zoom{1.0f, 0};
    Shown<int> terrainEditMode;
    // The terrain brush's width and height step (0 with no editable terrain).
    Shown<float> terrainBrushRadius;
    Shown<float> terrainHeightStep;
    Shown<double> light[5];
    int defaultViewType = 0;
    bool modified = false;
    // The steps undo and redo can take; settled by the history asks run.
    Shown<int> undoSteps;
    Shown<int> redoSteps;
    // The window's own: the pointer moved since its last press.
    bool pointerDragged = false;
    bool hasPath = false;
    std::string path;
    // The queue's request count when the window asked for a new layout: the
    // path shows none from then until that request is taken in.
    uint64_t pathAskedSeq = 0;
    GLES2Node *selected = nullptr; // the renderer's selection, compared only
    bool selectedSelectable = false;
    bool selectedIsTrackPiece = false;
    bool canCopy = false;
    int itemKind = -1;
    int consists = 0;
    float speed = 0.0f;
    float targetSpeed = 0.0f;
    float speedRatio = -1.0f; // the current train's, or -1 with none
    uint64_t changeCount = 0;
    bool hasTerrain = false;
    int terrainPreset = 0;
    bool hasTextureFile[4] = {};
    std::string textureFile[4];
};

// Everything the facade keeps for the process. Made on first use and never
// destroyed: the shell may still call in while the process exits.
struct FacadeState {
    GameAppDocument *document = nullptr; // lives until the process ends
    GameAppBPRenderer *renderer = nullptr; // owned; deleted by teardown
    std::atomic<bool> ready{false};
    CPthreadMutex worldLock{"GameAppIF world"};
    CPthreadMutex queueLock{"GameAppIF queue"};

    // Frame clock (drawing thread, under the world lock).
    double lastFrameTime = 0.0;
    std::atomic<bool> paused{false};
    std::atomic<uint64_t> frameCount{0};
    bool firstFrameDone = false;

    // Under the queue lock.
    std::string pendingOpenPath;
    int pendingOpenTicket = 0;
    std::vector<GameAppIFRequest> pendingRequests;
    std::vector<GameAppIFRequest> activeRequests;
    bool clearQueue = false;
    // The answers of ticketed opens, saves and captures: 0 pending, 1 done,
    // -1 refused, failed or dropped.
    std::map<int, int> ticketResults;
    int nextTicket = 0;

    // The pending wheel gesture (under the world lock); the node is compared,
    // never used.
    const GLES2Node *wheelNode = nullptr;
    float wheelStep = 1.0f;
    double wheelTime = 0.0;

    std::atomic<GameAppIFEventCallback> eventCallback{nullptr};
    std::mutex gameInfoLock;
    int gameInfoBits = 0;
    int gameInfoValue = 0;
    std::string gameInfoText;

    // The post-load action (under the world lock).
    int postLoadAction = 0;
    double postLoadStart = 0.0;
    double postLoadDelay = 0.0;
    int postLoadViewType = 0;
    int postLoadEditFlag = 0;

    // Texts handed back as C strings.
    std::string documentPathText;
    std::string defaultDocumentPath;
    bool defaultDocumentPathDone = false;
    std::string sampleDirPath;
    bool sampleDirPathDone = false;
    std::string saveFilePath;
    std::string thumbnailPath;

    // The game sounds' sources, one per id, made on first use (world lock).
    OpenALSource *sounds[20] = {};
    // The overlay views' font cell size.
    std::atomic<int> hudFontSize{18};
    // The game sounds' own lock: the window plays them without the world.
    std::mutex soundLock;
    // Folder texts computed once, under their own lock.
    std::mutex folderLock;

    // The thread that runs the frames; every other thread is the window's.
    std::atomic<std::thread::id> frameThread{};
    // Requests queued so far (under the queue lock), and how many of them
    // the last drain had taken in (drawing thread).
    std::atomic<uint64_t> requestSeq{0};
    // The number of the pointer's latest move over the view without a button.
    std::atomic<int> pointerHoverSeq{0};
    uint64_t takenSeq = 0;
    // The window's history asks (undo, redo, the release that ends an edit)
    // so far, and the last of them the drawing thread has run or dropped.
    std::atomic<uint64_t> historyAsked{0};
    uint64_t historyRun = 0;
    ShownState shown;
    // Selection events raised inside an update reach the hook after the
    // update has published, so that the window's refresh reads what they
    // announce (drawing thread only).
    bool inUpdate = false;
    struct HeldEvent {
        unsigned int code;
        GLES2Node *node;
    };
    HeldEvent heldEvents[16] = {};
    int heldEventCount = 0;
    // Scratch the publication reuses, so that it allocates nothing per frame.
    std::vector<GameAppTrainNode *> consistScratch;
    std::string textureScratch;
    // A test's stand-in for a slow frame, run inside the update's world lock.
    std::atomic<GameAppIF::GameAppIFFrameHook> frameHook{nullptr};
};

FacadeState &state();

// How deep this thread is inside the world lock.
extern thread_local int t_worldDepth;


// True on the window's thread: a thread that neither runs the frames nor
// holds the world lock. Such a caller queues what changes the world and reads
// the published record; the drawing thread (and a test that runs the frames
bool fromWindow();
void noteFrameThread();

// The window's ask: the value it asked for, shown until the request is taken in.
template <class T> void ask(Shown<T> &field, T value) {
    field.value = value;
    field.askedSeq = state().requestSeq.load();
}

// The drawing thread's copy, unless the window asked after the last drain.
template <class T> void settle(Shown<T> &field, T live, uint64_t taken) {
    if (field.askedSeq <= taken) {
        field.value = live;
    }
}

// The calls the window queues for the drawing thread (WindowCallRequest).
enum WindowCall {
    kCallAddTrackItem = 1,
    kCallAddSwitchItem,
    kCallAddTrainItem,
    kCallAddStructureItem,
    kCallAddModelItem,
    kCallAddBlockItem,
    kCallAddCharacterItem,
    kCallAddTerrainItem,
    kCallRemoveSelectedItem,
    kCallClearEditTerrain,
    kCallRotateSelectedItem,
    kCallDuplicateSelectedItem,
    kCallFlipSelectedItem,
    kCallAddBridge,
    kCallAddTrussBridge,
    kCallAddTunnel,
    kCallChangeGroundTexture,
    kCallChangeSkyboxTexture,
    kCallSetEditTerrainMode,
    kCallEditTerrainHeight,
    kCallToggleEditTerrainWireFrame,
    kCallAdjustEditTerrainTrack,
    kCallChangeEditTerrainTexture,
    kCallSetEditTerrainBrushRadius,
    kCallSetEditTerrainHeightStep,
    kCallCopy,
    kCallCut,
    kCallPaste,
    kCallImportItem,
    kCallSetEditTab,
    kCallSetTrainsActive,
    kCallSetAutoRotateCamera,
    kCallSetTouchMoveMode,
    kCallSetDisplayQuality,
    kCallSetZoomScale,
    kCallScaleSelectedNode,
    kCallSetFollowCamera,
    kCallChangeView,
    kCallSetViewType,
    kCallUserControl,
    kCallChangeBridgeKind,
    kCallFitTunnelsToTerrain,
    kCallForgetDocumentFile,
    kCallResetCamera,
    kCallApplyCamera,
    kCallAddUserRotateH,
    kCallAddUserRotateV,
    kCallSetKeyState,
    kCallSetNeedsUpdateViewSize,
    kCallAddLinkedTrackItem,
    kCallSetGroundTextureIndex,
    kCallSetSkyTextureIndex,
    kCallEnd, // one past the last call
};

bool queueCall(int call, int value = 0, float real = 0.0f, bool flag = false, const std::string &text = std::string(),
               int value3 = 0);

// Reads the published record under its lock.
template <class F> auto readShown(F &&read) {
    ShownState &shown = state().shown;
    std::lock_guard<std::mutex> guard(shown.lock);
    return read(shown);
}

// Edit mode with a world, as the window last saw or asked for it.
bool shownEditReady();
// Queues the window's undo, redo or edit-ending release and shows at once
// the history it leaves; false when the queue refused it.
bool queueHistoryAsk(GameAppIFRequest request, double delay);

void publishState();

constexpr double kPostLoadDelay = 0.1;
constexpr double kRestoreDelay = 1.0;
constexpr double kWheelCommitDelay = 0.5;

bool isCaptureExtension(const std::string &path);
// A new pending ticket; the caller holds the queue lock.
int makeTicketLocked(FacadeState &s);
int makeTicket();
void setTicketResult(int ticket, int result);
int getTicketResult(int ticket);
// Queues a request that answers a new ticket; 0 when the queue refused it.
int queueWithTicket(GameAppIFRequest request, double delay);
bool queueRequest(const GameAppIFRequest &request, double delay = 0.0);
bool queueOrRun(const GameAppIFRequest &request, bool queue);
// True on the drawing thread while its frame runs the queued requests.
bool isDraining();
// Takes in the writes the document's writer finished: the document is marked
// saved and the ticket answered only now (drawing thread, world lock).
void takeSaveAnswers();
bool runEditMode(bool on);

bool isEditReady();
void markModified();
GLES2Node *liveSelectedNode();

} // namespace GameAppIF
