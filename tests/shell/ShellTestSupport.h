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

std::string SourceDir();
std::string BinaryDir();

} // namespace ShellTestSupport
