// A panel with rounded corners, a translucent dark fill over an opaque
// ground, which the user drags about inside its parent (a Gtk::Fixed) by its
// background; releasing the pointer brings it to the front.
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

    // Pointer positions in window (or screen) coordinates. Only a press on
    // the panel's own background starts a drag; motion without one, or
    // after the release, leaves the panel where it is.
    void mouseDown(double x, double y);
    void mouseDragged(double x, double y);
    void mouseUp();
    bool isDragging() const;

private:
    struct Impl;
    struct Point {
        double x = 0, y = 0;
    };
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
    };
    bool _dragging = false;
    Point _clickedLocationInWindow;
    Rect _frame;
    float _roundRadius = 10;
    float _windowColor[4] = {0, 0, 0, 0.3f};
    float _shodowColor[4] = {0, 0, 0, 0.7f};
    std::unique_ptr<Impl> _impl;
};
