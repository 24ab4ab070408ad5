/*
 * Splits, replaces, trims and checks strings, and formats the local time as text. The text helpers
 * keep no state and work through the standard find functions on sets of characters. Each stamp
 * function reads the clock afresh through localNow, so two calls in a row may fall in different
 * seconds.
 */
#include "core/StringUtil.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

struct tm localNow() {
    time_t now = time(nullptr);
    struct tm t;
    memset(&t, 0, sizeof t);
    // Fills the struct on this stack, unlike localtime, whose shared result another call may
    // overwrite.
    localtime_r(&now, &t);
    return t;
}

// The text must not be empty, so IsInteger and IsNumber reject "". Order is not checked: "1.2.3"
// and a lone space pass as numbers, while "-5" fails because of its sign.
bool onlyCharactersOf(const std::string &text, const char *allowed) {
    return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
}

} // namespace

std::vector<std::string> StringUtil::Split(const std::string &text, const char *delimiters) {
    std::vector<std::string> pieces;
    if (!delimiters || !*delimiters) return pieces;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = text.find_first_not_of(delimiters, pos);
        if (start == std::string::npos) break;
        size_t end = text.find_first_of(delimiters, start);
        if (end == std::string::npos) end = text.size();
        pieces.push_back(text.substr(start, end - start));
        // With "," as delimiter, ",a,,b" gives "a" from positions 1 to 2, then "b" from 4 to the
        // end.
        pos = end;
    }
    return pieces;
}

std::string StringUtil::ReplaceAll(std::string text, const std::string &search, const std::string &replacement) {
    // An empty search string matches at every position, so the loop would never end.
    if (search.empty()) return text;
    size_t pos = text.find(search);
    while (pos != std::string::npos) {
        text.replace(pos, search.size(), replacement);
        // Going on after the replacement lets "a" become "aa" without matching its own output.
        pos = text.find(search, pos + replacement.size());
    }
    return text;
}

std::string StringUtil::Trim(const std::string &text) {
    static const char kSpace[] = " \t\n\v\r";
    size_t start = text.find_first_not_of(kSpace);
    if (start == std::string::npos) return "";
    size_t end = text.find_last_not_of(kSpace);
    // Both ends are inclusive, hence the + 1: "  ab " has start 2 and end 3, so two characters are
    // kept.
    return text.substr(start, end - start + 1);
}

bool StringUtil::HasCharacterNotIn(const std::string &text, const char *set) {
    // Empty text or a null set answers false, so false does not prove that the text has content.
    if (text.empty() || !set) return false;
    return text.find_first_not_of(set) != std::string::npos;
}

bool StringUtil::IsInteger(const std::string &text) { return onlyCharactersOf(text, " 0123456789"); }

bool StringUtil::IsNumber(const std::string &text) { return onlyCharactersOf(text, " 0123456789."); }

std::string StringUtil::GetDateString() {
    struct tm t = localNow();
    char buf[257] = {0};
    // tm counts years from 1900 and months from 0.
    snprintf(buf, sizeof buf, "%4d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return buf;
}

std::string StringUtil::GetTimeStampString() {
    struct tm t = localNow();
    char buf[257] = {0};
    snprintf(buf, sizeof buf, "%4d%02d%02d_%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
             t.tm_min, t.tm_sec);
    return buf;
}

// The returned pointer belongs to out and holds only until out is changed or destroyed.
const char *StringUtil::GetTimeStampString(std::string &out) {
    out = GetTimeStampString();
    return out.c_str();
}

std::string StringUtil::GetDateTimeString() {
    struct tm t = localNow();
    char buf[257] = {0};
    snprintf(buf, sizeof buf, "%4d-%02d-%02d_%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
             t.tm_min, t.tm_sec);
    return buf;
}

std::string StringUtil::GetClockString() {
    struct tm t = localNow();
    char buf[257] = {0};
    snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}
