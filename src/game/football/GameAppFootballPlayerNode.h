// A football player: a character with a team, a role (0 goalkeeper,
// 1 defender, 2 forward) and an index within the role, a kick pose and a
// small rule-based mind. Goalkeepers guard their goal line, field players
// chase the ball or wait at home, and every contact with the ball kicks it
// toward the opponent's goal or clears it. The class's statics keep the
// formation both teams share and the roster of live players (creation order).
#pragma once

#include "game/structures/GameAppCharacterNode.h"
#include "game/base/GameAppItemRecord.h"

#include <string>
#include <vector>

class GLES2World;
class GameAppFootballNode;

class GameAppFootballPlayerNode : public GameAppCharacterNode {
public:
    // Non-negative pseudo-random numbers for the kick cool-down and aim.
    typedef long (*RandomSource)();

    GameAppFootballPlayerNode(const char *modelPath, int32_t shapeType, GLKVector3 position, GLKVector3 fitSize,
                              float mass);
    // Players are not made from records; this only keeps the base's form.
    GameAppFootballPlayerNode(const uint8_t *data, int64_t length);
    ~GameAppFootballPlayerNode() override;

    const char *getClassName() const override { return "GameAppFootballPlayerNode"; }

    using GameAppCharacterNode::update;
    void update(GLES2Renderer *renderer, float timeStep) override;
    void setupOnGLThread() override;
    void recordContact(BPNode *other) override;
    GLModel *getModel() const override;
    bool canMoveTo(GLKVector3 position) const override;

    // ---- virtual operations, in slot order ----
    virtual void updateAI();
    virtual void keeperAI();
    virtual void fieldAI();
    virtual bool isInAttackingHalf() const;
    virtual bool isInAttackingHalfAt(float x) const;
    virtual void resetToFormation();
    // A figure the user placed in a layout keeps its place and can be
    // picked at its set-up; a match's players go to their formation places.
    void setPlacedByUser(bool placed) { _placedByUser = placed; }
    bool isPlacedByUser() const { return _placedByUser; }
    virtual int getTeam() const { return _team; }
    virtual int getRole() const { return _role; }
    virtual int getIndex() const { return _index; }
    // Kept for players to come: does nothing.
    virtual void reservedOperation() {}

    void setTeamRoleIndex(int team, int role, int index) {
        _team = team;
        _role = role;
        _index = index;
    }
    double getKickTime() const { return _kickTime; }
    GLKVector3 getHome() const { return _home; }
    double getLastActionTime() const { return _lastActionTime; }
    void setLastActionTime(double seconds) { _lastActionTime = seconds; }

    // ---- formation ----
    static int GetTeamSize();
    static void GetFormation(int *keepers, int *defenders, int *forwards);
    // Clamps n to 2..7 and takes that size's formation; returns the size used.
    static int SetTeamSize(int n);
    static bool NumberToRole(int number, int *role, int *index);
    static int RoleToNumber(int role, int index);
    static GLKVector3 GetStartPosition(int team, int role, int index);

    // ---- roster ----
    static GameAppFootballPlayerNode *CreatePlayer(int team, int role, int index);
    static GameAppFootballPlayerNode *CreatePlayerByNumber(int team, int number);
    // The first index of the role in the team that no live player holds,
    // from 0 up to kMaxPlaceIndex; -1 when every one is held.
    static int FindFreeIndex(int team, int role);
    static constexpr int kMaxPlaceIndex = 999;
    static void CreateTeams(GLES2World *world);
    static void RemoveAllPlayers(GLES2World *world);
    static void RegisterPlayer(GameAppFootballPlayerNode *player);
    static void UnregisterPlayer(GameAppFootballPlayerNode *player);
    static GameAppFootballPlayerNode *FindPlayer(int team, int role, int index);
    static int GetTeamPlayers(int team, std::vector<GameAppFootballPlayerNode *> &out);
    static int GetTeamPlayerCount(int team);
    static void FindNearestPlayers(GameAppFootballNode *ball, GameAppFootballPlayerNode **nearest0,
                                   GameAppFootballPlayerNode **nearest1);
    static void SelectNextPlayer();
    static void ResetPlayers();
    // Kept for later use: does nothing.
    static void ReservedNoOperation() {}

    // The kicks' random numbers (default: random()).
    static void SetRandomSource(RandomSource source);

private:
    int _team = 0;
    bool _placedByUser = false;
    int _role = 0;
    int _index = 0;
    double _kickTime = 0.0;
    std::string _kickModelPath;
    GLKVector3 _home = {{0.0f, 0.0f, 0.0f}};
    double _lastActionTime = 0.0;
    GameAppItemRecord::LiveCount<GameAppFootballPlayerNode> _liveCount;
};
