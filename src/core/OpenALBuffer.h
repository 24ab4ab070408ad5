// One sound sample loaded from a WAV file with the canonical 44-byte header
// (PCM, 8 or 16 bits, mono or stereo), registered with the manager under its path.
#pragma once

#include <cstdint>
#include <string>

#include <AL/al.h>

// The first 44 bytes of a canonical WAV file (numbers little-endian on disk).
struct WaveHeader {
    char _chunk_id[4]; // "RIFF"
    uint32_t _chunk_size;
    char _format[4];       // "WAVE"
    char _subchunk1_id[4]; // "fmt "
    uint32_t _subchunk1_size;
    uint16_t _audio_format; // 1 = PCM
    uint16_t _channels;
    uint32_t _sample_rate;
    uint32_t _byte_rate;
    uint16_t _block_align;
    uint16_t _bits_per_sample;
    char _subchunk2_id[4];    // "data"
    uint32_t _subchunk2_size; // sample bytes that follow the header
};

// Reads the header and the sample bytes; null when the file is not a canonical
// PCM WAV file or its sizes do not fit the file. The caller frees the block.
void *readWaveFile(const char *path, WaveHeader *header);
// A new audio buffer filled with the samples; 0 when the format is not
// supported or the audio library refuses the data.
ALuint createBufferFromWave(const void *block, const WaveHeader *header);

class OpenALBuffer {
public:
    OpenALBuffer();
    virtual ~OpenALBuffer();
    OpenALBuffer(const OpenALBuffer &) = delete;
    OpenALBuffer &operator=(const OpenALBuffer &) = delete;

    void releaseBuffer();
    // Success shows as a buffer id that is not 0.
    void loadWaveFile(const char *path);

    ALuint getBufferId() const { return _buffer_id; }
    const std::string &getName() const { return _name; }

private:
    ALuint _buffer_id = 0;
    std::string _name;
};
