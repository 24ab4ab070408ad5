// The sound manager: owns the audio device and context, places the listener,
// keeps the sample buffers by file path and the set of live sources, and plays
// fire-and-forget sounds that it cleans up itself. Without an audio device the
// engine runs silently.
#pragma once

#include "core/CLiveRegistry.h"
#include "platform/GLKMath.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <AL/al.h>
#include <AL/alc.h>

class OpenALBuffer;
class OpenALSource;

class OpenALManager {
public:
    static OpenALManager *getInstance();
    virtual ~OpenALManager();
    OpenALManager(const OpenALManager &) = delete;
    OpenALManager &operator=(const OpenALManager &) = delete;

    // False when a device is already open or no device and context could be made.
    bool openDevice();
    // Releases every source's and buffer's audio objects, then closes the device.
    void closeDevice();

    static void SetListener(GLKVector3 position, GLKVector3 target, GLKVector3 up);
    static GLKVector3 getListenerPosition();
    // Reads and clears the audio error; prints a line when there is one.
    static ALenum checkError(const char *label);

    void setALEnable(ALenum capability, bool on);
    void setDistanceModelEnabled(bool on);

    OpenALBuffer *findBuffer(const char *path);
    OpenALBuffer *getOrLoadBuffer(const char *path);
    void registerBuffer(const char *path, OpenALBuffer *buffer);
    void unregisterBuffer(OpenALBuffer *buffer);

    // The caller owns the returned source.
    OpenALSource *createSourceWithFile(const char *path, float x, float y, float z);
    OpenALSource *createSource(OpenALBuffer *buffer, float x, float y, float z);
    void registerSource(OpenALSource *source);
    void unregisterSource(OpenALSource *source);
    bool isValidSource(OpenALSource *source);
    void playSource(OpenALSource *source);

    // Fire-and-forget sounds, destroyed by purgeFinishedSources once finished.
    static void playFile(const char *path, float x, float y, float z);
    static void playBuffer(OpenALBuffer *buffer, float x, float y, float z);
    static void purgeFinishedSources();

    void releaseAllBuffers();
    void releaseAllSources();

private:
    OpenALManager() = default;

    std::map<std::string, OpenALBuffer *> _buffers;
    CLiveRegistry<OpenALSource> _sources;
    std::vector<OpenALSource *> _one_shot_sources;
    // Buffers made by getOrLoadBuffer; they belong to the manager.
    std::set<OpenALBuffer *> _owned_buffers;
    ALCdevice *_device = nullptr;
    ALCcontext *_context = nullptr;
};
