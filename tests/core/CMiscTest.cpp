/*
 * Checks byte-order conversion, temporary file names, log and timer lines, assertion reports, the
 * replaceable output function, the global callback and the thread number. Tests that depend on
 * time pin the media clock and move it by hand, so durations come out as exact text. Printed text
 * is gathered between LogCapture::Start and Stop and compared whole, which makes line order,
 * indentation and newlines part of what is checked. Helpers that must be plain functions leave
 * their results in file-level variables, which the tests read after the call.
 */
#include "core/CMisc.h"
#include "core/CFileUtil.h"
#include "platform/Platform.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Pins the media clock for one test and lets it run again afterwards.
struct PinnedClock {
    explicit PinnedClock(double t) { Platform::SetMediaTime(t); }
    void set(double t) { Platform::SetMediaTime(t); }
    // Runs on every way out of the test, also when an ASSERT returns early, so a pinned time does
    // not reach later tests.
    ~PinnedClock() { Platform::ResetMediaTime(); }
};

// Takes ints so that literals such as 0xFF need no cast. The vector is a temporary where data() is
// called on it directly, so that pointer is good only until the end of the same statement.
std::vector<unsigned char> bytes(std::initializer_list<int> list) {
    std::vector<unsigned char> v;
    for (int b : list) v.push_back(static_cast<unsigned char>(b));
    return v;
}

} // namespace

TEST(CMiscByteOrder, ReadsBigEndianValues) {
    // The first byte is the most significant: 0x01 * 256 + 0x02 = 258.
    EXPECT_EQ(CMisc::GetBigEndianInt(bytes({0x00, 0x00, 0x01, 0x02}).data()), 258);
    EXPECT_EQ(CMisc::GetBigEndianInt(bytes({0xFF, 0xFF, 0xFF, 0xFE}).data()), -2);
    EXPECT_EQ(CMisc::GetBigEndianInt(bytes({0x80, 0x00, 0x00, 0x00}).data()), INT32_MIN);
    // Two bytes must be widened with their sign: 0xFFFE is -2, not 65534.
    EXPECT_EQ(CMisc::GetBigEndianShort(bytes({0xFF, 0xFE}).data()), -2);
    EXPECT_EQ(CMisc::GetBigEndianShort(bytes({0x7F, 0xFF}).data()), 32767);
    EXPECT_EQ(CMisc::GetBigEndianShort(bytes({0x01, 0x02}).data()), 258);
    EXPECT_EQ(CMisc::GetBigEndianFloat(bytes({0x3F, 0x80, 0x00, 0x00}).data()), 1.0f);
    EXPECT_EQ(CMisc::GetBigEndianFloat(bytes({0xC0, 0x49, 0x0F, 0xDB}).data()), -3.14159274101257324f);
    EXPECT_EQ(CMisc::GetBigEndianDouble(bytes({0x3F, 0xF8, 0, 0, 0, 0, 0, 0}).data()), 1.5);
    // Unaligned reads are fine.
    auto odd = bytes({0xAA, 0x00, 0x00, 0x01, 0x02});
    EXPECT_EQ(CMisc::GetBigEndianInt(odd.data() + 1), 258);
}

// The stores give the bytes a big-endian file holds, at any address, and
// touch nothing beside their four bytes.
TEST(CMiscByteOrder, WritesBigEndianBytes) {
    struct Case {
        const char *name;
        // Wraps the store under test so that int and float cases share one loop; the argument is
        // the address to write to.
        std::function<void(void *)> put;
        std::vector<unsigned char> expected;
    };
    // The int store takes unsigned bits, so -2 is passed as 0xFFFFFFFE and must appear as FF FF FF
    // FE.
    const Case cases[] = {
        {"int 258", [](void *p) { CMisc::PutBigEndianInt(p, 258); }, bytes({0x00, 0x00, 0x01, 0x02})},
        {"int -2", [](void *p) { CMisc::PutBigEndianInt(p, (uint32_t)-2); }, bytes({0xFF, 0xFF, 0xFF, 0xFE})},
        {"int 0x80000000", [](void *p) { CMisc::PutBigEndianInt(p, 0x80000000u); }, bytes({0x80, 0x00, 0x00, 0x00})},
        {"float 1", [](void *p) { CMisc::PutBigEndianFloat(p, 1.0f); }, bytes({0x3F, 0x80, 0x00, 0x00})},
        {"float -pi", [](void *p) { CMisc::PutBigEndianFloat(p, -3.14159274101257324f); },
         bytes({0xC0, 0x49, 0x0F, 0xDB})},
    };
    for (const Case &c : cases) {
        // Four successive offsets cover each alignment of a four-byte value.
        for (size_t offset = 0; offset < 4; offset++) {
            SCOPED_TRACE(std::string(c.name) + " at offset " + std::to_string(offset));
            // Nine bytes leave room on both sides. At offset 3 the value fills bytes 3 to 6, and
            // bytes 7 and 8 must still hold 0xAA. Comparing whole buffers catches a stray write
            // before or after the value.
            std::vector<unsigned char> buffer(9, 0xAA);
            c.put(buffer.data() + offset);
            std::vector<unsigned char> expected(9, 0xAA);
            std::copy(c.expected.begin(), c.expected.end(), expected.begin() + (long)offset);
            EXPECT_EQ(expected, buffer);
        }
    }
}

