/*
 * Reads, writes, copies, lists and deletes files through POSIX calls, and splits and joins path
 * strings. ReadFile goes through openRegularFile, and WriteFile fills a temporary file beside the
 * target before renaming it into place; CopyFile is built from these two. Path functions with an
 * out string fill it and return its c_str(), so the pointer holds only while that string is left
 * alone. The state shared between threads is two atomic counters that number temporary names.
 */
#include "core/CFileUtil.h"

#include "core/CMisc.h"
#include "platform/Platform.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

const std::string kSeparator = "/";

// Opens a regular file for reading; null for anything else. The open does not
// block, so a FIFO without a writer or a device is refused at once.
FILE *openRegularFile(const char *path, struct stat *st) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // The check runs on the open descriptor, not on the path, so the file tested is the file that
    // will be read.
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_size < 0) {
        close(fd);
        return nullptr;
    }
    // Non-blocking mode was wanted for the open alone and is cleared before reading. Once fdopen
    // succeeds the stream owns fd and fclose closes it; if either step fails, fd is still ours to
    // close.
    const int flags = fcntl(fd, F_GETFL);
    FILE *fp = flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 ? nullptr : fdopen(fd, "rb");
    if (!fp) close(fd);
    return fp;
}
std::atomic<int64_t> g_tempNameCounter{0};
std::atomic<int64_t> g_writeCounter{0};

// "a/b.txt" gives "b.txt", "a/b/" gives an empty string, and a path without the separator comes
// back whole.
std::string lastComponent(const std::string &path, char separator) {
    size_t pos = path.rfind(separator);
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

// write may take fewer bytes than asked, so the loop continues from what is done and retries when
// a signal interrupts it. A length of 0 succeeds without a write.
bool writeAll(int fd, const unsigned char *data, long length) {
    long done = 0;
    while (done < length) {
        ssize_t n = write(fd, data + done, static_cast<size_t>(length - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += n;
    }
    return true;
}

// Removes the contents of the open folder fd (path is for messages only).
// Returns false when an entry could not be removed.
bool removeContents(int fd, const std::string &path) {
    // The stream takes over fd, and closedir closes it later; only when fdopendir fails must it be
    // closed by hand. Callers therefore never close the descriptor they pass in.
    DIR *dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    bool result = true;
    while (struct dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        struct stat st;
        // Links are examined as themselves, so a link to a folder reaches the unlink branch below
        // and its target keeps its contents.
        if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        std::string child = path + kSeparator + name;
        if (S_ISDIR(st.st_mode)) {
            // Opening relative to the parent's descriptor with O_NOFOLLOW fails if the entry has
            // become a link since the check above.
            int childFd = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd < 0) {
                CMisc::Print("err opendir :  %s\n", child.c_str());
                continue;
            }
            // The subfolder has to be emptied first, because AT_REMOVEDIR removes only empty
            // folders. The call also closes childFd.
            removeContents(childFd, child);
            if (unlinkat(dirfd(dir), name, AT_REMOVEDIR) != 0) {
                CMisc::Print("==CFileUtil::RemoveFolder err rmdir : err=%d %s\n", errno, child.c_str());
            }
        } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
            if (unlinkat(dirfd(dir), name, 0) != 0) {
                CMisc::Print("==CFileUtil::RemoveFolder err remove : err=%d  %s\n", errno, name);
                result = false;
            }
        }
    }
    closedir(dir);
    return result;
}

} // namespace

// ---------------------------------------------------------------- whole files

long CFileUtil::WriteFile(const char *path, const void *data, long length) {
    // Returns length on success and 0 on failure. A length of 0 still creates or empties the file,
    // and returns 0 as well.
    if (!path || !data || length < 0 || !*path) return 0;
    std::string target = path;
    char suffix[64];
    // Process id plus counter keeps concurrent writers apart: the third write of process 812 to
    // "a.txt" uses "a.txt.tmp-812-2". Staying in the target's folder lets rename work, as it can't
    // cross file systems.
    snprintf(suffix, sizeof suffix, ".tmp-%ld-%lld", static_cast<long>(getpid()),
             static_cast<long long>(g_writeCounter.fetch_add(1)));
    std::string temp = target + suffix;
    // O_EXCL makes the open fail if the name is already taken, so an existing file is never
    // overwritten through it.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return 0;
    struct stat st;
    // A replaced file keeps its permission bits; a new one gets 0666 less the umask.
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd, st.st_mode & 07777);
    bool ok = writeAll(fd, static_cast<const unsigned char *>(data), length);
    // The data is flushed to disk before the rename, so the target name is not moved onto contents
    // still waiting to be written. close can also report a write error, so its result counts too.
    if (ok && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    // rename swaps the file in one step: a reader opening path finds either the old contents or
    // the complete new ones.
    if (ok && rename(temp.c_str(), path) != 0) ok = false;
    if (!ok) {
        unlink(temp.c_str());
        return 0;
    }
    return length;
}

