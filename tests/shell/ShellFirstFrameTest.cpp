// The 3D view's first frames on a real X window: a grey set-up frame, then
// the engine's frames, exactly as the drawing thread read them back.
#include "shell/ShellTestSupport.h"
#include "shell/ShellWindowFixture.h"

#include "shell/GameAppPreferences.h"
#include "shell/GameAppRenderer.h"

#include "game/facade/GameAppIF.h"
#include "platform/Platform.h"
#include "support/LogCapture.h"

#include <X11/Xlib.h>
#include <cstdlib>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

namespace {

int countOf(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Largest difference between X's picture (rows from the top) and the
// read-back (rows from the bottom).
int largestDifference(const std::vector<uint8_t> &x, const GameAppGLLayer::ReadBack &back) {
    int largest = 0;
    for (int y = 0; y < back.height; ++y)
        for (int i = 0; i < back.width; ++i)
            for (int c = 0; c < 3; ++c) {
                const int a = x[(static_cast<size_t>(y) * back.width + i) * 3 + c];
                const int b = back.rgba[(static_cast<size_t>(back.height - 1 - y) * back.width + i) * 4 + c];
                largest = std::max(largest, std::abs(a - b));
            }
    return largest;
}

} // namespace

TEST(ShellFirstFrame, GreyWhilePausedThenTheEnginesFrames) {
    ScopedTracing tracing;
    if (ShellTestSupport::RunInOwnProcess("ShellFirstFrame.GreyWhilePausedThenTheEnginesFrames")) return;
    Platform::SetMediaTime(100.0);
    ShellWindowFixture fixture(1280, 800);
    fixture.view().renderer()->setDrawPausFlg(true);
    ASSERT_TRUE(fixture.showAndWaitForFrames(3));
    ASSERT_TRUE(GameAppIF::appIsSetupGL());

    // Paused: the set-up is done but every frame is only the grey clear.
    GameAppGLLayer::ReadBack back;
    std::vector<uint8_t> x;
    int w = 0, h = 0;
    ASSERT_TRUE(fixture.readBack(fixture.layer().frameCount(), back));
    ASSERT_TRUE(fixture.grabX(x, w, h));
    fixture.resume();
    ASSERT_EQ(1280, w);
    ASSERT_EQ(800, h);
    size_t notGrey = 0;
    for (size_t i = 0; i < x.size(); i += 3)
        if (!IsClearGrey(&x[i])) ++notGrey;
    EXPECT_EQ(0u, notGrey);

    // Running: X shows exactly the frame the drawing thread read back.
    fixture.view().renderer()->setDrawPausFlg(false);
    ASSERT_TRUE(fixture.readBack(fixture.layer().frameCount() + 2, back));
    ASSERT_TRUE(fixture.grabX(x, w, h));
    fixture.resume();
    ASSERT_EQ(1280, back.width);
    ASSERT_EQ(800, back.height);
    EXPECT_LE(largestDifference(x, back), 2);
    notGrey = 0;
    for (size_t i = 0; i < x.size(); i += 3)
        if (!IsClearGrey(&x[i])) ++notGrey;
    EXPECT_GT(notGrey, x.size() / 3 / 2) << "the engine's frame covers the view";
    if (GameAppIF::appGetDefaultDocumentPath()) {
        // With the sample layout open the picture has more than one colour.
        int spread = 0;
        for (size_t i = 0; i < x.size(); i += 3) spread = std::max(spread, std::abs(int(x[i]) - int(x[0])));
        EXPECT_GT(spread, 8);
    }
    WriteTestPng("ShellFirstFrame.png", x, w, h);

    // Loading the settings pushes the render flags into the running renderer.
    {
        GameAppPreferences *preferences = GameAppPreferences::getInstance();
        const bool wanted[GameAppPreferences::kRenderFlagCount] = {true, false, false, false, false, false,
                                                                   false, true, false, false, true};
        for (int i = 0; i < GameAppPreferences::kRenderFlagCount; ++i) preferences->setRenderDebugTypeFlg(i, wanted[i]);
        ASSERT_TRUE(preferences->savePreferences());
        preferences->setRenderDebugTypeFlg(7, false); // changed after saving: loading brings it back
        preferences->loadPreferences();
        ASSERT_TRUE(fixture.waitForFrames(fixture.layer().frameCount() + 3));
        for (int i = 0; i < GameAppPreferences::kRenderFlagCount; ++i)
            EXPECT_EQ(wanted[i], GameAppIF::appIsRenderFlag(static_cast<GLES2RenderFlag>(i))) << "render flag " << i;
    }

    // Closing ends the engine on the drawing thread and joins it.
    LogCapture::Start();
    GameAppGLLayer *layer = &fixture.layer();
    const unsigned errors = layer->glErrorCount();
    fixture.close();
    const std::string log = LogCapture::Stop();
    EXPECT_FALSE(GameAppIF::appIsSetupGL());
    EXPECT_EQ(1, countOf(log, "==GameAppGLLayer releaseCGLContext\n")) << log;
    EXPECT_EQ(1, countOf(log, "==GameAppGLLayer releaseCGLPixelFormat\n")) << log;
    EXPECT_EQ(0u, errors);
    Platform::ResetMediaTime();
}

// GDK_SCALE is read once per process, so the case sets it for its own process.
TEST(ShellFirstFrame, ScaleTwoFillsAllFourCorners) {
    if (ShellTestSupport::RunInOwnProcess("ShellFirstFrame.ScaleTwoFillsAllFourCorners", "GDK_SCALE", "2")) return;
    Platform::SetMediaTime(100.0);
    ShellWindowFixture fixture(640, 400);
    ASSERT_TRUE(fixture.showAndWaitForFrames(3));
    GameAppGLLayer::ReadBack back;
    ASSERT_TRUE(fixture.readBack(fixture.layer().frameCount() + 2, back));
    fixture.resume();
    ASSERT_EQ(1280, back.width);
    ASSERT_EQ(800, back.height);
    const std::vector<uint8_t> rgb = flippedRgb(back);
    WriteTestPng("ShellFirstFrameScale2.png", rgb, back.width, back.height);
    struct Corner {
        const char *name;
        int x, y;
    };
    for (const Corner &c : {Corner{"top left", 4, 4}, Corner{"top right", 1275, 4}, Corner{"bottom left", 4, 795},
                            Corner{"bottom right", 1275, 795}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(IsClearGrey(&rgb[(static_cast<size_t>(c.y) * back.width + c.x) * 3]));
    }
    fixture.close();
    Platform::ResetMediaTime();
}

namespace {
int s_xErrors = 0;
int countXError(Display *, XErrorEvent *) {
    ++s_xErrors;
    return 0;
}
} // namespace

// The drawing thread looks the view's window up on a connection of its own
// the moment the view is realized; the window is there by then (otherwise
// the thread found no window, drew nothing and the view stayed blank).
TEST(ShellFirstFrame, TheDrawingThreadsConnectionSeesTheWindowAtRealize) {
    Gtk::Window window;
    GameAppGLLayerView view;
    view.awakeFromNib();
    view.widget().set_size_request(64, 64);
    window.add(view.widget());
    gtk_widget_realize(GTK_WIDGET(window.gobj()));
    gtk_widget_realize(view.widget().gobj());
    view.layer()->stop(); // only the window's existence is looked at here
    const unsigned long xid = gdk_x11_window_get_xid(view.widget().get_window()->gobj());
    Display *other = XOpenDisplay(gdk_display_get_name(gdk_display_get_default()));
    ASSERT_NE(nullptr, other);
    s_xErrors = 0;
    XErrorHandler was = XSetErrorHandler(&countXError);
    XWindowAttributes attributes{};
    const Status found = XGetWindowAttributes(other, xid, &attributes);
    XSync(other, False);
    XSetErrorHandler(was);
    XCloseDisplay(other);
    EXPECT_NE(0, found);
    EXPECT_EQ(0, s_xErrors);
}
