// The game's head-up texts: a text view of the overlay with the game's own
// items (frame rate, lap times, speed, match clock, score, message, round and
// race countdown) and the static functions through which the facade and the
// game nodes drive the views by tag without holding pointers to them.
//
// Tags: 1 the frame-rate view (the only view the game builds by itself),
// 2 the game-information view, 4 the joystick. While no tag 2 view exists,
// every tag 2 operation does nothing and every tag 2 query answers false or 0.
#pragma once

#include "render/GLES2TextView.h"

class BPRailwayTrain;
class GLES2Renderer;

class GameApp2DView : public GLES2TextView {
public:
    enum {
        kTagFPS = 1,
        kTagGameInfo = 2,
        kTagJoystick = 4,
    };
    // Item ids.
    enum {
        kItemFPS = 0,
        kItemLap = 1,
        kItemTime = 2,
        kItemLapTime = 3,
        kItemLastLapTime = 4,
        kItemBestLapTime = 5,
        kItemSpeed = 6,
        kItemMatchTime = 7,
        kItemScore = 8,
        kItemMessage = 9,
        kItemRound = 10,
        kItemCountdown = 11,
    };

    // A whole-screen view of the font atlas (10 x 10 glyphs of 20 x 32 from code 32).
    GameApp2DView(int tag, const char *fontImagePath, GLKVector2 screenSize);
    ~GameApp2DView() override;

    const char *getClassName() const override { return "GameApp2DView"; }

    // A hidden view draws nothing; its items keep running.
    void drawGL(GLES2Renderer *renderer) override;
    void updateTexts(double seconds) override;
    void updateTextItem(int id, TextItem &item, double seconds) override;

    // ---- virtual operations, in slot order ----
    virtual bool isLapTimeShown() const { return _lapMode; }
    // Starts the race clock of laps laps for body; nothing without a lap counter.
    virtual void startLapTime(BPRailwayTrain *body, int laps);
    // A train entered a lap counter: the current train's lap, last and best
    // lap times (sound 5 for a new best).
    virtual void passLapCounter(BPRailwayTrain *body);
    virtual void stopLapTime();
    virtual bool hasTimeItem() const;
    virtual void setCountdown(bool show, int count, double interval);
    virtual void startScore();
    virtual void stopScoreClock();
    virtual bool isScoreClockRunning() const;
    virtual void setScore(int left, int right);
    virtual void setRound(int round);
    virtual void showMessage(const char *text, double seconds);
    virtual bool isMessageVisible() const;
    virtual void setFPS(float fps);
    virtual void setSpeed(float speed);
    virtual int getLapCount() const { return _currentLap; }
    virtual int getLapTotal() const { return _lapTotal; }
    virtual float getTime() const;
    float getBestLapTime() const { return _bestLapTime; }

    bool isViewVisible() const { return _viewVisible; }
    void setViewVisible(bool visible) { _viewVisible = visible; }

    // ---- program-wide ----
    // While set, size class 0 uses 14-point cells instead of 18.
    static void SetCompactLayout(bool flag);
    static bool IsCompactLayout();
    // 0 -> 18 (14 compact), 1 -> 24, 2 -> 42, 3 -> 64, any other -> 18; square cells.
    static GLKVector2 GetFontCellSize(int sizeClass);
    // Builds the frame-rate view when the size is positive and the manager holds no view.
    static void SetupViews(int width, int height);
    static void CreateDefaultViews(int width, int height);
    static void CreateLapTimeViews(int width, int height);
    static void CreateSpeedTimeViews(int width, int height);
    static void CreateScoreViews(int width, int height);
    static void CreateRoundViews(int width, int height);
    // A demonstration screen: the font atlas as an image and a text view of
    // every item kind.
    static void CreateTestViews(int width, int height);
    static void DisposeAllViews();
    // Once per frame after the manager's update (drawing thread).
    static void UpdateGameInfoViews(GLES2Renderer *renderer);
    // Shows (starts) or stops the lap times of the current train.
    static void ShowLapTime(bool show);
    static bool IsLapTimeShown();
    static void SetCountdown(bool show, int count, double interval);
    // Every listed view gets the top margin y and keeps its other margins.
    static void SetAllViewsMarginY(float y);
    static void SetViewVisible(int tag, bool visible);
    static void ShowScore(bool show);
    static bool IsScoreClockRunning();
    static void SetScore(int left, int right);
    static void SetRound(int round);
    static void ShowMessage(const char *text, double seconds);
    static bool IsMessageVisible();
    // The listed game view with the tag, else null.
    static GameApp2DView *GetView(int tag);

private:
    // The stopwatch items' prefix and step (null for other items).
    static const char *stopwatchPrefix(int id, double *step);
    // "prefix" + the time of t (minutes, seconds and hundredths or whole
    // seconds; dashes for a negative time) into out, reusing its storage.
    static void formatTimeText(const char *prefix, double t, double step, std::string &out);
    // One countdown tick of item 11.
    void tickCountdown(TextItem &item);

    int _currentLap = 0;
    int _lapTotal = 0;
    float _bestLapTime = -1.0f;
    bool _lapMode = false;
    bool _viewVisible = true;
    // When the countdown last showed a new number (media time).
    double _countdownMark = 0.0;
    // Working text of the per-frame updates.
    std::string _scratch;
};
