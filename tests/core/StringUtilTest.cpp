/*
 * Checks the string and colour helpers against tables of inputs and expected results. Each test
 * declares its own Case struct and runs its rows in a loop, so a new situation is usually one more
 * row. The loops use EXPECT checks, so a failing row is reported and the remaining rows still run.
 * The tests share no variables and need no order.
 */
#include "core/StringUtil.h"
#include "core/ColorUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

// The delimiters form a set of single characters, and neighbouring ones give no empty tokens:
// "a,b;;c" cut at ",;" gives a, b and c. An empty or null set gives no tokens at all, not the
// whole text.
TEST(StringUtil, Split) {
    struct Case {
        std::string text;
        const char *delimiters;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {" 2.1  Metal  - 76.3", " ", {"2.1", "Metal", "-", "76.3"}},
        {"a,b;;c", ",;", {"a", "b", "c"}},
        {",,,", ",", {}},
        {"", ",", {}},
        {"abc", ",", {"abc"}},
        {"a b", "", {}},
        {"a b", nullptr, {}},
    };
    for (const Case &c : cases) EXPECT_EQ(StringUtil::Split(c.text, c.delimiters), c.expected) << c.text;
}

TEST(StringUtil, ReplaceAll) {
    struct Case {
        const char *text, *search, *replacement, *expected;
    };
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"}, // inserted text is not searched again
        {"aaaa", "aa", "b", "bb"},    // no overlaps
        {"x.y.z", ".", "", "xyz"},    {"abc", "d", "e", "abc"},
        {"abc", "", "e", "abc"}, // empty search: unchanged
        {"", "a", "b", ""},           {"#include a\n#include b", "#include", "//", "// a\n// b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StringUtil::ReplaceAll(c.text, c.search, c.replacement), c.expected) << c.text;
}

TEST(StringUtil, TrimAndClassify) {
    EXPECT_EQ(StringUtil::Trim(" \t\n\v\r x y \r\n"), "x y");
    EXPECT_EQ(StringUtil::Trim(" \t \t"), "");
    EXPECT_EQ(StringUtil::Trim(""), "");
    EXPECT_EQ(StringUtil::Trim("\fx\f"), "\fx\f"); // form feed is kept

    struct Case {
        const char *text;
        bool integer, number;
    };
    // The rows go by which characters occur, not by whether the text parses: "1.2.3" and a lone
    // space count as numbers, while "-1" and "1e5" do not. Empty text is neither.
    const Case cases[] = {
        {"4.1", false, true}, {"1.2.3", false, true}, {"-1", false, false},  {"", false, false},
        {"12 3", true, true}, {"12", true, true},     {"1e5", false, false}, {" ", true, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(StringUtil::IsInteger(c.text), c.integer) << c.text;
        EXPECT_EQ(StringUtil::IsNumber(c.text), c.number) << c.text;
    }

    EXPECT_TRUE(StringUtil::HasCharacterNotIn("abc", "ab"));
    EXPECT_FALSE(StringUtil::HasCharacterNotIn("abba", "ab"));
    EXPECT_FALSE(StringUtil::HasCharacterNotIn("", "ab"));
    // A null set gives false, whereas the empty set below gives true, because no character of the
    // text is in it.
    EXPECT_FALSE(StringUtil::HasCharacterNotIn("abc", nullptr));
    EXPECT_TRUE(StringUtil::HasCharacterNotIn("abc", ""));
}

TEST(StringUtil, DateAndTimeLayouts) {
    std::string stamp;
    // Has to run before the table is built: it fills stamp, and the third row copies that text.
    EXPECT_EQ(StringUtil::GetTimeStampString(stamp), stamp.c_str());
    struct Case {
        std::string text;
        const char *pattern;
    };
    const Case cases[] = {
        {StringUtil::GetDateString(), R"(\d{4}-\d{2}-\d{2})"},
        {StringUtil::GetTimeStampString(), R"(\d{8}_\d{6})"},
        {stamp, R"(\d{8}_\d{6})"},
        {StringUtil::GetDateTimeString(), R"(\d{4}-\d{2}-\d{2}_\d{2}:\d{2}:\d{2})"},
        {StringUtil::GetClockString(), R"(\d{2}:\d{2}:\d{2})"},
    };
    // regex_match needs the whole text to fit, so a stray character before or after the stamp
    // fails too.
    for (const Case &c : cases) EXPECT_TRUE(std::regex_match(c.text, std::regex(c.pattern))) << c.text;

    // The fields are the local calendar fields (month 1-12, 24-hour clock).
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    std::string date = StringUtil::GetDateString();
    EXPECT_EQ(std::stoi(date.substr(0, 4)), t.tm_year + 1900);
    // A month taken straight from tm_mon, which runs from 0 to 11, would show as 0 in January.
    int month = std::stoi(date.substr(5, 2));
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    EXPECT_LE(std::stoi(StringUtil::GetClockString().substr(0, 2)), 23);
}

TEST(ColorUtil, RGBToHSV) {
    struct Case {
        float r, g, b, h, s, v;
    };
    // The blue row keeps its fraction, 240 + 60 * (0 - 128) / 255 = 209.88235, unlike the red one.
    // Greys have no spread between the channels, so hue and saturation are 0.
    const Case cases[] = {
        {255, 0, 0, 0, 1, 255},     {0, 0, 0, 0, 0, 0},
        {0, 255, 0, 120, 1, 255},   {0, 0, 255, 240, 1, 255},
        {255, 0, 128, 329, 1, 255}, // red case truncated: 329.88 -> 329
        {128, 128, 128, 0, 0, 128}, {0, 128, 255, 209.88235f, 1, 255},
    };
    for (const Case &c : cases) {
        // No expected value is negative, so an output left unwritten shows up as -1.
        float h = -1, s = -1, v = -1;
        ColorUtil::RGBToHSV(c.r, c.g, c.b, h, s, v);
        EXPECT_NEAR(h, c.h, 1e-3) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(s, c.s, 1e-6);
        EXPECT_EQ(v, c.v);
    }
}

TEST(ColorUtil, HSVToRGBRoundsMixedComponents) {
    struct Case {
        float h, s, v, r, g, b;
    };
    // Hue 359.9 lies just short of red: blue comes to about 0.43 of 255 and rounds to 0.
    const Case cases[] = {
        {120, 1, 255, 0, 255, 0},        {0, 1, 255, 255, 0, 0}, {240, 1, 255, 0, 0, 255},
        {30, 1, 255, 255, 128, 0}, // 127.5 rounds away from zero
        {300, 0.5f, 200, 200, 100, 200}, {0, 0, 77, 77, 77, 77}, {359.9f, 1, 255, 255, 0, 0},
    };
    for (const Case &c : cases) {
        float r = -1, g = -1, b = -1;
        ColorUtil::HSVToRGB(c.h, c.s, c.v, r, g, b);
        EXPECT_EQ(r, c.r) << c.h;
        EXPECT_EQ(g, c.g) << c.h;
        EXPECT_EQ(b, c.b) << c.h;
    }
    // Hues outside the range wrap instead of reading out of bounds.
    float r, g, b;
    // -240 is the same angle as 120, so green is at full.
    ColorUtil::HSVToRGB(-240, 1, 255, r, g, b);
    EXPECT_EQ(g, 255);
    ColorUtil::HSVToRGB(NAN, 1, 255, r, g, b);
    EXPECT_EQ(r, 255);
}

TEST(ColorUtil, SetColorValueKeepsHueOnUnitColours) {
    struct Case {
        float r, g, b, value, er, eg, eb;
    };
    // The channels are scaled together until the largest equals the value: 0.2, 0.4, 0.4 at 0.8
    // are doubled to 0.4, 0.8, 0.8.
    const Case cases[] = {
        {1.0f, 0.5f, 0.0f, 0.5f, 0.5f, 0.25f, 0.0f}, {0.2f, 0.4f, 0.4f, 0.8f, 0.4f, 0.8f, 0.8f},
        {1.0f, 0.0f, 0.0f, 2.0f, 1.0f, 0.0f, 0.0f},  // clamped to 1
        {1.0f, 1.0f, 1.0f, -1.0f, 0.0f, 0.0f, 0.0f}, // clamped to 0
        {0.0f, 0.0f, 1.0f, NAN, 0.0f, 0.0f, 0.0f},   // NaN counts as 0
    };
    for (const Case &c : cases) {
        float r = c.r, g = c.g, b = c.b;
        ColorUtil::SetColorValue(r, g, b, c.value);
        EXPECT_NEAR(r, c.er, 1e-5);
        EXPECT_NEAR(g, c.eg, 1e-5);
        EXPECT_NEAR(b, c.eb, 1e-5);
    }
}
