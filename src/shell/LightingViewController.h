// The lighting panel of the play area: five sliders for the main light's
// position across, height, position along, brightness and ambient light,
// each a ratio 0 .. 1 of the engine's light parameter of its tag.
#pragma once

#include "shell/GameAppPreferencePanelViewController.h"

#include <memory>
#include <vector>

namespace Gtk {
class Widget;
}
class CNSSlider;
class CNSView;

class LightingViewController {
public:
    using AlignRect = GameAppPreferencePanelViewController::AlignRect;
    static constexpr int kParameterCount = 5;

    LightingViewController();
    ~LightingViewController();
    LightingViewController(const LightingViewController &) = delete;
    LightingViewController &operator=(const LightingViewController &) = delete;

    // Registers the builder of the nib "LightingViewController".
    static void registerNib();

    Gtk::Widget &view();
    CNSView &panel() { return *_panel; }
    void viewDidLoad();
    // Shows or hides the panel (moved to the asked edges of its parent),
    // puts the sliders at the engine's values and switches the light marker.
    void showView(bool show, const AlignRect *alignment);
    bool isVisibleView();
    void updateSliderValue();
    void sliderValueChanged(CNSSlider &sender);
    // The slider of a tag 0 .. 4, or null.
    CNSSlider *sliderWithTag(int tag);

private:
    std::unique_ptr<CNSView> _panel;
    std::vector<std::unique_ptr<CNSSlider>> _sliders;
    std::vector<std::unique_ptr<Gtk::Widget>> _decoration;
};
