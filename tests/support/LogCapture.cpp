/*
 * Puts a collecting function in the place of CMisc's output function and gathers the printed texts
 * in one string until Stop restores the saved function and hands the string over. The lock guards
 * only the string, since any printing thread may append to it.
 */
#include "support/LogCapture.h"

#include "core/CMisc.h"

#include <mutex>

namespace {

std::mutex s_lock;
std::string s_text;
CMiscOutputFunction s_previous = nullptr;
bool s_active = false;

void collect(const char *text) {
    std::lock_guard<std::mutex> guard(s_lock);
    s_text += text;
}

} // namespace

void LogCapture::Start() {
    {
        std::lock_guard<std::mutex> guard(s_lock);
        s_text.clear();
    }
    CMiscOutputFunction previous = CMisc::SetOutputFunction(collect);
    // A second Start without a Stop gets collect itself back as the previous function; saving that
    // would make Stop restore the collector.
    if (!s_active) {
        s_previous = previous;
        s_active = true;
    }
}

std::string LogCapture::Stop() {
    if (s_active) {
        CMisc::SetOutputFunction(s_previous);
        s_active = false;
    }
    std::lock_guard<std::mutex> guard(s_lock);
    std::string text;
    text.swap(s_text);
    return text;
}

::testing::AssertionResult ReportsFailedCheck(const std::string &printed, const std::string &sourcePath,
                                              const std::string &reason) {
    if (printed.rfind("==CMisc::Assert failed " + sourcePath + ":", 0) != 0 ||
        printed.find(reason) == std::string::npos)
        return ::testing::AssertionFailure() << "no report of " << sourcePath << " saying \"" << reason << "\" in:\n"
                                             << printed;
    return ::testing::AssertionSuccess();
}
