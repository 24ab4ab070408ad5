/*
 * Turns the ball's position into match events once per frame and tracks through contacts whether
 * it is stuck. Each update refreshes the nearest player of both teams, picks the camera target and
 * the controlled player, and then handles one of three places: in a goal, in the field or outside
 * it. Kicks are not applied at once: players leave a velocity in _kickVelocity, which a later
 * update adds to the body while the ball is in the field. Players read the cached nearest player
 * and the touched flag to decide their own moves.
 */
#include "game/football/GameAppFootballNode.h"

#include "core/CMisc.h"
#include "game/structures/GameAppCharacterNode.h"
#include "game/football/GameAppFootballGame.h"
#include "game/football/GameAppFootballPlayerNode.h"
#include "game/base/GameAppIFServices.h"
#include "game/base/GameAppResourseManager.h"
#include "game/base/GameAppValues.h"

#include <cmath>
#include <string>

namespace {

// The field, and the wider bounds beyond which the ball is out of play.
constexpr float kFieldX = 80.0f;
constexpr float kFieldZ = 60.0f;
// Between the field edge at 80 and this bound the ball may roll on without being put back. The
// same holds across the court between 60 and 67.5.
constexpr float kPlayX = 87.5f;
constexpr float kPlayZ = 67.5f;
constexpr float kSideHeight = 6.0f;
// Control stays with the current player when the nearest one is within this distance, so it does
// not flip between two players standing close together.
constexpr float kHandOverDistance = 10.0f;
constexpr float kStuckDistance = 5.0f;
constexpr double kStuckSeconds = 3.0;

using GameAppIF::now;

} // namespace

GameAppFootballNode::GameAppFootballNode(const char *modelPath, int32_t shapeType, GLKVector3 position,
                                         GLKVector3 fitSize, float mass)
    : BPModelBody(modelPath, shapeType, position, fitSize, mass) {
    // Only the first ball takes the shared slot; a further one leaves it alone.
    if (GetBall() == nullptr) {
        GameAppIF::gameValues().ball.set(this);
    }
}

GameAppFootballNode::~GameAppFootballNode() { GameAppIF::gameValues().ball.clearIf(this); }

// ---- the ball of the game ----

GameAppFootballNode *GameAppFootballNode::CreateBall() {
    CMISC_FAIL_IF_MSG(GetBall() != nullptr, "a ball lives already", nullptr);
    std::string path;
    GameAppResourseManager::get3DModelFilePath("football_01.dae", path);
    // The fitted size of 5 has to stay twice kBallRadius, because reset() rests the centre at that
    // radius above the ground. The caller owns the step of adding the ball to a world.
    return GLES2Object::create<GameAppFootballNode>(path.c_str(), 3, GLKVector3Make(0, 0, 0),
                                                    GLKVector3Make(5, 5, 5), 0.1f);
}

GameAppFootballNode *GameAppFootballNode::GetBall() { return GameAppIF::gameValues().ball.live(); }

GLKVector3 GameAppFootballNode::GetBallPosition() {
    GameAppFootballNode *ball = GetBall();
    return ball != nullptr ? ball->getPosition() : GLKVector3Make(0, 0, 0);
}

// ---- set-up ----

void GameAppFootballNode::setupOnGLThread() {
    BPModelBody::setupOnGLThread();
    // Without this, recordContact() returns early and neither the touched flag nor the stuck check
    // works.
    setContactRecording(true);
    setCollisionFilter(2, -1);
    GameAppCharacterNode::SetSurface(this, 0.5f, 1.0f);
}

// ---- where the ball is ----

GameAppFootballPlayerNode *GameAppFootballNode::getNearestPlayer(int team) {
    if (team != 0 && team != 1) {
        return nullptr;
    }
    if (_nearest[team] != nullptr && !GLES2Object::isLiveObject(_nearest[team], _nearestId[team])) {
        _nearest[team] = nullptr;
        _nearestId[team] = 0;
    }
    return _nearest[team];
}

// Ignores height and includes the border, so a ball at x = 80 is still in the field.
bool GameAppFootballNode::isInField() const {
    GLKVector3 p = getPosition();
    return p.x >= -kFieldX && p.x <= kFieldX && p.z >= -kFieldZ && p.z <= kFieldZ;
}

// Borders are excluded, and the ball's centre is what counts: on the small court x = -71.75 is not
// yet a goal for team 1, x = -71.8 is.
bool GameAppFootballNode::isInGoal(int team) const {
    if (team != 0 && team != 1) {
        return false;
    }
    GLKVector3 lo, hi;
    GameAppFootballGame::GetGoalBox(team, &lo, &hi);
    const float half = GameAppFootballGame::GetGoalHalfWidth();
    GLKVector3 p = getPosition();
    return p.x > lo.x && p.x < hi.x && p.y > 0.0f && p.y < hi.y && p.z > -half && p.z < half;
}

bool GameAppFootballNode::isInAnyGoal() const { return isInGoal(0) || isInGoal(1); }

bool GameAppFootballNode::isInPenaltyArea(int team) const {
    if (team != 0 && team != 1) {
        return false;
    }
    const float g = GameAppFootballGame::GetGoalLineX(0);
    const float depth = GameAppFootballGame::GetPenaltyDepth();
    const float half = GameAppFootballGame::GetPenaltyWidth() * 0.5f;
    GLKVector3 p = getPosition();
    const bool alongX = team == 0 ? (p.x > g && p.x < g + depth) : (p.x > -g - depth && p.x < -g);
    return alongX && p.z > -half && p.z < half;
}

bool GameAppFootballNode::isInAnyPenaltyArea() const { return isInPenaltyArea(0) || isInPenaltyArea(1); }

