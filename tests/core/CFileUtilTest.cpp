/*
 * Pins down how CFileUtil joins and splits paths as plain text, and how it reads, writes, copies,
 * lists and removes real files inside a ScratchFolder. The path cases sit in tables that run
 * through several functions at once, which holds the variants to one answer. Outputs often start
 * as "stale" or "unchanged" to show whether a call overwrites or keeps them. Where the log text
 * matters, the call stands between LogCapture::Start and Stop and the captured message is
 * compared.
 */
#include "core/CFileUtil.h"
#include "platform/Platform.h"
#include "support/LogCapture.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <regex>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// lstat does not follow a final link, so a link counts as present even when its target is gone.
bool lexists(const std::string &p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// Gives an empty string when nothing can be read, because ReadFileToString then leaves s as it
// was.
std::string readAll(const std::string &path) {
    std::string s;
    CFileUtil::ReadFileToString(path.c_str(), s, 0, 0);
    return s;
}

} // namespace

TEST(CFileUtilPaths, MakePath) {
    struct Case {
        const char *folder, *sub, *name, *ext;
        bool withSub;
        const char *expected;
    };
    // A separator is added only where one is lacking, and a null or empty extension adds no dot. A
    // null name still takes its extension, so "/a" with "png" gives "/a/.png". A null or empty
    // folder empties the whole result, so the rest never turns into a relative path.
    const Case cases[] = {
        {"/a/", nullptr, "b", "png", false, "/a/b.png"},   {"/a", nullptr, "b", "png", false, "/a/b.png"},
        {"/a", nullptr, "b", "", false, "/a/b"},           {"/a", nullptr, "b", nullptr, false, "/a/b"},
        {"/a", nullptr, nullptr, "png", false, "/a/.png"}, {"", nullptr, "b", "png", false, ""},
        {nullptr, nullptr, "b", "png", false, ""},         {"/a", "s", "b", "vsh", true, "/a/s/b.vsh"},
        {"/a/", "s", "b", nullptr, true, "/a/s/b"},        {"/a", "s", nullptr, nullptr, true, "/a/s"},
        {"/a", nullptr, "b", "x", true, "/a/b.x"}, // no doubled separator
        {"/a", "s/", "b", "x", true, "/a/s/b.x"},          {"", "s", "b", "x", true, ""},
    };
    for (const Case &c : cases) {
        // Cases that expect an empty result would show "stale" if the call returned early without
        // clearing out.
        std::string out = "stale";
        const char *r = c.withSub ? CFileUtil::MakePath(c.folder, c.sub, c.name, c.ext, out)
                                  : CFileUtil::MakePath(c.folder, c.name, c.ext, out);
        EXPECT_EQ(out, c.expected) << (c.folder ? c.folder : "null") << " " << (c.name ? c.name : "null");
        // The returned pointer is out's own buffer, so it holds only until out is changed or
        // destroyed.
        EXPECT_EQ(r, out.c_str());
    }
    std::string out;
    EXPECT_STREQ(CFileUtil::MakeFilePath("/a", "s", "b", "x", out), "/a/s/b.x");
    // Folder paths end with a separator, unlike the "/a/s" that MakePath gives for a null name.
    EXPECT_STREQ(CFileUtil::MakeDirectoryPath("/a", "cache", out), "/a/cache/");
    EXPECT_STREQ(CFileUtil::MakeDirectoryPath("/a/", "cache", out), "/a/cache/");
    EXPECT_STREQ(CFileUtil::MakeDirectoryPath("/a", nullptr, out), "/a/");
    EXPECT_STREQ(CFileUtil::MakeDirectoryPath("", "cache", out), "");
    std::string s;
    // An empty string stays empty, since a lone separator would name the root folder.
    EXPECT_STREQ(CFileUtil::AppendPathSeparator(s), "");
    s = "/x";
    EXPECT_STREQ(CFileUtil::AppendPathSeparator(s), "/x/");
    // The string already ends with a separator, so the second call adds nothing.
    EXPECT_STREQ(CFileUtil::AppendPathSeparator(s), "/x/");
}

