/*
 * Lists the entries of a zip archive and unpacks an archive into a folder below the process's
 * temporary folder. Unpacking goes over one open archive twice: checkZipEntries collects the name
 * and declared size of each entry, then extractZipEntries walks the archive again in the same
 * order, matching its position to that list. Files and folders are reached step by step from a
 * descriptor of the target folder, through the names that entrySteps splits in both passes. Each
 * descriptor is closed by the function that holds it.
 */
#include "formats/ZipArchive.h"

#include "core/CMisc.h"

#include "core/CFileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

// The path must exist for realpath to resolve it; on failure out keeps its old content.
bool realPath(const char *path, std::string &out) {
    char buffer[PATH_MAX];
    if (realpath(path, buffer) == nullptr) return false;
    out = buffer;
    return true;
}

// The path as given wins: "a/model" is tried first, then "a/model.zip". The caller closes the
// handle with unzClose.
unzFile openArchive(const char *path) {
    unzFile archive = unzOpen64(path);
    if (archive == nullptr) archive = unzOpen64((std::string(path) + ".zip").c_str());
    return archive;
}

constexpr uint64_t kMaxZipEntries = 10000;
constexpr uint64_t kMaxZipBytes = 512ull << 20;
// Name buffers are one byte longer and zeroed, so a name that fills all 256 bytes still ends in a
// NUL.
constexpr size_t kZipNameBuffer = 256;

// The steps of an entry name ("/" and "\\" both separate), without empty
// and "." steps; false for a name that must not be unpacked.
bool entrySteps(const std::string &name, std::vector<std::string> &steps) {
    steps.clear();
    if (name.empty() || name.find('\0') != std::string::npos || name[0] == '/' || name[0] == '\\') return false;
    size_t start = 0;
    // The end position counts too, so a trailing separator yields one last empty step, which is
    // dropped: "a//b/" gives a and b.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        std::string step = name.substr(start, end - start);
        if (step == "..") return false;
        if (!step.empty() && step != ".") steps.push_back(step);
        start = end + 1;
    }
    return true;
}

struct ZipEntry {
    std::string name;
    uint64_t size;
};

