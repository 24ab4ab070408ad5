/*
 * Runs a match from kick-off to result and answers how large the pitch currently is. The record
 * and the court size live in the shared game values, so the static methods hold no state of their
 * own. StartGame raises the running flag, UpdateGameTime has to be called repeatedly for the clock
 * to run out, and it then hands over to EndGame. Size-dependent geometry comes from court(),
 * stored for team 0 and mirrored along x for team 1. The court-line node reads the same table when
 * it builds its vertex buffer.
 */
#include "game/football/GameAppFootballGame.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "game/structures/GameAppCharacterNode.h"
#include "game/football/GameAppFootballNode.h"
#include "game/football/GameAppFootballPlayerNode.h"
#include "game/base/GameAppIFServices.h"
#include "game/football/GameAppJoystickView.h"
#include "game/base/GameAppValues.h"
#include "geometry/CGLESQuad.h"
#include "geometry/CGLESRing.h"
#include "render/GLES2ViewManager.h"

#include <cstdio>
#include <string>

namespace {

// The constants that depend on the court size.
struct CourtConstants {
    // Negative, since team 0 defends negative x. Team 1 uses the negated value, so the small court
    // has lines at -71.75 and 71.75.
    float goalLineX;      // team 0's goal line
    float goalDepth;      // behind the goal line
    float goalHeight;
    float goalWidth;      // along z
    // Has to stay half of goalWidth: GetGoalBox works from the width, while the ball's goal test
    // reads this value (30 and 15, or 60 and 30).
    float goalHalfWidth;  // used by the goal test and the keeper
    // Has to stay four times goalDepth, because GetPenaltyBox derives its depth that way while the
    // markings and the ball's area test read this field: 4 * 7.5 = 30 and 4 * 10 = 40.
    float penaltyDepth;   // in front of the goal line
    float penaltyWidth;   // along z
    // The full width of the spread. A shot picks z within half of it to either side, 12.5 or 27.5,
    // which keeps the aim between the posts at 15 or 30.
    float aimSpread;      // shot aim spread along z
    // Has to exceed goalHeight, so that a ball lifted out of a goal no longer passes the goal
    // test: 25 over 15, 40 over 30.
    float relocateHeight; // a ball put back near a goal starts this high
};

// Index 0 is the small court, 1 the large one. The values are positional, so a field added to the
// struct needs a value at the same place in both rows.
constexpr CourtConstants kCourts[2] = {
    {-71.75f, 7.5f, 15.0f, 30.0f, 15.0f, 30.0f, 45.0f, 25.0f, 25.0f},
    {-69.0f, 10.0f, 30.0f, 60.0f, 30.0f, 40.0f, 90.0f, 55.0f, 40.0f},
};

constexpr int kTagJoystick = 4;
// The ball counts no goal while a message is visible, so this time also spaces goals apart.
constexpr double kGoalMessageSeconds = 5.0;

// The match record and the court size, among the game's values.
GameAppFootballGameState &match() { return GameAppIF::gameValues().match; }
uint8_t &courtSize() { return GameAppIF::gameValues().courtSize; }

// Treats every non-zero size as large, which keeps the index within the two rows.
const CourtConstants &court() { return kCourts[courtSize() != 0 ? 1 : 0]; }

using GameAppIF::now;

// Vertex attributes of the court markings: position, normal and texture coordinates.
constexpr int kCourtLineFormat = 274;
constexpr float kLineWidth = 0.75f;
constexpr float kLineHeight = 0.05f;

} // namespace

// ---- match state ----

void GameAppFootballGame::GetGameState(GameAppFootballGameState &out) { out = match(); }

// Written so that NaN fails the comparison and becomes 0 too. With length 0 a match ends at the
// first UpdateGameTime call after the clock has moved on.
void GameAppFootballGame::SetGameLength(double seconds) { match().length = seconds > 0.0 ? seconds : 0.0; }

// Only stores the choice. Markings already built and players already placed stay as they are, so
// pick the size before setting those up.
int GameAppFootballGame::SetCourtSize(int size) {
    int previous = courtSize();
    courtSize() = size != 0 ? 1 : 0;
    return previous;
}

int GameAppFootballGame::GetCourtSize() { return courtSize(); }

bool GameAppFootballGame::IsRunning() { return match().running; }

void GameAppFootballGame::GetScore(int *own, int *opponent) {
    if (own != nullptr) {
        *own = match().ownScore;
    }
    if (opponent != nullptr) {
        *opponent = match().opponentScore;
    }
}

// Does nothing when no joystick view carries the tag, so a match can run without one.
void GameAppFootballGame::SetJoystickShown(bool shown) {
    auto *stick = dynamic_cast<GLES2JoystickView *>(GLES2ViewManager::GetViewByTag(kTagJoystick));
    if (stick == nullptr) {
        return;
    }
    stick->setVisible(shown);
    // The game's stick is also hidden as a whole while no match runs.
    if (auto *gameStick = dynamic_cast<GameAppJoystickView *>(stick)) {
        gameStick->setHidden(!shown);
    }
}

