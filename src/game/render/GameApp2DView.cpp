/*
 * Shows the game's text overlays (frame rate, race times, score, rounds, messages, countdown) and
 * runs their clocks. The Create functions build a view from text items and queue it with the view
 * manager; the static setters later find it by tag and forward the call, doing nothing when it is
 * absent. UpdateGameInfoViews feeds in frame rate and speed, while updateTextItem advances the
 * watches and the countdown. A watch runs while its item's step is positive and stops at zero. The
 * information layouts share one tag, so a lookup by tag cannot tell them apart.
 */
#include "game/render/GameApp2DView.h"

#include "core/CFileUtil.h"
#include "core/CMisc.h"
#include "game/base/GameAppIFServices.h"
#include "game/football/GameAppJoystickView.h"
#include "game/track/GameAppLapCounterTrackNode.h"
#include "game/base/GameAppResourseManager.h"
#include "game/trains/GameAppTrainNode.h"
#include "game/base/GameAppValues.h"
#include "render/GLES2ImageView.h"
#include "render/GLES2Renderer.h"
#include "render/GLES2ViewManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
constexpr float kSpacingX = -0.25f;
constexpr float kSpacingY = -0.15f;
constexpr float kMargin = 10.0f;
// Line pitch as a multiple of the cell height; the spare fifth is the gap between lines.
constexpr float kLineFactor = 1.2f;

const char *kFontAtlas = "ascii_white.png";

constexpr int kRaceLaps = 20;

// Gives an item the shared spacing and a margin of kMargin on three sides; just the top margin
// varies, which is how lines are stacked. The step is left at the item's default, so callers that
// need an interval set it afterwards.
GLES2TextView::TextItem makeItem(int id, const char *text, GLKVector2 cell, int alignH, int alignV, float marginTop) {
    GLES2TextView::TextItem item;
    item.id = id;
    item.glyphWidth = cell.x;
    item.glyphHeight = cell.y;
    item.spacingX = kSpacingX;
    item.spacingY = kSpacingY;
    item.alignH = alignH;
    item.alignV = alignV;
    item.marginLeft = kMargin;
    item.marginTop = marginTop;
    item.marginRight = kMargin;
    item.marginBottom = kMargin;
    item.text = text;
    item.kind = GLES2TextView::kKindPlain;
    item.visible = true;
    return item;
}

// The k-th right-aligned line of a game-information column.
GLES2TextView::TextItem lineItem(int id, const char *text, GLKVector2 cell, int line) {
    return makeItem(id, text, cell, 2, 0, kMargin + line * kLineFactor * cell.y);
}

// The frame-rate view's item.
GLES2TextView::TextItem fpsItem() {
    return makeItem(GameApp2DView::kItemFPS, "00.0 FPS", GameApp2DView::GetFontCellSize(0), 0, 0, kMargin);
}

// A new game view over the whole screen, or null when the manager or the
// atlas is missing. Not queued yet.
GameApp2DView *newView(int tag, int width, int height) {
    std::string path;
    // The path is tested second because it is meaningful only once the resource manager has found
    // the atlas.
    if (GameAppResourseManager::getTextureFilePath(kFontAtlas, path) == nullptr || !CFileUtil::IsExistFile(path.c_str())) {
        CMisc::Print("==Error GameApp2DView font atlas missing\n");
        return nullptr;
    }
    auto *view = GLES2Object::create<GameApp2DView>(tag, path.c_str(), GLKVector2Make((float)width, (float)height));
    view->setColor(GLKVector4Make(1.0f, 1.0f, 1.0f, 1.0f));
    view->setShadowColor(GLKVector4Make(0.0f, 0.0f, 0.0f, 0.5f));
    view->setShadowOffset(GLKVector2Make(0.0f, 0.0f));
    return view;
}

// Builds a tag 2 view: the frame-rate item first, dropped again, then the items.
GameApp2DView *newInfoView(int width, int height, const std::vector<GLES2TextView::TextItem> &items) {
    GameApp2DView *view = newView(GameApp2DView::kTagGameInfo, width, height);
    if (view == nullptr) {
        return nullptr;
    }
    view->addText(GameApp2DView::kItemFPS, fpsItem());
    view->removeText(GameApp2DView::kItemFPS);
    for (const GLES2TextView::TextItem &item : items) {
        view->addText(item.id, item);
        // Hiding goes by item id, so it has to follow addText.
        if (!item.visible) {
            view->setTextVisible(item.id, false);
        }
    }
    return view;
}

