/*
 * Lets a window thread and a drawing thread share one document, world and renderer. Calls from the
 * window become requests in a queue; appUpdateGL drains it on the drawing thread under the world
 * lock, steps the world and then publishes a record that the window reads instead of the live
 * objects. A queued call ends up in the same function the window called, which then takes its
 * direct branch. Set-up must come first, since the queue refuses requests until ready is set.
 * Loads, saves and mode changes leave a post-load action that finishes them a little later.
 */
#include "game/GameAppIF.h"

#include "core/CFileUtil.h"
#include "core/CGLESTextureManager.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/CPthreadMutex.h"
#include "core/GLES2.h"
#include "core/GLES2Capability.h"
#include "core/GLES2ShaderManager.h"
#include "core/JpegImageUtil.h"
#include "core/OpenALManager.h"
#include "core/OpenALSource.h"
#include "core/PngImageUtil.h"
#include "core/StringUtil.h"
#include "formats/GLModel.h"
#include "formats/GLModelCache.h"
#include "game/GameApp2DView.h"
#include "game/GameAppBPRenderer.h"
#include "game/GameAppBPWorld.h"
#include "game/GameAppBPWorldScene.h"
#include "game/GameAppBlockNode.h"
#include "game/GameAppBridgeNode.h"
#include "game/GameAppFootballPlayerNode.h"
#include "game/GameAppClipboard.h"
#include "game/GameAppDocument.h"
#include "game/GameAppIFRequest.h"
#include "game/GameAppLapCounterTrackNode.h"
#include "game/GameAppResourseManager.h"
#include "game/GameAppStructureNode.h"
#include "game/GameAppSwitchNode.h"
#include "game/GameAppTerrainNode.h"
#include "game/GameAppLapCounterTrackNode.h"
#include "game/GameAppTextureNode.h"
#include "game/GameAppTrackNode.h"
#include "game/GameAppTrainNode.h"
#include "game/GameAppVTFTerrainNode.h"
#include "geometry/CGLESGeometry.h"
#include "physics/BPBlock.h"
#include "physics/BPCollisionBody.h"
#include "physics/BPModelBody.h"
#include "railway/BPPathPipeCar.h"
#include "railway/BPRailwayPathPipe.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrackBandingBand.h"
#include "railway/BPRailwayTrain.h"
#include "render/GLES2ViewManager.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2Object.h"
#include "scene/GLES2World.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <map>
#include <set>
#include <mutex>
#include <thread>

namespace {

// A value the window reads: the drawing thread copies it in after every
// update; a setter called from the window writes what it asked for at once and
// keeps it until the drawing thread has taken that request in.
template <class T> struct Shown {
    T value{};
    // Zero is never above the drained count, so a field the window has not asked for follows the
    // live value.
    uint64_t askedSeq = 0; // the queue's request count when the window asked
};

// The record the drawing thread publishes for the window's thread (under its
// own lock, held only to copy): modes, tabs, counts, the current train, the
// selection, the document's flags and path.
struct ShownState {
    // A plain mutex, not recursive: code running under it must not come back through readShown.
    std::mutex lock;
    bool hasRenderer = false;
    bool hasWorld = false;
    Shown<bool> editMode;
    Shown<int> editTab;
    Shown<bool> touchMoveMode;
    Shown<int> displayQuality{1, 0};
    Shown<int> renderFlags;
    Shown<float> zoom{1.0f, 0};
    Shown<int> terrainEditMode;
    Shown<double> light[5];
    int defaultViewType = 0;
    bool modified = false;
    bool canUndo = false;
    bool canRedo = false;
    bool hasPath = false;
    std::string path;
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
    // Set last in set-up and cleared first in teardown. isValidRequest tests it, so no request
    // enters the queue outside that span.
    std::atomic<bool> ready{false};
    // The same thread takes this lock again in nested calls, for instance appSetEditTerrainMode
    // calling appGetVTFTerrainNode, so it has to allow re-entry.
    CPthreadMutex worldLock{"GameAppIF world"};
    CPthreadMutex queueLock{"GameAppIF queue"};

    // Frame clock (drawing thread, under the world lock).
    double lastFrameTime = 0.0;
    // Atomic, since the pause calls touch it without the world lock while a frame is running.
    std::atomic<bool> paused{false};
    std::atomic<uint64_t> frameCount{0};
    // Cleared by set-up; the first update afterwards either queues the start-up document or makes
    // a new one.
    bool firstFrameDone = false;

    // Under the queue lock.
    std::string pendingOpenPath;
    // Belongs to pendingOpenPath and is replaced with it under one hold of the queue lock. 0 means
    // that no open waits.
    int pendingOpenTicket = 0;
    // Threads add here under the queue lock. A drain moves the entries to activeRequests, where
    // delayed ones stay until they are due, so a handler that queues more does not disturb the
    // list being run.
    std::vector<GameAppIFRequest> pendingRequests;
    std::vector<GameAppIFRequest> activeRequests;
    // Asks the next drain that finds pending requests to drop them and the active ones.
    bool clearQueue = false;
    // The answers of ticketed opens, saves and captures: 0 pending, 1 done,
    // -1 refused, failed or dropped.
    std::map<int, int> ticketResults;
    int nextTicket = 0;

    // The pending wheel gesture (under the world lock); the node is compared,
    // never used.
    const GLES2Node *wheelNode = nullptr;
    float wheelStep = 1.0f;
    // The time of the latest wheel step, with 0 for no gesture under way.
    double wheelTime = 0.0;

    // Read and replaced without a lock, so events can be raised from either thread.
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
    // The path is worked out once and kept; the matching Done flag tells an empty result from one
    // not asked for yet.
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
    // Compared with Shown::askedSeq at publication, to tell whether a value the window asked for
    // has been taken in.
    uint64_t takenSeq = 0;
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
    // Events beyond the 16 slots are not held; appNotifyEvent passes them on at once.
    int heldEventCount = 0;
    // Scratch the publication reuses, so that it allocates nothing per frame.
    std::vector<GameAppTrainNode *> consistScratch;
    std::string textureScratch;
    // A test's stand-in for a slow frame, run inside the update's world lock.
    std::atomic<GameAppIF::GameAppIFFrameHook> frameHook{nullptr};
};

// Must equal the length of FacadeState::sounds, since appPlaySound checks an id against this count
// and then indexes both arrays.
constexpr int kSoundCount = 20;
const char *const kSoundFiles[kSoundCount] = {
    "shift_se_00.wav",          "shift_se_00.wav",         "target_se.wav",       "target_se.wav",
    "lap_counter_passed.wav",   "lap_counter_besLapTtime.wav", "car_ready.wav",   "car_start.wav",
    "car_braek.wav",            "car_crash.wav",           "car_chase.wav",       "timeup_SE.wav",
    "soccer_ball_01.wav",       "football_goal_se_00.wav", "football_whistle.wav", "football_whistle_2.wav",
    "football_dash_00.wav",     "target_se.wav",           "gong_se_01.wav",      "gong_se_02.wav",
};

// Whether path lies inside folder: the folder as a path prefix, not a substring.
bool isInFolder(const std::string &path, std::string folder) {
    // An empty folder contains nothing here. Without this test the slash added below would turn it
    // into the root and match every absolute path.
    if (folder.empty()) {
        return false;
    }
    // The closing slash keeps sibling folders apart: "/a/b" becomes "/a/b/", which "/a/bc/x.tpe"
    // does not start with.
    if (folder.back() != '/') {
        folder += '/';
    }
    return path.compare(0, folder.size(), folder) == 0;
}

FacadeState &state() {
    static FacadeState *s = new FacadeState;
    return *s;
}

// Request delays, the frame clock, the wheel gesture and the post-load timer all read this one
// clock, so their times can be subtracted from each other.
double now() { return CMisc::GetMediaTime(); }

// How deep this thread is inside the world lock.
thread_local int t_worldDepth = 0;

// True on the window's thread: a thread that neither runs the frames nor
// holds the world lock. Such a caller queues what changes the world and reads
// the published record; the drawing thread (and a test that runs the frames
// itself) works on the world directly, as before.
bool fromWindow() {
    if (t_worldDepth > 0) {
        return false;
    }
    const std::thread::id frames = state().frameThread.load();
    // Before any thread has run a frame the stored id is the empty one. The answer is then false,
    // so early calls work directly rather than wait for a drain.
    return frames != std::thread::id() && frames != std::this_thread::get_id();
}

// Called at the start of set-up, teardown, update and draw, so the role follows whichever thread
// made the latest of these calls.
void noteFrameThread() { state().frameThread.store(std::this_thread::get_id()); }

// The window's ask: the value it asked for, shown until the request is taken in.
template <class T> void ask(Shown<T> &field, T value) {
    // The caller holds the record's lock and has already queued its request, so the count read
    // next includes that request.
    field.value = value;
    field.askedSeq = state().requestSeq.load();
}

// The drawing thread's copy, unless the window asked after the last drain.
template <class T> void settle(Shown<T> &field, T live, uint64_t taken) {
    // If the window asked at count 7, a drain that took 6 leaves its value standing, and one that
    // took 7 or more lets the live value through. Without this the control would jump back for a
    // frame.
    if (field.askedSeq <= taken) {
        field.value = live;
    }
}

// The calls the window queues for the drawing thread (request 23, the call
// in _value1, its arguments in _value2, _real1, _flag and _path).
enum WindowCall {
    // Starts at 1, so an unset _value1 is refused by isValidRequest. A new call goes before
    // kCallEnd and needs a case in runWindowCall; without one it is accepted and then does
    // nothing.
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
    kCallEnd, // one past the last call
};

// Packs the arguments into the general fields of a request. The result says whether the queue took
// it, not whether the call will succeed when the drawing thread runs it.
bool queueCall(int call, int value = 0, float real = 0.0f, bool flag = false, const std::string &text = std::string()) {
    GameAppIFRequest request;
    request._type = eRequestType_windowCall;
    request._value1 = call;
    request._value2 = value;
    request._real1 = real;
    request._flag = flag ? 1 : 0;
    request._path = text;
    return GameAppIF::addRequestQueue(request, 0.0);
}

// Reads the published record under its lock.
template <class F> auto readShown(F &&read) {
    // The callable gets the record by reference, so callers also use this to write what they asked
    // for. Results should be returned by value, as a reference into the record would outlive the
    // lock.
    ShownState &shown = state().shown;
    std::lock_guard<std::mutex> guard(shown.lock);
    return read(shown);
}

// Edit mode with a world, as the window last saw or asked for it.
bool shownEditReady() {
    // The window's counterpart of isEditReady. The drawing thread checks the live state again when
    // the call runs, so a yes here can still end in nothing done.
    return state().ready.load() &&
           readShown([](ShownState &v) { return v.hasRenderer && v.hasWorld && v.editMode.value; });
}

void publishState();
void runWindowCall(const GameAppIFRequest &request);

constexpr double kPostLoadDelay = 0.1;
constexpr double kRestoreDelay = 1.0;
// The pause after the last wheel step that closes the gesture and marks the document modified.
constexpr double kWheelCommitDelay = 0.5;

// Marks the calling thread as the GL thread for a scope and puts back what
// the caller had: its own mark stays, another thread's mark is cleared.
class GLThreadScope {
public:
    GLThreadScope() : _gl(GLES2::getInstance()) {
        if (_gl != nullptr) {
            // The earlier mark has to be read before setGLThread replaces it, since the destructor
            // decides from it.
            _wasOurs = _gl->checkGLThread(__FILE__, __LINE__, false);
            _gl->setGLThread();
        }
    }
    ~GLThreadScope() {
        // The instance is compared again because it may have been replaced during the scope. A
        // mark that was ours at entry stays, so nested scopes do not clear the outer one's.
        if (_gl != nullptr && GLES2::getInstance() == _gl && !_wasOurs) {
            _gl->clearGLThread();
        }
    }
    GLThreadScope(const GLThreadScope &) = delete;
    GLThreadScope &operator=(const GLThreadScope &) = delete;

private:
    GLES2 *_gl;
    bool _wasOurs = false;
};

void dropGLError() {
    // Reads the pending GL error and discards it, so that a later check does not blame the wrong
    // call. Passing false is meant for threads that may not own the context, and a null result is
    // skipped.
    if (GLES2 *gl = GLES2::GetGLThreadInstance(false)) {
        gl->getGLError();
    }
}

// The text after the last dot of the file name ("" without one).
std::string fileExtension(const std::string &path) {
    // The folder part is cut off first, so the dot in "/a.b/c" is not taken for an extension.
    std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// The comparison knows all-lower and all-upper case; a mixed spelling such as "Png" is not
// accepted as a capture path.
bool isPngExtension(const std::string &ext) { return ext == "png" || ext == "PNG"; }

bool isJpegExtension(const std::string &ext) {
    return ext == "jpg" || ext == "jpeg" || ext == "JPG" || ext == "JPEG";
}

bool isCaptureExtension(const std::string &path) {
    std::string ext = fileExtension(path);
    return isPngExtension(ext) || isJpegExtension(ext);
}

// A new pending ticket; the caller holds the queue lock.
int makeTicketLocked(FacadeState &s) {
    // Counting up before use makes the first ticket 1, which leaves 0 free to mean that there is
    // no ticket.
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
    // Requests without a ticket pass 0 through the same code paths, so it is ignored here rather
    // than at each caller.
    if (ticket == 0) {
        return;
    }
    FacadeState &s = state();
    s.queueLock.lock();
    auto it = s.ticketResults.find(ticket);
    // A number not in the map is left out, so only tickets that were handed out can hold an
    // answer.
    if (it != s.ticketResults.end()) {
        it->second = result;
    }
    s.queueLock.unlock();
}

int getTicketResult(int ticket) {
    FacadeState &s = state();
    s.queueLock.lock();
    auto it = s.ticketResults.find(ticket);
    // An unknown ticket reads as failed, not as pending, so a caller that polls does not wait for
    // ever. An answer stays in the map and can be asked for again.
    int result = it != s.ticketResults.end() ? it->second : -1;
    s.queueLock.unlock();
    return result;
}

// Queues a request that answers a new ticket; 0 when the queue refused it.
int queueWithTicket(GameAppIFRequest request, double delay) {
    // The ticket exists before the request is queued; otherwise the drawing thread could finish
    // the request first and find no entry to answer.
    request._ticket = makeTicket();
    if (!GameAppIF::addRequestQueue(request, delay)) {
        setTicketResult(request._ticket, -1);
        return 0;
    }
    return request._ticket;
}

bool queueRequest(const GameAppIFRequest &request, double delay = 0.0) {
    return GameAppIF::addRequestQueue(request, delay);
}

bool queueOrRun(const GameAppIFRequest &request, bool queue) {
    // Queued, the result means accepted; run at once, it means done. Running at once skips
    // isValidRequest, so executeRequest repeats the checks it depends on.
    return queue ? GameAppIF::addRequestQueue(request, 0.0) : GameAppIF::executeRequest(request);
}

// A result of false means that no screenshot is ready yet. The drain then keeps the request and
// tries again next frame, with its ticket still pending.
bool writeCapture(GameAppBPRenderer *renderer, const GameAppIFRequest &request) {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    const uint8_t *pixels = nullptr;
    size_t size = 0;
    bool editMode = false;
    if (!renderer->getScreenshot(&width, &height, &bytesPerPixel, &pixels, &size, nullptr, &editMode)) {
        return false;
    }
    const char *path = request._path.c_str();
    std::string ext = fileExtension(request._path);
    bool written = false;
    if (isPngExtension(ext)) {
        std::string png;
        int length = PngImageUtil::EncodePngData(pixels, (long)size, width, height, bytesPerPixel, png);
        // PNG data is encoded in memory first. A write counts as good only when the whole length
        // reached the file.
        long count = length > 0 ? CFileUtil::WriteFile(path, png.data(), (long)png.size()) : 0;
        written = length > 0 && count == (long)png.size();
    } else if (isJpegExtension(ext)) {
        written = JpegImageUtil::SaveJpegFile(path, width, height, bytesPerPixel, pixels, 90) == 1;
    }
    if (!written && (isPngExtension(ext) || isJpegExtension(ext))) {
        // A half-written image is removed, so that a later existence test does not take it for a
        // finished capture.
        CFileUtil::RemoveFile(path);
        CMisc::Print("Error GameAppIF::writeCapture failed : %s\n", path);
    }
    if (editMode) {
        // getScreenshot reports through its last argument that edit mode has to be switched back
        // on after the capture.
        renderer->setEditMode(true);
    }
    setTicketResult(request._ticket, written ? 1 : -1);
    // True even when the file could not be written: the request is over and its ticket carries the
    // failure. Returning false would repeat the write each frame.
    return true;
}

bool runEditMode(bool on) {
    GameAppIF::WorldLock lock;
    FacadeState &s = state();
    GameAppBPRenderer *renderer = s.renderer;
    GameAppDocument *document = s.document;
    if (renderer != nullptr) {
        // Read before the switch, because the light is changed only on a real change of mode, not
        // when the same mode is set again.
        bool wasOn = renderer->isEditMode();
        renderer->setEditMode(on);
        if (!on) {
            // Tab 0 goes with play mode. Switching edit mode on moves tab 0 to 1 and keeps any
            // other tab, a rule that appSetEditMode repeats for the window's shown values.
            renderer->setEditTab(0);
        } else if (renderer->getEditTab() == 0) {
            renderer->setEditTab(1);
        }
        GameAppIF::appClearGameInfo();
        // Trains stop on both switches. In play mode they do not start here; another call has to
        // set them going.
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
            // Editing is done in daylight. The true argument keeps the change of light from
            // marking the document as modified.
            GameAppIF::queueNightLight(false, true);
            if (world != nullptr) {
                world->setupDefaultLight();
            }
        } else if (!on && wasOn && document != nullptr) {
            // Back in play mode the document's own night setting returns, and a request is queued
            // only if the renderer does not show it already.
            bool night = document->isNight();
            if (renderer->isMaterialEmission() != night) {
                GameAppIF::queueNightLight(night, true);
            }
        }
    }
    if (document != nullptr && renderer != nullptr) {
        // Undo follows the mode the renderer really has, so what happens in play mode adds no
        // steps.
        document->setUndoEnabled(renderer->isEditMode());
    }
    // Replaces whatever action was still waiting; this one starts its timer at once and has
    // nothing to finish.
    GameAppIF::setPostLoadAction(4, 0, 0, kPostLoadDelay);
    return renderer != nullptr;
}

} // namespace

