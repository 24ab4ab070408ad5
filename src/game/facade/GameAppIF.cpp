// The facade's life cycle: the world lock, the accessors, set-up and
// teardown, one update and one draw per frame, the start-up document and
// folders, and the pending wheel gesture.
#include "game/facade/GameAppIFInternal.h"

#include "core/CFileUtil.h"
#include "core/CGLESShader.h"
#include "core/CGLESTexture.h"
#include "core/CGLESTextureManager.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "core/OpenALManager.h"
#include "formats/GLModel.h"
#include "formats/GLModelCache.h"
#include "game/render/GameApp2DView.h"
#include "game/render/GameAppBPRenderer.h"
#include "game/world/GameAppBPWorld.h"
#include "game/world/GameAppBPWorldScene.h"
#include "game/document/GameAppDocument.h"
#include "game/base/GameAppResourseManager.h"
#include "game/track/GameAppTrackNode.h"
#include "game/base/GameAppValues.h"
#include "geometry/CGLESGeometry.h"
#include "railway/BPPathPipeCar.h"
#include "render/GLES2ViewManager.h"
#include "scene/GLES2Node.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace GameAppIF {

namespace {

// Marks the calling thread as the GL thread for a scope and puts back what
// the caller had: its own mark stays, another thread's mark is cleared.
class GLThreadScope {
public:
    GLThreadScope() : _gl(GLES2::getInstance()) {
        if (_gl != nullptr) {
            _wasOurs = _gl->checkGLThread(__FILE__, __LINE__, false);
            _gl->setGLThread();
        }
    }
    ~GLThreadScope() {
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
    if (GLES2 *gl = GLES2::GetGLThreadInstance(false)) {
        gl->getGLError();
    }
}

} // namespace

namespace {

// The owners the facade holds, one of each for the process.
struct Facade {
    FacadeState engine;
    DocumentState document;
    EditingState editing;
    ShownState shown;
    GameState game;
    EventState events;
    // The game's own values, and the set in use (these, or a test's).
    GameAppValues values;
    std::atomic<GameAppValues *> valuesInUse{&values};
};

Facade &facade() {
    static Facade *f = new Facade;
    return *f;
}

} // namespace

FacadeState &state() { return facade().engine; }
DocumentState &documentState() { return facade().document; }
EditingState &editingState() { return facade().editing; }
ShownState &shownState() { return facade().shown; }
GameState &gameState() { return facade().game; }
EventState &eventState() { return facade().events; }

GameAppValues &gameValues() { return *facade().valuesInUse.load(std::memory_order_acquire); }

void useGameValues(GameAppValues *values) {
    Facade &f = facade();
    f.valuesInUse.store(values != nullptr ? values : &f.values, std::memory_order_release);
}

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
    return frames != std::thread::id() && frames != std::this_thread::get_id();
}

void noteFrameThread() { state().frameThread.store(std::this_thread::get_id()); }

// ---- the world lock ----

void lockWorld() {
    state().worldLock.threadBeginCritical();
    t_worldDepth++;
}

void unlockWorld() {
    t_worldDepth--;
    state().worldLock.threadEndCritical();
}

void setFrameHook(GameAppIFFrameHook hook) { state().frameHook.store(hook); }

// ---- accessors ----

GameAppDocument *getDocument() {
    DocumentState &d = documentState();
    WorldLock lock;
    if (d.document == nullptr) {
        d.document = new GameAppDocument();
    }
    return d.document;
}

GameAppDocument *peekDocument() { return documentState().document; }

GameAppBPWorld *getWorld() {
    GameAppDocument *document = documentState().document;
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
    return gl != nullptr && gl->isInitialized() && state().ready.load();
}

void appSetupGL() { setupGLWorker(); }

void appTearDownGL() { tearDownGLWorker(); }

void createRenderer() {
    FacadeState &s = state();
    if (s.renderer == nullptr) {
        s.renderer = new GameAppBPRenderer();
    }
    GLModel::SetTextureLoadOption(0);
    CMisc::SetGlobalCallback(progressCallback);
    GameAppTrackNode::InitializeClass();
    BPPathPipeCar::setSpeedDamping(0.0f);
    runGameControlValue(GameAppGameControl::kOverlayMargin, 1.0f, 0.0f);
}

