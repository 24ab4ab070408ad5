/*
 * Remembers which texture each unit holds when constructed and, when destroyed, rebinds those
 * still valid and unbinds the remaining units.
 */
#include "core/CGLESSaveRestoreBindTexture.h"

CGLESSaveRestoreBindTexture::CGLESSaveRestoreBindTexture() {
    for (int unit = 0; unit < CGLESTexture::kTextureUnitCount; ++unit) {
        CGLESTexture *texture = CGLESTexture::GetBindTexture(unit);
        _units[unit] = texture != nullptr ? unit : -1;
        _textures[unit] = texture;
    }
}

CGLESSaveRestoreBindTexture::~CGLESSaveRestoreBindTexture() {
    for (int unit = 0; unit < CGLESTexture::kTextureUnitCount; ++unit) {
        CGLESTexture *texture = _textures[unit];
        // A texture deleted inside the scope leaves a stale pointer, so validity is checked before
        // the member call.
        if (texture != nullptr && _units[unit] >= 0 && CGLESTexture::IsValidTexture(texture)) {
            texture->bindTexture(_units[unit]);
        } else {
            CGLESTexture::UnBindTextureUnit(unit);
        }
        _units[unit] = -1;
        _textures[unit] = nullptr;
    }
}
