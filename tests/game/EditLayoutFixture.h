// A new layout in edit mode with nothing falling, its frames drawn as the
// shell draws them, into a view wide enough for a picture of a layout; the
// physics flag, the selection and the world are left as they were found.
#pragma once

#include "game/GameFacadeFixture.h"

#include <gtest/gtest.h>

namespace gamefacadetest {

class EditLayoutTest : public GameFacadeTest {
protected:
    EditLayoutTest() {
        _viewWidth = 480;
        _viewHeight = 300;
    }
    void SetUp() override {
        GameFacadeTest::SetUp();
        if (HasFatalFailure()) return;
        startRenderer();
        renderer()->setAutoRotate(false);
        ASSERT_NO_FATAL_FAILURE(newLayout());
    }
    void TearDown() override {
        if (renderer() != nullptr) {
            renderer()->setRenderFlag(GLES2RenderFlag::kPhysics, true);
            renderer()->setSelectedNode(nullptr);
        }
        GLES2Node::deselectAll();
        if (world() != nullptr) {
            GameAppIF::WorldLock lock;
            world()->deleteAllNodes();
        }
        GameFacadeTest::TearDown();
    }
    // A new layout in edit mode, nothing falling, its undo history fresh.
    void newLayout() {
        renderer()->setSelectedNode(nullptr);
        ASSERT_TRUE(GameAppIF::appNewDocument(true));
        ASSERT_TRUE(GameAppIF::appSetEditMode(true, true));
        renderer()->setRenderFlag(GLES2RenderFlag::kPhysics, false);
        settle();
        ASSERT_TRUE(document()->isUndoEnabled());
    }
    // Frames as the shell runs them, until no node waits for its set-up and
    // no undo step is due.
    void frames(int count) {
        for (int i = 0; i < count; i++) frameAfter(0.05, true);
    }
    void settle() {
        frames(4);
        for (int i = 0; i < 200 && (!GLES2Node::isPendingSetupListEmpty() || document()->isSnapshotDue()); i++) {
            frames(1);
        }
        EXPECT_TRUE(GLES2Node::isPendingSetupListEmpty());
    }
};

} // namespace gamefacadetest
