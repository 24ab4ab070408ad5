/*
 * Checks view layout, touch handling and the manager's bookkeeping through return values,
 * rectangles and log text, without drawing anything. Single views are laid out by hand with
 * updateViewSize, while managed views pass through an add queue, the list and a dispose queue,
 * with updateGL moving them from one stage to the next. The manager is a single shared instance,
 * so its fixture empties it after each test. Tests that depend on list order read it back from the
 * manager, because it follows the views' addresses.
 */
#include "render/GLES2DisplayView.h"
#include "render/GLES2ImageView.h"
#include "render/GLES2Renderer.h"
#include "render/GLES2View.h"
#include "render/GLES2ViewManager.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace gles2_view_test {

namespace {

const GLKVector2 kScreen = GLKVector2Make(1024, 768);

GLKVector2 xy(float x, float y) { return GLKVector2Make(x, y); }

// The rectangle holds two corners, left, top, right and bottom, and not a width and height.
void expectRect(const GLES2View &view, float x0, float y0, float x1, float y1, const char *what) {
    GLKVector4 r = view.getRect();
    EXPECT_FLOAT_EQ(r.x, x0) << what;
    EXPECT_FLOAT_EQ(r.y, y0) << what;
    EXPECT_FLOAT_EQ(r.z, x1) << what;
    EXPECT_FLOAT_EQ(r.w, y1) << what;
}

// Counts the layouts it runs.
class CountingView : public GLES2View {
public:
    CountingView(int tag, GLKVector2 size)
        : GLES2View(tag, static_cast<const char *>(nullptr), &size, 0, 0, kScreen, xy(0, 0), xy(0, 0)) {}
    void updateLayout() override {
        // Virtual calls made while the base constructor runs do not reach this override, so the
        // count covers calls made on the finished object.
        layouts++;
        GLES2View::updateLayout();
    }
    int layouts = 0;
};

// Leaves the one manager empty for the next test.
class GLES2ViewManagerTest : public ::testing::Test {
protected:
    void TearDown() override {
        LogCapture::Start();
        // This only queues the views for disposal; the update that follows deletes them. The
        // capture around both keeps their messages out of the test output.
        manager->disposeViewAll();
        manager->updateGL(nullptr);
        LogCapture::Stop();
    }

    // An enabled view of the given tag covering (x0, y0)..(x0 + w, y0 + h), queued.
    GLES2View *addView(int tag, GLKVector4 rect = GLKVector4Make(0, 0, 100, 100)) {
        // The argument holds two corners, so the size is their difference and the first corner
        // becomes the left and top margin.
        GLKVector2 size = xy(rect.z - rect.x, rect.w - rect.y);
        auto *view =
            new GLES2View(tag, static_cast<const char *>(nullptr), &size, 0, 0, kScreen, xy(rect.x, rect.y), xy(0, 0));
        // Lays the view out, which construction leaves undone, so that touches are tested against
        // the intended rectangle.
        view->setAlignment(0, 0);
        view->setEnabled(true);
        manager->addAddViewQueue(view);
        return view;
    }

    // Tags come in list order, which is by address, so callers with several views must sort before
    // comparing.
    std::vector<int> listedTags() {
        std::vector<int> tags;
        for (GLES2View *view : manager->getViews()) {
            tags.push_back(view->getTag());
        }
        return tags;
    }

    GLES2ViewManager *manager = GLES2ViewManager::getInstance();
    // It is not set up for drawing here; the tests just hand it to updateGL.
    GLES2Renderer renderer;
};

} // namespace

