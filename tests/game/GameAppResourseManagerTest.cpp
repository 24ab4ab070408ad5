/*
 * Checks the paths the resource manager builds below its program-wide root, the roots it refuses,
 * the making of its single instance, and the test for plain file names. The path tests work on a
 * scratch folder and swap the root through ScopedRoot. That object is declared after the folder,
 * so the old root is back before the folder object goes. The name tests need no root at all.
 */
#include "game/base/GameAppResourseManager.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Points the resource root at a folder for one test and puts the old root back.
class ScopedRoot {
public:
    explicit ScopedRoot(const std::string &root) {
        GameAppResourseManager::getInstance();
        // The old root is copied into a string because the pointer belongs to the manager, and the
        // next call changes the root it describes.
        const char *old = GameAppResourseManager::getResourcePath();
        _old = old != nullptr ? old : "";
        GameAppResourseManager::setResourcePath(root.c_str());
    }
    ~ScopedRoot() { GameAppResourseManager::setResourcePath(_old.c_str()); }
    ScopedRoot(const ScopedRoot &) = delete;
    ScopedRoot &operator=(const ScopedRoot &) = delete;

private:
    std::string _old;
};

} // namespace

TEST(ResourceFolders, RootWithOrWithoutTrailingSeparatorJoinsOnce) {
    ScratchFolder scratch;
    // Both spellings of the root, "x" and "x/", must give "x/Shaders", never "x//Shaders".
    for (const std::string &root : {scratch.path(), scratch.path() + "/"}) {
        SCOPED_TRACE(root);
        ScopedRoot scoped(root);
        std::string out;
        // The path comes back twice, as the return value and in out, and callers may use either
        // one, so both are checked.
        EXPECT_EQ(std::string(GameAppResourseManager::getShaderDirPath(out)), scratch.path() + "/Shaders");
        EXPECT_EQ(out, scratch.path() + "/Shaders");
    }
}

TEST(ResourceFolders, PathsUnderTheRoot) {
    ScratchFolder scratch;
    ScopedRoot scoped(scratch.path());
    const std::string r = scratch.path();
    // Starts with old text so that a getter that appended to out instead of replacing it would
    // show up in the first row.
    std::string out = "stale";

    struct Case {
        const char *name;
        std::string got;
        std::string expected;
    };
    // Every row reuses out. The entries of a braced list are evaluated in order, and got is a
    // copy, so a later call cannot change an earlier result. A null name gives an empty path,
    // while an empty name gives the folder with its separator. The numbers pick the model folder:
    // 0 track, 1 structure, 2 train.
    const Case cases[] = {
        {"structure model", GameAppResourseManager::getModelFilePath(1, "h.dae", out),
         r + "/3dmodels/3dmodels_data/3dmodels_structure/model/h.dae"},
        {"null model name", GameAppResourseManager::getModelFilePath(1, nullptr, out), ""},
        {"empty texture name", GameAppResourseManager::getTextureFilePath("", out), r + "/textures/textures_data/"},
        {"texture folder", GameAppResourseManager::getTextureDirPath(out), r + "/textures/textures_data"},
        {"sample", GameAppResourseManager::getSampleFilePath("round_01.tpe", out),
         r + "/sample/sample_data/round_01.tpe"},
        {"sound", GameAppResourseManager::getSoundFilePath("a.wav", out), r + "/sounds/sounds_data/a.wav"},
        {"model by name", GameAppResourseManager::get3DModelFilePath("c.dae", out),
         r + "/3dmodels/3dmodels_data/c.dae"},
        {"track thumbnails", GameAppResourseManager::getThumbnailDirPath(0, out),
         r + "/3dmodels/3dmodels_data/3dmodels_track/thumbnail"},
        {"train textures", GameAppResourseManager::getModelTextureFilePath(2, "w.png", out),
         r + "/3dmodels/3dmodels_data/3dmodels_train/texture/w.png"},
        {"structure archive", GameAppResourseManager::getArchiveDirPath(1, out),
         r + "/3dmodels/3dmodels_data/3dmodels_structure/archive"},
        {"any folder", GameAppResourseManager::getResourceFilePath("help", "index.html", out), r + "/help/index.html"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.got, c.expected) << c.name;
    }
}

TEST(ResourceFolders, AMissingPathKeepsTheRoot) {
    ScratchFolder scratch;
    ScopedRoot scoped(scratch.path());
    // A folder that does not exist, a null pointer and an empty path are tried in a row. One check
    // after them is enough, since any of them taking effect would leave a root other than the
    // scratch folder.
    GameAppResourseManager::setResourcePath((scratch.path() + "/missing").c_str());
    GameAppResourseManager::setResourcePath(nullptr);
    GameAppResourseManager::setResourcePath("");
    // Must stop the test on null, because building a std::string from a null pointer is undefined.
    ASSERT_NE(GameAppResourseManager::getResourcePath(), nullptr);
    EXPECT_EQ(std::string(GameAppResourseManager::getResourcePath()), scratch.path());
}

// Two threads make their first call at once; exits 0 when both got the one
// manager.
void raceFirstCalls() {
    std::atomic<int> ready{0};
    GameAppResourseManager *seen[2] = {nullptr, nullptr};
    auto body = [&](int i) {
        ready.fetch_add(1);
        // A starting gate: neither thread goes on until both have counted themselves in. Spinning,
        // rather than sleeping, lets them reach getInstance as close together as possible.
        while (ready.load() < 2) {
        }
        seen[i] = GameAppResourseManager::getInstance();
    };
    std::thread other(body, 1);
    body(0);
    // Each thread writes only its own slot, and the join makes the other's write visible before
    // the two are compared.
    other.join();
    bool one = seen[0] != nullptr && seen[0] == seen[1] && GameAppResourseManager::getInstance() == seen[0];
    // The outcome has to leave the process as its exit code, the only thing the parent test looks
    // at.
    std::exit(one ? 0 : 1);
}

// Run in a fresh process (the thread-safe death-test style starts the program
// again), so that the two calls really are the first ones.
TEST(ResourceFolders, RacingFirstCallsMakeOneInstance) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(raceFirstCalls(), ::testing::ExitedWithCode(0), "");
}

TEST(ResourceFolders, PlainNames) {
    struct Case {
        const char *name;
        // A std::string, not a C string, because the inner NUL row is three bytes long; cut at its
        // NUL it would read as "a" and count as plain.
        std::string text;
        bool plain;
    };
    // The length limit is tried on both sides: 255 bytes pass and 256 do not. Dots are fine within
    // a name, but ".." alone is refused.
    const Case cases[] = {
        {"model file", "a.dae", true},
        {"dots inside a name", "a.b.c.png", true},
        {"255 bytes", std::string(255, 'a'), true},
        {"empty", "", false},
        {"parent folder", "../a", false},
        {"two dots alone", "..", false},
        {"sub-folder", "a/b", false},
        {"absolute", "/a", false},
        {"backslash", "a\\b", false},
        {"inner NUL", std::string("a\0b", 3), false},
        {"256 bytes", std::string(256, 'a'), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GameAppResourseManager::isPlainName(c.text), c.plain) << c.name;
        EXPECT_EQ(GameAppResourseManager::isPlainName(c.text.data(), c.text.size()), c.plain) << c.name;
    }
    EXPECT_FALSE(GameAppResourseManager::isPlainName(nullptr, 0));
}
