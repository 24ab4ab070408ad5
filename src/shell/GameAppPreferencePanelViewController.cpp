/*
 * Builds the preference panel, fills it from the engine's current settings and writes the user's
 * choices back. The constructor only makes the widgets, so viewDidLoad has to follow to load their
 * states and attach the check box and depth-of-field actions. Check boxes and the quality slider
 * reach the engine's settings only through OK, by way of GameAppPreferences, while the
 * depth-of-field sliders write to GLES2DOFFilter as they change. OK and Cancel queue their work on
 * the main loop, guarded against the controller being destroyed in between.
 */
#include "shell/GameAppPreferencePanelViewController.h"

#include "shell/CNSButton.h"
#include "shell/CNSSlider.h"
#include "shell/CNSView.h"
#include "shell/GameAppPreferences.h"
#include "shell/Misc.h"
#include "shell/ShellText.h"

#include "game/facade/GameAppIF.h"
#include "render/GLES2DOFFilter.h"

namespace {

// The check boxes of the panel: tag and title.
struct CheckBoxEntry {
    // Doubles as the render flag's number: viewDidLoad casts it to GLES2RenderFlag and applyOk
    // uses it as an array index.
    int tag;
    const char *title;
};
// Tags need not be consecutive: 9 has no box here. Code that wants a certain box looks it up by
// tag, not by position.
const CheckBoxEntry kCheckBoxes[] = {
    {0, ShellText::Key("Shadows")},         {1, ShellText::Key("Physics")},           {2, ShellText::Key("Debug textures")},
    {3, ShellText::Key("Deferred rendering")}, {4, ShellText::Key("Ambient occlusion")}, {5, ShellText::Key("Diffuse")},
    {6, ShellText::Key("Albedo")},          {7, ShellText::Key("Depth of field")},    {8, ShellText::Key("Lights")},
    {10, ShellText::Key("Water reflection")},
};

} // namespace

GameAppPreferencePanelViewController::GameAppPreferencePanelViewController()
    : _panel(std::make_unique<CNSView>(240, 470)) {
    Gtk::Box &content = _panel->content();
    content.set_border_width(10);
    auto title = std::make_unique<Gtk::Label>();
    // The localized text is escaped because a character such as & or < in a translation would
    // break the markup.
    title->set_markup("<span foreground=\"#ffffff\" weight=\"bold\">" +
                      Glib::Markup::escape_text(ShellText::Localized("Preferences")) + "</span>");
    content.pack_start(*title, Gtk::PACK_SHRINK);
    // The box does not own widgets made this way. _decoration keeps them alive as long as the
    // panel needs them.
    _decoration.push_back(std::move(title));

    auto checkBoxes = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    // The plain pointer stays valid when the unique_ptr moves into _decoration below, since the
    // widget itself does not move.
    checkBoxBaseView = checkBoxes.get();
    for (const CheckBoxEntry &entry : kCheckBoxes) {
        auto box = std::make_unique<CNSButton>(entry.title, CNSButton::kCheckBox);
        box->setTag(entry.tag);
        checkBoxBaseView->pack_start(box->widget(), Gtk::PACK_SHRINK);
        _checkBoxes.push_back(std::move(box));
    }
    content.pack_start(*checkBoxes, Gtk::PACK_SHRINK);
    _decoration.push_back(std::move(checkBoxes));

    auto qualityLabel = std::make_unique<Gtk::Label>();
    qualityLabel->set_markup("<span foreground=\"#ffffff\">" +
                             Glib::Markup::escape_text(ShellText::Localized("Display quality")) + "</span>");
    qualityLabel->set_xalign(0);
    content.pack_start(*qualityLabel, Gtk::PACK_SHRINK);
    _decoration.push_back(std::move(qualityLabel));
    // Four tick marks over the range 0 to 3 put one on each whole quality level.
    displayQualitySlider_ = std::make_unique<CNSSlider>(0, 3);
    displayQualitySlider_->setNumberOfTickMarks(4);
    content.pack_start(displayQualitySlider_->widget(), Gtk::PACK_SHRINK);

    auto dofLabel = std::make_unique<Gtk::Label>();
    dofLabel->set_markup("<span foreground=\"#ffffff\">" +
                         Glib::Markup::escape_text(ShellText::Localized("Depth of field")) + "</span>");
    dofLabel->set_xalign(0);
    content.pack_start(*dofLabel, Gtk::PACK_SHRINK);
    _decoration.push_back(std::move(dofLabel));
    // Pointers to the three members let one loop fill them. The tag k later tells
    // dofSliderValueChanged which parameter to set.
    std::unique_ptr<CNSSlider> *sliders[] = {&dofSlider0, &dofSlider1, &dofSlider2};
    for (int k = 0; k < 3; ++k) {
        *sliders[k] = std::make_unique<CNSSlider>(0, 1);
        (*sliders[k])->setTag(k);
        content.pack_start((*sliders[k])->widget(), Gtk::PACK_SHRINK);
    }

    auto buttons = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    _cancelButton = std::make_unique<CNSButton>(ShellText::Key("Cancel"));
    _okButton = std::make_unique<CNSButton>(ShellText::Key("OK"));
    // pack_end fills from the right, so OK, packed first, stands at the right edge with Cancel to
    // its left.
    buttons->pack_end(_okButton->widget(), Gtk::PACK_SHRINK);
    buttons->pack_end(_cancelButton->widget(), Gtk::PACK_SHRINK);
    content.pack_end(*buttons, Gtk::PACK_SHRINK);
    _decoration.push_back(std::move(buttons));
    _okButton->setAction([this](CNSButton &) { doOk(); });
    _cancelButton->setAction([this](CNSButton &) { doCancel(); });
    // The order matters: show_all does nothing on a widget already marked no_show_all. Once
    // marked, a hidden panel is not brought back by a show_all on its parent.
    _panel->widget().show_all();
    _panel->widget().set_no_show_all(true);
}

