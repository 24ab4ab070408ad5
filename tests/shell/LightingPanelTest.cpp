// The lighting panel: the light marker follows the panel, showing it puts
// the sliders at the engine's values, and a slider sets its parameter.
#include "shell/ShellFacadeFixture.h"

#include "shell/CNSSlider.h"
#include "shell/CNSView.h"
#include "shell/LightingViewController.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

class Lighting : public ShellFacadeTest {};

TEST_F(Lighting, PanelShowsTheMarkerAndFollowsTheEngine) {
    // The parent's width of 600 is what the right-aligned position is checked against further
    // down.
    Gtk::Fixed parent;
    parent.set_size_request(600, 400);
    LightingViewController lighting;
    lighting.viewDidLoad();
    parent.put(lighting.view(), 0, 0);
    EXPECT_FALSE(GameAppIF::appIsRenderFlag(GLES2RenderFlag::kLightingPanel));

    // The values all differ, so a slider tied to the wrong parameter would show.
    const float values[LightingViewController::kParameterCount] = {0.25f, 0.6f, 0.75f, 0.4f, 0.2f};
    // Set while the panel is still hidden: showing it has to fetch them from the engine.
    for (int k = 0; k < LightingViewController::kParameterCount; ++k) GameAppIF::appSetLightParameter(k, values[k]);
    frameAfter(0.02);
    LightingViewController::AlignRect topRight;
    topRight.top = 1;
    topRight.right = 1;
    lighting.showView(true, &topRight);
    frameAfter(0.02);
    EXPECT_TRUE(lighting.isVisibleView());
    EXPECT_TRUE(GameAppIF::appIsRenderFlag(GLES2RenderFlag::kLightingPanel)) << "shown: the light marker is on";
    EXPECT_EQ(600 - lighting.panel().frameWidth(), lighting.panel().frameX());
    EXPECT_EQ(0, lighting.panel().frameY());
    for (int k = 0; k < LightingViewController::kParameterCount; ++k) {
        CNSSlider *slider = lighting.sliderWithTag(k);
        ASSERT_NE(nullptr, slider);
        // Scales the engine's 0 to 1 onto the slider's own range: on a slider from 0 to 100, 0.25
        // would be expected at 25. The tolerance is a thousandth of that range.
        const double expected = slider->minValue() + (slider->maxValue() - slider->minValue()) * values[k];
        EXPECT_NEAR(expected, slider->doubleValue(), 1e-3 * (slider->maxValue() - slider->minValue())) << k;
    }

    // Each slider at its maximum sets its parameter to 1.
    for (int k = 0; k < LightingViewController::kParameterCount; ++k) {
        CNSSlider *slider = lighting.sliderWithTag(k);
        // Goes through the GTK range so that its value-changed signal fires as it would for a
        // player. The signal needs a real change, and the highest starting value is 0.75, below
        // the maximum.
        gtk_range_set_value(GTK_RANGE(slider->widget().gobj()), slider->maxValue());
        frameAfter(0.02);
        EXPECT_NEAR(1.0, GameAppIF::appGetLightParameter(k), 1e-4) << k;
    }

    lighting.showView(false, nullptr);
    frameAfter(0.02);
    EXPECT_FALSE(lighting.isVisibleView());
    EXPECT_FALSE(GameAppIF::appIsRenderFlag(GLES2RenderFlag::kLightingPanel)) << "hidden: the light marker is off";
    // Takes the view out of the parent before either of them is destroyed.
    parent.remove(lighting.view());
}