TEST(GLES2ViewTest, LayoutByAlignmentMarginsAndScale) {
    struct Case {
        const char *name;
        // 0 aligns to the start, 1 centres and 2 aligns to the end; other values put the view at
        // the start edge and ignore the margins.
        int alignH, alignV;
        float margins[4]; // left, top, right, bottom
        float scale;
        bool fullScreen;
        float expected[4];
    };
    // End aligned: left is 1024 - 100 - 10 = 914 and top is 768 - 50 - 20 = 698. Scale 2 doubles
    // that whole rectangle, position included, so left becomes 1828. Centred: (1024 - 100) / 2 =
    // 462 and (768 - 50) / 2 = 359. Full screen: the margins are cut from the screen, giving a
    // right edge of 1024 - 30 = 994 and a bottom of 768 - 40 = 728.
    const Case cases[] = {
        {"end aligned", 2, 2, {0, 0, 10, 20}, 1, false, {914, 698, 1014, 748}},
        {"end aligned, scale 2", 2, 2, {0, 0, 10, 20}, 2, false, {1828, 1396, 2028, 1496}},
        {"centred", 1, 1, {0, 0, 0, 0}, 1, false, {462, 359, 562, 409}},
        {"start plus margin", 0, 0, {5, 6, 0, 0}, 1, false, {5, 6, 105, 56}},
        {"other value: the edge", 7, 7, {5, 6, 7, 8}, 1, false, {0, 0, 100, 50}},
        {"full screen", 0, 0, {10, 20, 30, 40}, 1, true, {10, 20, 994, 728}},
    };
    for (const Case &c : cases) {
        GLKVector2 size = xy(100, 50);
        const float *m = c.margins;
        std::unique_ptr<GLES2View> view;
        // The display view spans the screen less its margins, so the 100 x 50 size passed in does
        // not show in the result.
        if (c.fullScreen) {
            view = std::make_unique<GLES2DisplayView>(-1, nullptr, &size, c.alignH, c.alignV, kScreen, xy(m[0], m[1]),
                                                      xy(m[2], m[3]));
        } else {
            view = std::make_unique<GLES2View>(1, static_cast<const char *>(nullptr), &size, c.alignH, c.alignV,
                                               kScreen, xy(m[0], m[1]), xy(m[2], m[3]));
        }
        view->setScale(c.scale);
        // Forced, because the screen size equals the one given at construction and an unforced
        // call would skip the layout.
        view->updateViewSize(nullptr, kScreen.x, kScreen.y, true);
        expectRect(*view, c.expected[0], c.expected[1], c.expected[2], c.expected[3], c.name);
    }
}

TEST(GLES2ViewTest, ConstructionDoesNotLayOutAndEqualSizesOnlyWhenForced) {
    CountingView view(1, xy(100, 50));
    expectRect(view, 0, 0, 100, 50, "as made");
    // Same size as at construction and not forced, so no layout runs.
    view.updateViewSize(nullptr, 1024, 768, false);
    EXPECT_EQ(view.layouts, 0);
    view.updateViewSize(nullptr, 1024, 768, true);
    EXPECT_EQ(view.layouts, 1);
    view.updateViewSize(nullptr, 0, 768, true); // no size: ignored
    EXPECT_EQ(view.layouts, 1);
    // A changed size needs no force.
    view.updateViewSize(nullptr, 800, 600, false);
    EXPECT_EQ(view.layouts, 2);
    // Each of the two setters lays out at once, taking the count from 2 to 4.
    view.setMargin(1, 2, 3, 4);
    view.setAlignment(2, 2);
    EXPECT_EQ(view.layouts, 4);
    // 800 - 100 - 3 = 697 and 600 - 50 - 4 = 546; the left and top margins play no part when end
    // aligned.
    expectRect(view, 697, 546, 797, 596, "end aligned in 800 x 600");
}

TEST(GLES2ViewTest, ViewWithoutSizeTakesTheScreenAndTagsStayTheObjectType) {
    GLES2View view(9999, static_cast<const char *>(nullptr), nullptr, 0, 0, kScreen, xy(0, 0), xy(0, 0));
    expectRect(view, 0, 0, 1024, 768, "no size");
    EXPECT_EQ(view.getObjectType(), 9999);
    EXPECT_STREQ(view.getClassName(), "GLES2View");
    EXPECT_FALSE(view.isEnabled());
    // The hit test looks at the rectangle alone, so a disabled view can still be hit.
    EXPECT_TRUE(view.hitTest(xy(1, 1)));
    EXPECT_FALSE(view.hitTest(xy(0, 1))); // edges are outside
    EXPECT_EQ(view.convertToLocal(xy(10, 20)).y, 20.0f);
}