// The hidden stick of the score and round screens, tag 4, under key control.
void addJoystick(int width, int height) {
    std::string path;
    if (GameAppResourseManager::getTextureFilePath("joystick_00.png", path) == nullptr) {
        return;
    }
    GLKVector2 size = GLKVector2Make(160.0f, 160.0f);
    auto *stick = GLES2Object::create<GameAppJoystickView>(
        GameApp2DView::kTagJoystick, path.c_str(), &size, 0, 2, GLKVector2Make((float)width, (float)height),
        GLKVector2Make(20.0f, 20.0f), GLKVector2Make(20.0f, 20.0f), GLKVector4Make(0.0f, 0.0f, 0.5f, 1.0f),
        GLKVector4Make(0.5f, 0.0f, 1.0f, 1.0f), GLKVector2Make(64.0f, 64.0f));
    // The cast holds because this callback is installed on the GameAppJoystickView created just
    // above. A move stores the media time and any other phase stores 0, so a non-zero time means
    // the stick's latest event was a move.
    stick->setTouchCallback([](int phase, GLES2View *view) {
        auto *joystick = static_cast<GameAppJoystickView *>(view);
        joystick->setLastMoveTime(phase == GLES2View::kTouchMoved ? CMisc::GetMediaTime() : 0.0);
    });
    // The stick is queued hidden, so it neither draws nor takes touches until something calls
    // setHidden(false).
    stick->setHidden(true);
    stick->setKeyControlEnabled(true);
    stick->setEnabled(true);
    GLES2ViewManager::getInstance()->addAddViewQueue(stick);
}

// A centred item of its own cell (countdown, message).
GLES2TextView::TextItem centredItem(int id, const char *text, int kind, double interval, float cell) {
    // Horizontal and vertical alignment 1 centre the item, so the margins are equal on all sides.
    // It starts invisible; setCountdown or showMessage later supplies the real text, interval and
    // visibility.
    GLES2TextView::TextItem item = makeItem(id, text, GLKVector2Make(cell, cell), 1, 1, kMargin);
    item.kind = kind;
    item.step = interval;
    item.visible = false;
    return item;
}
} // namespace

GameApp2DView::GameApp2DView(int tag, const char *fontImagePath, GLKVector2 screenSize)
    : GLES2TextView(tag, fontImagePath, nullptr, 0, 0, 10, screenSize, GLKVector2Make(0, 0), GLKVector2Make(0, 0),
                    GLKVector2Make(20, 32), 10, 32) {}

GameApp2DView::~GameApp2DView() = default;

void GameApp2DView::drawGL(GLES2Renderer *renderer) {
    // Hiding the view stops just the drawing. updateTexts does not look at this flag, so clocks in
    // a hidden view go on counting.
    if (_viewVisible) {
        GLES2TextView::drawGL(renderer);
    }
}

// ---- program-wide settings ----

void GameApp2DView::SetCompactLayout(bool flag) { GameAppIF::gameValues().compactLayout = flag; }

bool GameApp2DView::IsCompactLayout() { return GameAppIF::gameValues().compactLayout; }

// Cell size in pixels for a size class; an unknown class gets 18. Compact layout affects class 0
// alone. The Create functions read the size while building their items, so switching the layout
// does not resize views that already exist.
GLKVector2 GameApp2DView::GetFontCellSize(int sizeClass) {
    float cell = 18.0f;
    switch (sizeClass) {
    case 0: cell = IsCompactLayout() ? 14.0f : 18.0f; break;
    case 1: cell = 24.0f; break;
    case 2: cell = 42.0f; break;
    case 3: cell = 64.0f; break;
    default: break;
    }
    return GLKVector2Make(cell, cell);
}

// ---- builders ----

void GameApp2DView::SetupViews(int width, int height) {
    if (width <= 0 || height <= 0) {
        return;
    }
    // Any existing view, whatever its tag, counts as set up. This lets the per-frame update call
    // in here repeatedly without adding the default view twice.
    if (GLES2ViewManager::getInstance()->hasViews()) {
        return;
    }
    CreateDefaultViews(width, height);
}

