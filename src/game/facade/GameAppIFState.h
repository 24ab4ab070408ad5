// The facade's state by concern: the engine with its locks, frame clock and
// request queue (FacadeState); the document and its history; editing and the
// selection; the record published for the window (ShownState); trains and
// game control; sounds and events. The facade holds one of each for the
// process, made on first use and never destroyed (the shell may still call
// in while the process exits); each facade file reaches only the owners it
// needs through their accessors. Only the GameAppIF*.cpp files include it.
#pragma once

#include "game/facade/GameAppIF.h"
#include "game/facade/GameAppIFRequest.h"

#include "core/CPthreadMutex.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class BPRailwayTrain;
class GameAppTrainNode;
class OpenALSource;

namespace GameAppIF {

// The engine: whether it is set up, the renderer, the two locks, the frame
// clock and the request queue.
struct FacadeState {
    GameAppBPRenderer *renderer = nullptr; // owned; deleted by teardown
    std::atomic<bool> ready{false};
    CPthreadMutex worldLock{"GameAppIF world"};
    CPthreadMutex queueLock{"GameAppIF queue"};

    // Frame clock (drawing thread, under the world lock).
    double lastFrameTime = 0.0;
    std::atomic<bool> paused{false};
    std::atomic<uint64_t> frameCount{0};
    bool firstFrameDone = false;
    // Layouts a new or an opened document put in the world's place so far,
    // and how many of them a frame had drawn when it last drew the world.
    std::atomic<uint64_t> layoutsPlaced{0};
    std::atomic<uint64_t> layoutsDrawn{0};
    // How many of the requests queued so far the last frame that drew the
    // world had taken in.
    std::atomic<uint64_t> requestsDrawn{0};
    // The thread that runs the frames; every other thread is the window's.
    std::atomic<std::thread::id> frameThread{};
    // A test's stand-in for a slow frame, run inside the update's world lock.
    std::atomic<GameAppIF::GameAppIFFrameHook> frameHook{nullptr};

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
    // Requests queued so far (under the queue lock), and how many of them
    // the last drain had taken in (drawing thread).
    std::atomic<uint64_t> requestSeq{0};
    uint64_t takenSeq = 0;
};

// The document and its history.
struct DocumentState {
    GameAppDocument *document = nullptr; // lives until the process ends

    // The post-load action (under the world lock).
    PostLoadAction postLoadAction = PostLoadAction::kNone;
    double postLoadStart = 0.0;
    double postLoadDelay = 0.0;
    GLES2ViewType postLoadViewType = GLES2ViewType::kOverview;
    int postLoadEditFlag = 0;

    // The window's history asks (undo, redo, the release that ends an edit)
    // so far, and the last of them the drawing thread has run or dropped.
    std::atomic<uint64_t> historyAsked{0};
    uint64_t historyRun = 0;

    // Texts handed back as C strings.
    std::string documentPathText;
    // The file of the layout shown when only parts of it could be read
    // (drawing thread): a save goes to a new file, never over it, until it
    // is written whole. What its open left out, for the window's alert.
    std::string readInPartPath;
    std::atomic<int> openSkippedItems{0};
    std::string defaultDocumentPath;
    bool defaultDocumentPathDone = false;
    std::string sampleDirPath;
    bool sampleDirPathDone = false;
    std::string saveFilePath;
    std::string thumbnailPath;
    // Folder texts computed once, under their own lock.
    std::mutex folderLock;
};

// Editing and the selection.
struct EditingState {
    // The pending wheel gesture (under the world lock); the node is compared,
    // never used.
    const GLES2Node *wheelNode = nullptr;
    float wheelStep = 1.0f;
    double wheelTime = 0.0;
    // The number of the pointer's latest move over the view without a button.
    std::atomic<int> pointerHoverSeq{0};
    // The terrain tool in hand when Hand went on, given back when it goes
    // off (0: none remembered).
    int terrainToolBeforeHand = 0;
};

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
    Shown<GameAppEditTab> editTab;
    Shown<bool> touchMoveMode;
    Shown<GLES2ViewType> viewType;
    // Whether View has another camera to step to.
    bool viewCanChange = false;
    // The window's own: the terrain tool in hand when it ticked Hand.
    int terrainToolBeforeHand = 0;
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
    GLES2ViewType defaultViewType = GLES2ViewType::kOverview;
    bool modified = false;
    // The steps undo and redo can take; settled by the history asks run.
    Shown<int> undoSteps;
    Shown<int> redoSteps;
    // The window's own: the pointer moved since its last press.
    bool pointerDragged = false;
    bool hasPath = false;
    std::string path;
    // The layout at the path was read only in part.
    bool pathReadInPart = false;
    // The queue's request count when the window asked for a new layout: the
    // path shows none from then until that request is taken in.
    uint64_t pathAskedSeq = 0;
    GLES2Node *selected = nullptr; // the renderer's selection, compared only
    bool selectedSelectable = false;
    bool selectedIsTrackPiece = false;
    // The selected track piece has a mirror image Flip can make.
    bool selectedCanFlip = false;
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

    // Scratch the publication reuses, so that it allocates nothing per frame
    // (drawing thread only, outside the lock).
    std::vector<GameAppTrainNode *> consistScratch;
    std::vector<BPRailwayTrain *> leadScratch;
    std::vector<GLES2ViewType> viewTypeScratch;
    std::string textureScratch;
};

// Trains and game control: the game events' record the shell reads, and the
// overlay views' font.
struct GameState {
    std::mutex gameInfoLock;
    int gameInfoBits = 0;
    int gameInfoValue = 0;
    std::string gameInfoText;
    // The overlay views' font cell size.
    std::atomic<int> hudFontSize{18};
};

// Sounds and events.
struct EventState {
    std::atomic<GameAppIFEventCallback> eventCallback{nullptr};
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

    // The game sounds' sources, one per id, made on first use, and their own
    // lock: the window plays them without the world.
    OpenALSource *sounds[kGameAppSoundCount] = {};
    std::mutex soundLock;
};

FacadeState &state();
DocumentState &documentState();
EditingState &editingState();
ShownState &shownState();
GameState &gameState();
EventState &eventState();

} // namespace GameAppIF
