/*
 * Reads a WAV file into memory, checks it and hands its samples to OpenAL as a buffer object.
 * OpenALBuffer::loadWaveFile drives the path: release the old sample, read the file, create the AL
 * buffer, then register under the path. The manager is told of each load and release, so its path
 * table follows the buffer's name and id. Creating a buffer needs a current AL context.
 */
#include "core/OpenALBuffer.h"

#include "core/CMisc.h"
#include "core/OpenALManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace {

constexpr size_t kWaveHeaderSize = 44;

uint16_t le16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Each byte is widened to unsigned before shifting; a top byte of 128 or more shifted by 24 would
// not fit a signed int. The bytes E8 03 00 00 give 1000.
uint32_t le32(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Reads each field from its fixed offset instead of copying the block over the struct, so the
// result depends neither on padding nor on the machine's byte order.
void parseHeader(const unsigned char *b, WaveHeader *h) {
    memcpy(h->_chunk_id, b + 0, 4);
    h->_chunk_size = le32(b + 4);
    memcpy(h->_format, b + 8, 4);
    memcpy(h->_subchunk1_id, b + 12, 4);
    h->_subchunk1_size = le32(b + 16);
    h->_audio_format = le16(b + 20);
    h->_channels = le16(b + 22);
    h->_sample_rate = le32(b + 24);
    h->_byte_rate = le32(b + 28);
    h->_block_align = le16(b + 32);
    h->_bits_per_sample = le16(b + 34);
    memcpy(h->_subchunk2_id, b + 36, 4);
    h->_subchunk2_size = le32(b + 40);
}

// Returns 0 for an unsupported layout; both the reader and the buffer creation use that as their
// refusal.
ALenum waveFormat(const WaveHeader *h) {
    if (h->_channels != 1 && h->_channels != 2) return 0;
    if (h->_bits_per_sample == 16) return h->_channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    if (h->_bits_per_sample == 8) return h->_channels == 1 ? AL_FORMAT_MONO8 : AL_FORMAT_STEREO8;
    return 0;
}

} // namespace

void *readWaveFile(const char *path, WaveHeader *header) {
    if (!path || !header) return nullptr;
    struct CloseFile {
        void operator()(FILE *fp) const { fclose(fp); }
    };
    // The unique_ptr closes the file on every return below, the refusals included.
    std::unique_ptr<FILE, CloseFile> fp(fopen(path, "rb"));
    if (!fp) return nullptr;
    struct stat st;
    unsigned char raw[kWaveHeaderSize];
    // Only a regular file has a size that can be compared with the header's claim further down.
    CMISC_FAIL_IF_MSG(fstat(fileno(fp.get()), &st) != 0 || !S_ISREG(st.st_mode) ||
                          fread(raw, 1, kWaveHeaderSize, fp.get()) != kWaveHeaderSize,
                      "sound file not a plain file of a WAV header's length", nullptr);
    parseHeader(raw, header);
    // The "data" tag has to stand at offset 36. A valid WAV file with another chunk before its
    // samples is therefore refused.
    CMISC_FAIL_IF_MSG(memcmp(header->_chunk_id, "RIFF", 4) != 0 || memcmp(header->_format, "WAVE", 4) != 0 ||
                          memcmp(header->_subchunk1_id, "fmt ", 4) != 0 ||
                          memcmp(header->_subchunk2_id, "data", 4) != 0 || header->_audio_format != 1 ||
                          waveFormat(header) == 0,
                      "sound file not an 8- or 16-bit PCM WAV of one or two channels", nullptr);
    // The sample bytes must be present in the file before anything is allocated.
    const int64_t available = static_cast<int64_t>(st.st_size) - static_cast<int64_t>(kWaveHeaderSize);
    // In 64 bits the header's unsigned size cannot turn negative. A file of 1044 bytes may claim
    // up to 1000 sample bytes; 1001 is refused, and so is 0. Bytes after the samples are ignored.
    const int64_t wanted = static_cast<int64_t>(header->_subchunk2_size);
    CMISC_FAIL_IF_MSG(wanted <= 0 || wanted > available, "WAV samples missing from the file", nullptr);
    std::unique_ptr<void, decltype(&free)> block(malloc(static_cast<size_t>(wanted)), &free);
    CMISC_FAIL_IF_MSG(!block, "no memory for the WAV samples", nullptr);
    CMISC_FAIL_IF_MSG(fread(block.get(), 1, static_cast<size_t>(wanted), fp.get()) != static_cast<size_t>(wanted),
                      "WAV samples could not be read", nullptr);
    // Gives up ownership, so the caller must release the block with free.
    return block.release();
}

ALuint createBufferFromWave(const void *block, const WaveHeader *header) {
    if (!block || !header) return 0;
    ALenum format = waveFormat(header);
    if (format == 0 || header->_sample_rate == 0 || header->_sample_rate > INT32_MAX) return 0;
    // Only whole sample frames go to the audio library.
    const uint32_t frame = static_cast<uint32_t>(header->_channels) * (header->_bits_per_sample / 8u);
    // 16-bit stereo has frames of 4 bytes, so 1002 sample bytes are cut to 1000. The format check
    // above guarantees that frame is not 0.
    const uint32_t size = header->_subchunk2_size - header->_subchunk2_size % frame;
    if (size == 0 || size > INT32_MAX) return 0;

    // Clears an older error, which would otherwise be taken for a failure of alGenBuffers.
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR || buffer == 0) return 0;
    alBufferData(buffer, format, block, static_cast<ALsizei>(size), static_cast<ALsizei>(header->_sample_rate));
    if (OpenALManager::checkError("createBufferFromWave alBufferData") != AL_NO_ERROR) {
        alDeleteBuffers(1, &buffer);
        alGetError();
        return 0;
    }
    return buffer;
}

OpenALBuffer::OpenALBuffer() = default;

OpenALBuffer::~OpenALBuffer() { releaseBuffer(); }

// Can be called repeatedly: with no name and id 0 there is nothing left to remove. Sources using
// the buffer must let go of it first, or OpenAL refuses the deletion.
void OpenALBuffer::releaseBuffer() {
    // Has to come before the name is cleared, because the manager finds the table entry by that
    // name.
    OpenALManager::getInstance()->unregisterBuffer(this);
    _name.clear();
    if (_buffer_id != 0) {
        alDeleteBuffers(1, &_buffer_id);
        OpenALManager::checkError("alDeleteBuffers");
        _buffer_id = 0;
    }
}

void OpenALBuffer::loadWaveFile(const char *path) {
    // The old sample goes first, so after a failed load the object is empty and does not keep the
    // previous sound.
    releaseBuffer();
    if (!path) return;
    WaveHeader header;
    void *block = readWaveFile(path, &header);
    if (!block) return;
    _buffer_id = createBufferFromWave(block, &header);
    if (_buffer_id != 0) {
        // The name is set only on success and equals the key used for registration, which
        // unregisterBuffer relies on.
        _name = path;
        OpenALManager::getInstance()->registerBuffer(path, this);
    }
    // alBufferData has copied the samples, so the block is freed whether or not a buffer was made.
    free(block);
}
