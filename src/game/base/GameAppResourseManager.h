// The one place that knows how the application's read-only resources are laid
// out under the resource root. It only builds strings: every operation writes
// its result into the caller's string (clearing it first) and answers that
// string's text. The root is taken from the bundle resource folder on first
// use; the manager lives until the process ends.
#pragma once

#include <cstddef>
#include <string>

class GameAppResourseManager {
public:
    // Model kinds of the per-kind operations.
    static constexpr int kModelKindTrack = 0;
    static constexpr int kModelKindStructure = 1;
    static constexpr int kModelKindTrain = 2;

    virtual ~GameAppResourseManager();

    GameAppResourseManager(const GameAppResourseManager &) = delete;
    GameAppResourseManager &operator=(const GameAppResourseManager &) = delete;

    // Creates the manager once (safe against a simultaneous first call).
    static GameAppResourseManager *getInstance();

    // Replaces the root when the path is given and exists.
    static void setResourcePath(const char *path);
    // The root, or null while it is empty; creates nothing.
    static const char *getResourcePath();

    static const char *getSampleFilePath(const char *name, std::string &out);
    static const char *get3DModelFilePath(const char *name, std::string &out);
    static const char *getTextureFilePath(const char *name, std::string &out);
    static const char *getSoundFilePath(const char *name, std::string &out);
    static const char *getSampleDirPath(std::string &out);
    static const char *get3DModelDirPath(std::string &out);
    static const char *getTextureDirPath(std::string &out);
    static const char *getSoundDirPath(std::string &out);
    static const char *getShaderDirPath(std::string &out);
    // Uses the current root without creating the manager.
    static const char *getResourceFilePath(const char *folder, const char *name, std::string &out);

    static const char *getModelKindDirPath(int kind, std::string &out);
    static const char *getModelDirPath(int kind, std::string &out);
    static const char *getArchiveDirPath(int kind, std::string &out);
    static const char *getModelTextureDirPath(int kind, std::string &out);
    static const char *getThumbnailDirPath(int kind, std::string &out);
    // Empty for a null name.
    static const char *getModelFilePath(int kind, const char *name, std::string &out);
    static const char *getArchiveFilePath(int kind, const char *name, std::string &out);
    static const char *getModelTextureFilePath(int kind, const char *name, std::string &out);
    static const char *getThumbnailFilePath(int kind, const char *name, std::string &out);

    // A name read from a file may be joined to a folder only when this holds:
    // not empty, shorter than 256 bytes, no "/", "\", ".." or NUL.
    static bool isPlainName(const char *name, size_t length);
    static bool isPlainName(const std::string &name) { return isPlainName(name.data(), name.size()); }

private:
    GameAppResourseManager();

    static const char *joinRootPath(const std::string &root, const char *folder, const char *name, std::string &out);
    static const char *joinKindPath(int kind, const char *subfolder, const char *name, bool nameRequired,
                                    std::string &out);
    static std::string copyRoot();
};
