/*
 * Tests the overlay's text views on a small target with a bare renderer, without setting up the
 * facade. Views are made by static calls and queued; a manager update lists them, and only then
 * can a test find them by tag, so a flush or a draw follows each creation. Time reaches the views
 * in two ways: the media clock decides countdown ticks and message timeouts, while the seconds
 * given to updateTexts add up in the stopwatches and the match clock. The lap-time fixture adds a
 * small physics world with one locomotive, and records sounds through a hook.
 */
#include "core/CFileUtil.h"
#include "core/CGLESTextureManager.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "core/PngImageUtil.h"
#include "game/render/GameApp2DView.h"
#include "game/facade/GameAppIF.h"
#include "game/football/GameAppJoystickView.h"
#include "game/track/GameAppLapCounterTrackNode.h"
#include "game/track/GameAppTrackNode.h"
#include "game/trains/GameAppTrainNode.h"
#include "game/base/GameAppResourseManager.h"
#include "physics/BPSoftWorld.h"
#include "platform/Platform.h"
#include "render/GLES2Renderer.h"
#include "render/GLES2ImageView.h"
#include "render/GLES2ViewManager.h"
#include "support/GLTestFixture.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A wide target (the frame-rate text is about 113 pixels long), a renderer of
// that size without a display buffer, and the game's resources.
class GameOverlay : public GLTest {
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 64;

    void SetUp() override {
        GLTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // Pinned before any view exists, so that intervals taken from the media clock depend on
        // the test alone.
        Platform::SetMediaTime(100.0);
        GameAppResourseManager::setResourcePath(Platform::ResourceFolder().c_str());
        GameApp2DView::SetCompactLayout(false);
        _target = std::make_unique<GLTestTarget>(kWidth, kHeight);
        _renderer = std::make_unique<GLES2Renderer>();
        _renderer->setDisplayQuality(-1);
        ASSERT_TRUE(_renderer->setupGL(kWidth, kHeight));
        _renderer->updateViewSize(true, kWidth, kHeight);
        _manager = GLES2ViewManager::getInstance();
    }

    void TearDown() override {
        // _manager is assigned last in SetUp, so it is still null when the set-up stopped early,
        // and there are no views to dispose of then.
        if (_manager != nullptr) {
            LogCapture::Start();
            // This update lists views that are still queued, so that the disposal covers them too;
            // the update after the disposal takes the disposed views off the list.
            _manager->updateGL(nullptr);
            GameApp2DView::DisposeAllViews();
            _manager->updateGL(nullptr);
            LogCapture::Stop();
        }
        GameApp2DView::SetCompactLayout(false);
        // The views are gone by now, so nothing listed still uses what follows. The renderer goes
        // before the shared textures and buffers, the target after them, and all of it before the
        // base fixture's own tear-down.
        _renderer.reset();
        CGLESTextureManager::DeleteAllTextures();
        CGLESVertexBufferManager::ReleaseAllVertexBuffers(false);
        _target.reset();
        GameAppResourseManager::setResourcePath(Platform::ResourceFolder().c_str());
        GLTest::TearDown();
    }

    // Lists the queued views (the manager's end of update).
    void flush() { _manager->updateGL(nullptr); }

    // The update comes before the target is bound and cleared, so whatever it binds cannot receive
    // the picture. The target is bound again at the end, so that pixel reads come from it whatever
    // the drawing left bound.
    void draw() {
        _manager->updateGL(_renderer.get());
        _target->bind();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        GLES2::getInstance()->useShader(GLES2ShaderManager::GetShader(GLES2ShaderManager::GetDefaultShaderId()));
        _manager->drawGL(_renderer.get());
        _target->bind();
    }

    // A missing item is reported with its id, and the test goes on with whatever text came back.
    static std::string text(GameApp2DView *view, int id) {
        std::string out;
        EXPECT_TRUE(view->getText(id, &out)) << id;
        return out;
    }

    // A pixel by overlay coordinates (origin top-left).
    std::vector<uint8_t> at(int x, int y) const { return _target->pixel(x, kHeight - 1 - y); }

    // Reads through at(), which flips the rows, so the picture is written top row first as a PNG
    // expects. The buffer holds 160 x 64 x 4 = 40960 bytes.
    void writePng(const char *name) const {
        std::string rgba;
        for (int y = 0; y < kHeight; y++) {
            for (int x = 0; x < kWidth; x++) {
                std::vector<uint8_t> p = at(x, y);
                rgba.append(reinterpret_cast<const char *>(p.data()), 4);
            }
        }
        std::string png;
        PngImageUtil::EncodePngData(reinterpret_cast<const unsigned char *>(rgba.data()), (long)rgba.size(), kWidth,
                                    kHeight, 4, png);
        std::string path = std::string(TINPLATE_TEST_OUTPUT) + name;
        CFileUtil::WriteFile(path.c_str(), png.data(), (long)png.size());
    }

