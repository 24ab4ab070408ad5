/*
 * Moves the players of both teams, turns their touches into kicks and keeps the roster that the
 * ball and the match search. CreatePlayer builds and registers a player, set-up on the drawing
 * thread places it and fixes its home, and update() then runs the keeper or field behaviour while
 * a match is on. A kick goes to the ball as a pending velocity, and the ball in turn tells players
 * who is nearest. Roles are 0 for keepers, 1 for defenders and 2 for forwards, and the shared
 * formation gives the number of each.
 */
#include "game/football/GameAppFootballPlayerNode.h"

#include "core/CMisc.h"
#include "core/GLES2MathUtil.h"
#include "game/football/GameAppFootballGame.h"
#include "game/football/GameAppFootballNode.h"
#include "game/base/GameAppIFServices.h"
#include "game/base/GameAppResourseManager.h"
#include "game/base/GameAppValues.h"
#include "scene/GLES2NodeTexture.h"
#include "scene/GLES2World.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <map>

namespace {

constexpr double kKickPoseSeconds = 0.3;
constexpr double kIdleSeconds = 3.0;
// Only a ball below this height shows the kicking pose.
constexpr float kLowBall = 7.5f;
constexpr float kPi = 3.14159265358979f;

// Formations by team size 2..7.
constexpr GameAppFootballFormation kFormations[6] = {{1, 0, 1}, {1, 0, 2}, {1, 1, 2}, {1, 2, 2}, {1, 2, 3}, {1, 3, 3}};

// The team's formation, among the game's values.
GameAppFootballFormation &formation() { return GameAppIF::gameValues().formation; }

// The live players by object id: creation order. Used on the drawing thread
// and under the facade's world lock only.
std::map<int64_t, GameAppFootballPlayerNode *> &roster() {
    // Allocated once and not freed, so a player destroyed during program exit can still erase
    // itself from the map.
    static auto *players = new std::map<int64_t, GameAppFootballPlayerNode *>;
    return *players;
}

GameAppFootballPlayerNode::RandomSource gRandom = &::random;

long nextRandom() {
    long r = gRandom != nullptr ? gRandom() : ::random();
    // A replaced source may return negative numbers, whose remainders would be negative as well
    // and would break the ranges computed from them.
    return r < 0 ? -r : r;
}

using GameAppIF::now;

// The unit vector of (x, 0, z); zero for a zero vector.
GLKVector3 flatUnit(GLKVector3 v) {
    GLKVector3 f = GLKVector3Make(v.x, 0.0f, v.z);
    float length = GLKVector3Length(f);
    return length > 0.0f ? GLKVector3DivideScalar(f, length) : f;
}

// Checks the pointer against the id it was registered with, so an entry whose object is gone is
// skipped without touching it.
bool isLivePlayer(const std::pair<const int64_t, GameAppFootballPlayerNode *> &entry) {
    return GLES2Object::isLiveObject(entry.second, entry.first);
}

} // namespace

// ---- construction ----

GameAppFootballPlayerNode::GameAppFootballPlayerNode(const char *modelPath, int32_t shapeType, GLKVector3 position,
                                                     GLKVector3 fitSize, float mass)
    : GameAppCharacterNode(modelPath, shapeType, position, fitSize, mass) {
    GameAppResourseManager::get3DModelFilePath("football_player_02_kick.dae", _kickModelPath);
}

GameAppFootballPlayerNode::GameAppFootballPlayerNode(const uint8_t *data, int64_t length)
    : GameAppCharacterNode(data, length) {
    CMISC_REPORT("players come only from CreatePlayer, never from a record");
}

// Erasing an id that is already gone does nothing, so removal from the roster beforehand is fine.
GameAppFootballPlayerNode::~GameAppFootballPlayerNode() { roster().erase(getObjectId()); }

// ---- set-up ----

