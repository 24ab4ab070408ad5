/*
 * Process-wide helpers for logging, timing, byte order, temporary names and one global callback.
 * Formatted text goes through printArguments to Output, which hands it to the replaceable function
 * in g_output; Trace takes the same path but only while tracing is on. The timing calls read
 * Platform::MediaTime and work in pairs, a start or begin before its end, sharing a nesting depth,
 * one debug start time and two tables keyed by tag. The tables are guarded by g_tableMutex, the
 * other shared state is atomic. The byte helpers keep no state and work on memory the caller owns.
 */
#include "core/CMisc.h"

#include "core/CFileUtil.h"
#include "platform/Platform.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// One tag's measurements. periodStart opens the reporting period, total and count gather the
// finished runs in it, and a runningStart of 0 means no run is open.
struct AverageTimer {
    double periodStart = 0.0;
    double runningStart = 0.0;
    double interval = 0.0;
    double total = 0.0;
    long count = 0;
};

// The timer tables are meant for the drawing thread; the lock only keeps a
// stray call from another thread from corrupting them.
std::mutex g_tableMutex;
// The reference is only good under g_tableMutex, so callers take the lock first and keep it while
// they use an entry.
std::map<std::string, double> &intervalTable() {
    static std::map<std::string, double> table;
    return table;
}
std::map<std::string, AverageTimer> &averageTable() {
    static std::map<std::string, AverageTimer> table;
    return table;
}

// One depth for the whole process: starts and ends on different threads indent each other's lines.
std::atomic<int> g_nestDepth{0};
std::atomic<double> g_debugStartTime{0.0};
std::atomic<int64_t> g_miscTempNameCounter{0};
std::atomic<CMiscGlobalCallback> g_globalCallback{nullptr};

const char *orEmpty(const char *s) { return s ? s : ""; }

// The stream lock keeps one piece of output together between threads.
void writeStandardError(const char *text) {
    flockfile(stderr);
    fputs(text, stderr);
    funlockfile(stderr);
}

// Never null, since SetOutputFunction swaps null for writeStandardError; Output calls it unchecked
// on that ground.
std::atomic<CMiscOutputFunction> g_output{writeStandardError};

void printLine(const char *text) { CMisc::Print("%s\n", text); }

// -1 until the environment has been read, then 0 (off) or 1 (on).
std::atomic<int> g_tracing{-1};

// Formats into a stack buffer first and goes to the heap only when the text does not fit: 1023
// characters still fit beside the terminator, 1024 do not. A negative length, a formatting error,
// prints nothing.
__attribute__((format(printf, 1, 0))) void printArguments(const char *format, va_list args) {
    char buf[1024];
    va_list again;
    // The first vsnprintf uses up args, so the second pass needs its own copy.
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

void printNestedLine(int depth, const char *tag, double seconds, const char *word) {
    std::string indent;
    for (int i = 0; i < depth; ++i) indent += "  ";
    char buf[1024];
    snprintf(buf, sizeof buf, "%s==CMisc::Log %s [%0.4f] %s", indent.c_str(), orEmpty(tag), seconds, orEmpty(word));
    // The finished text goes in as an argument, not as a format, so a percent sign in a tag stays
    // plain text.
    printLine(buf);
}

} // namespace

double CMisc::GetMediaTime() { return Platform::MediaTime(); }

uint32_t CMisc::GetCurrentThreadId() { return Platform::CurrentThreadId(); }

void CMisc::Output(const char *text) {
    if (text != nullptr) g_output.load()(text);
}

void CMisc::Print(const char *format, ...) {
    va_list args;
    va_start(args, format);
    printArguments(format, args);
    va_end(args);
}

