/*
 * Passes the view's frames, pointer positions and wheel steps to the engine's facade, reading the
 * view's size anew for each frame and pointer event. setupGL() brings up the engine, then once per
 * process loads the preferences and queues the start-up document, and last sets up the renderer
 * with the view's size. The outcome of that document is followed by the window controller, reached
 * through a task posted to the scheduler. Updates and draws are skipped while the pause flag is
 * set.
 */
#include "shell/GameAppRenderer.h"

#include "shell/GameAppDelegate.h"
#include "shell/GameAppGLLayerView.h"
#include "shell/GameAppPreferences.h"
#include "shell/GameAppWindowController.h"
#include "shell/Misc.h"
#include "shell/ShellScheduler.h"

#include "core/GLES2ShaderManager.h"
#include "game/facade/GameAppIF.h"
#include "game/base/GameAppResourseManager.h"
#include "platform/Platform.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// Shared by the whole process, not held per renderer: setting GL up again after a teardown does
// not open the start-up document a second time.
std::atomic<bool> s_startupStepDone{false};

} // namespace

GameAppRenderer::GameAppRenderer() = default;

// The engine is torn down on the drawing thread when the view goes (its
// layer's stop), where the GL context is current.
GameAppRenderer::~GameAppRenderer() = default;

void GameAppRenderer::viewSize(float &width, float &height) const {
    // Without a view the size is 0 by 0.
    width = _view ? _view->boundsWidth() : 0.0f;
    height = _view ? _view->boundsHeight() : 0.0f;
}

bool GameAppRenderer::isSetuped() { return GameAppIF::appIsSetupGL(); }

bool GameAppRenderer::didRunStartupStep() { return s_startupStepDone.load(); }

std::string GameAppRenderer::startupDocumentPath(GameAppPreferences &preferences, const std::string &launchFile) {
    // A launch file is taken from any folder; the folder check below applies to the remembered
    // document alone.
    if (!launchFile.empty() && Misc::isExistFile(launchFile.c_str())) return launchFile;
    std::string path = preferences.documentFilePath();
    if (!Misc::isExistFile(path.c_str())) path.clear();
    const std::string documents = Platform::DocumentsFolder();
    if (!path.empty() && !documents.empty()) {
        const char *sample = GameAppIF::appGetSampleDirPath();
        const std::string sampleFolder = sample ? sample : "";
        // The remembered path is dropped only when both folders are known and it lies in neither.
        // If one of them is unknown, the path is kept.
        if (!sampleFolder.empty() && !Misc::isPathInsideFolder(path, documents) && !Misc::isPathInsideFolder(path, sampleFolder))
            path.clear();
    }
    if (path.empty()) {
        const char *fallback = GameAppIF::appGetDefaultDocumentPath();
        if (fallback) path = fallback;
    }
    return path;
}

std::string GameAppRenderer::unopenableStartupDocument(GameAppPreferences &preferences, const std::string &launchFile) {
    // A launch file leaves the forgotten path untaken, so it stays in the preferences. Without a
    // launch file this call empties it, and a second call returns "".
    if (launchFile.empty()) return preferences.takeForgottenDocumentFilePath();
    return Misc::isExistFile(launchFile.c_str()) ? std::string() : launchFile;
}

void GameAppRenderer::setupGL() {
    if (GameAppIF::appIsSetupGL()) return;
    std::string shaders;
    GameAppResourseManager::getShaderDirPath(shaders);
    if (!shaders.empty()) {
        GLES2ShaderManager::SetShaderFolderPath(shaders.c_str());
        GLES2ShaderManager::SetupShaderCache(nullptr);
    }
    GameAppIF::appSetupGL();
    GameAppIF::appSetHudFontMode(0);
    GameAppIF::appSetScreenScale(_view ? _view->backingScaleFactor() : 1.0f);
    // exchange() returns the former value, so only the first caller enters, even if two threads
    // got here together.
    if (!s_startupStepDone.exchange(true)) {
        GameAppPreferences *preferences = GameAppPreferences::getInstance();
        // The singleton may have been made, and have pushed its values, before appSetupGL() ran.
        // This second load pushes them again into the engine that is now set up; a forgotten
        // document found by the first load is kept.
        preferences->loadPreferences();
        const std::string launchFile = GameAppDelegate::takeLaunchFile();
        const std::string path = startupDocumentPath(*preferences, launchFile);
        const std::string unopenable = unopenableStartupDocument(*preferences, launchFile);
        // A launch file the engine refuses leaves what a plain start opens.
        const std::string fallback = !launchFile.empty() && path == launchFile
                                         ? startupDocumentPath(*preferences, std::string())
                                         : std::string();
        const int ticket = GameAppIF::appSetStartupDocument(path.c_str());
        // The window follows the start-up open as it follows any open.
        ShellScheduler::shared().post([path, ticket, unopenable, fallback] {
            // The controller is looked up when the task runs instead of being captured, so a
            // window that is gone by then is skipped.
            if (GameAppWindowController *controller = GameAppWindowController::liveController())
                controller->noteStartupDocument(path, ticket, unopenable, fallback);
        });
    }
    float width, height;
    viewSize(width, height);
    GameAppIF::appSetupRenderer(width, height);
    GameAppIF::appGameControl(GameAppGameControl::kGameInfo, nullptr);
}

