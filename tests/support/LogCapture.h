// Takes what the engine prints (everything goes through CMisc's output
// function) in place of standard error, so that a test can compare the exact
// lines. One capture at a time; texts from every thread are collected.
#pragma once

#include "core/CMisc.h"

#include <gtest/gtest.h>

#include <string>

class LogCapture {
public:
    // Starts collecting; what was collected before is dropped.
    static void Start();
    // Stops collecting, puts the previous output function back and returns
    // what was printed since Start.
    static std::string Stop();
};

// Success when the printed text begins with the failed-check report of the
// source file (its path from "src/" on) and holds the reason.
::testing::AssertionResult ReportsFailedCheck(const std::string &printed, const std::string &sourcePath,
                                              const std::string &reason);

// Trace lines are off unless asked for: a test of their texts turns them on
// (or a test of quietness off) for its scope.
class ScopedTracing {
public:
    explicit ScopedTracing(bool on = true) : _was(CMisc::IsTracing()) { CMisc::SetTracing(on); }
    ~ScopedTracing() { CMisc::SetTracing(_was); }
    ScopedTracing(const ScopedTracing &) = delete;
    ScopedTracing &operator=(const ScopedTracing &) = delete;

private:
    bool _was;
};
