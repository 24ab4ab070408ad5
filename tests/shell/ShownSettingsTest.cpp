// What the window shows of the player's settings, clicked through the X
// server: the terrain sliders stand where the brush is, the preference panel
// goes on OK and on Cancel, and the file list's chosen segment stands out.
#include "shell/ControllerTestFixture.h"

#include "shell/AppFileViewWindowController.h"
#include "shell/CNSButton.h"
#include "shell/CNSSegmentedControl.h"
#include "shell/CNSSlider.h"
#include "shell/GameAppPreferencePanelViewController.h"
#include "shell/ShellWindowFixture.h"

#include "game/facade/GameAppIF.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace shown_settings_test {

namespace {

class ShownSettings : public ControllerTest {
protected:
    // A click of button 1 in the middle of a button, handed to GTK as the
    // pointer's press and release on the button's own input window (other
    // windows on the screen cannot take it).
    static void click(Gtk::Widget &widget) {
        auto *button = dynamic_cast<Gtk::Button *>(&widget);
        ASSERT_NE(nullptr, button);
        GdkWindow *input = gtk_button_get_event_window(button->gobj());
        ASSERT_NE(nullptr, input);
        const double x = widget.get_allocated_width() / 2.0, y = widget.get_allocated_height() / 2.0;
        ShellTestSupport::SendButton(input, GDK_BUTTON_PRESS, x, y);
        ShellTestSupport::SendButton(input, GDK_BUTTON_RELEASE, x, y);
    }

    // What X shows of a window, RGB rows from the top, also written to the
    // test output folder.
    static std::vector<uint8_t> grab(Gtk::Window &window, const std::string &name, int &width, int &height) {
        GdkWindow *gdkWindow = window.get_window()->gobj();
        Display *x = gdk_x11_display_get_xdisplay(gdk_window_get_display(gdkWindow));
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(x, gdk_x11_window_get_xid(gdkWindow), &attributes)) return {};
        XImage *image = XGetImage(x, gdk_x11_window_get_xid(gdkWindow), 0, 0, attributes.width, attributes.height,
                                  AllPlanes, ZPixmap);
        if (!image) return {};
        width = attributes.width;
        height = attributes.height;
        std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i) {
                const unsigned long p = XGetPixel(image, i, j);
                uint8_t *o = &rgb[(static_cast<size_t>(j) * width + i) * 3];
                o[0] = (p >> 16) & 0xff;
                o[1] = (p >> 8) & 0xff;
                o[2] = p & 0xff;
            }
        XDestroyImage(image);
        WriteTestPng(name, rgb, width, height);
        return rgb;
    }

    // Waits until the window has drawn itself again.
    static void redrawn(Gtk::Window &window) {
        int draws = 0;
        sigc::connection counting =
            window.signal_draw().connect([&](const Cairo::RefPtr<Cairo::Context> &) { return ++draws, false; }, true);
        window.queue_draw();
        ShellTestSupport::PumpUntil([&] { return draws > 0; });
        counting.disconnect();
        ShellTestSupport::PumpPending();
        gdk_display_sync(window.get_display()->gobj());
    }

    // The shown button with that label in a widget tree, or null.
    static Gtk::Widget *findButton(Gtk::Widget &root, const std::string &label) {
        if (auto *button = dynamic_cast<Gtk::Button *>(&root);
            button && button->get_label() == label && button->is_visible())
            return button;
        if (auto *container = dynamic_cast<Gtk::Container *>(&root))
            for (Gtk::Widget *child : container->get_children())
                if (Gtk::Widget *found = findButton(*child, label)) return found;
        return nullptr;
    }
};

// Where a slider's knob stands, 0 at its left end and 1 at its right.
double knob(const CNSSlider &slider) {
    return (slider.doubleValue() - slider.minValue()) / (slider.maxValue() - slider.minValue());
}

// The mean colour of a widget's inside (3 pixels in from its edges) in a
// picture of its window.
struct Colour {
    double r = 0, g = 0, b = 0;
};
Colour meanColour(const std::vector<uint8_t> &rgb, int width, Gtk::Widget &widget) {
    int x0 = 0, y0 = 0;
    widget.translate_coordinates(*widget.get_toplevel(), 0, 0, x0, y0);
    Colour sum;
    int count = 0;
    for (int y = y0 + 3; y < y0 + widget.get_allocated_height() - 3; ++y)
        for (int x = x0 + 3; x < x0 + widget.get_allocated_width() - 3; ++x) {
            const uint8_t *p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            sum.r += p[0];
            sum.g += p[1];
            sum.b += p[2];
            ++count;
        }
    if (count > 0) sum = {sum.r / count, sum.g / count, sum.b / count};
    return sum;
}
// The mean of the three channels' differences.
double difference(const Colour &a, const Colour &b) {
    return (std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b)) / 3.0;
}

} // namespace

