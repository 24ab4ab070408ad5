// Pointer events reach the engine from GDK and from the X server itself: a
// drag across the empty layout turns the camera.
#include "shell/ShellTestSupport.h"
#include "shell/ShellWindowFixture.h"

#include "shell/GameAppRenderer.h"

#include "game/GameAppBPRenderer.h"
#include "game/GameAppIF.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace {

// The user's turn of the camera.
GLKMatrix4 cameraTurn() {
    GameAppIF::WorldLock lock;
    GameAppBPRenderer *renderer = GameAppIF::getRenderer();
    return renderer ? renderer->getUserRotateMatrix() : GLKMatrix4Identity;
}

bool moved(const GLKMatrix4 &a, const GLKMatrix4 &b) {
    float sum = 0;
    for (int i = 0; i < 16; ++i) sum += std::fabs(a.m[i] - b.m[i]);
    return sum > 1e-3f;
}

void sendButton(GdkWindow *window, GdkEventType type, double x, double y) {
    GdkEvent *event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.x = x;
    event->button.y = y;
    event->button.button = 1;
    event->button.time = GDK_CURRENT_TIME;
    if (type == GDK_BUTTON_RELEASE) event->button.state = GDK_BUTTON1_MASK;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window))));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

void sendMotion(GdkWindow *window, double x, double y) {
    GdkEvent *event = gdk_event_new(GDK_MOTION_NOTIFY);
    event->motion.window = GDK_WINDOW(g_object_ref(window));
    event->motion.x = x;
    event->motion.y = y;
    event->motion.state = GDK_BUTTON1_MASK;
    event->motion.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window))));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

} // namespace

TEST(Pointer, DragsFromGdkAndFromXTurnTheCamera) {
    if (ShellTestSupport::RunInOwnProcess("Pointer.DragsFromGdkAndFromXTurnTheCamera")) return;
    ShellWindowFixture fixture(640, 400);
    ASSERT_TRUE(fixture.showAndWaitForFrames(4));
    ASSERT_TRUE(GameAppIF::appIsSetupGL());
    GdkWindow *window = fixture.view().widget().get_window()->gobj();

    const GLKMatrix4 start = cameraTurn();
    sendButton(window, GDK_BUTTON_PRESS, 320, 100);
    for (int i = 1; i <= 5; ++i) sendMotion(window, 320 + 30 * i, 100 + 4 * i);
    sendButton(window, GDK_BUTTON_RELEASE, 470, 120);
    ASSERT_TRUE(fixture.waitForFrames(fixture.layer().frameCount() + 3));
    const GLKMatrix4 afterGdk = cameraTurn();
    EXPECT_TRUE(moved(start, afterGdk)) << "the GDK drag turned the camera";

    // The same through the X server: XTest moves the real pointer.
    Display *display = gdk_x11_display_get_xdisplay(gdk_window_get_display(window));
    int originX = 0, originY = 0;
    gdk_window_get_origin(window, &originX, &originY);
    XTestFakeMotionEvent(display, -1, originX + 320, originY + 100, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    for (int i = 1; i <= 5; ++i) XTestFakeMotionEvent(display, -1, originX + 320 - 30 * i, originY + 100 + 4 * i, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return moved(afterGdk, cameraTurn()); }, 20))
        << "the X drag turned the camera";
    fixture.close();
}
