// Which layout opens at start: the launch file, the remembered one when it
// still lies in the Documents or the sample folder, else the sample layout.
#include "shell/GameAppPreferences.h"
#include "shell/GameAppRenderer.h"
#include "shell/Misc.h"

#include "core/CFileUtil.h"
#include "game/facade/GameAppIF.h"
#include "platform/Platform.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

// Lays out a scratch home with layouts inside, beside and far from Documents, then hands each pair
// of remembered and launch path to GameAppRenderer::startupDocumentPath and compares the answer.
// HOME and XDG_CONFIG_HOME are redirected before a path is asked for, so the player's own folders
// stay out of it. The preferences are made anew for each case and filled by setDocumentFilePath
// alone.
TEST(StartupDocument, RememberedLaunchAndSampleTable) {
    ScratchFolder folder;
    ScopedEnv home("HOME", (folder.path() + "/home").c_str());
    ScopedEnv config("XDG_CONFIG_HOME", (folder.path() + "/config").c_str());
    const std::string documents = folder.path() + "/home/Documents";
    // The case paths are built by hand from this string, so they count as lying in Documents only
    // if the platform derives the same folder from HOME.
    ASSERT_EQ(documents, Platform::DocumentsFolder());
    // Creates the parent folders first, since b lies in a folder that does not exist yet, and
    // returns the path so that a file is made and named in one expression.
    auto make = [](const std::string &path) {
        std::string parent;
        CFileUtil::GetDeletingLastPathComponent(path.c_str(), parent);
        CFileUtil::MakeDirectories(parent.c_str());
        CFileUtil::WriteFile(path.c_str(), "Rlwy", 4);
        return path;
    };
    const char *fallbackText = GameAppIF::appGetDefaultDocumentPath();
    const std::string fallback = fallbackText ? fallbackText : ""; // round_01, none when missing
    const std::string a = make(documents + "/a.tpe");
    const std::string b = make(documents + "/sub/b.tpe");
    // The Documents path inside another path, and a sibling whose name starts the same.
    const std::string c = make(folder.path() + "/other" + documents + "/c.tpe");
    // As text this path begins with the whole Documents path, so a comparison without the closing
    // slash would accept it.
    const std::string d = make(documents + "-old/d.tpe");
    const std::string outside = make(folder.path() + "/elsewhere/e.tpe");
    // Has the extension of a layout and exists, but is not a file.
    CFileUtil::MakeDirectories((documents + "/folder.tpe").c_str());

    struct Case {
        const char *name;
        std::string remembered, launch, expected;
    };
    const Case cases[] = {
        {"in Documents", a, "", a},
        {"in a folder of Documents", b, "", b},
        {"Documents inside another path", c, "", fallback},
        {"a sibling of Documents", d, "", fallback},
        {"missing", documents + "/missing.tpe", "", fallback},
        {"a folder", documents + "/folder.tpe", "", fallback},
        {"nothing remembered", "", "", fallback},
        {"a launch file outside Documents wins", a, outside, outside},
        {"a missing launch file does not", a, folder.path() + "/none.tpe", a},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        GameAppPreferences preferences;
        preferences.setDocumentFilePath(k.remembered);
        EXPECT_EQ(k.expected, GameAppRenderer::startupDocumentPath(preferences, k.launch));
    }
    // A layout of the sample folder is reopened.
    if (const char *sample = GameAppIF::appGetSampleDirPath()) {
        std::vector<std::string> names;
        CFileUtil::GetDirectoryList(sample, names);
        for (const std::string &name : names) {
            const std::string path = std::string(sample) + "/" + name;
            // The size is tested first because name.size() - 4 would wrap around for a shorter
            // name.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tpe") == 0 && Misc::isExistFile(path.c_str())) {
                GameAppPreferences preferences;
                preferences.setDocumentFilePath(path);
                EXPECT_EQ(path, GameAppRenderer::startupDocumentPath(preferences, ""));
                break;
            }
        }
    }
}