GameAppPreferencePanelViewController::~GameAppPreferencePanelViewController() = default;

void GameAppPreferencePanelViewController::registerNib() {
    // Each run of the builder makes a new controller, already loaded, and shares its ownership
    // with the returned object.
    Misc::registerNib("GameAppPreferencePanelViewController", [] {
        auto controller = std::make_shared<GameAppPreferencePanelViewController>();
        controller->viewDidLoad();
        return std::vector<Misc::NibObject>{{"GameAppPreferencePanelViewController", controller}};
    });
}

Gtk::Widget &GameAppPreferencePanelViewController::view() { return _panel->widget(); }

// An index outside 0 to 2 gives null; the loops in this class stay within that range and use the
// result unchecked.
CNSSlider *GameAppPreferencePanelViewController::dofSlider(int index) {
    switch (index) {
    case 0: return dofSlider0.get();
    case 1: return dofSlider1.get();
    case 2: return dofSlider2.get();
    default: return nullptr;
    }
}

void GameAppPreferencePanelViewController::viewDidLoad() {
    displayQualitySlider_->setDoubleValue(static_cast<double>(GameAppIF::appGetDisplayQuality()));
    for (int k = 0; k < 3; ++k)
        dofSlider(k)->setAction([this](CNSSlider &slider) { dofSliderValueChanged(slider); });
    // Stays false if no box carries the deferred flag, which then disables the boxes that depend
    // on it.
    bool box3 = false;
    for (auto &box : _checkBoxes) {
        box->setState(GameAppIF::appIsRenderFlag(static_cast<GLES2RenderFlag>(box->tag())));
        box->setTitleColor(1, 1, 1, 1);
        box->setAction([this](CNSButton &b) { checkboxAction(b); });
        if (box->tag() == GameAppPreferences::flagTag(GLES2RenderFlag::kDeferred)) box3 = box->state();
    }
    // Waits until the loop is done, because it also reads the depth-of-field box, whose state must
    // be loaded by then.
    updateCheckbox(box3);
    updateDofSliderValue();
}

void GameAppPreferencePanelViewController::showView(bool show, const AlignRect *alignment) {
    showPanel(*_panel, show, alignment);
}

void GameAppPreferencePanelViewController::showPanel(CNSView &panel, bool show, const AlignRect *alignment) {
    Gtk::Widget &widget = panel.widget();
    widget.set_visible(show);
    if (show) Misc::bringViewToFront(&widget);
    // With no alignment, or one with all four fields 0, the panel keeps its place.
    if (!alignment || (!alignment->top && !alignment->left && !alignment->bottom && !alignment->right)) return;
    Gtk::Widget *parent = widget.get_parent();
    if (!parent) return;
    int parentW = parent->get_allocated_width(), parentH = parent->get_allocated_height();
    // GTK reports a size of 1 by 1 for a widget not yet laid out, so the requested size stands in
    // for it.
    if (parentW <= 1 || parentH <= 1) parent->get_size_request(parentW, parentH);
    // Starting from the present position leaves an axis without a flag unchanged. Left wins over
    // right and top over bottom. A panel of 240 by 470 in a parent of 800 by 600, aligned right
    // and bottom, goes to x 560, y 130.
    int x = panel.frameX(), y = panel.frameY();
    const int w = panel.frameWidth(), h = panel.frameHeight();
    // y grows downwards here: the top edge is y 0.
    if (alignment->left)
        x = 0;
    else if (alignment->right)
        x = parentW - w;
    if (alignment->top)
        y = 0;
    else if (alignment->bottom)
        y = parentH - h;
    panel.setFrameOrigin(x, y);
}