    std::unique_ptr<GLTestTarget> _target;
    std::unique_ptr<GLES2Renderer> _renderer;
    // The manager is a shared instance and not owned here; it outlives the fixture, which is why
    // TearDown has to empty it.
    GLES2ViewManager *_manager = nullptr;
};

TEST_F(GameOverlay, SetupBuildsOneFrameRateViewOnce) {
    // Both sides must be positive: once both are zero, once only the height is.
    GameApp2DView::SetupViews(0, 0);
    GameApp2DView::SetupViews(kWidth, 0);
    flush();
    EXPECT_TRUE(_manager->getViews().empty()) << "a zero size builds nothing";

    GameApp2DView::SetupViews(kWidth, kHeight);
    flush();
    ASSERT_EQ(_manager->getViews().size(), 1u);
    GameApp2DView *view = GameApp2DView::GetView(GameApp2DView::kTagFPS);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(text(view, GameApp2DView::kItemFPS), "00.0 FPS");
    GLES2TextView::TextItem item;
    ASSERT_TRUE(view->getTextItem(GameApp2DView::kItemFPS, &item));
    EXPECT_EQ(item.glyphWidth, 18.0f);
    EXPECT_EQ(item.glyphHeight, 18.0f);
    EXPECT_EQ(item.marginLeft, 10.0f);
    EXPECT_EQ(item.marginTop, 10.0f);
    EXPECT_EQ(item.alignH, 0);
    EXPECT_EQ(item.alignV, 0);

    // The same size again, so any new view would come from a missing check for the existing one.
    GameApp2DView::SetupViews(kWidth, kHeight);
    flush();
    EXPECT_EQ(_manager->getViews().size(), 1u) << "a second set-up builds nothing";
    EXPECT_EQ(GameApp2DView::GetView(GameApp2DView::kTagGameInfo), nullptr);
}

TEST_F(GameOverlay, PerFrameUpdateBuildsOnFirstSizedFrameAndShowsRate) {
    _renderer->updateViewSize(true, 0, 0);
    GameApp2DView::UpdateGameInfoViews(_renderer.get());
    flush();
    // Whatever the renderer keeps for a refused size, a view is built only for a positive one.
    GLKVector2 size = _renderer->getViewSize();
    EXPECT_EQ(_manager->getViews().empty(), !(size.x > 0 && size.y > 0));
    _renderer->updateViewSize(true, kWidth, kHeight);
    GameApp2DView::UpdateGameInfoViews(_renderer.get());
    flush();
    GameApp2DView *view = GameApp2DView::GetView(GameApp2DView::kTagFPS);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(_manager->getViews().size(), 1u);
    GameApp2DView::UpdateGameInfoViews(_renderer.get());
    char expected[32];
    // The rate is padded to four characters with one decimal, so 7 reads "07.0". It is taken from
    // the renderer after the update with no frame in between, so both sides see the same number.
    std::snprintf(expected, sizeof(expected), "%04.1f FPS", _renderer->getFPS());
    EXPECT_EQ(text(view, GameApp2DView::kItemFPS), expected);
    GameApp2DView::DisposeAllViews();
    flush();
    EXPECT_TRUE(_manager->getViews().empty());
}

TEST_F(GameOverlay, RateAndSpeedTexts) {
    GameApp2DView::CreateDefaultViews(kWidth, kHeight);
    GameApp2DView::CreateSpeedTimeViews(kWidth, kHeight);
    flush();
    GameApp2DView *fps = GameApp2DView::GetView(GameApp2DView::kTagFPS);
    GameApp2DView *info = GameApp2DView::GetView(GameApp2DView::kTagGameInfo);
    ASSERT_NE(fps, nullptr);
    ASSERT_NE(info, nullptr);
    std::string unused;
    // Each view holds its own set of items, and asking for one it lacks returns false.
    EXPECT_FALSE(info->getText(GameApp2DView::kItemFPS, &unused)) << "no game view keeps the frame-rate item";

    fps->setFPS(59.94f);
    EXPECT_EQ(text(fps, GameApp2DView::kItemFPS), "59.9 FPS");
    fps->setFPS(7.0f);
    EXPECT_EQ(text(fps, GameApp2DView::kItemFPS), "07.0 FPS");

    // Speeds are in units a second and shown times 3.6: 10 gives 36.0 and 50 gives 180.0. A
    // negative speed stands for none and shows dashes, whereas 0 is a real speed and shows zeros.
    struct Case {
        const char *name;
        float speed;
        const char *text;
    } cases[] = {
        {"negative", -1.0f, "---.- km/h"},
        {"ten units a second", 10.0f, "036.0 km/h"},
        {"standing", 0.0f, "000.0 km/h"},
        {"fast", 50.0f, "180.0 km/h"},
    };
    for (const Case &c : cases) {
        info->setSpeed(c.speed);
        EXPECT_EQ(text(info, GameApp2DView::kItemSpeed), c.text) << c.name;
    }
    // Outside lap timing the per-frame update shows no speed.
    info->setSpeed(10.0f);
    GameApp2DView::UpdateGameInfoViews(_renderer.get());
    EXPECT_EQ(text(info, GameApp2DView::kItemSpeed), "---.- km/h");
}

