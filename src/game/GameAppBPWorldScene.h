// The scene hooks of the game world: the gravity it runs with, whether bodies
// may be cleaned up, and the frame time stamp. The world makes a new scene at
// every reset and owns it.
#pragma once

#include "platform/GLKMath.h"

#include <cstdint>

class GameAppBPWorld;
class GLES2Renderer;

class GameAppBPWorldScene {
public:
    explicit GameAppBPWorldScene(GameAppBPWorld *world);
    virtual ~GameAppBPWorldScene();

    GameAppBPWorldScene(const GameAppBPWorldScene &) = delete;
    GameAppBPWorldScene &operator=(const GameAppBPWorldScene &) = delete;

    virtual GLKVector3 getGravity() const;
    virtual bool isCleanupEnabled() const { return true; }
    // Runs onCreatedWithWorld when the scene belongs to a world.
    virtual void onCreated();
    // The media-clock time now; the stamp moves to now when it is 0 or more
    // than a second old.
    virtual double updateFrameTime(GLES2Renderer *renderer);
    virtual void onSetupDefaultLight() {}
    virtual void onCreatedWithWorld() {}

    GameAppBPWorld *getWorld() const { return _world; }
    double getTimeStamp() const { return _timeStamp; }

    // The scene module's two integer settings (0 and 1), 0 at start.
    static int32_t getSceneSetting(int index);

private:
    GameAppBPWorld *_world;
    double _timeStamp = 0.0;
};
