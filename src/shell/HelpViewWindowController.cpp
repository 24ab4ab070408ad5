/*
 * Shows the help pages in a window of its own with a WebKit view. The language from the
 * environment picks a page, the page name becomes a file under the resource folder's help
 * directory, and that file is loaded as a file URI. Each navigation then passes through
 * decidePolicy, which lets the view go only to files inside that directory. Loading starts from
 * windowDidLoad, not from the constructor.
 */
#include "shell/HelpViewWindowController.h"

#include "shell/Misc.h"
#include "shell/ShellText.h"

#include "platform/Platform.h"

#include <climits>
#include <cstdlib>

namespace {

// Resolves links and ".." to an absolute path. realpath needs the file to exist, so a missing one
// gives an empty string, which isHelpURI takes as a refusal.
std::string canonical(const std::string &path) {
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer)) return std::string();
    return buffer;
}

// Returning FALSE leaves other kinds of decision, such as those on responses, to WebKit's default.
// TRUE says that the decision has been made here.
gboolean decidePolicy(WebKitWebView *, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction *action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest *request = webkit_navigation_action_get_request(action);
    const char *uri = webkit_uri_request_get_uri(request);
    // A request for a new window is refused even for a help page, since only this one view exists
    // to show it.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && HelpViewWindowController::isHelpURI(uri)) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

} // namespace

HelpViewWindowController::HelpViewWindowController() : _window(std::make_unique<Gtk::Window>()) {
    _window->set_title(ShellText::Localized("Tinplate Help"));
    _window->set_default_size(800, 600);
    webView_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    WebKitSettings *settings = webkit_web_view_get_settings(webView_);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    // The pages are still text: drawn without the web process's GL
    // compositor, they cost it half the time, and none of the software GL
    // that the 3D view keeps busy (most of all for the Japanese glyphs).
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(webView_, "decide-policy", G_CALLBACK(decidePolicy), nullptr);
    // Counts finished loads. WebKit reports this stage after a failed load too, so the count does
    // not prove that a page was shown.
    g_signal_connect(webView_, "load-changed", G_CALLBACK(+[](WebKitWebView *, WebKitLoadEvent event, gpointer self) {
                         if (event == WEBKIT_LOAD_FINISHED) ++static_cast<HelpViewWindowController *>(self)->_finishedLoads;
                     }),
                     this);
    // Escape closes the help window, as it does a dialog, and so does the
    // menu's Close key; the menu's Quit key quits as from the main window.
    // Both are asked before the page sees the key.
    _window->signal_key_press_event().connect(
        [this](GdkEventKey *event) {
            // Keeps only the modifiers that matter, so that Caps Lock or Num Lock does not spoil
            // the comparison. With the key lowered as well, Ctrl+Q also works under Caps Lock.
            const unsigned modifiers =
                event->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK);
            const unsigned key = gdk_keyval_to_lower(event->keyval);
            if (modifiers == GDK_CONTROL_MASK && key == GDK_KEY_q && _quit) {
                _quit();
                return true;
            }
            if (event->keyval != GDK_KEY_Escape && !(modifiers == GDK_CONTROL_MASK && key == GDK_KEY_w)) return false;
            // The window is hidden and not destroyed, so it can be shown again with its page.
            _window->hide();
            return true;
        },
        false);
    gtk_container_add(GTK_CONTAINER(_window->gobj()), GTK_WIDGET(webView_));
    gtk_widget_show(GTK_WIDGET(webView_));
}

HelpViewWindowController::~HelpViewWindowController() = default;

void HelpViewWindowController::windowDidLoad() { loadHelp(); }

// Does nothing if the page's file is missing or no URI can be made from its path; the view then
// stays as it was.
void HelpViewWindowController::loadHelp() {
    const std::string path = helpPagePath(helpPageForLanguage(preferredLanguage()));
    if (path.empty()) return;
    gchar *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri) webkit_web_view_load_uri(webView_, uri);
    g_free(uri);
}

// Takes the first variable that gives a language and cuts off list, encoding and variant:
// "ja_JP.UTF-8" becomes "ja-JP", and "de:en" becomes "de". A value with nothing left, such as
// ".UTF-8", passes the turn to the next variable.
std::string HelpViewWindowController::preferredLanguage() {
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = getenv(name);
        if (!value || !*value) continue;
        std::string language = value;
        language = language.substr(0, language.find(':'));
        language = language.substr(0, language.find('.'));
        language = language.substr(0, language.find('@'));
        for (char &c : language)
            if (c == '_') c = '-';
        if (!language.empty()) return language;
    }
    return "en";
}

// Matches whole names only; any other value, "C" included, gets the English page.
std::string HelpViewWindowController::helpPageForLanguage(const std::string &language) {
    if (language == "ja" || language == "ja-JP" || language == "ja-US") return "jp/index";
    return "en/index";
}

std::string HelpViewWindowController::helpPagePath(const std::string &page) {
    const std::string path = Platform::ResourceFolder() + "/help/" + page + ".html";
    return Misc::isExistFile(path.c_str()) ? path : std::string();
}

// Tells whether a URI names an existing file inside the help folder. Both paths are resolved
// before they are compared, so a link or ".." cannot make them differ in form only.
bool HelpViewWindowController::isHelpURI(const char *uri) {
    if (!uri || g_ascii_strncasecmp(uri, "file://", 7) != 0) return false;
    // A link to a place inside a page names the page's file.
    std::string withoutFragment = uri;
    withoutFragment = withoutFragment.substr(0, withoutFragment.find_first_of("#?"));
    gchar *file = g_filename_from_uri(withoutFragment.c_str(), nullptr, nullptr);
    if (!file) return false;
    const std::string path = canonical(file);
    g_free(file);
    const std::string folder = canonical(Platform::ResourceFolder() + "/help");
    // The slash belongs to the comparison: with the folder /res/help, the file
    // /res/help/en/index.html matches, while /res/helpers/a.html does not.
    return !path.empty() && !folder.empty() && path.compare(0, folder.size() + 1, folder + "/") == 0;
}
