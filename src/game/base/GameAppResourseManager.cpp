/*
 * Path builders end in joinRootPath, which puts a root, a folder and perhaps a name together; the
 * per-kind ones go through joinKindPath, which adds a subfolder to the kind's own folder. The root
 * is shared by the whole process and guarded by s_rootLock. The first getInstance call fills it
 * from the bundle if nothing has set it, so builders call getInstance before copyRoot.
 * getResourceFilePath leaves that call out and gives an empty path while no root is set.
 * isPlainName stands apart and touches no shared state.
 */
#include "game/base/GameAppResourseManager.h"

#include "core/CFileUtil.h"
#include "core/CMisc.h"

#include <cstring>
#include <mutex>

namespace {

// The root is filled once (under the once flag) and afterwards changed only
// through setResourcePath; readers copy it under the lock.
std::mutex s_rootLock;
std::string s_root;
std::once_flag s_createOnce;
// Set once in getInstance and cleared by the destructor. The once flag stays spent, so a deleted
// manager is not made again; the path builders ignore this pointer and need only s_root.
GameAppResourseManager *s_instance = nullptr;

// Indexed by model kind, so the order must match kModelKindTrack, kModelKindStructure and
// kModelKindTrain (0, 1, 2).
const char *const kModelKindFolders[3] = {
    "3dmodels/3dmodels_data/3dmodels_track",
    "3dmodels/3dmodels_data/3dmodels_structure",
    "3dmodels/3dmodels_data/3dmodels_train",
};

// An empty string stays empty, so a missing root does not turn into "/", the top of the file
// system. "/res" becomes "/res/", and "/res/" is left alone.
void appendSeparator(std::string &out) {
    if (!out.empty() && out.back() != '/') {
        out += '/';
    }
}

} // namespace

GameAppResourseManager::GameAppResourseManager() = default;

GameAppResourseManager::~GameAppResourseManager() {
    if (s_instance == this) {
        s_instance = nullptr;
    }
}

GameAppResourseManager *GameAppResourseManager::getInstance() {
    std::call_once(s_createOnce, [] {
        std::string root;
        {
            std::lock_guard<std::mutex> lock(s_rootLock);
            // A root given earlier through setResourcePath wins; the bundle is asked only when
            // there is none.
            if (s_root.empty()) {
                CFileUtil::GetBundleResourcePath(s_root);
            }
            // Copied so that the check on disk below runs without holding the lock.
            root = s_root;
        }
        CMISC_REPORT_IF(root.empty() || !CFileUtil::IsExistFilePath(root.c_str()),
                        "the resource folder does not exist");
        s_instance = new GameAppResourseManager();
    });
    return s_instance;
}

void GameAppResourseManager::setResourcePath(const char *path) {
    if (path == nullptr || *path == '\0' || !CFileUtil::IsExistFilePath(path)) {
        return;
    }
    std::lock_guard<std::mutex> lock(s_rootLock);
    s_root = path;
}

const char *GameAppResourseManager::getResourcePath() {
    std::lock_guard<std::mutex> lock(s_rootLock);
    return s_root.empty() ? nullptr : s_root.c_str();
}

// A copy lets the builders join without the lock, while another thread may replace the root.
std::string GameAppResourseManager::copyRoot() {
    std::lock_guard<std::mutex> lock(s_rootLock);
    return s_root;
}

// A null name stops at the folder, which is how the folder operations reuse the file ones. Root
// "/app", folder "Shaders" and no name give "/app/Shaders"; an empty root gives an empty string,
// not a relative path. The root must not be the same string as out, which is cleared before the
// root is read.
const char *GameAppResourseManager::joinRootPath(const std::string &root, const char *folder, const char *name,
                                                 std::string &out) {
    out.clear();
    if (root.empty()) {
        return out.c_str();
    }
    out = root;
    appendSeparator(out);
    if (folder != nullptr) {
        out += folder;
    }
    if (name != nullptr) {
        out += '/';
        out += name;
    }
    return out.c_str();
}

// nameRequired tells a file request from a folder request: a null name then gives an empty string
// instead of passing the folder off as the file. Kind 2 with "archive" and "x" ends in
// "3dmodels_train/archive/x".
const char *GameAppResourseManager::joinKindPath(int kind, const char *subfolder, const char *name,
                                                 bool nameRequired, std::string &out) {
    if (nameRequired && name == nullptr) {
        out.clear();
        return out.c_str();
    }
    getModelKindDirPath(kind, out);
    appendSeparator(out);
    out += subfolder;
    if (nameRequired) {
        appendSeparator(out);
        out += name;
    }
    return out.c_str();
}

