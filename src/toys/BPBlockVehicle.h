// A four-wheeled car simulated with the physics library's raycast vehicle: a
// compound-block chassis carries four ray-cast wheels with suspension. The
// game drives it with accelerator, brake and steering inputs that ramp the
// engine force, brake force and steering angle over time. The wheels are drawn
// as a shared cylinder at the transforms the raycast vehicle computes; a model
// file may be drawn in place of the chassis.
#pragma once

#include "toys/BPCompoundBlock.h"
#include "toys/BPVehicleInput.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class BPWorld;
class CGLESGeometry;
class GLModel;
class btDefaultVehicleRaycaster;
class btRaycastVehicle;

class BPBlockVehicle : public BPCompoundBlock {
public:
    // One pedal or steering input.
    using InputRecord = BPVehicleInput;

    // The suspension and tyre values the raycast vehicle is made with.
    struct VehicleTuning {
        float suspensionStiffness = 5.88f;
        float suspensionCompression = 0.83f;
        float suspensionDamping = 0.88f;
        float maxSuspensionTravelCm = 500.0f;
        float frictionSlip = 10.5f;
        float maxSuspensionForce = 6000.0f;
    };

    // Body size: the chassis box. Wheel size: x the width, y the diameter.
    // Connection point: where the front-left wheel hangs in the chassis frame.
    BPBlockVehicle(BPWorld *world, GLKVector3 position, GLKQuaternion rotation, GLKVector3 bodySize,
                   GLKVector3 wheelSize, GLKVector3 connectionPoint, float mass);
    // The raycast vehicle leaves the dynamics world before the chassis goes.
    ~BPBlockVehicle() override;

    const char *getClassName() const override { return "BPBlockVehicle"; }

    using BPCompoundBlock::update;
    // The driving step: controls to the wheels, steering return, brake and
    // engine ramps, speed. Nothing without a raycast vehicle.
    void update(GLES2Renderer *renderer, float timeStep) override;
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    // The compound body, then the raycast vehicle.
    void setupOnGLThread() override;
    GLKVector3 getLinearVelocity() const override;

    // A model drawn in place of the chassis, moved by the offset and fitted
    // to the size; a model that cannot be loaded or fitted leaves the chassis.
    virtual void setBodyModel(const char *path, GLKVector3 offset, GLKVector3 size);
    virtual void setEngineForce(float force) { _engineForce = force; }
    virtual void setBrakeForce(float force) { _brakeForce = force; }
    virtual void reset() { resetBody(); }
    virtual float getEngineForce() const { return _engineForce; }
    virtual float getBrakeForce() const { return _brakeForce; }
    virtual float getEngineForceRatio() const;
    // The drive direction (1 forward, -1 backward, 0 no drive); the node's
    // own getDirection answers a vector.
    virtual int32_t getDriveDirection() const { return _direction; }
    // A different direction also stops the engine force.
    using GLES2Node::setDirection;
    virtual void setDirection(int32_t direction);
    virtual float getSteering() const { return _steering; }
    // NaN is ignored; otherwise limited to the steering clamp.
    virtual void setSteering(float steering);
    virtual float getSteeringValue() const { return _steering; }
    virtual void steer(bool positive, float timeStep);
    virtual void releaseSteering();
    virtual void pressAccelerator();
    virtual void releaseAccelerator();
    virtual void pressBrake();
    virtual void releaseBrake();
    virtual void initVehicleParameters(GLKVector3 position, GLKQuaternion rotation, GLKVector3 bodySize,
                                       GLKVector3 wheelSize, GLKVector3 connectionPoint);
    virtual void resetInputs();
    // The chassis back at the origin, at rest, with its inputs idle.
    virtual void resetBody();
    virtual void createVehicle();
    virtual void updateEngineForce(float timeStep);
    virtual void updateBrakeForce(float timeStep);
    virtual void updateSteeringReturn(float timeStep);
    virtual void applyVehicleControls();
    virtual void updateSpeed();
    virtual void setInputState(int32_t state, InputRecord &record);