TEST_F(GameOverlay, FontCellsAndMargins) {
    // The compact layout shrinks only the small class, from 18 to 14, and leaves the medium one at
    // 24. A class outside 0 to 3, such as 7, gets the small cell.
    struct Case {
        const char *name;
        int sizeClass;
        bool compact;
        float cell;
    } cases[] = {
        {"small", 0, false, 18}, {"medium", 1, false, 24}, {"large", 2, false, 42}, {"huge", 3, false, 64},
        {"other", 7, false, 18}, {"compact small", 0, true, 14}, {"compact medium", 1, true, 24},
    };
    for (const Case &c : cases) {
        GameApp2DView::SetCompactLayout(c.compact);
        GLKVector2 cell = GameApp2DView::GetFontCellSize(c.sizeClass);
        EXPECT_EQ(cell.x, c.cell) << c.name;
        EXPECT_EQ(cell.y, c.cell) << c.name;
    }
    // The layout is read when a view is built. The frame-rate view is made while compact and keeps
    // its 14-point cell after the switch goes back; the round view is made after it.
    GameApp2DView::SetCompactLayout(true);
    GameApp2DView::CreateDefaultViews(kWidth, kHeight);
    GameApp2DView::SetCompactLayout(false);
    GameApp2DView::CreateRoundViews(kWidth, kHeight);
    flush();
    GameApp2DView *fps = GameApp2DView::GetView(GameApp2DView::kTagFPS);
    GameApp2DView *round = GameApp2DView::GetView(GameApp2DView::kTagGameInfo);
    ASSERT_NE(fps, nullptr);
    ASSERT_NE(round, nullptr);
    GLES2TextView::TextItem item;
    ASSERT_TRUE(fps->getTextItem(GameApp2DView::kItemFPS, &item));
    EXPECT_EQ(item.glyphHeight, 14.0f) << "built while compact";

    // The round view's two lines: 24-point cells, top margins 10 and 10 + 1.2 x 24.
    ASSERT_TRUE(round->getTextItem(GameApp2DView::kItemRound, &item));
    EXPECT_EQ(item.text, "Round  1");
    EXPECT_EQ(item.glyphHeight, 24.0f);
    EXPECT_FLOAT_EQ(item.marginTop, 10.0f);
    EXPECT_EQ(item.alignH, 2);
    ASSERT_TRUE(round->getTextItem(GameApp2DView::kItemMatchTime, &item));
    EXPECT_EQ(item.text, "Time --:--");
    // The second line starts 1.2 cells below the first: 10 + 28.8 = 38.8.
    EXPECT_FLOAT_EQ(item.marginTop, 10.0f + 1.2f * 24.0f);
    EXPECT_EQ(round->getShadowOffset().x, 2.0f);

    // Eight different values, so that a component that is swapped, or copied from the other view,
    // would show. Only the y of each may change.
    fps->setMargin(1, 2, 3, 4);
    round->setMargin(5, 6, 7, 8);
    GameApp2DView::SetAllViewsMarginY(74);
    GLKVector4 a = fps->getMargin();
    GLKVector4 b = round->getMargin();
    EXPECT_EQ(a.x, 1);
    EXPECT_EQ(a.y, 74);
    EXPECT_EQ(a.z, 3);
    EXPECT_EQ(a.w, 4);
    EXPECT_EQ(b.x, 5);
    EXPECT_EQ(b.y, 74);
    EXPECT_EQ(b.z, 7);
    EXPECT_EQ(b.w, 8);
}

