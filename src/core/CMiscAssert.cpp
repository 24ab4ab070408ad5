// The assertion hook: a failed check is reported with our own source path and
// line (and what failed, when the caller says), and the caller carries on.
#include "core/CMisc.h"

#include <cstdio>
#include <cstring>

const char *CMisc::SourcePath(const char *file) {
    if (!file) return "";
    // The last "/src/" or "/tests/" marks the project's own tree.
    const char *best = nullptr;
    for (const char *marker : {"/src/", "/tests/", "/bench/", "/tools/"}) {
        const char *p = file;
        const char *last = nullptr;
        while ((p = strstr(p, marker)) != nullptr) {
            last = p;
            ++p;
        }
        if (last && (!best || last > best)) best = last;
    }
    return best ? best + 1 : file;
}

void CMisc::Assert(bool condition, const char *file, int line, const char *what) {
    if (condition) return;
    char buf[1200];
    if (what != nullptr && what[0] != '\0') {
        snprintf(buf, sizeof buf, "==CMisc::Assert failed %s:%d: %s", SourcePath(file), line, what);
    } else {
        snprintf(buf, sizeof buf, "==CMisc::Assert failed %s:%d", SourcePath(file), line);
    }
    Print("%s\n", buf);
}
