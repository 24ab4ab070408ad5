// Process-wide helpers used by every layer: the clock, thread numbers, the
// standard-error log lines, debug timers, the assertion hook, big-endian
// conversions and temporary file names.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

typedef void (*CMiscGlobalCallback)(void *context, float value, float total);
// Receives the engine's printed text, exactly as it would be written.
typedef void (*CMiscOutputFunction)(const char *text);

// Fails the enclosing function when the condition holds: the condition is
// evaluated once, reported through CMisc::Assert with this file and line, and
// the function returns the value given (nothing for a void function).
#define CMISC_FAIL_IF(condition, ...)                                                                                  \
    do {                                                                                                               \
        if (CMisc::FailIf(static_cast<bool>(condition), __FILE__, __LINE__)) return __VA_ARGS__;                       \
    } while (0)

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
    // line, and returns; the caller handles the failed case.
    static void Assert(bool condition, const char *file, int line);
    // Reports a failed check (failed = true) through Assert and hands the
    // result back; CMISC_FAIL_IF is built on it.
    static bool FailIf(bool failed, const char *file, int line) {
        Assert(!failed, file, line);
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
