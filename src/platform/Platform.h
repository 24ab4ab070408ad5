// The few services of the host system that the engine needs: a monotonic
// clock, thread numbers and the folders it reads from and writes to.
#pragma once

#include <cstdint>
#include <string>

namespace Platform {

// Monotonic time in seconds (CLOCK_MONOTONIC). Tests may pin the clock to a
// value with SetMediaTime; ResetMediaTime returns to the real clock.
double MediaTime();
void SetMediaTime(double seconds);
void ResetMediaTime();

// The kernel's number for the calling thread: non-zero and unique among the
// live threads of the process.
uint32_t CurrentThreadId();

// Raises the C library's heap trim and mmap thresholds, so that memory the
// GL driver frees and takes again every frame stays in the heap instead of
// going back to the kernel and faulting in anew. Called once at start by the
// programs that draw frames.
void KeepHeapBetweenFrames();

// The resource folder, without a trailing '/': $TINPLATE_RESOURCES when set;
// else the installed data folder when it exists; else the source tree's
// resources/ folder.
std::string ResourceFolder();

// The running program's own path ("" when unknown).
std::string ExecutablePath();

// This process's private temporary folder, ending with '/'. Made on first use
// with mode 0700 under $TMPDIR (or /tmp) and removed with its contents when
// the process exits. Empty when it cannot be made.
std::string TemporaryFolder();

// Ends a forked child: removes the private temporary folder the child made
// for itself (never its parent's), then _exit(status). Async-signal-safe: no
// lock, no allocation, no exit handler and no destructor runs.
[[noreturn]] void ExitChild(int status);

// The user's Documents folder without a trailing '/': XDG_DOCUMENTS_DIR from
// user-dirs.dirs, else ~/Documents.
std::string DocumentsFolder();

// The configuration folder without a trailing '/': $XDG_CONFIG_HOME/tinplate,
// else ~/.config/tinplate. Not created here.
std::string ConfigFolder();

// The user's home folder: $HOME, else the password database ("" when neither).
std::string HomeFolder();

} // namespace Platform
