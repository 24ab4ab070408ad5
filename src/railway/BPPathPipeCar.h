// A model body that rides along a path pipe through an iterator. While it is
// on a path and kinematic it moves itself every frame: it advances its
// iterator by its signed speed, updates that speed by its throttle or by slope
// gravity, stands on the path point raised to its centre height, turns with
// the path and spins and draws four wheels. Off a path it is an ordinary rigid
// body. Railway cars and trains derive from it.
#pragma once

#include "physics/BPModelBody.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BPPathPipe;
class BPPathPipeIterator;
class BPRailwayTrack;
class CGLESCylinder;
class GLES2;
class btCollisionShape;

class BPPathPipeCar : public BPModelBody {
public:
    // What a car copies of its wheels; it reads the width, radius and gauge
    // and keeps the fourth value.
    struct WheelParameters {
        std::string modelPath;
        float width = 0.5f;
        float radius = 1.0f;
        float gauge = 2.5f;
        float extra = 0.0f;
    };
    // The shared default record: no wheel model, 0.5, 1.0, 2.5, 0.0.
    static const WheelParameters &getDefaultWheelParameters();

    BPPathPipeCar(const char *modelPath, int32_t shapeType, const WheelParameters &wheels, GLKVector3 position,
                  GLKVector3 nominalSize, float mass, GLKVector3 forwardAxis);
    ~BPPathPipeCar() override;

    const char *getClassName() const override { return "BPPathPipeCar"; }

    // ---- driving ----
    // Sets the target speed and runs forward; 0 is ignored. The speed itself
    // is left to the throttle.
    virtual void start(float speed);
    virtual void stop();
    // Only while the car moves.
    virtual void toggleDirection();
    virtual bool isReversed() const { return _reversed; }
    virtual void setReversed(bool reversed) { _reversed = reversed; }
    virtual bool isCoasting() const { return _coasting; }
    virtual void setCoasting(bool coasting) { _coasting = coasting; }
    virtual void setAcceleration(float acceleration) { _acceleration = acceleration; }
    virtual void setRunning(bool running, bool reversed);
    virtual void setBraking(bool braking);

    // ---- sizes ----
    virtual GLKVector3 getCarSize() const;
    // The scaled model extent; y and z exchanged for a Z-up model.
    virtual GLKVector3 getBoundingSize() const;
    virtual GLKVector3 getForwardAxis() const { return _forwardAxis; }
    virtual float getCarWidth() const;
    virtual float getCarLength() const;
    // From the rail up to the car's centre: two wheel radii and half the height.
    virtual GLKVector3 getCenterOffset() const;

    // ---- speed ----
    // The speed (at most the target when one is set), negative when reversed.
    virtual float getSignedSpeed() const;
    virtual float getTargetSpeed() const { return _targetSpeed; }
    virtual bool isHeld() const { return _held; }
    virtual void setHeld(bool held) { _held = held; }

    // ---- path ----
    // The iterator, made on first use (null when it cannot be made).
    virtual BPPathPipeIterator *getIterator();
    // False (and a null pipe) without an iterator on a pipe.
    virtual bool getPathPosition(BPPathPipe **pipe, float *time, bool *reverse) const;
    virtual void assignIterator(const BPPathPipeIterator *other);
    // Puts the car on the pipe and makes it kinematic; a pipe the iterator
    // refuses (null included) leaves it an ordinary dynamic body.
    virtual bool placeOnPath(BPPathPipe *pipe, bool reverse, float time);
    // A car whose pipe has been deleted under it (a track piece the player
    // removed) leaves the path where it stands: it keeps its place and its
    // turn and is an ordinary body again. True when it left now.
    virtual bool leaveGonePath();
    // Called by the railway's iterator when the car enters another piece.
    virtual void onTrackEntered(BPPathPipeIterator *iterator, BPRailwayTrack *track);
    virtual BPPathPipeIterator *createIterator();
    virtual void releaseIterator();

    // ---- wheels ----
    virtual void setupWheels();
    virtual void setupWheelModel();
    virtual void computeWheelPositions(std::vector<GLKVector3> &out);

    virtual float getTimePerDistance() const;
    virtual GLKVector3 getWorldForwardAxis() const;
    virtual GLKQuaternion getOrientation(bool applyModelFix) const;
    // P + ox T + oy N + oz B at the iterator; the node position without one.
    virtual GLKVector3 getPathPointWithOffset(GLKVector3 offset) const;
    virtual GLKVector3 getPathTangent() const;