// Ignored while a match runs, so score and clock cannot be restarted midway; StopGame or EndGame
// has to come first.
void GameAppFootballGame::StartGame() {
    if (match().running) {
        return;
    }
    match().startTime = now();
    match().ownScore = 0;
    match().opponentScore = 0;
    match().running = true;
    if (GameAppFootballNode *ball = GameAppFootballNode::GetBall()) {
        ball->reset();
        GLES2Node::setCameraTargetNode(ball);
        ball->setTouched(false);
    }
    GameAppFootballPlayerNode::ResetPlayers();
    GameAppIF::appPlaySound(GameAppSound::kWhistle, nullptr);
    GameAppIF::appShowMessage("", 0.0);
    SetJoystickShown(true);
    GameAppIF::setViewType(GLES2ViewType::kOffset);
}

// The running flag drops before the result is shown, so a second call returns at the check and the
// whistle sounds once per match.
void GameAppFootballGame::EndGame() {
    if (!match().running) {
        return;
    }
    match().running = false;
    GameAppIF::appPlaySound(GameAppSound::kFinalWhistle, nullptr);
    GameAppIF::appShowMessage("", 0.0);
    const int own = match().ownScore;
    const int opponent = match().opponentScore;
    const char *text = own > opponent ? "You Win!" : (own < opponent ? "You Lose!" : "Draw");
    ShowResult(text, own, opponent, 0.0);
    SetJoystickShown(false);
    // A draw counts as not won, so 1-1 posts the event just as 0-1 does.
    if (opponent >= own) {
        GameAppIF::appPostGameInfo(GameAppIF::kEventMatchNotWon, nullptr);
    }
}

void GameAppFootballGame::StopGame() { match().running = false; }

void GameAppFootballGame::AddGoal(bool forOwnTeam) {
    if (forOwnTeam) {
        match().ownScore++;
    } else {
        match().opponentScore++;
    }
    GameAppIF::appSetScore(match().ownScore, match().opponentScore);
    ShowResult("Goal!", match().ownScore, match().opponentScore, kGoalMessageSeconds);
    GameAppIF::appPlaySound(GameAppSound::kGoal, nullptr);
}

void GameAppFootballGame::ShowResult(const char *text, int own, int opponent, double seconds) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s\n%d-%d", text != nullptr ? text : "", own, opponent);
    GameAppIF::appShowMessage(buffer, seconds);
}

// Needs a regular caller, since the end of the match is noticed here. Once the length has passed
// the result is clamped to it: with length 180 and 180.4 seconds elapsed, the match ends and 180
// is returned. Without a running match it is 0.
float GameAppFootballGame::UpdateGameTime() {
    if (!match().running) {
        return 0.0f;
    }
    float elapsed = (float)(now() - match().startTime);
    if (match().length >= elapsed) {
        return elapsed;
    }
    EndGame();
    return (float)match().length;
}

// ---- court geometry ----

GLKVector3 GameAppFootballGame::GetCourtExtent() { return GLKVector3Make(1.0f, 160.0f, 120.0f); }

GLKVector3 GameAppFootballGame::GetGoalSize() {
    return GLKVector3Make(court().goalDepth, court().goalHeight, court().goalWidth);
}

float GameAppFootballGame::GetGoalLineX(int team) { return team == 0 ? court().goalLineX : -court().goalLineX; }

// The keeper stands one goal depth in front of the goal line, not on it: -71.75 + 7.5 = -64.25 for
// team 0 on the small court.
float GameAppFootballGame::GetKeeperLineX(int team) {
    float x = court().goalLineX + court().goalDepth;
    return team == 0 ? x : -x;
}

// Both corners are ordered, min below max on each axis, for either team. On the small court team
// 1's box spans x from 71.75 to 79.25. Another team number leaves the outputs untouched, so
// callers must not read them then.
void GameAppFootballGame::GetGoalBox(int team, GLKVector3 *min, GLKVector3 *max) {
    const CourtConstants &c = court();
    const float g = c.goalLineX;
    GLKVector3 lo, hi;
    if (team == 0) {
        lo = GLKVector3Make(g - c.goalDepth, 0.0f, -c.goalWidth * 0.5f);
        hi = GLKVector3Make(g, c.goalHeight, c.goalWidth * 0.5f);
    } else if (team == 1) {
        lo = GLKVector3Make(-g, 0.0f, -c.goalWidth * 0.5f);
        hi = GLKVector3Make(-g + c.goalDepth, c.goalHeight, c.goalWidth * 0.5f);
    } else {
        return;
    }
    if (min != nullptr) {
        *min = lo;
    }
    if (max != nullptr) {
        *max = hi;
    }
}