namespace GameAppIF {

// ---- the world lock ----

void lockWorld() {
    // The depth goes up after the lock is held and down before it is released, so a non-zero depth
    // means that this thread owns the lock.
    state().worldLock.threadBeginCritical();
    t_worldDepth++;
}

void unlockWorld() {
    t_worldDepth--;
    state().worldLock.threadEndCritical();
}

// The hook runs inside appUpdateGL with the world lock held, so a slow one holds up other users of
// the world but not readers of the published record.
void setFrameHook(GameAppIFFrameHook hook) { state().frameHook.store(hook); }

// ---- accessors ----

GameAppDocument *getDocument() {
    FacadeState &s = state();
    WorldLock lock;
    // Created under the world lock, so two threads asking at the same time get the same document.
    if (s.document == nullptr) {
        s.document = new GameAppDocument();
    }
    return s.document;
}

// Unlike getDocument this neither creates the document nor takes the lock, so the result may be
// null.
GameAppDocument *peekDocument() { return state().document; }

GameAppBPWorld *getWorld() {
    // Reads the pointers without locking. A caller that goes on to use the world holds the world
    // lock itself.
    GameAppDocument *document = state().document;
    return document != nullptr ? document->getWorld() : nullptr;
}

GameAppBPWorldScene *getWorldScene() {
    GameAppBPWorld *world = getWorld();
    return world != nullptr ? world->getScene() : nullptr;
}

GameAppBPRenderer *getRenderer() { return state().renderer; }

// ---- life cycle ----

bool appIsSetupGL() {
    GLES2 *gl = GLES2::getInstance();
    // Both conditions are needed: the GL wrapper may be initialised while the facade's own set-up
    // has not finished.
    return gl != nullptr && gl->isInitialized() && state().ready.load();
}

void appSetupGL() { setupGLWorker(); }

void appTearDownGL() { tearDownGLWorker(); }

void createRenderer() {
    FacadeState &s = state();
    // An existing renderer is kept, while the class-wide settings below are applied again on each
    // call.
    if (s.renderer == nullptr) {
        s.renderer = new GameAppBPRenderer();
    }
    GLModel::SetTextureLoadOption(0);
    CMisc::SetGlobalCallback(progressCallback);
    GameAppTrackNode::InitializeClass();
    BPPathPipeCar::setSpeedDamping(0.0f);
    // Runs the game control directly instead of queueing it, since set-up calls this before ready
    // is set and the queue would refuse it. A value of 1 selects the 74 point top margin.
    runGameControlValue(1, 1.0f, 0.0f);
}

void setupGLWorker() {
    FacadeState &s = state();
    // Noted before anything else, so that calls made during set-up count as the drawing thread's.
    noteFrameThread();
    WorldLock lock;
    // A second set-up without a teardown between them does nothing.
    if (s.ready.load()) {
        return;
    }
    createRenderer();
    static const std::vector<int> kShaderIds = {1, 2, 4, 3, 503, 8, 9, 7, 502, 401, 402, 403, 505, 506, 507};
    if (GLES2 *gl = GLES2::getInstance()) {
        // The shader calls below need this thread marked as the GL thread; the scope undoes the
        // mark if it was not set before.
        GLThreadScope glThread;
        gl->getGLError();
        std::string folder;
        GameAppResourseManager::getShaderDirPath(folder);
        // Shaders are built only when none is current, so a set-up after a teardown that left them
        // in place does not build them twice.
        if (!folder.empty() && GLES2ShaderManager::PeekCurrentShader() == nullptr) {
            GLES2ShaderManager *shaders = GLES2ShaderManager::getInstance();
            gl->setupShaders(folder.c_str(), shaders->getDefaultShaderId(), kShaderIds);
        }
    }
    if (OpenALManager *sound = OpenALManager::getInstance()) {
        sound->openDevice();
    }
    // The first frame after every set-up decides the startup document.
    s.firstFrameDone = false;
    // Set last, so that no request is accepted while the renderer, shaders or sound device are
    // still being made.
    s.ready.store(true);
}

void tearDownGLWorker() {
    FacadeState &s = state();
    noteFrameThread();
    WorldLock lock;
    // Without a finished set-up there is nothing to release, so repeated teardowns are harmless.
    if (!s.ready.load()) {
        return;
    }
    GLThreadScope glThread;
    // Cleared before the release starts, so the queue takes no further requests for objects that
    // are going away.
    s.ready.store(false);
    GameApp2DView::DisposeAllViews();
    GLES2ViewManager::getInstance()->updateGL(nullptr); // the dispose queue runs now, before the textures go
    if (GameAppBPWorld *world = getWorld()) {
        // The list names the nodes to keep; an empty one removes them all. Nodes go before the
        // geometry, models, textures and buffers that they draw with.
        std::vector<GLES2Node *> none;
        world->deleteAllNodesExcept(&none);
    }
    CGLESGeometry::destroyAllGeometry();
    GLModelCache::destroyAllModels();
    CGLESTextureManager::DeleteAllTextures();
    CGLESVertexBufferManager::ReleaseAllVertexBuffers(false);
    // The renderer goes after the resources, and the pointer is nulled so that later calls see
    // that there is none.
    delete s.renderer;
    s.renderer = nullptr;
    dropGLError();
    // The sources are deleted before the device they play on is closed.
    releaseSoundSources();
    if (OpenALManager *sound = OpenALManager::getInstance()) {
        sound->closeDevice();
    }
    // Publishes a record without a renderer, so the window's getters fall back to their defaults
    // instead of showing the last frame's values.
    publishState();
}

void appSetupRenderer(float width, float height) {
    FacadeState &s = state();
    if (!s.ready.load()) {
        return;
    }
    {
        WorldLock lock;
        // A zero last time makes the next update skip the world step, so the time that passed
        // during set-up does not arrive as one huge step.
        s.lastFrameTime = 0.0;
        s.paused.store(false);
        s.frameCount.store(0);
        getDocument();
        if (s.renderer == nullptr) {
            createRenderer();
        }
    }
    // Sizing the renderer needs the GL thread, so it is left to the next drain. Request order puts
    // it ahead of whatever the caller queues afterwards.
    GameAppIFRequest request;
    request._type = eRequestType_setupRenderer;
    request._viewWidth = width;
    request._viewHeight = height;
    queueRequest(request);
}

void appUpdateGL(float width, float height) {
    FacadeState &s = state();
    // The thread is noted before the lock is taken, so a window call made while this one waits
    // already counts as the window's.
    noteFrameThread();
    WorldLock lock;
    if (!s.ready.load()) {
        return;
    }
    {
        GLThreadScope glThread;
        s.inUpdate = true;
        dropGLError();
        // Runs before the queue, so a wheel gesture that has ended marks the document before a
        // queued save or new document clears the mark.
        commitWheelScale();
        GameAppDocument *document = getDocument();
        GameAppBPRenderer *renderer = s.renderer;
        if (renderer != nullptr) {
            // Requests run before the world step, so their effects show in this same frame.
            executeRequestQueue();
            GameAppBPWorld *world = document->getWorld();
            if (world != nullptr) {
                double time = now();
                // The first frame has no earlier time to measure from and skips the step.
                if (s.lastFrameTime != 0.0) {
                    // While paused the world is still updated, with a step of zero, so that work
                    // other than motion can go on.
                    float dt = s.paused.load() ? 0.0f : (float)(time - s.lastFrameTime);
                    world->update(renderer, dt);
                }
                // A change's snapshot waits for its nodes to be in and set up.
                document->writeDueSnapshot();
                // Stored in paused frames too. After a pause of ten seconds the next step covers
                // one frame, not the ten seconds.
                s.lastFrameTime = time;
                renderer->updateGL(world, (int)width, (int)height);
            }
            GLES2ViewManager::getInstance()->updateGL(renderer);
            GameApp2DView::UpdateGameInfoViews(renderer);
            std::string open;
            s.queueLock.lock();
            // The swap takes the path and empties the shared one in a single move, so a start-up
            // document is opened once. Its ticket is taken under the same hold.
            open.swap(s.pendingOpenPath);
            const int openTicket = s.pendingOpenTicket;
            s.pendingOpenTicket = 0;
            s.queueLock.unlock();
            if (!open.empty()) {
                GameAppIFRequest request;
                request._type = eRequestType_openDocument;
                request._path = open;
                request._ticket = openTicket;
                // Queued rather than run, so the document opens in the next frame's drain. If the
                // queue refuses it, for instance because the file is gone, the ticket has to be
                // answered here.
                if (!queueRequest(request)) {
                    setTicketResult(request._ticket, -1);
                }
            } else if (!s.firstFrameDone) {
                GameAppIFRequest request;
                request._type = eRequestType_newDocument;
                // No start-up document was set before the first frame, so an empty one is made at
                // once.
                executeRequest(request);
            }
            s.firstFrameDone = true;
        }
        if (GameAppIFFrameHook hook = s.frameHook.load()) {
            hook();
        }
        // After the world step and the hook, so the record shows the state this frame ended with.
        publishState();
        // Lowered before the held events go out, or appNotifyEvent would hold them again.
        s.inUpdate = false;
        for (int i = 0; i < s.heldEventCount; i++) {
            appNotifyEvent(s.heldEvents[i].code, s.heldEvents[i].node, nullptr);
        }
        s.heldEventCount = 0;
        // Counted after publishing and events, so a reader that sees the new count also finds that
        // frame's record.
        s.frameCount.fetch_add(1);
    }
}

void appDrawGL() {
    FacadeState &s = state();
    noteFrameThread();
    WorldLock lock;
    // A draw may come before set-up or before shaders exist and is then skipped; the thread has
    // been noted all the same.
    if (!s.ready.load() || !GLES2ShaderManager::HasDefaultShader()) {
        return;
    }
    GLThreadScope glThread;
    GameAppBPWorld *world = getWorld();
    if (s.renderer != nullptr && world != nullptr) {
        // Drawing shares the world lock with the update, so it does not see a world that is half
        // changed.
        s.renderer->drawGL(world);
    }
}

// ---- startup document and folders ----

int appSetStartupDocument(const char *path) {
    // A missing file is refused with 0 here and leaves an earlier start-up document in place.
    if (path == nullptr || !CFileUtil::IsExistFile(path)) {
        return 0;
    }
    FacadeState &s = state();
    s.queueLock.lock();
    // A start-up document set again replaces the earlier one, which never opens.
    const int replaced = s.pendingOpenTicket;
    s.pendingOpenPath = path;
    // Uses the locked variant because the queue lock is already held; path and ticket must change
    // together.
    s.pendingOpenTicket = makeTicketLocked(s);
    const int ticket = s.pendingOpenTicket;
    s.queueLock.unlock();
    // Answered after the lock is released, since setTicketResult takes it itself. With no earlier
    // open the ticket is 0, which it ignores.
    setTicketResult(replaced, -1);
    return ticket;
}

const char *appGetDefaultDocumentPath() {
    FacadeState &s = state();
    std::lock_guard<std::mutex> guard(s.folderLock);
    if (!s.defaultDocumentPathDone) {
        GameAppDocument::GetDefaultDocumentPath(s.defaultDocumentPath);
        s.defaultDocumentPathDone = true;
    }
    // The path is cached but the file is looked for on each call, so one created or removed later
    // is noticed. The returned text stays valid, as it is computed once.
    if (s.defaultDocumentPath.empty() || !CFileUtil::IsExistFile(s.defaultDocumentPath.c_str())) {
        return nullptr;
    }
    return s.defaultDocumentPath.c_str();
}

const char *appGetSampleDirPath() {
    FacadeState &s = state();
    std::lock_guard<std::mutex> guard(s.folderLock);
    if (!s.sampleDirPathDone) {
        GameAppDocument::GetSampleDirPath(s.sampleDirPath);
        s.sampleDirPathDone = true;
    }
    return s.sampleDirPath.empty() ? nullptr : s.sampleDirPath.c_str();
}

// ---- event hook and game information ----

void appSetEventCallback(GameAppIFEventCallback callback) { state().eventCallback.store(callback); }

// Hands an event to the registered callback and returns its answer, or 0 without one.
int appNotifyEvent(unsigned int code, GLES2Node *node, void *data) {
    FacadeState &s = state();
    // Code 4 without data is the selection event. It is held only inside an update and under the
    // world lock; the depth test keeps a window thread that raises an event meanwhile away from
    // the array.
    if (code == 4 && data == nullptr && s.inUpdate && t_worldDepth > 0 && s.heldEventCount < 16) {
        s.heldEvents[s.heldEventCount++] = {code, node};
        // The caller gets 0 because the callback has not run yet; appUpdateGL passes the event on
        // after publishing.
        return 0;
    }
    GameAppIFEventCallback callback = state().eventCallback.load();
    return callback != nullptr ? callback(code, node, data) : 0;
}

void appPostGameInfo(int code, const GameAppIFGameInfo *info) {
    FacadeState &s = state();
    {
        std::lock_guard<std::mutex> guard(s.gameInfoLock);
        // Codes add up until they are cleared: 1 followed by 4 leaves 5. A post without info keeps
        // the value and text of an earlier one.
        s.gameInfoBits |= code;
        if (info != nullptr) {
            s.gameInfoValue = info->value;
            s.gameInfoText = info->text;
        }
    }
    // Sent after the lock is released, so the callback can call appGetGameInfo without blocking on
    // it.
    appNotifyEvent((unsigned int)code, nullptr, nullptr);
}

int appGetGameInfo(GameAppIFGameInfo *info) {
    FacadeState &s = state();
    std::lock_guard<std::mutex> guard(s.gameInfoLock);
    if (info != nullptr) {
        // Value and text are copied under one lock, so they belong to the same post.
        info->value = s.gameInfoValue;
        info->text = s.gameInfoText;
    }
    return s.gameInfoBits;
}

void appClearGameInfo() {
    FacadeState &s = state();
    std::lock_guard<std::mutex> guard(s.gameInfoLock);
    s.gameInfoBits = 0;
    s.gameInfoValue = 0;
}

void progressCallback(void *node, float done, float total) {
    // A total of zero would divide by zero and is reported as no progress.
    float ratio = total > 0.0f ? done / total : 0.0f;
    // The data pointer refers to a local, so the callback has to read the ratio before it returns.
    appNotifyEvent(8, static_cast<GLES2Node *>(node), &ratio);
}

// ---- pause, frames and the wheel ----

void appSetPause(bool pause) { state().paused.store(pause); }

bool appIsPaused() { return state().paused.load(); }

uint64_t appGetFrameCount() { return state().frameCount.load(); }

void appNoteWheelScale(GLES2Node *node, float step) {
    FacadeState &s = state();
    WorldLock lock;
    // The first step opens a gesture, and further steps on the same node restart its clock.
    if (node != nullptr && (s.wheelTime == 0.0 || node == s.wheelNode)) {
        s.wheelNode = node;
        s.wheelStep = step;
        s.wheelTime = now();
    } else {
        s.wheelNode = nullptr;
        s.wheelStep = 1.0f;
        s.wheelTime = 0.0;
    }
}

void commitWheelScale() {
    FacadeState &s = state();
    WorldLock lock;
    // With steps at 10.0 and 10.3 seconds this becomes true after 10.8. A turn of the wheel thus
    // marks the document once, instead of at each step.
    if (s.wheelTime > 0.0 && now() - s.wheelTime > kWheelCommitDelay) {
        s.wheelNode = nullptr;
        s.wheelStep = 1.0f;
        s.wheelTime = 0.0;
        if (GameAppDocument *document = getDocument()) {
            document->setModified(true);
        }
    }
}

// ---- the request queue ----

bool isValidRequest(const GameAppIFRequest &request) {
    // Asked twice for a queued request: when it is added and again when it is due, because a file
    // or the set-up may have gone in between. Types outside 1 to the window call are refused.
    if (!state().ready.load() || request._type < 1 || request._type > eRequestType_windowCall) {
        return false;
    }
    switch (request._type) {
    case eRequestType_openDocument:
    case eRequestType_reopenDocument:
        // An open needs an existing file, while a save below needs only a path, as its file may
        // not exist yet.
        return !request._path.empty() && CFileUtil::IsExistFile(request._path.c_str());
    case eRequestType_saveDocument:
        return !request._path.empty();
    case eRequestType_writeCapture:
        return !request._path.empty() && isCaptureExtension(request._path);
    case eRequestType_saveDocumentCopy:
    case eRequestType_restoreDocument:
        // These two carry their essential path in _path2, leaving _path for the document's own
        // name.
        return !request._path2.empty();
    case eRequestType_prepareCapture:
        return request._value1 >= 1 && request._value2 >= 1;
    case eRequestType_defaultShader:
        // The cast turns a negative id into a large number, so one comparison checks both ends.
        // The game control codes below use the same test.
        return (unsigned int)request._value1 <= 2u;
    case eRequestType_gameControl:
        return (unsigned int)request._value1 <= 15u;
    case eRequestType_windowCall:
        return request._value1 >= kCallAddTrackItem && request._value1 < kCallEnd;
    default:
        // The remaining types have no condition on their fields here; their handlers test the
        // renderer and world they need.
        return true;
    }
}

bool addRequestQueue(const GameAppIFRequest &request, double delay) {
    // Tested before the queue lock is taken, as the check may look for a file on disk.
    if (!isValidRequest(request)) {
        return false;
    }
    FacadeState &s = state();
    if (!s.queueLock.lock()) {
        return false;
    }
    // The queue works on its own copy and stamps it, so time, delay and done mark left in the
    // caller's request have no effect.
    GameAppIFRequest copy = request;
    copy._enqueueTime = now();
    copy._delay = delay;
    copy._done = false;
    s.pendingRequests.push_back(std::move(copy));
    // Raised under the lock, after the request is in the list, so the count a drain reads matches
    // the requests it moved.
    s.requestSeq.fetch_add(1);
    s.queueLock.unlock();
    return true;
}

void clearRequestQueue() {
    FacadeState &s = state();
    s.queueLock.lock();
    // Raises a flag and leaves the lists alone, because the active one belongs to the drawing
    // thread. Requests added before that drain are dropped with the rest.
    s.clearQueue = true;
    s.queueLock.unlock();
}

void executeRequestQueue() {
    FacadeState &s = state();
    // Gathered under the queue lock and answered after it is released, since setTicketResult takes
    // the same lock.
    std::vector<int> droppedTickets;
    s.queueLock.lock();
    if (!s.ready.load()) {
        s.clearQueue = true;
    }
    if (!s.pendingRequests.empty()) {
        if (s.clearQueue) {
            s.clearQueue = false;
            // Requests already active but still delayed are dropped too, so their tickets need an
            // answer as much as the pending ones.
            for (const auto &request : s.activeRequests) {
                droppedTickets.push_back(request._ticket);
            }
            for (const auto &request : s.pendingRequests) {
                droppedTickets.push_back(request._ticket);
            }
            s.activeRequests.clear();
            s.pendingRequests.clear();
        } else {
            // Appended after the delayed ones still waiting, so requests of equal delay keep the
            // order in which they were queued.
            for (auto &request : s.pendingRequests) {
                s.activeRequests.push_back(std::move(request));
            }
            s.pendingRequests.clear();
        }
    }
    // Read under the lock and before anything runs. A request queued by a handler counts as not
    // taken in until the next drain.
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
    // The list does not grow or shrink in this loop; finished entries are marked and erased
    // afterwards, so the index stays right.
    for (size_t i = 0; i < s.activeRequests.size(); ++i) {
        GameAppIFRequest &stored = s.activeRequests[i];
        // A delay of 0 is due at once. One of 0.1 queued at 10.0 runs in the first drain after
        // 10.1; until then later requests may pass it.
        if (!(stored._delay == 0.0 || stored._delay < time - stored._enqueueTime)) {
            continue;
        }
        // Undo and redo wait, active, until the step of an unfinished change
        // is written, so that they never step over it.
        if ((stored._type == eRequestType_undo || stored._type == eRequestType_redo) && s.document != nullptr &&
            s.document->isStepUnwritten()) {
            continue;
        }
        // The handler gets a copy, so it does not depend on an entry of the list while it runs.
        GameAppIFRequest copy = stored;
        if (isValidRequest(copy)) {
            bool result = executeRequest(copy);
            // A handler may have queued more, but never into the active list.
            GameAppIFRequest &again = s.activeRequests[i];
            // A capture whose screenshot is not ready is the one request that stays for another
            // try. Others are finished after one run, whatever they returned.
            again._done = !(copy._type == eRequestType_writeCapture && !result);
        } else {
            // An open whose file went, a save or a capture without a path.
            setTicketResult(copy._ticket, -1);
            stored._done = true;
        }
    }
    // Erased in one pass, with the order of those still waiting kept.
    s.activeRequests.erase(std::remove_if(s.activeRequests.begin(), s.activeRequests.end(),
                                          [](const GameAppIFRequest &r) { return r._done; }),
                           s.activeRequests.end());
}

// Carries out one request on the drawing thread. The result is meant for callers that run it
// directly; the drain looks at it for captures alone.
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
        // Render flag index 1 switches the physics, here and again in the render flag request.
        world->setPhysicsEnabled(renderer->isRenderFlag(1));
        return true;
    }
    case eRequestType_newDocument: {
        WorldLock lock;
        GameAppDocument *document = s.document;
        if (document == nullptr) {
            return false;
        }
        document->newDocument();
        // Only queues the default view, so the camera changes in the next drain, when the new
        // document is in place.
        appResetCameraView();
        if (GameAppBPWorld *world = document->getWorld()) {
            world->setupDefaultLight();
        }
        // A new document has no file, so a later save path is built from "untitled".
        document->setFilePath(nullptr);
        document->setModified(false);
        // Setting up the new world may mark it modified after this point, so action 1 clears the
        // flag once more.
        setPostLoadAction(1, 0, 0, kPostLoadDelay);
        return true;
    }
    case eRequestType_openDocument:
    case eRequestType_reopenDocument: {
        WorldLock lock;
        GameAppDocument *document = s.document;
        // Repeated here because an open that runs directly has not passed isValidRequest.
        if (document == nullptr || request._path.empty() || !CFileUtil::IsExistFile(request._path.c_str())) {
            setTicketResult(request._ticket, -1);
            return false;
        }
        bool loaded = document->loadDocument(request._path.c_str());
        // When loading fails the path, modified flag and post-load action stay as they were; only
        // the ticket tells of it.
        if (loaded) {
            appResetCameraView();
            if (GameAppBPWorld *world = document->getWorld()) {
                world->setupDefaultLight();
            }
            document->setFilePath(request._path.c_str());
            document->setModified(false);
            // Action 2 waits for the loaded nodes before it joins trains and sets them going.
            setPostLoadAction(2, 0, 0, kPostLoadDelay);
        }
        setTicketResult(request._ticket, loaded ? 1 : -1);
        return loaded;
    }
    case eRequestType_saveDocument: {
        GameAppDocument *document = s.document;
        bool saved = document != nullptr && document->saveDocument(request._path.c_str());
        // The document takes the new path and loses its modified mark only after a save that
        // succeeded, so a failed one still counts as unsaved.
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
        bool result = request._type == eRequestType_undo ? document->undo() : document->redo();
        // Set even if there was no step to take, and replaces an action that was still waiting.
        setPostLoadAction(5, 0, 0, kPostLoadDelay);
        return result;
    }
    case eRequestType_editMode:
        return runEditMode(request._flag != 0);
    case eRequestType_saveDocumentCopy: {
        GameAppDocument *document = s.document;
        // A copy leaves the document's path, modified flag and post-load action alone, and the
        // user's own file is still to be saved.
        return document != nullptr && document->saveDocument(request._path2.c_str());
    }
    case eRequestType_restoreDocument: {
        GameAppDocument *document = s.document;
        if (document == nullptr || renderer == nullptr) {
            return false;
        }
        // The mode is set before loading, so the nodes are created in the mode they are restored
        // to.
        renderer->setEditMode(request._value2 != 0);
        bool loaded = false;
        // The saved copy comes first and the document's own file second. The first that exists is
        // used, even if loading it fails.
        for (const std::string *path : {&request._path2, &request._path}) {
            if (!path->empty() && CFileUtil::IsExistFile(path->c_str())) {
                loaded = document->loadDocument(path->c_str());
                break;
            }
        }
        // The document keeps its own name although its content may come from the copy, so the next
        // save goes to the user's file.
        document->setFilePath(request._path.empty() ? nullptr : request._path.c_str());
        // Restores the caller's flag instead of clearing it, as the copy may hold changes that its
        // own file lacks.
        document->setModified(request._value3 != 0);
        setPostLoadAction(6, request._value1, request._value2, kRestoreDelay);
        return loaded;
    }
    case eRequestType_prepareCapture:
        if (renderer != nullptr) {
            renderer->requestScreenshot(request._value1, request._value2);
        }
        // The image is not there yet. The false does no harm, as the drain repeats only the write
        // request for it.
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
        // The default is stored even without a GL context; the running shader is switched only if
        // there is one and it differs.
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
            // A forced change marks the view size as stale before the update that follows.
            renderer->setNeedsUpdateViewSize();
        }
        renderer->updateViewSize(request._flag != 0, (int)request._real1, (int)request._real2);
        return true;
    case eRequestType_nightLight:
        if (renderer == nullptr) {
            return false;
        }
        // The light and the glowing materials change together; runEditMode reads the emission to
        // tell whether night is showing.
        GLES2LightNode::setMainLightDimmed(request._flag != 0);
        renderer->setMaterialEmission(request._flag != 0);
        return true;
    case eRequestType_renderFlags: {
        if (renderer == nullptr) {
            return false;
        }
        int before = renderer->getRenderFlags();
        // Setting the same mask again does nothing, so the physics and views below are not
        // disturbed.
        if (request._value1 == before) {
            return false;
        }
        renderer->setRenderFlags(request._value1);
        // The exclusive or leaves the bits that differ: from 6 to 2 gives 4, so only the third
        // flag changed.
        int changed = before ^ request._value1;
        GameAppBPWorld *world = getWorld();
        // Bit 2 is flag index 1. Physics is switched only when that bit changes, not with each new
        // mask.
        if ((changed & 2) != 0 && world != nullptr) {
            world->setPhysicsEnabled(renderer->isRenderFlag(1));
        }
        // Flag index 2 going off removes the views tagged 9000 to 9999; switching it on creates
        // none here.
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
        // A light value can turn day into night. The emission of materials has to follow, so a
        // night light request is queued for it.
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
            // A non-zero _value2 marks a click from the window, which could not test for a hit
            // itself. The test comes before touchesBegan, which may change what is selected.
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
        // The node reported at the end of a touch may have been deleted meanwhile, so it is
        // checked before it is used.
        if (node != nullptr && GLES2Object::isLiveObject(node)) {
            if (BPCollisionBody *body = dynamic_cast<BPCollisionBody *>(node)) {
                // Wakes a body that the physics had put to rest, so that it reacts where it was
                // let go.
                body->activate(true);
            }
            // A release after a mere click leaves the document unmodified; only a real drag marks
            // it.
            if (renderer->updateNodeDrag() && s.document != nullptr) {
                s.document->setModified(true);
            }
        }
        return true;
    }
    case eRequestType_gameControl:
        if (renderer == nullptr) {
            return false;
        }
        runGameControlValue(request._value1, request._real1, request._real2);
        return false;
    case eRequestType_windowCall:
        // The called function's own result is lost here. The window got its answer when it queued
        // the call.
        runWindowCall(request);
        return true;
    default:
        return false;
    }
}

