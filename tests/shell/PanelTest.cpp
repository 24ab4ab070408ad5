// The preference panel: which controls are enabled, what OK stores, what
// Cancel keeps, and where a shown panel is placed.
#include "shell/ShellTestSupport.h"

#include "shell/CNSButton.h"
#include "shell/CNSSlider.h"
#include "shell/CNSView.h"
#include "shell/GameAppPreferencePanelViewController.h"
#include "shell/GameAppPreferenceWindowController.h"
#include "shell/GameAppPreferences.h"

#include "render/GLES2DOFFilter.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>

// Drives the preference panel and its window twin through real GTK widgets and checks what each
// action leaves behind. Each test builds its own controller, sets or clicks controls by tag, then
// reads the widgets, the shared preferences or the depth-of-field filter. The tests that press OK
// first point XDG_CONFIG_HOME at a scratch folder. The preferences instance and the filter's
// parameters are reached statically and outlive a controller, so what one test changes there can
// reach the next.
TEST(Panel, CheckBoxThreeGovernsTheEffects) {
    struct Case {
        const char *name;
        bool three, seven;
        bool effects, sliders;
    };
    const Case cases[] = {
        {"3 off, 7 on", false, true, false, false},
        {"3 on, 7 off", true, false, true, false},
        {"3 on, 7 on", true, true, true, true},
        {"3 off, 7 off", false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GameAppPreferencePanelViewController panel;
        panel.viewDidLoad();
        CNSButton *three = panel.findCheckboxByTag(3), *seven = panel.findCheckboxByTag(7);
        ASSERT_NE(nullptr, three);
        ASSERT_NE(nullptr, seven);
        // 7 gets its state before 3 is clicked, because the checks below follow directly on that
        // click. For "3 on, 7 off", 3 is set off and clicked on: boxes 4 to 8 become enabled while
        // the sliders stay disabled.
        seven->setState(c.seven);
        three->setState(!c.three);
        three->performClick(); // the user's click turns it to the case's state
        ASSERT_EQ(c.three, three->state());
        // The range takes in 7 itself, so with 3 off box 7 is disabled even when ticked.
        for (int tag = 4; tag <= 8; ++tag) EXPECT_EQ(c.effects, panel.findCheckboxByTag(tag)->isEnabled()) << tag;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(c.sliders, panel.dofSlider(k)->isEnabled()) << "slider " << k;
        // Boxes 1, 2, 0 and 10 are expected the same in all four cases: 3 has no say over them.
        EXPECT_FALSE(panel.findCheckboxByTag(1)->isEnabled());
        EXPECT_FALSE(panel.findCheckboxByTag(2)->isEnabled());
        EXPECT_TRUE(panel.findCheckboxByTag(0)->isEnabled());
        EXPECT_TRUE(panel.findCheckboxByTag(10)->isEnabled());
        // With 3 off, box 7 is disabled, so there is no click on it to try.
        if (c.three) {
            // With 3 on, clicking 7 switches the sliders with it.
            seven->performClick();
            for (int k = 0; k < 3; ++k) EXPECT_EQ(!c.sliders, panel.dofSlider(k)->isEnabled()) << "slider " << k;
        }
    }
}

TEST(Panel, OkStoresTheTruncatedQualityAndCancelKeepsTheDepthOfField) {
    ScratchFolder folder;
    ScopedEnv config("XDG_CONFIG_HOME", folder.path().c_str());
    GameAppPreferencePanelViewController panel;
    panel.viewDidLoad();
    // 2.7 tells truncation from rounding: 2 is stored, where rounding would give 3.
    panel.displayQualitySlider().setDoubleValue(2.7);
    panel.doOk();
    ShellTestSupport::PumpPending();
    EXPECT_EQ(2, GameAppPreferences::getInstance()->displayQuality());
    std::string text;
    CFileUtil::ReadFileToString(GameAppPreferences::preferencesFilePath().c_str(), text);
    // The closing newline makes 2 the whole value; "2.7" or "20" would not match.
    EXPECT_NE(std::string::npos, text.find("GAMEAPP_PREFKEY_displayQuality=2\n"));

    // The parameter belongs to the filter, not to the panel, so it is kept here and put back at
    // the end.
    const float before = GLES2DOFFilter::GetDofParam(1);
    CNSSlider *slider = panel.dofSlider(1);
    // Boxes 3 and 7 are not clicked in this test, so the slider is enabled directly.
    slider->setEnabled(true);
    gtk_range_set_value(GTK_RANGE(slider->widget().gobj()), 0.8); // as the user drags it
    EXPECT_FLOAT_EQ(0.8f, GLES2DOFFilter::GetDofParam(1));
    // Shown first, so that the hidden state after Cancel is Cancel's doing.
    panel.showView(true, nullptr);
    panel.doCancel();
    ShellTestSupport::PumpPending();
    EXPECT_FALSE(panel.isVisibleView());
    EXPECT_FLOAT_EQ(0.8f, GLES2DOFFilter::GetDofParam(1));
    GLES2DOFFilter::SetDofParam(1, before);
}

TEST(Panel, ShownPanelMovesToTheAskedCorner) {
    Gtk::Fixed parent;
    parent.set_size_request(400, 300);
    GameAppPreferencePanelViewController panel;
    panel.view().set_size_request(100, 50);
    // The start is away from every corner's coordinates, so a panel that stays put fails. The far
    // corners are parent less panel: 400 - 100 = 300 across and 300 - 50 = 250 down.
    parent.put(panel.view(), 37, 41);
    struct Case {
        const char *name;
        int16_t top, left, bottom, right;
        int x, y;
    };
    const Case cases[] = {
        {"top left", 1, 1, 0, 0, 0, 0},
        {"top right", 1, 0, 0, 1, 300, 0},
        {"bottom left", 0, 1, 1, 0, 0, 250},
        {"bottom right", 0, 0, 1, 1, 300, 250},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GameAppPreferencePanelViewController::AlignRect alignment;
        alignment.top = c.top;
        alignment.left = c.left;
        alignment.bottom = c.bottom;
        alignment.right = c.right;
        panel.showView(true, &alignment);
        EXPECT_TRUE(panel.isVisibleView());
        EXPECT_EQ(c.x, panel.panel().frameX());
        EXPECT_EQ(c.y, panel.panel().frameY());
    }
    // No alignment: shown where it was; hidden on request.
    panel.panel().setFrameOrigin(5, 6);
    panel.showView(true, nullptr);
    EXPECT_EQ(5, panel.panel().frameX());
    panel.showView(false, nullptr);
    EXPECT_FALSE(panel.isVisibleView());
    // Taken out while parent and panel both still exist; the panel, declared later, is destroyed
    // first.
    parent.remove(panel.view());
}

TEST(Panel, WindowTwinGovernsFourToSevenAndClosesOnOk) {
    ScratchFolder folder;
    ScopedEnv config("XDG_CONFIG_HOME", folder.path().c_str());
    GameAppPreferenceWindowController twin;
    twin.windowDidLoad();
    twin.window().show();
    CNSButton *three = twin.checkBox(3);
    ASSERT_NE(nullptr, three);
    three->setState(true);
    three->performClick(); // now off
    // The twin is checked for 4 to 7 only, where the panel's range runs to 8.
    for (int tag = 4; tag <= 7; ++tag) EXPECT_FALSE(twin.checkBox(tag)->isEnabled()) << tag;
    EXPECT_FALSE(twin.checkBox(1)->isEnabled());
    EXPECT_TRUE(twin.checkBox(0)->isEnabled());
    three->performClick(); // on again
    for (int tag = 4; tag <= 7; ++tag) EXPECT_TRUE(twin.checkBox(tag)->isEnabled()) << tag;
    twin.displayQualitySlider().setDoubleValue(1.9);
    twin.doOk();
    EXPECT_FALSE(twin.window().get_visible());
    EXPECT_EQ(1, GameAppPreferences::getInstance()->displayQuality());
    // The second click left 3 ticked, and OK stored that.
    EXPECT_TRUE(GameAppPreferences::getInstance()->getRenderDebugTypeFlg(3));
}

TEST(Panel, PanelPicture) {
    GameAppPreferencePanelViewController panel;
    panel.viewDidLoad();
    Gtk::OffscreenWindow window;
    window.add(panel.view());
    panel.view().show();
    window.show();
    // An offscreen window has no picture until it has drawn, so both the pixbuf and a laid-out
    // width are waited for.
    ShellTestSupport::PumpUntil([&] { return window.get_pixbuf() && window.get_allocated_width() >= 240; });
    ShellTestSupport::PumpPending();
    Glib::RefPtr<Gdk::Pixbuf> picture = window.get_pixbuf();
    ASSERT_TRUE(picture);
    std::string path = TINPLATE_TEST_OUTPUT;
    path.append("PreferencePanel.png");
    picture->save(path, "png");
    // The panel's dark fill is darker than the window behind its rounded corner.
    auto grey = [&](int x, int y) {
        // Rows are stepped by the rowstride, which may be longer than width times channels.
        const guint8 *p = picture->get_pixels() + y * picture->get_rowstride() + x * picture->get_n_channels();
        return (p[0] + p[1] + p[2]) / 3;
    };
    EXPECT_LT(grey(picture->get_width() / 2, 3) + 20, grey(0, 0));
    // A box that cannot change looks so: its title is dim beside a live one's.
    auto brightestTitle = [&](int tag) {
        // The check button's child is its title alone, so the tick box's own pixels stay out of
        // the measure.
        auto &check = dynamic_cast<Gtk::Bin &>(panel.findCheckboxByTag(tag)->widget());
        Gtk::Widget &box = *check.get_child(); // the title
        int x0 = 0, y0 = 0;
        box.translate_coordinates(window, 0, 0, x0, y0);
        int brightest = 0;
        // The whole title area is scanned, as the place of the letters is not known; the lightest
        // pixel stands for the text on the dark fill.
        for (int y = y0; y < y0 + box.get_allocated_height(); ++y)
            for (int x = x0; x < x0 + box.get_allocated_width(); ++x) brightest = std::max(brightest, grey(x, y));
        return brightest;
    };
    struct Case {
        int tag;
        bool live;
    };
    for (const Case c : {Case{0, true}, Case{1, false}, Case{2, false}, Case{10, true}}) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(c.live, panel.findCheckboxByTag(c.tag)->isEnabled());
        if (c.live)
            EXPECT_GT(brightestTitle(c.tag), 230);
        else
            EXPECT_LT(brightestTitle(c.tag), 160);
    }
    window.remove();
}
