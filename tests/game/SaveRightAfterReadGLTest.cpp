// A layout saved in the frame that reads it is written whole: the window's
// thread may queue a save right behind an open, and both are taken in one
// frame, before the switches read with the layout have had their set-up.
#include "game/EditLayoutFixture.h"

#include "game/track/GameAppSwitchNode.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace save_right_after_read_gl_test {

using namespace gamefacadetest;

namespace {

using SaveRightAfterRead = EditLayoutTest;

// A signal switch saved, then the layout opened and saved again in one
// frame: the second file holds the switch with its four branches, byte for
// byte as the first.
TEST_F(SaveRightAfterRead, ALayoutSavedInTheFrameThatOpensItIsWrittenWhole) {
    ASSERT_TRUE(GameAppIF::appAddSwitchItem(GameAppSwitchNode::eTypeSignal));
    settle();
    ScratchFolder scratch;
    const std::string first = scratch / "first.tpe";
    ASSERT_NO_FATAL_FAILURE(saveAs(first));
    const std::string second = scratch / "second.tpe";
    const int opened = GameAppIF::appQueueOpenDocument(first.c_str());
    const int saved = GameAppIF::appQueueSaveDocument(second.c_str());
    ASSERT_NE(opened, 0);
    ASSERT_NE(saved, 0);
    settle();
    document()->waitForSaves();
    frames(1);
    ASSERT_EQ(GameAppIF::appGetOpenDocumentResult(opened), 1);
    ASSERT_EQ(GameAppIF::appGetSaveDocumentResult(saved), 1);
    EXPECT_TRUE(readFile(second) == readFile(first)) << "saved in the frame that read it, the layout lost something: " << readFile(second).size() << " bytes, not " << readFile(first).size();
}

// A player's layout of signal switches laid side by side, one's branch
// ending by another switch: saved in the frame that opens it, it is written
// back byte for byte, every branch as the file has it.
TEST_F(SaveRightAfterRead, SideBySideSignalSwitchesSavedInTheFrameThatOpensThemAreWrittenAsRead) {
    const std::string file =
        std::string(TINPLATE_TEST_SHADERS) + "../../fuzz/corpus/layout_reader_fuzz/switch-branches-turn-on-open.tpe";
    const std::string bytes = readFile(file);
    ASSERT_FALSE(bytes.empty());
    ScratchFolder scratch;
    const std::string saved = scratch / "saved.tpe";
    const int opened = GameAppIF::appQueueOpenDocument(file.c_str());
    const int written = GameAppIF::appQueueSaveDocument(saved.c_str());
    ASSERT_NE(opened, 0);
    ASSERT_NE(written, 0);
    settle();
    document()->waitForSaves();
    frames(1);
    ASSERT_EQ(GameAppIF::appGetOpenDocumentResult(opened), 1);
    ASSERT_EQ(GameAppIF::appGetSaveDocumentResult(written), 1);
    EXPECT_TRUE(readFile(saved) == bytes) << "saved in the frame that read it, the layout changed";
}

} // namespace

} // namespace save_right_after_read_gl_test
