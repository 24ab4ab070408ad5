/*
 * Checks which bytes the game's clipboard takes as an item, through static calls that share one
 * clipboard. Items are built by hand from a tag word and a length word, so a case can spoil one
 * part and keep the rest good. One test shows that a refusal leaves the held item in place, the
 * other that good items replace one another and that clearing reports whether there was something
 * to drop. The fixture empties the clipboard after a test, since its content outlives the fixture.
 */
#include "game/document/GameAppClipboard.h"
#include "game/document/GameAppDocument.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The highest byte goes first: word(40) gives 00 00 00 28, and word(0x74726B35) spells "trk5".
std::string word(uint32_t v) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
    return out;
}

// An item of the given tag word and length word, padded to size bytes.
std::string item(const std::string &tag, uint32_t length, size_t size) {
    std::string out = tag + word(length);
    out.resize(size, '\0');
    return out;
}

class ClipboardItems : public ::testing::Test {
protected:
    void TearDown() override { GameAppClipboard::clear(); }
};

} // namespace

TEST_F(ClipboardItems, RefusedItemsKeepTheClipboard) {
    const std::string held = item("tran", 40, 40);
    struct Case {
        const char *name;
        std::string bytes;
    };
    // The sizes sit right beside the accepted ones: a length word of 41 in 40 bytes is refused
    // where 40 passes, and a track item must have exactly 268 bytes.
    const Case cases[] = {
        {"empty", ""},
        {"4 bytes", "tran"},
        {"7 bytes", std::string("tran\0\0\0", 7)},
        {"tag blck", item("blck", 40, 40)},
        {"length word 0", item("tran", 0, 40)},
        {"length word past the end", item("tran", 41, 40)},
        {"track of 267 bytes", item(word(1), 0x74726B35u, 267)},
        {"track of 269 bytes", item(word(1), 0x74726B35u, 269)},
        {"track tag trk9", item(word(1), 0x74726B39u, 268)},
        {"64 KiB + 1", item("strc", 40, 64 * 1024 + 1)},
    };
    ASSERT_TRUE(GameAppClipboard::setData(held));
    for (const Case &c : cases) {
        EXPECT_FALSE(GameAppClipboard::setData(c.bytes)) << c.name;
        EXPECT_FALSE(GameAppClipboard::getItemHeader(c.bytes)) << c.name;
        std::string now;
        ASSERT_TRUE(GameAppClipboard::getData(now)) << c.name;
        EXPECT_EQ(now, held) << c.name;
    }
}

TEST_F(ClipboardItems, HeadersTakenAndClearTellsWhetherDataWasHeld) {
    struct Case {
        const char *name;
        std::string bytes;
        uint32_t tag;
    };
    const Case cases[] = {
        {"train car", item("tran", 40, 40), GameAppDocument::kItemTagTrain},
        {"structure", item("strc", 64, 100), GameAppDocument::kItemTagStructure},
        // A track item: version 1, then its track tag ("trk5") where other
        // items keep their length.
        {"track piece", item(word(1), 0x74726B35u, 268), GameAppDocument::kItemTagTrack},
    };
    for (const Case &c : cases) {
        uint32_t tag = 0;
        std::string record;
        EXPECT_TRUE(GameAppDocument::GetNodeItemHeader(c.bytes, &tag, &record)) << c.name;
        EXPECT_EQ(tag, c.tag) << c.name;
        EXPECT_TRUE(GameAppClipboard::setData(c.bytes)) << c.name << ": a new item replaces the old";
    }
    EXPECT_FALSE(GameAppClipboard::isEmpty());
    EXPECT_TRUE(GameAppClipboard::clear());
    EXPECT_TRUE(GameAppClipboard::isEmpty());
    EXPECT_FALSE(GameAppClipboard::clear());
    // A pointer that is not null and is never followed, so the null found below must have been
    // written by pasteNode.
    GLES2Node *node = reinterpret_cast<GLES2Node *>(1);
    EXPECT_FALSE(GameAppClipboard::pasteNode(&node));
    EXPECT_EQ(node, nullptr);
    EXPECT_FALSE(GameAppClipboard::canArchive(nullptr));
    EXPECT_FALSE(GameAppClipboard::copyNode(nullptr));
}
