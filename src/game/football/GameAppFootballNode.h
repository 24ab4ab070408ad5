// The football: a light sphere that counts goals, hands the user's control to
// the nearest player of team 0, keeps the camera on itself and puts itself
// back into play when it leaves the court or gets stuck. The first ball made
// is the ball of the game until it is destroyed.
#pragma once

#include "physics/BPModelBody.h"

#include <cstdint>

class GameAppFootballPlayerNode;

class GameAppFootballNode : public BPModelBody {
public:
    GameAppFootballNode(const char *modelPath, int32_t shapeType, GLKVector3 position, GLKVector3 fitSize,
                        float mass);
    ~GameAppFootballNode() override;

    const char *getClassName() const override { return "GameAppFootballNode"; }

    using BPModelBody::update;
    void update(GLES2Renderer *renderer, float timeStep) override;
    void setupOnGLThread() override;
    void recordContact(BPNode *other) override;

    // ---- virtual operations, in slot order ----
    virtual void setKickVelocity(GLKVector3 velocity) { _kickVelocity = velocity; }
    virtual GameAppFootballPlayerNode *getNearestPlayer(int team);
    virtual bool isTouched() const { return _touched; }
    virtual bool isInField() const;
    virtual bool isInAnyGoal() const;
    virtual bool isInGoal(int team) const;
    virtual bool isInAnyPenaltyArea() const;
    virtual bool isInPenaltyArea(int team) const;
    // Back to the centre spot: kick velocity, touched flag and stuck check
    // cleared; the body's velocity and the goal flag stay.
    virtual void reset();

    GLKVector3 getKickVelocity() const { return _kickVelocity; }
    void setTouched(bool flag) { _touched = flag; }
    bool hasGoalFlag() const { return _goalFlag; }

    // A new ball when none lives (null otherwise); the caller adds it to a world.
    static GameAppFootballNode *CreateBall();
    static GameAppFootballNode *GetBall();
    static GLKVector3 GetBallPosition();

private:
    // Lifts the ball where it is and sends it back toward the centre.
    void relocate(GLKVector3 position, float speed, bool upward);

    GLKVector3 _kickVelocity = {{0.0f, 0.0f, 0.0f}};
    bool _goalFlag = false;
    GameAppFootballPlayerNode *_nearest[2] = {nullptr, nullptr};
    int64_t _nearestId[2] = {0, 0};
    bool _touched = false;
    double _stuckCheckStart = 0.0;
    GLKVector3 _stuckCheckPosition = {{0.0f, 0.0f, 0.0f}};
};
