/*
 * Checks how item records are laid out as bytes: a Writer puts typed fields at byte offsets in a
 * buffer, and a Reader gets them back. Both work on a pointer and a length, so the vector or
 * string behind them belongs to the test and has to stay in place while they are used. The first
 * tests compare single fields and poses with bytes or values given by hand, the next ones go past
 * the bounds and into records within records. The last two build whole sections, a head followed
 * by its items, at the end of a string.
 */
#include "game/base/GameAppItemRecord.h"
#include "game/base/GameAppItemRecordLayouts.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace item_record_test {

namespace {

using GameAppItemRecord::Reader;
using GameAppItemRecord::Writer;

// Takes ints so that hex values and characters can be mixed in one list without narrowing errors;
// each is cut to its low eight bits.
std::vector<uint8_t> bytesOf(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back((uint8_t)v);
    return out;
}

// Each field kind written into a zeroed record of 16 bytes, against the bytes
// written out by hand (big-endian, IEEE 754).
struct FieldCase {
    const char *name;
    // A plain function pointer, so the lambdas in the table can't capture anything and get the
    // record only through the argument.
    void (*write)(Writer &record);
    std::vector<uint8_t> expected;
};

TEST(ItemRecord, FieldsAreWrittenBigEndianWhereTheyAreNamed) {
    // Offsets count bytes, and an index steps by whole words: Word{0}[2] lands at 0 + 2 x 4 = 8.
    // The floats are 1.0 = 3F800000, 0.5 = 3F000000 and -2.0 = C0000000. A rotation is stored x,
    // y, z, w, so the 1 of the identity stands in the last four bytes.
    const FieldCase cases[] = {
        {"word", [](Writer &r) { r.putInt(GameAppItemRecord::Word{4}, 0x01020304u); },
         bytesOf({0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"third word of a row", [](Writer &r) { r.putInt(GameAppItemRecord::Word{0}[2], 0xFFFFFFFEu); },
         bytesOf({0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 0})},
        {"real", [](Writer &r) { r.putFloat(GameAppItemRecord::Real{12}, -2.0f); },
         bytesOf({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0})},
        {"vector", [](Writer &r) { r.putVector(GameAppItemRecord::Vector{4}, GLKVector3Make(1.0f, 0.5f, 0.0f)); },
         bytesOf({0, 0, 0, 0, 0x3F, 0x80, 0, 0, 0x3F, 0, 0, 0, 0, 0, 0, 0})},
        {"rotation", [](Writer &r) { r.putRotation(GameAppItemRecord::Rotation{0}, GLKQuaternionMake(0, 0, 0, 1)); },
         bytesOf({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0x80, 0, 0})},
        {"tag", [](Writer &r) { r.putTag(GameAppItemRecord::makeTag("Swch")); },
         bytesOf({'S', 'w', 'c', 'h', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"span",
         [](Writer &r) {
             // Offset 14 and length 2 end exactly at 16, the last place where a span of two bytes
             // still fits.
             r.putBytes({14, 2}, "ab");
         },
         bytesOf({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'})},
    };
    for (const FieldCase &c : cases) {
        // A new zeroed record for each case, compared as a whole, so a byte written outside the
        // named field shows up too.
        std::vector<uint8_t> record(16, 0);
        Writer writer(record.data(), (int64_t)record.size());
        c.write(writer);
        EXPECT_EQ(c.expected, record) << c.name;
    }
}

TEST(ItemRecord, APoseIsItsPositionRotationAndScaleInARow) {
    std::vector<uint8_t> record(40, 0);
    Writer writer(record.data(), (int64_t)record.size());
    // From offset 8 the position takes bytes 8 to 19, the rotation 20 to 35 and the scale 36 to
    // 39, which fills the record of 40 exactly.
    const GameAppItemRecord::Pose pose{8};
    writer.putPose(pose, GLKVector3Make(1, 2, 3), GLKQuaternionMake(0.5f, -0.5f, 0.5f, -0.5f), 4.0f);
    const Reader reader(record.data(), (int64_t)record.size());
    const float expected[8] = {1, 2, 3, 0.5f, -0.5f, 0.5f, -0.5f, 4.0f};
    for (int i = 0; i < 8; i++) {
        // Reads the eight floats by plain offsets, 8 + 4i, so the order is checked without the
        // help of Pose; the accessors of Pose are checked after that.
        EXPECT_EQ(expected[i], reader.getFloat(GameAppItemRecord::Real{8}[i])) << i;
    }
    // The word at 0 lies before the pose and must still be zero.
    EXPECT_EQ(0, reader.getInt(GameAppItemRecord::Word{0}));
    EXPECT_EQ(3.0f, reader.getVector(pose.position()).z);
    EXPECT_EQ(-0.5f, reader.getRotation(pose.rotation()).w);
    EXPECT_EQ(4.0f, reader.getFloat(pose.scale()));
}

TEST(ItemRecord, AWordReadsSignedOrAsACount) {
    const std::vector<uint8_t> record = bytesOf({0xFF, 0xFF, 0xFF, 0xFF});
    const Reader reader(record.data(), 4);
    EXPECT_EQ(-1, reader.getInt(GameAppItemRecord::Word{0}));
    // The same four bytes as a count are 4294967295, which needs a result wider than 32 bits.
    EXPECT_EQ(0xFFFFFFFFll, reader.getCount(GameAppItemRecord::Word{0}));
}

// A field that does not lie inside the bytes is reported, reads as zero and
// is not written.
struct OutsideCase {
    const char *name;
    int64_t offset;
};

TEST(ItemRecord, AFieldOutsideTheRecordIsReportedAndNotTouched) {
    // Fields are four bytes and the record eight: offset 8 starts past it, and offset 6 would
    // cover 6 to 9. The offset 2^40 has zero low 32 bits, so cutting it to an int would turn it
    // into the valid offset 0.
    const OutsideCase cases[] = {
        {"past the end", 8},
        {"across the end", 6},
        {"before the start", -4},
        {"far past the end", int64_t(1) << 40},
    };
    for (const OutsideCase &c : cases) {
        // Twelve bytes stand behind a record of eight, so a stray write at offset 6 or 8 lands in
        // the vector and is seen by the comparison. None of the bytes is zero, so a read of 0
        // can't have come from them.
        std::vector<uint8_t> bytes = bytesOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        const std::vector<uint8_t> before = bytes;
        // The record is the first eight bytes.
        LogCapture::Start();
        const Reader reader(bytes.data(), 8);
        const int32_t read = reader.getInt(GameAppItemRecord::Word{c.offset});
        const std::string readLog = LogCapture::Stop();
        EXPECT_EQ(0, read) << c.name;
        EXPECT_NE(std::string::npos, readLog.find("==CMisc::Assert failed src/game/base/GameAppItemRecord.cpp"))
            << c.name << readLog;
        EXPECT_NE(std::string::npos, readLog.find("a record field read outside the record's bytes")) << readLog;

        LogCapture::Start();
        Writer writer(bytes.data(), 8);
        writer.putInt(GameAppItemRecord::Word{c.offset}, 0xAAAAAAAAu);
        const std::string writeLog = LogCapture::Stop();
        EXPECT_EQ(before, bytes) << c.name;
        EXPECT_NE(std::string::npos, writeLog.find("a record field written outside the record's bytes"))
            << c.name << writeLog;
    }
}

TEST(ItemRecord, ARecordInsideAnotherKeepsToItsOwnBytes) {
    const std::vector<uint8_t> bytes = bytesOf({0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3});
    const Reader whole(bytes.data(), (int64_t)bytes.size());
    EXPECT_EQ(2, whole.at(4).getInt(GameAppItemRecord::Word{0}));
    // Without a length, the inner record runs to the end of the outer one: 12 - 4 = 8.
    EXPECT_EQ(8, whole.at(4).length());
    EXPECT_EQ(4, whole.at(4, 4).length());
    // Starting exactly at the end gives an empty record that is still valid for zero bytes. One
    // byte further, a negative start, or 8 + 5 = 13 of 12 bytes gives a record with null data.
    EXPECT_TRUE(whole.at(12).holds(0));
    EXPECT_EQ(nullptr, whole.at(13).data());
    EXPECT_EQ(nullptr, whole.at(-1).data());
    EXPECT_EQ(nullptr, whole.at(8, 5).data());
    EXPECT_FALSE(Reader(nullptr, 8).holds(1));
    EXPECT_TRUE(whole.hasTag(GameAppItemRecord::Tag{{0, 0, 0, 1}}));
    // Only the two bytes 0 and 3 are left from offset 10. They match the start of the tag, but a
    // tag needs four bytes, so the answer is false.
    EXPECT_FALSE(whole.at(10).hasTag(GameAppItemRecord::Tag{{0, 3, 0, 0}}));
}

// A section of two items of six bytes after a head of 40: the head written by
// hand (tag, whole length, head size, first item, item bytes, count, zeros).
TEST(ItemRecord, AnItemListSectionStartsWithItsHead) {
    // The text already in the string must stay, and the lengths in the head count from the tag and
    // not from the start of the string: 40 + 12 = 52, not 54.
    std::string out = "xy";
    GameAppItemRecord::appendSection(out, GameAppItemRecord::makeTag("Blck"), 40, "abcdefghijkl", 2);
    std::string expected = "xy";
    const std::vector<uint8_t> head =
        bytesOf({'B', 'l', 'c', 'k', 0, 0, 0, 52, 0, 0, 0, 40, 0, 0, 0, 40, 0, 0, 0, 12, 0, 0, 0, 2});
    expected.append(head.begin(), head.end());
    // The six words above take 24 bytes; 16 zeros fill the head up to its 40.
    expected.append(16, '\0');
    expected += "abcdefghijkl";
    EXPECT_EQ(expected, out);
}

TEST(ItemRecord, ASectionWriterCountsWhatWasAppendedAfterItsHead) {
    std::string out;
    GameAppItemRecord::SectionWriter section(out, GameAppItemRecord::BridgeSection::kTag, 44);
    out += "tail";
    // The section length is only known here, after the items were appended: 44 + 4 = 48. The
    // writer returned reaches into the head inside out, so fill in the head before appending more,
    // since growth of the string may move its bytes.
    GameAppItemRecord::Writer head = section.finish();
    head.putInt(GameAppItemRecord::BridgeSection::kBridgeType, 7);
    ASSERT_EQ(48u, out.size());
    const Reader reader(reinterpret_cast<const uint8_t *>(out.data()), (int64_t)out.size());
    EXPECT_TRUE(reader.hasTag(GameAppItemRecord::makeTag("Brdg")));
    EXPECT_EQ(48, reader.getInt(GameAppItemRecord::SectionHead::kLength));
    EXPECT_EQ(44, reader.getInt(GameAppItemRecord::SectionHead::kHeadSize));
    // Read by plain offset to pin the place of the bridge type: it comes right after tag, length
    // and head size, 3 x 4 = 12.
    EXPECT_EQ(7, reader.getInt(GameAppItemRecord::Word{12}));
    EXPECT_EQ("tail", out.substr(44));
}

} // namespace

} // namespace item_record_test
