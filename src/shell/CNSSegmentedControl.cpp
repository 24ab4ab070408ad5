#include "shell/CNSSegmentedControl.h"

#include "shell/ShellText.h"

struct CNSSegmentedControl::Impl {
    Gtk::Box box{Gtk::ORIENTATION_HORIZONTAL, 0};
    std::vector<std::unique_ptr<Gtk::ToggleButton>> segments;
    bool updating = false;
};

CNSSegmentedControl::CNSSegmentedControl(const std::vector<std::string> &labels) : _impl(std::make_unique<Impl>()) {
    _impl->box.get_style_context()->add_class("linked");
    for (size_t i = 0; i < labels.size(); ++i) {
        auto button = std::make_unique<Gtk::ToggleButton>(ShellText::Localized(labels[i].c_str()));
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
