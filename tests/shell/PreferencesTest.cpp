// The shell's settings in their key file: what survives a restart, what is
// dropped, the defaults by GL version, and a write that fails.
#include "shell/GameAppPreferences.h"

#include "core/CFileUtil.h"
#include "core/GLES2Capability.h"
#include "support/LogCapture.h"
#include "support/ScratchFolder.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

// A private configuration folder and a GL version for one test.
class PreferencesTest : public ::testing::Test {
protected:
    // The scratch folder is built first, so its path can already serve as the configuration folder
    // here, and whatever a test saves lands inside it.
    PreferencesTest() : _config("XDG_CONFIG_HOME", _folder.path().c_str()) {
        _version = GLES2Capability::GetString(GL_VERSION);
    }
    // The GL version string is static state that outlives the test, so the one saved in the
    // constructor is put back for the tests that follow.
    ~PreferencesTest() override { GLES2Capability::SetString(GL_VERSION, _version.c_str()); }

    // Reads the file from disk again at each call, so a test can compare its text before and after
    // a step.
    std::string stored() const {
        std::string text;
        CFileUtil::ReadFileToString(GameAppPreferences::preferencesFilePath().c_str(), text);
        return text;
    }

    // Order matters: members are built from top to bottom and destroyed in reverse, so the folder
    // exists before the variable names it and outlasts that setting.
    ScratchFolder _folder;
    ScopedEnv _config;
    std::string _version;
};

// Collects the indices in rising order, so a test can compare the whole set of flags with one
// literal such as {0, 3, 7}.
std::vector<int> flagsOn(const GameAppPreferences &p) {
    std::vector<int> on;
    for (int i = 0; i < GameAppPreferences::kRenderFlagCount; ++i)
        if (p.getRenderDebugTypeFlg(i)) on.push_back(i);
    return on;
}

} // namespace

TEST_F(PreferencesTest, ValuesSurviveARestart) {
    // The document has to exist on disk, since a path with nothing behind it would be dropped at
    // load.
    const std::string document = _folder.write("layout.tpe", "Rlwy");
    {
        GameAppPreferences first;
        // Every flag is set, on or off, so no default shows through: with GL 3.0 the flags 5, 6
        // and 8 start on and must come back off.
        for (int i = 0; i < GameAppPreferences::kRenderFlagCount; ++i) first.setRenderDebugTypeFlg(i, i == 0 || i == 3 || i == 7);
        first.setDisplayQuality(1);
        first.setDocumentFilePath(document);
        ASSERT_TRUE(first.savePreferences());
    }
    EXPECT_EQ(_folder.path() + "/tinplate/preferences.ini", GameAppPreferences::preferencesFilePath());
    EXPECT_NE(std::string::npos, stored().find("[Preferences]"));
    EXPECT_NE(std::string::npos, stored().find("GAMEAPP_PREFKEY_DEBUG_CHECKBOX_TAG_02_7=true"));
    EXPECT_NE(std::string::npos, stored().find("GAMEAPP_PREFKEY_displayQuality=1"));
    GameAppPreferences second;
    second.loadPreferences();
    EXPECT_EQ((std::vector<int>{0, 3, 7}), flagsOn(second));
    // 1 differs from the default of 2, so this value can't come from an object that loaded
    // nothing.
    EXPECT_EQ(1, second.displayQuality());
    EXPECT_EQ(document, second.documentFilePath());
}

TEST_F(PreferencesTest, ARememberedDocumentThatIsGoneIsDropped) {
    const std::string gone = _folder / "gone.tpe";
    // Nothing has been saved yet, so the folder for the handwritten file must be made first.
    CFileUtil::MakeDirectories((_folder.path() + "/tinplate").c_str());
    const std::string text = "[Preferences]\nGAMEAPP_PREFKEY_displayQuality=3\nGAMEAPP_PREFKEY_documentFilePath=" + gone + "\n";
    CFileUtil::WriteFile(GameAppPreferences::preferencesFilePath().c_str(), text.data(), static_cast<long>(text.size()));
    GameAppPreferences loaded;
    loaded.loadPreferences();
    EXPECT_EQ("", loaded.documentFilePath());
    // The quality of 3, not the default 2, shows that dropping the document leaves the other
    // settings of the file in force.
    EXPECT_EQ(3, loaded.displayQuality());
    // No save has run since the load, so loading itself must have rewritten the file without the
    // key.
    EXPECT_EQ(std::string::npos, stored().find("documentFilePath")) << "dropped at load";

    // A folder at the path is not a document either; saving drops the key too.
    loaded.setDocumentFilePath(_folder.path());
    ASSERT_TRUE(loaded.savePreferences());
    EXPECT_EQ(std::string::npos, stored().find("documentFilePath")) << "dropped at save";
}

