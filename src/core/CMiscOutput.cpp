// The one way out for printed text: the output function (standard error
// unless replaced), printf-style printing and the trace switch.
#include "core/CMisc.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The stream lock keeps one piece of output together between threads.
void writeStandardError(const char *text) {
    flockfile(stderr);
    fputs(text, stderr);
    funlockfile(stderr);
}

std::atomic<CMiscOutputFunction> g_output{writeStandardError};

// -1 until the environment has been read, then 0 (off) or 1 (on).
std::atomic<int> g_tracing{-1};

__attribute__((format(printf, 1, 0))) void printArguments(const char *format, va_list args) {
    char buf[1024];
    va_list again;
    va_copy(again, args);
    const int length = vsnprintf(buf, sizeof buf, format, args);
    if (length >= 0 && static_cast<size_t>(length) >= sizeof buf) {
        // Long texts (a shader's source, a path) are formatted again in full.
        std::string text(static_cast<size_t>(length) + 1, '\0');
        vsnprintf(text.data(), text.size(), format, again);
        CMisc::Output(text.c_str());
    } else if (length >= 0) {
        CMisc::Output(buf);
    }
    va_end(again);
}

} // namespace

void CMisc::Output(const char *text) {
    if (text != nullptr) g_output.load()(text);
}

void CMisc::Print(const char *format, ...) {
    va_list args;
    va_start(args, format);
    printArguments(format, args);
    va_end(args);
}

CMiscOutputFunction CMisc::SetOutputFunction(CMiscOutputFunction output) {
    return g_output.exchange(output != nullptr ? output : writeStandardError);
}

bool CMisc::IsTracing() {
    int state = g_tracing.load(std::memory_order_relaxed);
    if (state < 0) {
        const char *value = getenv("TINPLATE_TRACE");
        const int fromEnvironment = value != nullptr && value[0] != '\0' && strcmp(value, "0") != 0 ? 1 : 0;
        // A SetTracing that came first wins.
        g_tracing.compare_exchange_strong(state, fromEnvironment);
        state = g_tracing.load(std::memory_order_relaxed);
    }
    return state > 0;
}

void CMisc::SetTracing(bool on) { g_tracing.store(on ? 1 : 0); }

void CMisc::Trace(const char *format, ...) {
    if (!IsTracing()) return;
    va_list args;
    va_start(args, format);
    printArguments(format, args);
    va_end(args);
}