void GameApp2DView::CreateDefaultViews(int width, int height) {
    GameApp2DView *view = newView(kTagFPS, width, height);
    if (view == nullptr) {
        return;
    }
    view->addText(kItemFPS, fpsItem());
    GLES2ViewManager::getInstance()->addAddViewQueue(view);
}

// Builds the race layout: six right-aligned lines and a centred countdown. The placeholders must
// begin with the same prefixes that stopwatchPrefix and the lap functions write, or the labels
// would change at the first update.
void GameApp2DView::CreateLapTimeViews(int width, int height) {
    GLKVector2 cell = GetFontCellSize(0);
    GameApp2DView *view = newInfoView(width, height,
                                      {lineItem(kItemLap, "Lap 00", cell, 0), lineItem(kItemSpeed, "000.0 km/h", cell, 1),
                                       lineItem(kItemTime, "Time --:-- 00", cell, 2),
                                       lineItem(kItemLapTime, "LapTime --:-- 00", cell, 3),
                                       lineItem(kItemLastLapTime, "LastLapTime --:-- 00", cell, 4),
                                       lineItem(kItemBestLapTime, "BestLapTime --:-- 00", cell, 5),
                                       centredItem(kItemCountdown, "10", kKindCountdown, 0.0, 64.0f)});
    if (view != nullptr) {
        // The view stays off screen until ShowLapTime(true) or SetViewVisible reveals it. The
        // countdown is part of this view and SetCountdown does not reveal it, so a count shown
        // before the race needs the view made visible first.
        view->setViewVisible(false);
        GLES2ViewManager::getInstance()->addAddViewQueue(view);
    }
}

void GameApp2DView::CreateSpeedTimeViews(int width, int height) {
    GLKVector2 cell = GetFontCellSize(0);
    GameApp2DView *view = newInfoView(
        width, height, {lineItem(kItemSpeed, "000.0 km/h", cell, 0), lineItem(kItemMatchTime, "Time --:--", cell, 1)});
    if (view != nullptr) {
        GLES2ViewManager::getInstance()->addAddViewQueue(view);
    }
}

void GameApp2DView::CreateScoreViews(int width, int height) {
    GLKVector2 cell = GetFontCellSize(0);
    GameApp2DView *view = newInfoView(width, height,
                                      {lineItem(kItemScore, "Score 00-00", cell, 0),
                                       lineItem(kItemMatchTime, "Time --:--", cell, 1),
                                       centredItem(kItemMessage, "test", kKindTimed, 0.5, 42.0f)});
    if (view != nullptr) {
        // ShowScore(true) reveals the view when the match starts. The joystick is a separate view
        // and is added only if this one could be built.
        view->setViewVisible(false);
        GLES2ViewManager::getInstance()->addAddViewQueue(view);
        addJoystick(width, height);
    }
}

void GameApp2DView::CreateRoundViews(int width, int height) {
    GLKVector2 cell = GetFontCellSize(1);
    GameApp2DView *view = newInfoView(width, height,
                                      {lineItem(kItemRound, "Round  1", cell, 0),
                                       lineItem(kItemMatchTime, "Time --:--", cell, 1),
                                       centredItem(kItemMessage, "test", kKindTimed, 0.5, 42.0f)});
    if (view != nullptr) {
        view->setShadowOffset(GLKVector2Make(2.0f, 2.0f));
        GLES2ViewManager::getInstance()->addAddViewQueue(view);
        addJoystick(width, height);
    }
}

