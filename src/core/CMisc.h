// Process-wide helpers used by every layer: the clock, thread numbers, the
// standard-error log lines, debug timers, the assertion hook, big-endian
// conversions and temporary file names.
#pragma once

#include <cstdint>
#include <string>

typedef void (*CMiscGlobalCallback)(void *context, float value, float total);

class CMisc {
public:
    // Clock and thread.
    static double GetMediaTime();
    static uint32_t GetCurrentThreadId();

    // Logging to standard error.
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
    // The source path as it is printed: from the project's "src/" or "tests/"
    // folder on.
    static const char *SourcePath(const char *file);

    // Big-endian conversions (unconditional byte reversal on this host).
    static int32_t GetBigEndianShort(const void *p);
    static int32_t GetBigEndianInt(const void *p);
    static float GetBigEndianFloat(const void *p);
    static double GetBigEndianDouble(const void *p);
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