// Writers swap a native value and store the bytes; readers swap them back.
TEST(CMiscByteOrder, RoundTripsThroughBigEndianBytes) {
    // Zero, both signs and both ends of the range, so a lost sign or a swapped byte shows up.
    for (int16_t v : {int16_t(0), int16_t(1), int16_t(-2), int16_t(32767), int16_t(-32768)}) {
        unsigned char disk[2];
        CMisc::ReverseBytes(&v, disk, 2);
        // The cast to uint16_t keeps the shift free of sign bits: -2 is 0xFFFE, and its high byte
        // 0xFF must come first.
        EXPECT_EQ(disk[0], static_cast<unsigned char>(static_cast<uint16_t>(v) >> 8));
        EXPECT_EQ(CMisc::GetBigEndianShort(disk), v);
    }
    for (int32_t v : {0, 1, -1, 258, INT32_MAX, INT32_MIN}) {
        // Reading a native value as if it were big-endian swaps it on a little-endian machine.
        // There 258 lies in memory as 02 01 00 00 and is read as 0x02010000, whose own bytes are
        // 00 00 01 02, the big-endian form of 258.
        int32_t swapped = CMisc::GetBigEndianInt(&v);
        unsigned char disk[4];
        memcpy(disk, &swapped, 4);
        EXPECT_EQ(disk[0], static_cast<uint32_t>(v) >> 24);
        EXPECT_EQ(CMisc::GetBigEndianInt(disk), v);
    }
    for (int64_t v : {int64_t(0), int64_t(-1), int64_t(0x0102030405060708LL), INT64_MIN, INT64_MAX}) {
        unsigned char disk[8];
        CMisc::ReverseBytes(&v, disk, 8);
        // The lowest byte must come last: for 0x0102030405060708 that is 08.
        EXPECT_EQ(disk[7], static_cast<unsigned char>(v & 0xFF));
        int64_t back = 0;
        CMisc::ReverseBytes(disk, &back, 8);
        EXPECT_EQ(back, v);
    }
    for (float v : {0.0f, -0.0f, 1.0f, -2.5f, 1e-40f, INFINITY}) {
        float swapped = v;
        CMisc::SwapEndianFloatArray(&swapped, 1);
        // -0.0f == 0.0f is true, so the value check alone would miss a lost sign. 1e-40f is below
        // the normal float range and would turn into 0 if it were flushed on the way.
        EXPECT_EQ(std::signbit(CMisc::GetBigEndianFloat(&swapped)), std::signbit(v));
        EXPECT_EQ(CMisc::GetBigEndianFloat(&swapped), v);
    }
    for (double v : {0.0, -1.25, 6.02214076e23, -static_cast<double>(INFINITY)}) {
        double swapped = v;
        CMisc::SwapEndianDoubleArray(&swapped, 1);
        EXPECT_EQ(CMisc::GetBigEndianDouble(&swapped), v);
    }
    // Bits move untouched: a NaN with a payload keeps it.
    uint32_t nanBits = 0x7FC12345u;
    float nan;
    memcpy(&nan, &nanBits, 4);
    CMisc::SwapEndianFloatArray(&nan, 1);
    float back = CMisc::GetBigEndianFloat(&nan);
    uint32_t backBits;
    memcpy(&backBits, &back, 4);
    EXPECT_EQ(backBits, nanBits);
}