TEST_F(GameOverlay, ScoreRoundAndMessage) {
    GameApp2DView::CreateScoreViews(kWidth, kHeight);
    flush();
    GameApp2DView *view = GameApp2DView::GetView(GameApp2DView::kTagGameInfo);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->isViewVisible());
    EXPECT_EQ(text(view, GameApp2DView::kItemScore), "Score 00-00");
    EXPECT_FALSE(GameApp2DView::IsMessageVisible()) << "the message starts hidden";
    EXPECT_FALSE(GameApp2DView::IsScoreClockRunning());

    // Sets the numbers without showing the view or starting the clock; each number is padded to
    // two digits.
    GameApp2DView::SetScore(3, 12);
    EXPECT_EQ(text(view, GameApp2DView::kItemScore), "Score 03-12");
    // Showing does three things at once: it makes the view visible, puts the score back to 00-00
    // and starts the match clock.
    GameApp2DView::ShowScore(true);
    EXPECT_TRUE(view->isViewVisible());
    EXPECT_EQ(text(view, GameApp2DView::kItemScore), "Score 00-00") << "a new match starts at nil";
    EXPECT_TRUE(GameApp2DView::IsScoreClockRunning());
    // The two steps add up to 63.5 seconds, shown as 01:03 with the fraction dropped.
    view->updateTexts(1.5);
    view->updateTexts(62.0);
    EXPECT_EQ(text(view, GameApp2DView::kItemMatchTime), "Time 01:03");
    GameApp2DView::ShowScore(false);
    EXPECT_FALSE(GameApp2DView::IsScoreClockRunning());
    // A running clock would read 01:08 after these five seconds.
    view->updateTexts(5.0);
    EXPECT_EQ(text(view, GameApp2DView::kItemMatchTime), "Time 01:03") << "a stopped clock keeps its text";

    // An empty text shows nothing even with a duration. For a text that is not empty, a duration
    // of 0 means no time limit.
    GameApp2DView::ShowMessage("", 2.0);
    EXPECT_FALSE(GameApp2DView::IsMessageVisible());
    GameApp2DView::ShowMessage("Hi", 0.0);
    EXPECT_TRUE(GameApp2DView::IsMessageVisible());
    // A hundred seconds after the message was shown, far beyond any short timeout.
    Platform::SetMediaTime(200.0);
    view->updateTexts(0.5);
    EXPECT_TRUE(GameApp2DView::IsMessageVisible()) << "an untimed message stays until replaced";
    // Shown at 200 for two seconds, so it is still there at 201 and gone at 202.5. The media clock
    // decides this: the 0.5 given to updateTexts is the same in both calls.
    GameApp2DView::ShowMessage("Goal", 2.0);
    Platform::SetMediaTime(201.0);
    view->updateTexts(0.5);
    EXPECT_TRUE(GameApp2DView::IsMessageVisible());
    Platform::SetMediaTime(202.5);
    view->updateTexts(0.5);
    EXPECT_FALSE(GameApp2DView::IsMessageVisible()) << "a timed message hides itself";

    auto *stick = dynamic_cast<GameAppJoystickView *>(GLES2ViewManager::GetViewByTag(GameApp2DView::kTagJoystick));
    ASSERT_NE(stick, nullptr) << "the score screen has its stick";
    EXPECT_TRUE(stick->isHidden());
    EXPECT_TRUE(stick->isKeyControlEnabled());
    // The point lies inside the 160 x 64 view, so the refusal does not come from a touch outside
    // the screen.
    EXPECT_FALSE(stick->touchesBegan({GLKVector2Make(40, 40)}, GLKVector2Make(kWidth, kHeight), _manager))
        << "a hidden stick takes no touch";

    // Setting the round is accepted while no view has a line for it, and it does not add one.
    GameApp2DView::SetRound(7);
    std::string unused;
    EXPECT_FALSE(view->getText(GameApp2DView::kItemRound, &unused)) << "the score view has no round line";
}

TEST_F(GameOverlay, CountdownTicksOncePerInterval) {
    GameApp2DView::CreateLapTimeViews(kWidth, kHeight);
    flush();
    GameApp2DView *view = GameApp2DView::GetView(GameApp2DView::kTagGameInfo);
    ASSERT_NE(view, nullptr);
    GLES2TextView::TextItem item;
    ASSERT_TRUE(view->getTextItem(GameApp2DView::kItemCountdown, &item));
    EXPECT_FALSE(item.visible);
    EXPECT_EQ(item.glyphHeight, 64.0f);

    Platform::SetMediaTime(100.0);
    // Counts from 4 with one second between ticks, starting at media time 100.
    GameApp2DView::SetCountdown(true, 4, 1.0);
    const char *expected[] = {"04", "03", "02", "01", "Go"};
    double shown = 100.0;
    // Every pass tests both sides of a tick. In the first, 100.999 still shows "04" and 101.001
    // moves on to "03"; in the second, "03" has to last until 102.000, which is 0.999 after that
    // tick. The fifth pass ends at 105.005, where "Go" is hidden.
    for (int tick = 0; tick < 5; tick++) {
        // Just before the next tick the text stays; each tick counts from the last.
        Platform::SetMediaTime(shown + 0.999);
        view->updateTexts(0.016);
        EXPECT_EQ(text(view, GameApp2DView::kItemCountdown), expected[tick]) << tick;
        ASSERT_TRUE(view->isTextVisible(GameApp2DView::kItemCountdown)) << tick;
        shown += 1.001;
        Platform::SetMediaTime(shown);
        view->updateTexts(0.016);
    }
    EXPECT_FALSE(view->isTextVisible(GameApp2DView::kItemCountdown)) << "hidden one interval after Go";

    Platform::SetMediaTime(300.0);
    // A count of 0 skips the numbers and starts at "Go", which lasts one interval like any other
    // tick: visible at 300.5, hidden at 301.5.
    GameApp2DView::SetCountdown(true, 0, 1.0);
    EXPECT_EQ(text(view, GameApp2DView::kItemCountdown), "Go");
    EXPECT_TRUE(view->isTextVisible(GameApp2DView::kItemCountdown));
    Platform::SetMediaTime(300.5);
    view->updateTexts(0.016);
    EXPECT_TRUE(view->isTextVisible(GameApp2DView::kItemCountdown));
    Platform::SetMediaTime(301.5);
    view->updateTexts(0.016);
    EXPECT_FALSE(view->isTextVisible(GameApp2DView::kItemCountdown));

    // Switching off ignores the given number: the text stays "Go" instead of becoming "03", and
    // only the visibility is cleared.
    GameApp2DView::SetCountdown(false, 3, 1.0);
    EXPECT_EQ(text(view, GameApp2DView::kItemCountdown), "Go");
    EXPECT_FALSE(view->isTextVisible(GameApp2DView::kItemCountdown));
}

