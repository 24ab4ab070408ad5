#include "game/GameFacadeFixture.h"
#include "game/GameWorldTestUtil.h"

#include "core/CFileUtil.h"
#include "scene/GLES2LightNode.h"
#include "support/ScratchFolder.h"

#include <string>
#include <vector>

namespace layout_facade_gl_test {

using namespace gamefacadetest;

namespace {

class LayoutDocumentFacade : public GameFacadeTest {};

} // namespace

// A layout written before the light was stored takes its night flag: opened
// through the facade (which then sets up its default light), the night-light
// request the reader queued dims it at the next frame without marking the
// document modified.
TEST_F(LayoutDocumentFacade, ANightFileWithoutLightValuesQueuesTheNightLight) {
    startRenderer();
    std::string bytes;
    {
        GameAppIF::WorldLock lock;
        ASSERT_TRUE(document()->archiveWorld(world(), bytes));
    }
    for (int i = 0; i < 5; i++) {
        LayoutBytes::setWord(bytes, 36 + 4 * i, 0);
    }
    LayoutBytes::setWord(bytes, 32, 1);
    ScratchFolder scratch;
    std::string path = scratch.write("night.tpe", bytes);

    GLES2LightNode::setMainLightDimmed(false);
    frameAfter(0.01);
    ASSERT_FALSE(renderer()->isMaterialEmission());
    ASSERT_TRUE(GameAppIF::appOpenDocument(path.c_str(), true));
    frameAfter(0.01);
    EXPECT_TRUE(document()->isNight());
    EXPECT_FALSE(renderer()->isMaterialEmission()) << "request 16 waits for the next frame";
    frameAfter(0.01);
    EXPECT_TRUE(renderer()->isMaterialEmission()) << "night came with request 16";
    EXPECT_TRUE(GLES2LightNode::isMainLightDimmed());
    EXPECT_FALSE(document()->isModified());
}

// Layouts the game did not write (the layout reader's fuzz corpus), opened
// as a player opens them, frames run and saved: the saved layout, opened and
// run the same, saves to the same bytes. What the reader takes in and what
// the first frames set up and place (switches taking their branches, houses
// set down on the ground) is written back, and reads back whole as it was
// written.
TEST_F(LayoutDocumentFacade, LayoutsFromOutsideReachAFixedPointAfterFramesAndOneSave) {
    startRenderer();
    const std::string folder = std::string(TINPLATE_TEST_SHADERS) + "../../fuzz/corpus/layout_reader_fuzz";
    std::vector<std::string> names;
    CFileUtil::GetDirectoryList(folder.c_str(), names);
    ScratchFolder scratch;
    const std::string first = scratch / "first.tpe";
    const std::string second = scratch / "second.tpe";
    auto readFile = [](const std::string &path) {
        std::string bytes;
        CFileUtil::ReadFileToString(path.c_str(), bytes);
        return bytes;
    };
    // Opens, runs the frames every node needs for its set-up and a moment
    // more, and saves. Edit mode stands still; play mode is paused, as a
    // running train or a falling block would rightly move between saves.
    auto openPlaySave = [this](const std::string &from, const std::string &to) {
        if (!GameAppIF::appOpenDocument(from.c_str(), false)) {
            return false;
        }
        settle();
        for (int i = 0; i < 30; i++) {
            step();
        }
        return GameAppIF::appSaveDocument(to.c_str(), false);
    };
    for (const bool editing : {true, false}) {
        ASSERT_TRUE(GameAppIF::appSetEditMode(editing, false));
        GameAppIF::appSetPause(!editing);
        int opened = 0;
        for (const std::string &name : names) {
            SCOPED_TRACE(name + (editing ? " in edit mode" : " in play mode"));
            if (!openPlaySave(folder + "/" + name, first)) {
                continue;
            }
            opened++;
            ASSERT_TRUE(openPlaySave(first, second));
            EXPECT_EQ(document()->getSkippedItemCount(), 0) << "the game reads back all it wrote";
            EXPECT_EQ(readFile(second), readFile(first));
        }
        EXPECT_GT(opened, 10);
    }
    {
        GameAppIF::WorldLock lock;
        world()->deleteAllNodes();
    }
}

} // namespace layout_facade_gl_test