TEST(CMiscByteOrder, ArraySwapsAndReversals) {
    float values[3] = {1.0f, -2.0f, 3.5f};
    float original[3];
    memcpy(original, values, sizeof values);
    CMisc::SwapEndianFloatArray(values, 3);
    EXPECT_EQ(CMisc::GetBigEndianFloat(&values[1]), -2.0f);
    // A second swap undoes the first. memcmp checks the bytes themselves, not just values that
    // compare equal.
    CMisc::SwapEndianFloatArray(values, 3);
    EXPECT_EQ(memcmp(values, original, sizeof values), 0);
    // A count of zero or below must leave the data alone, in the double version as well.
    for (long count : {0L, -1L}) {
        CMisc::SwapEndianFloatArray(values, count);
        CMisc::SwapEndianDoubleArray(values, count);
        EXPECT_EQ(memcmp(values, original, sizeof values), 0);
    }
    double d[2] = {1.0, 2.0};
    CMisc::SwapEndianDoubleArray(d, 2);
    EXPECT_EQ(CMisc::GetBigEndianDouble(&d[1]), 2.0);

    unsigned char src[5] = {1, 2, 3, 4, 5};
    unsigned char dst[5] = {9, 9, 9, 9, 9};
    // With length 0 nothing is written, so the 9 stays.
    CMisc::ReverseBytes(src, dst, 0);
    EXPECT_EQ(dst[0], 9);
    CMisc::ReverseBytes(src, dst, 5);
    EXPECT_EQ(std::vector<unsigned char>(dst, dst + 5), bytes({5, 4, 3, 2, 1}));
    // Only the first four bytes turn round; the 5 behind them shows that the length is respected.
    CMisc::ReverseBytesInPlace(src, 4);
    EXPECT_EQ(std::vector<unsigned char>(src, src + 5), bytes({4, 3, 2, 1, 5}));
}

TEST(CMiscTempNames, NamesDifferByCounterAndCarryExtension) {
    // The names carry the time rounded to three decimals, so 12.3456 appears as 12.346.
    PinnedClock clock(12.3456);
    std::string a, b, c;
    CMisc::MakeTempFileName(a, nullptr);
    CMisc::MakeTempFileName(b, nullptr);
    CMisc::MakeTempFileName(c, "png");
    std::regex pattern(R"(temp_12\.346_(\d+))");
    std::smatch ma, mb;
    ASSERT_TRUE(std::regex_match(a, ma, pattern)) << a;
    ASSERT_TRUE(std::regex_match(b, mb, pattern)) << b;
    // With the clock standing still, the trailing counter alone tells the names apart, and it must
    // rise by one from call to call.
    EXPECT_EQ(std::stol(mb[1]), std::stol(ma[1]) + 1);
    EXPECT_TRUE(std::regex_match(c, std::regex(R"(temp_12\.346_\d+\.png)"))) << c;
}

TEST(CMiscTempNames, CounterIsSafeAcrossThreads) {
    // The fixed time gives all names the same front part, so a counter value handed out twice
    // would give a duplicate name.
    PinnedClock clock(1.0);
    constexpr int kThreads = 4, kEach = 500;
    // Sized before the threads start, so the outer vector never moves and each thread appends only
    // to its own list without a lock.
    std::vector<std::vector<std::string>> names(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while earlier threads are running.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                std::string n;
                CMisc::MakeTempFileName(n, nullptr);
                names[t].push_back(n);
            }
        });
    }
    for (auto &th : threads) th.join();
    std::set<std::string> unique;
    for (auto &list : names) unique.insert(list.begin(), list.end());
    // A set drops duplicates, so it holds 4 * 500 = 2000 names only if no two are alike.
    EXPECT_EQ(unique.size(), static_cast<size_t>(kThreads * kEach));
}

TEST(CMiscTempNames, TempFilePathJoinsTemporaryFolderWithOneSlash) {
    std::string folder;
    CFileUtil::GetTemporaryDirectory(folder);
    ASSERT_FALSE(folder.empty());
    std::string path;
    CMisc::GetTempFilePath(path);
    // rfind with position 0 can match only at the start, so this is a prefix test. It is an ASSERT
    // because the substr below relies on the path being at least as long as the folder.
    ASSERT_EQ(path.rfind(folder, 0), 0u) << path;
    std::string name = path.substr(folder.size());
    // The name must begin right behind the folder text; a slash added to a folder that already
    // ends in one would fail here.
    EXPECT_NE(name[0], '/');
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(temp_\d+\.\d{3}_\d+)"))) << name;
}

