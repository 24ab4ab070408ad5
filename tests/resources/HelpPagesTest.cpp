// The help pages: both languages with their lang, the same sections, links
// that stay inside the help folder, and the shell's menu and edit-tab labels
// as the Japanese catalogue translates them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads the help pages as plain text and checks them with regular expressions; no HTML parser is
// involved. The first test walks kPages in order: the ids of the first page become the reference
// set that the next page has to match, and each link is resolved on disk against the page's own
// folder. The second test looks for label text in the pages, taking the Japanese wording from the
// catalogue. Both tests rest on readText and have no shared mutable state, so they can run in
// either order.
const std::string kHelp = std::string(TINPLATE_SOURCE_RESOURCES) + "help";

// Binary mode keeps the bytes as they are on disk, which the UTF-8 check needs. A file that cannot
// be opened gives an empty string rather than an error, so callers have to assert that the file
// exists or expect some content.
std::string readText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool isUtf8(const std::string &text) {
    // Unsigned bytes, so that values from 0x80 up stay positive in the comparisons and shifts
    // below.
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned c = p[i];
        size_t extra = 0;
        unsigned code = 0;
        if (c < 0x80) {
            i++;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            // The lead byte gives the number of continuation bytes and the top bits of the code.
            // For C3 A9, extra is 1 and code starts at 3; the loop makes it (3 << 6) | 0x29 =
            // 0xE9.
            extra = 1, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, code = c & 0x07;
        } else {
            // A continuation byte in lead position (80 to BF) ends up here, as do F8 and above.
            return false;
        }
        // i + extra is the index of the character's last byte, so a character cut off by the end
        // of the text is refused before it is read.
        if (i + extra >= n) return false;
        for (size_t k = 1; k <= extra; k++) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // The smallest code that needs each length, indexed by extra. C0 80 decodes to 0, which is
        // below 0x80, and so is refused as overlong. Entry 0 is not reached, because one-byte
        // characters have already continued the loop.
        static const unsigned least[] = {0, 0x80, 0x800, 0x10000};
        if (code < least[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// Returns capture group 1 of each match, so a pattern passed here needs a group. The results are
// copies and stay valid after a temporary regex is gone.
std::vector<std::string> matches(const std::string &text, const std::regex &pattern) {
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
        out.push_back((*it)[1].str());
    }
    return out;
}

// msgid to msgstr of a gettext catalogue (single-line entries).
std::map<std::string, std::string> catalogue(const std::string &path) {
    std::map<std::string, std::string> out;
    std::istringstream in(readText(path));
    std::string line, id;
    // Both patterns must match the whole line. An entry whose text is wrapped starts with an empty
    // quoted string, and its continuation lines match neither pattern.
    const std::regex idLine("^msgid \"(.*)\"$"), strLine("^msgstr \"(.*)\"$");
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, idLine)) {
            // The id is remembered until its msgstr line comes. The catalogue's header has an
            // empty msgid, which the check below keeps out of the map.
            id = m[1].str();
        } else if (std::regex_match(line, m, strLine) && !id.empty()) {
            out[id] = m[1].str();
        }
    }
    return out;
}

struct Page {
    const char *file;
    const char *lang;
};
// The folder name and the declared language differ for Japanese (jp against ja), so each page
// carries both.
const Page kPages[] = {{"en/index.html", "en"}, {"jp/index.html", "ja"}};

} // namespace

