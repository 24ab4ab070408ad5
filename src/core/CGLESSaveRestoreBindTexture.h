// Scoped save and restore of the texture-unit bindings: records the textures
// bound to units 0 to 7 and puts them back when it ends.
#pragma once

#include "core/CGLESTexture.h"

class CGLESSaveRestoreBindTexture {
public:
    CGLESSaveRestoreBindTexture();
    ~CGLESSaveRestoreBindTexture();

    CGLESSaveRestoreBindTexture(const CGLESSaveRestoreBindTexture &) = delete;
    CGLESSaveRestoreBindTexture &operator=(const CGLESSaveRestoreBindTexture &) = delete;

private:
    int _units[CGLESTexture::kTextureUnitCount];
    CGLESTexture *_textures[CGLESTexture::kTextureUnitCount];
};