void GameAppFootballPlayerNode::setupOnGLThread() {
    GameAppCharacterNode::setupOnGLThread();
    setFacing(GLKVector3Make(1.0f, 0.0f, 0.0f));
    setObjectType(_team);
    // The user can pick players of team 0, and those of team 1 only when placed by hand.
    setSelectable(_team == 0 || _placedByUser);
    float restitution = 1.0f;
    if (_role == 1) {
        setSpeed(8.0f);
        restitution = 0.25f;
    } else if (_role == 2) {
        setSpeed(12.5f);
    }
    // A hand-placed player keeps its position; the others go to their formation place.
    if (_placedByUser) {
        setHeadingAngle(_team == 1 ? -kPi : 0.0f);
        moveTo(getPosition());
    } else {
        resetToFormation();
    }
    setSurface(1.0f, restitution);
    // Has to follow the placement above, since fieldAI() and keeperAI() send the player back to
    // this point.
    _home = getPosition();
}

// Height is kept, and only x and z come from the formation. The moveTo() to the same place
// replaces an earlier target, which would otherwise pull the player away from its start.
void GameAppFootballPlayerNode::resetToFormation() {
    GLKVector3 start = GetStartPosition(_team, _role, _index);
    GLKVector3 p = getPosition();
    GLKVector3 place = GLKVector3Make(start.x, p.y, start.z);
    setPosition(place);
    moveTo(place);
    _kickTime = 0.0;
    setHeadingAngle(_team == 1 ? -kPi : 0.0f);
    if (_team == 1) {
        faceDirection(GLKVector3Make(-1.0f, 0.0f, 0.0f));
    }
}

bool GameAppFootballPlayerNode::canMoveTo(GLKVector3) const { return true; }

// The pose is chosen by _kickTime alone: non-zero means kicking. Without a path for the kick model
// the normal one is used.
GLModel *GameAppFootballPlayerNode::getModel() const {
    if (_kickTime != 0.0 && !_kickModelPath.empty()) {
        return BPModelBody::getModelWithPath(_kickModelPath.c_str());
    }
    return BPModelBody::getModel();
}

// ---- per frame ----

void GameAppFootballPlayerNode::update(GLES2Renderer *renderer, float timeStep) {
    const double t = now();
    // Checked before the running test, so a pose still showing at the final whistle ends as well.
    if (_kickTime != 0.0 && t - _kickTime > kKickPoseSeconds) {
        _kickTime = 0.0;
    }
    // Outside a match the target is the player's own position, and the base update is skipped.
    if (!GameAppFootballGame::IsRunning()) {
        moveTo(getPosition());
        return;
    }
    // A player already moving is not steered again; its action time is refreshed, which puts off
    // the walk home in fieldAI().
    if (isMoving()) {
        _lastActionTime = t;
    } else {
        updateAI();
    }
    GameAppCharacterNode::update(renderer, timeStep);
}

// The halfway line belongs to both attacking halves: x = 0 is true for either team.
bool GameAppFootballPlayerNode::isInAttackingHalfAt(float x) const {
    return (_team == 0 && x >= 0.0f) || (_team == 1 && x <= 0.0f);
}

bool GameAppFootballPlayerNode::isInAttackingHalf() const { return isInAttackingHalfAt(getPosition().x); }

void GameAppFootballPlayerNode::updateAI() {
    GameAppFootballNode *ball = GameAppFootballNode::GetBall();
    if (!GameAppFootballGame::IsRunning() || ball == nullptr || !ball->isInField()) {
        moveTo(getPosition());
        return;
    }
    // After a kick-off the others wait until some player has touched the ball; the user's player
    // is exempt.
    if (!ball->isTouched() && !isControlled()) {
        return;
    }
    // A keeper who is his team's nearest player leaves the line and goes for the ball like a field
    // player.
    if (_role == 0 && ball->getNearestPlayer(_team) != this) {
        keeperAI();
    } else {
        fieldAI();
    }
}

