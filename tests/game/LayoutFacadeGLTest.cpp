#include "game/GameFacadeFixture.h"
#include "game/GameWorldTestUtil.h"

#include "scene/GLES2LightNode.h"
#include "support/ScratchFolder.h"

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

} // namespace layout_facade_gl_test