// Lies on the court side of the goal line: x from -71.75 to -41.75 for team 0 on the small court.
// Its height is that of the goal, and an unknown team leaves the outputs untouched.
void GameAppFootballGame::GetPenaltyBox(int team, GLKVector3 *min, GLKVector3 *max) {
    const CourtConstants &c = court();
    const float g = c.goalLineX;
    const float depth = 4.0f * c.goalDepth;
    GLKVector3 lo, hi;
    if (team == 0) {
        lo = GLKVector3Make(g, 0.0f, -c.penaltyWidth * 0.5f);
        hi = GLKVector3Make(g + depth, c.goalHeight, c.penaltyWidth * 0.5f);
    } else if (team == 1) {
        lo = GLKVector3Make(-g - depth, 0.0f, -c.penaltyWidth * 0.5f);
        hi = GLKVector3Make(-g, c.goalHeight, c.penaltyWidth * 0.5f);
    } else {
        return;
    }
    if (min != nullptr) {
        *min = lo;
    }
    if (max != nullptr) {
        *max = hi;
    }
}

float GameAppFootballGame::GetGoalHalfWidth() { return court().goalHalfWidth; }
float GameAppFootballGame::GetPenaltyDepth() { return court().penaltyDepth; }
float GameAppFootballGame::GetPenaltyWidth() { return court().penaltyWidth; }
float GameAppFootballGame::GetAimSpread() { return court().aimSpread; }
float GameAppFootballGame::GetRelocationHeight() { return court().relocateHeight; }

// ---- court markings ----

GameAppFootballCourtLine::GameAppFootballCourtLine()
    : BPNode(0, GLKVector3Make(0, 0, 0), GLKQuaternionIdentity, 1.0f) {
    std::string name;
    GLES2Object::makeUniqueName("GameAppFootballCourtLine", name);
    assignVertexBufferName(name);
}

GameAppFootballCourtLine::~GameAppFootballCourtLine() {
    releaseVertexBuffer();
    assignVertexBufferName("");
}

void GameAppFootballCourtLine::setupOnGLThread() {
    const CourtConstants &c = court();
    const float d = c.goalDepth;
    const float g = c.goalLineX;
    const float depth = c.penaltyDepth;
    const float w = c.penaltyWidth;
    const std::string name = getVertexBufferNameString();
    // A buffer already stored under this name is kept, so a repeated set-up adds no second set of
    // vertices.
    if (!name.empty() && CGLESVertexBufferManager::FindVertexBuffer(name) == nullptr) {
        CGLESVertexBuffer *buffer = CGLESVertexBufferManager::CreateVertexBuffer(name, kCourtLineFormat, false, 0);
        if (buffer != nullptr && buffer->beginRange("maker_0", 4)) {
            const GLKVector2 texture = GLKVector2Make(1.0f, 1.0f);
            const float y = kLineHeight;
            // The outer edge of the end lines, 72.5 on the small court and 70 on the large one.
            const float edge = 80.0f - d;
            const float half = kLineWidth * 0.5f;
            auto strip = [&](float x0, float z0, float x1, float z1) {
                CGLESQuad::addLineQuadVertices(buffer, false, GLKVector3Make(x0, y, z0), GLKVector3Make(x1, y, z1),
                                               kLineWidth, texture);
            };
            // Centre lines are moved inward by half the line width so the paint ends at the edge:
            // centred on -72.125, it covers -72.5 to -71.75.
            strip(-(edge - half), -55.0f, -(edge - half), 55.0f);
            strip(-edge, 55.0f - half, edge, 55.0f - half);
            strip(edge - half, -55.0f, edge - half, 55.0f);
            strip(-edge, -(55.0f - half), edge, -(55.0f - half));
            strip(0.0f, -55.0f, 0.0f, 55.0f);
            // Three strips per penalty area are enough, as its fourth side runs along the end
            // line.
            strip(g, -w * 0.5f, g + depth, -w * 0.5f);
            strip(g, w * 0.5f, g + depth, w * 0.5f);
            strip(g + depth, -w * 0.5f, g + depth, w * 0.5f);
            strip(-g - depth, -w * 0.5f, -g, -w * 0.5f);
            strip(-g - depth, w * 0.5f, -g, w * 0.5f);
            strip(-g - depth, -w * 0.5f, -g - depth, w * 0.5f);
            CGLESRing::addRingVertices(buffer, 36, GLKVector3Make(0.0f, y, 0.0f), 15.0f, kLineWidth, texture);
            buffer->endRange();
            CGLESVertexBufferManager::SetupVertexBuffer(name);
        }
    }
    // Comes last, so the buffer exists under its name when the base class sets up.
    BPNode::setupOnGLThread();
}

void GameAppFootballCourtLine::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    // The markings are paint: drawn once, unlit.
    GLES2 *gl = GLES2::getInstance();
    if (gl != nullptr) {
        gl->glDisable(GL_LIGHTING);
    }
    BPNode::drawGL(renderer, parentMatrix);
    if (gl != nullptr) {
        // Lighting is switched on whatever its state was before, so nodes drawn afterwards are
        // lit.
        gl->glEnable(GL_LIGHTING);
    }
}