TEST(CFileUtilPaths, Splitters) {
    struct Case {
        const char *path;
        const char *last, *deleting, *extension, *withoutExtension;
    };
    // The extension is what follows the last dot of the last component, so "dir.x/name" has none,
    // while ".hidden" is all extension with an empty stem. Without a separator, deleting the last
    // component gives the path back whole; "/top" gives an empty string and not "/".
    const Case cases[] = {
        {"a.b.c", "a.b.c", "a.b.c", "c", "a.b"},
        {".hidden", ".hidden", ".hidden", "hidden", ""},
        {"dir.x/name", "name", "dir.x", "", "name"},
        {"/a/b/", "", "/a/b", "", ""},
        {"/a/b.png", "b.png", "/a", "png", "b"},
        {"noseparator", "noseparator", "noseparator", "", "noseparator"},
        {"/top", "top", "", "", "top"},
        {"x/file.", "file.", "x", "", "file"},
        {"", "", "", "", ""},
    };
    for (const Case &c : cases) {
        std::string out = "stale";
        // For '/' the forms with an output string and the short forms must agree.
        EXPECT_STREQ(CFileUtil::GetLastPathComponent(c.path, out, '/'), c.last) << c.path;
        EXPECT_STREQ(CFileUtil::LastPathComponent(c.path), c.last) << c.path;
        EXPECT_STREQ(CFileUtil::GetDeletingLastPathComponent(c.path, out, '/'), c.deleting) << c.path;
        EXPECT_STREQ(CFileUtil::GetPathExtension(c.path, out, '/'), c.extension) << c.path;
        EXPECT_STREQ(CFileUtil::PathExtension(c.path), c.extension) << c.path;
        EXPECT_STREQ(CFileUtil::GetLastPathComponentDeletingExtension(c.path, out, '/'), c.withoutExtension) << c.path;
        EXPECT_STREQ(CFileUtil::GetLastPathComponentWithoutExtension(c.path, out, '/'), c.withoutExtension) << c.path;
    }
    std::string out = "stale";
    // A null path gives an empty string, not a null pointer, so callers can use the result
    // directly.
    EXPECT_STREQ(CFileUtil::GetLastPathComponent(nullptr, out, '/'), "");
    EXPECT_STREQ(CFileUtil::GetDeletingLastPathComponent(nullptr, out, '/'), "");
    EXPECT_STREQ(CFileUtil::GetPathExtension(nullptr, out, '/'), "");
    // Only the separator passed in splits the path; with a backslash, "C:" is an ordinary first
    // component.
    EXPECT_STREQ(CFileUtil::GetLastPathComponent("C:\\dir\\f.txt", out, '\\'), "f.txt");
    EXPECT_STREQ(CFileUtil::GetDeletingLastPathComponent("C:\\dir\\f.txt", out, '\\'), "C:\\dir");
}

TEST(CFileUtilPaths, TemporaryNamesAndFolders) {
    // Holding the clock at 7 makes the second half of the names known: "tmp_<number>_7.000000".
    Platform::SetMediaTime(7.0);
    std::string a, b;
    CFileUtil::GetTemporaryFileName(a);
    CFileUtil::GetTemporaryFileName(b);
    // Reset before the assertions, as a failing ASSERT leaves the test at once and would keep the
    // clock fixed for later tests.
    Platform::ResetMediaTime();
    std::regex pattern(R"(tmp_(\d+)_7\.000000)");
    std::smatch ma, mb;
    ASSERT_TRUE(std::regex_match(a, ma, pattern)) << a;
    ASSERT_TRUE(std::regex_match(b, mb, pattern)) << b;
    // Both names carry the same time, so only the number tells them apart: after 4 must come 5.
    EXPECT_EQ(std::stol(mb[1]), std::stol(ma[1]) + 1);

    std::string tmp;
    CFileUtil::GetTemporaryDirectory(tmp);
    EXPECT_EQ(tmp, Platform::TemporaryFolder());
    EXPECT_EQ(tmp.back(), '/');

    ScopedEnv env("TINPLATE_RESOURCES", "/res/");
    std::string out;
    // The trailing '/' of the variable is dropped here, and the joined paths below still get
    // exactly one separator.
    EXPECT_STREQ(CFileUtil::GetBundleResourcePath(out), "/res");
    EXPECT_STREQ(CFileUtil::MakeResourcePath("Shaders", "shader", "vsh", out), "/res/Shaders/shader.vsh");
    EXPECT_STREQ(CFileUtil::MakeResourcePath("sound", "wav", out), "/res/sound.wav");
    EXPECT_STREQ(CFileUtil::MakeResourceDirectoryPath("sounds", out), "/res/sounds/");
    CFileUtil::GetBundleFolderPath(out);
    // Unlike the resource path, the bundle folder path ends with '/'.
    EXPECT_EQ(out.back(), '/');
}

