/*
 * Caches one texture pointer with its live-set id; find() tries that pair first, then a load by
 * path, and remembers a failed load.
 */
#include "core/CGLESKeptTexture.h"

#include "core/CGLESTexture.h"
#include "core/CGLESTextureManager.h"
#include "core/CLiveRegistry.h"

CGLESTexture *CGLESKeptTexture::find(const std::string &path, int maxSize) {
    CGLESTexture *texture = kept();
    if (texture != nullptr && texture->getTextureName() != 0) return texture;
    _texture = nullptr;
    _liveId = -1;
    // The failure flag is tested only after the kept texture, so one set through keep() is still
    // returned after an earlier failure.
    if (_failed || path.empty()) return nullptr;
    texture = CGLESTextureManager::LoadNameTexture(path.c_str(), maxSize);
    if (texture == nullptr || texture->getTextureName() == 0) {
        _failed = true;
        return nullptr;
    }
    keep(texture);
    return texture;
}

void CGLESKeptTexture::keep(CGLESTexture *texture) {
    _texture = texture;
    _liveId = CLiveRegistry<CGLESTexture>::shared().idOf(texture);
    // A negative id means the texture is not in the live set.
    if (_liveId < 0) _texture = nullptr;
}

CGLESTexture *CGLESKeptTexture::kept() const {
    // Textures enter the live set when made; the id tells a new texture at a
    // reused address from the kept one.
    if (_texture == nullptr || !CLiveRegistry<CGLESTexture>::shared().contains(_texture, _liveId)) return nullptr;
    return _texture;
}

void CGLESKeptTexture::forget() {
    _texture = nullptr;
    _liveId = -1;
    _failed = false;
}
