// The facade's one-line passes to the renderer for the camera, the key input
// and the display: frame rates, screen scale, view type, camera reset and
// apply, user rotation, auto-rotation, keys, material emission, the view-size
// refresh, the default shader and a direct capture request. From the window's
// thread the changes are queued for the next frame and the answers come from
// the record the drawing thread publishes.
#include "game/facade/GameAppIFInternal.h"

#include "core/GLES2ShaderManager.h"
#include "game/render/GameAppBPRenderer.h"
#include "game/facade/GameAppIFRequest.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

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

float appGetMaxAverageFrameRate() { return readyRenderer() != nullptr ? GLES2Renderer::GetMaxAverageFPS() : 0.0f; }

float appGetScreenScale() { return GLES2Renderer::GetScreenScale(); }

GLES2ViewType appGetViewType() {
    GameAppBPRenderer *renderer = readyRenderer();
    return renderer != nullptr ? renderer->getViewType() : GLES2ViewType::kOverview;
}

void appResetCamera() {
    if (fromWindow()) {
        queueCall(appResetCamera);
        return;
    }
    WorldLock lock;
    if (GameAppBPRenderer *renderer = readyRenderer()) {
        renderer->resetCamera();
    }
}

void appApplyCamera() {
    if (fromWindow()) {
        queueCall(appApplyCamera);
        return;
    }
    WorldLock lock;
    if (GameAppBPRenderer *renderer = readyRenderer()) {
        renderer->applyCurrentCamera();
    }
}

void appAddUserRotateH(float degrees) {
    if (fromWindow()) {
        queueCall(appAddUserRotateH, degrees);
        return;
    }
    WorldLock lock;
    if (GameAppBPRenderer *renderer = readyRenderer()) {
        renderer->addUserRotateH(degrees);
    }
}

void appAddUserRotateV(float degrees) {
    if (fromWindow()) {
        queueCall(appAddUserRotateV, degrees);
        return;
    }
    WorldLock lock;
    if (GameAppBPRenderer *renderer = readyRenderer()) {
        renderer->addUserRotateV(degrees);
    }
}

bool appIsAutoRotateCamera() {
    if (fromWindow()) {
        return state().ready.load() && readShown([](ShownState &v) { return v.hasRenderer && v.autoRotate.value; });
    }
    WorldLock lock;
    GameAppBPRenderer *renderer = readyRenderer();
    return renderer != nullptr && renderer->isAutoRotate();
}

void appSetKeyState(const int32_t *keys) {
    if (fromWindow()) {
        // The record travels as a copy; none clears the keys.
        std::array<int32_t, GLES2Renderer::kKeyCount> record{};
        if (keys != nullptr) {
            std::copy_n(keys, record.size(), record.begin());
        }
        const bool given = keys != nullptr;
        queueCall([record, given] { appSetKeyState(given ? record.data() : nullptr); });
        return;
    }
    WorldLock lock;
    if (GameAppBPRenderer *renderer = readyRenderer()) {
        renderer->setKeyState(keys);
    }
}

bool appIsMaterialEmission() {
    if (fromWindow()) {
        return state().ready.load() && readShown([](ShownState &v) { return v.hasRenderer && v.materialEmission; });
    }
    WorldLock lock;
    GameAppBPRenderer *renderer = readyRenderer();
    return renderer != nullptr && renderer->isMaterialEmission();
}

void appSetNeedsUpdateViewSize() {
    if (fromWindow()) {
        queueCall(appSetNeedsUpdateViewSize);
        return;
    }
    WorldLock lock;
    if (GameAppBPRenderer *renderer = readyRenderer()) {
        renderer->setNeedsUpdateViewSize();
    }
}

GLES2ShaderId appGetDefaultShader() { return GLES2ShaderManager::GetDefaultShaderId(); }

bool prepareCaptureDirect(const GameAppIFRequest &request) {
    GameAppBPRenderer *renderer = readyRenderer();
    const PrepareCaptureRequest *capture = request.as<PrepareCaptureRequest>();
    if (renderer == nullptr || capture == nullptr || !capture->isValid()) {
        return false;
    }
    requestCapture(renderer, capture->width, capture->height);
    return true;
}

} // namespace GameAppIF
