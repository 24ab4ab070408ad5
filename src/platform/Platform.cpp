/*
 * Serves the engine's clock, thread number, heap settings and folder paths from Linux and C
 * library calls. The folder lookups start from an environment variable and then fall back, and
 * they share withoutTrailingSlash so that callers can append "/name". The temporary folder carries
 * the most state: TemporaryFolder makes it under a mutex, records the owning process, and copies
 * path and owner to a plain buffer and an atomic. A normal exit removes it through an atexit
 * handler, while ExitChild reads just the buffer and the atomic, because a forked child may have
 * inherited a locked mutex.
 */
#include "platform/Platform.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_clockPinned{false};
std::atomic<double> g_pinnedTime{0.0};

// Keeps a lone "/": "/a//" becomes "/a", while "/" and "" stay as they are.
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool isFolder(const std::string &path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string envValue(const char *name) {
    const char *v = getenv(name);
    return v ? std::string(v) : std::string();
}

// The private temporary folder and the process that made it (a forked child
// that exits must not remove its parent's folder).
std::mutex g_tempMutex;
std::string g_tempFolder;
// Compared with getpid() before the folder is reused or removed: a fork copies these variables,
// but the child then finds a number that is not its own.
pid_t g_tempOwner = 0;
bool g_tempTried = false;
// The same folder (without its trailing '/') and owner for a forked child,
// which may take no lock: written once under the lock before they are used.
char g_tempPath[PATH_MAX] = {};
std::atomic<pid_t> g_tempPathOwner{0};

// One entry of getdents64.
struct DirectoryEntry {
    uint64_t inode;
    int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

bool isDotOrDotDot(const char *name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

// Removes everything inside the open folder, depth first, with
// async-signal-safe calls only; links are removed as links, never followed.
// Passes over the folder until one removes nothing.
void removeFolderContents(int folder, int depth) {
    bool removed = true;
    while (removed) {
        removed = false;
        // Each pass rewinds first. Removing entries while the listing is being read can make it
        // skip some, so a pass that removed anything is followed by another. Entries that cannot
        // be removed do not keep the loop going, because they leave removed false.
        if (lseek(folder, 0, SEEK_SET) < 0) return;
        alignas(8) char buffer[4096];
        long n;
        while ((n = syscall(SYS_getdents64, folder, buffer, sizeof buffer)) > 0) {
            for (long at = 0; at < n;) {
                const auto *entry = reinterpret_cast<const DirectoryEntry *>(buffer + at);
                at += entry->length;
                if (isDotOrDotDot(entry->name)) continue;
                // A file system may report an unknown type, so whatever is not marked as a folder
                // is tried as a file first; if that fails, it falls through and is tried as a
                // folder.
                if (entry->type != DT_DIR && unlinkat(folder, entry->name, 0) == 0) {
                    removed = true;
                    continue;
                }
                // Bounds the recursion, as each level holds a 4096-byte buffer on the stack. Files
                // at depth 32 are still removed, but folders found there stay, and so do the
                // folders above them.
                if (depth >= 32) continue;
                const int inner = openat(folder, entry->name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (inner < 0) continue;
                removeFolderContents(inner, depth + 1);
                close(inner);
                if (unlinkat(folder, entry->name, AT_REMOVEDIR) == 0) removed = true;
            }
        }
    }
}

// Removes a folder and everything in it (async-signal-safe).
void removeFolderTree(const char *path) {
    const int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return;
    removeFolderContents(folder, 0);
    close(folder);
    rmdir(path);
}

void removeTemporaryFolder() {
    std::lock_guard<std::mutex> guard(g_tempMutex);
    if (g_tempFolder.empty() || getpid() != g_tempOwner) return;
    removeFolderTree(g_tempPath);
    g_tempFolder.clear();
    g_tempPathOwner.store(0);
}

// One value from user-dirs.dirs: the text between the quotes with "$HOME"
// expanded. Returns "" when the line is not usable.
std::string userDirValue(const std::string &raw, const std::string &home) {
    std::string v = raw;
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.pop_back();
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') return "";
    std::string inner;
    for (size_t i = 1; i + 1 < v.size(); ++i) {
        // A backslash takes the next character literally. The bound leaves out the closing quote,
        // so a backslash just before it is kept as itself.
        if (v[i] == '\\' && i + 2 < v.size()) ++i;
        inner += v[i];
    }
    std::string path;
    if (inner.rfind("$HOME", 0) == 0) {
        std::string rest = inner.substr(5);
        // Rejects "$HOMEdir", where the match is just the start of a longer name. With home
        // "/home/u", "$HOME/Papers" gives "/home/u/Papers".
        if (!rest.empty() && rest[0] != '/') return "";
        if (home.empty()) return "";
        path = home + rest;
        // "$HOME" alone means the folder is switched off.
        if (withoutTrailingSlash(path) == withoutTrailingSlash(home)) return "";
    } else if (!inner.empty() && inner[0] == '/') {
        path = inner;
    } else {
        return "";
    }
    return withoutTrailingSlash(path);
}

std::string configHome() {
    std::string xdg = envValue("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg[0] == '/') return withoutTrailingSlash(xdg);
    std::string home = Platform::HomeFolder();
    if (home.empty()) return "";
    return withoutTrailingSlash(home) + "/.config";
}

} // namespace

namespace Platform {

double MediaTime() {
    if (g_clockPinned.load(std::memory_order_acquire)) return g_pinnedTime.load(std::memory_order_acquire);
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void SetMediaTime(double seconds) {
    // The time goes in before the flag: a reader that sees the flag with acquire also sees this
    // time, not the 0.0 it started with.
    g_pinnedTime.store(seconds, std::memory_order_release);
    g_clockPinned.store(true, std::memory_order_release);
}

void ResetMediaTime() { g_clockPinned.store(false, std::memory_order_release); }

namespace {

// Asked on every GL-thread check, so the kernel is asked once per thread. A
// forked child's one thread has a new number: the fork forgets the old one.
thread_local uint32_t t_threadId = 0;

void forgetThreadIdInChild() { t_threadId = 0; }

} // namespace

uint32_t CurrentThreadId() {
    if (t_threadId == 0) {
        // The static's initialiser runs once per process, so the handler is registered once
        // however many threads call.
        static const int registered = pthread_atfork(nullptr, nullptr, forgetThreadIdInChild);
        (void)registered;
        t_threadId = static_cast<uint32_t>(syscall(SYS_gettid));
    }
    return t_threadId;
}

void KeepHeapBetweenFrames() {
    // 32 MiB is the largest mmap threshold the C library accepts on 64-bit.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    // Blocks below 32 MiB now come from the heap, and up to 256 MiB of free memory at its top is
    // kept.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
}

std::string ResourceFolder() {
    std::string env = envValue("TINPLATE_RESOURCES");
    if (!env.empty()) return withoutTrailingSlash(env);
#ifdef TINPLATE_INSTALL_DATADIR
    {
        std::string installed = withoutTrailingSlash(TINPLATE_INSTALL_DATADIR);
        if (isFolder(installed)) return installed;
    }
#endif
#ifdef TINPLATE_SOURCE_RESOURCES
    return withoutTrailingSlash(TINPLATE_SOURCE_RESOURCES);
#else
    return "";
#endif
}

std::string ExecutablePath() {
    char buf[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return "";
    buf[n] = '\0';
    return std::string(buf, static_cast<size_t>(n));
}

std::string TemporaryFolder() {
    std::lock_guard<std::mutex> guard(g_tempMutex);
    // A forked child fails this test and the next on its first call, because the recorded owner is
    // not its own number, and goes on to make a folder of its own.
    if (!g_tempFolder.empty() && g_tempOwner == getpid()) return g_tempFolder;
    // With this process as owner, the folder name can only be empty here: mkdtemp failed earlier
    // and is not tried again.
    if (g_tempTried && g_tempOwner == getpid()) return "";
    g_tempTried = true;
    g_tempOwner = getpid();

    std::string base = envValue("TMPDIR");
    if (base.empty() || base[0] != '/' || !isFolder(base)) base = "/tmp";
    std::string pattern = withoutTrailingSlash(base);
    if (pattern != "/") pattern += "/";
    pattern += "tinplate-XXXXXX";
    std::string buf = pattern;
    if (!mkdtemp(buf.data())) {
        fprintf(stderr, "==Platform::TemporaryFolder mkdtemp failed : %s : %s\n", pattern.c_str(), strerror(errno));
        return "";
    }
    g_tempFolder = buf + "/";
    if (buf.size() < sizeof g_tempPath) {
        memcpy(g_tempPath, buf.c_str(), buf.size() + 1);
        // Stored after the path is complete, as ExitChild uses the buffer once the owner matches.
        g_tempPathOwner.store(getpid());
    }
    static bool registered = false;
    // A child forked after this inherits both the flag and the exit handler, so it must not
    // register a second time.
    if (!registered) {
        registered = true;
        atexit(removeTemporaryFolder);
    }
    return g_tempFolder;
}

void ExitChild(int status) {
    if (g_tempPathOwner.load() == getpid()) removeFolderTree(g_tempPath);
    _exit(status);
}

std::string HomeFolder() {
    std::string home = envValue("HOME");
    if (!home.empty()) return withoutTrailingSlash(home);
    struct passwd pw;
    struct passwd *result = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &result) == 0 && result && result->pw_dir)
        return withoutTrailingSlash(result->pw_dir);
    return "";
}

std::string DocumentsFolder() {
    std::string home = HomeFolder();
    std::string config = configHome();
    if (!config.empty()) {
        std::ifstream in(config + "/user-dirs.dirs");
        std::string line, found;
        while (std::getline(in, line)) {
            size_t i = line.find_first_not_of(" \t");
            if (i == std::string::npos || line[i] == '#') continue;
            static const char key[] = "XDG_DOCUMENTS_DIR=";
            if (line.compare(i, sizeof key - 1, key) != 0) continue;
            // The last matching line wins, even when it is unusable: it then clears an earlier
            // value and ~/Documents is used.
            found = userDirValue(line.substr(i + sizeof key - 1), home);
        }
        if (!found.empty()) return found;
    }
    if (home.empty()) return "";
    return home + "/Documents";
}

std::string ConfigFolder() {
    std::string config = configHome();
    if (config.empty()) return "";
    return config + "/tinplate";
}

} // namespace Platform
