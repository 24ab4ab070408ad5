/*
 * Holds the settings in memory and moves them between the fields, a GLib key file and the engine's
 * facade. A load lays the stored values over the current ones and then pushes them into the
 * engine; a save merges the current values into what the file already holds. The fields are read
 * and written under one lock, while the engine is called with the lock released. The first
 * getInstance() does a whole load, so it already touches the disk and the engine.
 */
#include "shell/GameAppPreferences.h"

#include "shell/Misc.h"

#include "core/CFileUtil.h"
#include "core/CMisc.h"
#include "core/GLES2Capability.h"
#include "game/facade/GameAppIF.h"
#include "platform/Platform.h"

#include <glib.h>

namespace {

const char *const kGroup = "Preferences";
const char *const kQualityKey = "GAMEAPP_PREFKEY_displayQuality";
const char *const kDocumentKey = "GAMEAPP_PREFKEY_documentFilePath";

// The stored file, or an empty key file when there is none or it cannot be read.
GKeyFile *readStored() {
    GKeyFile *file = g_key_file_new();
    const std::string path = GameAppPreferences::preferencesFilePath();
    // A failed load may leave the key file partly filled, so it is replaced by a fresh one. The
    // result is not null either way, and the caller frees it with g_key_file_free.
    if (!g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr)) {
        g_key_file_free(file);
        file = g_key_file_new();
    }
    return file;
}

bool writeStored(GKeyFile *file) {
    const std::string folder = Platform::ConfigFolder();
    const std::string path = GameAppPreferences::preferencesFilePath();
    gsize length = 0;
    gchar *text = g_key_file_to_data(file, &length, nullptr);
    // The order matters: the text must exist, then the folder, and then the write must report the
    // full length. A short write counts as a failure.
    bool ok = text && CFileUtil::MakeDirectories(folder.c_str()) &&
              CFileUtil::WriteFile(path.c_str(), text, static_cast<long>(length)) == static_cast<long>(length);
    g_free(text);
    if (!ok) CMisc::Print("Error GameAppPreferences can't save %s\n", path.c_str());
    return ok;
}

} // namespace

GameAppPreferences *GameAppPreferences::getInstance() {
    // The initializer of a function-local static runs once even when two threads arrive together;
    // the second waits until the load has ended. The object is not deleted.
    static GameAppPreferences *instance = [] {
        auto *p = new GameAppPreferences();
        p->setupDefaultValus();
        p->loadPreferences();
        return p;
    }();
    return instance;
}

std::string GameAppPreferences::getCheckBoxPrefKey(int index) {
    char key[64];
    // Index 3 gives "GAMEAPP_PREFKEY_DEBUG_CHECKBOX_TAG_02_3". The prefix has 38 characters, so
    // any int fits in the 64 bytes.
    snprintf(key, sizeof key, "GAMEAPP_PREFKEY_DEBUG_CHECKBOX_TAG_02_%d", index);
    return key;
}

std::string GameAppPreferences::preferencesFilePath() { return Platform::ConfigFolder() + "/preferences.ini"; }

GameAppPreferences::GameAppPreferences() {
    _renderFlgBits[flagTag(GLES2RenderFlag::kShadows)] = true;
    // Asked once, at construction: a version that changes later does not alter these defaults.
    if (GLES2Capability::IsGLVersionAtLeast(3.0f)) {
        for (GLES2RenderFlag flag : {GLES2RenderFlag::kDeferred, GLES2RenderFlag::kDeferredDiffuse,
                                     GLES2RenderFlag::kDeferredAlbedo, GLES2RenderFlag::kDeferredLighting})
            _renderFlgBits[flagTag(flag)] = true;
    }
    _displayQuality = 2;
    setupDefaultValus();
}

void GameAppPreferences::setupDefaultValus() {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    // Copies the live values into the _registered fields and changes no live value, so the
    // defaults must be in place before the call.
    for (int i = 0; i < kRenderFlagCount; ++i) _registeredFlags[i] = _renderFlgBits[i];
    _registeredQuality = _displayQuality;
}