// Builds a sample image and one text item for each of six text kinds, to check alignment, spacing
// and timing by eye. The size arguments are ignored.
void GameApp2DView::CreateTestViews(int, int) {
    GLES2ViewManager *manager = GLES2ViewManager::getInstance();
    std::string atlas;
    if (GameAppResourseManager::getTextureFilePath(kFontAtlas, atlas) == nullptr) {
        return;
    }
    if (GLES2ImageView *image = manager->createImageView(0, atlas.c_str(), 0, 0, GLKVector2Make(256, 256),
                                                         GLKVector2Make(0, 0), GLKVector2Make(0, 0), 1.0f)) {
        image->setColor(GLKVector4Make(0.0f, 0.5f, 1.0f, 1.0f));
        image->setShadowColor(GLKVector4Make(1.0f, 0.0f, 1.0f, 1.0f));
        image->setShadowOffset(GLKVector2Make(4.0f, 4.0f));
    }
    const char *kSample = "ABCDEFG\n1234567890\nabcdefg\nXYZ";
    // Takes the margins as left, top, right, bottom in x, y, z, w. makeItem sets only the top one
    // from its argument, so the other three are overwritten here.
    auto item = [](int id, const char *text, int kind, double step, GLKVector2 cell, int alignH, int alignV,
                   GLKVector4 margins) {
        GLES2TextView::TextItem made = makeItem(id, text, cell, alignH, alignV, margins.y);
        made.marginLeft = margins.x;
        made.marginRight = margins.z;
        made.marginBottom = margins.w;
        made.kind = kind;
        made.step = step;
        return made;
    };
    const GLKVector2 small = GLKVector2Make(12, 20);
    std::vector<GLES2TextView::TextItem> items = {
        item(1, "Brindlecot Ltd.", kKindClock, 0.0, small, 0, 0, GLKVector4Make(10, 100, 10, 10)),
        item(2, "00:00 00", kKindStopwatch, 0.0, small, 0, 0,
             GLKVector4Make(10, 100 + kLineFactor * small.y, 10, 10)),
        item(3, "AB\nCD", kKindBlink, 0.5, GLKVector2Make(64, 64), 0, 2, GLKVector4Make(40, 40, 40, 40)),
        item(4, "20", kKindCountdown, 1.0, GLKVector2Make(48, 64), 0, 1, GLKVector4Make(10, 0, 0, 0)),
        item(5, kSample, kKindTimed, 3.0, GLKVector2Make(24, 32), 2, 0, GLKVector4Make(10, 10, 10, 10)),
        item(6, kSample, kKindPlain, 0.0, small, 1, 1, GLKVector4Make(0, 0, 0, 0)),
    };
    if (GLES2TextView *text = manager->createTextView(kTagGameInfo, atlas.c_str(), items)) {
        text->setColor(GLKVector4Make(1.0f, 1.0f, 1.0f, 1.0f));
        text->setShadowColor(GLKVector4Make(0.0f, 0.0f, 0.0f, 0.5f));
        text->setShadowOffset(GLKVector2Make(2.0f, 2.0f));
    }
}

void GameApp2DView::DisposeAllViews() { GLES2ViewManager::getInstance()->disposeViewAll(); }

// ---- per frame ----

void GameApp2DView::UpdateGameInfoViews(GLES2Renderer *renderer) {
    if (renderer == nullptr) {
        return;
    }
    GameApp2DView *fps = GetView(kTagFPS);
    // The pointer was read before the set-up, so a frame-rate view created by this call gets its
    // first value on a later one. With other views present but no frame-rate view, nothing is
    // created.
    if (fps == nullptr && !GLES2ViewManager::getInstance()->hasViews()) {
        GLKVector2 size = renderer->getViewSize();
        SetupViews((int)size.x, (int)size.y);
    }
    if (fps != nullptr) {
        fps->setFPS(renderer->getFPS());
    }
    GameApp2DView *info = GetView(kTagGameInfo);
    if (info == nullptr) {
        return;
    }
    // A negative speed stands for "no reading" and prints dashes, which is why the speed is taken
    // without its sign: a train running backwards would otherwise show dashes too. With lap timing
    // on but no current train, the last speed stays on display.
    if (!info->isLapTimeShown()) {
        info->setSpeed(-1.0f);
    } else if (GameAppTrainNode *train = GameAppTrainNode::getCurrentTrain()) {
        info->setSpeed(std::fabs(train->getSignedSpeed()));
    }
}

void GameApp2DView::updateTexts(double seconds) {
    // A step of zero or less leaves the texts untouched, so clocks and countdown hold still while
    // no time passes.
    if (seconds <= 0.0) {
        return;
    }
    GLES2TextView::updateTexts(seconds);
}

// Tells watches from other items: a watch yields its label and its display step, any other id
// yields null and leaves step unchanged. The display step picks the format in formatTimeText and
// is separate from item.step, which just says whether the watch runs.
const char *GameApp2DView::stopwatchPrefix(int id, double *step) {
    switch (id) {
    case kItemTime: *step = 0.01; return "Time ";
    case kItemLapTime: *step = 0.01; return "LapTime ";
    case kItemMatchTime: *step = 1.0; return "Time ";
    default: return nullptr;
    }
}

