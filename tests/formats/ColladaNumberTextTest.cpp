// Number list texts read by the float and index list readers, checked value
// for value (bit for bit for floats) against a plain reading of each token:
// from_chars, and strtod or strtoll for what it refuses.
#include "formats/Collada.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

bool isListSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::vector<std::string> tokensOf(const std::string &text) {
    std::vector<std::string> tokens;
    size_t i = 0;
    const size_t end = std::strlen(text.c_str());
    while (i < end) {
        while (i < end && isListSpace(text[i])) ++i;
        size_t start = i;
        while (i < end && !isListSpace(text[i])) ++i;
        if (i > start) tokens.push_back(text.substr(start, i - start));
    }
    return tokens;
}

std::vector<uint32_t> expectedFloatBits(const std::string &text) {
    std::vector<uint32_t> out;
    for (const std::string &token : tokensOf(text)) {
        double value = 0;
        auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (error != std::errc() || end != token.data() + token.size()) value = std::strtod(token.c_str(), nullptr);
        float f = static_cast<float>(value);
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        out.push_back(bits);
    }
    return out;
}

std::vector<int16_t> expectedShorts(const std::string &text) {
    std::vector<int16_t> out;
    for (const std::string &token : tokensOf(text)) {
        long long value = 0;
        auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (error != std::errc() || end != token.data() + token.size()) value = std::strtoll(token.c_str(), nullptr, 10);
        out.push_back(static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned long long>(value) & 0xffff)));
    }
    return out;
}

std::vector<uint32_t> readFloatBits(const std::string &text) {
    Collada::FloatList list{9.0f}; // emptied by the read
    Collada::FloatArrayItem::readList(text.c_str(), list);
    std::vector<uint32_t> out(list.size());
    if (!list.empty()) std::memcpy(out.data(), list.data(), list.size() * sizeof(float));
    return out;
}

std::vector<int16_t> readShorts(const std::string &text) {
    Collada::ShortList list{9};
    Collada::ShortArrayItem::readList(text.c_str(), list);
    return list;
}

// Texts at the edges of the quick readers and past them.
const char *const kTrickyTexts[] = {
    "",
    " \t\r\n ",
    "0 -0 0.0 -0.0 .5 -.5 5. -5. . - -. +",
    "1e2 1E2 1e+2 1e-2 -1e-2 1e 1e+ 1e- 2e22 2e23 1e-22 1e-23 7e-45 1e-46 3.5e38 3.5e39 1e99999 1e-99999",
    "+1 +0.5 ++1 --1 -+1 +-1",
    "nan NaN -nan inf -inf INF infinity -Infinity nanx infx",
    "0x10 0X1p3 -0x1.8p1 0x 0xg",
    "1.5abc 2x 3.0.0 4e2e2 5-3 6,5 7;",
    "9007199254740992 9007199254740993 18446744073709551615 18446744073709551616 123456789012345678901234567890",
    "0.1 0.2 0.3 0.7 1.1 3.14159 2.718281828459045 0.30000000000000004 16777217 16777219 33554431",
    "0.00000000000000000001 1234567.1234567890123e-10 1234567890123456789e-22 12345678901234567890",
    "000000000000000000001 -000000000000000000000.5 0000.0001e0004",
    "1\t2\n3\r4   5\t\t\t6 \n\r 7",
    "1\v2 3\f4 \v5",
    ("\xe2\x80\x83" "1 2\xc2\xa0" "3"),
    "40000 32767 32768 -32768 -32769 65535 65536 65537 -1 -65537",
    ("999999999999999999 1000000000000000000 -999999999999999999 9223372036854775807 9223372036854775808 "
     "-9223372036854775808 -9223372036854775809 99999999999999999999999"),
    "007 -007 0000000000000000000000000000007",
};

} // namespace

TEST(ColladaNumberText, TrickyTextsReadAsEachTokenAlone) {
    for (const char *text : kTrickyTexts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(readFloatBits(text), expectedFloatBits(text));
        EXPECT_EQ(readShorts(text), expectedShorts(text));
    }
}

TEST(ColladaNumberText, KnownValues) {
    Collada::FloatList floats;
    Collada::FloatArrayItem::readList(" 1 -2.5\t1e2x +3 0.1 ", floats);
    EXPECT_EQ(floats, (Collada::FloatList{1.0f, -2.5f, 100.0f, 3.0f, 0.1f}));
    Collada::FloatArrayItem::readList("nan -inf", floats);
    ASSERT_EQ(floats.size(), 2u);
    EXPECT_TRUE(std::isnan(floats[0]));
    EXPECT_TRUE(std::isinf(floats[1]) && floats[1] < 0);
    Collada::ShortList shorts;
    Collada::ShortArrayItem::readList("40000 32767 -1 65537 12abc +5 0x10", shorts);
    EXPECT_EQ(shorts, (Collada::ShortList{-25536, 32767, -1, 1, 12, 5, 0}));
}

