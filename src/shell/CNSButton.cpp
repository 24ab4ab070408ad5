#include "shell/CNSButton.h"

#include "shell/ShellText.h"

#include "platform/Platform.h"

#include <algorithm>

namespace {

// A push button draws its image over the whole button, under its title.
template <class Base> class ImageButton : public Base {
public:
    Glib::RefPtr<Gdk::Pixbuf> background;

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context> &cr) override {
        if (background) {
            const int w = this->get_allocated_width(), h = this->get_allocated_height();
            Glib::RefPtr<Gdk::Pixbuf> scaled = background->scale_simple(std::max(w, 1), std::max(h, 1), Gdk::INTERP_BILINEAR);
            Gdk::Cairo::set_source_pixbuf(cr, scaled, 0, 0);
            cr->paint();
        }
        return Base::on_draw(cr);
    }
};

// A check box shows its image as a square icon at its right end, after its
// title: stretched under the title it would only be a smear of colour.
class IconCheckButton : public Gtk::CheckButton {
public:
    Glib::RefPtr<Gdk::Pixbuf> background;

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context> &cr) override {
        const bool drawn = Gtk::CheckButton::on_draw(cr);
        if (background) {
            const int w = get_allocated_width(), h = get_allocated_height();
            const int side = std::max(std::min(h - 4, 24), 1);
            Glib::RefPtr<Gdk::Pixbuf> scaled = background->scale_simple(side, side, Gdk::INTERP_BILINEAR);
            Gdk::Cairo::set_source_pixbuf(cr, scaled, std::max(w - side - 2, 0), (h - side) / 2);
            cr->paint();
        }
        return drawn;
    }
};

} // namespace

struct CNSButton::Impl {
    ImageButton<Gtk::Button> push;
    IconCheckButton check;
    std::function<void(CNSButton &)> action;
    std::string title;
    std::string backgroundName;
    // The title's own colour, when one was given (red, green, blue, alpha).
    bool hasTitleColour = false;
    double titleColour[4] = {};
};

CNSButton::CNSButton(const char *title, Kind kind) : _kind(kind), _impl(std::make_unique<Impl>()) {
    _impl->title = ShellText::Localized(title);
    Gtk::Button &button = kind == kCheckBox ? static_cast<Gtk::Button &>(_impl->check) : _impl->push;
    button.set_label(_impl->title);
    button.signal_clicked().connect([this] {
        if (_impl->action) _impl->action(*this);
    });
}

CNSButton::~CNSButton() = default;

Gtk::Widget &CNSButton::widget() {
    if (_kind == kCheckBox) return _impl->check;
    return _impl->push;
}

std::string CNSButton::title() const { return _impl->title; }

bool CNSButton::state() const { return _kind == kCheckBox && _impl->check.get_active(); }

void CNSButton::setState(bool on) {
    if (_kind != kCheckBox) return;
    // Setting the state from code sends no action.
    auto action = std::move(_impl->action);
    _impl->action = nullptr;
    _impl->check.set_active(on);
    _impl->action = std::move(action);
}

bool CNSButton::isEnabled() const {
    return _kind == kCheckBox ? _impl->check.get_sensitive() : _impl->push.get_sensitive();
}

void CNSButton::setEnabled(bool enabled) {
    widget().set_sensitive(enabled);
    applyTitleColor();
}

void CNSButton::setTitleColor(double red, double green, double blue, double alpha) {
    _impl->hasTitleColour = true;
    const double colour[4] = {red, green, blue, alpha};
    std::copy(colour, colour + 4, _impl->titleColour);
    applyTitleColor();
}

void CNSButton::applyTitleColor() {
    if (!_impl->hasTitleColour) return;
    Gtk::Button &button = _kind == kCheckBox ? static_cast<Gtk::Button &>(_impl->check) : _impl->push;
    auto *label = dynamic_cast<Gtk::Label *>(button.get_child());
    if (!label) return;
    // A title of its own colour hides the theme's grey: a button that cannot
    // be pressed fades its title instead.
    const double *c = _impl->titleColour;
    const double alpha = button.get_sensitive() ? c[3] : c[3] * 0.4;
    char colour[16];
    snprintf(colour, sizeof colour, "#%02x%02x%02x%02x", static_cast<int>(c[0] * 255 + 0.5),
             static_cast<int>(c[1] * 255 + 0.5), static_cast<int>(c[2] * 255 + 0.5), static_cast<int>(alpha * 255 + 0.5));
    label->set_markup("<span foreground=\"" + std::string(colour) + "\">" + Glib::Markup::escape_text(_impl->title) +
                      "</span>");
}

void CNSButton::setBackgroundImageName(const char *name) {
    Glib::RefPtr<Gdk::Pixbuf> image;
    // Plain names only: the image comes from the resource folder itself.
    if (name && *name && !strchr(name, '/') && strcmp(name, "..") != 0) {
        try {
            image = Gdk::Pixbuf::create_from_file(Platform::ResourceFolder() + "/" + name);
        } catch (const Glib::Error &) {
            image.reset();
        }
    }
    _impl->backgroundName = image ? name : "";
    _impl->push.background = image;
    // The theme's own face would hide the image.
    _impl->push.set_relief(image ? Gtk::RELIEF_NONE : Gtk::RELIEF_NORMAL);
    _impl->check.background = image;
    widget().queue_draw();
}

bool CNSButton::hasBackgroundImage() const { return static_cast<bool>(_impl->push.background); }

std::string CNSButton::backgroundImageName() const { return _impl->backgroundName; }

void CNSButton::setAction(std::function<void(CNSButton &)> action) { _impl->action = std::move(action); }

void CNSButton::performClick() {
    if (!isEnabled()) return;
    if (_kind == kCheckBox)
        _impl->check.clicked();
    else
        _impl->push.clicked();
}
