// The help window picks the page of the user's language and goes nowhere
// outside the help folder; each page's text is drawn by installed fonts its
// style names, and without the web process's GL compositor.
#include "shell/ShellTestSupport.h"

#include "shell/HelpViewWindowController.h"

#include "support/ScratchFolder.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <map>
#include <set>

namespace {

// What the script evaluates to in the shown page, as a string.
std::string evaluate(WebKitWebView *view, const char *script) {
    struct Result {
        bool done = false;
        std::string text;
    } result;
    webkit_web_view_evaluate_javascript(
        view, script, -1, nullptr, nullptr, nullptr,
        [](GObject *object, GAsyncResult *async, gpointer data) {
            auto *r = static_cast<Result *>(data);
            JSCValue *value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), async, nullptr);
            if (value) {
                gchar *text = jsc_value_to_string(value);
                r->text = text ? text : "";
                g_free(text);
                g_object_unref(value);
            }
            r->done = true;
        },
        &result);
    EXPECT_TRUE(ShellTestSupport::PumpUntil([&] { return result.done; }));
    return result.text;
}

// document.documentElement.lang of the shown page.
std::string pageLanguage(WebKitWebView *view) { return evaluate(view, "document.documentElement.lang"); }

// The text of each page of the help window by the font families that draw
// it: for every text node, its element's computed font-family, a line each,
// then its text (new lines turned to spaces).
std::string textByFontFamily(WebKitWebView *view) {
    const char *script = "(() => { const out = []; const walk = document.createTreeWalker(document.body, "
                         "NodeFilter.SHOW_TEXT); for (let n = walk.nextNode(); n; n = walk.nextNode()) { "
                         "const t = n.nodeValue.replace(/\\s+/g, ' ').trim(); if (t) out.push("
                         "getComputedStyle(n.parentElement).fontFamily + '\\n' + t); } return out.join('\\n'); })()";
    return evaluate(view, script);
}

// The characters of the font file fontconfig gives for a family the page
// names, or null when what it gives is another family (the named one is not
// installed) or no file. The caller destroys it.
FcCharSet *installedCharacters(const std::string &family) {
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return nullptr;
    const bool generic = family == "serif" || family == "sans-serif" || family == "monospace";
    bool named = generic;
    FcChar8 *value = nullptr;
    for (int i = 0; !named && FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i)
        named = g_ascii_strcasecmp(reinterpret_cast<const char *>(value), family.c_str()) == 0;
    FcCharSet *characters = nullptr;
    if (named && FcPatternGetString(match, FC_FILE, 0, &value) == FcResultMatch &&
        g_file_test(reinterpret_cast<const char *>(value), G_FILE_TEST_IS_REGULAR)) {
        FcCharSet *found = nullptr;
        if (FcPatternGetCharSet(match, FC_CHARSET, 0, &found) == FcResultMatch) characters = FcCharSetCopy(found);
    }
    FcPatternDestroy(match);
    return characters;
}

} // namespace

TEST(Help, LanguageChoosesThePage) {
    struct Case {
        const char *name;
        const char *language;
        const char *page;
    };
    const Case cases[] = {
        {"japanese", "ja", "jp/index"},
        {"japanese in japan", "ja-JP", "jp/index"},
        {"japanese in the united states", "ja-US", "jp/index"},
        {"a locale name", "ja_JP.UTF-8", "jp/index"},
        {"simplified chinese", "zh-Hans", "en/index"},
        {"english in japan", "en-JP", "en/index"},
        {"japanese in korea", "ja-KR", "en/index"},
        {"the C locale", "C", "en/index"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv language("LANGUAGE", nullptr), all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr);
        ScopedEnv lang("LANG", c.language);
        EXPECT_EQ(c.page, HelpViewWindowController::helpPageForLanguage(HelpViewWindowController::preferredLanguage()));
    }
    ScopedEnv first("LANGUAGE", "ja:en"), lang("LANG", "en_US.UTF-8");
    EXPECT_EQ("ja", HelpViewWindowController::preferredLanguage());
}