TEST(CMiscLog, LineFormats) {
    LogCapture::Start();
    CMisc::Log("tag", "some text");
    // A null tag and a null text print as empty, with brackets and newline kept.
    CMisc::Log(nullptr, nullptr);
    CMisc::LogDebugTimeStart("dbg");
    EXPECT_EQ(LogCapture::Stop(), "==CMisc::Log [tag] some text\n==CMisc::Log [] \n==CMisc::LogDebugTimeStart [dbg]\n");
    // A long text is printed whole, not cut at some buffer size.
    const std::string longText(3000, 'x');
    LogCapture::Start();
    CMisc::Log("t", longText.c_str());
    EXPECT_EQ(LogCapture::Stop(), "==CMisc::Log [t] " + longText + "\n");

    PinnedClock clock(50.0);
    // Called again under the pinned clock, so that the time measured is 50.25 - 50.0 = 0.25
    // seconds. Its own start line falls outside the capture.
    CMisc::LogDebugTimeStart("dbg");
    clock.set(50.25);
    LogCapture::Start();
    CMisc::LogDebugTimeEnd("dbg");
    EXPECT_EQ(LogCapture::Stop(), "==CMisc::LogDebugTimeEnd [dbg] time=0.250000\n");
}

TEST(CMiscLog, IntervalPrintsOnlyAfterTheIntervalHasPassed) {
    PinnedClock clock(100.0);
    struct Step {
        double at;
        bool printed;
    };
    // The first call prints nothing and starts the interval at 100.0. At 101.0 exactly one second
    // has passed, which is not yet enough; 101.2 prints and starts a new interval. So 101.3 is 0.1
    // seconds in and stays silent, and 102.3 is 1.1 seconds in and prints.
    const Step steps[] = {{100.0, false}, {100.5, false}, {101.0, false}, {101.2, true}, {101.3, false}, {102.3, true}};
    for (const Step &s : steps) {
        clock.set(s.at);
        LogCapture::Start();
        bool r = CMisc::LogInterval("interval", "tick", 1.0);
        std::string out = LogCapture::Stop();
        EXPECT_EQ(r, s.printed) << "at " << s.at;
        EXPECT_EQ(out, s.printed ? "==CMisc::Log [interval] tick\n" : "") << "at " << s.at;
    }
    // Without a name there is no line, even with an interval of 0.
    EXPECT_FALSE(CMisc::LogInterval(nullptr, "x", 0.0));
}

TEST(CMiscLog, NestedTimersIndentInnerLines) {
    PinnedClock clock(10.0);
    // The number in brackets is the time since the reference: with the clock at 10.0 and a
    // reference of 9.0 the outer start line shows 1.0000. The reference is also handed back
    // through start, so the end line can count from it: 11.0 - 9.0 = 2.0000.
    double reference = 9.0, start = 0.0, lap = 0.0;
    LogCapture::Start();
    CMisc::LogTimeStart("outer", &reference, &start);
    EXPECT_EQ(start, 9.0);
    double innerStart = 0.0;
    double innerRef = 10.0;
    CMisc::LogTimeStart("inner", &innerRef, &innerStart);
    // The lap counts from the time held in lap, 10.5 - 10.0 = 0.5000, then stores the current time
    // there for the next lap and returns it.
    lap = 10.0;
    clock.set(10.5);
    EXPECT_EQ(CMisc::LogTimeLap("inner", "lap", &lap), 10.5);
    EXPECT_EQ(lap, 10.5);
    clock.set(11.0);
    // Timers end in the reverse order of their starts. A start line is printed before the indent
    // grows and an end line after it shrinks, so both stand at the same depth, with the lap line
    // two spaces further in.
    CMisc::LogTimeEnd("inner", innerStart);
    CMisc::LogTimeEnd("outer", start);
    EXPECT_EQ(LogCapture::Stop(), "==CMisc::Log outer [1.0000] Start\n"
                                  "  ==CMisc::Log inner [0.0000] Start\n"
                                  "    ==CMisc::Log inner [0.5000] lap\n"
                                  "  ==CMisc::Log inner [1.0000] End\n"
                                  "==CMisc::Log outer [2.0000] End\n");
}

