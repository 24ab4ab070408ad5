// The auto-save path and the save it makes, and the test whether a file is a
// layout this system reads.
#include "game/facade/GameAppIF.h"

#include "game/document/GameAppDocument.h"

#include <mutex>
#include <string>

namespace {

struct AutoSavePath {
    std::mutex lock;
    std::string path;
};

AutoSavePath &autoSavePath() {
    static AutoSavePath *s = new AutoSavePath;
    return *s;
}

} // namespace

namespace GameAppIF {

void appSetAutoSavePath(const char *path) {
    AutoSavePath &s = autoSavePath();
    std::lock_guard<std::mutex> guard(s.lock);
    s.path = path != nullptr ? path : "";
}

bool appAutoSave() {
    AutoSavePath &s = autoSavePath();
    std::string path;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        path = s.path;
    }
    if (path.empty() || !appIsDocumentModified()) {
        return false;
    }
    // The drawing thread writes the file at its next frame; the window's
    // thread never waits for it.
    if (!appSaveDocument(path.c_str(), true)) {
        return false;
    }
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.path == path) {
        s.path.clear();
    }
    return true;
}

bool appIsSupportedDocument(const char *path) {
    GameAppDocument *document = peekDocument();
    return path != nullptr && document != nullptr && document->isSupportedFile(path);
}

} // namespace GameAppIF
