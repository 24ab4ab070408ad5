/*
 * Starts the GTK application, connects its signals to a delegate living on run's stack, and builds
 * the main window on the first activation. Files named at launch reach the open handler, which
 * stores or opens the first one and then goes on as a plain activation does. A stored file waits
 * under a lock until takeLaunchFile collects it; after that, files go straight to the live window
 * controller. On shutdown the window controller is released before the window.
 */
#include "shell/GameAppDelegate.h"

#include "shell/CNSView.h"
#include "shell/GameAppGLLayerView.h"
#include "shell/GameAppWindowController.h"
#include "shell/Misc.h"
#include "shell/ShellText.h"

#include "game/facade/GameAppIF.h"
#include "platform/Platform.h"

#include <X11/Xlib.h>
#include <algorithm>
#include <csignal>
#include <glib-unix.h>
#include <mutex>

namespace {

// Guards the two variables below. The flag records that the start-up step has asked for its file,
// even when there was none.
std::mutex s_launchLock;
std::string s_launchFile;
bool s_launchFileTaken = false;

} // namespace

GameAppDelegate::GameAppDelegate() = default;

GameAppDelegate::~GameAppDelegate() {
    // The 3D view stops its drawing thread while its window still exists.
    _windowController.reset();
    _window.reset();
}

int GameAppDelegate::run(int argc, char **argv) {
    // Xlib needs this before any other Xlib call, since the drawing thread uses Xlib as well.
    XInitThreads();
    Platform::KeepHeapBetweenFrames();
    // Has to come before GDK opens a display; the 3D view draws through GLX, which needs X11
    // windows.
    gdk_set_allowed_backends("x11");
    ShellText::Setup();
    registerNibs();
    Glib::RefPtr<Gtk::Application> application =
        Gtk::Application::create("org.tinplate.Tinplate", Gio::APPLICATION_HANDLES_OPEN);
    // Declared after the application, so it is destroyed first and its raw application pointer
    // stays valid for its whole life.
    GameAppDelegate delegate;
    delegate._application = application.get();
    application->signal_activate().connect([&] { delegate.applicationDidFinishLaunching(); });
    application->signal_open().connect([&](const Gio::Application::type_vec_files &files, const Glib::ustring &) {
        std::vector<std::string> paths;
        for (const auto &file : files) paths.push_back(file->get_path());
        delegate.applicationOpen(paths);
    });
    // A terminal's Ctrl+C or a plain kill ends the program as Quit does, so
    // the drawing thread still tears the engine down.
    for (int signalNumber : {SIGINT, SIGTERM}) {
        // GLib runs the callback from the main loop, not inside the signal handler, so calling
        // quit there is allowed. Continuing keeps it installed for further signals.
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
        delegate._windowController.reset();
        delegate._window.reset();
    });
    return application->run(argc, argv);
}

void GameAppDelegate::registerNibs() { GameAppWindowController::registerNibs(); }

// Runs again whenever the program is started while already running; only the first call builds the
// window.
void GameAppDelegate::applicationDidFinishLaunching() {
    if (_window) {
        // Its alerts stay above it: one under it would hold every click.
        if (_windowController)
            _windowController->presentWindow();
        else
            _window->present();
        return;
    }
    buildMainWindow();
}

void GameAppDelegate::applicationOpen(const std::vector<std::string> &files) {
    // The files go first: at launch the path must be stored before the window is built, so that
    // the start-up step can find it.
    applicationOpenFiles(files);
    applicationDidFinishLaunching();
}

void GameAppDelegate::applicationOpenFiles(const std::vector<std::string> &files) {
    if (files.empty()) return;
    {
        std::lock_guard<std::mutex> guard(s_launchLock);
        // Only the first file of the list is used. A path already waiting is not replaced.
        if (!s_launchFileTaken && s_launchFile.empty()) {
            // Before the engine is set up the start-up step opens it.
            s_launchFile = files.front();
            return;
        }
    }
    // The lock is released by now, so openFile runs without it. With no live controller the file
    // is dropped.
    if (GameAppWindowController *controller = GameAppWindowController::liveController())
        controller->openFile(files.front());
}

std::string GameAppDelegate::takeLaunchFile() {
    std::lock_guard<std::mutex> guard(s_launchLock);
    s_launchFileTaken = true;
    std::string path = std::move(s_launchFile);
    // A moved-from string has no specified content, so it is emptied explicitly; a second call
    // then returns "".
    s_launchFile.clear();
    return path;
}

void GameAppDelegate::setLaunchFile(const std::string &path) {
    std::lock_guard<std::mutex> guard(s_launchLock);
    s_launchFile = path;
    // Makes the path available to takeLaunchFile again, even if one was taken before.
    s_launchFileTaken = false;
}

void GameAppDelegate::initialWindowSize(int workWidth, int workHeight, int &width, int &height) {
    constexpr int kSideColumn = 270;
    // The 3D view's least size (its size request) beside the side column.
    constexpr int kLeastWidth = 320 + kSideColumn;
    constexpr int kLeastHeight = 240;
    // The wish is 1550 x 800. A work area of 1366 x 728 gives 1366 x 728, while one only 500 wide
    // gives the least width, 320 + 270 = 590.
    width = 1280 + kSideColumn;
    height = 800;
    if (workWidth > 0) width = std::max(std::min(width, workWidth), kLeastWidth);
    if (workHeight > 0) height = std::max(std::min(height, workHeight), kLeastHeight);
}

void GameAppDelegate::buildMainWindow() {
    auto *window = new Gtk::ApplicationWindow();
    _window.reset(window);
    // Joining the application keeps it running for as long as the window is open.
    if (_application) _application->add_window(*window);
    _window->set_title("Tinplate");
    // The monitor the window opens on: the primary one, else the first.
    int workWidth = 0, workHeight = 0;
    if (Glib::RefPtr<Gdk::Display> display = Gdk::Display::get_default()) {
        // There may be no primary monitor. With no monitor at all the work area stays 0 x 0 and
        // the wished size is used.
        Glib::RefPtr<Gdk::Monitor> monitor = display->get_primary_monitor();
        if (!monitor && display->get_n_monitors() > 0) monitor = display->get_monitor(0);
        if (monitor) {
            Gdk::Rectangle area;
            monitor->get_workarea(area);
            workWidth = area.get_width();
            workHeight = area.get_height();
        }
    }
    int width = 0, height = 0;
    initialWindowSize(workWidth, workHeight, width, height);
    _window->set_default_size(width, height);
    _glLayerView = std::make_unique<GameAppGLLayerView>();
    _glLayerView->awakeFromNib();
    // initialWindowSize counts on these two numbers for its least width and height; change them
    // together.
    _glLayerView->widget().set_size_request(320, 240);
    // The controller gets a plain pointer; the delegate keeps ownership of the view.
    _windowController = std::make_unique<GameAppWindowController>(*_window, _glLayerView.get());
    _windowController->installAccelerators();
    _windowController->setupAppMenu();
    _window->show();
}

void GameAppDelegate::showPreferences() {
    // Commands go to the controller by name; before the window is built the call does nothing.
    if (_windowController) _windowController->perform("doPreference");
}

void GameAppDelegate::showHelp() {
    if (_windowController) _windowController->perform("doHelp");
}
