// WAV files read into a header and a block of samples.
#include "FuzzInput.h"

#include "core/OpenALBuffer.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = WriteFuzzInput(data, size, "input.wav");
    if (path.empty()) return 0;
    WaveHeader header{};
    void *block = readWaveFile(path.c_str(), &header);
    free(block);
    return 0;
}
