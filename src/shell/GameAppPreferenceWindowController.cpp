/*
 * Shows the render flags and the display quality in a separate window and stores them when OK is
 * pressed. The constructor builds the widgets and windowDidLoad then loads the engine's current
 * values and attaches the check box actions. OK gathers the states into GameAppPreferences, saves
 * them and hides the window; Cancel just hides it. Both act directly in the button's callback, and
 * the window object stays alive for another showing.
 */
#include "shell/GameAppPreferenceWindowController.h"

#include "shell/CNSButton.h"
#include "shell/CNSSlider.h"
#include "shell/GameAppPreferences.h"
#include "shell/ShellText.h"

#include "game/facade/GameAppIF.h"

namespace {

struct WindowCheckBoxEntry {
    // Must be at least 0 and below kRenderFlagCount, because doOk indexes its array with it
    // unchecked. The table uses 0 to 7.
    int tag;
    const char *title;
};
const WindowCheckBoxEntry kWindowCheckBoxes[] = {
    {0, ShellText::Key("Shadows")}, {1, ShellText::Key("Physics")}, {2, ShellText::Key("Debug textures")}, {3, ShellText::Key("Deferred rendering")},
    {4, ShellText::Key("Ambient occlusion")}, {5, ShellText::Key("Diffuse")}, {6, ShellText::Key("Albedo")}, {7, ShellText::Key("Depth of field")},
};

} // namespace

GameAppPreferenceWindowController::GameAppPreferenceWindowController()
    : _window(std::make_unique<Gtk::Window>()), _content(std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6)),
      checkBoxBaseView_(std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0)),
      _buttons(std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6)),
      displayQualitySlider_(std::make_unique<CNSSlider>(0, 3)) {
    _window->set_title(ShellText::Localized("Preferences"));
    _content->set_border_width(12);
    for (const WindowCheckBoxEntry &entry : kWindowCheckBoxes) {
        auto box = std::make_unique<CNSButton>(entry.title, CNSButton::kCheckBox);
        box->setTag(entry.tag);
        checkBoxBaseView_->pack_start(box->widget(), Gtk::PACK_SHRINK);
        _checkBoxes.push_back(std::move(box));
    }
    _content->pack_start(*checkBoxBaseView_, Gtk::PACK_SHRINK);
    _content->pack_start(displayQualitySlider_->widget(), Gtk::PACK_SHRINK);
    _okButton = std::make_unique<CNSButton>(ShellText::Key("OK"));
    _cancelButton = std::make_unique<CNSButton>(ShellText::Key("Cancel"));
    // Packed from the right: OK at the edge, Cancel to its left.
    _buttons->pack_end(_okButton->widget(), Gtk::PACK_SHRINK);
    _buttons->pack_end(_cancelButton->widget(), Gtk::PACK_SHRINK);
    _content->pack_end(*_buttons, Gtk::PACK_SHRINK);
    _okButton->setAction([this](CNSButton &) { doOk(); });
    _cancelButton->setAction([this](CNSButton &) { doCancel(); });
    _window->add(*_content);
    // Called on the content and not the window, so the window stays hidden until something shows
    // it.
    _content->show_all();
}

GameAppPreferenceWindowController::~GameAppPreferenceWindowController() = default;

// Gives null when no box has the tag.
CNSButton *GameAppPreferenceWindowController::checkBox(int tag) {
    for (auto &box : _checkBoxes)
        if (box->tag() == tag) return box.get();
    return nullptr;
}

void GameAppPreferenceWindowController::windowDidLoad() {
    displayQualitySlider_->setDoubleValue(static_cast<double>(GameAppIF::appGetDisplayQuality()));
    bool box3 = false;
    for (auto &box : _checkBoxes) {
        box->setState(GameAppIF::appIsRenderFlag(static_cast<GLES2RenderFlag>(box->tag())));
        box->setAction([this](CNSButton &b) { checkboxAction(b); });
        if (box->tag() == GameAppPreferences::flagTag(GLES2RenderFlag::kDeferred)) box3 = box->state();
    }
    // The deferred box's loaded state decides which other boxes start enabled, so this follows the
    // loop.
    updateCheckbox(box3);
}

// Other boxes need no action on a click, since doOk reads their states when it runs.
void GameAppPreferenceWindowController::checkboxAction(CNSButton &sender) {
    if (sender.tag() == GameAppPreferences::flagTag(GLES2RenderFlag::kDeferred)) updateCheckbox(sender.state());
}

void GameAppPreferenceWindowController::updateCheckbox(bool enabled) {
    for (auto &box : _checkBoxes) {
        const int tag = box->tag();
        // Deferred shading governs the flags that need it, up to depth of field.
        if (tag >= GameAppPreferences::flagTag(GLES2RenderFlag::kSSAO) && tag <= GameAppPreferences::flagTag(GLES2RenderFlag::kDepthOfField)) box->setEnabled(enabled);
        // Comes after the range test, so these two end up disabled whatever that test set. Their
        // loaded states are still stored by doOk.
        if (tag == GameAppPreferences::flagTag(GLES2RenderFlag::kPhysics) || tag == GameAppPreferences::flagTag(GLES2RenderFlag::kDebugViews)) box->setEnabled(false);
    }
}

void GameAppPreferenceWindowController::doOk() {
    // Cleared first, so flags without a check box in this window are stored as off.
    bool flags[GameAppPreferences::kRenderFlagCount] = {};
    for (auto &box : _checkBoxes) flags[box->tag()] = box->state();
    GameAppPreferences *preferences = GameAppPreferences::getInstance();
    for (int i = 0; i < GameAppPreferences::kRenderFlagCount; ++i) preferences->setRenderDebugTypeFlg(i, flags[i]);
    // The fraction is dropped, so a slider at 1.9 stores quality 1.
    preferences->setDisplayQuality(static_cast<int64_t>(displayQualitySlider_->doubleValue()));
    preferences->savePreferences();
    preferences->setGameAppIF();
    _window->hide();
}

// Edited boxes are not put back here; windowDidLoad is what reads the engine's values again.
void GameAppPreferenceWindowController::doCancel() { _window->hide(); }
