// One positional sound source playing one audio buffer.
#pragma once

#include "platform/GLKMath.h"

#include <cstdint>

#include <AL/al.h>

class OpenALSource {
public:
    explicit OpenALSource(ALuint bufferId);
    virtual ~OpenALSource();
    OpenALSource(const OpenALSource &) = delete;
    OpenALSource &operator=(const OpenALSource &) = delete;

    void initSource(ALuint bufferId);
    void releaseSource();

    void setPosition(float x, float y, float z);
    void setLooping(bool looping);
    void setPitch(float pitch);
    void setGain(float gain);
    void setReferenceDistance(float distance);

    GLKVector3 getPosition() const;
    bool isLooping() const { return _looping; }
    float getPitch() const { return _pitch; }
    float getGain() const { return _gain; }
    float getReferenceDistance() const { return _reference_distance; }
    ALuint getSourceId() const { return _source_id; }
    ALuint getBufferId() const { return _buffer_id; }
    int32_t getPlayCount() const { return _play_count; }

    // AL_SOURCE_STATE; the token AL_SOURCE_STATE itself while there is no source.
    ALint getSourceState() const;
    bool isPlaying() const;
    // Without restart a playing source keeps playing and false is returned.
    bool play(bool restart);
    void stop();

private:
    ALuint _source_id = 0;
    ALuint _buffer_id = 0;
    float _position[3] = {0.0f, 0.0f, 0.0f};
    float _pitch = 1.0f;
    float _gain = 0.5f;
    float _reference_distance = 1.0f;
    bool _looping = false;
    int32_t _play_count = 0;
};