// Writes prefix and time as mm:ss, adding hundredths when step is below 1. For example 75.5 with
// step 0.01 gives "01:15 50", and with step 1.0 "01:15". A negative, infinite or NaN time gives
// dashes, which callers use on purpose by passing -1 for "no time yet".
void GameApp2DView::formatTimeText(const char *prefix, double t, double step, std::string &out) {
    char text[64];
    if (t >= 0.0 && std::isfinite(t)) {
        int64_t s = (int64_t)t;
        // Minutes wrap at the hour: 3661 seconds give 61 minutes, shown as "01:01".
        int minutes = (int)((s / 60) % 60);
        int secs = (int)(s % 60);
        if (step >= 1.0) {
            std::snprintf(text, sizeof(text), "%s%02d:%02d", prefix, minutes, secs);
        } else {
            int hundredths = (int)((int64_t)(t * 100.0) % 100);
            std::snprintf(text, sizeof(text), "%s%02d:%02d %02d", prefix, minutes, secs, hundredths);
        }
    } else {
        std::snprintf(text, sizeof(text), "%s%s", prefix, step >= 1.0 ? "--:--" : "--:-- 00");
    }
    out.assign(text);
}

// Sorts an item into one of three paths: watches add the elapsed seconds to timeMark, the
// countdown compares media times in tickCountdown, and the rest keep the base class behaviour.
void GameApp2DView::updateTextItem(int id, TextItem &item, double seconds) {
    if (seconds <= 0.0) {
        return;
    }
    double step = 0.0;
    if (const char *prefix = stopwatchPrefix(id, &step)) {
        double t = item.timeMark + seconds;
        // With step at 0 the watch text is no longer rewritten, so a stopped watch goes on showing
        // its last value.
        if (item.step > 0.0) {
            formatTimeText(prefix, t, step, _scratch);
            // The text changes far less often than the frame, above all for the match clock with
            // its whole seconds, so glyph work is skipped when the new text is the same.
            if (_scratch != item.text) {
                bool sameLength = _scratch.size() == item.text.size();
                item.text.assign(_scratch);
                // Text of equal length can swap its glyphs in place within its own range. A
                // different length no longer fits that range, so the vertex buffer is released
                // instead.
                if (sameLength) {
                    replaceTextGlyphs(item.rangeName, item.text);
                } else {
                    releaseVertexBuffer();
                }
            }
        }
        item.timeMark = t;
        return;
    }
    if (id == kItemCountdown) {
        // A hidden countdown does not tick, so hiding it through setCountdown also keeps it from
        // starting the trains.
        if (item.visible) {
            tickCountdown(item);
        }
        return;
    }
    GLES2TextView::updateTextItem(id, item, seconds);
}

// Moves the count on by one step once more than item.step seconds have passed since the last
// change. A count of 3 shows "03", "02", "01", "Go", and one interval after "Go" the trains start,
// four intervals in total. At most one step is taken per call, even after a long pause.
void GameApp2DView::tickCountdown(TextItem &item) {
    double now = CMisc::GetMediaTime();
    if (!(now > _countdownMark + item.step)) {
        return;
    }
    // "Go" reads as 0.
    long n = std::strtol(item.text.c_str(), nullptr, 10);
    // The number is read back from the displayed text, so the text itself is the countdown's
    // state. "Go" has no digits and parses as 0, which ends the count; clearing step here makes
    // the last test below hide the item.
    if (n < 1) {
        item.step = 0.0;
        item.timeMark = 0.0;
        _countdownMark = 0.0;
        GameAppTrainNode::startAllTrainsAfterCountdown();
    } else {
        char digits[32];
        if (n - 1 == 0) {
            std::snprintf(digits, sizeof(digits), "Go");
        } else {
            std::snprintf(digits, sizeof(digits), "%02ld", n - 1);
        }
        // Pads on the left to the old length so that the glyphs can be replaced in place: "100"
        // becomes " 99", not "99". The spaces do no harm to the next reading, since strtol skips
        // them. The cap of 20 keeps the result well inside the 32-byte buffer.
        int width = (int)std::min<size_t>(item.text.size(), 20);
        char padded[32];
        std::snprintf(padded, sizeof(padded), "%*s", width, digits);
        bool sameLength = std::strlen(padded) == item.text.size();
        item.text.assign(padded);
        if (sameLength) {
            replaceTextGlyphs(item.rangeName, item.text);
        } else {
            releaseVertexBuffer();
        }
        // The next interval is counted from this moment, not from when the step was due, so small
        // delays add up instead of being caught up.
        _countdownMark = now;
        item.timeMark = now;
        GameAppIF::appPlaySound(GameAppSound::kCountdown, nullptr);
    }
    // Reached with step 0 at the end of the count, and also after the first change of a count that
    // was shown with an interval of 0.
    if (item.step <= 0.0) {
        setTextVisible(kItemCountdown, false);
    }
}