// Guards a plane across the court at the keeper line. Where the ball's path meets it between the
// posts, the keeper goes to that point.
void GameAppFootballPlayerNode::keeperAI() {
    GameAppFootballNode *ball = GameAppFootballNode::GetBall();
    if (ball == nullptr) {
        moveTo(getPosition());
        return;
    }
    const float k = GameAppFootballGame::GetKeeperLineX(_team);
    const GLKVector3 g = GLKVector3Make(k, 0.0f, 0.0f);
    if (ball->isInGoal(_team)) {
        // The ball is already behind the keeper line, so there is nothing to block and the keeper
        // returns to his place.
        moveTo(_home);
    } else {
        const GLKVector3 b = ball->getPosition();
        const GLKVector3 v = ball->getLinearVelocity();
        const GLES2MathUtil::Plane line(g, GLKVector3Make(1.0f, 0.0f, 0.0f));
        GLKVector3 hit;
        const float halfWidth = GameAppFootballGame::GetGoalHalfWidth();
        if (GLES2MathUtil::IntersectSegmentPlane(b, GLKVector3Add(b, v), line, &hit, 10000.0f)) {
            if (hit.z >= -halfWidth && hit.z <= halfWidth) {
                moveTo(hit);
            } else {
                // The path misses the goal, so the keeper stays close, one unit from the line's
                // centre towards the ball.
                moveTo(GLKVector3Add(g, flatUnit(GLKVector3Subtract(b, g))));
            }
        } else {
            // Without a crossing he comes out five units: with the ball on the centre spot of the
            // small court, from -64.25 to -59.25.
            moveTo(GLKVector3Add(g, GLKVector3MultiplyScalar(flatUnit(GLKVector3Subtract(b, g)), 5.0f)));
        }
    }
    _lastActionTime = now();
}

void GameAppFootballPlayerNode::fieldAI() {
    GameAppFootballNode *ball = GameAppFootballNode::GetBall();
    if (ball == nullptr) {
        moveTo(getPosition());
        return;
    }
    const GLKVector3 b = ball->getPosition();
    const GLKVector3 p = getPosition();
    const float reach = _role == 2 ? 30.0f : 20.0f;
    // In a team of two the single forward has no one to leave the ball to, so distance does not
    // matter.
    const bool engaged = GLKVector3Distance(p, b) < reach || ball->getNearestPlayer(_team) == this || isDashing() ||
                         GetTeamSize() <= 2;
    const double t = now();
    if (!engaged) {
        // After three seconds without action the player walks to its waiting place; until then it
        // stands still.
        if (_lastActionTime != 0.0 && t - _lastActionTime > kIdleSeconds) {
            GLKVector3 home = _home;
            if (_role == 2) {
                // Forwards wait in the opponent's half: a home at x = -11.75 becomes 11.75.
                home.x = -home.x;
            }
            moveTo(GLKVector3Make(home.x, p.y, home.z));
        } else {
            moveTo(p);
        }
        return;
    }
    // True when the ball lies on the opponent's side of the player, so that running straight at it
    // drives it the right way.
    const bool behind = _team == 0 ? b.x > p.x : p.x > b.x;
    GLKVector3 target = b;
    if (!behind) {
        const float side = b.z > 0.0f ? 1.0f : -1.0f;
        // Otherwise the player aims beside the ball. In the attacking half it goes to the outer
        // side, in its own half to the inner one: with the ball at z = 10 the targets are 12.5 and
        // 7.5.
        target.z += isInAttackingHalf() ? 2.5f * side : -2.5f * side;
    }
    if (ball->isInField() && !ball->isInAnyGoal()) {
        moveTo(target);
    } else {
        moveTo(p);
    }
    _lastActionTime = t;
}

// ---- kicks ----