// Mode "ab" creates a missing file and puts each write at the end. Unlike WriteFile, this changes
// the file in place, so a failure can leave part of the data behind.
long CFileUtil::AppendFile(const char *path, const void *data, long length) {
    if (!path || !data || length < 0) return 0;
    FILE *fp = fopen(path, "ab");
    if (!fp) return 0;
    fseek(fp, 0, SEEK_END);
    size_t written = fwrite(data, 1, static_cast<size_t>(length), fp);
    // Buffered bytes may reach the file only at fclose, so a failure there cancels the count from
    // fwrite.
    if (fclose(fp) != 0) return 0;
    return static_cast<long>(written);
}

long CFileUtil::ReadFile(const char *path, unsigned char **buffer, long offset, long length) {
    // *buffer must be null on entry, which keeps a block the caller still holds from being lost.
    if (!path || !buffer || *buffer) return 0;
    struct stat st;
    FILE *fp = openRegularFile(path, &st);
    if (!fp) return 0;
    const int64_t size = static_cast<int64_t>(st.st_size);
    int64_t start = 0;
    int64_t count = size;
    // A range is used only if it fits entirely; otherwise the whole file is read. With size 100
    // and offset 40, length 60 reads the last 60 bytes, while 61 or 0 reads all 100. Subtracting
    // offset from size avoids the overflow that offset + length could cause.
    if (length > 0 && offset >= 0 && offset <= size && static_cast<int64_t>(length) <= size - offset) {
        start = offset;
        count = length;
    }
    // The bound keeps the casts to size_t below from cutting off a large count where size_t is
    // narrower than the file size.
    if (static_cast<uint64_t>(count) >= static_cast<uint64_t>(SIZE_MAX / 2) ||
        (start > 0 && fseeko(fp, static_cast<off_t>(start), SEEK_SET) != 0)) {
        fclose(fp);
        return 0;
    }
    // An empty file still hands out a block the caller frees.
    unsigned char *data = static_cast<unsigned char *>(malloc(count > 0 ? static_cast<size_t>(count) : 1));
    if (!data) {
        fclose(fp);
        return 0;
    }
    size_t got = count > 0 ? fread(data, 1, static_cast<size_t>(count), fp) : 0;
    fclose(fp);
    // A short read, for instance when the file shrank after fstat, fails as a whole; *buffer is
    // set only for a complete block.
    if (static_cast<int64_t>(got) != count) {
        free(data);
        return 0;
    }
    *buffer = data;
    return static_cast<long>(count);
}

long CFileUtil::ReadFileToString(const char *path, std::string &out, long offset, long length) {
    unsigned char *data = nullptr;
    long count = ReadFile(path, &data, offset, length);
    // For an empty file or a failed read, out keeps its earlier contents, so check the returned
    // count before using it.
    if (count > 0) out.assign(reinterpret_cast<const char *>(data), static_cast<size_t>(count));
    free(data);
    return count;
}

bool CFileUtil::CopyFile(const char *srcPath, const char *dstPath) {
    unsigned char *data = nullptr;
    long count = ReadFile(srcPath, &data, 0, 0);
    // An empty source ends here with false, and the destination is not touched.
    if (count <= 0) {
        free(data);
        return false;
    }
    long written = WriteFile(dstPath, data, count);
    free(data);
    return written == count;
}

bool CFileUtil::RemoveFile(const char *path) {
    if (!path) return false;
    struct stat st;
    // lstat looks at the link itself, so a link whose target is gone can still be removed. remove
    // also deletes an empty folder.
    if (lstat(path, &st) != 0) return false;
    return remove(path) == 0;
}

// ------------------------------------------------------ existence and details

bool CFileUtil::IsExistFile(const char *path) {
    struct stat st;
    // Folders count as existing too. stat follows links, so a link with a missing target does not.
    return path && stat(path, &st) == 0;
}

bool CFileUtil::IsExistPath(const char *path) { return IsExistFile(path); }

bool CFileUtil::IsExistFilePath(const char *path) { return IsExistFile(path); }

bool CFileUtil::GetFileInfo(const char *path, FileInfo &info) {
    if (!path) return false;
    struct stat st;
    // On failure info is left as it was.
    if (stat(path, &st) != 0) return false;
    info._file_name = LastPathComponent(path, '/');
    info._size = static_cast<int64_t>(st.st_size);
    info._status_change_time = static_cast<int64_t>(st.st_ctime);
    info._modification_time = static_cast<int64_t>(st.st_mtime);
    info._is_directory = S_ISDIR(st.st_mode);
    return true;
}