void GameAppPreferences::loadPreferences() {
    {
        // The inner block releases the lock before setGameAppIF() calls into the engine.
        std::lock_guard<std::recursive_mutex> guard(_lock);
        GKeyFile *file = readStored();
        for (int i = 0; i < kRenderFlagCount; ++i) {
            const std::string key = getCheckBoxPrefKey(i);
            GError *error = nullptr;
            gboolean value = g_key_file_get_boolean(file, kGroup, key.c_str(), &error);
            // A missing or unreadable key sets the error and leaves the flag as it was, which is
            // how defaults survive a partial file.
            if (error)
                g_error_free(error);
            else
                _renderFlgBits[i] = value;
        }
        GError *error = nullptr;
        gint64 quality = g_key_file_get_int64(file, kGroup, kQualityKey, &error);
        if (error)
            g_error_free(error);
        else
            _displayQuality = quality;
        gchar *path = g_key_file_get_string(file, kGroup, kDocumentKey, nullptr);
        if (path) {
            if (Misc::isExistFile(path)) {
                _documentFilePath = path;
            } else {
                // A remembered document that is gone is forgotten for good.
                _forgottenDocumentFilePath = path;
                // The key is removed and the file written at once, so once that write succeeds a
                // later load finds no path and reports nothing again.
                g_key_file_remove_key(file, kGroup, kDocumentKey, nullptr);
                writeStored(file);
            }
            g_free(path);
        }
        g_key_file_free(file);
    }
    setGameAppIF();
}

bool GameAppPreferences::savePreferences() {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    // Starting from the stored file keeps comments, and keys that this class does not know, across
    // a save.
    GKeyFile *file = readStored();
    for (int i = 0; i < kRenderFlagCount; ++i)
        g_key_file_set_boolean(file, kGroup, getCheckBoxPrefKey(i).c_str(), _renderFlgBits[i]);
    g_key_file_set_int64(file, kGroup, kQualityKey, _displayQuality);
    // A path that is no longer a regular file is dropped from the stored file, while the field in
    // memory keeps it.
    if (!_documentFilePath.empty() && Misc::isExistFile(_documentFilePath.c_str()))
        g_key_file_set_string(file, kGroup, kDocumentKey, _documentFilePath.c_str());
    else
        g_key_file_remove_key(file, kGroup, kDocumentKey, nullptr);
    bool ok = writeStored(file);
    g_key_file_free(file);
    return ok;
}

void GameAppPreferences::setGameAppIF() {
    bool flags[kRenderFlagCount];
    int64_t quality;
    {
        // The values are copied under the lock and handed over after it is released, so no engine
        // call runs while other threads wait for the settings.
        std::lock_guard<std::recursive_mutex> guard(_lock);
        for (int i = 0; i < kRenderFlagCount; ++i) flags[i] = _renderFlgBits[i];
        quality = _displayQuality;
    }
    GameAppIF::appSetRenderFlags(flags, kRenderFlagCount);
    GameAppIF::appSetDisplayQuality(static_cast<int>(quality));
}

void GameAppPreferences::getGameAppIF() {
    bool flags[kRenderFlagCount];
    // The engine is asked before the lock is taken, for the same reason as in setGameAppIF().
    for (int i = 0; i < kRenderFlagCount; ++i) flags[i] = GameAppIF::appIsRenderFlag(static_cast<GLES2RenderFlag>(i));
    const int quality = GameAppIF::appGetDisplayQuality();
    std::lock_guard<std::recursive_mutex> guard(_lock);
    for (int i = 0; i < kRenderFlagCount; ++i) _renderFlgBits[i] = flags[i];
    _displayQuality = quality;
}

bool GameAppPreferences::getRenderDebugTypeFlg(int index) const {
    // Valid indices are 0 to 10; any other reads as false here and is ignored by the setter.
    if (index < 0 || index >= kRenderFlagCount) return false;
    std::lock_guard<std::recursive_mutex> guard(_lock);
    return _renderFlgBits[index];
}

void GameAppPreferences::setRenderDebugTypeFlg(int index, int flag) {
    if (index < 0 || index >= kRenderFlagCount) return;
    std::lock_guard<std::recursive_mutex> guard(_lock);
    _renderFlgBits[index] = flag != 0;
}

std::string GameAppPreferences::documentFilePath() const {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    return _documentFilePath;
}

void GameAppPreferences::setDocumentFilePath(const std::string &path) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    _documentFilePath = path;
}

std::string GameAppPreferences::takeForgottenDocumentFilePath() {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    std::string path;
    // The swap reads and empties the field under one lock, so two callers cannot both get the
    // path.
    path.swap(_forgottenDocumentFilePath);
    return path;
}

int64_t GameAppPreferences::displayQuality() const {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    return _displayQuality;
}

void GameAppPreferences::setDisplayQuality(int64_t quality) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    _displayQuality = quality;
}
