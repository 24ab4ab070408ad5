/*
 * Builds the lighting panel and keeps its sliders and the engine's light parameters in step. The
 * constructor makes one label and one slider per parameter, and the slider's tag doubles as the
 * parameter's index in the engine. viewDidLoad must run before a drag has an effect, which is why
 * the registered builder calls it. From then on sliderValueChanged carries values to the engine
 * and updateSliderValue brings them back.
 */
#include "shell/LightingViewController.h"

#include "shell/CNSSlider.h"
#include "shell/CNSView.h"
#include "shell/Misc.h"
#include "shell/ShellText.h"

#include "game/facade/GameAppIF.h"

namespace {

// Indexed by slider tag, so the order must match the engine's parameter numbers. Key only marks
// the texts; whiteMarkup translates them.
const char *const kSliderTitles[LightingViewController::kParameterCount] = {
    ShellText::Key("Light across"), ShellText::Key("Light height"), ShellText::Key("Light along"),
    ShellText::Key("Brightness"),   ShellText::Key("Ambient light"),
};

// The translated text is escaped because it goes into Pango markup, where a bare "&" or "<" would
// break the label.
Glib::ustring whiteMarkup(const char *key, bool bold) {
    return Glib::ustring("<span foreground=\"#ffffff\"") + (bold ? " weight=\"bold\"" : "") + ">" +
           Glib::Markup::escape_text(ShellText::Localized(key)) + "</span>";
}

} // namespace

LightingViewController::LightingViewController() : _panel(std::make_unique<CNSView>(220, 300)) {
    Gtk::Box &content = _panel->content();
    content.set_border_width(10);
    auto title = std::make_unique<Gtk::Label>();
    title->set_markup(whiteMarkup(ShellText::Key("Lighting"), true));
    content.pack_start(*title, Gtk::PACK_SHRINK);
    // The controller owns the labels, since pack_start takes no ownership here; a label freed at
    // the end of this scope would vanish from the panel.
    _decoration.push_back(std::move(title));
    for (int tag = 0; tag < kParameterCount; ++tag) {
        auto label = std::make_unique<Gtk::Label>();
        label->set_markup(whiteMarkup(kSliderTitles[tag], false));
        label->set_xalign(0);
        content.pack_start(*label, Gtk::PACK_SHRINK);
        _decoration.push_back(std::move(label));
        auto slider = std::make_unique<CNSSlider>(0, 100);
        slider->setTag(tag);
        content.pack_start(slider->widget(), Gtk::PACK_SHRINK);
        _sliders.push_back(std::move(slider));
    }
    // The order matters: show_all does nothing on a widget that has no_show_all set. With the flag
    // set afterwards, a show_all on a parent leaves the panel's visibility to showView.
    _panel->widget().show_all();
    _panel->widget().set_no_show_all(true);
}

LightingViewController::~LightingViewController() = default;

void LightingViewController::registerNib() {
    Misc::registerNib("LightingViewController", [] {
        auto controller = std::make_shared<LightingViewController>();
        controller->viewDidLoad();
        return std::vector<Misc::NibObject>{{"LightingViewController", controller}};
    });
}

Gtk::Widget &LightingViewController::view() { return _panel->widget(); }

CNSSlider *LightingViewController::sliderWithTag(int tag) {
    for (auto &slider : _sliders)
        if (slider->tag() == tag) return slider.get();
    return nullptr;
}

void LightingViewController::viewDidLoad() {
    // The handlers hold a bare this, which works because the controller owns the sliders.
    for (auto &slider : _sliders)
        if (slider->tag() >= 0 && slider->tag() < kParameterCount)
            slider->setAction([this](CNSSlider &sender) { sliderValueChanged(sender); });
}

void LightingViewController::showView(bool show, const AlignRect *alignment) {
    GameAppPreferencePanelViewController::showPanel(*_panel, show, alignment);
    updateSliderValue();
    GameAppIF::appSetRenderFlag(GLES2RenderFlag::kLightingPanel, show);
}

bool LightingViewController::isVisibleView() { return view().get_visible(); }

void LightingViewController::updateSliderValue() {
    for (auto &slider : _sliders) {
        const int tag = slider->tag();
        if (tag < 0 || tag >= kParameterCount) continue;
        const double minimum = slider->minValue(), maximum = slider->maxValue();
        // The ratio is spread over the slider's range: 0.25 on 0 .. 100 puts the knob at 25.
        slider->setDoubleValue(minimum + (maximum - minimum) * GameAppIF::appGetLightParameter(tag));
    }
}

void LightingViewController::sliderValueChanged(CNSSlider &sender) {
    const int tag = sender.tag();
    const double minimum = sender.minValue(), maximum = sender.maxValue();
    // The range test also keeps the division below from dividing by zero. A slider at 40 of 0 ..
    // 100 sends 0.4.
    if (tag < 0 || tag >= kParameterCount || !(maximum > minimum)) return;
    GameAppIF::appSetLightParameter(tag, static_cast<float>((sender.doubleValue() - minimum) / (maximum - minimum)));
}
