// Helpers of the shell's tests: turning GTK's main loop until something
// happened, and the source tree's folders.
#pragma once

#include <functional>
#include <string>

namespace ShellTestSupport {

// Runs GTK's main loop until the predicate holds; false when it still does
// not after the given number of loop turns that found nothing to do plus a
// generous safety bound (a hung test fails instead of waiting for ever).
bool PumpUntil(const std::function<bool()> &done, double timeoutSeconds = 20.0);
// Runs every pending event of GTK's main loop.
void PumpPending();

// Runs the named test alone in a child process of this program (with its own
// X server and the extra environment) and returns true in the parent, which
// fails the test when the child does; returns false in that child, which then
// runs the test's body. The engine is set up once per process this way.
bool RunInOwnProcess(const char *testName, const char *extraName = nullptr, const char *extraValue = nullptr);

std::string SourceDir();
std::string BinaryDir();

} // namespace ShellTestSupport
