// A toy figure: a model body that walks over the ground toward a target or
// along the direction the user steers, turns to face its way, can dash and
// bumps audibly into blocks, structures and the ball. At most one character
// is the controlled one: it is drawn in the translucent pass and stands on a
// marker disc. Every live character is listed in creation order. A character
// is written to and read from a "char" record (84 bytes plus its model name);
// the layout's character section is written empty and read without effect.
#pragma once

#include "physics/BPModelBody.h"

#include "core/CGLESKeptTexture.h"

#include <cstdint>
#include <string>
#include <vector>

class GameAppBPWorld;

class GameAppCharacterNode : public BPModelBody {
public:
    static constexpr int kRecordHeadSize = 84;

    GameAppCharacterNode(const char *modelPath, int32_t shapeType, GLKVector3 position, GLKVector3 fitSize,
                         float mass);
    // A character to be read from a "char" record at set-up (data may be null).
    GameAppCharacterNode(const uint8_t *data, int64_t length);
    ~GameAppCharacterNode() override;

    const char *getClassName() const override { return "GameAppCharacterNode"; }

    using BPModelBody::update;
    void update(GLES2Renderer *renderer, float timeStep) override;
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    void select() override;
    void deselect() override;
    bool clickBegin(GLES2Renderer *renderer, GLKVector3 point) override;
    void setupOnGLThread() override;
    void recordContact(BPNode *other) override;

    // ---- virtual operations, in slot order ----
    virtual void setSpeed(float speed) { _speed = speed; }
    // Twice the walking speed while dashing (or, without a dash, while steered).
    virtual float getSpeed() const;
    // Steered: the controlled character with a move input.
    virtual bool isMoving() const;
    virtual bool isDashing() const { return _dashActive; }
    // A dash that is on and has not yet run its time.
    virtual bool isDashActive() const;
    virtual bool isControlled() const;
    virtual void resetMotion();
    virtual void setMoveInput(float x, float z);
    virtual void moveTo(GLKVector3 point);
    virtual void setDash(bool flag) { _dashRequest = flag; }
    virtual void setFacing(GLKVector3 facing) { _facing = facing; }
    virtual void faceDirection(GLKVector3 direction);
    virtual void archive(std::string &out) const;
    // Applies a "char" record. False for null or short data, another tag, a
    // name outside the record or not a plain name, or non-finite numbers (the
    // node is then unchanged); false too when the model file is missing: in a
    // world the node's removal is queued, outside one its maker deletes it.
    virtual bool unarchive(const uint8_t *data, int64_t length);
    virtual void drawMarker(GLES2Renderer *renderer);
    virtual void moveToTarget(float timeStep);
    virtual void moveByInput(float timeStep);
    virtual void applyMove(float timeStep, GLKVector3 direction, float distance);
    // The name's path in the model folder when that file exists; else empty.
    virtual const char *getModelFilePath(const char *name, std::string &out) const;
    virtual void initDefaults();
    virtual bool canMoveTo(GLKVector3 position) const;

    GLKVector3 getMoveInput() const { return _moveInput; }
    GLKVector3 getTarget() const { return _target; }
    GLKVector3 getFacing() const { return _facing; }
    bool isKeeper() const { return _keeper; }
    void setKeeper(bool flag) { _keeper = flag; }
    float getHeadingAngle() const { return _headingAngle; }
    void setHeadingAngle(float radians) { _headingAngle = radians; }
    bool isDashRequested() const { return _dashRequest; }
    double getDashStart() const { return _dashStart; }

    // ---- the registry and the controlled character ----
    static void RegisterCharacter(GameAppCharacterNode *node);
    static void UnregisterCharacter(GameAppCharacterNode *node);
    static bool IsRegistered(const GameAppCharacterNode *node);
    static void SetControlled(GameAppCharacterNode *node);
    // The controlled character; when there is none, the first registered one
    // becomes controlled.
    static GameAppCharacterNode *GetControlled();
    static void GetCharacters(std::vector<GameAppCharacterNode *> &out);
    static bool GetMovingControlled(GameAppCharacterNode **out);

    // Friction and restitution of a body, kept once it is in the world (the
    // world gives the body its physics object's values when it joins).
    static void SetSurface(BPRigidBody *body, float friction, float restitution);

    // ---- the layout's character section: the figures the player put in it;
    // the reader answers how many it made ----
    static bool ArchiveCharacters(GameAppBPWorld *world, std::string &out);
    static int UnarchiveCharacters(GameAppBPWorld *world, const uint8_t *data, int64_t length);

protected:
    // The upright turn of the model: the identity, or the quarter turn of a Z-up model.
    GLKQuaternion getBaseRotation() const;
    void setSurface(float friction, float restitution) { SetSurface(this, friction, restitution); }
    // Queues the node's removal from its world; false outside one.
    bool leaveWorld();

private:
    std::string _pendingRecord;
    float _speed = 10.0f;
    GLKVector3 _moveInput = {{0.0f, 0.0f, 0.0f}};
    GLKVector3 _target = {{0.0f, 0.0f, 0.0f}};
    GLKVector3 _facing = {{0.0f, 0.0f, 1.0f}};
    bool _keeper = false;
    float _headingAngle = 0.0f;
    bool _dashActive = false;
    double _dashStart = 0.0;
    double _dashDuration = 0.5;
    bool _dashRequest = false;
    // The marker textures (standing, moving, dashing), found once.
    std::string _markerPaths[3];
    CGLESKeptTexture _markerTextures[3];
};
