// Temporary file names: unique within the process, in the temporary folder.
#include "core/CMisc.h"

#include "core/CFileUtil.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<int64_t> g_miscTempNameCounter{0};
} // namespace

const char *CMisc::MakeTempFileName(std::string &out, const char *extension) {
    // Every call takes its own number from the atomic counter, so two names made within the same
    // millisecond, on whatever threads, still differ.
    long number = static_cast<long>(g_miscTempNameCounter.fetch_add(1));
    char buf[256];
    snprintf(buf, sizeof buf, "temp_%0.3f_%ld", GetMediaTime(), number);
    out = buf;
    if (extension) {
        out += ".";
        out += extension;
    }
    return out.c_str();
}

const char *CMisc::GetTempFilePath(std::string &out) {
    out.clear();
    std::string name;
    MakeTempFileName(name, nullptr);
    std::string folder;
    CFileUtil::GetTemporaryDirectory(folder);
    // Without a folder the result stays empty, which is how a caller sees the failure; the number
    // taken for the name is spent all the same.
    if (folder.empty()) return out.c_str();
    out = folder;
    if (out.back() != '/') out += "/";
    out += name;
    return out.c_str();
}
