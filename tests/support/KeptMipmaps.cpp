#include "support/KeptMipmaps.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace keptmipmaps {
namespace {

struct Level {
    int width = 0;
    int height = 0;
    std::string bytes;
};

// One picture: its full-size level and the smaller ones the driver made.
struct Chain {
    int width = 0;
    int height = 0;
    GLenum internalFormat = 0;
    GLenum format = 0;
    std::string base;
    std::vector<Level> levels;
};

struct Store {
    std::mutex lock;
    std::unordered_multimap<size_t, Chain> chains;
    int reused = 0;
};

Store &store() {
    static Store *kept = new Store; // lives to the end of the process
    return *kept;
}

int bytesPerPixel(GLenum format) {
    switch (format) {
    case GL_RGBA: return 4;
    case GL_RGB: return 3;
    case GL_RG: return 2;
    case GL_RED: return 1;
    default: return 0;
    }
}

std::string readLevel(int level, int width, int height, GLenum format) {
    std::string bytes(static_cast<size_t>(width) * height * bytesPerPixel(format), '\0');
    glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, bytes.data());
    return bytes;
}

// Pixel transfers tightly packed and from client memory while it lives.
class PlainTransfers {
public:
    PlainTransfers() {
        glGetIntegerv(GL_PACK_ALIGNMENT, &_pack);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &_unpack);
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &_packBuffer);
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &_unpackBuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    ~PlainTransfers() {
        glPixelStorei(GL_PACK_ALIGNMENT, _pack);
        glPixelStorei(GL_UNPACK_ALIGNMENT, _unpack);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(_packBuffer));
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(_unpackBuffer));
    }
    PlainTransfers(const PlainTransfers &) = delete;
    PlainTransfers &operator=(const PlainTransfers &) = delete;

private:
    GLint _pack = 4;
    GLint _unpack = 4;
    GLint _packBuffer = 0;
    GLint _unpackBuffer = 0;
};

} // namespace

bool fillLevels(int width, int height, const CGLESTextureParams &params, const void *pixels) {
    // Byte pictures only, the kind read from files.
    if (params._type != GL_UNSIGNED_BYTE || bytesPerPixel(params._format) == 0 || width <= 0 || height <= 0 ||
        pixels == nullptr) {
        return false;
    }
    PlainTransfers transfers;
    // Read back, the full-size level would cost the driver the drawing code
    // this saves; the bytes it was made from name the picture as well. They
    // are copied only for a picture not seen before.
    const std::string_view base(static_cast<const char *>(pixels),
                                static_cast<size_t>(width) * height * bytesPerPixel(params._format));
    const size_t key = std::hash<std::string_view>()(base);

    Store &kept = store();
    {
        std::lock_guard<std::mutex> guard(kept.lock);
        auto range = kept.chains.equal_range(key);
        for (auto it = range.first; it != range.second; ++it) {
            const Chain &known = it->second;
            if (known.width != width || known.height != height || known.internalFormat != params._internalFormat ||
                known.format != params._format || known.base != base) {
                continue;
            }
            for (size_t i = 0; i < known.levels.size(); i++) {
                const Level &level = known.levels[i];
                glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i + 1), static_cast<GLint>(known.internalFormat),
                             level.width, level.height, 0, known.format, GL_UNSIGNED_BYTE, level.bytes.data());
            }
            kept.reused++;
            return true;
        }
    }

    Chain chain;
    chain.width = width;
    chain.height = height;
    chain.internalFormat = params._internalFormat;
    chain.format = params._format;
    chain.base.assign(base);
    glGenerateMipmap(GL_TEXTURE_2D);
    // The driver draws the levels on its own threads, queued behind whatever
    // the frame drew before, and its glGetTexImage does not wait for them:
    // read at once on a busy machine, they came back empty (all zero), and
    // every later texture of the picture was drawn black from afar.
    glFinish();
    for (int level = 1, w = width, h = height; w > 1 || h > 1; level++) {
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
        chain.levels.push_back(Level{w, h, readLevel(level, w, h, params._format)});
    }
    std::lock_guard<std::mutex> guard(kept.lock);
    kept.chains.emplace(key, std::move(chain));
    return true;
}

int reuseCount() {
    std::lock_guard<std::mutex> guard(store().lock);
    return store().reused;
}

int keptCount() {
    std::lock_guard<std::mutex> guard(store().lock);
    return static_cast<int>(store().chains.size());
}

} // namespace keptmipmaps