void GameAppFootballPlayerNode::recordContact(BPNode *other) {
    if (!isContactRecording() || other == nullptr || !GLES2Object::isLiveObject(other)) {
        return;
    }
    auto *ball = dynamic_cast<GameAppFootballNode *>(other);
    if (ball == nullptr) {
        return;
    }
    const double t = now();
    const long r = nextRandom();
    // Between 0.25 and 0.74 seconds: a remainder of 49 gives 0.49 + 0.25. The random part keeps
    // players who touch the ball together from kicking in step.
    const double coolDown = (double)(r % 50) / 100.0 + 0.25;
    const bool kick = getLastContactNode() != ball || t - getLastContactTime() > coolDown;
    if (!kick) {
        // The ball is the last contact already; its time stays that of the last kick.
        return;
    }
    GameAppIF::appPlaySound(GameAppSound::kKick, nullptr);
    if (GameAppFootballGame::IsRunning() && ball->isInField()) {
        const GLKVector3 p = getPosition();
        GLKVector3 velocity;
        if (isInAttackingHalf()) {
            // The remainder 0 to 100 maps to -0.5 to 0.5 of the spread; 75 on the small court
            // gives 0.25 * 25 = 6.25.
            const float z = ((float)(nextRandom() % 101) / 100.0f - 0.5f) * GameAppFootballGame::GetAimSpread();
            const GLKVector3 aim = GLKVector3Make(GameAppFootballGame::GetGoalLineX(1 - _team), 0.0f, z);
            GLKVector3 d = GLKVector3Subtract(aim, p);
            float length = GLKVector3Length(d);
            // A player standing exactly on the aim point yields a zero kick instead of a division
            // by zero.
            d = length > 0.0f ? GLKVector3DivideScalar(d, length) : d;
            velocity = GLKVector3MultiplyScalar(d, _role == 2 ? 20.0f : 10.0f);
        } else {
            const float s = _team == 0 ? 1.0f : -1.0f;
            // From the own half the ball is cleared forward and up at 45 degrees; a keeper's speed
            // of 20 gives about 14.1 along each axis.
            velocity = GLKVector3MultiplyScalar(GLKVector3Normalize(GLKVector3Make(s, 1.0f, 0.0f)),
                                                _role == 0 ? 20.0f : 10.0f);
        }
        ball->setKickVelocity(velocity);
        if (ball->getPosition().y < kLowBall) {
            _kickTime = now();
        }
    }
    // Reached only for a kick, so the cool-down is measured from the last kick and not from the
    // last touch.
    BPCollisionBody::recordContact(ball);
}

// Null restores the default generator.
void GameAppFootballPlayerNode::SetRandomSource(RandomSource source) { gRandom = source != nullptr ? source : &::random; }

// ---- formation ----

int GameAppFootballPlayerNode::GetTeamSize() {
    const GameAppFootballFormation &f = formation();
    return f.keepers + f.defenders + f.forwards;
}

void GameAppFootballPlayerNode::GetFormation(int *keepers, int *defenders, int *forwards) {
    if (keepers != nullptr) {
        *keepers = formation().keepers;
    }
    if (defenders != nullptr) {
        *defenders = formation().defenders;
    }
    if (forwards != nullptr) {
        *forwards = formation().forwards;
    }
}

// Clamps to the range the table covers and returns the size in effect: 1 gives 2, 9 gives 7.
// Players already made are not touched, so CreateTeams has to follow for the new size to show.
int GameAppFootballPlayerNode::SetTeamSize(int n) {
    const int size = n < 2 ? 2 : (n > 7 ? 7 : n);
    formation() = kFormations[size - 2];
    CMISC_REPORT_IF(GetTeamSize() != size, "the formation does not add up to the team size");
    return size;
}

// Numbers run through keepers, defenders and forwards in that order. With formation 1-2-3, number
// 4 is role 2, index 4 - 1 - 2 = 1. A number outside the team fails and leaves the outputs unset.
bool GameAppFootballPlayerNode::NumberToRole(int number, int *role, int *index) {
    CMISC_FAIL_IF_MSG(number < 0 || number >= GetTeamSize(), "player number outside the team", false);
    int r, i;
    if (number < formation().keepers) {
        r = 0;
        i = number;
    } else if (number < formation().keepers + formation().defenders) {
        r = 1;
        i = number - formation().keepers;
    } else {
        r = 2;
        i = number - formation().keepers - formation().defenders;
    }
    if (role != nullptr) {
        *role = r;
    }
    if (index != nullptr) {
        *index = i;
    }
    return true;
}

// The inverse of NumberToRole for places within the formation. Role 0 gives 0 whatever the index,
// which fits as each formation in the table has one keeper.
int GameAppFootballPlayerNode::RoleToNumber(int role, int index) {
    if (role == 2) {
        return index + formation().keepers + formation().defenders;
    }
    if (role == 1) {
        return index + formation().keepers;
    }
    return 0;
}