TEST(CMiscLog, AverageTimerReportsTheClosedPeriod) {
    PinnedClock clock(10.0);
    LogCapture::Start();
    // A null name must be ignored by both calls; neither prints anything.
    CMisc::LogDebugTimeAverageBegin(nullptr, 1.0);
    CMisc::LogDebugTimeAverageEnd(nullptr);
    CMisc::LogDebugTimeAverageBegin("avg", 2.0); // creates the record
    clock.set(10.5);
    CMisc::LogDebugTimeAverageEnd("avg");
    clock.set(11.0);
    // The second measured call. Both last half a second, 10.0 to 10.5 and 11.0 to 11.5, so the
    // average is (0.5 + 0.5) / 2 = 0.5 over two calls.
    CMisc::LogDebugTimeAverageBegin("avg", 2.0);
    clock.set(11.5);
    CMisc::LogDebugTimeAverageEnd("avg");
    CMisc::LogDebugTimeAverageEnd("avg"); // an end without a begin adds nothing
    CMisc::LogDebugTimeAverageEnd("never-begun");
    EXPECT_EQ(LogCapture::Stop(), "");
    // The report comes from a begin call, not an end call: at 12.5 the period opened at 10.0 is
    // older than its 2 seconds, so this begin closes it and prints.
    clock.set(12.5);
    LogCapture::Start();
    CMisc::LogDebugTimeAverageBegin("avg", 2.0);
    EXPECT_EQ(LogCapture::Stop(),
              "==LogDebugTimeAverage [avg] average=0.500000 sec, callCount=2, count_per_sec(fps)=1\n");
    // The next period starts empty: no line until calls finish in it.
    clock.set(15.0);
    LogCapture::Start();
    CMisc::LogDebugTimeAverageBegin("avg", 2.0);
    EXPECT_EQ(LogCapture::Stop(), "");
}

TEST(CMiscAssert, ReportsOurSourcePathAndReturns) {
    LogCapture::Start();
    CMisc::Assert(true, __FILE__, __LINE__);
    EXPECT_EQ(LogCapture::Stop(), "");
    LogCapture::Start();
    // Kept in a variable so that the call and the expected text use the same number.
    int line = __LINE__;
    CMisc::Assert(false, __FILE__, line);
    EXPECT_EQ(LogCapture::Stop(), "==CMisc::Assert failed tests/core/CMiscTest.cpp:" + std::to_string(line) + "\n");

    struct Case {
        const char *in;
        const char *out;
    };
    // The path is cut to start at the src or tests folder. Where src occurs twice, as in the
    // second case, the later one counts. A path with neither folder comes back unchanged, and null
    // becomes an empty string.
    const Case cases[] = {
        {"/work/tree/src/core/GLES2.cpp", "src/core/GLES2.cpp"},
        {"/home/me/src/tinplate/src/scene/GLES2Node.cpp", "src/scene/GLES2Node.cpp"},
        {"/x/tests/core/A.cpp", "tests/core/A.cpp"},
        {"Local.cpp", "Local.cpp"},
        {nullptr, ""},
    };
    for (const Case &c : cases) EXPECT_STREQ(CMisc::SourcePath(c.in), c.out) << (c.in ? c.in : "null");
}

namespace {

int g_checks = 0;
// The line the report must name, noted by the helper itself just before its check.
int g_failLine = 0;

// Counts how often the condition is evaluated.
bool counted(bool value) {
    ++g_checks;
    return value;
}

int halfOfEven(int value) {
    // __LINE__ + 1 stands for the check directly below, so the two lines must stay next to each
    // other. The same holds for the g_reportLine helpers further down.
    g_failLine = __LINE__ + 1;
    CMISC_FAIL_IF(counted(value % 2 != 0), -1);
    return value / 2;
}

// The form without a value, for functions returning void. A failed check must leave before the
// store.
void storeIfPositive(int value, int *out) {
    CMISC_FAIL_IF(counted(value <= 0));
    *out = value;
}

} // namespace

