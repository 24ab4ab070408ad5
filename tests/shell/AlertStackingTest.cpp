// Every alert and dialog the shell shows for the main window is transient
// for it (or for the file list it belongs to) and stands above it in the X
// server's stacking order, also after the window is raised again as a second
// instance raises it; the player's click on its button reaches it. The X
// server of these tests runs no window manager, as the player's did. (The
// second instance's own path is SecondInstanceAlertTest.)
#include "shell/ControllerTestFixture.h"

#include "shell/AppFileViewWindowController.h"
#include "shell/CNSButton.h"
#include "shell/GameAppDelegate.h"
#include "shell/GameAppGLLayerView.h"
#include "shell/Misc.h"

#include "core/CFileUtil.h"

#include <functional>
#include <random>

#include "shell/AlertStackingSupport.h"

using namespace alertstacking;

class AlertStacking : public ControllerTest {};

TEST_F(AlertStacking, EachAlertStaysAboveTheRaisedWindow) {
    const std::string saved = _documents + "/saved.tpe";
    ASSERT_TRUE(GameAppIF::appSaveDocument(saved.c_str(), false));
    document()->waitForSaves();
    const std::string damaged = _documents + "/damaged.tpe";
    std::string bytes(1024, '\0');
    std::minstd_rand random(7);
    for (char &c : bytes) c = static_cast<char>(random() & 0xff);
    CFileUtil::WriteFile(damaged.c_str(), bytes.data(), static_cast<long>(bytes.size()));
    CFileUtil::MakeDirectories((_documents + "/folder.tpe").c_str());

    // Where the file list's own alert stands.
    auto listWindow = [&]() -> Gtk::Window & { return _controller->fileListWindow()->window(); };
    struct Case {
        const char *name;
        std::function<void()> show; // shows the dialog as the player's step does
        bool forTheList;            // shown for the file list, else for the main window
        const char *button;         // the harmless button the player clicks
    };
    const Case cases[] = {
        {"missing file", [&] { _controller->openFile(_documents + "/missing.tpe"); }, false, "OK"},
        {"folder", [&] { _controller->openFile(_documents + "/folder.tpe"); }, false, "OK"},
        {"damaged file",
         [&] {
             _controller->openFile(damaged);
             advance(1.0, [] { return alert() != nullptr; });
         },
         false, "OK"},
        {"save changes",
         [&] {
             document()->setModified(true);
             _controller->perform("doNewFile", ActionSender::button(0));
         },
         false, "Cancel"},
        {"save as", [&] { _controller->perform("doSaveAsFile"); }, false, "Cancel"},
        {"overwrite",
         [&] {
             _controller->perform("doSaveAsFile");
             Gtk::Entry *entry = alert() ? widgetIn<Gtk::Entry>(*alert(), [](Gtk::Entry &) { return true; }) : nullptr;
             if (entry) entry->set_text("saved");
             answer(0);
         },
         false, "Cancel"},
        {"could not save",
         [&] {
             _controller->saveFile(_documents + "/no such folder/x.tpe", true, nullptr);
             advance(1.0, [] { return alert() != nullptr; });
         },
         false, "OK"},
        {"could not import", [&] { _controller->callbackImportItem(_documents + "/missing.itm"); }, false, "OK"},
        {"delete from the file list",
         [&] {
             _controller->perform("doOpenFile", ActionSender::button(0));
             AppFileViewWindowController *list = _controller->fileListWindow();
             for (size_t i = 0; list && i < list->filePathList().size(); ++i)
                 if (list->filePathList()[i] == saved) list->selectRow(static_cast<int>(i));
             if (list) list->deleteButton().performClick();
         },
         true, "Cancel"},
        {"about", [&] { _controller->perform("doAbout"); }, false, "Close"},
        {"import panel", [&] { _controller->perform("doImportItem"); }, false, "Cancel"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editArea();
        const std::vector<Gtk::Window *> before = shownWindowsBut({});
        c.show();
        ShellTestSupport::PumpPending();
        std::vector<Gtk::Window *> shown = shownWindowsBut(before);
        Gtk::Window *parent = c.forTheList ? &listWindow() : _window.get();
        // The dialog is the newest window shown (the file list opened first).
        shown.erase(std::remove(shown.begin(), shown.end(), parent), shown.end());
        ASSERT_EQ(1u, shown.size()) << "one dialog";
        // The window is raised again, as a second instance of the program
        // or the desktop raises it.
        _controller->presentWindow();
        ShellTestSupport::PumpPending();
        expectAboveAndClickable(*_window, *parent, *shown.front(), c.button);
        // What a failed case left standing goes before the next.
        for (Gtk::Window *left : shownWindowsBut(before)) left->hide();
        document()->setModified(false);
        advance(0.2);
        ShellTestSupport::PumpPending();
    }
    EXPECT_TRUE(Misc::isExistFile(saved.c_str())) << "no click deleted or saved anything";
}
