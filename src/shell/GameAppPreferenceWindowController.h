// A window with the preference panel's check boxes and quality slider.
#pragma once

#include <memory>
#include <vector>

namespace Gtk {
class Window;
class Box;
}
class CNSButton;
class CNSSlider;

class GameAppPreferenceWindowController {
public:
    GameAppPreferenceWindowController();
    // Defined out of line because the unique_ptr members hold types that are only declared in this
    // header; deleting them needs the complete types.
    ~GameAppPreferenceWindowController();
    GameAppPreferenceWindowController(const GameAppPreferenceWindowController &) = delete;
    GameAppPreferenceWindowController &operator=(const GameAppPreferenceWindowController &) = delete;

    Gtk::Window &window() { return *_window; }
    void windowDidLoad();
    void checkboxAction(CNSButton &sender);
    void updateCheckbox(bool enabled);
    void doOk();
    void doCancel();
    // Dereferences the pointer without a check, so the slider must have been created before the
    // first call.
    CNSSlider &displayQualitySlider() { return *displayQualitySlider_; }
    Gtk::Box &checkBoxBaseView() { return *checkBoxBaseView_; }
    CNSButton *checkBox(int tag);

private:
    // Declared first and so destroyed last: the buttons, check boxes, slider and boxes below go
    // before the window.
    std::unique_ptr<Gtk::Window> _window;
    std::unique_ptr<Gtk::Box> _content, checkBoxBaseView_, _buttons;
    std::unique_ptr<CNSSlider> displayQualitySlider_;
    std::vector<std::unique_ptr<CNSButton>> _checkBoxes;
    std::unique_ptr<CNSButton> _okButton, _cancelButton;
};