TEST_F(GameOverlay, StopwatchTextsRunWhileStepped) {
    GameApp2DView::CreateLapTimeViews(kWidth, kHeight);
    flush();
    GameApp2DView *view = GameApp2DView::GetView(GameApp2DView::kTagGameInfo);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->hasTimeItem());
    EXPECT_EQ(text(view, GameApp2DView::kItemTime), "Time --:-- 00");
    // The watch has not been started, so its text keeps the dashes although the seconds are added
    // to the view's time.
    view->updateTexts(3.0);
    EXPECT_EQ(text(view, GameApp2DView::kItemTime), "Time --:-- 00") << "a stopped watch is not drawn anew";
    EXPECT_FLOAT_EQ(view->getTime(), 3.0f) << "its time still counts";

    GLES2TextView::TextItem item;
    ASSERT_TRUE(view->getTextItem(GameApp2DView::kItemLapTime, &item));
    // An item with a step above zero runs. The change is made to a local item, so it reaches the
    // view only through updateText.
    item.step = 0.1;
    ASSERT_TRUE(view->updateText(GameApp2DView::kItemLapTime, item));
    // Minutes, seconds and whole hundredths are shown, so 12.345 ends in 34.
    view->updateTexts(12.345);
    EXPECT_EQ(text(view, GameApp2DView::kItemLapTime), "LapTime 00:12 34");
    // Steps of zero and below leave the text alone, so a clock that stands still or jumps back
    // cannot turn the watch back.
    view->updateTexts(0.0);
    view->updateTexts(-1.0);
    EXPECT_EQ(text(view, GameApp2DView::kItemLapTime), "LapTime 00:12 34") << "no time passed";
    // Had the watch kept running, the ten seconds would have made it 00:22 34.
    view->stopLapTime();
    view->updateTexts(10.0);
    EXPECT_EQ(text(view, GameApp2DView::kItemLapTime), "LapTime 00:12 34");
    EXPECT_FALSE(view->isLapTimeShown());
}

TEST_F(GameOverlay, FrameRateViewPixels) {
    GameApp2DView::SetupViews(kWidth, kHeight);
    draw(); // lists the view
    draw();
    writePng("game_overlay_fps.png");
    // White glyphs only in the 18-pixel line that starts 10 pixels from the top-left corner.
    int minX = kWidth, minY = kHeight, maxX = -1, maxY = -1, lit = 0;
    // Finds the box around all lit pixels. The minima start at the view's size and the maxima at
    // -1, so the first lit pixel sets all four. The threshold of 64 skips the faintest edges of
    // the glyphs.
    for (int y = 0; y < kHeight; y++) {
        for (int x = 0; x < kWidth; x++) {
            std::vector<uint8_t> p = at(x, y);
            if (p[0] > 64 || p[1] > 64 || p[2] > 64) {
                lit++;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
                EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << "white glyphs at " << x << "," << y;
            }
        }
    }
    // Stops here when too little was drawn, as the box would then say nothing about where the text
    // lies.
    ASSERT_GT(lit, 50);
    EXPECT_GE(minX, 10);
    // The ink has to begin within the first cell, which spans x from 10 to 27.
    EXPECT_LT(minX, 10 + 18);
    EXPECT_GE(minY, 10);
    EXPECT_LE(maxY, 10 + 18);
    // Eight cells of 18 with a quarter cell less between letters: 112.5 pixels.
    EXPECT_LE(maxX, 10 + 113);
    // Eight cells less seven overlaps of a quarter cell are 8 x 18 - 7 x 4.5 = 112.5. The last lit
    // column must therefore lie from 106 to 123, which proves that the final letter was drawn as
    // well.
    EXPECT_GT(maxX, 10 + 113 - 18);
}

} // namespace

