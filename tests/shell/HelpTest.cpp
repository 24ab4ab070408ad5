// The help window picks the page of the user's language and goes nowhere
// outside the help folder.
#include "shell/ShellTestSupport.h"

#include "shell/HelpViewWindowController.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

namespace {

// document.documentElement.lang of the shown page, by JavaScript.
std::string pageLanguage(WebKitWebView *view) {
    struct Result {
        bool done = false;
        std::string text;
    } result;
    webkit_web_view_evaluate_javascript(
        view, "document.documentElement.lang", -1, nullptr, nullptr, nullptr,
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
