/*
 * Puts the 3D view alone in a real GTK window and gets its picture in two ways: from the drawing
 * layer's read-back and from the pixels X holds for the view's window. The constructor builds,
 * showAndWaitForFrames maps the window and close tears it down, and the waits between them run
 * through PumpUntil, which counts the layer's progress as a reason to go on. The free functions
 * turn a read-back into grabX's row order, test one pixel and save a picture.
 */
#include "shell/ShellWindowFixture.h"

#include "shell/ShellTestSupport.h"

// The test framework before the X headers: their macros (None) would break
// its names in a file compiled after this one in the same unity group.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtkmm.h>

ShellWindowFixture::ShellWindowFixture(int widthPoints, int heightPoints)
    : _window(std::make_unique<Gtk::Window>()), _view(std::make_unique<GameAppGLLayerView>()) {
    _view->awakeFromNib();
    _view->widget().set_size_request(widthPoints, heightPoints);
    _window->set_resizable(false);
    _window->set_decorated(false);
    _window->add(_view->widget());
    _window->move(0, 0);
    // Waits go on while the drawing thread gets on.
    ShellTestSupport::SetDrawingProgress([this] { return _view ? layer().progressCount() : 0; });
}

ShellWindowFixture::~ShellWindowFixture() {
    close();
    // The callback captures this, so it must be gone before the fixture is. Between close() and
    // here it answers 0, the view being null.
    ShellTestSupport::SetDrawingProgress(nullptr);
}

bool ShellWindowFixture::showAndWaitForFrames(uint64_t frames) {
    _window->show_all();
    // Start-up and frame counting are separate waits, each with its own budget of advances.
    if (!ShellTestSupport::PumpUntil([&] { return layer().isRunning() && _window->get_mapped(); })) return false;
    return waitForFrames(frames);
}

bool ShellWindowFixture::waitForFrames(uint64_t frames) {
    return ShellTestSupport::PumpUntil([&] { return layer().frameCount() >= frames; });
}

bool ShellWindowFixture::readBack(uint64_t afterFrame, GameAppGLLayer::ReadBack &out) {
    layer().requestReadBack(afterFrame);
    bool got = false;
    // The predicate stores each answer in got, so a stalled wait leaves it false.
    ShellTestSupport::PumpUntil([&] { return (got = layer().waitReadBack(out, 0.01)); });
    return got;
}

bool ShellWindowFixture::grabX(std::vector<uint8_t> &rgb, int &width, int &height) {
    // An unrealized widget has no GdkWindow to ask.
    if (!_view->widget().get_realized()) return false;
    GdkWindow *window = _view->widget().get_window()->gobj();
    Display *display = gdk_x11_display_get_xdisplay(gdk_window_get_display(window));
    const Window xid = gdk_x11_window_get_xid(window);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, xid, &attributes)) return false;
    width = attributes.width;
    height = attributes.height;
    // XGetImage needs a viewable window lying wholly on the screen; otherwise X raises BadMatch.
    XImage *image = XGetImage(display, xid, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) return false;
    rgb.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Red is taken from bits 16 to 23: 0x804020 gives 128, 64, 32.
            const unsigned long p = XGetPixel(image, x, y);
            uint8_t *o = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            o[0] = (p >> 16) & 0xff;
            o[1] = (p >> 8) & 0xff;
            o[2] = p & 0xff;
        }
    XDestroyImage(image);
    return true;
}

void ShellWindowFixture::close() {
    // The destructor calls this again after an explicit close, which ends here.
    if (!_window) return;
    _window->hide();
    // The view's widget leaves the window first, so destroying the window does not reach into it.
    _window->remove();
    _window.reset();
    _view.reset();
    ShellTestSupport::PumpPending();
}

std::vector<uint8_t> flippedRgb(const GameAppGLLayer::ReadBack &back) {
    std::vector<uint8_t> rgb(static_cast<size_t>(back.width) * back.height * 3);
    // Row y is read from height - 1 - y, and alpha is dropped: of 4 rows, the first comes from row
    // 3.
    for (int y = 0; y < back.height; ++y)
        for (int x = 0; x < back.width; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(static_cast<size_t>(y) * back.width + x) * 3 + c] =
                    back.rgba[(static_cast<size_t>(back.height - 1 - y) * back.width + x) * 4 + c];
    return rgb;
}

bool IsClearGrey(const uint8_t *rgb) {
    for (int c = 0; c < 3; ++c)
        if (rgb[c] < 127 || rgb[c] > 128) return false;
    return true;
}

void WriteTestPng(const std::string &name, const std::vector<uint8_t> &rgb, int width, int height) {
    // The Pixbuf borrows the pixels without copying, so rgb must live until the save is done.
    auto image = Gdk::Pixbuf::create_from_data(rgb.data(), Gdk::COLORSPACE_RGB, false, 8, width, height, width * 3);
    // Written to be looked at once: zlib's fastest level.
    image->save(std::string(TINPLATE_TEST_OUTPUT) + name, "png", {"compression"}, {"1"});
}
