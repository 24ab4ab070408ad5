#include "game/GameFacadeFixture.h"

#include "game/GameApp2DView.h"
#include "render/GLES2ViewManager.h"

#include <gtest/gtest.h>

namespace gamefacadetest {
namespace {

using GameOverlayFacade = GameFacadeTest;

// The game builds its frame-rate view by itself on the first sized frame and
// gives it up at tear-down.
TEST_F(GameOverlayFacade, FramesBuildTheFrameRateViewAndTearDownDisposesIt) {
    startRenderer();
    frameAfter(1.0 / 60.0);
    GameApp2DView *view = GameApp2DView::GetView(GameApp2DView::kTagFPS);
    ASSERT_NE(view, nullptr);
    std::string text;
    ASSERT_TRUE(view->getText(GameApp2DView::kItemFPS, &text));
    EXPECT_EQ(text.size(), 8u);
    EXPECT_EQ(text.substr(4), " FPS");
    frameAfter(1.0 / 60.0);
    size_t views = GLES2ViewManager::getInstance()->getViews().size();
    EXPECT_EQ(views, 1u) << "built once";
    GameAppIF::appTearDownGL();
    EXPECT_EQ(GameApp2DView::GetView(GameApp2DView::kTagFPS), nullptr);
}

} // namespace
} // namespace gamefacadetest
