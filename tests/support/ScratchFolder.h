// A fresh folder for one test inside the process's private temporary folder
// (which is itself removed when the test program exits).
#pragma once

#include "core/CFileUtil.h"
#include "platform/Platform.h"

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>

class ScratchFolder {
public:
    ScratchFolder() {
        static std::atomic<int> counter{0};
        _path = Platform::TemporaryFolder() + "scratch_" + std::to_string(counter.fetch_add(1));
        CFileUtil::MakeDirectories(_path.c_str());
    }
    ~ScratchFolder() { CFileUtil::RemoveFolder(_path.c_str()); }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    // The folder, without a trailing '/'.
    const std::string &path() const { return _path; }
    // A path inside the folder.
    std::string operator/(const std::string &name) const { return _path + "/" + name; }
    // Writes a file inside the folder and returns its path.
    std::string write(const std::string &name, const std::string &bytes) const {
        std::string p = *this / name;
        CFileUtil::WriteFile(p.c_str(), bytes.data(), static_cast<long>(bytes.size()));
        return p;
    }

private:
    std::string _path;
};

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : _name(name) {
        if (const char *old = getenv(name)) _old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (_old)
            setenv(_name.c_str(), _old->c_str(), 1);
        else
            unsetenv(_name.c_str());
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string _name;
    std::optional<std::string> _old;
};
