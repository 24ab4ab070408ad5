// Process-wide helpers used by every layer: the clock, thread numbers, the
// standard-error log lines, debug timers, the assertion hook, big-endian
// conversions and temporary file names. One class, its bodies in files by job:
// CMiscClock, CMiscOutput, CMiscLog, CMiscTimers, CMiscAssert, CMiscByteOrder,
// CMiscTempName and CMiscCallback.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

typedef void (*CMiscGlobalCallback)(void *context, float value, float total);
// Receives the engine's printed text, exactly as it would be written.
typedef void (*CMiscOutputFunction)(const char *text);

// The one way a function gives up on a failed check. When the condition holds
// (it is evaluated once) the failure is reported through CMisc::Assert with
// this file and line and the message ("==CMisc::Assert failed src/a.cpp:12:
// no texture to bind"), and the function returns the value given (nothing
// for a void function): CMISC_FAIL_IF_MSG(!texture, "no texture to bind", false);
#define CMISC_FAIL_IF_MSG(condition, message, ...)                                                                     \
    do {                                                                                                               \
        if (CMisc::FailIf(static_cast<bool>(condition), __FILE__, __LINE__, message)) return __VA_ARGS__;              \
    } while (0)

// The same check without a message (its report names the file and line).
#define CMISC_FAIL_IF(condition, ...) CMISC_FAIL_IF_MSG(condition, nullptr, __VA_ARGS__)

// The check for a branch that is itself the failure (an unexpected case, an
// operation a kind does not support): reports, then returns the value given.
#define CMISC_FAIL_MSG(message, ...)                                                                                   \
    do {                                                                                                               \
        CMisc::Assert(false, __FILE__, __LINE__, message);                                                             \
        return __VA_ARGS__;                                                                                            \
    } while (0)

// For a check the code after it handles itself (it clamps, skips or computes
// on): reports the failure as CMISC_FAIL_IF_MSG does and carries on.
#define CMISC_REPORT_IF(condition, message)                                                                            \
    static_cast<void>(CMisc::FailIf(static_cast<bool>(condition), __FILE__, __LINE__, message))

// The same for a branch that is itself the failure.
#define CMISC_REPORT(message) CMisc::Assert(false, __FILE__, __LINE__, message)

class CMisc {
public:
    // Clock and thread.
    static double GetMediaTime();
    static uint32_t GetCurrentThreadId();

    // The one way out for everything the engine prints: the text goes,
    // exactly as given (its newline included), to the output function, which
    // writes to standard error unless it has been replaced. Print formats
    // like printf first.
    static void Output(const char *text);
    static void Print(const char *format, ...) __attribute__((format(printf, 1, 2)));
    // Installs an output function (null puts standard error back) and
    // returns the one it replaces.
    static CMiscOutputFunction SetOutputFunction(CMiscOutputFunction output);

    // Trace lines follow the engine's work step by step; they go out only
    // while tracing is on, which it is when the environment variable
    // TINPLATE_TRACE is set to anything but "" or "0" (read on first use),
    // or after SetTracing(true). Errors and warnings use Print and always go.
    static bool IsTracing();
    static void SetTracing(bool on);
    static void Trace(const char *format, ...) __attribute__((format(printf, 1, 2)));

    // Logging through the output function.
    static void Log(const char *tag, const char *text);
    static bool LogInterval(const char *tag, const char *text, double interval);
    static void LogTimeStart(const char *tag, double *reference, double *start);
    static void LogTimeEnd(const char *tag, double start);
    static double LogTimeLap(const char *tag, const char *label, double *timer);
    static void LogDebugTimeStart(const char *tag);
    static void LogDebugTimeEnd(const char *tag);
    static void LogDebugTimeAverageBegin(const char *tag, double interval);
    static void LogDebugTimeAverageEnd(const char *tag);

    // Assertion hook: reports a failed check with our own source path and
    // line, followed by what failed when a message is given, and returns;
    // the caller handles the failed case.
    static void Assert(bool condition, const char *file, int line) { Assert(condition, file, line, nullptr); }
    static void Assert(bool condition, const char *file, int line, const char *what);
    // Reports a failed check (failed = true) through Assert and hands the
    // result back; the CMISC_FAIL_IF macros are built on it.
    static bool FailIf(bool failed, const char *file, int line, const char *what = nullptr) {
        Assert(!failed, file, line, what);
        return failed;
    }
    // The source path as it is printed: from the project's "src/" or "tests/"
    // folder on.
    static const char *SourcePath(const char *file);

    // Big-endian conversions (unconditional byte reversal on this host).
    static int32_t GetBigEndianShort(const void *p);
    static int32_t GetBigEndianInt(const void *p);
    static float GetBigEndianFloat(const void *p);
    static double GetBigEndianDouble(const void *p);
    // The stores are made where they are called: a writer puts some dozens
    // of words in every record.
    static void PutBigEndianInt(void *p, uint32_t value) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        value = __builtin_bswap32(value);
#endif
        std::memcpy(p, &value, sizeof value);
    }
    static void PutBigEndianFloat(void *p, float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        PutBigEndianInt(p, bits);
    }
    static void SwapEndianFloatArray(void *values, long count);
    static void SwapEndianDoubleArray(void *values, long count);
    static void ReverseBytes(const void *src, void *dst, long count);
    static void ReverseBytesInPlace(void *p, long count);

    // Temporary names: "temp_%0.3f_%ld" (media time, process-wide counter).
    static const char *MakeTempFileName(std::string &out, const char *extension);
    static const char *GetTempFilePath(std::string &out);

    // One process-wide callback (no engine code calls it).
    static void SetGlobalCallback(CMiscGlobalCallback callback);
    static void CallGlobalCallback(void *context, float value, float total);
};