// Computed for team 0 and mirrored in x for team 1. Height is 0, so callers that care about it
// supply their own.
GLKVector3 GameAppFootballPlayerNode::GetStartPosition(int team, int role, int index) {
    const float c = GameAppFootballGame::GetGoalLineX(0);
    float x = 0.0f;
    float z = 0.0f;
    if (role == 0) {
        x = c + 8.0f;
    } else if (role == 1) {
        // Defenders split the width of 120 into one gap more than their number: two of them stand
        // at z = 20 and -20.
        const float f = 120.0f / (float)(formation().defenders + 1);
        x = c + 28.0f;
        z = 60.0f - f - (float)index * f;
    } else if (role == 2 && formation().forwards > 0) {
        // Forwards stand in the middle of equal lanes: three have lanes of 40 and stand at z = 40,
        // 0 and -40. The count is checked first because it is the divisor.
        const float f = 120.0f / (float)formation().forwards;
        x = c + 60.0f;
        z = 60.0f - f * 0.5f - (float)index * f;
    }
    if (team == 1) {
        x = -x;
    }
    return GLKVector3Make(x, 0.0f, z);
}

// ---- roster ----

GameAppFootballPlayerNode *GameAppFootballPlayerNode::CreatePlayer(int team, int role, int index) {
    std::string path;
    GameAppResourseManager::get3DModelFilePath(role == 0 ? "football_player_02_keeper.dae" : "football_player_02.dae",
                                               path);
    auto *player = GLES2Object::create<GameAppFootballPlayerNode>(
        path.c_str(), 2, GetStartPosition(team, role, index), GLKVector3Make(3.5f, 100.0f, 3.5f), 10.1f);
    player->setObjectType(team);
    player->setTeamRoleIndex(team, role, index);
    if (role == 0) {
        player->setKeeper(true);
    }
    if (team == 0) {
        std::string texture;
        GameAppResourseManager::get3DModelFilePath("football_player_02.png", texture);
        player->setNodeTexture(new GLES2NodeTexture(texture.c_str(), nullptr));
    }
    RegisterPlayer(player);
    return player;
}

// Gives the lowest index no live player holds, so gaps left by removed players are filled first;
// -1 when all are taken.
int GameAppFootballPlayerNode::FindFreeIndex(int team, int role) {
    for (int index = 0; index <= kMaxPlaceIndex; index++) {
        if (FindPlayer(team, role, index) == nullptr) {
            return index;
        }
    }
    return -1;
}

GameAppFootballPlayerNode *GameAppFootballPlayerNode::CreatePlayerByNumber(int team, int number) {
    int role = 0;
    int index = 0;
    if (!NumberToRole(number, &role, &index)) {
        return nullptr;
    }
    return CreatePlayer(team, role, index);
}

// Removes the old players first, so the new ones do not collide with them on team, role and index.
void GameAppFootballPlayerNode::CreateTeams(GLES2World *world) {
    if (world == nullptr) {
        return;
    }
    RemoveAllPlayers(world);
    const int size = GetTeamSize();
    for (int team = 0; team < 2; team++) {
        for (int number = 0; number < size; number++) {
            if (GameAppFootballPlayerNode *player = CreatePlayerByNumber(team, number)) {
                world->addNode(player);
            }
        }
    }
}

void GameAppFootballPlayerNode::RemoveAllPlayers(GLES2World *world) {
    // Works on a copy, because removing a node may destroy the player, whose destructor erases
    // from the roster and would invalidate the iterator.
    std::map<int64_t, GameAppFootballPlayerNode *> copy = roster();
    for (const auto &entry : copy) {
        roster().erase(entry.first);
        if (world != nullptr && isLivePlayer(entry)) {
            world->removeNode(entry.second);
        }
    }
}

