// The round speed meter of the speed panel: a white face, a dashed scale over
// the upper half, and a needle that sweeps 270 degrees clockwise from the
// stopped position to the current train's top speed.
#pragma once

#include <memory>

namespace Gtk {
class Widget;
}
struct _cairo;

class SpeedMaterView {
public:
    SpeedMaterView(int width, int height);
    ~SpeedMaterView();
    SpeedMaterView(const SpeedMaterView &) = delete;
    SpeedMaterView &operator=(const SpeedMaterView &) = delete;

    // The needle's direction when stopped and at top speed (degrees,
    // counter-clockwise from +x with y upwards).
    static constexpr float kStoppedAngle = 213.0f;
    static constexpr float kTopSpeedAngle = -57.0f;

    Gtk::Widget &widget();
    void setNeedsDisplay(bool needed);

    // The needle's direction for a speed and a top speed: the sign of the
    // speed does not matter, and it never passes the top-speed mark.
    static float handAngle(float speed, float topSpeed);
    // The needle's direction for the current train.
    float calcHandAngle();

    // Draws the meter into the rectangle (x, y, width, height) of a cairo
    // context whose y grows downwards; in edit mode nothing is drawn.
    void drawRect(_cairo *cr, double x, double y, double width, double height);
    void drawText(_cairo *cr, float x, float y, const char *text);
    // Writes a white image of the rectangle's size (in pixels at the screen's
    // scale) as PNG to the path; false when it could not be written.
    bool drawImageRect(double width, double height, const char *filePath);

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};
