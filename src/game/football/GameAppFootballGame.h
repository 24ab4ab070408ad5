// The football match: two teams of toy figures on a court on the ground plane
// (x from goal to goal, z across; team 0 is the user's and defends negative
// x). The match record (start time, length, scores, running) and the court
// size, kept with the game's values; every size-dependent constant, the
// operations that start a match, count goals, end it and show the result on
// the head-up display, and the node that paints the court markings.
#pragma once

#include "game/base/GameAppValues.h"
#include "physics/BPNode.h"

#include <cstdint>

class GameAppFootballGame {
public:
    static constexpr float kBallRadius = 2.5f;
    static constexpr double kDefaultGameLength = 180.0;

    static void GetGameState(GameAppFootballGameState &out);
    // Seconds a match lasts (below 0: 0); kept across matches.
    static void SetGameLength(double seconds);
    // 0 small, 1 large; returns the previous size.
    static int SetCourtSize(int size);
    static int GetCourtSize();
    static void StartGame();
    static void EndGame();
    // Ends the match silently.
    static void StopGame();
    static void AddGoal(bool forOwnTeam);
    // "text\nown-opponent" as the display's message for the given seconds (0: until replaced).
    static void ShowResult(const char *text, int own, int opponent, double seconds);
    // Seconds played; ends the match once its length has passed.
    static float UpdateGameTime();
    static bool IsRunning();
    static void GetScore(int *own, int *opponent);

    // ---- court geometry, by the current court size ----
    static GLKVector3 GetCourtExtent();
    // (depth, height, width)
    static GLKVector3 GetGoalSize();
    static float GetBallRadius() { return kBallRadius; }
    static float GetGoalLineX(int team);
    static float GetKeeperLineX(int team);
    static void GetGoalBox(int team, GLKVector3 *min, GLKVector3 *max);
    static void GetPenaltyBox(int team, GLKVector3 *min, GLKVector3 *max);
    static float GetGoalHalfWidth();
    static float GetPenaltyDepth();
    static float GetPenaltyWidth();
    static float GetAimSpread();
    static float GetRelocationHeight();

private:
    static void SetJoystickShown(bool shown);
};

// The painted court: end, side and halfway lines, both penalty areas and the
// centre circle, as one vertex buffer built for the court size at set-up.
class GameAppFootballCourtLine : public BPNode {
public:
    GameAppFootballCourtLine();
    ~GameAppFootballCourtLine() override;

    const char *getClassName() const override { return "GameAppFootballCourtLine"; }

    void setupOnGLThread() override;
    // Draws the buffer once, unlit (the node's own buffer, found once and kept).
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
};