// Reads and checks every entry's record; bad names the entry refused.
bool checkZipEntries(unzFile archive, std::vector<ZipEntry> &entries, std::string &bad) {
    unz_global_info64 global;
    if (unzGetGlobalInfo64(archive, &global) != UNZ_OK || global.number_entry > kMaxZipEntries) return false;
    std::set<std::string> seen;
    std::vector<std::string> steps;
    uint64_t total = 0;
    int result = unzGoToFirstFile(archive);
    for (uint64_t i = 0; i < global.number_entry; ++i) {
        unz_file_info64 info;
        char name[kZipNameBuffer + 1] = {};
        if (result != UNZ_OK ||
            unzGetCurrentFileInfo64(archive, &info, name, kZipNameBuffer, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        // The recorded length may exceed the buffer, hence the minimum. Assigning by length also
        // keeps a NUL inside the name, which entrySteps has to see.
        bad.assign(name, std::min<uint64_t>(info.size_filename, kZipNameBuffer));
        if (info.size_filename >= kZipNameBuffer || !entrySteps(bad, steps)) return false;
        // The high byte of the version is the system that made the entry; 3 is Unix, which keeps
        // the file mode in the upper 16 bits of the external attributes.
        if ((info.version >> 8) == 3 && S_ISLNK(static_cast<mode_t>(info.external_fa >> 16))) return false;
        if (!seen.insert(bad).second) return false;
        // Subtracting cannot wrap, as total stays within the limit, while adding a huge declared
        // size could. With 500 MiB counted, an entry of 13 MiB is refused because 12 remain.
        if (info.uncompressed_size > kMaxZipBytes - total) return false;
        total += info.uncompressed_size;
        entries.push_back({bad, info.uncompressed_size});
        // The result is looked at when the next round starts, so running off the end after the
        // last entry is no error.
        result = unzGoToNextFile(archive);
    }
    bad.clear();
    return true;
}

// Opens (making when missing) the folders of steps[0, count) below the
// folder fd; a descriptor to close, or -1.
int openFolders(int root, const std::vector<std::string> &steps, size_t count) {
    // Works on a duplicate, so the loop can close each level and the caller the result while root
    // stays open. A count of 0 gives the duplicate itself.
    int fd = fcntl(root, F_DUPFD_CLOEXEC, 0);
    for (size_t i = 0; i < count && fd >= 0; ++i) {
        // An existing name is accepted, as an earlier entry may have made the folder; if it is a
        // file, O_DIRECTORY makes the open below fail.
        if (mkdirat(fd, steps[i].c_str(), 0775) != 0 && errno != EEXIST) {
            close(fd);
            return -1;
        }
        int next = openat(fd, steps[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    return fd;
}

// write may take fewer bytes than asked, so the rest is offered again. A result of 0 counts as
// failure, or the loop could spin.
bool writeAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Writes the current entry as a new file; true when exactly its declared
// bytes were read and minizip found them intact.
bool extractCurrentEntry(unzFile archive, int folder, const std::string &name, const ZipEntry &entry) {
    // O_EXCL also stops a second entry that leads to the same place under another spelling, such
    // as "a//b" after "a/b".
    int out = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) return false;
    bool ok = unzOpenCurrentFile(archive) == UNZ_OK;
    uint64_t total = 0;
    char buffer[8192];
    while (ok) {
        int read = unzReadCurrentFile(archive, buffer, sizeof buffer);
        if (read <= 0) {
            ok = read == 0;
            break;
        }
        total += static_cast<uint64_t>(read);
        // The count is tested before the block is written, so no more than the declared size
        // reaches the disk. For 10000 declared bytes, reads of 8192 and 1808 pass.
        ok = total <= entry.size && writeAll(out, buffer, static_cast<size_t>(read));
    }
    // Answers UNZ_CRCERROR for damaged data; an entry cut short shows in the
    // count.
    if (unzCloseCurrentFile(archive) != UNZ_OK) ok = false;
    close(out);
    return ok && total == entry.size;
}

bool extractZipEntries(unzFile archive, int folder, const std::vector<ZipEntry> &entries, std::string &bad) {
    std::vector<std::string> steps;
    int result = unzGoToFirstFile(archive);
    for (const ZipEntry &entry : entries) {
        bad = entry.name;
        if (result != UNZ_OK || !entrySteps(entry.name, steps)) return false;
        const char last = entry.name.back();
        // The steps no longer show a trailing separator, so the name is asked. "a/b/" opens a and
        // b as folders; "a/b" opens a and writes b.
        const bool isFolder = last == '/' || last == '\\' || steps.empty();
        int parent = openFolders(folder, steps, isFolder ? steps.size() : steps.size() - 1);
        if (parent < 0) return false;
        bool ok = isFolder || extractCurrentEntry(archive, parent, steps.back(), entry);
        close(parent);
        if (!ok) return false;
        result = unzGoToNextFile(archive);
    }
    return true;
}

} // namespace

bool isInsideTemporaryFolder(const char *path) {
    std::string temporary, folder, real;
    CFileUtil::GetTemporaryDirectory(temporary);
    if (temporary.empty() || !realPath(temporary.c_str(), folder) || !realPath(path, real)) return false;
    // The added slash keeps "/tmp/ab" from matching "/tmp/a".
    if (folder.back() != '/') folder += '/';
    return real.size() > folder.size() && real.compare(0, folder.size(), folder) == 0;
}

int listZipFile(const char *archivePath, std::vector<std::string> &names) {
    if (archivePath == nullptr) return -1;
    unzFile archive = openArchive(archivePath);
    if (archive == nullptr) return -1;
    int result = listZipEntries(archive, names);
    unzClose(archive);
    return result;
}

// Starts at the archive's current entry, which is the first one just after opening. On an error
// the names read so far stay in the list.
int listZipEntries(unzFile archive, std::vector<std::string> &names) {
    names.clear();
    unz_global_info64 global;
    int error = unzGetGlobalInfo64(archive, &global);
    if (error != UNZ_OK) return error;
    for (uint64_t i = 0; i < global.number_entry; ++i) {
        unz_file_info64 info;
        char name[kZipNameBuffer + 1] = {};
        error = unzGetCurrentFileInfo64(archive, &info, name, kZipNameBuffer, nullptr, 0, nullptr, 0);
        if (error != UNZ_OK) {
            CMisc::Print("error %d with zipfile in unzGetCurrentFileInfo\n", error);
            return error;
        }
        names.emplace_back(name, std::min<uint64_t>(info.size_filename, kZipNameBuffer));
        // No step is taken past the last entry, since minizip answers that with an error that
        // would be returned here.
        if (i + 1 < global.number_entry) {
            error = unzGoToNextFile(archive);
            if (error != UNZ_OK) {
                CMisc::Print("error %d with zipfile in unzGoToNextFile\n", error);
                return error;
            }
        }
    }
    return 0;
}

int unzipToFolder(const char *archivePath, const char *folder) {
    if (archivePath == nullptr || folder == nullptr) return 1;
    // Only below the temporary folder: checked on the words before anything
    // is made, and on the real path after.
    std::string temporary, steps = folder;
    CFileUtil::GetTemporaryDirectory(temporary);
    std::vector<std::string> parts;
    // What follows the temporary path must be a relative name with at least one step: "/tmp/kmz/a"
    // under "/tmp/" leaves kmz and a.
    if (temporary.empty() || steps.compare(0, temporary.size(), temporary) != 0 ||
        !entrySteps(steps.substr(temporary.size()), parts) || parts.empty())
        return 1;
    if (!CFileUtil::MakeDirectories(folder) || !isInsideTemporaryFolder(folder)) return 1;
    int root = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (root < 0) return 1;
    unzFile archive = openArchive(archivePath);
    if (archive == nullptr) {
        close(root);
        return 1;
    }
    std::vector<ZipEntry> entries;
    std::string bad;
    // The second pass depends on the list the first one fills. bad stays empty when the entry
    // count alone is refused.
    bool ok = checkZipEntries(archive, entries, bad) && extractZipEntries(archive, root, entries, bad);
    unzClose(archive);
    close(root);
    if (!ok) {
        CMisc::Print("==KMZ Error : unsafe or broken entry [%s]\n", bad.c_str());
        return 1;
    }
    return 0;
}