TEST(CMiscAssert, FailIfEvaluatesOnceReportsOurLineAndReturnsTheValue) {
    g_checks = 0;
    LogCapture::Start();
    EXPECT_EQ(halfOfEven(8), 4);
    EXPECT_EQ(LogCapture::Stop(), "");
    // A macro that names its condition twice would count 2 here. The counter is not reset within
    // this test, so it goes on to 2 after the failing call and to 4 after the two stores.
    EXPECT_EQ(g_checks, 1);

    LogCapture::Start();
    EXPECT_EQ(halfOfEven(7), -1);
    EXPECT_EQ(LogCapture::Stop(),
              "==CMisc::Assert failed tests/core/CMiscTest.cpp:" + std::to_string(g_failLine) + "\n");
    EXPECT_EQ(g_checks, 2);

    int stored = 0;
    LogCapture::Start();
    storeIfPositive(-3, &stored);
    EXPECT_NE(LogCapture::Stop(), "");
    EXPECT_EQ(stored, 0);
    storeIfPositive(5, &stored);
    EXPECT_EQ(stored, 5);
    EXPECT_EQ(g_checks, 4);
}

namespace {

// One function per form of the check. Each counts how often its condition is
// evaluated, counts when it goes on past the check, and keeps the line its
// report must name.
int g_evaluations = 0;
int g_wentOn = 0;
int g_reportLine = 0;

bool evaluated(bool value) {
    ++g_evaluations;
    return value;
}

int failIfWithMessage(bool failed) {
    g_reportLine = __LINE__ + 1;
    CMISC_FAIL_IF_MSG(evaluated(failed), "the value is odd", -1);
    ++g_wentOn;
    return 1;
}

void failIfWithMessageReturningNothing(bool failed) {
    g_reportLine = __LINE__ + 1;
    CMISC_FAIL_IF_MSG(evaluated(failed), "nothing to store");
    ++g_wentOn;
}

// Here the function has its own if, and the macro in the branch reports and returns without
// testing anything. Leaving g_wentOn untouched on failure shows that it really returned.
int failingBranch(bool failed) {
    if (evaluated(failed)) {
        g_reportLine = __LINE__ + 1;
        CMISC_FAIL_MSG("a kind of another version", -2);
    }
    ++g_wentOn;
    return 1;
}

// The report forms print the same kind of line but do not return, so a failed check still reaches
// the count and the normal result 1.
int reportIf(bool failed) {
    g_reportLine = __LINE__ + 1;
    CMISC_REPORT_IF(evaluated(failed), "the count is not whole triangles");
    ++g_wentOn;
    return 1;
}

int reportingBranch(bool failed) {
    if (evaluated(failed)) {
        g_reportLine = __LINE__ + 1;
        CMISC_REPORT("the handles are neither parallel nor square");
    }
    ++g_wentOn;
    return 1;
}

} // namespace

TEST(CMiscAssert, ChecksWithAMessageNameWhatFailedAndReturnOrGoOnAsTheyStay) {
    struct Case {
        const char *name;
        std::function<int(bool)> run;
        const char *message;
        // For the form returning nothing, the wrapper supplies the 1 whether the check failed or
        // not, so g_wentOn is what shows the early return there.
        int failedResult;
        bool goesOnAfterFailing;
    };
    const Case cases[] = {
        {"fail if, with a value", failIfWithMessage, "the value is odd", -1, false},
        {"fail if, returning nothing",
         [](bool failed) {
             failIfWithMessageReturningNothing(failed);
             return 1;
         },
         "nothing to store", 1, false},
        {"failing branch", failingBranch, "a kind of another version", -2, false},
        {"report if", reportIf, "the count is not whole triangles", 1, true},
        {"reporting branch", reportingBranch, "the handles are neither parallel nor square", 1, true},
    };
    // Each form runs twice, first passing and then failing, with both counters set to zero before
    // each run.
    for (const Case &c : cases) {
        g_evaluations = 0;
        g_wentOn = 0;
        LogCapture::Start();
        EXPECT_EQ(c.run(false), 1) << c.name;
        EXPECT_EQ(LogCapture::Stop(), "") << c.name;
        EXPECT_EQ(g_evaluations, 1) << c.name;
        EXPECT_EQ(g_wentOn, 1) << c.name;

        g_evaluations = 0;
        g_wentOn = 0;
        LogCapture::Start();
        EXPECT_EQ(c.run(true), c.failedResult) << c.name;
        // g_reportLine is written during the run above, so the expected text can be put together
        // only afterwards.
        EXPECT_EQ(LogCapture::Stop(), "==CMisc::Assert failed tests/core/CMiscTest.cpp:" +
                                          std::to_string(g_reportLine) + ": " + c.message + "\n")
            << c.name;
        EXPECT_EQ(g_evaluations, 1) << c.name;
        EXPECT_EQ(g_wentOn, c.goesOnAfterFailing ? 1 : 0) << c.name;
    }

    // An empty message reports as none; a passed check reports nothing.
    LogCapture::Start();
    CMisc::Assert(false, "/x/src/core/Here.cpp", 12, "");
    CMisc::Assert(false, "/x/src/core/Here.cpp", 13, nullptr);
    CMisc::Assert(true, "/x/src/core/Here.cpp", 14, "not printed");
    EXPECT_EQ(LogCapture::Stop(), "==CMisc::Assert failed src/core/Here.cpp:12\n"
                                  "==CMisc::Assert failed src/core/Here.cpp:13\n");
}