// There is one slot, so a new action replaces the one still waiting. Actions 1, 2 and 6 start with
// a timer of 0, which means not running, and wait for nodes to come in.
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
    // The first call with nodes pending starts the timer of a load, so its delay counts from when
    // the nodes arrive rather than from the request.
    if (s.postLoadAction != 0 && nodesPending && s.postLoadStart == 0.0) {
        s.postLoadStart = time;
        if (s.postLoadAction == 6) {
            // A restored view is set now and once more when the delay is over, because the train
            // it follows may not exist yet.
            setViewType(s.postLoadViewType);
        }
    }
    // Covers three cases: no action, one whose nodes have not come, and one whose delay has not
    // passed.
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
        // Cars have to be joined into trains before the trains are set going below.
        BPRailwayTrain::updateConsists();
        if (document != nullptr) {
            // Setting up loaded nodes may mark the document, so the flag from the load is cleared
            // again.
            document->setModified(false);
        }
        if (!appIsEditMode()) {
            appSetTrainsActive(true);
        }
        if (getWorld() != nullptr) {
            // Queues the light as it is now, so the material emission matches what the loaded
            // document set.
            queueNightLight(GLES2LightNode::isMainLightDimmed(), true);
        }
        break;
    case 6:
        // Flag 0 means that the document was restored in play mode, where the trains run.
        appSetTrainsActive(s.postLoadEditFlag == 0);
        setViewType(s.postLoadViewType);
        break;
    default:
        // 3: the save already cleared the flag, and a later edit stays
        // modified; 4 and 5: nothing to finish.
        break;
    }
    // Back to no action with the timer at 0, so the next call returns early.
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
    // The light changes in the next drain, while the modified mark below is set at once.
    queueRequest(request);
    if (!keepModified) {
        // The lock is taken for the document alone, so a call with keepModified does not wait for
        // a running frame.
        WorldLock lock;
        if (GameAppDocument *document = state().document) {
            document->setModified(true);
        }
    }
}

// ---- functions that make requests ----

bool appNewDocument(bool queue) {
    // A window caller cannot run the request itself, whatever it asked for, because the world
    // belongs to the drawing thread.
    queue = queue || fromWindow();
    if (!state().ready.load()) {
        return false;
    }
    GameAppIFRequest request;
    request._type = eRequestType_newDocument;
    return queueOrRun(request, queue);
}

bool appOpenDocument(const char *path, bool queue) {
    queue = queue || fromWindow();
    if (path == nullptr || !CFileUtil::IsExistFile(path)) {
        // A missing file gives a new, empty document instead of an error. Callers that need to
        // know use appQueueOpenDocument.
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
        // The window reads the path from the published record, so it does not wait for the world
        // lock.
        path = readShown([](ShownState &v) { return v.hasPath ? v.path : std::string(); });
    } else {
        WorldLock lock;
        GameAppDocument *document = state().document;
        const char *current = document != nullptr ? document->getFilePath() : nullptr;
        if (current != nullptr) {
            path = current;
        }
    }
    if (path.empty() || !CFileUtil::IsExistFile(path.c_str())) {
        // A document that was never saved, or whose file has gone, is replaced by an empty one.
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
    // An empty path passes here and is refused by the queue when the save is queued.
    request._path = path;
    return queueOrRun(request, queue);
}

int appQueueSaveDocument(const char *path) {
    if (path == nullptr || path[0] == '\0') {
        return 0;
    }
    GameAppIFRequest request;
    request._type = eRequestType_saveDocument;
    request._path = path;
    // The ticket answers once the save has run: 0 while pending, 1 done, -1 failed. A return of 0
    // means that nothing was queued.
    return queueWithTicket(request, 0.0);
}

int appGetSaveDocumentResult(int ticket) { return getTicketResult(ticket); }

int appQueueOpenDocument(const char *path) {
    if (path == nullptr || path[0] == '\0') {
        return 0;
    }
    GameAppIFRequest request;
    request._type = eRequestType_openDocument;
    request._path = path;
    // Unlike appOpenDocument this does not fall back to a new document: a missing file makes the
    // queue refuse the request, and the result is 0.
    return queueWithTicket(request, 0.0);
}

int appGetOpenDocumentResult(int ticket) { return getTicketResult(ticket); }

bool appUndo() {
    if (!appIsEditMode()) {
        return false;
    }
    GameAppIFRequest request;
    request._type = eRequestType_undo;
    // The short delay gives a change made just before time to be recorded; the drain then waits
    // longer if its step is still unwritten.
    return queueRequest(request, kPostLoadDelay);
}

bool appRedo() {
    if (!appIsEditMode()) {
        return false;
    }
    GameAppIFRequest request;
    request._type = eRequestType_redo;
    return queueRequest(request, kPostLoadDelay);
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
        const int tab = v.editTab.value;
        ask(v.editMode, on);
        ask(v.editTab, on ? (tab == 0 ? 1 : tab) : 0);
        return 0;
    });
    return true;
}

// Reads the mode the window last asked for, so two quick toggles cancel out even before a frame
// has run.
bool appToggleEditMode() { return appSetEditMode(!appIsEditMode(), true); }