bool CMisc::IsTracing() {
    int state = g_tracing.load(std::memory_order_relaxed);
    if (state < 0) {
        const char *value = getenv("TINPLATE_TRACE");
        // Unset, empty and exactly "0" mean off; any other value, even "00", means on.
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

// Returns the function that was in place, so a caller can put it back later; null goes back to
// standard error.
CMiscOutputFunction CMisc::SetOutputFunction(CMiscOutputFunction output) {
    return g_output.exchange(output != nullptr ? output : writeStandardError);
}

void CMisc::Log(const char *tag, const char *text) { Print("==CMisc::Log [%s] %s\n", orEmpty(tag), orEmpty(text)); }

// Prints at most once per interval for each tag and returns whether it did. The first call only
// notes the time: with interval 1.0 and calls at 5.0, 5.5 and 6.2, only the last prints, and the
// next period counts from 6.2.
bool CMisc::LogInterval(const char *tag, const char *text, double interval) {
    if (!tag) return false;
    double now = GetMediaTime();
    {
        std::lock_guard<std::mutex> guard(g_tableMutex);
        auto &table = intervalTable();
        auto it = table.find(tag);
        if (it == table.end()) {
            table[tag] = now;
            return false;
        }
        if (!(now - it->second > interval)) return false;
        it->second = now;
    }
    // Runs after the lock is released, because the output function may be foreign code that logs
    // again and the mutex is not recursive.
    Log(tag, text);
    return true;
}

// With a reference, the line shows the time since then and start receives the reference instead of
// now, so the matching LogTimeEnd measures from that earlier moment.
void CMisc::LogTimeStart(const char *tag, double *reference, double *start) {
    double now = GetMediaTime();
    double ref = reference ? *reference : now;
    if (start) *start = ref;
    printNestedLine(g_nestDepth.load(), tag, now - ref, "Start");
    g_nestDepth.fetch_add(1);
}

void CMisc::LogTimeEnd(const char *tag, double start) {
    // Start prints before it raises the depth, so End lowers it first and both lines get the same
    // indent.
    int depth = g_nestDepth.fetch_sub(1) - 1;
    printNestedLine(depth, tag, GetMediaTime() - start, "End");
}

double CMisc::LogTimeLap(const char *tag, const char *label, double *timer) {
    double now = GetMediaTime();
    double from = timer ? *timer : now;
    printNestedLine(g_nestDepth.load(), tag, now - from, label);
    // Moves the caller's timer on, so the next lap measures from this one; without a timer the lap
    // reads zero.
    if (timer) *timer = now;
    return now;
}

void CMisc::LogDebugTimeStart(const char *tag) {
    g_debugStartTime.store(GetMediaTime());
    char buf[1024];
    snprintf(buf, sizeof buf, "==CMisc::LogDebugTimeStart [%s]", orEmpty(tag));
    printLine(buf);
}

void CMisc::LogDebugTimeEnd(const char *tag) {
    char buf[1024];
    snprintf(buf, sizeof buf, "==CMisc::LogDebugTimeEnd [%s] time=%f", orEmpty(tag),
             GetMediaTime() - g_debugStartTime.load());
    printLine(buf);
}

void CMisc::LogDebugTimeAverageBegin(const char *tag, double interval) {
    if (!tag) return;
    double now = GetMediaTime();
    char buf[1024];
    buf[0] = '\0';
    {
        std::lock_guard<std::mutex> guard(g_tableMutex);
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
    // The text was built under the lock but is printed outside it; an empty buffer means no report
    // was due.
    if (buf[0]) printLine(buf);
}

void CMisc::LogDebugTimeAverageEnd(const char *tag) {
    if (!tag) return;
    double now = GetMediaTime();
    std::lock_guard<std::mutex> guard(g_tableMutex);
    auto &table = averageTable();
    auto it = table.find(tag);
    if (it == table.end()) return;
    AverageTimer &t = it->second;
    // An end without an open run adds nothing, so a repeated end cannot count twice.
    if (t.runningStart > 0) {
        t.total += now - t.runningStart;
        t.count += 1;
    }
    t.runningStart = 0.0;
}

// Returns a pointer into file, not a copy. The rightmost marker of the four wins:
// "/a/src/lib/tests/t.cpp" gives "tests/t.cpp", and a path without a marker comes back whole.
const char *CMisc::SourcePath(const char *file) {
    if (!file) return "";
    // The last "/src/" or "/tests/" marks the project's own tree.
    const char *best = nullptr;
    for (const char *marker : {"/src/", "/tests/", "/bench/", "/tools/"}) {
        const char *p = file;
        const char *last = nullptr;
        while ((p = strstr(p, marker)) != nullptr) {
            last = p;
            ++p;
        }
        if (last && (!best || last > best)) best = last;
    }
    return best ? best + 1 : file;
}

// Only prints a line; execution continues after a failed condition.
void CMisc::Assert(bool condition, const char *file, int line) {
    if (condition) return;
    char buf[1200];
    snprintf(buf, sizeof buf, "==CMisc::Assert failed %s:%d", SourcePath(file), line);
    printLine(buf);
}

int32_t CMisc::GetBigEndianShort(const void *p) {
    const unsigned char *b = static_cast<const unsigned char *>(p);
    // The cast through int16_t extends the sign: bytes FF FE give -2, not 65534.
    return static_cast<int16_t>(static_cast<uint16_t>((b[0] << 8) | b[1]));
}

int32_t CMisc::GetBigEndianInt(const void *p) {
    const unsigned char *b = static_cast<const unsigned char *>(p);
    // Each byte is widened to unsigned before the shift, since a byte of 0x80 or more shifted by
    // 24 does not fit a signed int.
    uint32_t v = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
                 (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
    return static_cast<int32_t>(v);
}

float CMisc::GetBigEndianFloat(const void *p) {
    uint32_t bits = static_cast<uint32_t>(GetBigEndianInt(p));
    float f;
    // Copies the bits instead of converting the number: 3F 80 00 00 becomes 1.0.
    memcpy(&f, &bits, sizeof f);
    return f;
}

double CMisc::GetBigEndianDouble(const void *p) {
    unsigned char bytes[8];
    ReverseBytes(p, bytes, 8);
    double d;
    memcpy(&d, bytes, sizeof d);
    return d;
}

void CMisc::SwapEndianFloatArray(void *values, long count) {
    if (!values || count <= 0) return;
    unsigned char *p = static_cast<unsigned char *>(values);
    for (long i = 0; i < count; ++i) ReverseBytesInPlace(p + i * 4, 4);
}

void CMisc::SwapEndianDoubleArray(void *values, long count) {
    if (!values || count <= 0) return;
    unsigned char *p = static_cast<unsigned char *>(values);
    for (long i = 0; i < count; ++i) ReverseBytesInPlace(p + i * 8, 8);
}

// Besides the same address, handled in place, the two ranges must not overlap, or bytes would be
// overwritten before they are read.
void CMisc::ReverseBytes(const void *src, void *dst, long count) {
    if (!src || !dst || count <= 0) return;
    const unsigned char *s = static_cast<const unsigned char *>(src);
    unsigned char *d = static_cast<unsigned char *>(dst);
    if (s == d) {
        ReverseBytesInPlace(d, count);
        return;
    }
    for (long i = 0; i < count; ++i) d[count - 1 - i] = s[i];
}

void CMisc::ReverseBytesInPlace(void *p, long count) {
    if (!p || count <= 1) return;
    unsigned char *b = static_cast<unsigned char *>(p);
    // The indexes meet in the middle, so an odd count leaves its centre byte alone.
    for (long i = 0, j = count - 1; i < j; ++i, --j) {
        unsigned char t = b[i];
        b[i] = b[j];
        b[j] = t;
    }
}

// The counter keeps names apart even within one millisecond. The extension is given without its
// dot, and the returned pointer belongs to out, so it lasts only until out changes.
const char *CMisc::MakeTempFileName(std::string &out, const char *extension) {
    long number = static_cast<long>(g_miscTempNameCounter.fetch_add(1));
    char buf[256];
    snprintf(buf, sizeof buf, "temp_%0.3f_%ld", GetMediaTime(), number);
    out = buf;
    if (extension) {
        out += ".";
        out += extension;
    }
    return out.c_str();
}

// Builds a path without creating the file; an empty result means no temporary folder was found.
const char *CMisc::GetTempFilePath(std::string &out) {
    out.clear();
    std::string name;
    MakeTempFileName(name, nullptr);
    std::string folder;
    CFileUtil::GetTemporaryDirectory(folder);
    if (folder.empty()) return out.c_str();
    out = folder;
    if (out.back() != '/') out += "/";
    out += name;
    return out.c_str();
}

void CMisc::SetGlobalCallback(CMiscGlobalCallback callback) { g_globalCallback.store(callback); }

void CMisc::CallGlobalCallback(void *context, float value, float total) {
    // Loaded once, so a callback cleared by another thread after the check cannot turn this call
    // into a null one.
    CMiscGlobalCallback fn = g_globalCallback.load();
    if (fn) fn(context, value, total);
}