TEST(HelpPages, BothLanguagesWithTheSameSectionsAndLinksInsideHelp) {
    const fs::path root = fs::weakly_canonical(kHelp);
    std::set<std::string> firstIds;
    for (const Page &page : kPages) {
        SCOPED_TRACE(page.file);
        const std::string path = kHelp + "/" + page.file;
        ASSERT_TRUE(fs::is_regular_file(path));
        const std::string text = readText(path);
        EXPECT_TRUE(isUtf8(text));
        // rfind with position 0 can match only at the start, so this is a "starts with" test.
        EXPECT_EQ(text.rfind("<!DOCTYPE html>", 0), 0u) << "an HTML5 page";
        EXPECT_NE(text.find("<meta charset=\"utf-8\">"), std::string::npos);
        EXPECT_EQ(matches(text, std::regex("<html lang=\"([^\"]*)\"")), std::vector<std::string>{page.lang});
        const std::vector<std::string> sheets = matches(text, std::regex("<link rel=\"stylesheet\" href=\"([^\"]*)\""));
        ASSERT_EQ(sheets.size(), 1u);
        // The link is resolved from the page's folder: ../help.css in en/ becomes help/help.css,
        // and both pages have to arrive at the same file.
        EXPECT_EQ(fs::weakly_canonical(fs::path(path).parent_path() / sheets[0]), root / "help.css")
            << "the one shared sheet";

        // Every reference is relative and names a file inside help/ (the
        // shared sheet one folder up, nothing above help/); a link to a place
        // names a section of the page.
        std::vector<std::string> ids = matches(text, std::regex("\\sid=\"([^\"]*)\""));
        const std::set<std::string> idSet(ids.begin(), ids.end());
        // A set drops repeats, so a smaller set than list means that an id occurs twice.
        EXPECT_EQ(idSet.size(), ids.size()) << "no id twice";
        for (const std::string &ref : matches(text, std::regex("\\s(?:href|src)=\"([^\"]*)\""))) {
            SCOPED_TRACE(ref);
            EXPECT_EQ(ref.find(':'), std::string::npos) << "no scheme";
            EXPECT_NE(ref[0], '/') << "relative";
            if (ref[0] == '#') {
                EXPECT_TRUE(idSet.count(ref.substr(1))) << "a section of the page";
                // A link within the page has no file part; going on would test the page's folder
                // as a regular file.
                continue;
            }
            // Cuts off a fragment. Without a '#', find gives npos and substr keeps the whole
            // reference.
            const std::string file = ref.substr(0, ref.find('#'));
            const fs::path target = fs::weakly_canonical(fs::path(path).parent_path() / file);
            EXPECT_TRUE(fs::is_regular_file(target));
            // Both paths are canonical, so steps up are already folded away: a target beside help/
            // gives a relative path beginning with "..".
            const std::string relative = fs::relative(target, root).string();
            EXPECT_FALSE(relative.empty() || relative.rfind("..", 0) == 0) << "inside help/";
        }
        std::set<std::string> sections;
        for (const std::string &id : ids) sections.insert(id);
        // The first page fills the reference set and must have at least 12 ids; the next page is
        // compared with it.
        if (firstIds.empty()) {
            firstIds = sections;
            EXPECT_GE(firstIds.size(), 12u);
        } else {
            EXPECT_EQ(sections, firstIds) << "the same sections in both languages";
        }
    }
}

TEST(HelpPages, MenuAndEditTabLabelsInBothLanguages) {
    const std::string english = readText(kHelp + "/en/index.html");
    const std::string japanese = readText(kHelp + "/jp/index.html");
    // The resource path is joined without a separator, so it has to end in a slash.
    const std::map<std::string, std::string> ja = catalogue(std::string(TINPLATE_SOURCE_RESOURCES) + "../po/ja.po");
    // The top-level menus and the four edit tabs, with the Japanese the
    // pages use where the catalogue has no entry yet.
    struct Label {
        const char *english;
        const char *japanese;
    };
    const Label labels[] = {{"File", "ファイル"}, {"Edit", "編集"},      {"Help", "ヘルプ"},  {"Track", "線路"},
                            {"Structure", "建物"}, {"Train", "列車"}, {"Terrain", "地形"}};
    for (const Label &label : labels) {
        SCOPED_TRACE(label.english);
        const auto found = ja.find(label.english);
        // The catalogue wins when it has a non-empty translation; a missing or untranslated entry
        // falls back to the wording in the table.
        const std::string translated = found != ja.end() && !found->second.empty() ? found->second : label.japanese;
        EXPECT_NE(english.find(std::string("<span class=\"label\">") + label.english + "</span>"), std::string::npos);
        EXPECT_NE(japanese.find(std::string("<span class=\"label\">") + translated + "</span>"), std::string::npos)
            << translated;
    }
    // Every render flag's check box by its name.
    for (const char *flag : {"Shadows", "Physics", "Debug textures", "Deferred rendering", "Ambient occlusion",
                             "Diffuse", "Albedo", "Depth of field", "Lights", "Water reflection"}) {
        SCOPED_TRACE(flag);
        EXPECT_NE(english.find(flag), std::string::npos);
        const auto found = ja.find(flag);
        // Fatal, because the next line dereferences the iterator. Unlike the menu labels, the
        // flags have no fallback wording.
        ASSERT_NE(found, ja.end());
        EXPECT_NE(japanese.find(found->second), std::string::npos) << found->second;
    }
}