// ---- instance operations ----

void GameApp2DView::startLapTime(BPRailwayTrain *body, int laps) {
    // Lap timing needs a lap counter on the track; without one nothing is reset and lap mode stays
    // as it was.
    GameAppLapCounterTrackNode *counter = GameAppLapCounterTrackNode::getFirstLapCounter();
    if (counter == nullptr) {
        return;
    }
    _currentLap = 0;
    _lapTotal = laps;
    // A negative best time means no lap has been timed yet; formatTimeText turns it into dashes
    // and passLapCounter accepts any positive lap in its place.
    _bestLapTime = -1.0f;
    _lapMode = true;
    int count = counter->getLapCount(body);
    TextItem item;
    if (getTextItem(kItemTime, &item)) {
        // Any positive step starts the watch; the value 0.1 does not set the display precision.
        // The lap watch is not started here but in passLapCounter, when the current train next
        // passes the counter.
        item.step = 0.1;
        updateText(kItemTime, item); // the race clock runs from zero
    }
    if (getTextItem(kItemLap, &item)) {
        char text[32];
        std::snprintf(text, sizeof(text), "Lap %02d", count);
        item.text = text;
        item.step = 0.1;
        updateText(kItemLap, item);
    }
    setText(kItemLastLapTime, "LastLapTime --:-- 00");
    formatTimeText("BestLapTime ", _bestLapTime, 0.01, _scratch);
    setText(kItemBestLapTime, _scratch);
    counter->resetLapCounts();
}

// Handles a train passing the lap counter: updates the lap number, closes the running lap and
// restarts the lap watch. Nothing happens unless the view has a race clock, a counter exists and
// the train is the valid current one, so other trains do not disturb the times.
void GameApp2DView::passLapCounter(BPRailwayTrain *body) {
    GameAppLapCounterTrackNode *counter = GameAppLapCounterTrackNode::getFirstLapCounter();
    TextItem item;
    if (!BPRailwayTrain::isValidTrain(body) || !getTextItem(kItemTime, &item) || counter == nullptr ||
        body != GameAppTrainNode::getCurrentTrain()) {
        return;
    }
    // Passing the counter while the view is hidden starts the race by itself. After stopLapTime
    // the view is still visible, so further passes do not start a new race over the displayed
    // results.
    if (!_lapMode && !_viewVisible) {
        ShowLapTime(true);
    }
    int n = counter->getLapCount(body);
    _currentLap = n;
    char text[32];
    std::snprintf(text, sizeof(text), "Lap %02d", n);
    setText(kItemLap, text);
    // Stays at -1 outside lap mode, which shows as dashes for the last lap and cannot become a
    // best time.
    double finished = -1.0;
    if (_lapMode && getTextItem(kItemLapTime, &item)) {
        // The lap time must be taken before updateText below, which sets the watch back to zero.
        finished = item.timeMark;
        // A watch that was already running restarts at "00:00 00"; one that was stopped shows
        // dashes until its next update.
        formatTimeText("LapTime ", item.step > 0.0 ? 0.0 : -1.0, 0.01, _scratch);
        item.text = _scratch;
        item.step = 0.1;
        updateText(kItemLapTime, item); // the next lap is timed from zero
    }
    // At count 0 the pass merely starts the lap watch, since there is no finished lap to report.
    if (n > 0) {
        formatTimeText("LastLapTime ", finished, 0.01, _scratch);
        setText(kItemLastLapTime, _scratch);
        // With no best yet, a lap of 45.2 is taken; 47.0 then changes nothing, and 44.8 replaces
        // it and plays the sound.
        if (finished > 0.0 && (_bestLapTime < 0.0f || finished < _bestLapTime)) {
            _bestLapTime = (float)finished;
            GameAppIF::appPlaySound(GameAppSound::kBestLap, nullptr);
        }
        formatTimeText("BestLapTime ", _bestLapTime, 0.01, _scratch);
        setText(kItemBestLapTime, _scratch);
    }
}