// Only the first four bytes are compared, so true says how the data begins, not that it decodes.
bool CFileUtil::IsPNGData(const void *data, long length) {
    if (!data || length < 5) return false;
    static const unsigned char signature[4] = {0x89, 'P', 'N', 'G'};
    return memcmp(data, signature, 4) == 0;
}

// ------------------------------------------------------------------- folders

int CFileUtil::MakeDirectory(const char *path) {
    if (!path) return -1;
    // The result is mkdir's own: 0 when the folder was made, -1 otherwise, including when it
    // already exists.
    return mkdir(path, 0775);
}

bool CFileUtil::MakeDirectories(const char *path) {
    if (!path || !*path) return false;
    std::string copy = path;
    if (copy.size() > 1 && copy.back() == '/') copy.pop_back();
    // This is enough when the parent exists. Any failure, even for a folder already there, is
    // settled by the loop.
    if (mkdir(copy.c_str(), 0775) == 0) return true;
    // Each prefix that ends before a separator is made in turn: "/a/b" tries "/a", then "/a/b"
    // when i reaches the size. Starting at 1 skips the empty prefix before a leading slash.
    for (size_t i = 1; i <= copy.size(); ++i) {
        if (i < copy.size() && copy[i] != '/' && copy[i] != '\\') continue;
        std::string prefix = copy.substr(0, i);
        if (mkdir(prefix.c_str(), 0775) == 0) continue;
        struct stat st;
        // A failed mkdir is accepted if the prefix is already a folder or a link to one; a plain
        // file in the way stops the walk.
        if (stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        CMisc::Print("couldn't create directory %s\n", prefix.c_str());
        return false;
    }
    return true;
}

// Names come in readdir's order and include "." and "..". False means the path is null or does not
// exist; a path that exists but can't be opened as a folder gives true with an empty list.
bool CFileUtil::GetDirectoryList(const char *path, std::vector<std::string> &list) {
    list.clear();
    if (!path || !IsExistFile(path)) return false;
    DIR *dir = opendir(path);
    if (!dir) return true;
    while (struct dirent *entry = readdir(dir)) list.emplace_back(entry->d_name);
    closedir(dir);
    return true;
}

bool CFileUtil::RemoveFolder(const char *path) {
    if (!path) return false;
    // Without trailing '/': "link/" would resolve through a link.
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0) return false;
    // O_NOFOLLOW: a link given as the folder is refused, not followed.
    int fd = S_ISLNK(st.st_mode) ? -1 : open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        CMisc::Print("err opendir :  %s\n", path);
        return false;
    }
    bool result = removeContents(fd, folder);
    // rmdir fails while anything is left inside, so this also catches leftovers in subfolders,
    // which removeContents prints but does not report in its result.
    if (rmdir(folder.c_str()) != 0) {
        CMisc::Print("==CFileUtil::RemoveFolder err rmdir : err=%d %s\n", errno, path);
        return false;
    }
    return result;
}

// --------------------------------------------------------------- path parts

const char *CFileUtil::GetLastPathComponent(const char *path, std::string &out, char separator) {
    // out is cleared before path is read, so path must not point into out. The other functions
    // here that clear out first need the same.
    out.clear();
    if (path) out = lastComponent(path, separator);
    return out.c_str();
}

const char *CFileUtil::LastPathComponent(const char *path, char separator) {
    // Each thread has its own buffer, and the returned pointer is good until that thread's next
    // call.
    thread_local std::string text;
    return GetLastPathComponent(path, text, separator);
}

const char *CFileUtil::GetDeletingLastPathComponent(const char *path, std::string &out, char separator) {
    out.clear();
    if (!path) return out.c_str();
    std::string s = path;
    size_t pos = s.rfind(separator);
    // "a/b/c" gives "a/b", "/a" gives an empty string, and a path without the separator stays
    // whole.
    out = pos == std::string::npos ? s : s.substr(0, pos);
    return out.c_str();
}

const char *CFileUtil::GetPathExtension(const char *path, std::string &out, char separator) {
    out.clear();
    if (!path) return out.c_str();
    std::string component = lastComponent(path, separator);
    // Searching only the last component keeps a dot in a folder name out: "a.b/c" has no
    // extension. "x.tar.gz" gives "gz".
    size_t dot = component.rfind('.');
    if (dot != std::string::npos) out = component.substr(dot + 1);
    return out.c_str();
}