void GameAppFootballNode::reset() {
    setPosition(0.0f, GameAppFootballGame::kBallRadius, 0.0f);
    _kickVelocity = GLKVector3Make(0, 0, 0);
    _touched = false;
    _stuckCheckStart = 0.0;
    _stuckCheckPosition = getPosition();
}

// With upward set, the velocity replaces the body's own at once; otherwise it waits as a kick for
// the next update in the field. A ball at (90, 0) on the small court, sent at speed 10, starts at
// height 25 with velocity (-10, 10, 0).
void GameAppFootballNode::relocate(GLKVector3 p, float speed, bool upward) {
    const float limit = GameAppFootballGame::GetGoalHalfWidth() + 5.0f;
    const float h = (p.z > -limit && p.z < limit) ? GameAppFootballGame::GetRelocationHeight() : kSideHeight;
    setPosition(p.x, h, p.z);
    const float length = std::sqrt(p.x * p.x + p.z * p.z);
    GLKVector3 velocity = GLKVector3Make(0.0f, upward ? speed : 0.0f, 0.0f);
    // At the exact centre there is no direction to head for, and the check avoids a division by
    // zero.
    if (length > 0.0f) {
        velocity.x = -speed * p.x / length;
        velocity.z = -speed * p.z / length;
    }
    if (upward) {
        setLinearVelocity(velocity);
    } else {
        _kickVelocity = velocity;
    }
}

// ---- per frame ----

void GameAppFootballNode::update(GLES2Renderer *, float) {
    GameAppFootballPlayerNode *nearest[2] = {nullptr, nullptr};
    GameAppFootballPlayerNode::FindNearestPlayers(this, &nearest[0], &nearest[1]);
    for (int team = 0; team < 2; team++) {
        _nearest[team] = nearest[team];
        _nearestId[team] = nearest[team] != nullptr ? nearest[team]->getObjectId() : 0;
    }

    GameAppCharacterNode *controlled = GameAppCharacterNode::GetControlled();
    if (controlled != nullptr && controlled->isMoving()) {
        // A missing camera target stays missing while the user's player moves; it is not created
        // here.
        if (GLES2Node::getCameraTargetNode() != nullptr) {
            GLES2Node::setCameraTargetNode(controlled);
        }
    } else {
        GLES2Node::setCameraTargetNode(this);
        GameAppFootballPlayerNode *n = nearest[0];
        if (GameAppFootballGame::IsRunning() && n != nullptr) {
            if (controlled == nullptr) {
                GameAppCharacterNode::SetControlled(n);
            } else if (controlled != n && !controlled->isDashing() &&
                       GLKVector3Distance(controlled->getPosition(), n->getPosition()) > kHandOverDistance) {
                GameAppCharacterNode::SetControlled(n);
            }
        }
    }

    if (isInAnyGoal()) {
        // The flag keeps one stay in the goal from counting in every frame, and a visible message
        // holds counting back too.
        if (GameAppFootballGame::IsRunning() && !_goalFlag && !GameAppIF::appIsMessageVisible()) {
            GameAppIF::appPlaySound(GameAppSound::kWhistle, nullptr);
            // A ball in team 0's goal is a point for the opponent, hence the negation.
            GameAppFootballGame::AddGoal(!isInGoal(0));
            _goalFlag = true;
        }
        // Returning here leaves a pending kick stored until the ball is back in the field.
        return;
    }
    if (isInField()) {
        if (_kickVelocity.x != 0.0f || _kickVelocity.y != 0.0f || _kickVelocity.z != 0.0f) {
            // The kick is added to the present motion and then cleared, so it acts once.
            setLinearVelocity(GLKVector3Add(getLinearVelocity(), _kickVelocity));
            _kickVelocity = GLKVector3Make(0, 0, 0);
        }
        // Counting is armed again only after the ball has left both penalty areas, so bouncing out
        // of the goal and back in is not a second goal.
        if (_goalFlag && !isInAnyPenaltyArea()) {
            _goalFlag = false;
        }
        return;
    }
    GLKVector3 p = getPosition();
    if (std::fabs(p.z) > kPlayZ || std::fabs(p.x) > kPlayX) {
        relocate(p, GameAppFootballGame::IsRunning() ? 10.0f : 1.0f, true);
    }
    // Out of the field a pending kick is dropped, and the next goal may count again.
    _kickVelocity = GLKVector3Make(0, 0, 0);
    _goalFlag = false;
}

// ---- contacts: the stuck check ----

void GameAppFootballNode::recordContact(BPNode *other) {
    if (!GameAppFootballGame::IsRunning() || !isContactRecording() || other == nullptr) {
        return;
    }
    if (dynamic_cast<GameAppFootballPlayerNode *>(other) != nullptr) {
        _touched = true;
    }
    const GLKVector3 p = getPosition();
    const double t = now();
    // Zero means that no window is open.
    if (_stuckCheckStart == 0.0) {
        _stuckCheckStart = t;
        _stuckCheckPosition = p;
        return;
    }
    if (GLKVector3Distance(p, _stuckCheckPosition) >= kStuckDistance) {
        _stuckCheckPosition = p;
        _stuckCheckStart = 0.0;
        return;
    }
    if (t - _stuckCheckStart > kStuckSeconds) {
        // A ball lying in a goal is lifted above it, so the next update finds it in the field and
        // applies the stored velocity. A slow ball elsewhere in the field is left to the players.
        if (!isInField() || isInAnyGoal()) {
            relocate(p, 10.0f, false);
            activate(true);
            _stuckCheckPosition = getPosition();
        } else {
            _stuckCheckPosition = p;
        }
        _stuckCheckStart = 0.0;
    }
}