bool GameAppPreferencePanelViewController::isVisibleView() { return view().get_visible(); }

// Only changes which controls can be used; the flags themselves wait for applyOk.
void GameAppPreferencePanelViewController::checkboxAction(CNSButton &sender) {
    if (sender.tag() == GameAppPreferences::flagTag(GLES2RenderFlag::kDepthOfField))
        updateDofSliderEnabled(sender.state());
    else if (sender.tag() == GameAppPreferences::flagTag(GLES2RenderFlag::kDeferred))
        updateCheckbox(sender.state());
}

void GameAppPreferencePanelViewController::updateCheckbox(bool enabled) {
    for (auto &box : _checkBoxes) {
        const int tag = box->tag();
        // Deferred shading governs the flags that need it.
        if (tag >= GameAppPreferences::flagTag(GLES2RenderFlag::kSSAO) && tag <= GameAppPreferences::flagTag(GLES2RenderFlag::kDeferredLighting)) {
            box->setEnabled(enabled);
            // The sliders need both deferred shading and a checked depth-of-field box.
            if (tag == GameAppPreferences::flagTag(GLES2RenderFlag::kDepthOfField)) updateDofSliderEnabled(enabled && box->state());
        } else if (tag == GameAppPreferences::flagTag(GLES2RenderFlag::kPhysics) || tag == GameAppPreferences::flagTag(GLES2RenderFlag::kDebugViews)) {
            // These two boxes cannot be changed here, but applyOk still stores the state they were
            // loaded with.
            box->setEnabled(false);
        }
    }
}

void GameAppPreferencePanelViewController::updateDofSliderEnabled(bool enabled) {
    for (int k = 0; k < 3; ++k) dofSlider(k)->setEnabled(enabled);
}

void GameAppPreferencePanelViewController::updateDofSliderValue() {
    for (int k = 0; k < 3; ++k) dofSlider(k)->setDoubleValue(GLES2DOFFilter::GetDofParam(k));
}

// Takes effect without OK, and doCancel does not take it back.
void GameAppPreferencePanelViewController::dofSliderValueChanged(CNSSlider &sender) {
    GLES2DOFFilter::SetDofParam(sender.tag(), static_cast<float>(sender.doubleValue()));
}

CNSButton *GameAppPreferencePanelViewController::findCheckboxByTag(int tag) {
    for (auto &box : _checkBoxes)
        if (box->tag() == tag) return box.get();
    return nullptr;
}

// The idle callback holds a plain this. The controller owns the only lasting reference to _alive,
// so if it is destroyed before the callback runs, lock() gives null and this is not touched.
void GameAppPreferencePanelViewController::doOk() {
    std::weak_ptr<int> alive = _alive;
    Glib::signal_idle().connect_once([this, alive] {
        if (alive.lock()) applyOk();
    });
}

void GameAppPreferencePanelViewController::applyOk() {
    // Starts all false, so a flag without a check box is stored as off.
    bool flags[GameAppPreferences::kRenderFlagCount] = {};
    for (auto &box : _checkBoxes)
        if (box->tag() >= 0 && box->tag() < GameAppPreferences::kRenderFlagCount) flags[box->tag()] = box->state();
    // The cast cuts off the fraction: a slider at 2.7 gives quality 2.
    const int64_t quality = static_cast<int64_t>(displayQualitySlider_->doubleValue());
    GameAppPreferences *preferences = GameAppPreferences::getInstance();
    // All flags and the quality are set before the save, so it covers the complete new set.
    for (int i = 0; i < GameAppPreferences::kRenderFlagCount; ++i) preferences->setRenderDebugTypeFlg(i, flags[i]);
    preferences->setDisplayQuality(quality);
    preferences->savePreferences();
    preferences->setGameAppIF();
}

// Uses the same guard as doOk. The null alignment hides the panel without moving it.
void GameAppPreferencePanelViewController::doCancel() {
    std::weak_ptr<int> alive = _alive;
    Glib::signal_idle().connect_once([this, alive] {
        if (alive.lock()) showView(false, nullptr);
    });
}
