// A horizontal slider drawn over a thin white track with white tick marks.
#pragma once

#include <functional>
#include <memory>

namespace Gtk {
class Widget;
}
struct _cairo;

class CNSSlider {
public:
    CNSSlider(double minValue, double maxValue);
    ~CNSSlider();
    CNSSlider(const CNSSlider &) = delete;
    CNSSlider &operator=(const CNSSlider &) = delete;

    Gtk::Widget &widget();
    int tag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }
    double doubleValue() const;
    double minValue() const;
    double maxValue() const;
    // Setting the value from code sends no action.
    void setDoubleValue(double value);
    bool isEnabled() const;
    void setEnabled(bool enabled);
    int numberOfTickMarks() const { return _tickMarks; }
    void setNumberOfTickMarks(int count);
    void setAction(std::function<void(CNSSlider &)> action) { _action = std::move(action); }

    // The track and tick marks for a width and height (the knob is drawn over them).
    void drawRect(_cairo *cr, double width, double height) const;

private:
    struct Impl;
    int _tag = 0;
    int _tickMarks = 0;
    std::function<void(CNSSlider &)> _action;
    std::unique_ptr<Impl> _impl;
};
