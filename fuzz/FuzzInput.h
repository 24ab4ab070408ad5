// Helpers shared by the fuzz targets.
#pragma once

#include "platform/Platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Writes the input to one file in this process's private temporary folder and
// returns its path, for readers that only take a path. Empty when it fails.
inline std::string WriteFuzzInput(const uint8_t *data, size_t size, const char *name) {
    const std::string path = Platform::TemporaryFolder() + name;
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) return std::string();
    const bool ok = size == 0 || fwrite(data, 1, size, file) == size;
    if (fclose(file) != 0 || !ok) return std::string();
    return path;
}
