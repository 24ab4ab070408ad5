// What the alert tests read of the X server: where a window stands in its
// stacking order, and a click through it on a dialog's button.
#pragma once

#include "shell/ShellTestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace alertstacking {

inline Display *xDisplayOf(Gtk::Window &window) { return gdk_x11_display_get_xdisplay(window.get_display()->gobj()); }

// The window's place in the X server's stacking order of the screen's
// top-level windows, 0 the lowest; -1 when it is not among them.
inline int stackPlace(Gtk::Window &window) {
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
template <class T> inline T *widgetIn(Gtk::Widget &root, const std::function<bool(T &)> &accept) {
    if (auto *widget = dynamic_cast<T *>(&root); widget && widget->is_visible() && accept(*widget)) return widget;
    if (auto *container = dynamic_cast<Gtk::Container *>(&root))
        for (Gtk::Widget *child : container->get_children())
            if (T *found = widgetIn<T>(*child, accept)) return found;
    return nullptr;
}

// The button whose label reads `label` (mnemonic marks aside).
inline Gtk::Button *buttonIn(Gtk::Widget &root, const std::string &label) {
    return widgetIn<Gtk::Button>(root, [&](Gtk::Button &button) {
        std::string text = button.get_label();
        text.erase(std::remove(text.begin(), text.end(), '_'), text.end());
        return text == label;
    });
}

// The shown top-level windows other than those given.
inline std::vector<Gtk::Window *> shownWindowsBut(const std::vector<Gtk::Window *> &known) {
    std::vector<Gtk::Window *> found;
    for (Gtk::Window *window : Gtk::Window::list_toplevels())
        if (window->get_visible() && std::find(known.begin(), known.end(), window) == known.end())
            found.push_back(window);
    return found;
}

// A click through the X server, as the pointer makes it, at the button's
// middle; true once its dialog has gone (the shell may free it at once).
inline bool clickThroughX(Gtk::Window &dialog, Gtk::Button &button) {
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
inline void expectAboveAndClickable(Gtk::Window &main, Gtk::Window &parent, Gtk::Window &dialog,
                                    const std::string &button) {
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

} // namespace alertstacking
