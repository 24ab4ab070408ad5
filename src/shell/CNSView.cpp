/*
 * Draws a rounded panel and lets the user drag it about inside a Gtk::Fixed parent. The event box
 * passes presses, motion and releases to the owner; a press records the pointer and the frame,
 * each motion places the panel relative to that record, and the release ends the drag and raises
 * the panel. Under a parent that is not a Gtk::Fixed, the origin reads as 0 and moving does
 * nothing.
 */
#include "shell/CNSView.h"

#include "shell/Misc.h"

#include <algorithm>
#include <cmath>

namespace {

// The size of a widget: its allocation once it has one, else what it asked for.
void sizeOf(const Gtk::Widget &widget, int &w, int &h) {
    w = widget.get_allocated_width();
    h = widget.get_allocated_height();
    // GTK reports a size of 1 by 1 for a widget not yet laid out. The requested size then stands
    // in, but only for a dimension that was really requested, as an unset one is -1.
    if (w <= 1 || h <= 1) {
        int rw = -1, rh = -1;
        widget.get_size_request(rw, rh);
        if (rw > 0) w = rw;
        if (rh > 0) h = rh;
    }
}

} // namespace

struct CNSView::Impl : public Gtk::EventBox {
    explicit Impl(CNSView &owner) : _owner(owner) {
        set_app_paintable(true);
        // Drawn over its parent, so the rounded corners show what lies behind.
        set_visible_window(false);
        // Motion is asked for only while the first button is held, so the pointer merely passing
        // over costs no events.
        add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK);
        add(box);
    }
    Gtk::Box box{Gtk::ORIENTATION_VERTICAL, 4};

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context> &cr) override {
        const double w = get_allocated_width(), h = get_allocated_height(), r = _owner._roundRadius;
        // Four quarter circles, clockwise from the top right, are joined by straight edges into
        // the outline. For a panel of 200 by 100 with radius 10, their centres are (190, 10),
        // (190, 90), (10, 90) and (10, 10).
        cr->begin_new_sub_path();
        cr->arc(w - r, r, r, -M_PI / 2, 0);
        cr->arc(w - r, h - r, r, 0, M_PI / 2);
        cr->arc(r, h - r, r, M_PI / 2, M_PI);
        cr->arc(r, r, r, M_PI, 3 * M_PI / 2);
        cr->close_path();
        // The clip stays in force for the children drawn at the end, so they are cut at the
        // rounded corners too.
        cr->clip();
        // An opaque ground first: the panel floats over the side column's
        // buttons, whose labels must not show through its own.
        cr->set_source_rgb(kGround[0], kGround[1], kGround[2]);
        cr->paint();
        const float *c = _owner._windowColor;
        // The window colour goes over the ground with its own alpha, so a transparent one only
        // tints it.
        cr->set_source_rgba(c[0], c[1], c[2], c[3]);
        cr->paint();
        return Gtk::EventBox::on_draw(cr);
    }
    bool on_button_press_event(GdkEventButton *event) override {
        if (event->button != 1) return false;
        // Screen coordinates are used because the panel moves under the pointer during a drag;
        // positions relative to the panel would shift with each move.
        _owner.mouseDown(event->x_root, event->y_root);
        return true;
    }
    bool on_motion_notify_event(GdkEventMotion *event) override {
        // Motion that a slider or a plain pointer passing over lets through
        // moves nothing: only a drag begun on the panel itself does.
        if (!(event->state & GDK_BUTTON1_MASK)) return false;
        _owner.mouseDragged(event->x_root, event->y_root);
        return true;
    }
    bool on_button_release_event(GdkEventButton *event) override {
        if (event->button != 1) return false;
        _owner.mouseUp();
        return true;
    }

private:
    static constexpr double kGround[3] = {0.25, 0.25, 0.27};
    CNSView &_owner;
};

CNSView::CNSView(int width, int height) : _impl(std::make_unique<Impl>(*this)) {
    _impl->set_size_request(width, height);
}

CNSView::~CNSView() = default;

Gtk::Widget &CNSView::widget() { return *_impl; }

Gtk::Box &CNSView::content() { return _impl->box; }

int CNSView::frameX() const {
    auto *fixed = dynamic_cast<Gtk::Fixed *>(_impl->get_parent());
    return fixed ? fixed->child_property_x(*_impl).get_value() : 0;
}

int CNSView::frameY() const {
    auto *fixed = dynamic_cast<Gtk::Fixed *>(_impl->get_parent());
    return fixed ? fixed->child_property_y(*_impl).get_value() : 0;
}

int CNSView::frameWidth() const {
    int w, h;
    sizeOf(*_impl, w, h);
    return w;
}

int CNSView::frameHeight() const {
    int w, h;
    sizeOf(*_impl, w, h);
    return h;
}

void CNSView::setFrameOrigin(int x, int y) {
    if (auto *fixed = dynamic_cast<Gtk::Fixed *>(_impl->get_parent())) fixed->move(*_impl, x, y);
}

void CNSView::mouseDown(double x, double y) {
    _dragging = true;
    _clickedLocationInWindow = {x, y};
    // The size is recorded with the origin, so the limits of the drag rest on the panel's size at
    // the press.
    _frame = {static_cast<double>(frameX()), static_cast<double>(frameY()), static_cast<double>(frameWidth()),
              static_cast<double>(frameHeight())};
}

void CNSView::mouseDragged(double x, double y) {
    if (!_dragging) return;
    Gtk::Widget *parent = _impl->get_parent();
    if (!parent) return;
    int parentW, parentH;
    sizeOf(*parent, parentW, parentH);
    // Measured from the press and not from the last motion, so rounding errors do not add up: a
    // panel at 50, pressed at 300 and dragged to 340, goes to 90.
    double nx = _frame.x + (x - _clickedLocationInWindow.x);
    double ny = _frame.y + (y - _clickedLocationInWindow.y);
    // The furthest origin that keeps the panel inside its parent: 800 wide with a panel of 200
    // gives 600. The parent's size is read at each motion, so a resize during the drag is taken
    // into account.
    const double maxX = parentW - _frame.width, maxY = parentH - _frame.height;
    if (nx < 0) nx = 0;
    if (nx > maxX) nx = maxX;
    if (ny < 0) ny = 0;
    if (ny > maxY) ny = maxY;
    setFrameOrigin(static_cast<int>(std::lround(nx)), static_cast<int>(std::lround(ny)));
    _impl->queue_draw();
}

void CNSView::mouseUp() {
    // A release without a recorded press must not raise the panel.
    if (!_dragging) return;
    _dragging = false;
    Misc::bringViewToFront(_impl.get());
}

bool CNSView::isDragging() const { return _dragging; }
