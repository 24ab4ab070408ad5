/*
 * Drives one OpenAL source through its life: initSource generates it and binds a buffer, the
 * setters push changes to it, play and stop run it, and releaseSource deletes it. The settings are
 * held in the fields as well as in OpenAL, and the fields seed a newly generated source, so they
 * outlast a release. A _source_id of 0 means that there is no OpenAL source, and play and stop
 * then do nothing.
 */
#include "core/OpenALSource.h"

#include "core/OpenALManager.h"

OpenALSource::OpenALSource(ALuint bufferId) { initSource(bufferId); }

OpenALSource::~OpenALSource() { releaseSource(); }

void OpenALSource::initSource(ALuint bufferId) {
    // Returning ahead of the release leaves the present source and its registration as they were.
    if (bufferId == 0) return;
    // The old source has to go first, or its id would be lost. This also unregisters the object
    // from the manager, and nothing here registers it again.
    releaseSource();
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR || source == 0) return;
    _source_id = source;
    alSourcei(_source_id, AL_LOOPING, _looping ? AL_TRUE : AL_FALSE);
    OpenALManager::checkError("initSource AL_LOOPING");
    alSourcefv(_source_id, AL_POSITION, _position);
    OpenALManager::checkError("initSource AL_POSITION");
    alSourcef(_source_id, AL_REFERENCE_DISTANCE, _reference_distance);
    OpenALManager::checkError("initSource AL_REFERENCE_DISTANCE");
    alSourcef(_source_id, AL_PITCH, _pitch);
    OpenALManager::checkError("initSource AL_PITCH");
    alSourcef(_source_id, AL_GAIN, _gain);
    OpenALManager::checkError("initSource AL_GAIN");
    alSourcei(_source_id, AL_BUFFER, static_cast<ALint>(bufferId));
    // If the bind is refused the source still exists, but _buffer_id stays 0.
    if (OpenALManager::checkError("initSource AL_BUFFER") == AL_NO_ERROR) _buffer_id = bufferId;
}

// A repeated call finds _source_id at 0 and leaves OpenAL alone, so the destructor may follow an
// explicit release.
void OpenALSource::releaseSource() {
    OpenALManager::getInstance()->unregisterSource(this);
    _buffer_id = 0;
    if (_source_id != 0) {
        alSourceStop(_source_id);
        alSourcei(_source_id, AL_BUFFER, 0);
        alDeleteSources(1, &_source_id);
        OpenALManager::checkError("alDeleteSources");
        _source_id = 0;
    }
}

void OpenALSource::setPosition(float x, float y, float z) {
    if (_source_id == 0) return;
    _position[0] = x;
    _position[1] = y;
    _position[2] = z;
    alSourcefv(_source_id, AL_POSITION, _position);
    OpenALManager::checkError("alSourcefv AL_POSITION");
}

void OpenALSource::setLooping(bool looping) {
    _looping = looping;
    alSourcei(_source_id, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    OpenALManager::checkError("alSourcei AL_LOOPING");
}

void OpenALSource::setPitch(float pitch) {
    _pitch = pitch;
    alSourcef(_source_id, AL_PITCH, pitch);
    OpenALManager::checkError("alSourcef AL_PITCH");
}

void OpenALSource::setGain(float gain) {
    _gain = gain;
    alSourcef(_source_id, AL_GAIN, gain);
    OpenALManager::checkError("alSourcef AL_GAIN");
}

void OpenALSource::setReferenceDistance(float distance) {
    _reference_distance = distance;
    alSourcef(_source_id, AL_REFERENCE_DISTANCE, distance);
    OpenALManager::checkError("alSourcef AL_REFERENCE_DISTANCE");
}

GLKVector3 OpenALSource::getPosition() const {
    GLKVector3 v;
    v.x = _position[0];
    v.y = _position[1];
    v.z = _position[2];
    return v;
}

ALint OpenALSource::getSourceState() const {
    if (_source_id == 0) return AL_SOURCE_STATE;
    ALint state = 0;
    alGetSourcei(_source_id, AL_SOURCE_STATE, &state);
    return state;
}

bool OpenALSource::isPlaying() const {
    if (_source_id == 0) return false;
    return getSourceState() == AL_PLAYING;
}

bool OpenALSource::play(bool restart) {
    if (_source_id == 0) return false;
    if (!restart && isPlaying()) return false;
    alGetError();
    alSourcePlay(_source_id);
    if (alGetError() != AL_NO_ERROR) return false;
    // Restarts count too; a start that OpenAL refuses does not.
    _play_count += 1;
    return true;
}

void OpenALSource::stop() {
    if (_source_id != 0) alSourceStop(_source_id);
}
