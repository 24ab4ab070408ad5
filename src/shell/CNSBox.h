// A framed group whose title is the translation of the text it is made with.
#pragma once

#include <memory>
#include <string>

namespace Gtk {
class Frame;
}

class CNSBox {
public:
    explicit CNSBox(const char *title);
    ~CNSBox();
    CNSBox(const CNSBox &) = delete;
    CNSBox &operator=(const CNSBox &) = delete;

    Gtk::Frame &widget() { return *_frame; }
    std::string title() const;

private:
    std::unique_ptr<Gtk::Frame> _frame;
};
