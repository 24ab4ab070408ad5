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
    // The compiler makes this one constructor (and the destructor) in two
    // forms, a whole scene and a base part: there is no other to write.
    explicit GameAppBPWorldScene(GameAppBPWorld *world);
    virtual ~GameAppBPWorldScene();

    GameAppBPWorldScene(const GameAppBPWorldScene &) = delete;
    GameAppBPWorldScene &operator=(const GameAppBPWorldScene &) = delete;

    virtual GLKVector3 getGravity() const;
    virtual bool isCleanupEnabled() const { return true; }
    // Hooks and queries kept for scenes to come: the hooks do nothing and
    // nothing calls them; the queries answer 0 (the last three through the
    // world's forwarding functions).
    virtual void reservedHook1() {}
    // Runs onCreatedWithWorld when the scene belongs to a world.
    virtual void onCreated();
    virtual void reservedHook2() {}
    virtual void reservedHook3() {}
    // The media-clock time now; the stamp moves to now when it is 0 or more
    // than a second old.
    virtual double updateFrameTime(GLES2Renderer *renderer);
    virtual void onSetupDefaultLight() {}
    virtual void reservedHook4() {}
    virtual int32_t reservedQuery1() const { return 0; }
    virtual int32_t reservedQuery2() const { return 0; }
    virtual int32_t reservedQuery3() const { return 0; }
    virtual int32_t reservedQuery4() const { return 0; }
    virtual void onCreatedWithWorld() {}

    GameAppBPWorld *getWorld() const { return _world; }
    double getTimeStamp() const { return _timeStamp; }

    // The scene module's two integer settings (0 and 1), 0 at start; any
    // thread. Setting another index changes nothing.
    static int32_t getSceneSetting(int index);
    static void setSceneSetting(int index, int32_t value);
    // Does nothing (defined beside the world).
    static void reservedNoOperation();

private:
    GameAppBPWorld *_world;
    double _timeStamp = 0.0;
};
