// The program-wide texture registry: names (in practice file paths) to
// textures and back, loading on first use, and the shared multi-texture.
// The maps are reached from the main and the drawing thread and are guarded
// by one lock; textures are never destroyed while it is held.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/CPthreadMutex.h"

class CGLESTexture;
class CGLESMultiTexture;

class CGLESTextureManager {
public:
    CGLESTextureManager();
    virtual ~CGLESTextureManager();

    CGLESTextureManager(const CGLESTextureManager &) = delete;
    CGLESTextureManager &operator=(const CGLESTextureManager &) = delete;

    // The one registry, created on first use.
    static CGLESTextureManager *getInstance();

    static CGLESTexture *FindNameTexture(const char *name);
    static bool FindTextureName(CGLESTexture *texture, std::string &name);
    static void ResetMaxTextureSize();
    static void SetMaxTextureSize(int size);
    static int GetMaxTextureSize();
    static CGLESTexture *LoadNameTexture(const char *fileName, int maxSize);
    static bool BindNameTextureToUnit(const char *fileName, const char *name, int maxSize, int unit);
    static bool BindNameTextureWithFile(const char *fileName, const char *name, int maxSize);
    // BindNameTextureToUnit under the name the model readers use.
    static bool BindNameTextureWithFile(const char *fileName, const char *name, int maxSize, int unit) {
        return BindNameTextureToUnit(fileName, name, maxSize, unit);
    }
    // Loads the file on first use (registered under its path), binds it on
    // the unit (-1: keeps its unit or takes a free one) and marks plain
    // texturing on in the GL state. False when the file cannot be loaded or
    // off the GL thread.
    static bool BindNameTextureAndEnable(const char *path, int unit);
    // The same for a texture already in hand (false for null or one without
    // its GL texture).
    static bool BindTextureAndEnable(CGLESTexture *texture, int unit);
    static bool BindNameTexture(const char *name);
    static bool BindNameTexture(const std::string &name);
    static bool BindFileTexture(const char *fileName);
    static bool BindNameTextureUnit(const char *fileName);
    static void UnBindNameTextureUnit(const char *fileName);
    // BindNameTextureUnit and UnBindNameTextureUnit for a texture in hand.
    static bool BindTextureUnit(CGLESTexture *texture);
    static void UnBindTextureUnit(CGLESTexture *texture);
    static bool UnBindNameTexture(const char *name);
    static bool DeleteNameTexture(const char *name);
    static void UnBindAllTextures();
    static void DeleteAllTextures();
    static bool BindMultiTexture(const std::vector<std::string> &names, int count);
    static void UnBindMultiTexture();
    static bool BindSecondMultiTexture(const std::vector<std::string> &names);
    static void UnBindSecondMultiTexture();

    virtual void unBindAllTextures();
    virtual void deleteAllTextures();
    virtual void deleteNameTexture(const char *name);
    virtual CGLESTexture *findOrCreateNameTexture(const std::string &name);
    virtual CGLESTexture *findNameTexture(const std::string &name);
    virtual bool findTextureName(CGLESTexture *texture, std::string &name);
    virtual bool registerNameTexture(const std::string &name, CGLESTexture *texture);
    virtual bool unregisterNameTexture(const std::string &name);
    virtual bool unregisterTexture(CGLESTexture *texture);
    virtual bool bindMultiTexture(const std::vector<std::string> &names, int count);
    virtual void unBindMultiTexture();
    virtual bool bindSecondMultiTexture(const std::vector<std::string> &names);
    virtual void unBindSecondMultiTexture();
    virtual void resetMaxTextureSize();
    virtual void setMaxTextureSize(int size);
    virtual int getMaxTextureSize();

    // Unregisters the texture from the registry instance, if there is one,
    // without creating the instance (used by texture destructors).
    static bool UnregisterTextureIfAny(CGLESTexture *texture);

private:
    std::map<std::string, CGLESTexture *> _nameMap;
    std::map<CGLESTexture *, std::string> _reverseMap;
    CGLESMultiTexture *_multiTexture = nullptr;
    int _maxTextureSize = 0;
    CPthreadMutex _lock;
};
