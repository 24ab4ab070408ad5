// Debug timers: nested start/lap/end lines, one start-to-end span, and
// averages printed once per interval.
#include "core/CMisc.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace {

// The sums for one tag: total and count cover the spans finished since periodStart, and
// runningStart is the start of the open span, or 0 when none is open.
struct AverageTimer {
    double periodStart = 0.0;
    double runningStart = 0.0;
    double interval = 0.0;
    double total = 0.0;
    long count = 0;
};

// The average table is meant for the drawing thread; the lock only keeps a
// stray call from another thread from corrupting it.
std::mutex g_averageMutex;
std::map<std::string, AverageTimer> &averageTable() {
    static std::map<std::string, AverageTimer> table;
    return table;
}

std::atomic<int> g_nestDepth{0};
// One start time for the whole process: a second LogDebugTimeStart replaces the first, whatever
// its tag.
std::atomic<double> g_debugStartTime{0.0};

const char *timerTag(const char *s) { return s ? s : ""; }

void printLine(const char *text) { CMisc::Print("%s\n", text); }

void printNestedLine(int depth, const char *tag, double seconds, const char *word) {
    std::string indent;
    for (int i = 0; i < depth; ++i) indent += "  ";
    char buf[1024];
    snprintf(buf, sizeof buf, "%s==CMisc::Log %s [%0.4f] %s", indent.c_str(), timerTag(tag), seconds, timerTag(word));
    printLine(buf);
}

} // namespace

void CMisc::LogTimeStart(const char *tag, double *reference, double *start) {
    double now = GetMediaTime();
    // With a reference the span starts there and not now: the Start line shows the time gone
    // since, and LogTimeEnd, given *start, measures from the same point.
    double ref = reference ? *reference : now;
    if (start) *start = ref;
    printNestedLine(g_nestDepth.load(), tag, now - ref, "Start");
    g_nestDepth.fetch_add(1);
}

void CMisc::LogTimeEnd(const char *tag, double start) {
    // fetch_sub returns the old depth, so one less is the depth at which the Start line was
    // printed: a start at 0 raises it to 1, and its end prints at 0 again.
    int depth = g_nestDepth.fetch_sub(1) - 1;
    printNestedLine(depth, tag, GetMediaTime() - start, "End");
}

double CMisc::LogTimeLap(const char *tag, const char *label, double *timer) {
    double now = GetMediaTime();
    double from = timer ? *timer : now;
    printNestedLine(g_nestDepth.load(), tag, now - from, label);
    // Moving the timer on makes the next lap count from here; without a timer the lap shows 0.
    if (timer) *timer = now;
    return now;
}

void CMisc::LogDebugTimeStart(const char *tag) {
    g_debugStartTime.store(GetMediaTime());
    char buf[1024];
    snprintf(buf, sizeof buf, "==CMisc::LogDebugTimeStart [%s]", timerTag(tag));
    printLine(buf);
}

void CMisc::LogDebugTimeEnd(const char *tag) {
    char buf[1024];
    snprintf(buf, sizeof buf, "==CMisc::LogDebugTimeEnd [%s] time=%f", timerTag(tag),
             GetMediaTime() - g_debugStartTime.load());
    printLine(buf);
}

void CMisc::LogDebugTimeAverageBegin(const char *tag, double interval) {
    if (!tag) return;
    double now = GetMediaTime();
    char buf[1024];
    // An empty buffer means there is no line to print. The text is made under the lock but printed
    // after its release, so the output function does not run with the table locked.
    buf[0] = '\0';
    {
        std::lock_guard<std::mutex> guard(g_averageMutex);
        auto &table = averageTable();
        auto it = table.find(tag);
        if (it == table.end()) {
            AverageTimer t;
            t.periodStart = now;
            t.runningStart = now;
            t.interval = interval;
            table[tag] = t;
            return;
        }
        AverageTimer &t = it->second;
        t.runningStart = now;
        if (t.periodStart > 0 && now - t.periodStart > interval) {
            // For 120 spans that took 0.6 s together in a period of 2 s, the line shows an average
            // of 0.005 s, 120 calls and 60 per second.
            if (t.count > 0) {
                snprintf(buf, sizeof buf,
                         "==LogDebugTimeAverage [%s] average=%f sec, callCount=%ld, count_per_sec(fps)=%.0f", tag,
                         t.total / static_cast<double>(t.count), t.count,
                         static_cast<double>(t.count) / (now - t.periodStart));
            }
            t.periodStart = now;
            t.runningStart = now;
            t.interval = interval;
            t.total = 0.0;
            t.count = 0;
        }
    }
    if (buf[0]) printLine(buf);
}

void CMisc::LogDebugTimeAverageEnd(const char *tag) {
    if (!tag) return;
    double now = GetMediaTime();
    std::lock_guard<std::mutex> guard(g_averageMutex);
    auto &table = averageTable();
    auto it = table.find(tag);
    if (it == table.end()) return;
    AverageTimer &t = it->second;
    if (t.runningStart > 0) {
        t.total += now - t.runningStart;
        t.count += 1;
    }
    // Zero marks the span as closed, so a second end without a begin adds neither time nor a call.
    t.runningStart = 0.0;
}
