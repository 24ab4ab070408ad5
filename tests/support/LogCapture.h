// Takes what the engine prints (everything goes through CMisc's output
// function) in place of standard error, so that a test can compare the exact
// lines. One capture at a time; texts from every thread are collected.
#pragma once

#include <string>

class LogCapture {
public:
    // Starts collecting; what was collected before is dropped.
    static void Start();
    // Stops collecting, puts the previous output function back and returns
    // what was printed since Start.
    static std::string Stop();
};