TEST(CFileUtilFiles, OnlyRegularFilesAreReadAndAFifoDoesNotBlock) {
    ScratchFolder dir;
    const std::string fifo = dir / "pipe";
    // Opening a FIFO for reading normally waits for a writer. None comes here, so an ordinary
    // blocking open would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string copy = dir / "copy";
    // A FIFO, a device and a folder all exist and can be opened, so the refusal has to come from
    // their type.
    for (const std::string &path : {fifo, std::string("/dev/null"), dir.path()}) {
        unsigned char *buf = nullptr;
        EXPECT_EQ(CFileUtil::ReadFile(path.c_str(), &buf, 0, 0), 0) << path;
        EXPECT_EQ(buf, nullptr);
        std::string s = "unchanged";
        EXPECT_EQ(CFileUtil::ReadFileToString(path.c_str(), s, 0, 0), 0) << path;
        EXPECT_EQ(s, "unchanged");
        EXPECT_FALSE(CFileUtil::CopyFile(path.c_str(), copy.c_str())) << path;
    }
    // The file a link names is read as before.
    const std::string target = dir.write("target.txt", "linked");
    const std::string link = dir / "link";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    std::string s;
    // The type that counts is the target's, not the link's; 6 is the length of "linked".
    EXPECT_EQ(CFileUtil::ReadFileToString(link.c_str(), s, 0, 0), 6);
    EXPECT_EQ(s, "linked");
}

TEST(CFileUtilFiles, ReadFileRanges) {
    ScratchFolder dir;
    std::string path = dir.write("twelve.bin", "0123456789AB");
    struct Case {
        long offset, length;
        const char *expected;
    };
    // A range is used only if it lies wholly inside the 12 bytes: offset 7 with length 5 ends at
    // 12 and is taken, offset 10 with length 5 would end at 15 and gives the whole file. So do
    // negative values and a length of 0 at offset 0. In the last case the sum of offset and length
    // does not fit in a long, so a plain addition would overflow.
    const Case cases[] = {
        {0, 0, "0123456789AB"},  {2, 5, "23456"},
        {7, 5, "789AB"},         // ends exactly at the end
        {10, 5, "0123456789AB"}, // beyond the end: whole file
        {-1, 3, "0123456789AB"}, {3, -2, "0123456789AB"},
        {12, 1, "0123456789AB"}, {0x7fffffffffffffffL, 0x7fffffffffffffffL, "0123456789AB"},
    };
    for (const Case &c : cases) {
        unsigned char *buf = nullptr;
        long n = CFileUtil::ReadFile(path.c_str(), &buf, c.offset, c.length);
        ASSERT_NE(buf, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(n)), c.expected)
            << c.offset << "," << c.length;
        // The caller owns the buffer and releases it with free, not delete[].
        free(buf);
    }

    // The pointer must be null on entry. Any other value is refused and left alone, so a buffer
    // the caller still holds is not lost.
    unsigned char dummy = 0;
    unsigned char *notNull = &dummy;
    EXPECT_EQ(CFileUtil::ReadFile(path.c_str(), &notNull, 0, 0), 0);
    EXPECT_EQ(notNull, &dummy);
    unsigned char *buf = nullptr;
    EXPECT_EQ(CFileUtil::ReadFile((dir / "missing").c_str(), &buf, 0, 0), 0);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(CFileUtil::ReadFile(dir.path().c_str(), &buf, 0, 0), 0); // a folder
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(CFileUtil::ReadFile(nullptr, &buf, 0, 0), 0);

    // Zero bytes are kept; an empty file leaves the string as it was.
    std::string zeros("a\0b\0", 4);
    std::string zpath = dir.write("zeros.bin", zeros);
    std::string s;
    EXPECT_EQ(CFileUtil::ReadFileToString(zpath.c_str(), s, 0, 0), 4);
    EXPECT_EQ(s, zeros);
    std::string epath = dir.write("empty.bin", "");
    s = "unchanged";
    // An empty file returns 0 just as a failed read does, so the result alone cannot tell them
    // apart.
    EXPECT_EQ(CFileUtil::ReadFileToString(epath.c_str(), s, 0, 0), 0);
    EXPECT_EQ(s, "unchanged");
    EXPECT_EQ(CFileUtil::ReadFileToString((dir / "missing").c_str(), s, 0, 0), 0);
    EXPECT_EQ(s, "unchanged");
}

