// A panel with rounded corners over a translucent dark fill, which the user
// drags about inside its parent (a Gtk::Fixed); releasing the pointer brings
// it to the front.
#pragma once

#include <memory>

namespace Gtk {
class Widget;
class Box;
}

class CNSView {
public:
    CNSView(int width, int height);
    ~CNSView();
    CNSView(const CNSView &) = delete;
    CNSView &operator=(const CNSView &) = delete;

    Gtk::Widget &widget();
    // Where the panel's own widgets go.
    Gtk::Box &content();

    // The frame inside the parent (y grows downwards).
    int frameX() const;
    int frameY() const;
    int frameWidth() const;
    int frameHeight() const;
    void setFrameOrigin(int x, int y);

    // Pointer positions in window (or screen) coordinates.
    void mouseDown(double x, double y);
    void mouseDragged(double x, double y);
    void mouseUp();

private:
    struct Impl;
    struct Point {
        double x = 0, y = 0;
    };
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
    };
    Point _clickedLocationInWindow;
    Rect _frame;
    float _roundRadius = 10;
    float _windowColor[4] = {0, 0, 0, 0.3f};
    float _shodowColor[4] = {0, 0, 0, 0.7f};
    std::unique_ptr<Impl> _impl;
};
