// A row of segments of which one is selected; each label is the translation
// of the text it is made with.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Gtk {
class Widget;
}

class CNSSegmentedControl {
public:
    explicit CNSSegmentedControl(const std::vector<std::string> &labels);
    ~CNSSegmentedControl();
    CNSSegmentedControl(const CNSSegmentedControl &) = delete;
    CNSSegmentedControl &operator=(const CNSSegmentedControl &) = delete;

    Gtk::Widget &widget();
    int segmentCount() const;
    std::string labelForSegment(int segment) const;
    int selectedSegment() const { return _selected; }
    // Selecting from code sends no action.
    void setSelectedSegment(int segment);
    void setAction(std::function<void(CNSSegmentedControl &)> action) { _action = std::move(action); }

private:
    struct Impl;
    int _selected = -1;
    std::function<void(CNSSegmentedControl &)> _action;
    std::unique_ptr<Impl> _impl;
};
