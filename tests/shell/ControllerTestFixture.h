// The main window's controller on the real facade: the facade set up on the
// headless GL context of the test thread (which is also GTK's), no drawing
// thread, the media clock pinned and advanced by the test with one drawn
// engine frame and the scheduler's due work per step; the window and its
// alerts on the test program's X server; Documents and preferences in a
// scratch home.
#pragma once

#include "shell/ShellTestSupport.h"

#include "shell/GameAppPreferences.h"
#include "shell/GameAppWindowController.h"
#include "shell/ShellScheduler.h"

#include "core/CFileUtil.h"
#include "game/GameFacadeFixture.h"
#include "platform/Platform.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>

class ControllerTest : public gamefacadetest::GameFacadeTest {
protected:
    void SetUp() override {
        _home.emplace("HOME", (_folder.path() + "/home").c_str());
        _config.emplace("XDG_CONFIG_HOME", (_folder.path() + "/config").c_str());
        _documents = _folder.path() + "/home/Documents";
        CFileUtil::MakeDirectories(_documents.c_str());
        GameFacadeTest::SetUp();
        if (HasFatalFailure()) return;
        startRenderer();
        GameAppIF::appNewDocument(false);
        frameAfter(0.02);
        document()->setModified(false);
        ShellScheduler::shared().clear();
        GameAppWindowController::registerNibs();
        _window = std::make_unique<Gtk::Window>();
        _window->set_default_size(420, 700);
        _controller = std::make_unique<GameAppWindowController>(*_window, nullptr);
        _controller->setQuitHandler([this] { ++_quits; });
        _window->show();
        ShellTestSupport::PumpPending();
        advance(0.1);
    }

    void TearDown() override {
        while (Gtk::MessageDialog *dialog = alert()) dialog->response(Gtk::RESPONSE_DELETE_EVENT);
        for (Gtk::Window *window : Gtk::Window::list_toplevels())
            if (dynamic_cast<Gtk::Dialog *>(window) && window->get_visible()) window->hide();
        ShellTestSupport::PumpPending();
        _controller.reset();
        _window.reset();
        ShellScheduler::shared().runDue();
        ShellScheduler::shared().clear();
        ShellTestSupport::PumpPending();
        GameFacadeTest::TearDown();
        _config.reset();
        _home.reset();
    }

    static constexpr double kStep = 0.0625;

    // Advances the media clock in steps: a drawn engine frame, then the
    // scheduler's due work and GTK's pending events, each step.
    void advance(double seconds, const std::function<bool()> &stopWhen = nullptr) {
        const double end = _time + seconds - 1e-9;
        while (_time < end) {
            frameAfter(std::min(kStep, end + 1e-9 - _time), true);
            ShellScheduler::shared().runDue();
            ShellTestSupport::PumpPending();
            if (stopWhen && stopWhen()) return;
        }
    }

    // A queued save's frames, its file's write finished (however long the
    // disk and a busy machine take), then the frames that take its answer.
    void advanceUntilSaved() {
        advance(0.3);
        document()->waitForSaves();
        advance(0.1);
    }

    // The alert shown now, or null.
    static Gtk::MessageDialog *alert() {
        for (Gtk::Window *window : Gtk::Window::list_toplevels())
            if (auto *dialog = dynamic_cast<Gtk::MessageDialog *>(window); dialog && dialog->get_visible()) return dialog;
        return nullptr;
    }
    static std::string alertText() {
        Gtk::MessageDialog *dialog = alert();
        return dialog ? std::string(dialog->property_text().get_value()) : std::string();
    }
    // Answers the alert with its button of that index (-1: Escape).
    static void answer(int button) {
        Gtk::MessageDialog *dialog = alert();
        ASSERT_NE(nullptr, dialog);
        dialog->response(button < 0 ? static_cast<int>(Gtk::RESPONSE_DELETE_EVENT)
                                    : GameAppWindowController::kAlertFirstButton + button);
        ShellTestSupport::PumpPending();
        ShellScheduler::shared().runDue();
    }
    // The titles of the alert's buttons in their order.
    static std::vector<std::string> alertButtons() {
        std::vector<std::string> titles;
        Gtk::MessageDialog *dialog = alert();
        if (!dialog) return titles;
        for (Gtk::Widget *child : dialog->get_action_area()->get_children())
            if (auto *button = dynamic_cast<Gtk::Button *>(child)) titles.push_back(button->get_label());
        return titles;
    }

    // Makes the window the active one and waits for it.
    bool activateWindow() {
        _window->present();
        return ShellTestSupport::PumpUntil([&] { return _window->is_active(); });
    }

    // Switches to the edit area and lets the engine follow.
    void editArea() {
        _controller->updateGameInfoView(2);
        frameAfter(0.02);
        frameAfter(0.02);
    }
    void playArea() {
        _controller->updateGameInfoView(1);
        frameAfter(0.02);
        frameAfter(0.02);
    }

    std::string thumbnailOf(const std::string &path) {
        const char *thumbnail = GameAppIF::appGetThumbnailPath(path.c_str(), false);
        return thumbnail ? thumbnail : "";
    }

    ScratchFolder _folder;
    std::optional<ScopedEnv> _home, _config;
    std::string _documents;
    std::unique_ptr<Gtk::Window> _window;
    std::unique_ptr<GameAppWindowController> _controller;
    int _quits = 0;
};
