// Small string helpers and the local date/time stamps used in names and the
// overlay clock.
#pragma once

#include <string>
#include <vector>

class StringUtil {
public:
    // Runs of characters between any of the delimiter characters; empty runs
    // are dropped; no delimiters gives an empty vector.
    static std::vector<std::string> Split(const std::string &text, const char *delimiters);
    // Every occurrence replaced, left to right; replaced text is not searched
    // again. An empty search string leaves the text as it is.
    static std::string ReplaceAll(std::string text, const std::string &search, const std::string &replacement);
    // Without leading and trailing space, tab, line feed, vertical tab, carriage return.
    static std::string Trim(const std::string &text);
    static bool HasCharacterNotIn(const std::string &text, const char *set);
    static bool IsInteger(const std::string &text); // spaces and digits only
    static bool IsNumber(const std::string &text);  // spaces, digits and dots only

    // Local time.
    static std::string GetDateString();      // "%4d-%02d-%02d"
    static std::string GetTimeStampString(); // "%4d%02d%02d_%02d%02d%02d"
    static const char *GetTimeStampString(std::string &out);
    static std::string GetDateTimeString(); // "%4d-%02d-%02d_%02d:%02d:%02d"
    static std::string GetClockString();    // "%02d:%02d:%02d"
};
