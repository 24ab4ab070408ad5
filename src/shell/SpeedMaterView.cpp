/*
 * Draws a round speedometer with cairo from the engine's current and target speed. A repaint
 * requested through setNeedsDisplay reaches the inner drawing area's on_draw, which calls drawRect
 * on the owner, and that asks calcHandAngle for the hand's position. The speed is read while
 * painting and nothing is cached, so the hand moves only when the widget is redrawn. drawImageRect
 * stands apart from this and writes a blank image to a file.
 */
#include "shell/SpeedMaterView.h"

#include "shell/ShellText.h"

#include "core/CFileUtil.h"
#include "core/CMisc.h"
#include "game/facade/GameAppIF.h"

#include <algorithm>
#include <cmath>
#include <string>

struct SpeedMaterView::Impl : public Gtk::DrawingArea {
    explicit Impl(SpeedMaterView &owner) : _owner(owner) {}

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context> &cr) override {
        _owner.drawRect(cr->cobj(), 0, 0, get_allocated_width(), get_allocated_height());
        return true;
    }

private:
    SpeedMaterView &_owner;
};

SpeedMaterView::SpeedMaterView(int width, int height) : _impl(std::make_unique<Impl>(*this)) {
    _impl->set_size_request(width, height);
}

SpeedMaterView::~SpeedMaterView() = default;

Gtk::Widget &SpeedMaterView::widget() { return *_impl; }

void SpeedMaterView::setNeedsDisplay(bool needed) {
    if (needed) _impl->queue_draw();
}

// Angles are in degrees and fall as the speed rises, which turns the hand clockwise. Half the top
// speed stands 135 degrees below the stopped angle. The sign of the speed is ignored, so driving
// backwards moves the hand the same way.
float SpeedMaterView::handAngle(float speed, float topSpeed) {
    if (speed == 0.0f) return kStoppedAngle;
    // A top speed of 0 makes this infinite, which the test below catches. The stopped case has
    // returned already, so 0 / 0 does not come up.
    const float ratio = std::fabs(speed / topSpeed);
    // No top speed (or a speed beyond it) stands at the top-speed mark.
    if (!std::isfinite(ratio) || ratio >= 1.0f) return kTopSpeedAngle;
    return kStoppedAngle + std::min(0.0f, -270.0f * ratio);
}

// A value the engine does not deliver counts as 0: without a speed the hand rests, and without a
// top speed a moving train shows the top mark.
float SpeedMaterView::calcHandAngle() {
    float speed = 0.0f, topSpeed = 0.0f;
    if (!GameAppIF::appUserControl(GameAppUserControl::kCurrentSpeed, &speed)) speed = 0.0f;
    if (!GameAppIF::appUserControl(GameAppUserControl::kTargetSpeed, &topSpeed)) topSpeed = 0.0f;
    return handAngle(speed, topSpeed);
}

namespace {

// Scales a unit circle to the wanted size. The matrix is restored before the caller strokes, so
// the line keeps an even width instead of being stretched with the ellipse.
void ellipsePath(cairo_t *cr, double x, double y, double width, double height) {
    cairo_save(cr);
    cairo_translate(cr, x + width / 2, y + height / 2);
    cairo_scale(cr, width / 2, height / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cr);
    cairo_restore(cr);
}

} // namespace

void SpeedMaterView::drawRect(cairo_t *cr, double x, double y, double w, double h) {
    if (GameAppIF::appIsEditMode()) return;
    // An empty rectangle would lead to a scale by 0, which puts a cairo context into an error
    // state.
    if (w <= 0 || h <= 0) return;
    cairo_save(cr);
    // The meter is laid out with y upwards inside the rectangle.
    cairo_translate(cr, 0, 2 * y + h);
    cairo_scale(cr, 1, -1);

    ellipsePath(cr, x, y, w, h);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.7);
    cairo_fill(cr);

    // The centre is taken from the size alone, so the hub, scale and hand line up with the face
    // for an origin of 0, 0, as on_draw passes.
    const double d = 0.125 * w, cx = 0.5 * w, cy = 0.5 * h;
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, d / 2, 0, 2 * M_PI);
    cairo_fill(cr);

    // The scale: short dashes over the upper half, clockwise from the left.
    const double dashes[] = {1, 6};
    cairo_set_line_width(cr, 6);
    cairo_set_dash(cr, dashes, 2, 0);
    cairo_new_path(cr);
    cairo_arc_negative(cr, cx, cy, 0.5 * w - 6, M_PI, 0);
    cairo_stroke(cr);
    // Back to solid lines, or the hand and the rim would be dashed as well.
    cairo_set_dash(cr, nullptr, 0, 0);

    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    // The hand is drawn pointing up, which is 90 degrees, so that much is taken off. An angle of
    // 180 turns it a quarter to the left, and 0 a quarter to the right.
    cairo_rotate(cr, (calcHandAngle() - 90.0) * M_PI / 180.0);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, 0, 0.5 * h - 0.0625 * h);
    cairo_stroke(cr);
    cairo_restore(cr);

    cairo_set_line_width(cr, 2);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    ellipsePath(cr, x + 1, y + 1, w - 2, h - 2);
    cairo_stroke(cr);

    // The label reads upright in the context's own y-downward space.
    cairo_translate(cr, 0, h);
    // This second flip cancels the first, as glyphs would otherwise come out upside down. On a 120
    // by 120 meter the text starts at x 40 with its baseline at y 100.
    cairo_scale(cr, 1, -1);
    drawText(cr, static_cast<float>(0.5 * w - w / 6), static_cast<float>(y + h - h / 6), ShellText::Localized("Km/h"));
    cairo_restore(cr);
}

void SpeedMaterView::drawText(cairo_t *cr, float x, float y, const char *text) {
    if (!text) return;
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 10);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text);
    cairo_restore(cr);
}

// Writes a white PNG whose size is the given one divided by the monitor's scale factor: 200 by 100
// at scale 2 gives 100 by 50 pixels. Without a primary monitor the first one decides, and without
// a display the scale is 1.
bool SpeedMaterView::drawImageRect(double width, double height, const char *filePath) {
    if (!filePath) return false;
    int scale = 1;
    if (auto display = Gdk::Display::get_default())
        if (auto monitor = display->get_primary_monitor() ? display->get_primary_monitor() : display->get_monitor(0))
            scale = std::max(1, monitor->get_scale_factor());
    const double w = width / scale, h = height / scale;
    CMisc::Trace("newImgRect[%f,%f]\n", w, h);
    // Rounded, and at least one pixel each way, so a tiny size still gives an image.
    const int pw = std::max(1, static_cast<int>(std::lround(w))), ph = std::max(1, static_cast<int>(std::lround(h)));
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t *cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    CMisc::Trace("BitmapImage[%f,%f]\n", static_cast<double>(pw), static_cast<double>(ph));
    std::string bytes;
    // The PNG is collected in memory first, so the file is written only after encoding succeeded.
    // An error from creating the surface also shows up in this status.
    const cairo_status_t status = cairo_surface_write_to_png_stream(
        surface,
        [](void *closure, const unsigned char *data, unsigned int length) {
            static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(surface);
    const bool written = status == CAIRO_STATUS_SUCCESS && CFileUtil::WriteFile(filePath, bytes.data(), static_cast<long>(bytes.size())) > 0;
    CMisc::Trace("filepath[%s] status[%s]\n", filePath, written ? "YES" : "NO");
    return written;
}
