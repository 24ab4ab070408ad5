#include "ShellTestSupport.h"

#include <chrono>
#include <glib.h>

namespace ShellTestSupport {

bool PumpUntil(const std::function<bool()> &done, double timeoutSeconds) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        // Blocks until an event source (X, a timer, an idle) fires; a short
        // timeout wakes it to look at state set by other threads.
        GMainContext *context = g_main_context_default();
        if (!g_main_context_iteration(context, FALSE)) {
            GSource *wake = g_timeout_source_new(5);
            g_source_set_callback(wake, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
            g_source_attach(wake, context);
            g_main_context_iteration(context, TRUE);
            g_source_destroy(wake);
            g_source_unref(wake);
        }
    }
    return true;
}

void PumpPending() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

std::string SourceDir() { return TINPLATE_SOURCE_DIR; }
std::string BinaryDir() { return TINPLATE_BINARY_DIR; }

} // namespace ShellTestSupport
