/*
 * Supplies a scene's default gravity, creation step and coarse time stamp, which belong to each
 * object, while the two integer settings live in the shared game values and so outlast any scene.
 */
#include "game/world/GameAppBPWorldScene.h"

#include "core/CMisc.h"
#include "game/base/GameAppValues.h"

GameAppBPWorldScene::GameAppBPWorldScene(GameAppBPWorld *world) : _world(world) {}

GameAppBPWorldScene::~GameAppBPWorldScene() = default;

GLKVector3 GameAppBPWorldScene::getGravity() const { return GLKVector3Make(0.0f, -9.8f, 0.0f); }

void GameAppBPWorldScene::onCreated() {
    if (_world != nullptr) {
        onCreatedWithWorld();
    }
}

double GameAppBPWorldScene::updateFrameTime(GLES2Renderer *) {
    double now = CMisc::GetMediaTime();
    // Stamped at 10.0, a call at 10.9 leaves the stamp alone and one at 11.2 moves it to 11.2.
    if (_timeStamp == 0.0 || now - _timeStamp > 1.0) {
        _timeStamp = now;
    }
    return now;
}

int32_t GameAppBPWorldScene::getSceneSetting(int index) {
    // The test guards the array access; a bad index reads as 0, just like a setting that holds 0.
    return index == 0 || index == 1 ? GameAppIF::gameValues().sceneSettings[index].load() : 0;
}

void GameAppBPWorldScene::setSceneSetting(int index, int32_t value) {
    if (index == 0 || index == 1) {
        GameAppIF::gameValues().sceneSettings[index].store(value);
    }
}