// The brush is mid-sized in each new terrain (15.5 in 1 .. 30, 5.5/255 in
// 1/255 .. 10/255: both halfway): the sliders show it when the tab opens,
// keep what the player set, and show the next layout's brush again.
TEST_F(ShownSettings, TerrainSlidersStandWhereTheBrushIs) {
    editArea();
    if (!GameAppIF::appGetVTFTerrainNode()) GTEST_SKIP() << "no editable terrain on this GL";
    const GameAppWindowController::Outlets &o = _controller->outlets();
    CNSSlider &brush = *o.editTerrainBrushSlider, &step = *o.editTerrainHeightStepSlider;
    auto terrainTab = [&] {
        _controller->perform(&GameAppWindowController::doEditTab, ActionSender::segment(0));
        advance(0.1);
        Gtk::Widget *tab = findButton(o.editTabSegment->widget(), "Terrain");
        ASSERT_NE(nullptr, tab);
        click(*tab);
        ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return o.editTabTerrainView->get_visible(); }));
        advance(0.1);
    };
    struct Case {
        const char *name;
        std::function<void()> before;
        double brushKnob, stepKnob;
        float radius, heightStep;
    };
    const Case cases[] = {
        {"first opened", [] {}, 0.5, 0.5, 15.5f, 5.5f / 255.0f},
        {"moved by the player, back from play",
         [&] {
             gtk_range_set_value(GTK_RANGE(brush.widget().gobj()),
                                 brush.minValue() + 0.8 * (brush.maxValue() - brush.minValue()));
             gtk_range_set_value(GTK_RANGE(step.widget().gobj()),
                                 step.minValue() + 0.25 * (step.maxValue() - step.minValue()));
             advance(0.1);
             playArea();
             advance(0.1);
             editArea();
         },
         0.8, 0.25, 24.2f, 3.25f / 255.0f},
        {"another layout",
         [&] {
             _controller->perform("doNewFile");
             // Asked about the layout shown (after the program's other
             // tests it may read as changed), the player discards it.
             if (alert()) {
                 ASSERT_NO_FATAL_FAILURE(answer(1));
             }
             advance(0.6);
         },
         0.5, 0.5, 15.5f, 5.5f / 255.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        ASSERT_NO_FATAL_FAILURE(terrainTab());
        EXPECT_NEAR(c.radius, GameAppIF::appGetEditTerrainBrushRadius(), 1e-4);
        EXPECT_NEAR(c.heightStep, GameAppIF::appGetEditTerrainHeightStep(), 1e-6);
        EXPECT_NEAR(c.brushKnob, knob(brush), 1e-3) << "Brush size";
        EXPECT_NEAR(c.stepKnob, knob(step), 1e-3) << "Height step";
    }
    int width = 0, height = 0;
    redrawn(*_window);
    grab(*_window, "ShownSettings_TerrainSliders.png", width, height);
}

// OK keeps what was chosen and leaves the panel open for more choices;
// Cancel drops it and the panel goes. Either way the panel then shows what
// the engine has.
TEST_F(ShownSettings, PreferencePanelKeepsOnOkAndDropsOnCancel) {
    playArea();
    struct Case {
        const char *name, *button;
        bool kept, staysOpen;
    };
    const Case cases[] = {{"OK", "OK", true, true}, {"Cancel", "Cancel", false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _controller->perform("doPreference");
        advance(0.1);
        GameAppPreferencePanelViewController *panel = _controller->preferencePanel();
        ASSERT_TRUE(panel && panel->isVisibleView());
        ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return panel->view().get_mapped(); }));
        CNSButton *shadows = panel->findCheckboxByTag(0);
        ASSERT_NE(nullptr, shadows);
        const bool before = GameAppIF::appIsRenderFlag(GLES2RenderFlag::kShadows);
        ASSERT_EQ(before, shadows->state());
        click(shadows->widget());
        ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return shadows->state() != before; }));
        int width = 0, height = 0;
        redrawn(*_window);
        grab(*_window, std::string("ShownSettings_Preferences_") + c.name + "_before.png", width, height);

        Gtk::Widget *button = findButton(panel->view(), c.button);
        ASSERT_NE(nullptr, button);
        click(*button);
        // OK's choice reaches the stored preferences; Cancel's the panel.
        ASSERT_TRUE(ShellTestSupport::PumpUntil([&] {
            return c.kept ? GameAppPreferences::getInstance()->getRenderDebugTypeFlg(0) != before
                          : !panel->isVisibleView();
        }));
        ShellTestSupport::PumpPending();
        advance(0.1);
        EXPECT_EQ(c.staysOpen, panel->isVisibleView());
        EXPECT_EQ(c.kept ? !before : before, GameAppIF::appIsRenderFlag(GLES2RenderFlag::kShadows));
        redrawn(*_window);
        grab(*_window, std::string("ShownSettings_Preferences_") + c.name + "_after.png", width, height);

        if (!c.staysOpen) {
            _controller->perform("doPreference");
            advance(0.1);
        }
        EXPECT_EQ(GameAppIF::appIsRenderFlag(GLES2RenderFlag::kShadows), shadows->state()) << "shown again";
        _controller->perform("doPreference");
        advance(0.1);
        ASSERT_FALSE(panel->isVisibleView());
    }
}

