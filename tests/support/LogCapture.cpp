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
