// A toy car of separate rigid blocks: a box body and four cylinder wheels,
// each wheel held to the body by a hinge-2 joint that lets it spin about its
// axle and, for the front wheels, turn about the vertical. The rear wheels are
// driven by the joints' spin motors; the front wheels are steered by locking
// their steering angle. The whole car is built by the constructor.
#pragma once

#include "physics/BPBlock.h"
#include "physics/BPNodeGroup.h"
#include "toys/BPVehicleInput.h"

#include <cstdint>

class BPHinge2Constraint;

class BPBlockCar : public BPNodeGroup {
public:
    // The body and the wheels: plain blocks.
    class BPBlockCarBody : public BPBlock {
    public:
        BPBlockCarBody(int32_t blockType, GLKVector3 position, GLKVector3 size, GLKVector3 colour, float mass,
                       GLKVector2 extraParameters);
        ~BPBlockCarBody() override;

        const char *getClassName() const override { return "BPBlockCarBody"; }
    };

    // Pedal and steering inputs as the vehicle keeps them.
    using InputRecord = BPVehicleInput;

    // Forward: the direction the car faces (any length); body size B; wheel
    // size C.
    BPBlockCar(GLKVector3 position, GLKVector3 forward, GLKVector3 bodySize, GLKVector3 wheelSize);
    ~BPBlockCar() override;

    const char *getClassName() const override { return "BPBlockCar"; }

    using BPNodeGroup::update;
    // Controls to the joints, the engine ramp and the speed; nothing without
    // a body.
    void update(GLES2Renderer *renderer, float timeStep) override;
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    void resetNode() override;
    // The body and the wheels never sleep; the wheels get their friction and
    // restitution; the joints get their steering limits.
    void notifyChildSetUp(GLES2Node *child) override;

    virtual void setEngineForce(float force) { _engineForce = force; }
    virtual void setBrakeForce(float force) { _brakeForce = force; }
    virtual void stop();
    virtual float getEngineForce() const { return _engineForce; }
    virtual float getBrakeForce() const { return _brakeForce; }
    virtual float getEngineForceRatio() const;
    // Minus joint 0's steering angle; 0 without it.
    virtual float getSteering() const;
    // Stores minus the value limited to the steering clamp.
    virtual void setSteering(float steering);
    // The drive direction (1 forward, -1 backward, 0 no drive); the node's
    // own getDirection answers a vector.
    virtual int32_t getDriveDirection() const { return _direction; }
    // A different direction also stops the engine force.
    using GLES2Node::setDirection;
    virtual void setDirection(int32_t direction);
    virtual void pressAccelerator();
    virtual void releaseAccelerator();
    virtual void pressBrake();
    virtual void releaseBrake();
    virtual void resetInputs();
    virtual void resetControls();
    virtual void buildCar();
    virtual void updateEngineForce(float timeStep);
    virtual void applyCarControls();
    virtual void updateSpeed();
    virtual void setInputState(int32_t state, InputRecord &record);

    // The body while it is live, else null.
    BPBlockCarBody *getBody() const;
    BPBlockCarBody *getWheel(int index) const;
    BPHinge2Constraint *getJoint(int index) const;
    GLKVector3 getWheelOffset(int index) const;
    // The stored steering (the value the front joints are turned to).
    float getSteeringValue() const { return _steering; }
    GLKVector3 getBodyLinearVelocity() const;
    // Km/h.
    float getSpeed() const { return _speed; }
    float getMaxSpeed() const { return _maxSpeed; }
    float getSpeedRatio() const { return _maxSpeed != 0.0f ? _speed / _maxSpeed : 0.0f; }
    GLKVector3 getForwardVector() const;
    GLKVector3 getUpVector() const;
    const InputRecord &getAcceleratorInput() const { return _accelerator; }
    const InputRecord &getBrakeInput() const { return _brakeInput; }

private:
    void applyJointLimits(int index);

    GLKVector3 _bodySize;
    GLKVector3 _wheelSize;
    GLKVector3 _forward;
    BPBlockCarBody *_body = nullptr;
    int64_t _bodyId = 0;
    BPBlockCarBody *_wheels[4] = {};
    int64_t _wheelIds[4] = {};
    BPHinge2Constraint *_joints[4] = {};
    int64_t _jointIds[4] = {};
    GLKVector3 _wheelOffsets[4] = {};
    // 1 when the axle points to the car's +side, else -1: the spin that
    // drives the car forward turns the other way about an axle that points
    // to its -side.
    float _axleSide = 1.0f;
    float _steering = 0.0f;
    float _steeringClamp = 0.7853982f;
    int32_t _direction = 1;
    float _engineForce = 0.0f;
    float _brakeForce = 0.0f;
    float _maxEngineForce = 1000.0f;
    float _maxBrakeForce = 100.0f;
    InputRecord _accelerator;
    InputRecord _brakeInput;
    InputRecord _steeringInput;
    float _speed = 0.0f;
    float _maxSpeed = 100.0f;
};