void GameAppRenderer::tearDownGL() {
    if (GameAppIF::appIsSetupGL()) GameAppIF::appTearDownGL();
}

void GameAppRenderer::updateGL() {
    // Time in the engine stands still while paused, because the update is skipped as well as the
    // draw.
    if (_drawPausFlg) return;
    float width, height;
    viewSize(width, height);
    GameAppIF::appUpdateGL(width, height);
}

void GameAppRenderer::drawGL() {
    if (_drawPausFlg) return;
    GameAppIF::appDrawGL();
}

void GameAppRenderer::mouseDown(double x, double y) {
    float width, height;
    viewSize(width, height);
    const std::vector<GLKVector2> points = {GLKVector2Make(static_cast<float>(x), static_cast<float>(y))};
    // The sound plays only when the engine answers true for the press.
    if (GameAppIF::appMouseDown(GLKVector2Make(width, height), points)) GameAppIF::appPlayButtonSound();
}

void GameAppRenderer::mouseDragged(double x, double y) {
    float width, height;
    viewSize(width, height);
    const std::vector<GLKVector2> points = {GLKVector2Make(static_cast<float>(x), static_cast<float>(y))};
    GameAppIF::appMouseDragged(GLKVector2Make(width, height), points);
}

void GameAppRenderer::mouseUp(double x, double y) {
    float width, height;
    viewSize(width, height);
    const std::vector<GLKVector2> points = {GLKVector2Make(static_cast<float>(x), static_cast<float>(y))};
    GameAppIF::appMouseUp(GLKVector2Make(width, height), points);
}

void GameAppRenderer::mouseMoved(double x, double y) {
    float width, height;
    viewSize(width, height);
    const std::vector<GLKVector2> points = {GLKVector2Make(static_cast<float>(x), static_cast<float>(y))};
    GameAppIF::appMouseMoved(GLKVector2Make(width, height), points);
}

int GameAppRenderer::rightMouseDownHitTest(double x, double y) {
    float width, height;
    viewSize(width, height);
    const std::vector<GLKVector2> points = {GLKVector2Make(static_cast<float>(x), static_cast<float>(y))};
    // The engine's answer goes back to the caller unchanged; just a positive one counts as a hit
    // and is heard.
    const int result = GameAppIF::appHitTestFreeTrackEnd(GLKVector2Make(width, height), points);
    if (result > 0) GameAppIF::appPlayButtonSound();
    return result;
}

void GameAppRenderer::scrollWheel(double deltaY) {
    // Away from the user brings the layout closer (the zoom grows) and a
    // selected item larger, as the desktop's map and 3D programs do.
    const float step = static_cast<float>(deltaY * 0.01);
    // Small movements are dropped: a deltaY of 1 gives 0.01 and ends here, while 3 gives 0.03 and
    // goes on.
    if (std::fabs(step) <= 0.01f) return;
    if (GameAppIF::appGetSelectedNode() == nullptr) {
        // Without a selection the wheel zooms the camera.
        const float scale = std::clamp(step + GameAppIF::appGetZoomScale(), 0.5f, 4.0f);
        // Kept for lastZoomScale(). The step is added, not multiplied, and the sum held between
        // 0.5 and 4: a zoom of 3.98 and a deltaY of 5 make 4.03, stored as 4.
        _scale = scale;
        GameAppIF::appSetZoomScale(scale);
        return;
    }
    // A selected item is scaled in edit mode only; otherwise nothing happens.
    GameAppIF::appScaleSelectedNode(step);
}
