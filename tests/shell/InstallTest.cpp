// The install step puts the program, its resources, desktop entry, MIME
// types, icons and translations where the desktop finds them.
#include "shell/ShellTestSupport.h"

#include "shell/Misc.h"

#include "core/CFileUtil.h"
#include "platform/Platform.h"
#include "support/ScratchFolder.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/wait.h>

namespace {

// Runs a shell command; its standard output and exit status.
int runCommand(const std::string &command, std::string &output) {
    // Callers reuse one string for several commands, so the former text goes first, even when the
    // pipe cannot be opened.
    output.clear();
    // Error output is joined to standard output, so a tool's complaint shows in the failure
    // message and msgfmt's statistics, which go to standard error, can be searched.
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
    const int status = pclose(pipe);
    // A command ended by a signal has no exit status and gives -1, as a failed popen does, so
    // neither can pass for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes keep spaces and dollar signs in a path from being interpreted by the shell.
std::string quoted(const std::string &s) { return "'" + s + "'"; }

// The msgid values of a PO text, and whether any entry is untranslated or fuzzy.
std::set<std::string> poKeys(const std::string &text) {
    std::set<std::string> keys;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("msgid \"", 0) == 0) {
            // Cuts off the seven characters up to the opening quote and the closing quote: msgid
            // "Open" is 12 characters long, so 4 are taken from position 7.
            std::string key = line.substr(7, line.size() - 8);
            // An empty msgid is the catalogue's header or the start of a text that runs over
            // several lines; neither is a key to compare.
            if (!key.empty()) keys.insert(key);
        }
    }
    return keys;
}

} // namespace

// DESTDIR is put in front of the /usr prefix, so the files land in the scratch folder's usr while
// the install still runs as if for /usr.
TEST(Install, PutsEverythingWhereTheDesktopFindsIt) {
    ScratchFolder root;
    std::string out;
    ASSERT_EQ(0, runCommand("DESTDIR=" + quoted(root.path()) + " cmake --install " +
                                quoted(ShellTestSupport::BinaryDir()) + " --prefix /usr",
                            out))
        << out;
    const std::string usr = root.path() + "/usr";
    EXPECT_TRUE(Misc::isExistFile((usr + "/bin/tinplate").c_str()));
    const std::string data = usr + "/share/tinplate";
    for (const char *folder : {"Shaders", "3dmodels", "textures", "sounds", "help"}) {
        SCOPED_TRACE(folder);
        CFileUtil::FileInfo info;
        EXPECT_TRUE(CFileUtil::GetFileInfo((data + "/" + folder).c_str(), info) && info._is_directory);
    }
    // The sample layouts go along once the source tree has them.
    if (CFileUtil::IsExistPath((ShellTestSupport::SourceDir() + "/resources/sample").c_str())) {
        EXPECT_TRUE(CFileUtil::IsExistPath((data + "/sample").c_str()));
    }
    {
        // The block limits the variable to these two checks; the commands further down run outside
        // it.
        ScopedEnv resources("TINPLATE_RESOURCES", data.c_str());
        EXPECT_EQ(data, Platform::ResourceFolder());
        EXPECT_TRUE(Misc::isExistFile((Platform::ResourceFolder() + "/help/jp/index.html").c_str()));
    }

    const std::string desktop = usr + "/share/applications/tinplate.desktop";
    EXPECT_EQ(0, runCommand("desktop-file-validate " + quoted(desktop), out)) << out;
    std::string entry;
    CFileUtil::ReadFileToString(desktop.c_str(), entry);
    // The newline in the searched text pins the end of the line, so nothing may follow %F.
    EXPECT_NE(std::string::npos, entry.find("Exec=tinplate %F\n"));
    EXPECT_NE(std::string::npos, entry.find("application/x-tinplate-layout;"));
    EXPECT_NE(std::string::npos, entry.find("application/x-tinplate-item;"));

    const std::string mime = usr + "/share/mime";
    // This command generates globs2 and magic from the installed type descriptions, so it has to
    // run before they are read.
    ASSERT_EQ(0, runCommand("update-mime-database " + quoted(mime), out)) << out;
    std::string globs, magic;
    CFileUtil::ReadFileToString((mime + "/globs2").c_str(), globs);
    // A globs2 line is weight, type and pattern parted by colons. Starting at the first colon
    // leaves the weight open.
    EXPECT_NE(std::string::npos, globs.find(":application/x-tinplate-layout:*.tpe"));
    EXPECT_NE(std::string::npos, globs.find(":application/x-tinplate-item:*.itm"));
    CFileUtil::ReadFileToString((mime + "/magic").c_str(), magic);
    EXPECT_NE(std::string::npos, magic.find("application/x-tinplate-layout"));
    EXPECT_NE(std::string::npos, magic.find("Rlwy"));

    for (int size : {48, 128, 256}) {
        const std::string icon = usr + "/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                                 "/apps/tinplate.png";
        SCOPED_TRACE(icon);
        Glib::RefPtr<Gdk::Pixbuf> image;
        // A load error leaves the pointer empty, so a missing or broken icon fails at the ASSERT
        // with its path in the trace rather than as a stray exception.
        try {
            image = Gdk::Pixbuf::create_from_file(icon);
        } catch (const Glib::Error &) {
        }
        ASSERT_TRUE(image);
        EXPECT_EQ(size, image->get_width());
        EXPECT_EQ(size, image->get_height());
    }
    EXPECT_TRUE(Misc::isExistFile((usr + "/share/locale/ja/LC_MESSAGES/tinplate.mo").c_str()));
}

TEST(Install, JapaneseCatalogueCoversEveryText) {
    const std::string po = ShellTestSupport::SourceDir() + "/po/ja.po";
    std::string out;
    // The compiled catalogue is thrown away; the statistics are what counts. msgfmt names
    // untranslated and fuzzy entries only when there are some, so the words must be absent.
    ASSERT_EQ(0, runCommand("msgfmt --check --statistics -o /dev/null " + quoted(po), out)) << out;
    // Every entry translated: no "untranslated" or "fuzzy" count.
    EXPECT_EQ(std::string::npos, out.find("untranslated")) << out;
    EXPECT_EQ(std::string::npos, out.find("fuzzy")) << out;
    // The bare -k switches off xgettext's default keywords, leaving the texts marked with
    // Localized or Key. The cd lets the relative source pattern match, and "-o -" sends the result
    // to the captured output.
    ASSERT_EQ(0, runCommand("cd " + quoted(ShellTestSupport::SourceDir()) +
                                " && xgettext --language=C++ -k -kLocalized -kKey --from-code=UTF-8 -o - src/shell/*.cpp",
                            out))
        << out;
    std::string catalogue;
    CFileUtil::ReadFileToString(po.c_str(), catalogue);
    const std::set<std::string> found = poKeys(out), translated = poKeys(catalogue);
    // Without this, an extraction that found nothing would let the loop below pass without
    // checking a single key.
    EXPECT_GT(found.size(), 10u);
    for (const std::string &key : found) EXPECT_TRUE(translated.count(key)) << "not in po/ja.po: " << key;
}
