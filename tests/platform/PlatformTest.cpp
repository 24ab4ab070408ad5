/*
 * Checks the process-wide services of Platform: a clock that can be pinned, thread ids, and the
 * folders for resources, temporary files, documents and configuration. The folder tests steer the
 * results through environment variables and scratch folders, so the expected paths do not depend
 * on the user's own settings, apart from an installed resource folder. Removal of the temporary
 * folder can only be seen once a process has ended, so those tests fork a child, let it report its
 * folder's path through a descriptor, and inspect the disk from the parent afterwards.
 */
#include "platform/Platform.h"
#include "support/ForkedChild.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// stat follows links, so a link to a folder counts as a folder.
bool isFolder(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat looks at the entry itself, so even a link whose target is gone counts as existing and
// would be noticed as a leftover.
bool exists(const std::string &p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// Stops at one character so that the root folder "/" stays as it is; "/a//" becomes "/a".
std::string trimmed(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

} // namespace

TEST(PlatformClock, PinnedClockHoldsUntilReset) {
    double a = Platform::MediaTime();
    double b = Platform::MediaTime();
    EXPECT_GE(b, a);
    Platform::SetMediaTime(1234.5);
    EXPECT_EQ(Platform::MediaTime(), 1234.5);
    EXPECT_EQ(Platform::MediaTime(), 1234.5);
    // The pin outlasts single reads, so it has to be lifted here before other code reads the
    // clock. The checks above are EXPECT, not ASSERT, so a failure does not skip this line.
    Platform::ResetMediaTime();
    EXPECT_GE(Platform::MediaTime(), b);
}

TEST(PlatformThread, IdsAreStablePerThreadAndDistinctAcrossThreads) {
    uint32_t mine = Platform::CurrentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(mine, Platform::CurrentThreadId());
    std::set<uint32_t> ids{mine};
    uint32_t other[2] = {0, 0};
    // Each thread writes its own slot, and the slots are read only after both joins, so no lock is
    // needed. The first thread may finish before the second starts, and their ids must differ even
    // then.
    std::thread t1([&] { other[0] = Platform::CurrentThreadId(); });
    std::thread t2([&] { other[1] = Platform::CurrentThreadId(); });
    t1.join();
    t2.join();
    ids.insert(other[0]);
    ids.insert(other[1]);
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids.count(0u), 0u);
}

TEST(PlatformFolders, ResourceFolderPrefersEnvironmentThenSourceTree) {
    {
        ScopedEnv env("TINPLATE_RESOURCES", "/opt/somewhere/res/");
        EXPECT_EQ(Platform::ResourceFolder(), "/opt/somewhere/res");
    }
    ScopedEnv env("TINPLATE_RESOURCES", nullptr);
    std::string installed = trimmed(TINPLATE_INSTALL_DATADIR);
    // The right answer depends on the machine: an installed data folder wins over the source tree
    // if it exists.
    if (isFolder(installed)) {
        EXPECT_EQ(Platform::ResourceFolder(), installed);
    } else {
        EXPECT_EQ(Platform::ResourceFolder(), trimmed(TINPLATE_SOURCE_RESOURCES));
    }
}

TEST(PlatformFolders, TemporaryFolderIsPrivateAndStable) {
    std::string tmp = Platform::TemporaryFolder();
    // Stops the test here on an empty path, because calling back() on an empty string is
    // undefined.
    ASSERT_FALSE(tmp.empty());
    EXPECT_EQ(tmp.back(), '/');
    EXPECT_EQ(tmp, Platform::TemporaryFolder());
    struct stat st;
    ASSERT_EQ(stat(tmp.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A child process makes its own folder under $TMPDIR, fills it (including a
// link to a file outside) and exits; the folder must be gone afterwards and
// the outside file untouched.
TEST(PlatformFolders, TemporaryFolderHonoursTmpdirAndIsRemovedAtExit) {
    ScratchFolder scratch;
    std::string outside = scratch.write("outside.txt", "keep me");
    const ForkedChild child = ForkedChild::run([&](int report) {
        setenv("TMPDIR", scratch.path().c_str(), 1);
        std::string mine = Platform::TemporaryFolder();
        mkdir((mine + "sub.dir").c_str(), 0700);
        std::ofstream(mine + "sub.dir/file.bin") << "x";
        symlink(outside.c_str(), (mine + "link").c_str());
        if (write(report, mine.data(), mine.size()) < 0) _exit(2);
        // Uses exit and not _exit, so that exit handlers run and the folder is removed on the
        // normal way out.
        exit(0);
    });
    const std::string childFolder = child.text;
    ASSERT_TRUE(child.exitedWith(0)) << child.status;
    ASSERT_FALSE(childFolder.empty());
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(childFolder.rfind(scratch.path() + "/", 0), 0u) << childFolder;
    EXPECT_FALSE(exists(childFolder));
    EXPECT_TRUE(exists(outside));
    // The parent's own folder is not the child's and survives.
    EXPECT_NE(childFolder, Platform::TemporaryFolder());
    EXPECT_TRUE(isFolder(Platform::TemporaryFolder()));
}

// A child ended by ExitChild takes its own folder (nested folders, a link to
// a file outside) with it and runs no exit handler; the parent's folder stays.
TEST(PlatformFolders, ExitChildRemovesTheChildsFolderWithoutExitHandlers) {
    ScratchFolder scratch;
    const std::string outside = scratch.write("outside.txt", "keep me");
    const std::string marker = scratch / "exit-handler-ran";
    // Fetched before the fork, so the child starts with the parent's folder already in place. It
    // must make its own and leave this one alone.
    const std::string parentFolder = Platform::TemporaryFolder();
    const ForkedChild child = ForkedChild::run([&](int report) {
        setenv("TMPDIR", scratch.path().c_str(), 1);
        // atexit takes a plain function, so the lambda cannot capture the path and reads it from a
        // static variable.
        static std::string markerPath;
        markerPath = marker;
        atexit([] { std::ofstream(markerPath) << "ran"; });
        const std::string mine = Platform::TemporaryFolder();
        std::string deep = mine;
        for (const char *part : {"a", "b", "c"}) {
            deep += part;
            mkdir(deep.c_str(), 0700);
            deep += "/";
            std::ofstream(deep + "file.bin") << "x";
        }
        symlink(outside.c_str(), (mine + "link").c_str());
        // This link leads back to the scratch folder that holds the child's own folder and
        // outside.txt. A removal that followed links would delete the outside file.
        symlink(scratch.path().c_str(), (mine + "a/folder-link").c_str());
        if (write(report, mine.data(), mine.size()) < 0) _exit(2);
        Platform::ExitChild(3);
    });
    // Status 3 can be told from the 2 that a failed report gives.
    ASSERT_TRUE(child.exitedWith(3)) << child.status;
    ASSERT_EQ(child.text.rfind(scratch.path() + "/", 0), 0u) << child.text;
    EXPECT_FALSE(exists(child.text));
    EXPECT_TRUE(exists(outside));
    EXPECT_FALSE(exists(marker)) << "no exit handler runs";
    EXPECT_TRUE(isFolder(parentFolder));
}

TEST(PlatformFolders, DocumentsFolderFromUserDirs) {
    ScratchFolder scratch;
    std::string home = scratch / "home";
    std::string config = scratch / "config";
    mkdir(home.c_str(), 0700);
    mkdir(config.c_str(), 0700);
    ScopedEnv h("HOME", home.c_str());
    ScopedEnv c("XDG_CONFIG_HOME", config.c_str());

    struct Case {
        const char *file; // user-dirs.dirs contents, null for no file
        // None of these folders is created, so the expected path must come back whether or not it
        // exists.
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, home + "/Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", home + "/Docs"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOCUMENTS_DIR=\"/srv/papers/\"\n", "/srv/papers"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", home + "/Documents"},        // switched off
        {"XDG_DOCUMENTS_DIR=\"relative/path\"\n", home + "/Documents"}, // not allowed
        {"XDG_DOCUMENTS_DIR=$HOME/NoQuotes\n", home + "/Documents"},
        {"#XDG_DOCUMENTS_DIR=\"$HOME/Hidden\"\n", home + "/Documents"},
    };
    std::string dirs = config + "/user-dirs.dirs";
    for (const Case &c : cases) {
        // Removes the previous case's file, so that a case without contents really finds none.
        // Each case expects the file to be read afresh, so a result remembered from an earlier
        // call would fail.
        unlink(dirs.c_str());
        if (c.file) std::ofstream(dirs) << c.file;
        EXPECT_EQ(Platform::DocumentsFolder(), c.expected) << (c.file ? c.file : "(no file)");
    }
}

TEST(PlatformFolders, ConfigFolder) {
    ScopedEnv h("HOME", "/home/tester");
    {
        ScopedEnv c("XDG_CONFIG_HOME", "/etc/xdg-user/");
        EXPECT_EQ(Platform::ConfigFolder(), "/etc/xdg-user/tinplate");
    }
    {
        ScopedEnv c("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(Platform::ConfigFolder(), "/home/tester/.config/tinplate");
    }
    {
        // A relative path is ignored, and the result is the same as with the variable unset.
        ScopedEnv c("XDG_CONFIG_HOME", "relative");
        EXPECT_EQ(Platform::ConfigFolder(), "/home/tester/.config/tinplate");
    }
}