void appSetEditTab(int tab, bool queue) {
    if (fromWindow()) {
        // The queue argument travels as the flag and applies when the drawing thread runs the
        // call.
        if (!state().ready.load() || !queueCall(kCallSetEditTab, tab, 0.0f, queue)) {
            return;
        }
        readShown([tab](ShownState &v) {
            // A tab other than 0 implies edit mode, and tab 5 the terrain's. The three values are
            // shown together, so the window does not see a mix.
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
    // The mode changes before the tab, since switching it may set a tab of its own. If the switch
    // is queued, it later keeps a tab that is not 0.
    if (renderer->isEditMode() != (tab != 0)) {
        appSetEditMode(tab != 0, queue);
    }
    renderer->setEditTab(tab);
    // Tab 5 is the terrain tab; leaving it for any other switches terrain editing off.
    appSetEditTerrainMode(tab == 5 ? 1 : 0);
}

bool appSaveDocumentCopy(const char *path) {
    if (path == nullptr || state().document == nullptr) {
        return false;
    }
    GameAppIFRequest request;
    request._type = eRequestType_saveDocumentCopy;
    request._path2 = path;
    if (fromWindow()) {
        return queueRequest(request);
    }
    // On the drawing thread the copy is written before this returns, and the result tells whether
    // that worked.
    return executeRequest(request);
}

bool appRestoreDocument(int viewType, int editFlag, int modifiedFlag, const char *path, const char *path2) {
    // One path is enough; the missing one becomes empty text and is skipped when loading.
    if (state().document == nullptr || (path == nullptr && path2 == nullptr)) {
        return false;
    }
    GameAppIFRequest request;
    request._type = eRequestType_restoreDocument;
    request._value1 = viewType;
    request._value2 = editFlag;
    request._value3 = modifiedFlag;
    request._path = path != nullptr ? path : "";
    request._path2 = path2 != nullptr ? path2 : "";
    return queueRequest(request);
}

bool appSaveScreenImage(int width, int height, const char *path, double delay) {
    // Reports that the capture was queued, not that the file was written.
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
    // Both halves are checked before either is queued, so no screenshot is requested that nobody
    // would write.
    if (!isValidRequest(prepare) || !isValidRequest(write)) {
        return 0;
    }
    if (!queueRequest(prepare, delay)) {
        return 0;
    }
    // Queued after the request for the image and with the same delay, so it comes second. It is
    // repeated until the image is ready.
    return queueWithTicket(write, delay);
}

int appGetScreenImageResult(int ticket) { return getTicketResult(ticket); }

bool appSetDefaultShader(int shaderId) {
    // Whether there is a renderer is read from the record on the window's thread and from the live
    // pointer elsewhere.
    if (fromWindow() ? !readShown([](ShownState &v) { return v.hasRenderer; }) : state().renderer == nullptr) {
        return false;
    }
    GameAppIFRequest request;
    request._type = eRequestType_defaultShader;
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
    request._real1 = width;
    request._real2 = height;
    return queueRequest(request);
}

bool appSetRenderFlags(const bool *flags, int count) {
    // Fewer than 32 flags keep the shift below within an int.
    if (flags == nullptr || count < 0 || count >= 32) {
        return false;
    }
    int mask = 0;
    for (int i = 0; i < count; ++i) {
        if (flags[i]) {
            // Index becomes bit number: on, off, on gives 1 + 4 = 5.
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
            // Shown at once, which lets appSetRenderFlag build the next mask on a change that is
            // not drawn yet.
            ask(v.renderFlags, mask);
            return 0;
        });
    }
    return true;
}

bool appSetRenderFlag(int index, bool on) {
    // A request replaces the whole mask, so the other flags are read back and sent along.
    constexpr int kFlagCount = 11;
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
        // Reads the live flags, so changes still waiting in the queue are not included on this
        // path.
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
    // The range protects the record's array of five. The request itself is queued with any index.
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
    request._viewWidth = viewSize.x;
    request._viewHeight = viewSize.y;
    // The points are copied, so the caller's list may change before the request runs.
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
        // Tells the drawing thread to do the hit test and play the sound, since the window returns
        // without waiting for either.
        request._value2 = 1;
        queueRequest(request);
        return false;
    }
    // Off the window's thread the press is still queued, but the hit is tested at once, so the
    // caller learns whether it met something.
    if (!queuePointer(eRequestType_pointerDown, viewSize, points)) {
        return false;
    }
    WorldLock lock;
    GameAppBPRenderer *renderer = state().renderer;
    GameAppBPWorld *world = getWorld();
    // The press stays queued even if there is nothing to test against; false then means that no
    // hit was found.
    if (points.empty() || world == nullptr || renderer == nullptr) {
        return false;
    }
    GLES2Node *node = nullptr;
    GLKVector3 point;
    return renderer->hitTest(viewSize, points[0], world, &node, &point);
}

bool appMouseDragged(GLKVector2 viewSize, const std::vector<GLKVector2> &points) {
    // Moves and releases need no answer about a hit, so both threads share this path. The result
    // is whether the queue took it.
    return queuePointer(eRequestType_pointerMove, viewSize, points);
}

bool appMouseUp(GLKVector2 viewSize, const std::vector<GLKVector2> &points) {
    return queuePointer(eRequestType_pointerUp, viewSize, points);
}

// ---- queries, views, trains and game control ----

bool appIsEditMode() {
    if (fromWindow()) {
        return state().ready.load() && readShown([](ShownState &v) { return v.hasRenderer && v.editMode.value; });
    }
    GameAppBPRenderer *renderer = state().renderer;
    // Reads the live renderer without the world lock, which is enough for the drawing thread that
    // changes it.
    return state().ready.load() && renderer != nullptr && renderer->isEditMode();
}

int appGetEditTab() {
    if (fromWindow()) {
        // Without set-up or a renderer the answer is 0, the tab of play mode.
        return state().ready.load() ? readShown([](ShownState &v) { return v.hasRenderer ? v.editTab.value : 0; }) : 0;
    }
    GameAppBPRenderer *renderer = state().renderer;
    return state().ready.load() && renderer != nullptr ? renderer->getEditTab() : 0;
}

bool appIsDocumentModified() {
    if (fromWindow()) {
        // The record is as old as the last update, so an edit still in the queue does not show
        // here yet.
        return state().ready.load() && readShown([](ShownState &v) { return v.modified; });
    }
    WorldLock lock;
    GameAppDocument *document = state().document;
    return state().ready.load() && document != nullptr && document->isModified();
}

uint64_t appGetDocumentChangeCount() {
    if (fromWindow()) {
        // Works before set-up too and then gives the record's initial 0.
        return readShown([](ShownState &v) { return v.changeCount; });
    }
    WorldLock lock;
    GameAppDocument *document = state().document;
    return document != nullptr ? document->getChangeCount() : 0;
}

float appGetCurrentTrainSpeedRatio() {
    if (fromWindow()) {
        return readShown([](ShownState &v) { return v.speedRatio; });
    }
    WorldLock lock;
    GameAppTrainNode *current = GameAppTrainNode::getCurrentTrain();
    // -1 stands for no current train; a standing train gives its own ratio, so the two can be told
    // apart.
    return current != nullptr ? current->getSpeedRatio() : -1.0f;
}

const char *appGetDocumentFilePath() {
    FacadeState &s = state();
    if (fromWindow()) {
        // Each thread has its own text, so the returned pointer stays valid until the same thread
        // asks again, even if the drawing thread publishes another path.
        static thread_local std::string text;
        if (!s.ready.load() || !readShown([](ShownState &v) {
                text = v.path;
                return v.hasPath;
            })) {
            return nullptr;
        }
        return text.c_str();
    }
    WorldLock lock;
    const char *path = s.ready.load() && s.document != nullptr ? s.document->getFilePath() : nullptr;
    if (path == nullptr) {
        return nullptr;
    }
    // The path is copied to text the facade owns, so it outlives a change of the document's path
    // until the next call on this branch.
    s.documentPathText = path;
    return s.documentPathText.c_str();
}

bool appIsRenderFlag(int index) {
    if (fromWindow()) {
        // An index outside 0 to 31 would make the shift undefined, so it is answered with false
        // first.
        return state().ready.load() && index >= 0 && index < 32 &&
               readShown([index](ShownState &v) { return v.hasRenderer && (v.renderFlags.value & (1 << index)) != 0; });
    }
    GameAppBPRenderer *renderer = state().renderer;
    return state().ready.load() && renderer != nullptr && renderer->isRenderFlag(index);
}

void appSetAutoRotateCamera(bool on) {
    if (fromWindow()) {
        queueCall(kCallSetAutoRotateCamera, 0, 0.0f, on);
        return;
    }
    WorldLock lock;
    if (GameAppBPRenderer *renderer = state().renderer) {
        renderer->setAutoRotate(on);
    }
}

void appResetCameraView() {
    GameAppIFRequest request;
    request._type = eRequestType_viewType;
    if (fromWindow()) {
        // The default view as last published; a document still being opened may bring another.
        request._value1 = readShown([](ShownState &v) { return v.defaultViewType; });
    } else {
        WorldLock lock;
        GameAppBPRenderer *renderer = state().renderer;
        request._value1 = renderer != nullptr ? renderer->getDefaultViewType() : 0;
    }
    // The view changes when the request runs, so a view set directly after this call comes later
    // in the queue and wins.
    queueRequest(request);
}

void setViewType(int viewType) {
    if (fromWindow()) {
        queueCall(kCallSetViewType, viewType);
        return;
    }
    WorldLock lock;
    if (!state().ready.load() || state().renderer == nullptr || getWorld() == nullptr) {
        return;
    }
    GameAppIFRequest request;
    request._type = eRequestType_viewType;
    request._value1 = viewType;
    // Views 2 to 7 follow a train and need a live target node. Other types are queued directly at
    // the end.
    if (viewType >= 2 && viewType <= 7) {
        // The followed train is the camera-target node.
        if (GameAppTrainNode *current = GameAppTrainNode::getCurrentTrain()) {
            if (BPRailwayTrain *lead = current->getLeadTrain()) {
                // The lead car of the current train is the target. Without a current train the
                // earlier target is kept if it still exists.
                GLES2Node::setCameraTargetNode(lead);
            }
        }
        if (GLES2Object::isLiveObject(GLES2Node::getCameraTargetNode())) {
            queueRequest(request);
        } else {
            // Nothing to follow: the default view is better than a camera without a target.
            appResetCameraView();
        }
        return;
    }
    queueRequest(request);
}

void appSetTrainsActive(bool on) {
    if (fromWindow()) {
        queueCall(kCallSetTrainsActive, 0, 0.0f, on);
        return;
    }
    WorldLock lock;
    GameAppBPRenderer *renderer = state().renderer;
    // Trains run in play mode only. Asking for motion while editing, or without a renderer, ends
    // in a stop.
    if (renderer != nullptr && !renderer->isEditMode() && on) {
        BPRailwayTrain::driveAllForward();
    } else {
        BPRailwayTrain::stopAll();
    }
}

bool isQueuedGameControl(int code) {
    // These codes go through the queue from any thread. Of them, 2 to 4 start the lap race
    // handling.
    return code == 2 || code == 3 || code == 4 || code == 7 || code == 8 || code == 9 || code == 10;
}

bool queueGameControlValue(int code, float value, float value2, double delay) {
    GameAppIFRequest request;
    request._type = eRequestType_gameControl;
    request._value1 = code;
    request._real1 = value;
    request._real2 = value2;
    return queueRequest(request, delay);
}

bool runGameControlValue(int code, float value, float value2) {
    GameAppIFGameControlRecord record;
    // Code 0 is a switch, so any non-zero value becomes exactly 1. Other codes keep their number.
    record.value = code == 0 ? (value != 0.0f ? 1.0f : 0.0f) : value;
    record.value2 = value2;
    return appGameControlCommand(code, &record);
}

bool appGameControlValue(int code, float value) {
    if (isQueuedGameControl(code)) {
        // The result is whether the command was queued; what it does comes in a later drain.
        return queueGameControlValue(code, value, 0.0f, 0.0);
    }
    if (fromWindow() && code >= 0) {
        // Codes 0, 1, 5, 6 and 11 to 15 answer false whatever they do.
        queueGameControlValue(code, value, 0.0f, 0.0);
        return false;
    }
    WorldLock lock;
    // The code runs under the world lock when the caller is the drawing thread or already holds
    // the lock.
    return runGameControlValue(code, value, 0.0f);
}

bool appGameControl(int code, GameAppIFGameControlRecord *record) {
    if (isQueuedGameControl(code) || (fromWindow() && code >= 0)) {
        // The record is read now and not kept, so the caller may reuse it as soon as this returns.
        // A null record counts as two zeros.
        const bool queued = queueGameControlValue(code, record != nullptr ? record->value : 0.0f,
                                                  record != nullptr ? record->value2 : 0.0f, 0.0);
        // Codes that run at once answer false whatever they do.
        return isQueuedGameControl(code) && queued;
    }
    // The negative codes hand their answer back in the record: they read the
    // scene under the world lock, from any thread.
    WorldLock lock;
    // The window thread may wait here for the length of a frame, which is the price of an answer
    // in the record.
    return appGameControlCommand(code, record);
}

static void startLapRace(int code) {
    // Counters and old messages are cleared first for each of the three codes, so a race does not
    // start with the laps of the last one.
    GameAppLapCounterTrackNode::resetAllLapCounters();
    appClearGameInfo();
    GameAppBPRenderer *renderer = state().renderer;
    GameAppBPWorld *world = getWorld();
    if (world == nullptr || renderer == nullptr) {
        return;
    }
    const bool counters = GameAppLapCounterTrackNode::getFirstLapCounter() != nullptr;
    switch (code) {
    case 2:
        GameApp2DView::SetCountdown(false, 10, 0.5);
        // Without a lap counter there is nothing to race for: the lap time is hidden and the
        // trains are left as they are.
        if (!counters) {
            GameApp2DView::ShowLapTime(false);
            return;
        }
        GameApp2DView::ShowLapTime(true);
        GameAppTrainNode::startAllTrains();
        // Starting returns to the default view, for example from view 7 that code 4 chose for the
        // countdown.
        renderer->setViewType(renderer->getDefaultViewType());
        break;
    case 3:
        GameApp2DView::SetCountdown(false, 10, 0.5);
        GameApp2DView::ShowLapTime(false);
        GameAppTrainNode::stopAllTrains();
        break;
    case 4:
        if (!counters) {
            return;
        }
        GameAppTrainNode::prepareAllTrains();
        // A countdown from 4 in steps of one second. The trains only get ready here; starting them
        // is code 2.
        GameApp2DView::SetCountdown(true, 4, 1.0);
        GameApp2DView::ShowLapTime(true);
        GameAppTrainNode::prepareAllTrains();
        renderer->setFollowCamera(true);
        // View 7 follows a train, and follow mode is switched on before it.
        renderer->setViewType(7);
        if (GameAppTrainNode::getCurrentTrain() != nullptr) {
            // Sound 6 is played only if there is a train to announce.
            appPlaySound(6, nullptr);
        }
        break;
    default:
        break;
    }
}

bool appGameControlCommand(int code, GameAppIFGameControlRecord *record) {
    // Negative codes are questions answered through the record, so a null record leaves nowhere to
    // put the answer.
    if (code < 0) {
        if (record == nullptr) {
            return false;
        }
        switch (code) {
        case -200:
            // The names and indices come from class-wide texture settings, so these questions work
            // without a world.
            record->text = GameAppTextureNode::getCurrentGroundTextureName();
            return true;
        case -199:
            record->text = GameAppTextureNode::getCurrentTextureName(GameAppTextureNode::kCategorySky);
            return true;
        case -99:
            record->value = (float)GameAppTextureNode::getCurrentGroundTextureIndex();
            return true;
        case -98:
            record->value = (float)GameAppTextureNode::getCurrentSkyTextureIndex();
            return true;
        case -100:
            record->value = (float)GameAppBPWorldScene::getSceneSetting(0);
            return true;
        case -97:
            record->value = 0.0f;
            return true;
        case -96:
            record->value = (float)GameAppBPWorldScene::getSceneSetting(1);
            return true;
        default:
            return false;
        }
    }
    switch (code) {
    case 0:
        GameApp2DView::SetViewVisible(GameApp2DView::kTagGameInfo, record != nullptr && record->value != 0.0f);
        GameApp2DView::ShowMessage("", 10.0);
        return false;
    case 1: {
        // The overlay's top margin, in points of the screen scale.
        const float v = record != nullptr ? record->value : 0.0f;
        // Above 1 the value is the margin itself, from above 0 up to 1 it means 74, and otherwise
        // 10. So 0.5 gives 74 and 30 gives 30, each multiplied by the screen scale.
        const float points = v > 1.0f ? v : (v > 0.0f ? 74.0f : 10.0f);
        GameApp2DView::SetAllViewsMarginY(GLES2Renderer::GetScreenScale() * points);
        // The views take their new margin into account only once their size is worked out again.
        GLES2ViewManager::UpdateViewSizeByRenderer(state().renderer);
        return false;
    }
    case 2:
    case 3:
    case 4:
        startLapRace(code);
        return true;
    default:
        // The negative codes read the scene and texture settings; the rest do nothing.
        return false;
    }
}

bool appCanUndo() {
    if (fromWindow()) {
        // Both parts come from the record, though under two separate locks; the answer is a hint
        // for a menu, and the undo itself is checked again.
        return appIsEditMode() && readShown([](ShownState &v) { return v.canUndo; });
    }
    WorldLock lock;
    GameAppDocument *document = state().document;
    return appIsEditMode() && document != nullptr && document->canUndo();
}

bool appCanRedo() {
    if (fromWindow()) {
        return appIsEditMode() && readShown([](ShownState &v) { return v.canRedo; });
    }
    WorldLock lock;
    GameAppDocument *document = state().document;
    return appIsEditMode() && document != nullptr && document->canRedo();
}

GLES2Node *appGetSelectedNode() {
    if (fromWindow()) {
        // The window gets the address for comparison. It may belong to a node that is deleted by
        // now, so it must not be followed.
        return state().ready.load() ? readShown([](ShownState &v) { return v.hasRenderer ? v.selected : nullptr; })
                                    : nullptr;
    }
    WorldLock lock;
    GameAppBPRenderer *renderer = state().renderer;
    return state().ready.load() && renderer != nullptr ? renderer->getSelectedNode() : nullptr;
}

float appGetZoomScale() {
    if (fromWindow()) {
        return state().ready.load() ? readShown([](ShownState &v) { return v.hasRenderer ? v.zoom.value : 1.0f; })
                                    : 1.0f;
    }
    WorldLock lock;
    GameAppBPRenderer *renderer = state().renderer;
    return state().ready.load() && renderer != nullptr ? renderer->getCameraZoom() : 1.0f;
}

void appSetZoomScale(float scale) {
    if (fromWindow()) {
        if (state().ready.load() && queueCall(kCallSetZoomScale, 0, scale)) {
            readShown([scale](ShownState &v) {
                // The shown value is limited to 0.5 to 4, so asking for 10 reads back as 4. The
                // request carries the unlimited number, and the live zoom takes over after it has
                // run.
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

bool appScaleSelectedNode(float step) {
    if (fromWindow()) {
        // The conditions are those of the direct branch below, taken from the record, so the
        // answer usually matches what will happen.
        const bool scalable = state().ready.load() && readShown([](ShownState &v) {
                                  return v.hasRenderer && v.editMode.value && v.selected != nullptr &&
                                         v.selectedSelectable;
                              });
        return scalable && queueCall(kCallScaleSelectedNode, 0, step);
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
    // Scaling takes effect at once, but the document is marked by commitWheelScale after the wheel
    // has rested, so one gesture counts as one change.
    appNoteWheelScale(node, step);
    return true;
}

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
        // The shown value changes only if the queue took the call. Otherwise it could stay wrong,
        // as no request would ever be taken in for it.
        if (state().ready.load() && queueCall(kCallSetTouchMoveMode, 0, 0.0f, on)) {
            readShown([on](ShownState &v) {
                ask(v.touchMoveMode, on);
                return 0;
            });
        }
        return;
    }
    WorldLock lock;
    if (GameAppBPRenderer *renderer = state().renderer; renderer != nullptr && state().ready.load()) {
        renderer->setTouchMoveMode(on);
        // The terrain brush mode follows with the editable terrain's editing calls.
    }
}

int appGetDisplayQuality() {
    if (fromWindow()) {
        // Quality 1 is the answer whenever there is no renderer, the same default the record
        // starts with.
        return state().ready.load() ? readShown([](ShownState &v) { return v.hasRenderer ? v.displayQuality.value : 1; })
                                    : 1;
    }
    WorldLock lock;
    GameAppBPRenderer *renderer = state().renderer;
    return state().ready.load() && renderer != nullptr ? renderer->getDisplayQuality() : 1;
}

void appSetDisplayQuality(int quality) {
    if (fromWindow()) {
        if (state().ready.load() && queueCall(kCallSetDisplayQuality, quality)) {
            readShown([quality](ShownState &v) {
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
    // The range matches the five values in the record, so the index can be used without a further
    // test.
    if (!state().ready.load() || index < 0 || index > 4) {
        return 0.0;
    }
    if (fromWindow()) {
        return readShown([index](ShownState &v) { return v.light[index].value; });
    }
    return GLES2LightNode::getMainLightParameter(index);
}

void appSetHudFontMode(int mode) {
    // Mode 0 selects the large font of 18; any other mode takes 14 and the compact layout with it.
    state().hudFontSize.store(mode == 0 ? 18 : 14);
    GameApp2DView::SetCompactLayout(mode != 0);
}

int appGetHudFontSize() { return state().hudFontSize.load(); }

void appSetScreenScale(float scale) {
    // Zero and negative scales are ignored, since margins are multiplied by this value.
    if (scale > 0.0f) {
        GLES2Renderer::SetScreenScale(scale);
    }
}

void appSetFollowCamera(bool on) {
    if (fromWindow()) {
        queueCall(kCallSetFollowCamera, 0, 0.0f, on);
        return;
    }
    WorldLock lock;
    if (GameAppBPRenderer *renderer = state().renderer) {
        renderer->setFollowCamera(on);
    }
}

void appChangeView() {
    if (fromWindow()) {
        queueCall(kCallChangeView);
        return;
    }
    WorldLock lock;
    GameAppBPRenderer *renderer = state().renderer;
    if (!state().ready.load() || renderer == nullptr) {
        return;
    }
    int current = renderer->getViewType();
    // The views that follow a train need a target. If the last one is gone, the first lead train
    // takes its place before the list of views is read.
    if (!GLES2Object::isLiveObject(GLES2Node::getCameraTargetNode())) {
        std::vector<BPRailwayTrain *> leads;
        BPRailwayTrain::collectLeadTrains(leads);
        if (!leads.empty() && GLES2Object::isLiveObject(leads[0])) {
            GLES2Node::setCameraTargetNode(leads[0]);
        }
    }
    std::vector<int> types;
    renderer->getViewTypeList(types);
    // The current view may have become unavailable; the step then starts from the default view.
    if (!renderer->isViewTypeAvailable(current)) {
        current = renderer->getDefaultViewType();
    }
    int next = current;
    const auto found = std::find(types.begin(), types.end(), current);
    if (types.size() >= 2 && found != types.end()) {
        // Steps through the list in a circle: with views 0, 2 and 7, 2 goes to 7 and 7 back to 0.
        // A view not in the list stays.
        next = (found + 1 == types.end()) ? types.front() : *(found + 1);
    }
    // With a single view there is nowhere to go, and no request is made.
    if (next != current) {
        setViewType(next);
    }
}

// Answers 0 for no free end under the pointer, 1 for end 0 and 2 for end 1. It uses the live scene
// under the world lock, so the window waits for its turn.
int appHitTestFreeTrackEnd(GLKVector2 viewSize, const std::vector<GLKVector2> &points) {
    WorldLock lock;
    GameAppBPRenderer *renderer = state().renderer;
    GameAppBPWorld *world = getWorld();
    if (!state().ready.load() || renderer == nullptr || world == nullptr || points.empty()) {
        return 0;
    }
    GLES2Node *node = nullptr;
    GLKVector3 point = GLKVector3Make(0, 0, 0);
    if (!renderer->hitTestTouches(viewSize, points, world, &node, &point)) {
        return 0;
    }
    auto *track = dynamic_cast<GameAppTrackNode *>(node);
    if (track == nullptr) {
        return 0;
    }
    const bool free0 = track->isEndFree(0);
    const bool free1 = track->isEndFree(1);
    if (!free0 && !free1) {
        return 0;
    }
    // With one free end the distance does not matter: that end is the answer, wherever the piece
    // was hit.
    if (free0 != free1) {
        return free0 ? 1 : 2;
    }
    BPRailwayEndFrame end0, end1;
    if (!track->getEndFrame(0, end0) || !track->getEndFrame(1, end1)) {
        return 0;
    }
    const float d0 = GLKVector3Distance(point, end0.position);
    const float d1 = GLKVector3Distance(point, end1.position);
    // Both ends are free, so the one nearer to the hit is meant. Equal distances give end 1.
    return d1 > d0 ? 1 : 2;
}

bool appUserControl(int code, float *value) {
    if (fromWindow()) {
        // Speeds and counts come from the published record; commands are
        // queued and answer what the drawing thread will find.
        struct Seen {
            bool play;
            int consists;
            float speed, target;
        };
        // The four values are copied under one hold of the lock, so speed and mode belong to the
        // same frame.
        const Seen seen = readShown([](ShownState &v) {
            return Seen{v.hasRenderer && !v.editMode.value, v.consists, v.speed, v.targetSpeed};
        });
        // These controls belong to play mode; both branches refuse them while editing.
        if (!state().ready.load() || !seen.play) {
            return false;
        }
        switch (code) {
        case 1:
        case 2:
            return true;
        case 3:
        case 4:
            if (value != nullptr) {
                *value = code == 3 ? seen.speed : seen.target;
            }
            return true;
        case 5:
        case 6:
        case 7:
            return queueCall(kCallUserControl, code);
        case 8:
            // Without a value there is nothing to set, but the code is known, so the answer is
            // true as in the direct branch.
            return value == nullptr || queueCall(kCallUserControl, code, *value);
        case 9:
            if (value != nullptr) {
                *value = (float)seen.consists;
            }
            return true;
        case 10:
            // Selecting the next train needs at least two of them, so one train alone answers
            // false without queueing.
            return seen.consists >= 2 && queueCall(kCallUserControl, code);
        default:
            return false;
        }
    }
    WorldLock lock;
    GameAppBPRenderer *renderer = state().renderer;
    if (!state().ready.load() || renderer == nullptr || renderer->isEditMode()) {
        return false;
    }
    switch (code) {
    // Codes 1 and 2 merely tell that control is possible in this state.
    case 1:
    case 2:
        return true;
    case 3:
    case 4: {
        GameAppTrainNode *current = GameAppTrainNode::getCurrentTrain();
        if (value != nullptr) {
            *value = current == nullptr ? 0.0f : (code == 3 ? current->getSignedSpeed() : current->getTargetSpeed());
        }
        return true;
    }
    case 5:
        GameAppTrainNode::driveAllTrainsForward();
        return true;
    case 6:
        GameAppTrainNode::driveAllTrainsBackward();
        return true;
    case 7:
        GameAppTrainNode::stopAllTrains();
        return true;
    case 8:
        if (value != nullptr) {
            // The ratio goes to all trains, not just to the current one.
            GameAppTrainNode::setAllTrainsSpeedRatio(*value);
        }
        return true;
    case 9: {
        std::vector<GameAppTrainNode *> consists;
        GameAppTrainNode::collectConsists(consists);
        if (value != nullptr) {
            *value = (float)consists.size();
        }
        return true;
    }
    case 10:
        return GameAppTrainNode::selectNextTrain();
    default:
        return false;
    }
}

// Proposes a path and writes nothing. The text belongs to the facade and is valid until the next
// call.
const char *appGetSaveFilePath(const char *folder) {
    FacadeState &s = state();
    std::string shownPath;
    bool shownHasPath = false;
    const bool window = fromWindow();
    if (window) {
        shownHasPath = readShown([&shownPath](ShownState &v) {
            shownPath = v.path;
            return v.hasPath;
        });
    }
    // The window takes its path from the record and skips the lock, so a file dialog does not wait
    // for a frame. Other threads read the live document under it.
    WorldLock lock(!window);
    s.saveFilePath.clear();
    if (s.document == nullptr) {
        return s.saveFilePath.c_str();
    }
    const std::string dir = folder != nullptr ? folder : "";
    const char *current = window ? (shownHasPath ? shownPath.c_str() : nullptr) : s.document->getFilePath();
    const std::string stamp = StringUtil::GetTimeStampString();
    if (current == nullptr) {
        // A document without a file gets a time stamp in its name, so that two unsaved layouts do
        // not propose the same file.
        s.saveFilePath = dir + "/untitled_" + stamp + ".tpe";
        return s.saveFilePath.c_str();
    }
    const std::string path = current;
    // A document already in the folder is saved over itself. One from elsewhere, such as a sample,
    // gets a new name in the folder.
    if (dir.empty() || isInFolder(path, dir)) {
        s.saveFilePath = path;
        return s.saveFilePath.c_str();
    }
    std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) {
        name.resize(dot);
    }
    s.saveFilePath = dir;
    if (s.saveFilePath.back() != '/') {
        s.saveFilePath += '/';
    }
    // With folder "/docs" and document "/samples/oval.tpe" the result is "/docs/oval_", the time
    // stamp and ".tpe". The folder is not empty here, so its last character can be read.
    s.saveFilePath += name + "_" + stamp + ".tpe";
    return s.saveFilePath.c_str();
}

const char *appGetThumbnailPath(const char *path, bool createFolder) {
    FacadeState &s = state();
    std::string shownPath;
    const bool window = fromWindow();
    // A null path means the current document. The window takes it from the record into a local
    // that lives until the thumbnail path is built.
    if (window && path == nullptr && readShown([&shownPath](ShownState &v) {
            shownPath = v.path;
            return v.hasPath;
        })) {
        path = shownPath.c_str();
    }
    WorldLock lock(!window);
    if (path == nullptr && !window) {
        path = s.document != nullptr ? s.document->getFilePath() : nullptr;
    }
    s.thumbnailPath.clear();
    // Neither a path nor a current file: there is nothing to name a thumbnail after.
    if (path == nullptr) {
        return nullptr;
    }
    GameAppDocument::GetThumbnailPath(s.thumbnailPath, path, createFolder);
    return s.thumbnailPath.empty() ? nullptr : s.thumbnailPath.c_str();
}

bool appSaveThumbnail(const char *documentPath, bool removeOld, double delay) {
    return appQueueSaveThumbnail(documentPath, removeOld, delay) != 0;
}

int appQueueSaveThumbnail(const char *documentPath, bool removeOld, double delay) {
    if (!state().ready.load() || documentPath == nullptr) {
        return 0;
    }
    const char *sample = appGetSampleDirPath();
    // Documents in the sample folder get no thumbnail. If that folder is not known, none is made
    // at all, as samples could not be told apart.
    if (sample == nullptr || sample[0] == '\0' || isInFolder(documentPath, sample)) {
        return 0;
    }
    std::string thumbnail;
    GameAppDocument::GetThumbnailPath(thumbnail, documentPath, true);
    if (thumbnail.empty()) {
        return 0;
    }
    if (removeOld) {
        // Removed before the existence test, which would otherwise end the call.
        CFileUtil::RemoveFile(thumbnail.c_str());
    }
    if (CFileUtil::IsExistFile(thumbnail.c_str())) {
        // A thumbnail that is still there is kept, so calling this repeatedly does not capture
        // again. The 0 means that nothing was queued, not that it failed.
        return 0;
    }
    return appQueueScreenImage(256, 256, thumbnail.c_str(), delay);
}

namespace {
std::atomic<GameAppIFSoundHook> gSoundHook{nullptr};
} // namespace

void setSoundHook(GameAppIFSoundHook hook) { gSoundHook.store(hook); }

bool appPlaySound(int id, const GLKVector3 *position) {
    if (GameAppIFSoundHook hook = gSoundHook.load()) {
        // The hook hears of each request, including those that play nothing because the id is
        // unknown or the sound is already running.
        hook(id, position);
    }
    FacadeState &s = state();
    std::lock_guard<std::mutex> guard(s.soundLock);
    // Tested under the sound lock, which teardown also takes to delete the sources. The id range
    // guards both arrays.
    if (!s.ready.load() || id < 0 || id >= kSoundCount) {
        return false;
    }
    // A reference to the slot, so the source created below is stored for later calls and the file
    // is loaded once. A failed attempt leaves null and is tried again next time.
    OpenALSource *&source = s.sounds[id];
    if (source == nullptr) {
        OpenALManager *manager = OpenALManager::getInstance();
        std::string path;
        GameAppResourseManager::getSoundFilePath(kSoundFiles[id], path);
        if (manager == nullptr || path.empty() || !CFileUtil::IsExistFile(path.c_str())) {
            return false;
        }
        const GLKVector3 at = position != nullptr ? *position : GLKVector3Make(0, 0, 0);
        source = manager->createSourceWithFile(path.c_str(), at.x, at.y, at.z);
        if (source == nullptr) {
            return false;
        }
    }
    if (source->isPlaying()) {
        // A playing sound is never restarted or moved.
        return false;
    }
    // Without a position the source stays where it last was; the origin is used only when it is
    // first created.
    if (position != nullptr) {
        source->setPosition(position->x, position->y, position->z);
    }
    return source->play(false);
}

bool appPlayButtonSound() { return appPlaySound(0, nullptr); }

void releaseSoundSources() {
    FacadeState &s = state();
    std::lock_guard<std::mutex> guard(s.soundLock);
    for (OpenALSource *&source : s.sounds) {
        // Nulling the slots lets appPlaySound create the sources again after a later set-up.
        delete source;
        source = nullptr;
    }
}

} // namespace GameAppIF

namespace {
// The shared placement angle (radians), turned by every placed item and never reset.
float s_placementAngle = 0.0f;
// The next block kind, cycling 0, 1, 2.
int s_blockKind = 0;
// The next character kind: a goalkeeper of team 0, then of team 1, in turn.
bool s_characterKind = false;
// 30 degrees in radians, so twelve items go once round the view centre.
constexpr float kPlacementStep = 0.5235988f;

bool isEditReady() {
    GameAppBPRenderer *renderer = state().renderer;
    // The live test behind the editing calls. After it, the renderer and the world can be used
    // without further null checks while the world lock is held.
    return state().ready.load() && renderer != nullptr && renderer->isEditMode() && GameAppIF::getWorld() != nullptr;
}

void markModified() {
    if (GameAppDocument *document = state().document) {
        document->setModified(true);
    }
}

// Deletes a switch item that never reached a world, with its branch pieces.
void deleteSwitchItem(GameAppSwitchNode *node) {
    std::vector<BPRailwayTrack *> tracks;
    // The pieces are listed before the switch is deleted, because afterwards it can no longer be
    // asked.
    node->getTracks(tracks);
    delete node;
    for (BPRailwayTrack *track : tracks) {
        // Deleting the switch may have taken pieces with it, so each is checked before use. One
        // that is in a world belongs to that world and stays.
        if (BPRailwayTrack::isValidTrack(track) && track->getWorld() == nullptr) {
            delete track;
        }
    }
}

// ---- room for a new item ----
// The Part's ring puts consecutive items 20 units out and 30 degrees apart,
// about 10 units from each other: two houses (15 wide) stand inside each
// other, and any of them may land on the rails. A new item with a footprint
// of its own is moved to the first point of widening rings that is clear of
// the items already there (and of those placed this frame, still queued) and
// of every track.
struct PlacedFootprint {
    float x, z, radius;
};
// Nodes still in the world's add queue are not among the root's children yet. This list stands in
// for them, so two items placed in one frame do not land on each other.
std::vector<PlacedFootprint> s_recentPlacements;
constexpr float kTrackClearance = 3.5f;     // half the rail bed and a margin
// A model's bounds come with its set-up on the drawing thread: until then it
// counts as wide as a house (15 x 15 with its eaves, corner to corner).
constexpr float kModelItemRadius = 12.0f;

// The radius of the circle that holds the node's footprint.
float footprintRadius(const GLES2Node *node) {
    GLKVector3 centre{}, size{};
    float radius = 0.0f;
    if (node->getWorldBounds(&centre, &size)) {
        // Half the diagonal of the footprint: 15 by 15 gives about 10.6. A circle holds for any
        // rotation.
        radius = 0.5f * std::hypot(size.x, size.z);
    }
    const bool model = dynamic_cast<const BPModelBody *>(node) != nullptr || dynamic_cast<const BPBlock *>(node) != nullptr;
    // Until set-up the bounds may be missing or too small, so a model counts as at least 12. A
    // node without bounds that is no model stays at 0, which means no footprint.
    return model && !node->isSetUp() ? std::max(radius, kModelItemRadius) : radius;
}

bool isClearForItem(GameAppBPWorld *world, const GLES2Node *node, GLKVector3 at, float radius) {
    for (const PlacedFootprint &placed : s_recentPlacements) {
        // Circles that touch or overlap on the ground are too close: two houses of 10.6 need about
        // 21.2 between their centres. Height is not considered.
        if (std::hypot(placed.x - at.x, placed.z - at.z) < placed.radius + radius) {
            return false;
        }
    }
    if (GLES2Node *root = world->getRootNode()) {
        for (GLES2Node *other : root->getChildren()) {
            // Tracks are left out here and tested below against their curve, since a circle round
            // a long bend would block much free ground.
            if (other == node || dynamic_cast<BPRailwayTrack *>(other) != nullptr) {
                continue;
            }
            GLKVector3 centre{}, size{};
            if (!other->getWorldBounds(&centre, &size)) {
                continue;
            }
            const float reach = footprintRadius(other);
            // Ground, water, sky and terrain span the layout: no item stands beside them.
            if (reach <= 0.0f || reach > 60.0f) {
                continue;
            }
            if (std::hypot(centre.x - at.x, centre.z - at.z) < reach + radius) {
                return false;
            }
        }
    }
    for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) {
        const GLKVector3 nearest = track->getNearestWorldPosition(at, 1.0f, 0.5f);
        // Distance to the closest point of the track; an item of 10.6 needs 14.1 from its middle
        // line.
        if (std::hypot(nearest.x - at.x, nearest.z - at.z) < radius + kTrackClearance) {
            return false;
        }
    }
    return true;
}

// The point for a new item: the ring's own when clear, else the clear point
// nearest the view centre, searched on rings 5 units apart (points about 5
// apart along each ring), each from the same angle on.
GLKVector3 roomForItem(GameAppBPWorld *world, const GLES2Node *node, GLKVector3 base, GLKVector3 first, float angle) {
    // Items placed earlier that are in the world by now speak for themselves.
    if (world->isAddQueueEmpty()) {
        s_recentPlacements.clear();
    }
    const float radius = footprintRadius(node);
    // An item without a footprint has nothing to keep clear, so it takes the ring's point
    // unchanged.
    if (radius <= 0.0f || isClearForItem(world, node, first, radius)) {
        return first;
    }
    constexpr float kRingGap = 5.0f;
    constexpr int kRings = 24;
    // The view centre itself is tried next, before any ring.
    if (isClearForItem(world, node, base, radius)) {
        return base;
    }
    for (int ring = 1; ring <= kRings; ++ring) {
        const float distance = kRingGap * ring;
        // The length of the ring divided by 5 and rounded up, but at least 6. Ring 1 at distance 5
        // has 7 points, ring 24 at 120 has 151.
        const int steps = std::max(6, static_cast<int>(std::ceil(2.0f * 3.1415927f * distance / kRingGap)));
        for (int step = 0; step < steps; ++step) {
            const float a = angle + 2.0f * 3.1415927f * step / steps;
            // A turn about the vertical axis, for which a quaternion takes half the angle.
            const GLKQuaternion turn = GLKQuaternionMake(0.0f, std::sin(a * 0.5f), 0.0f, std::cos(a * 0.5f));
            const GLKVector3 at = GLKVector3Add(base, GLKQuaternionRotateVector3(turn, GLKVector3Make(0, 0, -distance)));
            if (isClearForItem(world, node, at, radius)) {
                // Rings widen from the centre, so the first clear point found is on the nearest
                // possible ring.
                return at;
            }
        }
    }
    // Nothing is clear within 120 units. The item is placed all the same, where it would have gone
    // without the search.
    return first;
}

void notePlacement(const GLES2Node *node, GLKVector3 at) {
    const float radius = footprintRadius(node);
    if (radius <= 0.0f) {
        return;
    }
    // The list keeps the latest 16; the oldest drops out, which also bounds the work in
    // isClearForItem.
    if (s_recentPlacements.size() >= 16) {
        s_recentPlacements.erase(s_recentPlacements.begin());
    }
    s_recentPlacements.push_back({at.x, at.z, radius});
}

GLES2Node *liveSelectedNode() {
    GameAppBPRenderer *renderer = state().renderer;
    GLES2Node *node = renderer != nullptr ? renderer->getSelectedNode() : nullptr;
    // The renderer may still point to a node that has been deleted, so callers get null for it
    // instead of a stale address.
    return GLES2Object::isLiveObject(node) ? node : nullptr;
}
} // namespace

namespace GameAppIF {

float getPlacementAngle() {
    WorldLock lock;
    // Read under the lock because placeNewItem, which turns the angle, may be running on the
    // drawing thread.
    return s_placementAngle;
}

// Puts a node into the world and selects it. On true the world has it and the caller must not
// delete it; on false nothing was added and the node is still the caller's. With place false the
// node keeps its position.
bool placeNewItem(GLES2Node *node, bool place) {
    WorldLock lock;
    GameAppBPRenderer *renderer = state().renderer;
    GameAppBPWorld *world = getWorld();
    if (!state().ready.load() || renderer == nullptr || world == nullptr || node == nullptr) {
        return false;
    }
    node->setSelectable(true);
    if (place) {
        // At angle 0 an item goes 20 units along negative z from the view centre.
        GLKVector3 offset = GLKVector3Make(0.0f, 0.0f, -20.0f);
        if (dynamic_cast<GameAppTrackNode *>(node) != nullptr) {
            BPRailwayParam param;
            BPRailwayPathPipe::getParameters(param);
            const float w = param.track_width;
            // A track piece is set two track widths off on both axes, close enough to be joined to
            // its neighbours.
            offset = GLKVector3Make(2.0f * w, 0.0f, 2.0f * w);
        }
        const GLKQuaternion turn =
            GLKQuaternionMake(0.0f, std::sin(s_placementAngle * 0.5f), 0.0f, std::cos(s_placementAngle * 0.5f));
        offset = GLKQuaternionRotateVector3(turn, offset);
        // The search for room starts from the angle of this item, so it is kept before the shared
        // angle is turned for the next one.
        const float angle = s_placementAngle;
        s_placementAngle += kPlacementStep;
        const GLES2RendererCameraPosition camera = renderer->getCameraPosition();
        // The point the camera looks at: its eye plus its direction.
        const GLKVector3 base = GLKVector3Add(camera.eye, camera.direction);
        GLKVector3 at = GLKVector3Add(base, offset);
        // Track pieces are not moved to a clear spot, since they are meant to meet other tracks.
        if (dynamic_cast<GameAppTrackNode *>(node) == nullptr) {
            at = roomForItem(world, node, base, at, angle);
            // Noted after the choice, so the item does not stand in its own way, and it blocks the
            // place until it is in the world.
            notePlacement(node, at);
        }
        node->setPosition(at.x, at.y, at.z);
        if (auto *structure = dynamic_cast<GameAppStructureNode *>(node)) {
            // Tells the structure where it was placed, in addition to moving the node.
            structure->setPlacementOffset(at.x, at.y, at.z);
        }
    }
    world->addNode(node);
    if (dynamic_cast<BPRailwayTrain *>(node) != nullptr) {
        // A new train becomes the one that the following views look at.
        GLES2Node::setCameraTargetNode(node);
    }
    markModified();
    // Selected after being added, so the editing calls that follow work on the new item.
    renderer->setSelectedNode(node);
    renderer->placeCursorOnNode(node);
    return true;
}

bool appAddTrackItem(int pieceType) {
    if (fromWindow()) {
        // The range is tested here because the window gets its answer before the piece is made;
        // otherwise an unknown type would be reported as added.
        return shownEditReady() && pieceType >= 0 && pieceType <= 16 && queueCall(kCallAddTrackItem, pieceType);
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    CMisc::Trace("==GameAppIF::appAddTrackItem (%d)\n", pieceType);
    GameAppTrackNode *piece = GameAppTrackNode::createTrackNode(pieceType);
    if (piece == nullptr) {
        return false;
    }
    if (!placeNewItem(piece, true)) {
        // A refused piece still belongs to this function.
        delete piece;
        return false;
    }
    // Done after the piece is in place, because the terrains follow the tracks that exist.
    GameAppTerrainNode::rebuildTerrainsAroundTracks();
    piece->showExtends(0);
    return true;
}

GameAppSwitchNode *makeSwitchItem(int kind) {
    // The branch pieces of each kind as (x, z) control points, four a piece.
    struct Piece {
        float p[4][2];
    };
    // The four points of a piece are Bezier control points. The third one runs from (0, 0) to (20,
    // 10), which is the diverging branch; the first two are straight.
    static const Piece kSwitch[] = {{{{0, 0}, {-5, 0}, {-5, 0}, {-10, 0}}},
                                    {{{0, 0}, {10, 0}, {10, 0}, {20, 0}}},
                                    {{{0, 0}, {10, 0}, {10, 10}, {20, 10}}}};
    static const Piece kStopper[] = {{{{0, 0}, {5, 0}, {5, 0}, {10, 0}}}};
    static const Piece kSignal[] = {{{{0, 0}, {-10, 0}, {-10, 0}, {-20, 0}}},
                                    {{{0, 0}, {10, 0}, {10, 0}, {20, 0}}},
                                    {{{0, 0}, {0, -10}, {0, -10}, {0, -20}}},
                                    {{{0, 0}, {0, 10}, {0, 10}, {0, 20}}}};
    const Piece *pieces = nullptr;
    int count = 0;
    switch (kind) {
    case 0: pieces = kSwitch, count = 3; break;
    case 1:
    // Kinds 1 and 2 share one shape, and so do 100 to 102, where 101 and 102 take only the first
    // two of the four signal pieces.
    case 2: pieces = kStopper, count = 1; break;
    case 100: pieces = kSignal, count = 4; break;
    case 101:
    case 102: pieces = kSignal, count = 2; break;
    // Leaves before anything is allocated, so an unknown kind needs no cleaning up.
    default: return nullptr;
    }
    GameAppSwitchNode *node = GameAppSwitchNode::create(kind, GLKVector3Make(0.0f, 0.0f, 0.0f));
    for (int i = 0; i < count; i++) {
        GLKVector3 p[4];
        for (int k = 0; k < 4; k++) {
            p[k] = GLKVector3Make(pieces[i].p[k][0], 0.0f, pieces[i].p[k][1]);
        }
        GameAppTrackNode *piece = GameAppTrackNode::createBezierTrackNode(false, p[0], p[1], p[2], p[3]);
        // Each piece is joined by its end 0, the one at the origin. A piece that cannot be joined
        // has no owner and is deleted here.
        if (piece != nullptr && !node->attachTrackAtEnd(piece, 0)) {
            delete piece;
        }
    }
    // Colour and band are made after the loop, when the pieces that belong to the switch are
    // known.
    node->updateColor();
    node->buildBand();
    return node;
}

bool appAddSwitchItem(int kind) {
    if (fromWindow()) {
        const bool known = kind == 0 || kind == 1 || kind == 2 || kind == 100 || kind == 101 || kind == 102;
        // The call is queued first and the conditions only shape the answer; the drawing thread
        // tests them again and ignores an unknown kind.
        return queueCall(kCallAddSwitchItem, kind) && known && shownEditReady();
    }
    CMisc::Trace("==GameAppIF::appAddSwitchItem (%d)\n", kind);
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    GameAppSwitchNode *node = makeSwitchItem(kind);
    if (node == nullptr) {
        return false;
    }
    if (!placeNewItem(node, true)) {
        // Deleting just the node could leave its branch pieces behind, so they are removed with
        // it.
        deleteSwitchItem(node);
        return false;
    }
    return true;
}

namespace {

// A new car behind the selected train, else on the selected track, else on
// the current track, else free; it is placed like every new item.
bool addTrainCar(int trainType, const char *modelPath, GLES2Node *selected) {
    const GLKVector3 origin = GLKVector3Make(0.0f, 0.0f, 0.0f);
    GameAppTrainNode *car = nullptr;
    // The given node counts first and the class's own selected train second. A front train wins
    // over any track, so the car is coupled rather than set down alone.
    BPRailwayTrain *front = dynamic_cast<BPRailwayTrain *>(selected);
    if (front == nullptr) {
        front = BPRailwayTrain::getSelectedTrain();
    }
    BPRailwayTrack *track = dynamic_cast<BPRailwayTrack *>(selected);
    if (track == nullptr) {
        GameAppTrackNode *piece = nullptr;
        if (GameAppTrackNode::getSelectedTrackNode(&piece, nullptr)) {
            track = piece;
        }
    }
    if (track == nullptr) {
        // The last resort, so a car added with nothing selected still lands on rails if there is a
        // current track.
        track = BPRailwayTrack::getCurrentTrack();
    }
    // Both pointers come from selections that may be out of date, so each is checked before a car
    // is attached to it.
    if (front != nullptr && BPRailwayTrain::isValidTrain(front)) {
        car = GLES2Object::create<GameAppTrainNode>(trainType, front, modelPath, origin);
    } else if (track != nullptr && BPRailwayTrack::isValidTrack(track)) {
        car = GLES2Object::create<GameAppTrainNode>(trainType, track, modelPath, origin);
    } else {
        car = GLES2Object::create<GameAppTrainNode>(trainType, modelPath, origin);
    }
    if (!placeNewItem(car, true)) {
        delete car;
        return false;
    }
    if (modelPath != nullptr && front == nullptr && track == nullptr) {
        // A car from a model file that had neither a train nor a track to go to is checked once it
        // is in the world.
        car->checkOffTrack();
    }
    return true;
}

} // namespace

bool appAddTrainItem(int kind) {
    if (fromWindow()) {
        return shownEditReady() && queueCall(kCallAddTrainItem, kind);
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    // Kind 0 gives train type 1, kind 1 gives 4 and any other gives 0.
    const int trainType = kind == 0 ? 1 : (kind == 1 ? 4 : 0);
    return addTrainCar(trainType, nullptr, nullptr);
}

GLES2Node *makeStructureItem(int type) {
    if (type < 0 || type > 3) {
        return nullptr;
    }
    const bool testShape = type == 3;
    const GLKVector3 size = testShape ? GLKVector3Make(5, 5, 5) : GLKVector3Make(15, 10, 15);
    // The class counts its types from 1, so 0 to 3 become 1 to 4. Type 3 is the small test shape,
    // a cube of 5 instead of 15 by 10 by 15.
    auto *node = GLES2Object::create<GameAppStructureNode>(type + 1, 2, testShape, GLKVector3Make(0, 0, 0), size, 0.0f);
    if (type == 2) {
        // Type 2 is drawn see-through, which has to be set apart from the constructor.
        node->setTransparent(true);
    }
    return node;
}

bool appAddStructureItem(int type) {
    if (fromWindow()) {
        return shownEditReady() && type >= 0 && type <= 3 && queueCall(kCallAddStructureItem, type);
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    GLES2Node *node = makeStructureItem(type);
    if (node == nullptr) {
        return false;
    }
    if (!placeNewItem(node, true)) {
        delete node;
        return false;
    }
    // Asked for after placing, so the height is taken from the terrain at the item's final spot.
    // The cast holds because makeStructureItem creates no other class.
    static_cast<GameAppStructureNode *>(node)->requestTerrainPlacement();
    return true;
}

bool appAddModelItem(int kind, const char *path) {
    if (fromWindow()) {
        return shownEditReady() && path != nullptr && (kind == 1 || kind == 2) &&
               queueCall(kCallAddModelItem, kind, 0.0f, false, path);
    }
    WorldLock lock;
    if (!isEditReady() || path == nullptr) {
        return false;
    }
    if (kind == 1) {
        // Kind 1 is a structure from the model file. It starts with the size of a house, until the
        // model brings its own bounds.
        auto *node = GLES2Object::create<GameAppStructureNode>(path, 2, false, GLKVector3Make(0, 0, 0),
                                                               GLKVector3Make(15, 10, 15), 0.1f);
        if (!placeNewItem(node, true)) {
            delete node;
            return false;
        }
        node->requestTerrainPlacement();
        return true;
    }
    if (kind == 2) {
        // A train car from the model file, behind or on the first selected node.
        return addTrainCar(0, path, GLES2Node::getFirstSelectedNode());
    }
    return false;
}

bool appAddBlockItem() {
    if (fromWindow()) {
        return shownEditReady() && queueCall(kCallAddBlockItem);
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    const int kind = s_blockKind;
    // Moves on before placing, so a refused block still uses up its turn: 0, 1, 2, then 0 again.
    s_blockKind = (s_blockKind + 1) % 3;
    auto *node = GLES2Object::create<GameAppBlockNode>(kind, GLKVector3Make(0, 0, 0), 0.1f);
    if (!placeNewItem(node, true)) {
        delete node;
        return false;
    }
    return true;
}

bool appAddCharacterItem() {
    if (fromWindow()) {
        return shownEditReady() && queueCall(kCallAddCharacterItem);
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    const int team = s_characterKind ? 1 : 0;
    GameAppFootballPlayerNode *player = GameAppFootballPlayerNode::CreatePlayerByNumber(team, 0);
    if (player == nullptr) {
        return false;
    }
    // The teams take turns, and the turn passes only once a player has really been made.
    s_characterKind = !s_characterKind;
    player->setPlacedByUser(true);
    if (!placeNewItem(player, true)) {
        delete player;
        return false;
    }
    return true;
}

bool appAddTerrainItem() {
    if (fromWindow()) {
        // The answer is false on every path of this function, queued or not, so callers cannot
        // read success from it.
        queueCall(kCallAddTerrainItem);
        return false;
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    if (terrain == nullptr) {
        return false;
    }
    // The first call selects the terrain, and a further call on the selected one loads the next
    // height map. Only the latter modifies the document.
    if (terrain->isSelected()) {
        GameAppVTFTerrainNode::loadNextHeightMap(terrain);
        terrain->select();
        markModified();
    } else {
        // The qualified name calls the base class version directly, past any override in the
        // terrain class.
        terrain->GLES2Node::setSelectable(true);
        terrain->select();
    }
    terrain->setEditMode(1);
    return false;
}

bool appRemoveSelectedItem() {
    if (fromWindow()) {
        const bool removable = shownEditReady() && readShown([](ShownState &v) {
                                   // On tab 5 the command clears the terrain, so what counts is
                                   // that there is one, not that a node is selected.
                                   return v.editTab.value == 5 ? v.hasTerrain : v.selected != nullptr;
                               });
        return removable && queueCall(kCallRemoveSelectedItem);
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    if (state().renderer->getEditTab() == 5) {
        return appClearEditTerrain();
    }
    GLES2Node *node = liveSelectedNode();
    if (node == nullptr) {
        return false;
    }
    // The renderer lets go of the node before the world removes it, so it does not keep a pointer
    // to something deleted.
    state().renderer->setSelectedNode(nullptr);
    getWorld()->removeNode(node);
    markModified();
    return true;
}

bool appClearEditTerrain() {
    if (fromWindow()) {
        const bool clearable = readShown([](ShownState &v) { return v.hasRenderer && v.hasTerrain && v.editTab.value == 5; });
        return clearable && queueCall(kCallClearEditTerrain);
    }
    WorldLock lock;
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    // Clearing is tied to the terrain tab, so a stray call from another tab cannot wipe the
    // heights.
    if (terrain == nullptr || state().renderer == nullptr || state().renderer->getEditTab() != 5) {
        return false;
    }
    terrain->clearHeight(true, true);
    markModified();
    return true;
}

bool appRotateSelectedItem() {
    if (fromWindow()) {
        return shownEditReady() && readShown([](ShownState &v) { return v.selected != nullptr; }) &&
               queueCall(kCallRotateSelectedItem);
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    GLES2Node *node = liveSelectedNode();
    if (node == nullptr) {
        return false;
    }
    bool moved = true;
    // Tracks and switches may be joined to others, so the connected group turns as a whole and the
    // joints hold. Anything else turns alone.
    if (dynamic_cast<BPRailwayTrack *>(node) != nullptr || dynamic_cast<BPRailwayTrackSwitch *>(node) != nullptr) {
        // Remembers the pieces already turned; joined tracks can form a loop, and each must turn
        // once.
        std::set<const void *> visited;
        // A quarter turn in radians. The quaternion below is the same turn: the sine and cosine of
        // 45 degrees are both 0.7071068.
        moved = BPRailwayTrack::rotateTrackGroup(node, visited, 1.5707964f);
        BPRailwayTrack::updateTrackProxies(false);
    } else {
        node->rotate(GLKQuaternionMake(0.0f, 0.7071068f, 0.0f, 0.7071068f));
    }
    markModified();
    return moved;
}

bool appDuplicateSelectedItem() {
    if (fromWindow()) {
        return shownEditReady() && readShown([](ShownState &v) { return v.selected != nullptr; }) &&
               queueCall(kCallDuplicateSelectedItem);
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    GLES2Node *selected = liveSelectedNode();
    if (auto *source = dynamic_cast<GameAppStructureNode *>(selected)) {
        // The copy stands one bounds size away from its source.
        auto *copy = GLES2Object::create<GameAppStructureNode>(source, source->getWorldBoundsSize());
        // With place false the copy keeps the position its constructor gave it, and the shared
        // placement angle does not turn.
        if (!placeNewItem(copy, false)) {
            delete copy;
            return false;
        }
        source->requestTerrainPlacement();
        markModified();
        return true;
    }
    if (auto *track = dynamic_cast<GameAppTrackNode *>(selected)) {
        BPRailwayParam param;
        BPRailwayPathPipe::getParameters(param);
        // Two track widths on both axes, so the copy lies beside its source and can be told apart.
        const float d = 2.0f * param.track_width;
        auto *copy = new GameAppTrackNode(*track, d, 0.0f, d);
        if (!placeNewItem(copy, false)) {
            delete copy;
            return false;
        }
        return true;
    }
    // Selecting a branch piece leads to the switch that controls it. A plain track piece was
    // handled above, so this is reached for nodes that are not one.
    if (auto *source = dynamic_cast<GameAppSwitchNode *>(BPRailwayTrackBandingBand::getControllerOfTrack(selected))) {
        BPRailwayParam param;
        BPRailwayPathPipe::getParameters(param);
        const float d = 2.0f * param.track_width;
        // The copy is built anew from its type, with fresh branch pieces, rather than copied
        // member by member.
        GameAppSwitchNode *copy = makeSwitchItem(source->getSwitchType());
        if (copy == nullptr) {
            return false;
        }
        // Moved together with its branches, and before it is turned.
        copy->moveWithTracks(GLKVector3Add(source->getPosition(), GLKVector3Make(d, 0.0f, d)));
        const float angle = source->getRotationAngle(GLKVector3Make(0, 1, 0), GLKVector3Make(1, 0, 0));
        if (angle != 0.0f) {
            std::set<const void *> visited;
            // A new switch is not rotated, so it is turned by the angle its source has, with the
            // branches following.
            BPRailwayTrack::rotateTrackGroup(copy, visited, angle);
        }
        if (!placeNewItem(copy, false)) {
            deleteSwitchItem(copy);
            return false;
        }
        return true;
    }
    // Any other node is not duplicated.
    return false;
}

bool appFlipSelectedItem(bool end) {
    if (fromWindow()) {
        return shownEditReady() && readShown([](ShownState &v) { return v.selectedIsTrackPiece; }) &&
               queueCall(kCallFlipSelectedItem, 0, 0.0f, end);
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    auto *track = dynamic_cast<GameAppTrackNode *>(liveSelectedNode());
    if (track == nullptr) {
        return false;
    }
    // The flag chooses the end of the piece that the change applies to.
    track->applyPathFlag(end);
    markModified();
    return true;
}

// The selected node when it is a track piece and editing is possible.
GameAppTrackNode *selectedTrackPiece() {
    // The bridge and tunnel calls run it under the world lock they hold; a null result covers no
    // edit mode, no selection and a selection of another kind.
    if (!isEditReady()) {
        return nullptr;
    }
    return dynamic_cast<GameAppTrackNode *>(liveSelectedNode());
}

bool appAddBridge() {
    if (fromWindow()) {
        return shownEditReady() && readShown([](ShownState &v) { return v.selectedIsTrackPiece; }) &&
               queueCall(kCallAddBridge);
    }
    WorldLock lock;
    GameAppTrackNode *track = selectedTrackPiece();
    if (track == nullptr) {
        return false;
    }
    // Works on the line the piece belongs to, whereas the truss and tunnel calls below change the
    // piece alone.
    track->applyBridgeTypeToLine();
    markModified();
    return true;
}

bool appAddTrussBridge() {
    if (fromWindow()) {
        return shownEditReady() && readShown([](ShownState &v) { return v.selectedIsTrackPiece; }) &&
               queueCall(kCallAddTrussBridge);
    }
    WorldLock lock;
    GameAppTrackNode *track = selectedTrackPiece();
    if (track == nullptr) {
        return false;
    }
    // Repeated calls step through the truss types, so the command has no argument.
    track->nextTrussBridgeType();
    markModified();
    return true;
}

bool appAddTunnel() {
    if (fromWindow()) {
        return shownEditReady() && readShown([](ShownState &v) { return v.selectedIsTrackPiece; }) &&
               queueCall(kCallAddTunnel);
    }
    WorldLock lock;
    GameAppTrackNode *track = selectedTrackPiece();
    if (track == nullptr) {
        return false;
    }
    // Steps to the piece's next tunnel type in the same way.
    track->nextTunnelType();
    markModified();
    return true;
}

bool appChangeBridgeKind() {
    if (fromWindow()) {
        return queueCall(kCallChangeBridgeKind);
    }
    WorldLock lock;
    const int type = GameAppBridgeNode::getCurrentBridgeType();
    // Goes through 0 to 9 and then back to 0; a number outside that range also starts again at 0.
    GameAppBridgeNode::setCurrentBridgeType(type >= 0 && type < 9 ? type + 1 : 0);
    // The type is a class-wide setting, so the bridges that exist have to be told before they show
    // it.
    GameAppBridgeNode::bridgeTypeChanged(GameAppIF::getWorld(), true);
    markModified();
    return true;
}

void appFitTunnelsToTerrain() {
    if (fromWindow()) {
        queueCall(kCallFitTunnelsToTerrain);
        return;
    }
    WorldLock lock;
    // Reshapes the tunnels without marking the document as modified.
    GameAppTrackNode::fitAllTunnelsToTerrain();
}

int appGetSelectedItemKind() {
    if (fromWindow()) {
        return readShown([](ShownState &v) { return v.itemKind; });
    }
    WorldLock lock;
    // Asks the node class for its selection rather than the renderer, so the address is checked
    // for being live before it is cast.
    GLES2Node *node = GLES2Node::getFirstSelectedNode();
    if (node == nullptr || !GLES2Object::isLiveObject(node)) {
        return -1;
    }
    // The kinds are 0 for track, 1 for structure, 2 for train and 3 for terrain; -1 stands for
    // nothing selected or another class.
    if (dynamic_cast<GameAppTrackNode *>(node) != nullptr) {
        return 0;
    }
    if (dynamic_cast<GameAppStructureNode *>(node) != nullptr) {
        return 1;
    }
    if (dynamic_cast<GameAppTrainNode *>(node) != nullptr) {
        return 2;
    }
    if (dynamic_cast<GameAppTerrainNode *>(node) != nullptr || dynamic_cast<GameAppVTFTerrainNode *>(node) != nullptr) {
        return 3;
    }
    return -1;
}

bool appChangeGroundTexture(int *presetIndex) {
    if (fromWindow()) {
        if (!shownEditReady() || !queueCall(kCallChangeGroundTexture)) {
            return false;
        }
        if (presetIndex != nullptr) {
            *presetIndex = readShown([](ShownState &v) {
                // Predicts what the drawing thread will choose: with 5 presets, 4 goes to 0.
                // Without a terrain the preset does not move.
                return v.hasTerrain ? (v.terrainPreset + 1) % GameAppTerrainNode::getPresetCount() : v.terrainPreset;
            });
        }
        return true;
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    // The game world holds no ground node: with a VTF terrain the presets
    // step on their own; without one there is nothing to change.
    auto *ground = dynamic_cast<GameAppTextureNode::GameAppTextureGround *>(getWorld()->getGroundNode());
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    if (terrain == nullptr && ground == nullptr) {
        return false;
    }
    if (terrain != nullptr) {
        int next = GameAppTerrainNode::getPresetIndex() + 1;
        if (next >= GameAppTerrainNode::getPresetCount()) {
            next = 0;
        }
        GameAppTerrainNode::selectPresetIndex(next);
        // After a full round of presets the ground texture moves on by one, so repeated calls go
        // through the combinations of both.
        if (next == 0) {
            GameAppTextureNode::setGroundTextureByIndex(GameAppTextureNode::getCurrentGroundTextureIndex() + 1,
                                                        ground);
        }
        // Selecting a preset only sets the index; this puts it on the terrain.
        GameAppVTFTerrainNode::applyTerrainPreset(terrain);
    } else {
        GameAppTextureNode::selectNextGroundTexture(ground);
    }
    markModified();
    if (presetIndex != nullptr) {
        *presetIndex = GameAppTerrainNode::getPresetIndex();
    }
    return true;
}

bool appChangeSkyboxTexture() {
    if (fromWindow()) {
        // Queued whatever the record says; the answer adds whether the change is likely to happen.
        return queueCall(kCallChangeSkyboxTexture) && shownEditReady();
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    GameAppTextureNode::selectNextSkyTexture();
    markModified();
    return true;
}

GameAppVTFTerrainNode *appGetVTFTerrainNode() {
    WorldLock lock;
    GameAppBPWorld *world = getWorld();
    // Tested before the world is asked, so callers get null on hardware that cannot show this
    // terrain.
    if (world == nullptr || !GameAppVTFTerrainNode::isVTFTerrainAvailable()) {
        return nullptr;
    }
    return dynamic_cast<GameAppVTFTerrainNode *>(world->getTerrainNode());
}

bool appIsVTFTerrainAvailable(float *version) {
    float v = GLES2Capability::GetGLVersion();
    if (version != nullptr) {
        *version = v;
    }
    // The version is handed back even if it is too low, so the caller can name it in a message.
    return v >= 3.0f;
}

void appSetEditTerrainMode(int mode) {
    if (fromWindow()) {
        // Shown at once only if there is a terrain, since without one the mode would read 0
        // anyway.
        if (queueCall(kCallSetEditTerrainMode, mode)) {
            readShown([mode](ShownState &v) {
                if (v.hasTerrain) {
                    ask(v.terrainEditMode, mode);
                }
                return 0;
            });
        }
        return;
    }
    WorldLock lock;
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    if (terrain == nullptr) {
        return;
    }
    terrain->setEditMode(mode);
    // The masks derived from the tracks may be out of date when editing starts or ends, so they
    // are made again.
    terrain->invalidateTrackMasks();
}

int appGetEditTerrainMode() {
    if (fromWindow()) {
        return readShown([](ShownState &v) { return v.hasTerrain ? v.terrainEditMode.value : 0; });
    }
    WorldLock lock;
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    // 0 stands for not editing as well as for no terrain.
    return terrain != nullptr ? terrain->getEditMode() : 0;
}

void appEditTerrainHeight(int code) {
    if (fromWindow()) {
        queueCall(kCallEditTerrainHeight, code);
        return;
    }
    WorldLock lock;
    if (GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode()) {
        // Does not mark the document here, unlike the clear and fit calls.
        terrain->editHeight(code);
    }
}

void appToggleEditTerrainWireFrame() {
    if (fromWindow()) {
        queueCall(kCallToggleEditTerrainWireFrame);
        return;
    }
    WorldLock lock;
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    if (terrain == nullptr) {
        return;
    }
    bool on = !terrain->isWireframe();
    terrain->setWireframe(on);
    if (GLES2Node *water = getWorld()->getWaterNode()) {
        // The water would cover the wires, so it is hidden while they show and comes back with the
        // solid surface.
        water->setVisible(!on);
    }
}

void appAdjustEditTerrainTrack(bool cut) {
    if (fromWindow()) {
        queueCall(kCallAdjustEditTerrainTrack, 0, 0.0f, cut);
        return;
    }
    WorldLock lock;
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    // Without tracks there is nothing to fit the ground to, and the document stays unmodified.
    if (terrain == nullptr || BPRailwayTrack::getTrackList().empty()) {
        return;
    }
    terrain->fitToTracks(cut);
    markModified();
}

const char *appGetEditTerrainTextureFile(int layer) {
    if (fromWindow()) {
        // One text for each layer and thread, so the names of all four layers can be held side by
        // side. A text changes when the same thread asks for that layer again.
        static thread_local std::string shownFile[4];
        if (layer < 0 || layer > 3 || !readShown([layer](ShownState &v) {
                shownFile[layer] = v.textureFile[layer];
                return v.hasTerrain && v.hasTextureFile[layer];
            })) {
            return nullptr;
        }
        return shownFile[layer].c_str();
    }
    WorldLock lock;
    // On this branch all layers share one text, so the result is valid until the next call.
    static std::string file;
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    if (terrain == nullptr || layer < 0 || layer > 3) {
        return nullptr;
    }
    // Layers 0 to 2 are textures of the terrain; layer 3 is texture 0 of the water node, which may
    // be missing.
    GLES2Node *node = layer < 3 ? static_cast<GLES2Node *>(terrain) : getWorld()->getWaterNode();
    if (node == nullptr || !node->getTextureName(layer < 3 ? layer : 0, file) || file.empty()) {
        return nullptr;
    }
    return file.c_str();
}

bool appChangeEditTerrainTexture(int layer) {
    if (fromWindow()) {
        return layer >= 0 && layer <= 3 && readShown([](ShownState &v) { return v.hasTerrain; }) &&
               queueCall(kCallChangeEditTerrainTexture, layer);
    }
    WorldLock lock;
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    if (terrain == nullptr || layer < 0 || layer > 3) {
        return false;
    }
    bool changed = false;
    if (layer < 3) {
        // The step can fail, for instance without another texture to go to, and then the document
        // stays unmodified.
        changed = terrain->nextLayerTexture(layer);
    } else if (auto *water = dynamic_cast<GameAppTextureNode::GameAppTextureWater *>(getWorld()->getWaterNode())) {
        changed = water->selectNextWaterTexture();
    }
    if (changed) {
        markModified();
    }
    return changed;
}

float appGetEditTerrainBrushRadius() {
    WorldLock lock;
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    // These two readings are not in the published record, so the window waits for the world lock
    // here. 0 stands for no terrain.
    return terrain != nullptr ? terrain->getBrushRadius() : 0.0f;
}

float appGetEditTerrainHeightStep() {
    WorldLock lock;
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    return terrain != nullptr ? terrain->getHeightStep() : 0.0f;
}

void appSetEditTerrainBrushRadius(float ratio) {
    if (fromWindow()) {
        queueCall(kCallSetEditTerrainBrushRadius, 0, ratio);
        return;
    }
    WorldLock lock;
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    // Outside 0 to 1 the request is ignored, not limited, so the last radius stays. The comparison
    // also turns away a value that is not a number.
    if (terrain != nullptr && ratio >= 0.0f && ratio <= 1.0f) {
        terrain->setBrushRadius(GameAppVTFTerrainNode::convertRatioToRange(ratio, 1.0f, 30.0f));
    }
}

void appSetEditTerrainHeightStep(float ratio) {
    if (fromWindow()) {
        queueCall(kCallSetEditTerrainHeightStep, 0, ratio);
        return;
    }
    WorldLock lock;
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    if (terrain != nullptr && ratio >= 0.0f && ratio <= 1.0f) {
        // The range is given in steps of 1/255 of the height, from one step to ten.
        terrain->setHeightStep(GameAppVTFTerrainNode::convertRatioToRange(ratio, 1.0f / 255.0f, 10.0f / 255.0f));
    }
}

bool appSetEditTerrainTextureFile(int layer, const char *file) {
    WorldLock lock;
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    if (terrain == nullptr || layer < 0 || layer > 3 || file == nullptr) {
        return false;
    }
    GLES2Node *node = layer < 3 ? static_cast<GLES2Node *>(terrain) : getWorld()->getWaterNode();
    // Sets the name on the live node under the world lock and does not mark the document.
    return node != nullptr && node->addTextureName(layer < 3 ? layer : 0, file);
}

bool appCanCopy() {
    if (fromWindow()) {
        // The published answer was worked out for the node selected at the last update.
        return state().ready.load() && readShown([](ShownState &v) { return v.canCopy; });
    }
    WorldLock lock;
    return state().ready.load() && GameAppClipboard::canArchive(liveSelectedNode());
}

// Depends on the clipboard alone, so it needs neither the record nor the world lock.
bool appCanPaste() { return !GameAppClipboard::isEmpty(); }

bool appCopy() {
    if (fromWindow()) {
        return shownEditReady() && readShown([](ShownState &v) { return v.canCopy; }) && queueCall(kCallCopy);
    }
    WorldLock lock;
    // Copying does not change the layout, so nothing is marked as modified.
    return isEditReady() && GameAppClipboard::copyNode(liveSelectedNode());
}

bool appCut() {
    if (fromWindow()) {
        return shownEditReady() && readShown([](ShownState &v) { return v.canCopy; }) && queueCall(kCallCut);
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    GLES2Node *node = liveSelectedNode();
    // The copy is made before anything is removed; if it fails the node stays, so a cut cannot
    // lose it.
    if (!GameAppClipboard::copyNode(node)) {
        return false;
    }
    // Same order as in removing an item: the selection is dropped first, then the node.
    state().renderer->setSelectedNode(nullptr);
    getWorld()->removeNode(node);
    markModified();
    return true;
}

bool appPaste() {
    if (fromWindow()) {
        // The clipboard is looked at after queueing, because a copy queued just before fills it
        // only when the drawing thread gets there.
        return shownEditReady() && queueCall(kCallPaste) && !GameAppClipboard::isEmpty();
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    GLES2Node *node = nullptr;
    if (!GameAppClipboard::pasteNode(&node) || node == nullptr) {
        return false;
    }
    // Placed like a new item on the ring, not at the position it was copied from.
    placeNewItem(node, true);
    return true;
}

bool appExportSelectedItem(std::string &out) {
    WorldLock lock;
    // Emptied first, so a failed export does not leave the bytes of an earlier one.
    out.clear();
    return isEditReady() && GameAppDocument::ArchiveNodeItem(liveSelectedNode(), out);
}

bool appImportItem(const std::string &bytes, GLES2Node **outNode) {
    if (outNode != nullptr) {
        *outNode = nullptr;
    }
    // A caller that wants the node back cannot be served by the queue, so it goes on under the
    // world lock.
    if (fromWindow() && outNode == nullptr) {
        // The bytes travel with the request; the node is made in its turn.
        return state().ready.load() && !bytes.empty() && (int64_t)bytes.size() <= GameAppDocument::kMaxItemSize &&
               queueCall(kCallImportItem, 0, 0.0f, false, bytes);
    }
    WorldLock lock;
    // The size limit is tested before unpacking. Edit mode is not required here, unlike for paste.
    if (!state().ready.load() || bytes.empty() || (int64_t)bytes.size() > GameAppDocument::kMaxItemSize) {
        return false;
    }
    GLES2Node *node = nullptr;
    if (!GameAppDocument::UnarchiveNodeItem(bytes, &node) || node == nullptr) {
        return false;
    }
    placeNewItem(node, true);
    if (outNode != nullptr) {
        *outNode = node;
    }
    return true;
}

} // namespace GameAppIF

namespace {

// Runs a call the window queued, on the drawing thread in its turn.
void runWindowCall(const GameAppIFRequest &request) {
    using namespace GameAppIF;
    // Runs inside appUpdateGL, on the noted frame thread and with the world lock held. fromWindow
    // is therefore false, and each function called below takes its direct branch instead of
    // queueing itself again.
    const int value = request._value2;
    const float real = request._real1;
    const bool flag = request._flag != 0;
    switch (request._value1) {
    case kCallAddTrackItem: appAddTrackItem(value); break;
    case kCallAddSwitchItem: appAddSwitchItem(value); break;
    case kCallAddTrainItem: appAddTrainItem(value); break;
    case kCallAddStructureItem: appAddStructureItem(value); break;
    case kCallAddModelItem: appAddModelItem(value, request._path.c_str()); break;
    case kCallAddBlockItem: appAddBlockItem(); break;
    case kCallAddCharacterItem: appAddCharacterItem(); break;
    case kCallAddTerrainItem: appAddTerrainItem(); break;
    case kCallRemoveSelectedItem: appRemoveSelectedItem(); break;
    case kCallClearEditTerrain: appClearEditTerrain(); break;
    case kCallRotateSelectedItem: appRotateSelectedItem(); break;
    case kCallDuplicateSelectedItem: appDuplicateSelectedItem(); break;
    case kCallFlipSelectedItem: appFlipSelectedItem(flag); break;
    case kCallAddBridge: appAddBridge(); break;
    case kCallAddTrussBridge: appAddTrussBridge(); break;
    case kCallAddTunnel: appAddTunnel(); break;
    case kCallChangeGroundTexture: appChangeGroundTexture(nullptr); break;
    case kCallChangeSkyboxTexture: appChangeSkyboxTexture(); break;
    case kCallSetEditTerrainMode: appSetEditTerrainMode(value); break;
    case kCallEditTerrainHeight: appEditTerrainHeight(value); break;
    case kCallToggleEditTerrainWireFrame: appToggleEditTerrainWireFrame(); break;
    case kCallAdjustEditTerrainTrack: appAdjustEditTerrainTrack(flag); break;
    case kCallChangeEditTerrainTexture: appChangeEditTerrainTexture(value); break;
    case kCallSetEditTerrainBrushRadius: appSetEditTerrainBrushRadius(real); break;
    case kCallSetEditTerrainHeightStep: appSetEditTerrainHeightStep(real); break;
    case kCallCopy: appCopy(); break;
    case kCallCut: appCut(); break;
    case kCallPaste: appPaste(); break;
    case kCallImportItem: appImportItem(request._path, nullptr); break;
    case kCallSetEditTab: appSetEditTab(value, flag); break;
    case kCallSetTrainsActive: appSetTrainsActive(flag); break;
    case kCallSetAutoRotateCamera: appSetAutoRotateCamera(flag); break;
    case kCallSetTouchMoveMode: appSetTouchMoveMode(flag); break;
    case kCallSetDisplayQuality: appSetDisplayQuality(value); break;
    case kCallSetZoomScale: appSetZoomScale(real); break;
    case kCallScaleSelectedNode: appScaleSelectedNode(real); break;
    case kCallSetFollowCamera: appSetFollowCamera(flag); break;
    case kCallChangeView: appChangeView(); break;
    case kCallSetViewType: setViewType(value); break;
    case kCallUserControl: {
        // appUserControl wants an address, and for the codes that are queued it only reads from
        // it.
        float in = real;
        appUserControl(value, &in);
        break;
    }
    case kCallChangeBridgeKind: appChangeBridgeKind(); break;
    case kCallFitTunnelsToTerrain: appFitTunnelsToTerrain(); break;
    default: break;
    }
}

// Copies what the window reads into the published record; the drawing thread
// runs it after every update, under the world lock. It allocates nothing once
// its scratch has grown.
void publishState() {
    using namespace GameAppIF;
    FacadeState &s = state();
    GameAppBPRenderer *renderer = s.renderer;
    GameAppDocument *document = s.document;
    GameAppBPWorld *world = getWorld();
    // The live values are gathered before the record's lock is taken, so the window waits only
    // while they are copied. The selection is checked for being live, so a deleted node is
    // published as null.
    GLES2Node *selected = liveSelectedNode();
    const int itemKind = appGetSelectedItemKind();
    const bool canCopy = GameAppClipboard::canArchive(selected);
    // Fills a vector that is kept between frames, so its memory is reused.
    GameAppTrainNode::collectConsists(s.consistScratch);
    GameAppTrainNode *current = GameAppTrainNode::getCurrentTrain();
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    const char *path = document != nullptr ? document->getFilePath() : nullptr;
    double light[5];
    for (int i = 0; i < 5; i++) {
        light[i] = GLES2LightNode::getMainLightParameter(i);
    }
    const bool editMode = renderer != nullptr && renderer->isEditMode();
    const int editTab = renderer != nullptr ? renderer->getEditTab() : 0;
    const bool touchMoveMode = renderer != nullptr && renderer->isTouchMoveMode();
    const int displayQuality = renderer != nullptr ? renderer->getDisplayQuality() : 1;
    const int renderFlags = renderer != nullptr ? renderer->getRenderFlags() : 0;
    const float zoom = renderer != nullptr ? renderer->getCameraZoom() : 1.0f;
    const int defaultViewType = renderer != nullptr ? renderer->getDefaultViewType() : 0;
    const int terrainEditMode = terrain != nullptr ? terrain->getEditMode() : 0;
    const bool modified = document != nullptr && document->isModified();
    const bool canUndo = document != nullptr && document->canUndo();
    const bool canRedo = document != nullptr && document->canRedo();
    const bool selectable = selected != nullptr && selected->isSelectable();
    const bool trackPiece = dynamic_cast<GameAppTrackNode *>(selected) != nullptr;
    const float speed = current != nullptr ? current->getSignedSpeed() : 0.0f;
    const float targetSpeed = current != nullptr ? current->getTargetSpeed() : 0.0f;
    const float speedRatio = current != nullptr ? current->getSpeedRatio() : -1.0f;
    const uint64_t changeCount = document != nullptr ? document->getChangeCount() : 0;
    const int preset = GameAppTerrainNode::getPresetIndex();

    ShownState &v = s.shown;
    std::lock_guard<std::mutex> guard(v.lock);
    // Requests up to this count have been taken in by the drain of this update; what the window
    // asked for later keeps its shown value.
    const uint64_t taken = s.takenSeq;
    v.hasRenderer = renderer != nullptr;
    v.hasWorld = world != nullptr;
    // Fields that the window can set go through settle; those it only reads are simply assigned
    // further down.
    settle(v.editMode, editMode, taken);
    settle(v.editTab, editTab, taken);
    settle(v.touchMoveMode, touchMoveMode, taken);
    settle(v.displayQuality, displayQuality, taken);
    settle(v.renderFlags, renderFlags, taken);
    settle(v.zoom, zoom, taken);
    settle(v.terrainEditMode, terrainEditMode, taken);
    for (int i = 0; i < 5; i++) {
        settle(v.light[i], light[i], taken);
    }
    v.defaultViewType = defaultViewType;
    v.modified = modified;
    v.canUndo = canUndo;
    v.canRedo = canRedo;
    v.hasPath = path != nullptr;
    // Assigned only when it differs, which saves a copy per frame. Without a path the old text
    // stays and hasPath tells readers to ignore it.
    if (path != nullptr && v.path != path) {
        v.path = path;
    }
    v.selected = selected;
    v.selectedSelectable = selectable;
    v.selectedIsTrackPiece = trackPiece;
    v.canCopy = canCopy;
    v.itemKind = itemKind;
    v.consists = (int)s.consistScratch.size();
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
        // As in appGetEditTerrainTextureFile, layer 3 is the water's texture 0. An empty name
        // counts as no file, and readers test the flag before the text.
        v.hasTextureFile[layer] = node != nullptr && node->getTextureName(layer < 3 ? layer : 0, s.textureScratch) &&
                                  !s.textureScratch.empty();
        if (v.hasTextureFile[layer] && v.textureFile[layer] != s.textureScratch) {
            v.textureFile[layer] = s.textureScratch;
        }
    }
}

} // namespace