TEST(Help, LoadsTheJapanesePageAndStaysInTheHelpFolder) {
    ScopedEnv language("LANGUAGE", "ja");
    HelpViewWindowController help;
    help.window().show();
    help.windowDidLoad();
    ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return help.finishedLoads() >= 1; }));
    const std::string uri = webkit_web_view_get_uri(help.webView());
    EXPECT_NE(std::string::npos, uri.find("/help/jp/index.html")) << uri;
    EXPECT_EQ("ja", pageLanguage(help.webView()));

    for (const char *outside : {"file:///etc/hostname", "https://example.com/"}) {
        SCOPED_TRACE(outside);
        webkit_web_view_load_uri(help.webView(), outside);
        ShellTestSupport::PumpUntil([&] { return !webkit_web_view_is_loading(help.webView()); });
        EXPECT_EQ(uri, webkit_web_view_get_uri(help.webView()));
        EXPECT_EQ("ja", pageLanguage(help.webView()));
    }
    help.window().hide();
}

TEST(Help, EscapeClosesTheWindow) {
    HelpViewWindowController help;
    help.window().show();
    ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return help.window().get_realized(); }));
    ShellTestSupport::SendKeyPress(help.window().get_window()->gobj(), GDK_KEY_Escape);
    EXPECT_FALSE(help.window().get_visible());
}

TEST(Help, EachPageIsDrawnByInstalledFontsItNames) {
    struct Case {
        const char *name;
        const char *language;
        size_t nonAscii; // at least this many different characters beyond ASCII
    };
    const Case cases[] = {
        {"english", "en", 0},
        {"japanese", "ja", 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv language("LANGUAGE", c.language);
        HelpViewWindowController help;
        // Drawn without the GL compositor: in software GL it doubled the web
        // process's work before the first words showed.
        EXPECT_EQ(WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
                  webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(help.webView())));
        help.window().show();
        help.windowDidLoad();
        ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return help.finishedLoads() >= 1; }));
        const std::string pairs = textByFontFamily(help.webView());
        help.window().hide();
        // Every character is in a font of its element's own list, each named
        // family installed: no search through every font on the system.
        std::map<std::string, std::vector<FcCharSet *>> fonts;
        std::set<gunichar> missing, beyondAscii;
        size_t lines = 0;
        for (size_t at = 0; at < pairs.size();) {
            const size_t familyEnd = pairs.find('\n', at);
            ASSERT_NE(std::string::npos, familyEnd);
            const std::string familyList = pairs.substr(at, familyEnd - at);
            size_t textEnd = pairs.find('\n', familyEnd + 1);
            if (textEnd == std::string::npos) textEnd = pairs.size();
            const std::string text = pairs.substr(familyEnd + 1, textEnd - familyEnd - 1);
            at = textEnd + 1;
            ++lines;
            auto &list = fonts[familyList];
            if (list.empty()) {
                gchar **names = g_strsplit(familyList.c_str(), ",", -1);
                for (gchar **name = names; *name; ++name) {
                    std::string family = g_strstrip(*name);
                    if (family.size() >= 2 && (family.front() == '"' || family.front() == '\''))
                        family = family.substr(1, family.size() - 2);
                    FcCharSet *characters = installedCharacters(family);
                    EXPECT_TRUE(characters != nullptr) << family << " is installed";
                    if (characters) list.push_back(characters);
                }
                g_strfreev(names);
            }
            for (const char *p = text.c_str(); *p; p = g_utf8_next_char(p)) {
                const gunichar u = g_utf8_get_char(p);
                if (g_unichar_isspace(u)) continue;
                if (u > 0x7f) beyondAscii.insert(u);
                bool covered = false;
                for (const auto &font : list) covered = covered || FcCharSetHasChar(font, u);
                if (!covered) missing.insert(u);
            }
        }
        EXPECT_GT(lines, 20u) << "the page's text was read";
        EXPECT_GE(beyondAscii.size(), c.nonAscii);
        std::string shown;
        for (gunichar u : missing) {
            gchar bytes[8] = {};
            g_unichar_to_utf8(u, bytes);
            shown += bytes;
        }
        EXPECT_TRUE(missing.empty()) << missing.size() << " characters in no named font: " << shown;
        for (auto &entry : fonts)
            for (FcCharSet *font : entry.second) FcCharSetDestroy(font);
    }
}