// Registering the same player twice is refused. A second live player on the same place is only
// reported and still added.
void GameAppFootballPlayerNode::RegisterPlayer(GameAppFootballPlayerNode *player) {
    if (player == nullptr) {
        return;
    }
    for (const auto &entry : roster()) {
        CMISC_FAIL_IF_MSG(entry.second == player, "the player is in the roster already");
        CMISC_REPORT_IF(isLivePlayer(entry) && entry.second->_team == player->_team &&
                            entry.second->_role == player->_role && entry.second->_index == player->_index,
                        "another player holds this team, role and index");
    }
    roster().emplace(player->getObjectId(), player);
}

// Compares addresses without reading through them, and stops right after erasing because the
// iterator is no longer valid.
void GameAppFootballPlayerNode::UnregisterPlayer(GameAppFootballPlayerNode *player) {
    for (auto it = roster().begin(); it != roster().end(); ++it) {
        if (it->second == player) {
            roster().erase(it);
            return;
        }
    }
}

GameAppFootballPlayerNode *GameAppFootballPlayerNode::FindPlayer(int team, int role, int index) {
    for (const auto &entry : roster()) {
        if (isLivePlayer(entry) && entry.second->_team == team && entry.second->_role == role &&
            entry.second->_index == index) {
            return entry.second;
        }
    }
    return nullptr;
}

int GameAppFootballPlayerNode::GetTeamPlayers(int team, std::vector<GameAppFootballPlayerNode *> &out) {
    out.clear();
    for (const auto &entry : roster()) {
        if (isLivePlayer(entry) && entry.second->_team == team) {
            out.push_back(entry.second);
        }
    }
    return (int)out.size();
}

int GameAppFootballPlayerNode::GetTeamPlayerCount(int team) {
    std::vector<GameAppFootballPlayerNode *> players;
    return GetTeamPlayers(team, players);
}

// One pass finds the closest live player of each team. A team without players gives null, as does
// a missing ball, and at equal distance the player created first wins.
void GameAppFootballPlayerNode::FindNearestPlayers(GameAppFootballNode *ball, GameAppFootballPlayerNode **nearest0,
                                                   GameAppFootballPlayerNode **nearest1) {
    GameAppFootballPlayerNode *found[2] = {nullptr, nullptr};
    if (ball != nullptr && GLES2Object::isLiveObject(ball) && !roster().empty()) {
        const GLKVector3 b = ball->getPosition();
        float best[2] = {FLT_MAX, FLT_MAX};
        for (const auto &entry : roster()) {
            if (!isLivePlayer(entry)) {
                continue;
            }
            const int team = entry.second->_team;
            if (team != 0 && team != 1) {
                continue;
            }
            const float d = GLKVector3Distance(entry.second->getPosition(), b);
            if (d < best[team]) {
                best[team] = d;
                found[team] = entry.second;
            }
        }
    }
    if (nearest0 != nullptr) {
        *nearest0 = found[0];
    }
    if (nearest1 != nullptr) {
        *nearest1 = found[1];
    }
}

// Steps through team 0 in creation order and wraps from the last to the first. When nobody is
// controlled, or the controlled figure is not in the team, the first player is taken.
void GameAppFootballPlayerNode::SelectNextPlayer() {
    std::vector<GameAppFootballPlayerNode *> team;
    GetTeamPlayers(0, team);
    if (team.empty()) {
        return;
    }
    GameAppCharacterNode *controlled = GameAppCharacterNode::GetControlled();
    GameAppFootballPlayerNode *next = team.front();
    for (size_t i = 0; controlled != nullptr && i < team.size(); i++) {
        if (team[i] == controlled) {
            next = i + 1 < team.size() ? team[i + 1] : team.front();
            break;
        }
    }
    GameAppCharacterNode::SetControlled(next);
}

void GameAppFootballPlayerNode::ResetPlayers() {
    for (const auto &entry : roster()) {
        if (isLivePlayer(entry)) {
            entry.second->resetToFormation();
        }
    }
    // Control goes to a middle forward: index 1 of three, index 0 of one. If that place is empty,
    // the controlled player stays as it was.
    if (GameAppFootballPlayerNode *forward = FindPlayer(0, 2, formation().forwards / 2)) {
        GameAppCharacterNode::SetControlled(forward);
    }
}
