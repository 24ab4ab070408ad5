// Starting the program, as a player does, with a layout that cannot be
// opened (damaged, gone, a folder, a damaged file named on the command line):
// the window names it in one alert and shows the first-start sample round_01,
// never an empty world; a refused file named on the command line leaves the
// player's remembered layout to open and to be remembered. A remembered
// layout in Documents without its thumbnail (the program was killed right
// after saving it) gets one at start.
#include "shell/DocumentTestSupport.h"
#include "shell/GameAppDelegate.h"
#include "shell/GameAppPreferences.h"
#include "shell/GameAppRenderer.h"
#include "shell/GameAppWindowController.h"
#include "shell/Misc.h"
#include "shell/ShellScheduler.h"
#include "shell/ShellTestSupport.h"
#include "shell/ShellWindowFixture.h"

#include "core/CFileUtil.h"
#include "game/facade/GameAppIF.h"
#include "platform/Platform.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <random>

namespace {

// The main window as the program builds it (the 3D view with its drawing
// thread beside the side column) in a scratch home, its view at least that
// size in points; the media clock moves a thirtieth of a second a frame.
class StartedWindow {
public:
    StartedWindow(int viewWidth, int viewHeight)
        : _viewWidth(viewWidth), _viewHeight(viewHeight), _home("HOME", (_folder.path() + "/home").c_str()),
          _config("XDG_CONFIG_HOME", (_folder.path() + "/config").c_str()) {
        CFileUtil::MakeDirectories(documents().c_str());
    }
    ~StartedWindow() { close(); }

    std::string documents() const { return _folder.path() + "/home/Documents"; }

    bool start() {
        Platform::SetMediaTime(_now);
        GameAppWindowController::registerNibs();
        _window = std::make_unique<Gtk::Window>();
        _view = std::make_unique<GameAppGLLayerView>();
        _view->awakeFromNib();
        _view->widget().set_size_request(_viewWidth, _viewHeight);
        _controller = std::make_unique<GameAppWindowController>(*_window, _view.get());
        _controller->setQuitHandler([] {});
        _window->show_all();
        return ShellTestSupport::PumpUntil([&] { return _view->layer()->isRunning() && _window->get_mapped(); });
    }

    // Runs frames (each with the shell's due work) until `done` holds;
    // false when it still does not after that many frames.
    bool runUntil(const std::function<bool()> &done, int frames) {
        for (int i = 0; i < frames; ++i) {
            if (done()) return true;
            _now += 1.0 / 30.0;
            Platform::SetMediaTime(_now);
            const uint64_t next = _view->layer()->frameCount() + 1;
            if (!ShellTestSupport::PumpUntil([&] { return _view->layer()->frameCount() >= next; })) return false;
            ShellScheduler::shared().runDue();
            ShellTestSupport::PumpPending();
        }
        return done();
    }
    void runFrames(int frames) { runUntil([] { return false; }, frames); }

    std::string title() const { return _window ? std::string(_window->get_title()) : std::string(); }

    // The alerts shown now.
    static std::vector<std::string> alerts() {
        std::vector<std::string> texts;
        for (Gtk::Window *window : Gtk::Window::list_toplevels())
            if (auto *dialog = dynamic_cast<Gtk::MessageDialog *>(window); dialog && dialog->get_visible())
                texts.push_back(dialog->property_text().get_value());
        return texts;
    }

    // The frame the drawing thread draws next, as a PNG in the test output.
    bool writePicture(const std::string &name) {
        GameAppGLLayer &layer = *_view->layer();
        layer.requestReadBack(layer.frameCount());
        GameAppGLLayer::ReadBack back;
        // The drawing thread holds still once it has read the frame back, so
        // this waits on the read-back itself, not on further frames.
        if (!ShellTestSupport::PumpUntil([&] { return layer.waitReadBack(back, 0.01); })) return false;
        layer.resumeAfterReadBack();
        WriteTestPng(name, flippedRgb(back), back.width, back.height);
        return true;
    }

    void close() {
        for (Gtk::Window *window : Gtk::Window::list_toplevels())
            if (dynamic_cast<Gtk::Dialog *>(window)) window->hide();
        if (_window) _window->hide();
        _controller.reset();
        _view.reset();
        _window.reset();
        ShellTestSupport::PumpPending();
        ShellScheduler::shared().clear();
        Platform::ResetMediaTime();
    }

private:
    int _viewWidth, _viewHeight;
    ScratchFolder _folder;
    ScopedEnv _home, _config;
    double _now = 100.0;
    std::unique_ptr<Gtk::Window> _window;
    std::unique_ptr<GameAppGLLayerView> _view;
    std::unique_ptr<GameAppWindowController> _controller;
};

std::string openDocumentPath() {
    const char *path = GameAppIF::appGetDocumentFilePath();
    return path ? path : "";
}

void writeRandomBytes(const std::string &path) {
    std::minstd_rand random(2);
    std::string bytes(2048, '\0');
    for (char &c : bytes) c = static_cast<char>(random() & 0xff);
    CFileUtil::WriteFile(path.c_str(), bytes.data(), static_cast<long>(bytes.size()));
}

// The preferences as an earlier run left them, naming the layout last open.
void remember(const std::string &path) {
    const std::string file = GameAppPreferences::preferencesFilePath();
    std::string folder;
    CFileUtil::GetDeletingLastPathComponent(file.c_str(), folder);
    CFileUtil::MakeDirectories(folder.c_str());
    const std::string text = "[Preferences]\nGAMEAPP_PREFKEY_documentFilePath=" + path + "\n";
    CFileUtil::WriteFile(file.c_str(), text.data(), static_cast<long>(text.size()));
}

} // namespace