TEST(CFileUtilFiles, WriteReplacesWholeFileAndLeavesNoDebris) {
    ScratchFolder dir;
    std::string path = dir / "doc.tpe";
    std::string first(1000, 'x');
    EXPECT_EQ(CFileUtil::WriteFile(path.c_str(), first.data(), 1000), 1000);
    // Much shorter than the 1000 bytes before it: anything left of the old contents would show as
    // trailing x's.
    EXPECT_EQ(CFileUtil::WriteFile(path.c_str(), "short", 5), 5);
    EXPECT_EQ(readAll(path), "short");
    chmod(path.c_str(), 0640);
    EXPECT_EQ(CFileUtil::WriteFile(path.c_str(), "again", 5), 5);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The replaced file keeps the permissions of the old one; the mask drops the file type bits
    // from st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    EXPECT_EQ(CFileUtil::WriteFile(nullptr, "x", 1), 0);
    EXPECT_EQ(CFileUtil::WriteFile(path.c_str(), nullptr, 1), 0);
    // WriteFile does not create the folders leading to the file.
    EXPECT_EQ(CFileUtil::WriteFile((dir / "no/such/folder/f").c_str(), "x", 1), 0);
    EXPECT_EQ(CFileUtil::WriteFile(dir.path().c_str(), "x", 1), 0); // a folder is not replaced
    EXPECT_TRUE(CFileUtil::IsExistFilePath(dir.path().c_str()));

    std::vector<std::string> list;
    ASSERT_TRUE(CFileUtil::GetDirectoryList(dir.path().c_str(), list));
    // Directory entries come in no fixed order, so they are sorted before the comparison.
    std::sort(list.begin(), list.end());
    // Neither the successful writes nor the refused ones may leave a helper file beside the
    // document.
    EXPECT_EQ(list, (std::vector<std::string>{".", "..", "doc.tpe"}));

    // The result counts the bytes added, 5, and not the new file size of 10.
    EXPECT_EQ(CFileUtil::AppendFile(path.c_str(), "+more", 5), 5);
    EXPECT_EQ(readAll(path), "again+more");
    EXPECT_EQ(CFileUtil::AppendFile(nullptr, "x", 1), 0);
}

