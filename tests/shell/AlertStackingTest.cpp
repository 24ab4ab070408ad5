// Every alert and dialog the shell shows for the main window is transient
// for it (or for the file list it belongs to) and stands above it in the X
// server's stacking order, also after the window is raised again as a second
// instance raises it; the player's click on its button reaches it. The X
// server of these tests runs no window manager, as the player's did.
#include "shell/ControllerTestFixture.h"

#include "shell/AppFileViewWindowController.h"
#include "shell/CNSButton.h"
#include "shell/GameAppDelegate.h"
#include "shell/GameAppGLLayerView.h"
#include "shell/Misc.h"

#include "core/CFileUtil.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>

namespace {

Display *xDisplayOf(Gtk::Window &window) { return gdk_x11_display_get_xdisplay(window.get_display()->gobj()); }

// The window's place in the X server's stacking order of the screen's
// top-level windows, 0 the lowest; -1 when it is not among them.
int stackPlace(Gtk::Window &window) {
    if (!window.get_window()) return -1;
    Display *display = xDisplayOf(window);
    const ::Window id = gdk_x11_window_get_xid(window.get_window()->gobj());
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    int place = -1;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i)
            if (children[i] == id) place = static_cast<int>(i);
        XFree(children);
    }
    return place;
}

// The first visible widget of the kind in the tree that the test accepts.
template <class T> T *widgetIn(Gtk::Widget &root, const std::function<bool(T &)> &accept) {
    if (auto *widget = dynamic_cast<T *>(&root); widget && widget->is_visible() && accept(*widget)) return widget;
    if (auto *container = dynamic_cast<Gtk::Container *>(&root))
        for (Gtk::Widget *child : container->get_children())
            if (T *found = widgetIn<T>(*child, accept)) return found;
    return nullptr;
}

// The button whose label reads `label` (mnemonic marks aside).
Gtk::Button *buttonIn(Gtk::Widget &root, const std::string &label) {
    return widgetIn<Gtk::Button>(root, [&](Gtk::Button &button) {
        std::string text = button.get_label();
        text.erase(std::remove(text.begin(), text.end(), '_'), text.end());
        return text == label;
    });
}

// The shown top-level windows other than those given.
std::vector<Gtk::Window *> shownWindowsBut(const std::vector<Gtk::Window *> &known) {
    std::vector<Gtk::Window *> found;
    for (Gtk::Window *window : Gtk::Window::list_toplevels())
        if (window->get_visible() && std::find(known.begin(), known.end(), window) == known.end())
            found.push_back(window);
    return found;
}

// A click through the X server, as the pointer makes it, at the button's
// middle; true once its dialog has gone (the shell may free it at once).
bool clickThroughX(Gtk::Window &dialog, Gtk::Button &button) {
    int x = 0, y = 0, ox = 0, oy = 0;
    button.translate_coordinates(dialog, button.get_allocated_width() / 2, button.get_allocated_height() / 2, x, y);
    dialog.get_window()->get_origin(ox, oy);
    Display *display = xDisplayOf(dialog);
    auto hidden = std::make_shared<bool>(false);
    dialog.signal_hide().connect([hidden] { *hidden = true; });
    XTestFakeMotionEvent(display, -1, ox + x, oy + y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    return ShellTestSupport::PumpUntil([hidden] { return *hidden; });
}

// Checks the dialog shown for `parent` above the main window and clicks its button.
void expectAboveAndClickable(Gtk::Window &main, Gtk::Window &parent, Gtk::Window &dialog, const std::string &button) {
    EXPECT_EQ(&parent, dialog.get_transient_for());
    ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return dialog.get_mapped() && main.get_mapped(); }));
    XSync(xDisplayOf(main), False);
    ShellTestSupport::PumpPending();
    const int dialogPlace = stackPlace(dialog), mainPlace = stackPlace(main), parentPlace = stackPlace(parent);
    ASSERT_GE(mainPlace, 0);
    // A dialog under the window would hold every click of the player's.
    ASSERT_GT(dialogPlace, mainPlace) << "above the main window";
    ASSERT_GE(dialogPlace, parentPlace) << "above the window it was shown for";
    Gtk::Button *target = buttonIn(dialog, button);
    ASSERT_NE(nullptr, target) << button;
    EXPECT_TRUE(clickThroughX(dialog, *target)) << "the click reaches it";
}

} // namespace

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

// The program as a second instance reaches it: the files handed over, then
// the window raised. The alert that names a file it cannot open stays above.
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
