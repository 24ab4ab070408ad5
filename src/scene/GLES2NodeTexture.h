// Texture part of an object: the registry names of the textures bound while
// the object draws (one plain texture, or several as one multi-texture), with
// an optional second list.
#pragma once

#include "core/CGLESKeptTexture.h"

#include <cstdint>
#include <string>
#include <vector>

// Texture names as game code archives and copies them.
struct GLES2NodeTextureNames {
    std::vector<std::string> names;
    std::vector<std::string> secondNames;
    int32_t textureCount = 0;
};

class GLES2NodeTexture {
public:
    GLES2NodeTexture();
    GLES2NodeTexture(const char *name, const char *secondName);
    GLES2NodeTexture(const std::vector<std::string> &names, const std::vector<std::string> &secondNames, int32_t count);
    explicit GLES2NodeTexture(const GLES2NodeTextureNames &record);
    virtual ~GLES2NodeTexture() = default;

    virtual bool setTextureName(int index, const std::string &name);
    virtual std::string getTextureName(int index) const;
    virtual std::string getTextureFileName(int index) const;
    virtual bool setSecondTextureName(int index, const std::string &name);
    virtual std::string getSecondTextureName(int index) const;

    void setTextureNames(const GLES2NodeTextureNames &record);
    void copyTextureNamesTo(GLES2NodeTextureNames &record) const;
    bool isTextureBound(int index) const;
    void setEnabled(bool flag) { _enabled = flag; }
    bool isEnabled() const { return _enabled; }
    int32_t getTextureCount() const { return _textureCount; }
    const std::vector<std::string> &getTextureNames() const { return _textureNames; }
    const std::vector<std::string> &getSecondTextureNames() const { return _secondTextureNames; }

    void bindTextures();
    void unbindTextures();

    static void setTextureEnabled(bool flag);
    static bool isTextureEnabled();

private:
    std::vector<std::string> _textureNames;
    std::vector<std::string> _secondTextureNames;
    // The textures of the single-texture case, kept with their liveness ids.
    CGLESKeptTexture _keptTexture;
    CGLESKeptTexture _keptSecondTexture;
    int32_t _textureCount = 0;
    bool _enabled = true;
};
