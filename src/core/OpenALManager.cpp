/*
 * Opens the audio device, places the listener and keeps track of buffers and sources. A sound is
 * played by finding or loading the buffer for its path, making a source on it and starting that
 * source. Sources made by playFile and playBuffer belong to the one-shot list and are deleted by
 * purgeFinishedSources, which has to be called from time to time. Buffers call back into the
 * manager when they are released, so closeDevice empties its containers in a fixed order while the
 * manager is still reachable.
 */
#include "core/OpenALManager.h"

#include "core/CMisc.h"
#include "core/OpenALBuffer.h"
#include "core/OpenALSource.h"

#include <cmath>
#include <cstdio>

namespace {
OpenALManager *g_instance = nullptr;
}

OpenALManager *OpenALManager::getInstance() {
    if (!g_instance) g_instance = new OpenALManager();
    return g_instance;
}

OpenALManager::~OpenALManager() {
    // Must run before g_instance is cleared: releasing a buffer calls getInstance, which would
    // otherwise create a second manager.
    closeDevice();
    if (g_instance == this) g_instance = nullptr;
}

bool OpenALManager::openDevice() {
    // An open device is left as it is and reported as false; closeDevice has to come first.
    if (_device || _context) return false;
    ALCdevice *device = alcOpenDevice(nullptr);
    if (!device) {
        CMisc::Print("Error : OpenALManager::openDevice : no audio device\n");
        return false;
    }
    const ALCint attributes[] = {ALC_FREQUENCY, 22050, 0};
    ALCcontext *context = alcCreateContext(device, attributes);
    // The members are set only once both steps have worked. On failure the context goes before the
    // device, and a later call can try again.
    if (!context || !alcMakeContextCurrent(context)) {
        CMisc::Print("Error : OpenALManager::openDevice : no audio context\n");
        if (context) alcDestroyContext(context);
        alcCloseDevice(device);
        return false;
    }
    _device = device;
    _context = context;
    GLKVector3 origin = {{0.0f, 0.0f, 0.0f}};
    GLKVector3 forward = {{0.0f, 0.0f, -1.0f}};
    GLKVector3 up = {{0.0f, 1.0f, 0.0f}};
    // Needs the context made current above, otherwise SetListener returns at once. With the
    // position at the origin, the target equals the viewing direction.
    SetListener(origin, forward, up);
    return true;
}

void OpenALManager::closeDevice() {
    // Audio objects go before the context that holds them: the sources first
    // (a buffer attached to a source cannot be deleted), then the buffers.
    std::vector<OpenALSource *> oneShots;
    // Swapping empties the member first, so no pointer to a deleted source stays in the list.
    oneShots.swap(_one_shot_sources);
    for (OpenALSource *source : oneShots) delete source;
    for (OpenALSource *source : _sources.snapshot()) source->releaseSource();
    std::set<OpenALBuffer *> owned;
    // Each buffer's destructor erases it from _owned_buffers through unregisterBuffer. Walking the
    // swapped-out set keeps the iterator valid.
    owned.swap(_owned_buffers);
    for (OpenALBuffer *buffer : owned) delete buffer;
    // What remains here was not loaded through getOrLoadBuffer. Those buffers are emptied but not
    // deleted, and a copy is walked because each release erases its own entry from _buffers.
    std::map<std::string, OpenALBuffer *> buffers = _buffers;
    for (auto &entry : buffers) entry.second->releaseBuffer();

    releaseAllBuffers();
    releaseAllSources();
    // A context should not be current when it is destroyed, and a device can be closed only when
    // it has no contexts left.
    if (_device || _context) alcMakeContextCurrent(nullptr);
    if (_context) alcDestroyContext(_context);
    if (_device) alcCloseDevice(_device);
    _context = nullptr;
    _device = nullptr;
}

void OpenALManager::SetListener(GLKVector3 position, GLKVector3 target, GLKVector3 up) {
    // No device: the game runs silently, without an error line per frame.
    if (!alcGetCurrentContext()) return;
    float dx = target.x - position.x, dy = target.y - position.y, dz = target.z - position.z;
    float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Kept when target and position coincide or the length is not finite, where dividing would
    // give unusable numbers. Otherwise a position z of 5 and a target z of 1 give dz -4, length 4
    // and again (0, 0, -1).
    float at[3] = {0.0f, 0.0f, -1.0f};
    if (length > 0.0f && std::isfinite(length)) {
        at[0] = dx / length;
        at[1] = dy / length;
        at[2] = dz / length;
    }
    const float p[3] = {position.x, position.y, position.z};
    alListenerfv(AL_POSITION, p);
    checkError("alListenerfv AL_POSITION");
    // OpenAL takes six floats here, the viewing direction followed by the up vector; up is passed
    // on without being normalised.
    const float orientation[6] = {at[0], at[1], at[2], up.x, up.y, up.z};
    alListenerfv(AL_ORIENTATION, orientation);
    checkError("alListenerfv AL_ORIENTATION");
}

GLKVector3 OpenALManager::getListenerPosition() {
    // The zeros are the answer if the library writes nothing.
    float p[3] = {0.0f, 0.0f, 0.0f};
    alGetListenerfv(AL_POSITION, p);
    GLKVector3 v;
    v.x = p[0];
    v.y = p[1];
    v.z = p[2];
    return v;
}

