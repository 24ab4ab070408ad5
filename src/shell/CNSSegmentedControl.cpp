#include "shell/CNSSegmentedControl.h"

#include "shell/ShellText.h"

namespace {

// The selected segment in the theme's selection colours, as a selected row
// of a list is shown: the theme's own pressed look of a toggle differs too
// little from the others for a player to tell which one is chosen. Given to
// each segment at the application's priority, so the theme's state rules
// (hover, window in the back) do not bring its own look back. The choice
// moves at once, without the theme's fade from one segment to the other.
Glib::RefPtr<Gtk::CssProvider> selectedSegmentStyle() {
    static Glib::RefPtr<Gtk::CssProvider> provider = [] {
        Glib::RefPtr<Gtk::CssProvider> made = Gtk::CssProvider::create();
        made->load_from_data("button { transition: none; }"
                             "button:checked {"
                             " background-image: image(@theme_selected_bg_color);"
                             " background-color: @theme_selected_bg_color;"
                             " border-color: shade(@theme_selected_bg_color, 0.8);"
                             " color: @theme_selected_fg_color;"
                             " text-shadow: none;"
                             " -gtk-icon-shadow: none;"
                             "}"
                             "button:checked label { color: @theme_selected_fg_color; }");
        return made;
    }();
    return provider;
}

} // namespace

struct CNSSegmentedControl::Impl {
    Gtk::Box box{Gtk::ORIENTATION_HORIZONTAL, 0};
    std::vector<std::unique_ptr<Gtk::ToggleButton>> segments;
    bool updating = false;
};

CNSSegmentedControl::CNSSegmentedControl(const std::vector<std::string> &labels) : _impl(std::make_unique<Impl>()) {
    _impl->box.get_style_context()->add_class("linked");
    for (size_t i = 0; i < labels.size(); ++i) {
        auto button = std::make_unique<Gtk::ToggleButton>(ShellText::Localized(labels[i].c_str()));
        button->get_style_context()->add_provider(selectedSegmentStyle(), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        if (Gtk::Widget *label = button->get_child())
            label->get_style_context()->add_provider(selectedSegmentStyle(), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        const int segment = static_cast<int>(i);
        button->signal_toggled().connect([this, segment] {
            if (_impl->updating) return;
            setSelectedSegment(segment);
            if (_action) _action(*this);
        });
        _impl->box.pack_start(*button, Gtk::PACK_EXPAND_WIDGET);
        _impl->segments.push_back(std::move(button));
    }
}

CNSSegmentedControl::~CNSSegmentedControl() = default;

Gtk::Widget &CNSSegmentedControl::widget() { return _impl->box; }

int CNSSegmentedControl::segmentCount() const { return static_cast<int>(_impl->segments.size()); }

std::string CNSSegmentedControl::labelForSegment(int segment) const {
    if (segment < 0 || segment >= segmentCount()) return std::string();
    return _impl->segments[segment]->get_label();
}

void CNSSegmentedControl::setSelectedSegment(int segment) {
    if (segment < 0 || segment >= segmentCount()) return;
    _selected = segment;
    _impl->updating = true;
    for (int i = 0; i < segmentCount(); ++i) _impl->segments[i]->set_active(i == segment);
    _impl->updating = false;
}
