// The help window: the help page of the user's language from the resource
// folder's help/ in a web view that goes nowhere outside that folder.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace Gtk {
class Window;
}
struct _WebKitWebView;

class HelpViewWindowController {
public:
    HelpViewWindowController();
    ~HelpViewWindowController();
    HelpViewWindowController(const HelpViewWindowController &) = delete;
    HelpViewWindowController &operator=(const HelpViewWindowController &) = delete;

    Gtk::Window &window() { return *_window; }
    _WebKitWebView *webView() const { return webView_; }
    void windowDidLoad();
    void loadHelp();
    // What the Quit key does while the help window has the keyboard.
    void setQuitHandler(std::function<void()> quit) { _quit = std::move(quit); }
    // Loads finished so far.
    int finishedLoads() const { return _finishedLoads; }

    // The user's first language: the first entry of LANGUAGE, LC_ALL,
    // LC_MESSAGES or LANG without its codeset, "_" written as "-".
    static std::string preferredLanguage();
    // "jp/index" for "ja", "ja-JP" and "ja-US", else "en/index".
    static std::string helpPageForLanguage(const std::string &language);
    // The page's file in the resource folder, or "" when there is none.
    static std::string helpPagePath(const std::string &page);
    // True for a file URL inside the resource folder's help/.
    static bool isHelpURI(const char *uri);

private:
    std::unique_ptr<Gtk::Window> _window;
    _WebKitWebView *webView_ = nullptr; // owned by the window
    int _finishedLoads = 0;
    std::function<void()> _quit;
};