TEST(CFileUtilFiles, CopyRemoveExistInfo) {
    ScratchFolder dir;
    std::string src = dir.write("src.bin", "payload");
    std::string dst = dir / "dst.bin";
    EXPECT_TRUE(CFileUtil::CopyFile(src.c_str(), dst.c_str()));
    EXPECT_EQ(readAll(dst), "payload");
    EXPECT_FALSE(CFileUtil::CopyFile((dir / "missing").c_str(), dst.c_str()));
    // An empty source is reported as a failure, in line with reading it, which gives 0.
    EXPECT_FALSE(CFileUtil::CopyFile(dir.write("empty", "").c_str(), (dir / "e2").c_str()));

    // All three give the same answers, so even IsExistFile is true for a folder and cannot be used
    // to tell files from folders.
    for (auto exists : {CFileUtil::IsExistFile, CFileUtil::IsExistPath, CFileUtil::IsExistFilePath}) {
        EXPECT_TRUE(exists(src.c_str()));
        EXPECT_TRUE(exists(dir.path().c_str()));
        EXPECT_FALSE(exists((dir / "missing").c_str()));
        EXPECT_FALSE(exists(nullptr));
    }

    CFileUtil::FileInfo info;
    ASSERT_TRUE(CFileUtil::GetFileInfo(src.c_str(), info));
    EXPECT_EQ(info._file_name, "src.bin");
    EXPECT_EQ(info._size, 7);
    EXPECT_FALSE(info._is_directory);
    // A file made moments ago must pass this floor; a time left at zero would not.
    EXPECT_GT(info._modification_time, 1600000000);
    EXPECT_GT(info._status_change_time, 1600000000);
    // The same info is filled again, so the folder flag has to be overwritten and not just left
    // from the file.
    ASSERT_TRUE(CFileUtil::GetFileInfo(dir.path().c_str(), info));
    EXPECT_TRUE(info._is_directory);
    EXPECT_FALSE(CFileUtil::GetFileInfo((dir / "missing").c_str(), info));
    EXPECT_FALSE(CFileUtil::GetFileInfo(nullptr, info));

    EXPECT_TRUE(CFileUtil::RemoveFile(dst.c_str()));
    EXPECT_FALSE(lexists(dst));
    // Removing a file that is already gone is a failure, not a silent success.
    EXPECT_FALSE(CFileUtil::RemoveFile(dst.c_str()));
    EXPECT_FALSE(CFileUtil::RemoveFile(nullptr));
}