// The list's chosen segment stands out from the other: it differs from it
// by more than the theme's shading of a pressed button, and from the
// window's own background by more than the other does. A click on the other
// segment moves it there with the list.
TEST_F(ShownSettings, FileListShowsWhichListIsShown) {
    // The list opens centred over the window: all of it on the screen.
    _window->move(300, 100);
    ShellTestSupport::PumpUntil([&] {
        int x = 0, y = 0;
        _window->get_window()->get_origin(x, y);
        return x >= 300;
    });
    _controller->perform("doOpenFile");
    if (alert()) {
        ASSERT_NO_FATAL_FAILURE(answer(1)); // the layout shown is discarded
    }
    AppFileViewWindowController *list = _controller->fileListWindow();
    ASSERT_TRUE(list && list->window().get_visible());
    ASSERT_TRUE(ShellTestSupport::PumpUntil([&] {
        int x = -1, y = -1;
        if (list->window().get_mapped()) list->window().get_window()->get_origin(x, y);
        return x >= 0 && y >= 0;
    }));
    CNSSegmentedControl &segments = list->segmentButton();
    ASSERT_EQ(1, segments.selectedSegment());
    Gtk::Widget *buttons[] = {findButton(segments.widget(), "Samples"), findButton(segments.widget(), "Documents")};
    ASSERT_TRUE(buttons[0] && buttons[1]);
    const std::string samples = GameAppIF::appGetSampleDirPath();
    struct Case {
        const char *name;
        int segment;
        std::string folder;
    };
    const Case cases[] = {{"Documents", 1, Platform::DocumentsFolder()}, {"Samples", 0, samples}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (segments.selectedSegment() != c.segment) {
            click(*buttons[c.segment]);
            ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return list->directory() == c.folder; }));
        }
        EXPECT_EQ(c.segment, segments.selectedSegment());
        // The pointer leaves the segments: no hover shading in the picture.
        Display *x = gdk_x11_display_get_xdisplay(list->window().get_display()->gobj());
        int ox = 0, oy = 0;
        list->window().get_window()->get_origin(ox, oy);
        XTestFakeMotionEvent(x, -1, ox + 2, oy + list->window().get_allocated_height() - 2, CurrentTime);
        XSync(x, False);
        ShellTestSupport::PumpPending();
        redrawn(list->window());
        int width = 0, height = 0;
        const std::vector<uint8_t> rgb =
            grab(list->window(), std::string("ShownSettings_FileList_") + c.name + ".png", width, height);
        ASSERT_FALSE(rgb.empty());
        const Colour chosen = meanColour(rgb, width, *buttons[c.segment]);
        const Colour other = meanColour(rgb, width, *buttons[1 - c.segment]);
        const uint8_t *corner = &rgb[(static_cast<size_t>(3) * width + 3) * 3];
        const Colour window{static_cast<double>(corner[0]), static_cast<double>(corner[1]),
                            static_cast<double>(corner[2])};
        EXPECT_GT(difference(chosen, other), 50.0)
            << "chosen (" << chosen.r << ", " << chosen.g << ", " << chosen.b << "), other (" << other.r << ", "
            << other.g << ", " << other.b << ")";
        EXPECT_GT(difference(chosen, window), difference(other, window) + 30.0)
            << "window (" << window.r << ", " << window.g << ", " << window.b << ")";
    }
    list->window().hide();
}

} // namespace shown_settings_test