TEST(ShellStartupFallback, AnUnopenableLayoutGivesRoundOneAndOneAlert) {
    struct Case {
        const char *name;
        const char *file;
        bool launch; // named on the command line, else remembered
        std::function<void(const std::string &)> make;
        const char *remembered; // a good layout remembered from the last run, or null
    };
    const Case cases[] = {
        {"damaged", "damaged.tpe", false, writeRandomBytes, nullptr},
        {"missing", "missing.tpe", false, [](const std::string &) {}, nullptr},
        {"folder", "folder.tpe", false, [](const std::string &path) { CFileUtil::MakeDirectories(path.c_str()); },
         nullptr},
        {"launch", "launched.tpe", true, writeRandomBytes, nullptr},
        {"launch over a remembered layout", "launched.tpe", true, writeRandomBytes, "mine.tpe"},
        {"missing launch over a remembered layout", "launched.tpe", true, [](const std::string &) {}, "mine.tpe"},
    };
    const char *only = getenv("TINPLATE_STARTUP_CASE");
    for (const Case &c : cases) {
        if (ShellTestSupport::RunInOwnProcess("ShellStartupFallback.AnUnopenableLayoutGivesRoundOneAndOneAlert",
                                              "TINPLATE_STARTUP_CASE", c.name))
            continue;
        // The child runs its own case.
        if (!only || std::string(only) != c.name) continue;
        SCOPED_TRACE(c.name);
        // What is checked is the window's title, alerts and documents; the
        // frames (some 70 a case) only have to run, and a small view draws
        // them at a quarter of the pixels.
        StartedWindow started(240, 160);
        const std::string path = started.documents() + "/" + c.file;
        c.make(path);
        const char *sampleText = GameAppIF::appGetDefaultDocumentPath();
        ASSERT_NE(nullptr, sampleText) << "round_01 ships in the sample folder";
        const std::string sample = sampleText;
        // The layout the window should end on: the player's own when one is
        // remembered (a copy of another sample, told apart by its railway).
        std::string expected = sample;
        if (c.remembered) {
            expected = started.documents() + "/" + c.remembered;
            const std::string other = std::string(GameAppIF::appGetSampleDirPath()) + "/station_01.tpe";
            ASSERT_TRUE(CFileUtil::CopyFile(other.c_str(), expected.c_str()));
            remember(expected);
        }
        if (c.launch)
            GameAppDelegate::setLaunchFile(path);
        else
            remember(path);
        GameAppPreferences *preferences = GameAppPreferences::getInstance();
        const std::string expectedName = expected.substr(expected.find_last_of('/') + 1);

        ASSERT_TRUE(started.start());
        ASSERT_TRUE(started.runUntil([&] { return started.title() == expectedName; }, 900)) << started.title();
        // Time for a second alert, and for a later open, were there one.
        started.runFrames(60);
        EXPECT_EQ(expectedName, started.title());
        EXPECT_EQ(expected, openDocumentPath());
        EXPECT_GT(documenttest::trackCount(), 0u) << "a railway, not the sky alone";
        EXPECT_EQ((std::vector<std::string>{std::string("Could not open file ") + c.file}), StartedWindow::alerts());
        EXPECT_EQ(expected, preferences->documentFilePath()) << "the next start opens it without a word";
        // The next plain start reads the stored preferences and opens that layout.
        GameAppPreferences stored;
        stored.loadPreferences();
        EXPECT_EQ(expected, stored.documentFilePath());
        EXPECT_EQ(expected, GameAppRenderer::startupDocumentPath(stored, std::string()));
        EXPECT_EQ("", GameAppRenderer::unopenableStartupDocument(stored, std::string())) << "and says nothing";
        std::string picture = std::string("ShellStartupFallback_") + c.name + ".png";
        std::replace(picture.begin(), picture.end(), ' ', '_');
        EXPECT_TRUE(started.writePicture(picture));
        return;
    }
}

TEST(ThumbnailAfterKill, ARememberedLayoutWithoutItsThumbnailGetsOneAtStart) {
    if (ShellTestSupport::RunInOwnProcess("ThumbnailAfterKill.ARememberedLayoutWithoutItsThumbnailGetsOneAtStart"))
        return;
    // The thumbnail is taken from a view larger than itself, as in play.
    StartedWindow started(480, 320);
    // A whole layout in Documents whose thumbnail was never written.
    const std::string path = started.documents() + "/killed.tpe";
    const std::string sample = std::string(GameAppIF::appGetSampleDirPath()) + "/round_01.tpe";
    ASSERT_TRUE(CFileUtil::CopyFile(sample.c_str(), path.c_str()));
    remember(path);
    const std::string thumbnail = started.documents() + "/thumbnail/killed.jpg";

    ASSERT_TRUE(started.start());
    ASSERT_TRUE(started.runUntil([&] { return started.title() == "killed.tpe"; }, 900)) << started.title();
    EXPECT_TRUE(started.runUntil([&] { return Misc::isExistFile(thumbnail.c_str()); }, 900));
    // The capture is written whole before the frame after it.
    started.runFrames(2);
    EXPECT_EQ(std::make_pair(256, 256), documenttest::jpegSize(thumbnail));
    EXPECT_TRUE(StartedWindow::alerts().empty());
}
