// A text label whose text is the translation of the text it is made with.
#pragma once

#include <memory>
#include <string>

namespace Gtk {
class Label;
}

class CNSTextField {
public:
    explicit CNSTextField(const char *text);
    ~CNSTextField();
    CNSTextField(const CNSTextField &) = delete;
    CNSTextField &operator=(const CNSTextField &) = delete;

    Gtk::Label &widget() { return *_label; }
    std::string stringValue() const;
    // Shows the text as it is (not translated).
    void setStringValue(const std::string &text);

private:
    std::unique_ptr<Gtk::Label> _label;
};
