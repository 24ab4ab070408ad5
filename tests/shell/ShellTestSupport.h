// Helpers of the shell's tests: turning GTK's main loop until something
// happened, and the source tree's folders.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

typedef struct _GdkWindow GdkWindow;

namespace ShellTestSupport {

// Advances a PumpUntil may see without its predicate holding.
constexpr uint64_t kPumpBudget = 20000;

// Runs GTK's main loop until the predicate holds. The wait follows progress,
// not the clock: the events the loop dispatches and the drawing thread's
// steps (see SetDrawingProgress). False when nothing advanced for
// ProgressWait::kStallSeconds, or after `budget` advances without the
// predicate holding.
bool PumpUntil(const std::function<bool()> &done, uint64_t budget = kPumpBudget);
// The drawing thread's progress that PumpUntil counts too; null for none.
void SetDrawingProgress(std::function<uint64_t()> progress);
// Runs every pending event of GTK's main loop.
void PumpPending();

// Runs the named test alone in a child process of this program (on this
// program's X server, with the extra environment) and returns true in the
// parent, which fails the test when the child does; returns false in that
// child, which then runs the test's body. The engine is set up once per
// process this way.
bool RunInOwnProcess(const char *testName, const char *extraName = nullptr, const char *extraValue = nullptr);

// A button-1 press or release (GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE) and a
// motion with button 1 held, handed to GTK as if the pointer sent them.
void SendButton(GdkWindow *window, int type, double x, double y);
void SendMotion(GdkWindow *window, double x, double y);
// A motion with no button held: the pointer passing over.
void SendHover(GdkWindow *window, double x, double y);
// A key press of the key value to the window, through GTK's own dispatch,
// with the modifiers held (GDK_CONTROL_MASK, ...).
void SendKeyPress(GdkWindow *window, unsigned keyval, unsigned modifiers = 0);

std::string SourceDir();
std::string BinaryDir();

} // namespace ShellTestSupport