    // ---- the frame ----
    virtual void updateOnPath(GLES2Renderer *renderer, float timeStep);
    virtual void stepSpeed(float timeStep);
    virtual void applyThrottle(float timeStep);
    virtual void updateSpeed(float timeStep);
    virtual void moveAlongPath(float timeStep);
    virtual void applyPathTransform();
    virtual void updateWheels(float timeStep);
    virtual void advanceWheelAngle(float timeStep);
    virtual float getWheelAngleStep(float timeStep) const;
    // (axis x sin(angle / 2), cos(angle / 2)); the axis is not normalised.
    virtual GLKQuaternion makeAxisAngleQuaternion(float angle, GLKVector3 axis) const;
    virtual void afterSpeedUpdate(float) {}
    virtual void drawBody(GLES2Renderer *renderer, GLKMatrix4 parentMatrix);
    virtual void drawWheels(GLES2Renderer *renderer, GLKMatrix4 parentMatrix);
    virtual void drawWheelModels();
    virtual void drawWheelModel(GLModel *model, const GLKMatrix4 &spin, float radius, GLKVector3 point,
                                GLKVector3 scale);
    // In the shadow map a wheel covers a few texels: a disc of its model's
    // bounds (axle along the thinnest side) casts the same shadow as the
    // model itself, from a small part of its vertices. False when there is
    // no disc to draw.
    bool drawShadowWheel(const GLModel *model);
    // In a reduced-detail picture (the water's reflection, which the water
    // shifts by its ripples by some pixels) a wheel narrower than this many
    // pixels there is left out. Its centre and radius as the car's own
    // space has them.
    static constexpr float kSmallestShownWheel = 8.0f;
    bool isWheelTooSmallToShow(const GLES2 *gl, GLKVector3 centre, float radius) const;
    // Clamped to 0..target speed (no upper limit while the target is 0).
    virtual void setSpeed(float speed);
    virtual void addSpeed(float delta);
    virtual void setTargetSpeed(float speed) { _targetSpeed = speed; }

    // ---- node and body operations ----
    using BPModelBody::update;
    void update(GLES2Renderer *renderer, float timeStep) override;
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    void setupOnGLThread() override;
    // Off: the body stands at the iterator's last cached place.
    void setKinematic(bool on) override;

    // ---- program-wide values ----
    // Kept only for 0 <= d <= 1.
    static void setSpeedDamping(float damping);
    static float getSpeedDamping();
    static void setSlopeAcceleration(float acceleration);
    static float getSlopeAcceleration();

    // ---- plain accessors ----
    float getSpeed() const { return _speed; }
    bool isRunning() const { return _running; }
    bool isBraking() const { return _braking; }
    float getAcceleration() const { return _acceleration; }
    // The iterator when there is one; never makes it.
    BPPathPipeIterator *findIterator() const { return _iterator.get(); }
    const WheelParameters &getWheelParameters() const { return _wheels; }
    const std::vector<GLKVector3> &getWheelPositions() const { return _wheelPositions; }
    GLKVector3 getWheelScale() const { return _wheelScale; }
    GLKVector3 getWheelRollingAxis() const { return _wheelRollingAxis; }
    GLKQuaternion getWheelRotation() const { return _wheelRotation; }
    float getWheelAngle() const { return _wheelAngle; }
    void setWheelAngle(float angle) { _wheelAngle = angle; }

protected:
    void setWheelModelPath(const std::string &path) { _wheels.modelPath = path; }
    WheelParameters &wheelParameters() { return _wheels; }
    void setWheelRotation(GLKQuaternion rotation) { _wheelRotation = rotation; }

private:
    // The rotation that stands a Z-up model upright, or identity.
    GLKQuaternion getModelFix() const;

    float _speed = 0.0f;
    float _targetSpeed = 0.0f;
    bool _coasting = false;
    bool _running = false;
    bool _braking = false;
    bool _reversed = false;
    float _acceleration = 10.0f;
    bool _held = false;
    std::unique_ptr<BPPathPipeIterator> _iterator;
    GLKVector3 _forwardAxis;
    WheelParameters _wheels;
    std::vector<GLKVector3> _wheelPositions;
    GLKVector3 _wheelScale = {{1.0f, 1.0f, 1.0f}};
    GLKVector3 _wheelRollingAxis = {{1.0f, 0.0f, 0.0f}};
    GLKQuaternion _wheelRotation = GLKQuaternionIdentity;
    float _wheelAngle = 0.0f;
    // The wheel model of the cache, kept between draws.
    GLModel *_wheelModel = nullptr;
    uint64_t _wheelModelCheckedAt = UINT64_MAX;
    // The shared disc of the shadow map's wheels (the geometry registry's),
    // looked up again only once a geometry has been destroyed.
    CGLESCylinder *_shadowWheel = nullptr;
    uint64_t _shadowWheelCheckedAt = UINT64_MAX;
    // The wheel-high box added under the body's shape (owned by the shape).
    btCollisionShape *_underBodyBox = nullptr;
};
