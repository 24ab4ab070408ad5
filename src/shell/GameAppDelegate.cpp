#include "shell/GameAppDelegate.h"

#include "shell/CNSView.h"
#include "shell/GameAppGLLayerView.h"
#include "shell/GameAppPreferencePanelViewController.h"
#include "shell/HelpViewWindowController.h"
#include "shell/Misc.h"
#include "shell/ShellText.h"

#include "game/GameAppIF.h"
#include "platform/Platform.h"

#include <X11/Xlib.h>
#include <csignal>
#include <glib-unix.h>
#include <mutex>

namespace {

std::mutex s_launchLock;
std::string s_launchFile;
bool s_launchFileTaken = false;

} // namespace

struct GameAppDelegate::Widgets {
    Gtk::Box row{Gtk::ORIENTATION_HORIZONTAL, 0};
    Gtk::Fixed sideColumn;
};

GameAppDelegate::GameAppDelegate() = default;

GameAppDelegate::~GameAppDelegate() {
    // The 3D view stops its drawing thread while its window still exists.
    _window.reset();
}

int GameAppDelegate::run(int argc, char **argv) {
    XInitThreads();
    Platform::KeepHeapBetweenFrames();
    gdk_set_allowed_backends("x11");
    ShellText::Setup();
    registerNibs();
    Glib::RefPtr<Gtk::Application> application =
        Gtk::Application::create("org.tinplate.Tinplate", Gio::APPLICATION_HANDLES_OPEN);
    GameAppDelegate delegate;
    delegate._application = application.get();
    application->signal_startup().connect([&] {
        application->add_action("quit", [&] { application->quit(); });
        application->add_action("preferences", [&] { delegate.showPreferences(); });
        application->add_action("help", [&] { delegate.showHelp(); });
        application->set_accel_for_action("app.quit", "<Control>q");
        application->set_accel_for_action("app.preferences", "<Control>comma");
        application->set_accel_for_action("app.help", "F1");
        auto menu = Gio::Menu::create();
        auto file = Gio::Menu::create();
        file->append(ShellText::Localized("Quit"), "app.quit");
        menu->append_submenu(ShellText::Localized("File"), file);
        auto edit = Gio::Menu::create();
        edit->append(ShellText::Localized("Preferences…"), "app.preferences");
        menu->append_submenu(ShellText::Localized("Edit"), edit);
        auto help = Gio::Menu::create();
        help->append(ShellText::Localized("Tinplate Help"), "app.help");
        menu->append_submenu(ShellText::Localized("Help"), help);
        application->set_menubar(menu);
    });
    application->signal_activate().connect([&] { delegate.applicationDidFinishLaunching(); });
    application->signal_open().connect([&](const Gio::Application::type_vec_files &files, const Glib::ustring &) {
        std::vector<std::string> paths;
        for (const auto &file : files) paths.push_back(file->get_path());
        delegate.applicationOpenFiles(paths);
        delegate.applicationDidFinishLaunching();
    });
    // A terminal's Ctrl+C or a plain kill ends the program as Quit does, so
    // the drawing thread still tears the engine down.
    for (int signalNumber : {SIGINT, SIGTERM}) {
        g_unix_signal_add(
            signalNumber,
            [](gpointer data) -> gboolean {
                static_cast<Gtk::Application *>(data)->quit();
                return G_SOURCE_CONTINUE;
            },
            application.get());
    }
    application->signal_shutdown().connect([&] {
        delegate.applicationWillTerminate();
        delegate._window.reset();
    });
    return application->run(argc, argv);
}

void GameAppDelegate::registerNibs() { GameAppPreferencePanelViewController::registerNib(); }

void GameAppDelegate::applicationDidFinishLaunching() {
    if (_window) {
        _window->present();
        return;
    }
    buildMainWindow();
}

void GameAppDelegate::applicationOpenFiles(const std::vector<std::string> &files) {
    if (files.empty()) return;
    {
        std::lock_guard<std::mutex> guard(s_launchLock);
        if (!s_launchFileTaken && s_launchFile.empty()) {
            // Before the engine is set up the start-up step opens it.
            s_launchFile = files.front();
            return;
        }
    }
    // Shell controller gap: later files go to the window controller's openFile.
}

std::string GameAppDelegate::takeLaunchFile() {
    std::lock_guard<std::mutex> guard(s_launchLock);
    s_launchFileTaken = true;
    std::string path = std::move(s_launchFile);
    s_launchFile.clear();
    return path;
}

void GameAppDelegate::setLaunchFile(const std::string &path) {
    std::lock_guard<std::mutex> guard(s_launchLock);
    s_launchFile = path;
    s_launchFileTaken = false;
}

void GameAppDelegate::buildMainWindow() {
    auto *window = new Gtk::ApplicationWindow();
    _window.reset(window);
    if (_application) _application->add_window(*window);
    _window->set_title("Tinplate");
    _window->set_default_size(1280 + 260, 800);
    _widgets = std::make_unique<Widgets>();
    _glLayerView = std::make_unique<GameAppGLLayerView>();
    _glLayerView->awakeFromNib();
    _glLayerView->widget().set_size_request(320, 240);
    _widgets->row.pack_start(_glLayerView->widget(), Gtk::PACK_EXPAND_WIDGET);
    // Panels sit beside the 3D view: widgets cannot be blended over its GL window.
    _widgets->sideColumn.set_size_request(260, -1);
    _widgets->row.pack_start(_widgets->sideColumn, Gtk::PACK_SHRINK);
    _preferencePanel = Misc::loadObjFromNibNamed<GameAppPreferencePanelViewController>(
        "GameAppPreferencePanelViewController", "GameAppPreferencePanelViewController");
    if (_preferencePanel) {
        _widgets->sideColumn.put(_preferencePanel->view(), 10, 10);
        _preferencePanel->showView(false, nullptr);
    }
    _window->add(_widgets->row);
    _widgets->row.show_all();
    _window->show();
}

void GameAppDelegate::showPreferences() {
    if (!_preferencePanel) return;
    if (_preferencePanel->isVisibleView()) {
        _preferencePanel->showView(false, nullptr);
    } else {
        GameAppPreferencePanelViewController::AlignRect alignment;
        alignment.top = 1;
        alignment.left = 1;
        _preferencePanel->viewDidLoad();
        _preferencePanel->showView(true, &alignment);
    }
}

void GameAppDelegate::showHelp() {
    if (!_help) {
        _help = std::make_unique<HelpViewWindowController>();
        _help->windowDidLoad();
    }
    _help->window().present();
}