namespace {

// Filled by the hook function below, which has no fixture to reach; each fixture set-up empties
// it.
std::vector<GameAppSound> gOverlaySounds;
void countOverlaySound(GameAppSound id, const GLKVector3 *) { gOverlaySounds.push_back(id); }

// A locomotive standing on a piece of track: the current train of the race.
class LapTimeView : public GameOverlay {
protected:
    void SetUp() override {
        GameOverlay::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // Emptied before the hook goes in, so that sounds of an earlier test are not counted.
        gOverlaySounds.clear();
        GameAppIF::setSoundHook(countOverlaySound);
        GameApp2DView::CreateLapTimeViews(kWidth, kHeight);
        flush();
        _view = GameApp2DView::GetView(GameApp2DView::kTagGameInfo);
        ASSERT_NE(_view, nullptr);
        // The car is set up in a world of its own: a train counts only
        // once its body rides the track.
        _renderer->setRenderFlag(GLES2RenderFlag::kPhysics, true);
        _world = std::make_unique<BPSoftWorld>();
        _world->initialize();
        GameAppTrackNode *straight = GameAppTrackNode::createTrackNode(0);
        ASSERT_NE(straight, nullptr);
        _world->addNode(straight);
        _car = GLES2Object::create<GameAppTrainNode>(1, straight, nullptr, GLKVector3Make(0, 0, 0));
        _car->setLocomotive(true);
        _world->addNode(_car);
        // One update of a sixtieth of a second sets the car up on its track; before it, the car
        // would not count as the current train.
        _world->update(_renderer.get(), 1.0f / 60.0f);
        
        ASSERT_EQ(GameAppTrainNode::getCurrentTrain(), _car);
    }
    void TearDown() override {
        // The hook and the camera's hold on a node are dropped first. The counter and the world
        // with its nodes go next, before the base TearDown takes away the renderer, the textures
        // and the buffers.
        GameAppIF::setSoundHook(nullptr);
        GLES2Node::setCameraTargetNode(nullptr);
        _counter.reset();
        _world.reset();
        GameOverlay::TearDown();
    }
    // The piece belongs to the fixture and is not added to _world, so no car reaches it by
    // driving; the tests report passes by hand through pass().
    void makeLapCounter() {
        _counter.reset(dynamic_cast<GameAppLapCounterTrackNode *>(GameAppTrackNode::createTrackNode(7)));
        ASSERT_NE(_counter, nullptr);
    }
    // The car enters the counter piece: counted, then told to the view.
    void pass() {
        _counter->countLap(_car);
        _view->passLapCounter(_car);
    }

