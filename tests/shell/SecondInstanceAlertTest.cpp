// The program as a second instance reaches it: the files handed over, then
// the window raised. The alert that names a file it cannot open stays above
// the main window, and the player's click reaches it. (It runs after the
// tests that wait for the main window's focus in this program's process: a
// window raised in a child process moves the X server's focus time past
// theirs.)
#include "shell/AlertStackingSupport.h"

#include "shell/GameAppDelegate.h"
#include "shell/GameAppWindowController.h"

#include "core/CFileUtil.h"
#include "support/ScratchFolder.h"

#include <optional>

using namespace alertstacking;

TEST(AlertStackingSecondInstance, AMissingFileOrAFolderLeavesTheAlertOnTop) {
    if (ShellTestSupport::RunInOwnProcess("AlertStackingSecondInstance.AMissingFileOrAFolderLeavesTheAlertOnTop"))
        return;
    ScratchFolder folder;
    ScopedEnv home("HOME", (folder.path() + "/home").c_str());
    ScopedEnv config("XDG_CONFIG_HOME", (folder.path() + "/config").c_str());
    const std::string documents = folder.path() + "/home/Documents";
    CFileUtil::MakeDirectories((documents + "/folder.tpe").c_str());
    Glib::RefPtr<Gtk::Application> application =
        Gtk::Application::create("org.tinplate.AlertStacking", Gio::APPLICATION_NON_UNIQUE);
    application->register_application();
    GameAppDelegate::registerNibs();
    std::optional<GameAppDelegate> delegate;
    delegate.emplace();
    delegate->applicationDidFinishLaunching();
    application->add_window(*delegate->window());
    delegate->windowController()->setQuitHandler([] {});
    Gtk::Window &main = *delegate->window();
    ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return main.get_mapped(); }));
    // The start is over: files handed over now open in the window.
    GameAppDelegate::takeLaunchFile();
    for (const char *name : {"missing.tpe", "folder.tpe"}) {
        SCOPED_TRACE(name);
        const std::vector<Gtk::Window *> before = shownWindowsBut({});
        delegate->applicationOpen({documents + "/" + name});
        ShellTestSupport::PumpPending();
        const std::vector<Gtk::Window *> shown = shownWindowsBut(before);
        ASSERT_EQ(1u, shown.size());
        auto *dialog = dynamic_cast<Gtk::MessageDialog *>(shown.front());
        ASSERT_NE(nullptr, dialog);
        EXPECT_EQ(std::string("Could not open file ") + name, std::string(dialog->property_text().get_value()));
        expectAboveAndClickable(main, main, *dialog, "OK");
    }
    delegate.reset();
    ShellTestSupport::PumpPending();
}
