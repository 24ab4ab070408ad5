#include "formats/GLModelCache.h"

#include "core/CMisc.h"

#include "core/CFileUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

std::map<std::string, GLModel *> &modelTable() {
    static auto *table = new std::map<std::string, GLModel *>;
    return *table;
}

bool realPath(const char *path, std::string &out) {
    char buffer[PATH_MAX];
    if (realpath(path, buffer) == nullptr) return false;
    out = buffer;
    return true;
}

// Removes the entries of the open folder fd (which it closes); path is only
// used in messages.
void removeEntriesAt(int fd, const std::string &path) {
    DIR *dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        CMisc::Print("err opendir :  %s\n", path.c_str());
        return;
    }
    std::vector<std::string> names;
    while (struct dirent *entry = readdir(dir)) names.emplace_back(entry->d_name);
    int dirFd = dirfd(dir);
    for (const std::string &name : names) {
        struct stat st;
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        std::string full = path + "/" + name;
        if (S_ISDIR(st.st_mode)) {
            if (name[0] == '.' || name[1] == '.') continue;
            int sub = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                CMisc::Print("err opendir :  %s\n", full.c_str());
                continue;
            }
            removeEntriesAt(sub, full);
            if (unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0)
                CMisc::Print("err rmdir : err=%d %s\n", errno, full.c_str());
        } else if (S_ISREG(st.st_mode)) {
            if (unlinkat(dirFd, name.c_str(), 0) != 0) CMisc::Print("err remove : err=%d\n", errno);
        }
    }
    closedir(dir);
}

} // namespace

bool GLModelCache::registerModel(const char *path, GLModel *model) {
    if (path == nullptr || model == nullptr) return false;
    return modelTable().emplace(path, model).second;
}

bool GLModelCache::unregisterModel(const GLModel *model) {
    auto &table = modelTable();
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it->second == model) {
            table.erase(it);
            return true;
        }
    }
    return false;
}

GLModel *GLModelCache::findModel(const char *path) {
    if (path == nullptr) return nullptr;
    auto &table = modelTable();
    auto it = table.find(path);
    return it == table.end() ? nullptr : it->second;
}

int makeFolder(const char *path) { return mkdir(path, 0775); }

void removeFolderRecursive(const char *path) {
    if (path == nullptr) return;
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        CMisc::Print("err opendir :  %s\n", path);
        return;
    }
    removeEntriesAt(fd, path);
    if (rmdir(path) != 0) CMisc::Print("err rmdir : err=%d %s\n", errno, path);
}

void removeTempFolder(const char *path) {
    if (path == nullptr) return;
    size_t length = std::strlen(path);
    if (length < 4 || std::strcmp(path + length - 4, ".tmp") != 0) return;
    // Only a real folder (not a link to one) inside our own temporary folder.
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return;
    std::string temporary, folder, real;
    CFileUtil::GetTemporaryDirectory(temporary);
    if (temporary.empty() || !realPath(temporary.c_str(), folder) || !realPath(path, real)) return;
    if (folder.back() != '/') folder += '/';
    if (real.size() <= folder.size() || real.compare(0, folder.size(), folder) != 0) return;
    removeFolderRecursive(path);
}
