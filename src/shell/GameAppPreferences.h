// The process-wide settings of the shell: eleven render flags, the display
// quality and the path of the last layout document, kept in the key file
// <configuration folder>/preferences.ini (group "Preferences") and pushed
// into the engine. One lock guards the fields and the file: the drawing
// thread loads them at start while the main thread may save.
#pragma once

#include "render/GLES2RenderIds.h"

#include <cstdint>
#include <mutex>
#include <string>

class GameAppPreferences {
public:
    static constexpr int kRenderFlagCount = 11;
    // A check box's tag is the number of the render flag it stands for.
    static constexpr int flagTag(GLES2RenderFlag flag) { return static_cast<int>(flag); }

    // The singleton: made, given its defaults and loaded on first use.
    static GameAppPreferences *getInstance();
    static std::string getCheckBoxPrefKey(int index);
    // <configuration folder>/preferences.ini
    static std::string preferencesFilePath();

    // The defaults: flag 0 on; flags 3, 5, 6 and 8 on when the GL version is
    // at least 3.0 now; quality 2; no document.
    GameAppPreferences();

    void setupDefaultValus();
    // Reads the stored values over the current ones, drops a remembered
    // document that is no longer a regular file, then pushes flags and quality
    // into the engine.
    void loadPreferences();
    // Writes every value atomically; false (and the old file kept) when the
    // file could not be written.
    bool savePreferences();
    void setGameAppIF();
    void getGameAppIF();

    bool getRenderDebugTypeFlg(int index) const;
    void setRenderDebugTypeFlg(int index, int flag);
    std::string documentFilePath() const;
    void setDocumentFilePath(const std::string &path);
    // The remembered document a load found gone (and forgot), handed out
    // once so that the start can say why it opens another; "" when none.
    std::string takeForgottenDocumentFilePath();
    int64_t displayQuality() const;
    void setDisplayQuality(int64_t quality);

private:
    mutable std::recursive_mutex _lock;
    bool _renderFlgBits[kRenderFlagCount] = {};
    std::string _documentFilePath;
    std::string _forgottenDocumentFilePath;
    int64_t _displayQuality = 2;
    bool _registeredFlags[kRenderFlagCount] = {};
    int64_t _registeredQuality = 2;
};