    GameApp2DView *_view = nullptr;
    std::unique_ptr<BPSoftWorld> _world;
    std::unique_ptr<GameAppLapCounterTrackNode> _counter;
    GameAppTrainNode *_car = nullptr;
};

TEST_F(LapTimeView, WithoutALapCounterNothingChanges) {
    // No counter has counted the car, so the call must leave the view hidden.
    _view->passLapCounter(_car);
    EXPECT_FALSE(_view->isViewVisible());
    // Shown, but no clock starts without a counter.
    GameApp2DView::ShowLapTime(true);
    EXPECT_FALSE(_view->isLapTimeShown());
    EXPECT_TRUE(_view->isViewVisible());
    EXPECT_EQ(text(_view, GameApp2DView::kItemLap), "Lap 00");
    EXPECT_EQ(text(_view, GameApp2DView::kItemLastLapTime), "LastLapTime --:-- 00");
    EXPECT_TRUE(gOverlaySounds.empty());
}

TEST_F(LapTimeView, LapsLastAndBestTimes) {
    makeLapCounter();
    // The media clock stays at 10 for the whole test; the lap lengths come only from the seconds
    // given to updateTexts.
    Platform::SetMediaTime(10.0);
    pass();
    EXPECT_TRUE(_view->isLapTimeShown()) << "the first pass starts the lap times";
    EXPECT_TRUE(_view->isViewVisible());
    EXPECT_EQ(_view->getLapTotal(), 20);
    // The first pass only starts the timing, so the lap number is still 00 and both the last and
    // the best time show dashes.
    EXPECT_EQ(text(_view, GameApp2DView::kItemLap), "Lap 00");
    EXPECT_EQ(text(_view, GameApp2DView::kItemLastLapTime), "LastLapTime --:-- 00");
    EXPECT_EQ(text(_view, GameApp2DView::kItemBestLapTime), "BestLapTime --:-- 00");
    EXPECT_TRUE(gOverlaySounds.empty());

    struct Lap {
        const char *name;
        double seconds;
        const char *lap;
        const char *last;
        const char *best;
        // The sounds expected in that lap alone, since the list is emptied before each one.
        std::vector<GameAppSound> sounds;
    } laps[] = {
        {"first lap", 12.345, "Lap 01", "LastLapTime 00:12 34", "BestLapTime 00:12 34", {GameAppSound::kBestLap}},
        {"a slower lap", 15.0, "Lap 02", "LastLapTime 00:15 00", "BestLapTime 00:12 34", {}},
        {"a faster lap", 11.5, "Lap 03", "LastLapTime 00:11 50", "BestLapTime 00:11 50", {GameAppSound::kBestLap}},
    };
    // The first lap has no earlier best, so 12.345 becomes the best and sounds. 15.0 replaces only
    // the last time and stays silent. 11.5 beats 12.345, so both lines change and the sound comes
    // again.
    for (const Lap &l : laps) {
        SCOPED_TRACE(l.name);
        gOverlaySounds.clear();
        _view->updateTexts(l.seconds);
        pass();
        EXPECT_EQ(text(_view, GameApp2DView::kItemLap), l.lap);
        EXPECT_EQ(text(_view, GameApp2DView::kItemLastLapTime), l.last);
        EXPECT_EQ(text(_view, GameApp2DView::kItemBestLapTime), l.best);
        EXPECT_EQ(gOverlaySounds, l.sounds);
        EXPECT_EQ(text(_view, GameApp2DView::kItemLapTime), "LapTime 00:00 00") << "the next lap runs from zero";
    }
    // In lap mode the speed line shows the current train's speed.
    GameApp2DView::UpdateGameInfoViews(_renderer.get());
    // The train has not been started, so its speed is a real 0 and not the dashes used for no
    // speed.
    EXPECT_EQ(text(_view, GameApp2DView::kItemSpeed), "000.0 km/h");

    GameApp2DView::ShowLapTime(false);
    EXPECT_FALSE(_view->isLapTimeShown());
    EXPECT_TRUE(_view->isViewVisible()) << "stopping leaves the view shown";
    GameApp2DView::UpdateGameInfoViews(_renderer.get());
    EXPECT_EQ(text(_view, GameApp2DView::kItemSpeed), "---.- km/h");
}

TEST_F(LapTimeView, AnotherTrainIsNotTimed) {
    makeLapCounter();
    // A second car that was never put into a world, so _car remains the current train. A pass by
    // any other car must neither start the lap times nor change the lap number.
    GameAppTrainNode other(0, "no-model.dae", GLKVector3Make(0, 0, 0));
    _counter->countLap(&other);
    _view->passLapCounter(&other);
    EXPECT_FALSE(_view->isLapTimeShown());
    EXPECT_EQ(text(_view, GameApp2DView::kItemLap), "Lap 00");
}

TEST_F(LapTimeView, CountdownTicksWithItsSoundAndStartsTheTrains) {
    Platform::SetMediaTime(100.0);
    // Set directly on the view, the countdown runs without a lap counter; none is made in this
    // test.
    GameApp2DView::SetCountdown(true, 4, 1.0);
    const char *shown[] = {"03", "02", "01", "Go"};
    for (int tick = 0; tick < 4; tick++) {
        SCOPED_TRACE(tick);
        gOverlaySounds.clear();
        // Each time is measured from the start at 100 and lies just past a full second for every
        // tick: 101.001, 102.002, 103.003 and 104.004.
        Platform::SetMediaTime(100.0 + 1.001 * (tick + 1));
        _view->updateTexts(0.016);
        EXPECT_EQ(text(_view, GameApp2DView::kItemCountdown), shown[tick]);
        // The list was emptied just before, so this also proves that a tick sounds exactly once.
        EXPECT_EQ(gOverlaySounds, std::vector<GameAppSound>{GameAppSound::kCountdown});
        EXPECT_FALSE(_car->isRunning()) << "the trains wait for the end of the countdown";
    }
    gOverlaySounds.clear();
    Platform::SetMediaTime(100.0 + 1.001 * 5);
    _view->updateTexts(0.016);
    EXPECT_TRUE(_car->isRunning()) << "started one second after Go";
    // The start itself is silent; only the four ticks before it make a sound.
    EXPECT_TRUE(gOverlaySounds.empty());
    EXPECT_FALSE(_view->isTextVisible(GameApp2DView::kItemCountdown));
}

TEST_F(GameOverlay, HudFontModeAndTopMarginControl) {
    // Any mode other than 0 means compact, as the 5 shows. The last row goes back to normal, so
    // the views below are built with the normal cells.
    struct Mode {
        const char *name;
        int mode;
        bool compact;
        float cell;
    } modes[] = {{"normal", 0, false, 18}, {"compact", 1, true, 14}, {"any other", 5, true, 14}, {"back", 0, false, 18}};
    for (const Mode &m : modes) {
        GameAppIF::appSetHudFontMode(m.mode);
        EXPECT_EQ(GameApp2DView::IsCompactLayout(), m.compact) << m.name;
        EXPECT_EQ(GameApp2DView::GetFontCellSize(0).y, m.cell) << m.name;
    }

    GameApp2DView::CreateDefaultViews(kWidth, kHeight);
    GameApp2DView::CreateSpeedTimeViews(kWidth, kHeight);
    flush();
    GameApp2DView *fps = GameApp2DView::GetView(GameApp2DView::kTagFPS);
    GameApp2DView *info = GameApp2DView::GetView(GameApp2DView::kTagGameInfo);
    ASSERT_NE(fps, nullptr);
    ASSERT_NE(info, nullptr);
    fps->setMargin(1, 2, 3, 4);
    info->setMargin(5, 6, 7, 8);
    // The scale is shared by all renderers and outlives the test, so it is kept here and put back
    // after the cases.
    const float savedScale = GLES2Renderer::GetScreenScale();
    GLES2Renderer::SetScreenScale(2.0f);
    struct Case {
        const char *name;
        float value;
        float margin;
    } cases[] = {{"a fraction", 0.5f, 148.0f}, {"zero", 0.0f, 20.0f}, {"points", 30.0f, 60.0f}, {"one", 1.0f, 148.0f}};
    // The value picks a margin in points, which is then multiplied by the screen scale of 2. Zero
    // gives 10 points, so 20; 0.5 and 1 both give 74 points, so 148; the larger 30 is taken as
    // points itself, so 60.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // This control returns false although it has acted, so the result does not tell whether
        // the margin was set.
        EXPECT_FALSE(GameAppIF::runGameControlValue(GameAppGameControl::kOverlayMargin, c.value, 0.0f));
        for (GameApp2DView *view : {fps, info}) {
            EXPECT_FLOAT_EQ(view->getMargin().y, c.margin);
        }
        // The other three sides keep the values set above, which differ so that a mix-up would
        // show.
        EXPECT_EQ(fps->getMargin().x, 1.0f);
        EXPECT_EQ(fps->getMargin().z, 3.0f);
        EXPECT_EQ(info->getMargin().w, 8.0f);
    }
    GLES2Renderer::SetScreenScale(savedScale);

