// A push button or check box whose title is the translation of the text it
// is made with; it can draw a background image under its title and show
// its title in a colour.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace Gtk {
class Widget;
}

class CNSButton {
public:
    enum Kind { kPushButton, kCheckBox };

    explicit CNSButton(const char *title, Kind kind = kPushButton);
    ~CNSButton();
    CNSButton(const CNSButton &) = delete;
    CNSButton &operator=(const CNSButton &) = delete;

    Gtk::Widget &widget();
    Kind kind() const { return _kind; }
    int tag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }
    std::string title() const;
    // Check boxes: on or off.
    bool state() const;
    void setState(bool on);
    bool isEnabled() const;
    void setEnabled(bool enabled);

    // The title in the colour (components 0 .. 1) over its whole length.
    void setTitleColor(double red, double green, double blue, double alpha);
    // The image of that name in the resource folder, drawn under the title;
    // null clears it.
    void setBackgroundImageName(const char *name);
    bool hasBackgroundImage() const;
    // The name of the background image shown ("" when none).
    std::string backgroundImageName() const;

    // Called with the button after a click (check boxes: after the state changed).
    void setAction(std::function<void(CNSButton &)> action);
    void performClick();

private:
    // Writes the title in its own colour, faded while the button is disabled.
    void applyTitleColor();
    struct Impl;
    Kind _kind;
    int _tag = 0;
    std::unique_ptr<Impl> _impl;
};
