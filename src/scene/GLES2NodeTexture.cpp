/*
 * Binds the textures named by an object and releases them after its draw. bindTextures chooses by
 * the number of names: one name goes to unit 0 through a kept texture, several go through the
 * manager as one multi-texture, and the second list follows the same split. Each method that
 * changes names also forgets the kept texture concerned. unbindTextures must follow with the same
 * lists, because it works from them again.
 */
#include "scene/GLES2NodeTexture.h"

#include "core/CFileUtil.h"
#include "core/CGLESTexture.h"
#include "core/CGLESTextureManager.h"
#include "core/GLES2.h"

#include <atomic>

namespace {
std::atomic<bool> textureSwitch{true};

// Accepts existing slots only: with two names, 0 and 1 pass while -1 and 2 do not.
bool inRange(const std::vector<std::string> &list, int index) { return index >= 0 && (size_t)index < list.size(); }
} // namespace

GLES2NodeTexture::GLES2NodeTexture() = default;

// Null and empty names are left out of the lists, but the count is 1 even then; bindTextures sets
// the colour in that case and binds nothing.
GLES2NodeTexture::GLES2NodeTexture(const char *name, const char *secondName) : _textureCount(1) {
    if (name != nullptr && name[0] != '\0') {
        _textureNames.push_back(name);
    }
    if (secondName != nullptr && secondName[0] != '\0') {
        _secondTextureNames.push_back(secondName);
    }
}

GLES2NodeTexture::GLES2NodeTexture(const std::vector<std::string> &names, const std::vector<std::string> &secondNames,
                                   int32_t count)
    : _textureNames(names), _secondTextureNames(secondNames), _textureCount(count) {}

GLES2NodeTexture::GLES2NodeTexture(const GLES2NodeTextureNames &record)
    : _textureNames(record.names), _secondTextureNames(record.secondNames), _textureCount(record.textureCount) {}

void GLES2NodeTexture::setTextureNames(const GLES2NodeTextureNames &record) {
    _textureNames = record.names;
    _secondTextureNames = record.secondNames;
    _textureCount = record.textureCount;
    // The kept textures belong to the old names and must not outlive them.
    _keptTexture.forget();
    _keptSecondTexture.forget();
}

void GLES2NodeTexture::copyTextureNamesTo(GLES2NodeTextureNames &record) const {
    record.names = _textureNames;
    record.secondNames = _secondTextureNames;
    record.textureCount = _textureCount;
}

// Replaces an existing slot and never grows the list; a false result leaves the names unchanged.
bool GLES2NodeTexture::setTextureName(int index, const std::string &name) {
    if (!inRange(_textureNames, index)) {
        return false;
    }
    _textureNames[(size_t)index] = name;
    _keptTexture.forget();
    return true;
}

std::string GLES2NodeTexture::getTextureName(int index) const {
    return inRange(_textureNames, index) ? _textureNames[(size_t)index] : std::string();
}

std::string GLES2NodeTexture::getTextureFileName(int index) const {
    if (!inRange(_textureNames, index)) {
        return std::string();
    }
    std::string component;
    CFileUtil::GetLastPathComponent(_textureNames[(size_t)index].c_str(), component);
    return component;
}

bool GLES2NodeTexture::setSecondTextureName(int index, const std::string &name) {
    if (!inRange(_secondTextureNames, index)) {
        return false;
    }
    _secondTextureNames[(size_t)index] = name;
    _keptSecondTexture.forget();
    return true;
}

std::string GLES2NodeTexture::getSecondTextureName(int index) const {
    return inRange(_secondTextureNames, index) ? _secondTextureNames[(size_t)index] : std::string();
}

// An index out of range yields an empty name, so it counts as not bound, like a name for which the
// manager finds no texture.
bool GLES2NodeTexture::isTextureBound(int index) const {
    std::string name = getTextureName(index);
    if (name.empty()) {
        return false;
    }
    CGLESTexture *texture = CGLESTextureManager::FindNameTexture(name.c_str());
    return texture != nullptr && texture->getBindTextureUnit() >= 0;
}

void GLES2NodeTexture::bindTextures() {
    GLES2 *gl = GLES2::getInstance();
    if (gl == nullptr || !_enabled || _textureCount == 0) {
        return;
    }
    gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    if (_textureNames.size() == 1) {
        // As BindFileTexture and BindNameTextureUnit by the names, with the
        // textures kept so that a draw does not look them up by name.
        CGLESTextureManager::BindTextureAndEnable(
            _keptTexture.find(_textureNames[0], CGLESTextureManager::GetMaxTextureSize()), 0);
        if (!_secondTextureNames.empty()) {
            CGLESTextureManager::BindTextureUnit(_keptSecondTexture.find(_secondTextureNames[0], 0));
        }
    } else if (_textureNames.size() > 1) {
        CGLESTextureManager::BindMultiTexture(_textureNames, _textureCount);
        if (!_secondTextureNames.empty()) {
            CGLESTextureManager::BindSecondMultiTexture(_secondTextureNames);
        }
    }
}

// Neither _enabled nor the texture count is tested, so a part disabled after binding still
// releases its textures.
void GLES2NodeTexture::unbindTextures() {
    if (_textureNames.size() == 1) {
        CGLESTexture::UnBindTextureUnit(0);
    }
    if (!_secondTextureNames.empty()) {
        CGLESTextureManager::UnBindSecondMultiTexture();
    }
    CGLESTextureManager::UnBindMultiTexture();
}

void GLES2NodeTexture::setTextureEnabled(bool flag) { textureSwitch = flag; }

bool GLES2NodeTexture::isTextureEnabled() { return textureSwitch; }