TEST_F(PreferencesTest, DefaultsFollowTheGLVersion) {
    struct Case {
        const char *name;
        const char *version;
        std::vector<int> on;
    };
    // Flag 0 is on at every version here; 3, 5, 6 and 8 join it from 3.0 on. The strings carry
    // text after the number, which must not disturb the comparison.
    const Case cases[] = {
        {"GL 2.1", "2.1 Mesa 22.3.6", {0}},
        {"GL 3.0", "3.0 Mesa 22.3.6", {0, 3, 5, 6, 8}},
        {"GL 4.5 core", "4.5 (Core Profile) Mesa 22.3.6", {0, 3, 5, 6, 8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the object is built, because its defaults depend on the version.
        GLES2Capability::SetString(GL_VERSION, c.version);
        GameAppPreferences defaults;
        defaults.loadPreferences(); // no file: the defaults stay
        EXPECT_EQ(c.on, flagsOn(defaults));
        EXPECT_EQ(2, defaults.displayQuality());
        EXPECT_EQ("", defaults.documentFilePath());
    }
    // Defaults are not written.
    EXPECT_FALSE(CFileUtil::IsExistPath(GameAppPreferences::preferencesFilePath().c_str()));
}

TEST_F(PreferencesTest, FlagIndicesOutsideTheElevenAreIgnored) {
    // With 2.1 only flag 0 starts on, so a stray write to another flag would show up in the list
    // below.
    GLES2Capability::SetString(GL_VERSION, "2.1");
    GameAppPreferences p;
    // 11 and -1 are the nearest indices outside the valid range of 0 to 10.
    p.setRenderDebugTypeFlg(11, 1);
    p.setRenderDebugTypeFlg(-1, 1);
    EXPECT_FALSE(p.getRenderDebugTypeFlg(11));
    EXPECT_FALSE(p.getRenderDebugTypeFlg(-1));
    EXPECT_EQ((std::vector<int>{0}), flagsOn(p));
    // 10 is the last valid index, and any nonzero value such as 5 reads back as true.
    p.setRenderDebugTypeFlg(10, 5);
    EXPECT_TRUE(p.getRenderDebugTypeFlg(10));
}

TEST_F(PreferencesTest, AFailedWriteKeepsTheOldFile) {
    GameAppPreferences p;
    p.setDisplayQuality(1);
    ASSERT_TRUE(p.savePreferences());
    const std::string before = stored();
    p.setDisplayQuality(3);
    // The key with its equals sign takes 33 bytes and this file name 44, so that line alone
    // exceeds the limit of 64 set below. The file is real, so the key isn't dropped before the
    // write.
    p.setDocumentFilePath(_folder.write("a-rather-long-name-for-a-layout-document.tpe", "Rlwy"));
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Writing past the size limit raises SIGXFSZ, which by default ends the process; ignored, it
    // lets the write fail with an error instead. It must be ignored before the limit drops.
    auto previous = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, so an ordinary process may raise it again afterwards.
    small.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &small);
    LogCapture::Start();
    const bool saved = p.savePreferences();
    const std::string log = LogCapture::Stop();
    // Limit and signal are restored before the checks, so a failing check can still write its
    // report.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(saved);
    EXPECT_EQ(before, stored());
    EXPECT_NE(std::string::npos, log.find("Error GameAppPreferences can't save ")) << log;
}

TEST_F(PreferencesTest, AMissingConfigurationFolderIsMade) {
    // Overrides the fixture's folder until the test ends; neither "not" nor "yet" exists, so
    // saving has to make several levels.
    ScopedEnv deeper("XDG_CONFIG_HOME", (_folder.path() + "/not/yet").c_str());
    GameAppPreferences p;
    ASSERT_TRUE(p.savePreferences());
    EXPECT_TRUE(CFileUtil::IsExistFilePath((_folder.path() + "/not/yet/tinplate/preferences.ini").c_str()));
}

TEST_F(PreferencesTest, AnUnreadableFileGivesTheDefaults) {
    GLES2Capability::SetString(GL_VERSION, "2.1");
    CFileUtil::MakeDirectories((_folder.path() + "/tinplate").c_str());
    // The bytes ff and fe never occur in UTF-8, and the section's bracket is left open.
    const std::string garbage = "\xff\xfe[Preferences\nGAMEAPP_PREFKEY_displayQuality=\x01\x02";
    CFileUtil::WriteFile(GameAppPreferences::preferencesFilePath().c_str(), garbage.data(), static_cast<long>(garbage.size()));
    GameAppPreferences p;
    p.loadPreferences();
    EXPECT_EQ((std::vector<int>{0}), flagsOn(p));
    EXPECT_EQ(2, p.displayQuality());
    EXPECT_EQ("", p.documentFilePath());
    // A value of the wrong kind is ignored too.
    const std::string wrong = "[Preferences]\nGAMEAPP_PREFKEY_displayQuality=high\nGAMEAPP_PREFKEY_DEBUG_CHECKBOX_TAG_02_4=maybe\n";
    // The same object loads again while holding the defaults: "high" is no number, so the quality
    // stays 2, and "maybe" is no boolean, so flag 4 stays off.
    CFileUtil::WriteFile(GameAppPreferences::preferencesFilePath().c_str(), wrong.data(), static_cast<long>(wrong.size()));
    p.loadPreferences();
    EXPECT_EQ(2, p.displayQuality());
    EXPECT_FALSE(p.getRenderDebugTypeFlg(4));
}