// Decimal texts as exporters write them, and some they would not, in every
// mix of sign, digit count, point place and exponent.
TEST(ColladaNumberText, GeneratedDecimalTextsReadAsEachTokenAlone) {
    std::mt19937 random(20261215);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 200; ++round) {
        std::string text;
        for (int t = 0; t < 100; ++t) {
            if (pick(2)) text += '-';
            const int digits = 1 + pick(pick(4) == 0 ? 24 : 9);
            const int point = pick(digits + 2) - 1; // -1: no point
            for (int d = 0; d < digits; ++d) {
                if (d == point) text += '.';
                text += static_cast<char>('0' + pick(10));
            }
            if (point == digits) text += '.';
            if (pick(3) == 0) {
                text += pick(2) ? 'e' : 'E';
                const int sign = pick(3);
                if (sign == 1) text += '-';
                if (sign == 2) text += '+';
                text += std::to_string(pick(pick(4) == 0 ? 400 : 30));
            }
            static const char *const gaps[] = {" ", "  ", "\t", "\n", "\r\n", " \t "};
            text += gaps[pick(6)];
        }
        SCOPED_TRACE(text);
        ASSERT_EQ(readFloatBits(text), expectedFloatBits(text));
        ASSERT_EQ(readShorts(text), expectedShorts(text));
    }
}

namespace {

// The list a number list item makes of the text handed over in the pieces
// the cuts give (ascending places in the text), as one run.
template <class Item, class Value> std::vector<Value> readInPieces(const std::string &text, const std::vector<size_t> &cuts) {
    Item item(nullptr, nullptr, nullptr);
    item.beginText();
    size_t from = 0;
    for (size_t cut : cuts) {
        item.addText(text.data() + from, cut - from);
        from = cut;
    }
    item.addText(text.data() + from, text.size() - from);
    item.endText();
    const auto *numbers = item.getNumbers();
    if (numbers == nullptr) return {};
    EXPECT_FALSE(numbers->empty());
    return std::vector<Value>(numbers->begin(), numbers->end());
}

std::vector<uint32_t> floatBitsInPieces(const std::string &text, const std::vector<size_t> &cuts) {
    std::vector<float> floats = readInPieces<Collada::FloatArrayItem, float>(text, cuts);
    std::vector<uint32_t> out(floats.size());
    if (!floats.empty()) std::memcpy(out.data(), floats.data(), floats.size() * sizeof(float));
    return out;
}

std::vector<int16_t> shortsInPieces(const std::string &text, const std::vector<size_t> &cuts) {
    return readInPieces<Collada::ShortArrayItem, int16_t>(text, cuts);
}

} // namespace

// The parser hands text over in pieces of any length: a list read piece by
// piece is the list of the whole text wherever the cuts fall, between tokens,
// inside a token or inside the spaces.
TEST(ColladaNumberText, TextCutAnywhereReadsAsTheWholeText) {
    std::string generated = "-12.5e-3 7 0.1\t3.14159265358979 1e999 +4 -0 65536 x1 ";
    for (const char *text : kTrickyTexts) {
        const std::string whole = text;
        SCOPED_TRACE(whole);
        const std::vector<uint32_t> floats = readFloatBits(whole);
        const std::vector<int16_t> shorts = readShorts(whole);
        // One cut at every place.
        for (size_t cut = 0; cut <= whole.size(); ++cut) {
            ASSERT_EQ(floatBitsInPieces(whole, {cut}), floats) << "cut at " << cut;
            ASSERT_EQ(shortsInPieces(whole, {cut}), shorts) << "cut at " << cut;
        }
        // Every byte a piece of its own.
        std::vector<size_t> everyByte;
        for (size_t cut = 1; cut < whole.size(); ++cut) everyByte.push_back(cut);
        ASSERT_EQ(floatBitsInPieces(whole, everyByte), floats);
        ASSERT_EQ(shortsInPieces(whole, everyByte), shorts);
    }
    // Two cuts at every pair of places.
    for (size_t first = 0; first <= generated.size(); ++first)
        for (size_t second = first; second <= generated.size(); ++second) {
            ASSERT_EQ(floatBitsInPieces(generated, {first, second}), readFloatBits(generated)) << first << " " << second;
            ASSERT_EQ(shortsInPieces(generated, {first, second}), readShorts(generated)) << first << " " << second;
        }
}