ALenum OpenALManager::checkError(const char *label) {
    // Reading the error also clears it. Call this directly after the AL call it is meant for, or
    // the label names the wrong one.
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) CMisc::Print("Error : %s : alGetError=%0X\n", label ? label : "", error);
    return error;
}

void OpenALManager::setALEnable(ALenum capability, bool on) {
    if (on)
        alEnable(capability);
    else
        alDisable(capability);
    char label[64];
    snprintf(label, sizeof label, "setALEnable: %0X", capability);
    checkError(label);
}

void OpenALManager::setDistanceModelEnabled(bool on) {
    // The distance model is not an alEnable capability: it is chosen with
    // alDistanceModel (the library's default when on, no attenuation when off).
    alDistanceModel(on ? AL_INVERSE_DISTANCE_CLAMPED : AL_NONE);
    checkError("alDistanceModel");
}

// The key is the exact path text, so two spellings of one file are two entries.
OpenALBuffer *OpenALManager::findBuffer(const char *path) {
    if (!path) return nullptr;
    auto it = _buffers.find(path);
    return it == _buffers.end() ? nullptr : it->second;
}

// Loads each path once while its entry lasts; later calls share the buffer. A failed load is not
// remembered, so the next call reads the file again.
OpenALBuffer *OpenALManager::getOrLoadBuffer(const char *path) {
    if (!path) return nullptr;
    if (OpenALBuffer *found = findBuffer(path)) return found;
    OpenALBuffer *buffer = new OpenALBuffer();
    buffer->loadWaveFile(path);
    if (buffer->getBufferId() == 0) {
        delete buffer;
        return nullptr;
    }
    // Only after loading, because loadWaveFile starts with a release, which would take the buffer
    // out of this set again.
    _owned_buffers.insert(buffer);
    return buffer;
}

void OpenALManager::registerBuffer(const char *path, OpenALBuffer *buffer) {
    if (!path || !buffer) return;
    // emplace leaves an existing entry alone, so the first buffer registered for a path stays the
    // one that is found.
    _buffers.emplace(path, buffer);
}

void OpenALManager::unregisterBuffer(OpenALBuffer *buffer) {
    if (!buffer) return;
    // Comes before the name test, so a buffer without a name also leaves the set. From here on
    // closeDevice no longer deletes it.
    _owned_buffers.erase(buffer);
    if (buffer->getName().empty()) return;
    // Only the buffer's own entry: another buffer loaded from the same path
    // keeps its registration.
    auto it = _buffers.find(buffer->getName());
    if (it != _buffers.end() && it->second == buffer) _buffers.erase(it);
}

OpenALSource *OpenALManager::createSourceWithFile(const char *path, float x, float y, float z) {
    OpenALBuffer *buffer = getOrLoadBuffer(path);
    if (!buffer) return nullptr;
    return createSource(buffer, x, y, z);
}

// The new source is registered but not put in the one-shot list, so purgeFinishedSources does not
// delete it.
OpenALSource *OpenALManager::createSource(OpenALBuffer *buffer, float x, float y, float z) {
    if (!buffer || buffer->getBufferId() == 0) return nullptr;
    OpenALSource *source = new OpenALSource(buffer->getBufferId());
    source->setPosition(x, y, z);
    registerSource(source);
    return source;
}

void OpenALManager::registerSource(OpenALSource *source) { _sources.enter(source); }

void OpenALManager::unregisterSource(OpenALSource *source) { _sources.remove(source); }

bool OpenALManager::isValidSource(OpenALSource *source) { return _sources.contains(source); }

void OpenALManager::playSource(OpenALSource *source) {
    // The pointer is looked up in the registry before it is used, so an unregistered source is
    // ignored.
    if (isValidSource(source)) source->play(false);
}

void OpenALManager::playFile(const char *path, float x, float y, float z) {
    OpenALManager *manager = getInstance();
    OpenALSource *source = manager->createSourceWithFile(path, x, y, z);
    if (!source) return;
    source->play(false);
    // From here on the manager owns the source, and the caller gets no pointer to it.
    manager->_one_shot_sources.push_back(source);
}

void OpenALManager::playBuffer(OpenALBuffer *buffer, float x, float y, float z) {
    OpenALManager *manager = getInstance();
    OpenALSource *source = manager->createSource(buffer, x, y, z);
    if (!source) return;
    source->play(false);
    manager->_one_shot_sources.push_back(source);
}

void OpenALManager::purgeFinishedSources() {
    OpenALManager *manager = getInstance();
    std::vector<OpenALSource *> finished;
    auto &list = manager->_one_shot_sources;
    // Walks from the back, since erasing shifts only entries already seen: after entry 2 of three
    // is removed, 0 and 1 keep their places.
    for (size_t i = list.size(); i-- > 0;) {
        OpenALSource *source = list[i];
        // A source with play count 0 stays even though it is not playing. Any state other than
        // AL_PLAYING counts as finished, a paused source included.
        if (source && source->getPlayCount() > 0 && source->getSourceState() != AL_PLAYING) {
            finished.push_back(source);
            list.erase(list.begin() + static_cast<long>(i));
        }
    }
    // Deleted only after the walk, when the list no longer holds them.
    for (OpenALSource *source : finished) delete source;
}

// Forgets the entries without releasing the buffers; closeDevice has done that before it calls
// this.
void OpenALManager::releaseAllBuffers() { _buffers.clear(); }

void OpenALManager::releaseAllSources() { _sources.clear(); }
