/*
 * Supplies a world's gravity, creation hook, frame time and settings; a scene without a world
 * skips the creation hook.
 */
#include "game/GameAppBPWorldScene.h"

#include "core/CMisc.h"

namespace {

// The scene module's integer settings; nothing changes them yet.
const int32_t kSceneSettings[2] = {0, 0};

} // namespace

GameAppBPWorldScene::GameAppBPWorldScene(GameAppBPWorld *world) : _world(world) {}

GameAppBPWorldScene::~GameAppBPWorldScene() = default;

GLKVector3 GameAppBPWorldScene::getGravity() const { return GLKVector3Make(0.0f, -9.8f, 0.0f); }

void GameAppBPWorldScene::onCreated() {
    if (_world != nullptr) {
        onCreatedWithWorld();
    }
}

double GameAppBPWorldScene::updateFrameTime(GLES2Renderer *) {
    // The clock time is returned even when the stamp stays put, so callers must not take the two
    // as equal.
    double now = CMisc::GetMediaTime();
    if (_timeStamp == 0.0 || now - _timeStamp > 1.0) {
        _timeStamp = now;
    }
    return now;
}

// An index other than 0 or 1 gives 0 instead of reading past the table.
int32_t GameAppBPWorldScene::getSceneSetting(int index) {
    return index == 0 || index == 1 ? kSceneSettings[index] : 0;
}