TEST(GLES2ViewTest, PressMoveAndReleaseCallTheCallbackInOrder) {
    GLKVector2 size = xy(100, 50);
    GLES2View view(1, static_cast<const char *>(nullptr), &size, 0, 0, kScreen, xy(10, 10), xy(0, 0));
    // Applies the margin of 10, so the view covers (10, 10)..(110, 60) and the points below fall
    // inside and outside it.
    view.updateViewSize(nullptr, kScreen.x, kScreen.y, true);
    std::vector<int> phases;
    view.setTouchCallback([&](int phase, GLES2View *) { phases.push_back(phase); });
    const std::vector<GLKVector2> inside{xy(20, 20)}, outside{xy(5, 5)}, none;

    EXPECT_FALSE(view.touchesBegan(inside, kScreen, nullptr)); // not enabled yet
    view.setEnabled(true);
    // Moves and releases count only after an accepted press, even when the point lies inside the
    // view.
    EXPECT_FALSE(view.touchesMoved(inside, kScreen, nullptr)); // no press: no callback
    EXPECT_FALSE(view.touchesEnded(inside, kScreen, nullptr));
    EXPECT_FALSE(view.touchesBegan(outside, kScreen, nullptr));
    EXPECT_FALSE(view.touchesBegan(none, kScreen, nullptr));
    EXPECT_TRUE(phases.empty());

    ASSERT_TRUE(view.touchesBegan(inside, kScreen, nullptr));
    // A second press is refused and must not replace the start point, which stays at x = 20.
    EXPECT_FALSE(view.touchesBegan({xy(30, 30)}, kScreen, nullptr)); // the press is kept
    EXPECT_EQ(view.getTouchStartPoint().x, 20.0f);
    // A pressed view stays enabled, so that its move and release still get through; the same call
    // works once the press has ended.
    view.setEnabled(false); // ignored while pressed
    EXPECT_TRUE(view.isEnabled());
    EXPECT_TRUE(view.touchesMoved({xy(40, 30)}, kScreen, nullptr));
    EXPECT_EQ(view.getTouchCurrentPoint().x, 40.0f);
    EXPECT_TRUE(view.touchesEnded({xy(50, 30)}, kScreen, nullptr));
    EXPECT_FALSE(view.isPressed());
    // One entry for each accepted press, move and release; the refused second press adds no
    // further 1.
    EXPECT_EQ(phases, (std::vector<int>{1, 2, 3}));
    view.setEnabled(false);
    EXPECT_FALSE(view.isEnabled());
}

TEST_F(GLES2ViewManagerTest, QueuedViewsEnterAtTheNextUpdateInPointerOrder) {
    GLES2View *a = addView(1);
    GLES2View *b = addView(2);
    EXPECT_TRUE(manager->getViews().empty());
    LogCapture::Start();
    manager->addAddViewQueue(a); // twice: refused
    EXPECT_EQ(LogCapture::Stop(), "==Error GLES2ViewManager::addAddViewQueue [1]\n");
    manager->updateGL(&renderer);
    // The list is ordered by address and not by insertion, and the allocator decides which view
    // comes first.
    std::vector<GLES2View *> expected{std::min(a, b), std::max(a, b)};
    EXPECT_EQ(manager->getViews(), expected);
    // A view already listed is refused, so it cannot appear twice.
    EXPECT_FALSE(manager->addView(a));
    EXPECT_EQ(manager->findViewByTag(2), b);
    EXPECT_EQ(GLES2ViewManager::GetViewByTag(3), nullptr);
}

TEST_F(GLES2ViewManagerTest, DisposeByTagRangeIsInclusiveAndDeletesAtTheNextUpdate) {
    ScopedTracing tracing;
    LogCapture::Start();
    // The tags sit on and just beyond both ends of the range 9000..9999, so an off-by-one at
    // either bound would show.
    for (int tag : {8999, 9000, 9999, 10000}) {
        addView(tag);
    }
    // 10000 is outside the tag range: reported, still built.
    EXPECT_NE(LogCapture::Stop().find("==CMisc::Assert failed src/render/GLES2View.cpp"), std::string::npos);
    manager->updateGL(&renderer);
    LogCapture::Start();
    manager->disposeViewByTag(9000, 9999);
    std::string log = LogCapture::Stop();
    EXPECT_NE(log.find("==GLES2ViewManager::disposeViewByTag range[9000,9999],[9000]\n"), std::string::npos);
    EXPECT_NE(log.find("==Added Queue: GLES2ViewManager::addDisposeViewQueue() [9999]\n"), std::string::npos);
    EXPECT_EQ(manager->getViews().size(), 4u); // still listed until the update
    manager->updateGL(&renderer);
    std::vector<int> tags = listedTags();
    // The list order depends on addresses, so the tags are sorted before comparing.
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(tags, (std::vector<int>{8999, 10000}));
}

TEST_F(GLES2ViewManagerTest, DisposingDebugViewsTakesTheirRange) {
    ScopedTracing tracing;
    // One below the debug range 9000..9999, so this view must survive.
    addView(8999);
    addView(9500);
    manager->updateGL(&renderer);
    LogCapture::Start();
    manager->disposeDebugViewAll();
    // With a start position of 0, rfind can match at the very beginning only, so this tests that
    // the log starts with the line.
    EXPECT_EQ(LogCapture::Stop().rfind("==GLES2ViewManager::disposeDebugViewAll()\n", 0), 0u);
    manager->updateGL(&renderer);
    EXPECT_EQ(listedTags(), (std::vector<int>{8999}));
}

