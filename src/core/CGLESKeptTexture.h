// A texture found once by its path and kept, with its liveness number, for the
// drawings that follow: while it lives and has its GL texture no lookup by
// name is made. A texture deleted (or a new one made at its address) is found
// again by the path. A path that cannot be loaded is not tried again at every
// drawing: it stays failed until forget().
#pragma once

#include <cstdint>
#include <string>

class CGLESTexture;

class CGLESKeptTexture {
public:
    // The kept texture, or the registry's texture under the path (loaded on
    // first use with the size limit), kept from then on; null when none.
    CGLESTexture *find(const std::string &path, int maxSize);
    // The kept texture while it lives, else null; never looks up by name.
    CGLESTexture *kept() const;
    // Keeps a texture found by other means (under another registry name),
    // with its liveness id; null keeps none.
    void keep(CGLESTexture *texture);
    // A load that failed: the texture is not looked for again until forget().
    void setFailed() { _failed = true; }
    bool hasFailed() const { return _failed; }
    // Lets go of the kept texture and of a failed load (the path changed).
    void forget();

private:
    CGLESTexture *_texture = nullptr;
    int64_t _liveId = -1;
    bool _failed = false;
};
