/*
 * Wraps a Gtk::Scale whose drawing is extended with a track and tick marks. Each draw first calls
 * the owner's drawRect and then the stock scale drawing, so the knob ends up on top. A change of
 * value reaches the action through the scale's signal, unless the updating flag marks it as coming
 * from code.
 */
#include "shell/CNSSlider.h"

struct CNSSlider::Impl : public Gtk::Scale {
    explicit Impl(CNSSlider &owner) : Gtk::Scale(Gtk::ORIENTATION_HORIZONTAL), _owner(owner) {}
    bool updating = false;

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context> &cr) override {
        _owner.drawRect(cr->cobj(), get_allocated_width(), get_allocated_height());
        return Gtk::Scale::on_draw(cr);
    }

private:
    CNSSlider &_owner;
};

CNSSlider::CNSSlider(double minValue, double maxValue) : _impl(std::make_unique<Impl>(*this)) {
    // The range is set before the signal is connected, so a value moved into the range here cannot
    // call the action.
    _impl->set_range(minValue, maxValue);
    _impl->set_draw_value(false);
    _impl->set_digits(3);
    _impl->set_size_request(120, -1);
    _impl->signal_value_changed().connect([this] {
        if (!_impl->updating && _action) _action(*this);
    });
}

CNSSlider::~CNSSlider() = default;

Gtk::Widget &CNSSlider::widget() { return *_impl; }

double CNSSlider::doubleValue() const { return _impl->get_value(); }

double CNSSlider::minValue() const { return _impl->get_adjustment()->get_lower(); }

double CNSSlider::maxValue() const { return _impl->get_adjustment()->get_upper(); }

void CNSSlider::setDoubleValue(double value) {
    // The scale emits its change signal inside set_value, so the flag has to be up around that
    // call and down again right after it.
    _impl->updating = true;
    _impl->set_value(value);
    _impl->updating = false;
}

bool CNSSlider::isEnabled() const { return _impl->get_sensitive(); }

void CNSSlider::setEnabled(bool enabled) { _impl->set_sensitive(enabled); }

void CNSSlider::setNumberOfTickMarks(int count) {
    // A negative count is stored as 0, which draws the track without ticks.
    _tickMarks = count < 0 ? 0 : count;
    _impl->queue_draw();
}

void CNSSlider::drawRect(_cairo *cr, double width, double height) const {
    // The scale draws with the same context afterwards, so the white source colour is undone by
    // the restore at the end.
    cairo_save(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    const double trackY = 0.6 * height;
    cairo_rectangle(cr, 10, trackY, width - 20, 2);
    cairo_fill(cr);
    if (_tickMarks > 0) {
        // A single tick sits in the middle of the track.
        const double step = _tickMarks > 1 ? (width - 20) / (_tickMarks - 1) : 0;
        // The ticks spread from one end of the track to the other: width 120 with 5 ticks gives a
        // step of 100 / 4 = 25 and x = 10, 35, 60, 85 and 110. Each one stands on the track and
        // reaches 10 pixels up.
        for (int i = 0; i < _tickMarks; ++i) {
            const double x = _tickMarks > 1 ? 10 + i * step : 10 + (width - 20) / 2;
            cairo_rectangle(cr, x, trackY - 10, 1, 10);
        }
        cairo_fill(cr);
    }
    cairo_restore(cr);
}