void setupGLWorker() {
    FacadeState &s = state();
    noteFrameThread();
    WorldLock lock;
    if (s.ready.load()) {
        return;
    }
    createRenderer();
    static const std::vector<GLES2ShaderId> kShaderIds = {
        GLES2ShaderId::kGouraud,       GLES2ShaderId::kPhong,         GLES2ShaderId::kShadowDepth,
        GLES2ShaderId::kDepthColor,    GLES2ShaderId::kFillColor,     GLES2ShaderId::kWaterWave,
        GLES2ShaderId::kWaterReflect,  GLES2ShaderId::kVertexTexture, GLES2ShaderId::kVertexTexturePlain,
        GLES2ShaderId::kPaint,         GLES2ShaderId::kGBuffer,       GLES2ShaderId::kDeferredLighting,
        GLES2ShaderId::kDeferredFinal, GLES2ShaderId::kSSAO,          GLES2ShaderId::kSSAOBlur,
        GLES2ShaderId::kDepthOfField};
    if (GLES2 *gl = GLES2::getInstance()) {
        GLThreadScope glThread;
        gl->getGLError();
        std::string folder;
        GameAppResourseManager::getShaderDirPath(folder);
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
    s.ready.store(true);
}

void tearDownGLWorker() {
    FacadeState &s = state();
    noteFrameThread();
    WorldLock lock;
    if (!s.ready.load()) {
        return;
    }
    GLThreadScope glThread;
    s.ready.store(false);
    // Quitting never leaves a layout half handed to the disk: the writes
    // finish and are taken in before the engine goes.
    if (GameAppDocument *document = documentState().document) {
        document->waitForSaves();
        takeSaveAnswers();
    }
    GameApp2DView::DisposeAllViews();
    GLES2ViewManager::getInstance()->updateGL(nullptr); // the dispose queue runs now, before the textures go
    if (GameAppBPWorld *world = getWorld()) {
        // Every node goes, with no line laid again for pieces on their way
        // out; what waits in the world's queues goes too, since no frame
        // comes to take it and a node left waiting for its set-up would
        // never be freed.
        world->deleteAllNodes();
        world->releaseQueuedChanges();
    }
    // A wheel gesture still pending goes with its node: it marks no layout
    // that a later set-up shows.
    appNoteWheelScale(nullptr, 1.0f);
    CGLESGeometry::destroyAllGeometry();
    GLModelCache::destroyAllModels();
    CGLESTextureManager::DeleteAllTextures();
    CGLESVertexBufferManager::ReleaseAllVertexBuffers(false);
    delete s.renderer;
    s.renderer = nullptr;
    // Shader programs, texture names left for deletion and the GL state's
    // mirror belong to this context: a later set-up may run in another one
    // (the view's window made again) and builds them anew there.
    CGLESTexture::ReleasePendingGLWork();
    GLES2ShaderManager::DeleteAllShaders();
    CGLESShader::ResetCompileTables();
    if (GLES2 *gl = GLES2::getInstance()) {
        gl->forgetContext();
    }
    dropGLError();
    releaseSoundSources();
    if (OpenALManager *sound = OpenALManager::getInstance()) {
        sound->closeDevice();
    }
    publishState();
}

void appSetupRenderer(float width, float height) {
    FacadeState &s = state();
    if (!s.ready.load()) {
        return;
    }
    {
        WorldLock lock;
        s.lastFrameTime = 0.0;
        s.paused.store(false);
        s.frameCount.store(0);
        getDocument();
        if (s.renderer == nullptr) {
            createRenderer();
        }
    }
    queueRequest(SetupRendererRequest{GLKVector2Make(width, height)});
}

void appUpdateGL(float width, float height) {
    FacadeState &s = state();
    EventState &events = eventState();
    noteFrameThread();
    WorldLock lock;
    if (!s.ready.load()) {
        return;
    }
    {
        GLThreadScope glThread;
        events.inUpdate = true;
        dropGLError();
        commitWheelScale();
        takeSaveAnswers();
        GameAppDocument *document = getDocument();
        GameAppBPRenderer *renderer = s.renderer;
        if (renderer != nullptr) {
            executeRequestQueue();
            GameAppBPWorld *world = document->getWorld();
            if (world != nullptr) {
                double time = now();
                if (s.lastFrameTime != 0.0) {
                    float dt = s.paused.load() ? 0.0f : (float)(time - s.lastFrameTime);
                    world->update(renderer, dt);
                }
                // A change's snapshot waits for its nodes to be in and set up.
                document->writeDueSnapshot();
                s.lastFrameTime = time;
                renderer->updateGL(world, (int)width, (int)height);
            }
            GLES2ViewManager::getInstance()->updateGL(renderer);
            GameApp2DView::UpdateGameInfoViews(renderer);
            std::string open;
            s.queueLock.lock();
            open.swap(s.pendingOpenPath);
            const int openTicket = s.pendingOpenTicket;
            s.pendingOpenTicket = 0;
            s.queueLock.unlock();
            if (!open.empty()) {
                GameAppIFRequest request = OpenDocumentRequest{open};
                request._ticket = openTicket;
                if (!queueRequest(request)) {
                    setTicketResult(request._ticket, -1);
                }
            } else if (!s.firstFrameDone) {
                executeRequest(NewDocumentRequest{});
            }
            s.firstFrameDone = true;
        }
        if (GameAppIFFrameHook hook = s.frameHook.load()) {
            hook();
        }
        publishState();
        events.inUpdate = false;
        for (int i = 0; i < events.heldEventCount; i++) {
            appNotifyEvent(events.heldEvents[i].code, events.heldEvents[i].node, nullptr);
        }
        events.heldEventCount = 0;
        s.frameCount.fetch_add(1);
    }
}

void appDrawGL() {
    FacadeState &s = state();
    noteFrameThread();
    WorldLock lock;
    if (!s.ready.load() || !GLES2ShaderManager::HasDefaultShader()) {
        return;
    }
    GLThreadScope glThread;
    GameAppBPWorld *world = getWorld();
    if (s.renderer != nullptr && world != nullptr) {
        // The renderer draws the world only once its nodes are set up: until
        // then the picture shown is the last one drawn.
        const bool drawsWorld = !world->hasNodesWaitingForSetup();
        s.renderer->drawGL(world);
        if (drawsWorld) {
            s.layoutsDrawn.store(s.layoutsPlaced.load());
            s.requestsDrawn.store(s.takenSeq);
        }
    }
}

// ---- startup document and folders ----

int appSetStartupDocument(const char *path) {
    if (path == nullptr || !CFileUtil::IsExistFile(path)) {
        return 0;
    }
    FacadeState &s = state();
    s.queueLock.lock();
    // A start-up document set again replaces the earlier one, which never opens.
    const int replaced = s.pendingOpenTicket;
    s.pendingOpenPath = path;
    s.pendingOpenTicket = makeTicketLocked(s);
    const int ticket = s.pendingOpenTicket;
    s.queueLock.unlock();
    setTicketResult(replaced, -1);
    return ticket;
}

const char *appGetDefaultDocumentPath() {
    DocumentState &s = documentState();
    std::lock_guard<std::mutex> guard(s.folderLock);
    if (!s.defaultDocumentPathDone) {
        GameAppDocument::GetDefaultDocumentPath(s.defaultDocumentPath);
        s.defaultDocumentPathDone = true;
    }
    if (s.defaultDocumentPath.empty() || !CFileUtil::IsExistFile(s.defaultDocumentPath.c_str())) {
        return nullptr;
    }
    return s.defaultDocumentPath.c_str();
}

const char *appGetSampleDirPath() {
    DocumentState &s = documentState();
    std::lock_guard<std::mutex> guard(s.folderLock);
    if (!s.sampleDirPathDone) {
        GameAppDocument::GetSampleDirPath(s.sampleDirPath);
        s.sampleDirPathDone = true;
    }
    return s.sampleDirPath.empty() ? nullptr : s.sampleDirPath.c_str();
}

// ---- the wheel ----

void appNoteWheelScale(GLES2Node *node, float step) {
    EditingState &s = editingState();
    WorldLock lock;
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
    EditingState &s = editingState();
    WorldLock lock;
    if (s.wheelTime > 0.0 && now() - s.wheelTime > kWheelCommitDelay) {
        s.wheelNode = nullptr;
        s.wheelStep = 1.0f;
        s.wheelTime = 0.0;
        if (GameAppDocument *document = getDocument()) {
            document->setModified(true);
        }
    }
}

} // namespace GameAppIF