TEST(CFileUtilFiles, PngSignature) {
    struct Case {
        std::string data;
        bool png;
    };
    // The first five bytes are enough to be accepted, four are not, so callers need not load the
    // whole eight-byte signature.
    const Case cases[] = {
        {"\x89PNG\r\n\x1a\n", true}, {"\x89PNG\r", true}, {"\x89PNG", false}, // too short
        {"GIF89a", false},           {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CFileUtil::IsPNGData(c.data.data(), static_cast<long>(c.data.size())), c.png) << c.data;
    // The length claims data that is not there, so null must be turned away before a byte is
    // looked at.
    EXPECT_FALSE(CFileUtil::IsPNGData(nullptr, 10));
}

TEST(CFileUtilFolders, MakeAndListFolders) {
    ScratchFolder dir;
    std::string one = dir / "one";
    EXPECT_EQ(CFileUtil::MakeDirectory(one.c_str()), 0);
    EXPECT_TRUE(CFileUtil::IsExistFilePath(one.c_str()));
    // MakeDirectory returns 0 for success and makes one level only; an existing folder or a
    // lacking parent is an error. MakeDirectories below returns a bool instead and accepts folders
    // that exist.
    EXPECT_NE(CFileUtil::MakeDirectory(one.c_str()), 0);
    EXPECT_NE(CFileUtil::MakeDirectory((dir / "no/parent").c_str()), 0);

    // Dots inside, before and after names must not make a component look like a file, and the
    // trailing '/' must not stop the last folder from being made.
    std::string deep = dir / "a/b.c/.d/";
    EXPECT_TRUE(CFileUtil::MakeDirectories(deep.c_str()));
    CFileUtil::FileInfo info;
    ASSERT_TRUE(CFileUtil::GetFileInfo((dir / "a/b.c/.d").c_str(), info));
    EXPECT_TRUE(info._is_directory);
    EXPECT_TRUE(CFileUtil::MakeDirectories(deep.c_str())); // already there
    EXPECT_FALSE(CFileUtil::MakeDirectories(""));
    EXPECT_FALSE(CFileUtil::MakeDirectories(nullptr));

    std::string file = dir.write("plain", "x");
    LogCapture::Start();
    EXPECT_FALSE(CFileUtil::MakeDirectories((file + "/sub/x").c_str()));
    // The message names the first component that blocks the way, the plain file, and not the full
    // path asked for.
    EXPECT_EQ(LogCapture::Stop(), "couldn't create directory " + file + "\n");

    std::vector<std::string> list = {"stale"};
    // A plain file gives true with an empty list, so true does not prove that the path is a
    // folder.
    EXPECT_TRUE(CFileUtil::GetDirectoryList(file.c_str(), list));
    EXPECT_TRUE(list.empty());
    list = {"stale"};
    EXPECT_FALSE(CFileUtil::GetDirectoryList((dir / "missing").c_str(), list));
    // The old entries are cleared on failure too.
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(CFileUtil::GetDirectoryList(nullptr, list));
    ASSERT_TRUE(CFileUtil::GetDirectoryList(dir.path().c_str(), list));
    std::sort(list.begin(), list.end());
    // "." and ".." are part of the list, so code that walks down a tree must skip them. Only one
    // level is listed: "b.c" inside "a" does not appear.
    EXPECT_EQ(list, (std::vector<std::string>{".", "..", "a", "one", "plain"}));
}

TEST(CFileUtilFolders, RemoveFolderRemovesDottedTreesAndNeverFollowsLinks) {
    ScratchFolder dir;
    // The outside file and folder are the link targets; they must outlive the tree that links to
    // them.
    std::string outsideFile = dir.write("outside.txt", "keep");
    std::string outsideFolder = dir / "outside_dir";
    ASSERT_TRUE(CFileUtil::MakeDirectories((outsideFolder + "/inner").c_str()));
    std::string outsideInner = outsideFolder + "/inner/keep.txt";
    CFileUtil::WriteFile(outsideInner.c_str(), "k", 1);

    std::string victim = dir / "victim";
    // Names with dots at the front or in the middle are ordinary entries, and skipping any of them
    // would leave the tree non-empty and the final rmdir failing.
    ASSERT_TRUE(CFileUtil::MakeDirectories((victim + "/.git/objects/x.y").c_str()));
    ASSERT_TRUE(CFileUtil::MakeDirectories((victim + "/v1.2/.hidden.dir").c_str()));
    CFileUtil::WriteFile((victim + "/.git/objects/x.y/blob").c_str(), "b", 1);
    CFileUtil::WriteFile((victim + "/v1.2/file.txt").c_str(), "f", 1);
    CFileUtil::WriteFile((victim + "/.dotfile").c_str(), "d", 1);
    ASSERT_EQ(symlink(outsideFile.c_str(), (victim + "/link_to_file").c_str()), 0);
    ASSERT_EQ(symlink(outsideFolder.c_str(), (victim + "/v1.2/link_to_folder").c_str()), 0);
    // A dangling link has no target to examine, so it can only be removed if the link itself is
    // looked at.
    ASSERT_EQ(symlink("/nonexistent/target", (victim + "/dangling").c_str()), 0);

    EXPECT_TRUE(CFileUtil::RemoveFolder(victim.c_str()));
    EXPECT_FALSE(lexists(victim));
    EXPECT_EQ(readAll(outsideFile), "keep");
    EXPECT_EQ(readAll(outsideInner), "k");

    // A link given as the folder itself is refused and its target kept.
    std::string linkToFolder = dir / "link_folder";
    ASSERT_EQ(symlink(outsideFolder.c_str(), linkToFolder.c_str()), 0);
    LogCapture::Start();
    EXPECT_FALSE(CFileUtil::RemoveFolder(linkToFolder.c_str()));
    EXPECT_EQ(LogCapture::Stop(), "err opendir :  " + linkToFolder + "\n");
    LogCapture::Start();
    // With a trailing '/' the system resolves the link to its folder, so a check on the path as
    // given would see a real folder; it must be refused all the same.
    EXPECT_FALSE(CFileUtil::RemoveFolder((linkToFolder + "/").c_str()));
    EXPECT_EQ(LogCapture::Stop(), "err opendir :  " + linkToFolder + "/\n");
    EXPECT_EQ(readAll(outsideInner), "k");
    EXPECT_TRUE(lexists(linkToFolder));

    // A trailing '/' on a real folder is fine.
    ASSERT_TRUE(CFileUtil::MakeDirectories((dir / "slash/sub").c_str()));
    EXPECT_TRUE(CFileUtil::RemoveFolder((dir / "slash/").c_str()));
    EXPECT_FALSE(lexists(dir / "slash"));

    EXPECT_FALSE(CFileUtil::RemoveFolder((dir / "missing").c_str()));
    EXPECT_FALSE(CFileUtil::RemoveFolder(nullptr));
    LogCapture::Start();
    // A plain file is not a folder to open either, and gives the same message as a link.
    EXPECT_FALSE(CFileUtil::RemoveFolder(outsideFile.c_str()));
    EXPECT_EQ(LogCapture::Stop(), "err opendir :  " + outsideFile + "\n");
}

// Entries other than files, links and folders (here a FIFO) are left alone,
// so the folder itself cannot go and the failure is reported.
TEST(CFileUtilFolders, RemoveFolderLeavesSpecialFilesAndReportsIt) {
    ScratchFolder dir;
    std::string victim = dir / "victim";
    ASSERT_TRUE(CFileUtil::MakeDirectories((victim + "/sub").c_str()));
    CFileUtil::WriteFile((victim + "/sub/file").c_str(), "x", 1);
    ASSERT_EQ(mkfifo((victim + "/pipe").c_str(), 0600), 0);
    LogCapture::Start();
    EXPECT_FALSE(CFileUtil::RemoveFolder(victim.c_str()));
    // The pipe keeps the folder from being empty, so the closing rmdir fails with ENOTEMPTY.
    EXPECT_EQ(LogCapture::Stop(),
              "==CFileUtil::RemoveFolder err rmdir : err=" + std::to_string(ENOTEMPTY) + " " + victim + "\n");
    EXPECT_TRUE(lexists(victim + "/pipe"));
    // One entry that stays does not stop the removal of the others.
    EXPECT_FALSE(lexists(victim + "/sub"));
    // RemoveFolder will not take the pipe, so the test removes it itself.
    unlink((victim + "/pipe").c_str());
}

TEST(CFileUtilFolders, RemoveFolderReportsWhatItCannotRemove) {
    // Root may remove entries whatever the mode says, so nothing would fail.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    ScratchFolder dir;
    std::string victim = dir / "victim";
    std::string locked = victim + "/locked";
    ASSERT_TRUE(CFileUtil::MakeDirectories(locked.c_str()));
    CFileUtil::WriteFile((locked + "/f").c_str(), "x", 1);
    // Removing a file needs write permission on its folder, not on the file; 0500 leaves only
    // reading and searching.
    chmod(locked.c_str(), 0500); // entries cannot be removed
    LogCapture::Start();
    EXPECT_FALSE(CFileUtil::RemoveFolder(victim.c_str()));
    std::string err = LogCapture::Stop();
    // Two failures follow from one cause: the file cannot be removed, and then a folder that is
    // not empty cannot go. Error numbers are left out of the comparison.
    EXPECT_NE(err.find("==CFileUtil::RemoveFolder err remove : err="), std::string::npos) << err;
    EXPECT_NE(err.find("==CFileUtil::RemoveFolder err rmdir : err="), std::string::npos) << err;
    // Gives write permission back so that the file can be removed when the test cleans up.
    chmod(locked.c_str(), 0700);
}
