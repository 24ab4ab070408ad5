// The facade's one-line passes to the renderer for the camera, the key input
// and the display: frame rates, screen scale, view type, camera reset and
// apply, user rotation, auto-rotation, keys, material emission, the view-size
// refresh, the default shader and a direct capture request.
#include "game/GameAppIF.h"

#include "core/GLES2ShaderManager.h"
#include "game/GameAppBPRenderer.h"
#include "game/GameAppIFRequest.h"

namespace {

// Gives null while appIsSetupGL answers false, which is why the getters below fall back to 0 or
// false and the commands do nothing then. The renderer is fetched anew on each call and not kept,
// because teardown deletes it.
GameAppBPRenderer *readyRenderer() { return GameAppIF::appIsSetupGL() ? GameAppIF::getRenderer() : nullptr; }

} // namespace

namespace GameAppIF {

float appGetFrameRate() {
    GameAppBPRenderer *renderer = readyRenderer();
    return renderer != nullptr ? renderer->getFPS() : 0.0f;
}

float appGetAverageFrameRate() {
    GameAppBPRenderer *renderer = readyRenderer();
    return renderer != nullptr ? renderer->getAverageFPS() : 0.0f;
}

// The rate comes from a static call that uses no renderer object; the check makes it read 0 before
// setup, like the two rates above.
float appGetMaxAverageFrameRate() { return readyRenderer() != nullptr ? GLES2Renderer::GetMaxAverageFPS() : 0.0f; }

// Static too, but without the check, so it answers whatever the setup state is.
float appGetScreenScale() { return GLES2Renderer::GetScreenScale(); }

// 0 is also the answer without a renderer, so it does not prove that a view of type 0 is showing.
int appGetViewType() {
    GameAppBPRenderer *renderer = readyRenderer();
    return renderer != nullptr ? renderer->getViewType() : 0;
}

void appResetCamera() {
    if (GameAppBPRenderer *renderer = readyRenderer()) {
        renderer->resetCamera();
    }
}

void appApplyCamera() {
    if (GameAppBPRenderer *renderer = readyRenderer()) {
        renderer->applyCurrentCamera();
    }
}

void appAddUserRotateH(float degrees) {
    if (GameAppBPRenderer *renderer = readyRenderer()) {
        renderer->addUserRotateH(degrees);
    }
}

void appAddUserRotateV(float degrees) {
    if (GameAppBPRenderer *renderer = readyRenderer()) {
        renderer->addUserRotateV(degrees);
    }
}

bool appIsAutoRotateCamera() {
    GameAppBPRenderer *renderer = readyRenderer();
    return renderer != nullptr && renderer->isAutoRotate();
}

void appSetKeyState(const int32_t *keys) {
    if (GameAppBPRenderer *renderer = readyRenderer()) {
        renderer->setKeyState(keys);
    }
}

bool appIsMaterialEmission() {
    GameAppBPRenderer *renderer = readyRenderer();
    return renderer != nullptr && renderer->isMaterialEmission();
}

void appSetNeedsUpdateViewSize() {
    if (GameAppBPRenderer *renderer = readyRenderer()) {
        renderer->setNeedsUpdateViewSize();
    }
}

int appGetDefaultShader() { return GLES2ShaderManager::GetDefaultShaderId(); }

bool prepareCaptureDirect(const GameAppIFRequest &request) {
    GameAppBPRenderer *renderer = readyRenderer();
    // Both values must be at least 1: a request with 0 and 600 is refused before the renderer
    // hears of it.
    if (renderer == nullptr || request._value1 < 1 || request._value2 < 1) {
        return false;
    }
    // The true that follows says only that the renderer was asked; no outcome is checked here.
    renderer->requestScreenshot(request._value1, request._value2);
    return true;
}

} // namespace GameAppIF
