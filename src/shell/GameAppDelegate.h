// The application: a single-instance GTK application on X11 whose handlers
// are the delegate's methods, the main window with its menu, the 3D view
// and the side column, and the file handed over at launch.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Gtk {
class Window;
class Application;
}
class GameAppGLLayerView;
class GameAppWindowController;

class GameAppDelegate {
public:
    GameAppDelegate();
    ~GameAppDelegate();
    GameAppDelegate(const GameAppDelegate &) = delete;
    GameAppDelegate &operator=(const GameAppDelegate &) = delete;

    // The program's entry: XInitThreads, the heap set-up, then the application.
    static int run(int argc, char **argv);
    // Registers the window builders of the shell.
    static void registerNibs();

    void applicationDidFinishLaunching();
    void applicationWillTerminate() {}
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    void applicationOpenFiles(const std::vector<std::string> &files);
    // Files handed over at launch or by a second instance: opened, and the
    // window shown with the alerts they raise above it.
    void applicationOpen(const std::vector<std::string> &files);

    // The first file handed over before the engine was set up, taken once by
    // the start-up step ("" when none).
    static std::string takeLaunchFile();
    static void setLaunchFile(const std::string &path);

    // The first window's size: the 3D view at 1280 x 800 beside the side
    // column, made smaller to fit a monitor's work area of that size (0 x 0
    // when it is not known); never below what the window needs.
    static void initialWindowSize(int workWidth, int workHeight, int &width, int &height);

    Gtk::Window *window() const { return _window.get(); }
    GameAppGLLayerView *glLayerView() const { return _glLayerView.get(); }
    GameAppWindowController *windowController() const { return _windowController.get(); }
    void showPreferences();
    void showHelp();

private:
    void buildMainWindow();

    Gtk::Application *_application = nullptr; // held by run()
    std::unique_ptr<Gtk::Window> _window;
    std::unique_ptr<GameAppGLLayerView> _glLayerView;
    std::unique_ptr<GameAppWindowController> _windowController;
};
