// Tagged log lines, at most one per interval for LogInterval.
#include "core/CMisc.h"

#include <map>
#include <mutex>
#include <string>

namespace {

// The interval table is meant for the drawing thread; the lock only keeps a
// stray call from another thread from corrupting it.
std::mutex g_intervalMutex;
std::map<std::string, double> &intervalTable() {
    static std::map<std::string, double> table;
    return table;
}

const char *logText(const char *s) { return s ? s : ""; }

} // namespace

void CMisc::Log(const char *tag, const char *text) { Print("==CMisc::Log [%s] %s\n", logText(tag), logText(text)); }

bool CMisc::LogInterval(const char *tag, const char *text, double interval) {
    if (!tag) return false;
    double now = GetMediaTime();
    {
        std::lock_guard<std::mutex> guard(g_intervalMutex);
        auto &table = intervalTable();
        auto it = table.find(tag);
        if (it == table.end()) {
            table[tag] = now;
            return false;
        }
        if (!(now - it->second > interval)) return false;
        it->second = now;
    }
    Log(tag, text);
    return true;
}