// Stops the race and lap watches but leaves the view on screen with the last and best times.
void GameApp2DView::stopLapTime() {
    _lapMode = false;
    TextItem item;
    for (int id : {kItemTime, kItemLapTime}) {
        if (getTextItem(id, &item)) {
            // Saved first because updateText resets the item's time; setTextTime then puts it
            // back.
            double time = item.timeMark;
            item.step = 0.0;
            updateText(id, item);
            setTextTime(id, time); // a stopped watch keeps its time
        }
    }
}

bool GameApp2DView::hasTimeItem() const {
    TextItem item;
    return getTextItem(kItemTime, &item);
}

// Starts or cancels the count; layouts without a countdown item ignore the call. Cancelling just
// hides the item: the trains are started by tickCountdown alone, when a count runs out.
void GameApp2DView::setCountdown(bool show, int count, double interval) {
    TextItem item;
    if (!getTextItem(kItemCountdown, &item)) {
        return;
    }
    if (show) {
        // Starting from the current time gives the first number its full interval. A count of 0
        // begins at "Go" and ends after one interval.
        _countdownMark = CMisc::GetMediaTime();
        item.step = interval;
        char text[32];
        if (count == 0) {
            std::snprintf(text, sizeof(text), "Go");
        } else {
            std::snprintf(text, sizeof(text), "%02d", count);
        }
        item.text = text;
    } else {
        _countdownMark = 0.0;
        item.step = 0.0;
        item.text = "Go";
    }
    item.visible = show;
    updateText(kItemCountdown, item);
    setTextVisible(kItemCountdown, show);
}

void GameApp2DView::startScore() {
    TextItem item;
    if (getTextItem(kItemMatchTime, &item)) {
        // Switches the watch on; its display still moves in whole seconds, as set by
        // stopwatchPrefix.
        item.step = 0.1;
        updateText(kItemMatchTime, item); // the match clock restarts from zero
    }
    setText(kItemScore, "Score 00-00");
}

void GameApp2DView::stopScoreClock() {
    TextItem item;
    if (getTextItem(kItemMatchTime, &item)) {
        // Same order as in stopLapTime: keep the time, stop the watch through updateText, then
        // restore the time.
        double time = item.timeMark;
        item.step = 0.0;
        updateText(kItemMatchTime, item);
        setTextTime(kItemMatchTime, time);
    }
}

bool GameApp2DView::isScoreClockRunning() const {
    TextItem item;
    return getTextItem(kItemMatchTime, &item) && item.step > 0.0;
}

void GameApp2DView::setScore(int left, int right) {
    char text[48];
    std::snprintf(text, sizeof(text), "Score %02d-%02d", left, right);
    setText(kItemScore, text);
}

void GameApp2DView::setRound(int round) {
    char text[32];
    // Padding to two places keeps the length equal for rounds 1 to 99 and matches the "Round  1"
    // placeholder.
    std::snprintf(text, sizeof(text), "Round %2d", round);
    setText(kItemRound, text);
}

// Shows a message for the given seconds, or as plain text without a time limit when seconds is
// zero or less. A null or empty text hides the message, so there is no separate call for that.
void GameApp2DView::showMessage(const char *text, double seconds) {
    TextItem item;
    if (!getTextItem(kItemMessage, &item)) {
        return;
    }
    item.text = text != nullptr ? text : "";
    if (seconds > 0.0) {
        item.kind = kKindTimed;
        item.step = seconds;
    } else {
        item.kind = kKindPlain;
        item.step = 0.0;
    }
    bool visible = !item.text.empty();
    item.visible = visible;
    updateText(kItemMessage, item);
    setTextVisible(kItemMessage, visible);
}

bool GameApp2DView::isMessageVisible() const {
    TextItem item;
    return getTextItem(kItemMessage, &item) && item.visible;
}

void GameApp2DView::setFPS(float fps) {
    char text[32];
    // At least four characters with a leading zero: 9.5 gives "09.5 FPS" and 60 gives "60.0 FPS",
    // so the width stays steady.
    std::snprintf(text, sizeof(text), "%04.1f FPS", fps);
    // Called once per frame, so the text is set only when the rounded value differs. A view
    // without this item is skipped by the same test.
    if (getText(kItemFPS, &_scratch) && _scratch != text) {
        setText(kItemFPS, text);
    }
}

