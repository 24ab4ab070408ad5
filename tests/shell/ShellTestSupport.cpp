#include "shell/ShellTestSupport.h"

#include <chrono>
#include <cstdlib>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

bool RunInOwnProcess(const char *testName, const char *extraName, const char *extraValue) {
    const char *child = getenv("TINPLATE_SHELL_CHILD");
    if (child && std::string(child) == testName) return false;
    const std::string filter = std::string("--gtest_filter=") + testName;
    pid_t pid = fork();
    if (pid == 0) {
        setenv("TINPLATE_SHELL_CHILD", testName, 1);
        if (extraName) setenv(extraName, extraValue ? extraValue : "", 1);
        execl("/proc/self/exe", "shell_tests", filter.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    const bool ran = pid > 0 && waitpid(pid, &status, 0) == pid;
    EXPECT_TRUE(ran && WIFEXITED(status) && WEXITSTATUS(status) == 0) << testName << " failed in its own process";
    return true;
}

std::string SourceDir() { return TINPLATE_SOURCE_DIR; }
std::string BinaryDir() { return TINPLATE_BINARY_DIR; }

} // namespace ShellTestSupport