namespace {

// The output function is a plain function pointer and cannot carry captured state, so the texts
// are collected in a file-level list. keepOutput copies each one into a string of its own.
std::vector<std::string> g_outputs;

void keepOutput(const char *text) { g_outputs.emplace_back(text); }

} // namespace

TEST(CMiscOutput, EveryPrintGoesThroughTheInstalledFunction) {
    g_outputs.clear();
    // The earlier function is kept so that it can be put back below; otherwise later tests would
    // print into g_outputs.
    CMiscOutputFunction previous = CMisc::SetOutputFunction(keepOutput);
    ASSERT_NE(previous, nullptr);
    // Far longer than a usual line buffer, to show that formatted text arrives whole and in a
    // single call.
    const std::string longPath(5000, 'p');
    // %0X writes upper-case hex digits without a prefix, so 0xA001 comes out as A001.
    CMisc::Print("Error : %s : alGetError=%0X\n", "label", 0xA001);
    CMisc::Print("%s\n", longPath.c_str());
    CMisc::Output("no newline added");
    CMisc::Log("tag", "text");
    CMisc::Assert(false, "/x/src/core/Here.cpp", 12);
    // Giving the old function back returns ours; null means standard error again.
    EXPECT_EQ(CMisc::SetOutputFunction(previous), keepOutput);
    CMisc::Output("not kept");
    const std::vector<std::string> expected = {
        "Error : label : alGetError=A001\n",
        longPath + "\n",
        "no newline added",
        "==CMisc::Log [tag] text\n",
        "==CMisc::Assert failed src/core/Here.cpp:12\n",
    };
    EXPECT_EQ(g_outputs, expected);
    // Each call returns the function it replaces. The first therefore gives back the one restored
    // above and the second the one that null put in place; the two must be the same.
    CMiscOutputFunction standard = CMisc::SetOutputFunction(nullptr);
    EXPECT_EQ(CMisc::SetOutputFunction(nullptr), standard);
}

namespace {
void *g_seenContext = nullptr;
float g_seenValue = 0, g_seenTotal = 0;
int g_calls = 0;
// Keeps the arguments for the test to compare and counts the calls, so that a call that should not
// happen is noticed too.
void recordCallback(void *context, float value, float total) {
    g_seenContext = context;
    g_seenValue = value;
    g_seenTotal = total;
    ++g_calls;
}
} // namespace

TEST(CMiscCallback, ForwardsArgumentsOnlyWhileSet) {
    int marker = 0;
    // With no callback set the call must simply return; the count stays 0.
    CMisc::CallGlobalCallback(&marker, 1, 2);
    EXPECT_EQ(g_calls, 0);
    CMisc::SetGlobalCallback(recordCallback);
    CMisc::CallGlobalCallback(&marker, 3.0f, 4.0f);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_seenContext, &marker);
    EXPECT_EQ(g_seenValue, 3.0f);
    EXPECT_EQ(g_seenTotal, 4.0f);
    // Null switches forwarding off again, which also keeps recordCallback from being called by
    // later tests.
    CMisc::SetGlobalCallback(nullptr);
    CMisc::CallGlobalCallback(&marker, 5, 6);
    EXPECT_EQ(g_calls, 1);
}

TEST(CMiscThread, ThreadIdMatchesPlatform) {
    EXPECT_EQ(CMisc::GetCurrentThreadId(), Platform::CurrentThreadId());
    // Two zeros would pass the comparison above, so zero is ruled out separately.
    EXPECT_NE(CMisc::GetCurrentThreadId(), 0u);
}
