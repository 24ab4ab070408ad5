// The preference panel beside the 3D view: one check box per render flag, the
// display quality slider and three depth-of-field sliders that act at once;
// OK applies and saves the flags and the quality.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Gtk {
class Widget;
class Box;
}
class CNSButton;
class CNSSlider;
class CNSView;

class GameAppPreferencePanelViewController {
public:
    // Which edges of the parent a shown panel moves to (each field a flag).
    struct AlignRect {
        int16_t top = 0, left = 0, bottom = 0, right = 0;
    };

    GameAppPreferencePanelViewController();
    ~GameAppPreferencePanelViewController();
    GameAppPreferencePanelViewController(const GameAppPreferencePanelViewController &) = delete;
    GameAppPreferencePanelViewController &operator=(const GameAppPreferencePanelViewController &) = delete;

    // Registers the builder of the nib "GameAppPreferencePanelViewController".
    static void registerNib();

    Gtk::Widget &view();
    CNSView &panel() { return *_panel; }
    void viewDidLoad();
    void showView(bool show, const AlignRect *alignment);
    bool isVisibleView();
    // Shows or hides a panel and, when shown with an alignment, moves it to
    // those edges of its parent (the panels of the play area share this).
    static void showPanel(CNSView &panel, bool show, const AlignRect *alignment);

    void checkboxAction(CNSButton &sender);
    void updateCheckbox(bool enabled);
    void updateDofSliderEnabled(bool enabled);
    void updateDofSliderValue();
    void dofSliderValueChanged(CNSSlider &sender);
    CNSButton *findCheckboxByTag(int tag);
    // Both act on the next turn of the main loop.
    void doOk();
    void doCancel();

    CNSSlider &displayQualitySlider() { return *displayQualitySlider_; }
    CNSSlider *dofSlider(int index);

private:
    void applyOk();

    std::unique_ptr<CNSView> _panel;
    std::unique_ptr<CNSSlider> displayQualitySlider_;
    Gtk::Box *checkBoxBaseView = nullptr; // inside the panel, owned by it
    std::vector<std::unique_ptr<CNSButton>> _checkBoxes;
    std::unique_ptr<CNSSlider> dofSlider0, dofSlider1, dofSlider2;
    std::unique_ptr<CNSButton> _okButton, _cancelButton;
    std::vector<std::unique_ptr<Gtk::Widget>> _decoration;
    // Work queued for the main loop runs only while the controller lives.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};