TEST_F(GLES2ViewManagerTest, TouchGoesToTheFirstListedEnabledVisibleView) {
    GLES2View *a = addView(1);
    GLES2View *b = addView(2);
    manager->updateGL(&renderer);
    // Both views cover the same square, so list order alone decides who gets the touch. It is read
    // back here because either view may have the lower address.
    GLES2View *first = manager->getViews()[0];
    GLES2View *second = manager->getViews()[1];
    (void)a;
    (void)b;
    const std::vector<GLKVector2> point{xy(50, 50)};
    ASSERT_TRUE(manager->touchesBegan(kScreen, point));
    EXPECT_TRUE(first->isPressed());
    EXPECT_FALSE(second->isPressed());
    // The release is needed before the next round, as a held press would refuse a new one and
    // block setEnabled(false).
    EXPECT_TRUE(manager->touchesEnded(kScreen, point));

    // The first round hides the view while it is enabled, the second shows it again but disables
    // it, so each condition alone must pass the touch on to the second view.
    for (bool hide : {true, false}) {
        if (hide) {
            first->setVisible(false);
        } else {
            first->setVisible(true);
            first->setEnabled(false);
        }
        ASSERT_TRUE(manager->touchesBegan(kScreen, point));
        EXPECT_FALSE(first->isPressed());
        EXPECT_TRUE(second->isPressed());
        EXPECT_TRUE(manager->touchesEnded(kScreen, point));
    }
    EXPECT_FALSE(manager->touchesMoved(kScreen, point)); // nothing pressed
    EXPECT_FALSE(manager->touchesBegan(kScreen, {xy(500, 500)}));
}

TEST_F(GLES2ViewManagerTest, CallbackMayDisposeItsOwnViewAndLookViewsUp) {
    GLES2View *view = addView(5);
    manager->updateGL(&renderer);
    GLES2View *found = nullptr;
    view->setTouchCallback([&](int phase, GLES2View *self) {
        found = GLES2ViewManager::GetViewByTag(5);
        if (phase == GLES2View::kTouchEnded) {
            // This queues the view and does not delete it, so the view is still valid while
            // touchesEnded finishes after the callback; the update below deletes it.
            manager->disposeView(self->getTag());
        }
    });
    const std::vector<GLKVector2> point{xy(50, 50)};
    LogCapture::Start();
    EXPECT_TRUE(manager->touchesBegan(kScreen, point));
    EXPECT_TRUE(manager->touchesEnded(kScreen, point));
    manager->updateGL(&renderer);
    LogCapture::Stop();
    EXPECT_EQ(found, view);
    // The view is gone by now, so the pointer serves only as a value to look up and must not be
    // dereferenced.
    EXPECT_FALSE(GLES2ViewManager::IsAliveView(view));
    EXPECT_TRUE(manager->getViews().empty());
}

TEST_F(GLES2ViewManagerTest, DeletedViewsLeaveTheListAndTheQueues) {
    GLES2View *listed = addView(1);
    manager->updateGL(&renderer);
    // No update follows before the deletes, so this view is still in the add queue while the other
    // is in the list.
    GLES2View *queued = addView(2);
    // Deleted directly and not through the manager: the destructor has to take the pointer out of
    // the list and the queue, or the next update would use freed memory.
    delete listed;
    delete queued;
    manager->updateGL(&renderer);
    EXPECT_TRUE(manager->getViews().empty());
}

TEST_F(GLES2ViewManagerTest, ImageViewsNeedAnExistingFile) {
    EXPECT_EQ(manager->createImageView(1, nullptr, 0, 0, xy(10, 10), xy(0, 0), xy(0, 0), 1), nullptr);
    EXPECT_EQ(manager->createImageView(1, "/nonexistent/picture.png", 0, 0, xy(10, 10), xy(0, 0), xy(0, 0), 1),
              nullptr);
    // This file exists but holds no picture, so creation depends on the file being there and not
    // on its content.
    GLES2ImageView *view = manager->createImageView(3, "/proc/self/stat", 0, 0, xy(10, 20), xy(0, 0), xy(0, 0), 2.0f);
    ASSERT_NE(view, nullptr);
    // The view starts at the top edge, so its bottom is the height 20 times the factor 2.
    EXPECT_EQ(view->getRect().w, 40.0f); // size times the factor
    manager->updateGL(&renderer);
    // No explicit add was needed: createImageView hands the view to the manager itself.
    EXPECT_EQ(manager->findImageViewByPath("/proc/self/stat"), view);
    EXPECT_EQ(manager->findImageViewByPath("other"), nullptr);
    EXPECT_STREQ(view->getClassName(), "GLES2ImageView");
}

} // namespace gles2_view_test