    float getSuspensionStiffness() const { return _suspensionStiffness; }
    void setSuspensionStiffness(float value) { _suspensionStiffness = value; }
    float getWheelsDampingRelaxation() const { return _dampingRelaxation; }
    void setWheelsDampingRelaxation(float value) { _dampingRelaxation = value; }
    float getWheelsDampingCompression() const { return _dampingCompression; }
    void setWheelsDampingCompression(float value) { _dampingCompression = value; }
    // Km/h.
    float getSpeed() const { return _speed; }
    float getMaxSpeed() const { return _maxSpeed; }
    float getSpeedRatio() const { return _maxSpeed != 0.0f ? _speed / _maxSpeed : 0.0f; }
    // The raycast vehicle while it is in its physics object, or null.
    btRaycastVehicle *getRaycastVehicle() const;
    void setShowChassis(bool flag) { _showChassis = flag; }
    GLKVector3 getForwardVector() const;
    GLKVector3 getUpVector() const;

    const InputRecord &getAcceleratorInput() const { return _accelerator; }
    const InputRecord &getBrakeInput() const { return _brake; }
    const InputRecord &getSteeringInput() const { return _steeringInput; }
    const std::string &getWheelGeometryName() const { return _wheelGeometryName; }
    const std::string &getBodyModelPath() const { return _bodyModelPath; }
    float getBodyModelScale() const { return _bodyModelScale; }

private:
    // Takes the raycast vehicle out of the world and deletes it with its
    // raycaster.
    void destroyVehicle();
    // The body model while the model cache still holds it, else null.
    GLModel *getBodyModel();
    CGLESGeometry *getWheelGeometry();

    VehicleTuning _tuning;
    // Owned by the physics object of _vehicleNode, which joins the world as an
    // action; _vehicle is only a shortcut checked through that object.
    BPNode *_vehicleNode = nullptr;
    int64_t _vehicleNodeId = 0;
    std::unique_ptr<btDefaultVehicleRaycaster> _raycaster;
    BPWorld *_world = nullptr;
    std::string _wheelGeometryName;
    GLKVector3 _wheelColour = {{0.2f, 0.2f, 0.2f}};
    GLKVector3 _wheelSize = {{0.0f, 0.0f, 0.0f}};
    GLKVector3 _connectionPoint = {{0.0f, 0.0f, 0.0f}};
    GLKVector3 _startPosition = {{0.0f, 0.0f, 0.0f}};
    GLKQuaternion _startRotation = GLKQuaternionIdentity;
    std::string _bodyModelPath;
    GLKVector3 _bodyModelOffset = {{0.0f, 0.0f, 0.0f}};
    GLKVector3 _bodyModelSize = {{0.0f, 0.0f, 0.0f}};
    float _bodyModelScale = 1.0f;
    GLModel *_bodyModel = nullptr;
    uint64_t _bodyModelCheckedAt = 0;
    bool _showChassis = false;
    float _steeringRate = 0.59999996f;
    InputRecord _accelerator;
    InputRecord _brake;
    InputRecord _steeringInput;
    float _speed = 0.0f;
    float _maxSpeed = 100.0f;
    float _engineForce = 0.0f;
    float _brakeForce = 0.0f;
    int32_t _direction = 1;
    float _maxEngineForce = 1000.0f;
    float _maxBrakeForce = 100.0f;
    float _steering = 0.0f;
    float _steeringClamp = 0.7853982f;
    float _wheelFriction = 1000.0f;
    float _suspensionStiffness = 20.0f;
    float _dampingRelaxation = 2.3f;
    float _dampingCompression = 4.4f;
    float _rollInfluence = 0.1f;
    int32_t _rightAxis = 0;
    int32_t _upAxis = 1;
    int32_t _forwardAxis = 2;
    GLKVector3 _wheelDirection = {{0.0f, -1.0f, 0.0f}};
    GLKVector3 _wheelAxle = {{-1.0f, 0.0f, 0.0f}};
    float _suspensionRestLength = 0.6f;
    CGLESGeometry *_wheelGeometry = nullptr;
    std::array<float, 16> _wheelMatrix = {};
};