const char *CFileUtil::PathExtension(const char *path, char separator) {
    thread_local std::string text;
    return GetPathExtension(path, text, separator);
}

const char *CFileUtil::GetLastPathComponentDeletingExtension(const char *path, std::string &out, char separator) {
    out.clear();
    if (!path) return out.c_str();
    std::string component = lastComponent(path, separator);
    size_t dot = component.rfind('.');
    // Only the last dot cuts: "a/x.tar.gz" gives "x.tar", and ".profile" gives an empty string.
    out = dot == std::string::npos ? component : component.substr(0, dot);
    return out.c_str();
}

const char *CFileUtil::GetLastPathComponentWithoutExtension(const char *path, std::string &out, char separator) {
    return GetLastPathComponentDeletingExtension(path, out, separator);
}

// ------------------------------------------------------------ path builders

const char *CFileUtil::AppendPathSeparator(std::string &path) {
    // An empty path stays empty; adding a slash would turn it into the root folder.
    if (!path.empty() && path.back() != '/') path += kSeparator;
    return path.c_str();
}

const char *CFileUtil::MakePath(const char *folder, const char *name, const char *extension, std::string &out) {
    return MakePath(folder, nullptr, name, extension, out);
}

// "/r", "img", "a", "png" give "/r/img/a.png", and a null subfolder gives "/r/a.png". A null or
// empty folder leaves out empty, whatever the other parts are.
const char *CFileUtil::MakePath(const char *folder, const char *subfolder, const char *name, const char *extension,
                                std::string &out) {
    out.clear();
    if (!folder || !*folder) return out.c_str();
    out = folder;
    AppendPathSeparator(out);
    if (subfolder) out += subfolder;
    if (name) {
        // No doubled separator when the subfolder is absent or ends with one.
        AppendPathSeparator(out);
        out += name;
    }
    if (extension && *extension) {
        out += ".";
        out += extension;
    }
    return out.c_str();
}

const char *CFileUtil::MakeFilePath(const char *folder, const char *subfolder, const char *name, const char *extension,
                                    std::string &out) {
    return MakePath(folder, subfolder, name, extension, out);
}

// The result ends with a slash, so a file name can be added directly: "/r" and "img" give
// "/r/img/", and a null name gives "/r/".
const char *CFileUtil::MakeDirectoryPath(const char *folder, const char *name, std::string &out) {
    out.clear();
    if (!folder || !*folder) return out.c_str();
    out = folder;
    AppendPathSeparator(out);
    if (name) {
        out += name;
        AppendPathSeparator(out);
    }
    return out.c_str();
}

const char *CFileUtil::GetTemporaryFileName(std::string &out) {
    // Only a name is built; no file is created or reserved. The counter makes it differ from the
    // other names made by this process.
    long number = static_cast<long>(g_tempNameCounter.fetch_add(1));
    char buf[256];
    snprintf(buf, sizeof buf, "tmp_%ld_%f", number, CMisc::GetMediaTime());
    out = buf;
    return out.c_str();
}

// ---------------------------------------------------------- platform folders

const char *CFileUtil::GetBundleResourcePath(std::string &out) {
    out = Platform::ResourceFolder();
    return out.c_str();
}

const char *CFileUtil::GetTemporaryDirectory(std::string &out) {
    out = Platform::TemporaryFolder();
    if (!out.empty()) AppendPathSeparator(out);
    return out.c_str();
}

const char *CFileUtil::GetBundlePath(std::string &out) {
    out = Platform::ExecutablePath();
    return out.c_str();
}

const char *CFileUtil::GetBundleFolderPath(std::string &out) {
    std::string bundle = Platform::ExecutablePath();
    size_t pos = bundle.rfind('/');
    // The final slash is kept: "/opt/app/run" gives "/opt/app/". Without a slash the result is
    // empty.
    out = pos == std::string::npos ? std::string() : bundle.substr(0, pos + 1);
    return out.c_str();
}

const char *CFileUtil::MakeResourcePath(const char *name, const char *extension, std::string &out) {
    // The local string keeps the folder text alive during the call; the returned pointer belongs
    // to out, so it outlives folder.
    std::string folder = Platform::ResourceFolder();
    return MakePath(folder.c_str(), name, extension, out);
}

const char *CFileUtil::MakeResourcePath(const char *subfolder, const char *name, const char *extension,
                                        std::string &out) {
    std::string folder = Platform::ResourceFolder();
    return MakePath(folder.c_str(), subfolder, name, extension, out);
}

const char *CFileUtil::MakeResourceDirectoryPath(const char *name, std::string &out) {
    std::string folder = Platform::ResourceFolder();
    return MakeDirectoryPath(folder.c_str(), name, out);
}
