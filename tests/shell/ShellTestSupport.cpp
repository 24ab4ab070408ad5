/*
 * Lets a test drive GTK from its own thread: it turns the default main loop until a condition
 * holds, feeds synthetic mouse and key events straight into GTK's dispatch, and reruns a test in a
 * child process. Waiting is measured by dispatched events plus an optional drawing counter, rather
 * than by a clock read here. The synthetic events bypass the X server, so their handlers have run
 * when the call returns, but work those handlers queue still needs the loop to be pumped.
 */
#include "shell/ShellTestSupport.h"

#include "support/OwnProcess.h"
#include "support/ProgressWait.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ShellTestSupport {

namespace {
std::function<uint64_t()> g_drawingProgress;
} // namespace

// Replaces the earlier counter; an empty function removes it, and drawing then adds nothing to the
// progress.
void SetDrawingProgress(std::function<uint64_t()> progress) { g_drawingProgress = std::move(progress); }

bool PumpUntil(const std::function<bool()> &done, uint64_t budget) {
    uint64_t dispatched = 0;
    auto progress = [&] { return dispatched + (g_drawingProgress ? g_drawingProgress() : 0); };
    auto turn = [&] {
        GMainContext *context = g_main_context_default();
        // Sources that are ready run first without blocking, and the condition gets its next look
        // after a single iteration.
        if (g_main_context_iteration(context, FALSE)) {
            ++dispatched;
            return;
        }
        // Blocks until an event source (X, a timer, an idle) fires; a short
        // wake looks at state set by other threads and is no progress itself.
        bool woke = false;
        // Another thread's change to plain state doesn't wake the loop, so without this 5 ms timer
        // the blocking iteration could sleep through it.
        GSource *wake = g_timeout_source_new(5);
        g_source_set_callback(
            wake,
            [](gpointer data) -> gboolean {
                *static_cast<bool *>(data) = true;
                return G_SOURCE_REMOVE;
            },
            &woke, nullptr);
        g_source_attach(wake, context);
        g_main_context_iteration(context, TRUE);
        // If another source ended the iteration, the timer is still attached and would later write
        // to a dead local variable.
        g_source_destroy(wake);
        g_source_unref(wake);
        // An iteration in which the timer fired counts as no progress, even if another source ran
        // with it.
        if (!woke) ++dispatched;
    };
    return ProgressWait::Until(done, progress, turn, budget);
}

void PumpPending() {
    // Returns once nothing is ready, without waiting for timers still to come.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// False means this process is the child and must run the test's body; true means the child has run
// and the caller should return.
bool RunInOwnProcess(const char *testName, const char *extraName, const char *extraValue) {
    const char *child = getenv("TINPLATE_SHELL_CHILD");
    if (child && std::string(child) == testName) return false;
    OwnProcess process = OwnProcess::thisProgram("shell_tests", testName);
    process.setEnv("TINPLATE_SHELL_CHILD", testName);
    if (extraName) process.setEnv(extraName, extraValue ? extraValue : "");
    const int status = process.run();
    EXPECT_TRUE(OwnProcess::succeeded(status)) << testName << " failed in its own process";
    // True even after a failure, which is already recorded, so the body never runs in the parent
    // as well.
    return true;
}

void SendButton(GdkWindow *window, int kind, double x, double y) {
    const GdkEventType type = static_cast<GdkEventType>(kind);
    GdkEvent *event = gdk_event_new(type);
    // Freeing the event releases its window, so the event needs a reference of its own.
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.x = x;
    event->button.y = y;
    event->button.button = 1;
    event->button.time = GDK_CURRENT_TIME;
    // The state describes the buttons just before the event: button 1 is down at a release but not
    // yet at a press.
    if (type == GDK_BUTTON_RELEASE) event->button.state = GDK_BUTTON1_MASK;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window))));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

namespace {

void SendMotionWith(GdkWindow *window, double x, double y, GdkModifierType state) {
    GdkEvent *event = gdk_event_new(GDK_MOTION_NOTIFY);
    event->motion.window = GDK_WINDOW(g_object_ref(window));
    event->motion.x = x;
    event->motion.y = y;
    event->motion.state = state;
    event->motion.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window))));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

} // namespace

// Button 1 counts as held, so this is a drag; SendHover sends the same motion with no button.
void SendMotion(GdkWindow *window, double x, double y) { SendMotionWith(window, x, y, GDK_BUTTON1_MASK); }

void SendHover(GdkWindow *window, double x, double y) { SendMotionWith(window, x, y, GdkModifierType(0)); }

// Sends the press alone, with no release and no hardware key code.
void SendKeyPress(GdkWindow *window, unsigned keyval, unsigned modifiers) {
    GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.keyval = keyval;
    event->key.state = modifiers;
    event->key.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_window_get_display(window))));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

std::string SourceDir() { return TINPLATE_SOURCE_DIR; }
std::string BinaryDir() { return TINPLATE_BINARY_DIR; }

} // namespace ShellTestSupport