// Takes metres per second and shows km/h: 25 becomes "090.0 km/h". The dashes for a negative speed
// have the same ten characters, so switching between the two does not change the length.
void GameApp2DView::setSpeed(float speed) {
    char text[32];
    if (speed < 0.0f) {
        std::snprintf(text, sizeof(text), "---.- km/h");
    } else {
        std::snprintf(text, sizeof(text), "%05.1f km/h", speed * 60.0f * 60.0f / 1000.0f);
    }
    if (getText(kItemSpeed, &_scratch) && _scratch != text) {
        setText(kItemSpeed, text);
    }
}

float GameApp2DView::getTime() const {
    TextItem item;
    return getTextItem(kItemTime, &item) ? (float)item.timeMark : 0.0f;
}

// ---- static forwarders to the views ----

GameApp2DView *GameApp2DView::GetView(int tag) {
    // The cast gives null when the tag is missing or belongs to another kind of view, such as the
    // joystick; the callers below test for that.
    return dynamic_cast<GameApp2DView *>(GLES2ViewManager::GetViewByTag(tag));
}

// Needs both a current train and an information view. Passing false stops the watches but does not
// hide the view; SetViewVisible does that.
void GameApp2DView::ShowLapTime(bool show) {
    GameAppTrainNode *train = GameAppTrainNode::getCurrentTrain();
    GameApp2DView *view = GetView(kTagGameInfo);
    if (train == nullptr || view == nullptr) {
        return;
    }
    if (show) {
        view->startLapTime(train, kRaceLaps);
        view->setViewVisible(true);
    } else {
        view->stopLapTime();
    }
}

bool GameApp2DView::IsLapTimeShown() {
    GameApp2DView *view = GetView(kTagGameInfo);
    return view != nullptr && view->isLapTimeShown();
}

void GameApp2DView::SetCountdown(bool show, int count, double interval) {
    if (GameApp2DView *view = GetView(kTagGameInfo)) {
        view->setCountdown(show, count, interval);
    }
}

// Replaces the second margin component of the live views, the joystick and frame-rate views
// included, and keeps the other three. updateLayout follows so that positions are worked out from
// the new margin.
void GameApp2DView::SetAllViewsMarginY(float y) {
    for (GLES2View *view : GLES2ViewManager::getInstance()->getViews()) {
        if (!GLES2ViewManager::IsAliveView(view)) {
            continue;
        }
        GLKVector4 margin = view->getMargin();
        view->setMargin(margin.x, y, margin.z, margin.w);
        view->updateLayout();
    }
}

void GameApp2DView::SetViewVisible(int tag, bool visible) {
    if (GameApp2DView *view = GetView(tag)) {
        view->setViewVisible(visible);
    }
}

// Passing true resets clock and score and reveals the view; passing false just stops the clock, so
// the final score stays readable.
void GameApp2DView::ShowScore(bool show) {
    GameApp2DView *view = GetView(kTagGameInfo);
    if (view == nullptr) {
        return;
    }
    if (show) {
        view->startScore();
        view->setViewVisible(true);
    } else {
        view->stopScoreClock();
    }
}

bool GameApp2DView::IsScoreClockRunning() {
    GameApp2DView *view = GetView(kTagGameInfo);
    // A hidden view counts as not running even if its clock was started, because the clock goes on
    // counting while hidden.
    return view != nullptr && view->isViewVisible() && view->isScoreClockRunning();
}

void GameApp2DView::SetScore(int left, int right) {
    if (GameApp2DView *view = GetView(kTagGameInfo)) {
        view->setScore(left, right);
    }
}

void GameApp2DView::SetRound(int round) {
    if (GameApp2DView *view = GetView(kTagGameInfo)) {
        view->setRound(round);
    }
}

void GameApp2DView::ShowMessage(const char *text, double seconds) {
    if (GameApp2DView *view = GetView(kTagGameInfo)) {
        view->showMessage(text, seconds);
    }
}

bool GameApp2DView::IsMessageVisible() {
    GameApp2DView *view = GetView(kTagGameInfo);
    // Looks at the message item alone, unlike IsScoreClockRunning, so a message in a hidden view
    // still counts as visible.
    return view != nullptr && view->isMessageVisible();
}