    // Control 0 shows or hides the game view and clears the message.
    EXPECT_FALSE(GameAppIF::runGameControlValue(GameAppGameControl::kGameInfo, 0.0f, 0.0f));
    EXPECT_FALSE(info->isViewVisible());
    EXPECT_FALSE(GameAppIF::runGameControlValue(GameAppGameControl::kGameInfo, 1.0f, 0.0f));
    EXPECT_TRUE(info->isViewVisible());
}

TEST_F(GameOverlay, TheDemonstrationScreen) {
    Platform::SetMediaTime(100.0);
    GameApp2DView::CreateTestViews(kWidth, kHeight);
    flush();
    // Looked up under the tag that the game's information views use, but cast only to the general
    // text view, which is all the checks below need.
    auto *view = dynamic_cast<GLES2TextView *>(GLES2ViewManager::GetViewByTag(GameApp2DView::kTagGameInfo));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getShadowOffset().x, 2.0f);
    // One item of each kind, with cells and alignments that vary between the rows, so an item
    // built with its neighbour's settings would fail.
    struct Case {
        int id;
        int kind;
        float cellWidth;
        float cellHeight;
        int alignH;
        int alignV;
    } cases[] = {
        {1, GLES2TextView::kKindClock, 12, 20, 0, 0},  {2, GLES2TextView::kKindStopwatch, 12, 20, 0, 0},
        {3, GLES2TextView::kKindBlink, 64, 64, 0, 2},  {4, GLES2TextView::kKindCountdown, 48, 64, 0, 1},
        {5, GLES2TextView::kKindTimed, 24, 32, 2, 0}, {6, GLES2TextView::kKindPlain, 12, 20, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        GLES2TextView::TextItem item;
        ASSERT_TRUE(view->getTextItem(c.id, &item));
        EXPECT_EQ(item.kind, c.kind);
        EXPECT_EQ(item.glyphWidth, c.cellWidth);
        EXPECT_EQ(item.glyphHeight, c.cellHeight);
        EXPECT_EQ(item.alignH, c.alignH);
        EXPECT_EQ(item.alignV, c.alignV);
    }
    GLES2TextView::TextItem clock;
    ASSERT_TRUE(view->getTextItem(1, &clock));
    EXPECT_NE(clock.text, "Brindlecot Ltd.") << "a clock item shows the clock";
    EXPECT_EQ(clock.marginTop, 100.0f);
    std::string sample;
    ASSERT_TRUE(view->getText(6, &sample));
    // Line breaks stay in the text, so one plain item holds all four lines.
    EXPECT_EQ(sample, "ABCDEFG\n1234567890\nabcdefg\nXYZ");
    bool image = false;
    // The image view is sought by its type among all listed views, so the check depends neither on
    // a tag nor on the order of the list.
    for (GLES2View *listed : _manager->getViews()) {
        image = image || dynamic_cast<GLES2ImageView *>(listed) != nullptr;
    }
    EXPECT_TRUE(image) << "the atlas is shown as an image";
}

} // namespace