const char *GameAppResourseManager::getSampleFilePath(const char *name, std::string &out) {
    // Called for its effect alone: it makes sure the root has been looked up before copyRoot reads
    // it.
    getInstance();
    return joinRootPath(copyRoot(), "sample/sample_data", name, out);
}

const char *GameAppResourseManager::get3DModelFilePath(const char *name, std::string &out) {
    getInstance();
    return joinRootPath(copyRoot(), "3dmodels/3dmodels_data", name, out);
}

const char *GameAppResourseManager::getTextureFilePath(const char *name, std::string &out) {
    getInstance();
    return joinRootPath(copyRoot(), "textures/textures_data", name, out);
}

const char *GameAppResourseManager::getSoundFilePath(const char *name, std::string &out) {
    getInstance();
    return joinRootPath(copyRoot(), "sounds/sounds_data", name, out);
}

const char *GameAppResourseManager::getSampleDirPath(std::string &out) { return getSampleFilePath(nullptr, out); }

const char *GameAppResourseManager::get3DModelDirPath(std::string &out) { return get3DModelFilePath(nullptr, out); }

const char *GameAppResourseManager::getTextureDirPath(std::string &out) { return getTextureFilePath(nullptr, out); }

const char *GameAppResourseManager::getSoundDirPath(std::string &out) { return getSoundFilePath(nullptr, out); }

const char *GameAppResourseManager::getShaderDirPath(std::string &out) {
    getInstance();
    return joinRootPath(copyRoot(), "Shaders", nullptr, out);
}

const char *GameAppResourseManager::getResourceFilePath(const char *folder, const char *name, std::string &out) {
    return joinRootPath(copyRoot(), folder, name, out);
}

const char *GameAppResourseManager::getModelKindDirPath(int kind, std::string &out) {
    // A caller error: the output keeps what it held.
    CMISC_FAIL_IF_MSG(kind < 0 || kind > 2, "model kind outside 0..2", out.c_str());
    getInstance();
    return joinRootPath(copyRoot(), kModelKindFolders[kind], nullptr, out);
}

const char *GameAppResourseManager::getModelDirPath(int kind, std::string &out) {
    return joinKindPath(kind, "model", nullptr, false, out);
}

const char *GameAppResourseManager::getArchiveDirPath(int kind, std::string &out) {
    return joinKindPath(kind, "archive", nullptr, false, out);
}

const char *GameAppResourseManager::getModelTextureDirPath(int kind, std::string &out) {
    return joinKindPath(kind, "texture", nullptr, false, out);
}

const char *GameAppResourseManager::getThumbnailDirPath(int kind, std::string &out) {
    return joinKindPath(kind, "thumbnail", nullptr, false, out);
}

const char *GameAppResourseManager::getModelFilePath(int kind, const char *name, std::string &out) {
    return joinKindPath(kind, "model", name, true, out);
}

const char *GameAppResourseManager::getArchiveFilePath(int kind, const char *name, std::string &out) {
    return joinKindPath(kind, "archive", name, true, out);
}

const char *GameAppResourseManager::getModelTextureFilePath(int kind, const char *name, std::string &out) {
    return joinKindPath(kind, "texture", name, true, out);
}

const char *GameAppResourseManager::getThumbnailFilePath(int kind, const char *name, std::string &out) {
    return joinKindPath(kind, "thumbnail", name, true, out);
}

// The length is passed separately, so the name need not end in NUL; 255 bytes is the longest
// accepted.
bool GameAppResourseManager::isPlainName(const char *name, size_t length) {
    if (name == nullptr || length == 0 || length >= 256) {
        return false;
    }
    // A NUL inside would cut the name short once used as C text, so the file opened would differ
    // from the name checked. Either slash could lead into another folder.
    if (std::memchr(name, '\0', length) != nullptr || std::memchr(name, '/', length) != nullptr ||
        std::memchr(name, '\\', length) != nullptr) {
        return false;
    }
    // Two dots in a row are refused anywhere: "a..b" fails, "a.b.c" passes. Writing i + 1 < length
    // keeps the second index inside the name.
    for (size_t i = 0; i + 1 < length; i++) {
        if (name[i] == '.' && name[i + 1] == '.') {
            return false;
        }
    }
    return true;
}
