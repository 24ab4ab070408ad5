/*
 * Builds the car's blocks and joints once, in the constructor, and from then on steers and drives
 * it through the joints alone. Pedal and steering calls just store states and forces; update
 * carries them to the joints, then ramps the engine force or sets a coasting brake, then measures
 * the speed. Wheels and joints share one index: 0 and 1 are the front pair, 2 and 3 the rear, the
 * even ones on the +side. Friction, joint limits and the activation state are set when
 * notifyChildSetUp reports a child, not while building.
 */
#include "toys/BPBlockCar.h"

#include "physics/BPHinge2Constraint.h"
#include "physics/BPObject.h"

#include "core/CMisc.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

namespace {

// A quarter of pi: 45 degrees to either side.
constexpr float kSteeringLimit = 0.7853982f;
// One turn per second, backwards about an axle that points to the car's
// +side: that drives the car forward.
constexpr float kSpinVelocity = -6.2831855f;
// The value of Bullet's DISABLE_DEACTIVATION. A car at rest stays simulated, so a motor switched
// on later finds its bodies awake.
constexpr int32_t kNeverSleep = 4;

const GLKVector3 kWheelColours[4] = {{{1.0f, 0.0f, 0.0f}}, {{1.0f, 0.0f, 1.0f}}, {{0.0f, 0.0f, 1.0f}},
                                     {{0.0f, 1.0f, 1.0f}}};

// The car keeps plain pointers beside the ids taken when the nodes were built. Both are checked at
// each lookup, so a node that is gone reads as null.
template <class Node> Node *liveOrNull(Node *node, int64_t id) {
    return node != nullptr && GLES2Object::isLiveObject(node, id) ? node : nullptr;
}

void setVector(float *target, GLKVector3 v) {
    target[0] = v.x;
    target[1] = v.y;
    target[2] = v.z;
}

} // namespace

BPBlockCar::BPBlockCarBody::BPBlockCarBody(int32_t blockType, GLKVector3 position, GLKVector3 size,
                                           GLKVector3 colour, float mass, GLKVector2 extraParameters)
    : BPBlock(blockType, position, size, colour, mass, extraParameters) {}

BPBlockCar::BPBlockCarBody::~BPBlockCarBody() = default;

BPBlockCar::BPBlockCar(GLKVector3 position, GLKVector3 forward, GLKVector3 bodySize, GLKVector3 wheelSize)
    : BPNodeGroup(position, GLKQuaternionIdentity, 1.0f), _bodySize(bodySize), _wheelSize(wheelSize),
      _forward(forward) {
    // Virtual calls made from a constructor run this class's versions, so a subclass cannot
    // replace buildCar or setSteering at this point.
    resetInputs();
    buildCar();
}

BPBlockCar::~BPBlockCar() = default;

// ---- building ----

void BPBlockCar::buildCar() {
    const GLKVector3 s = _forward;
    const float length = GLKVector3Length(s);
    // Zero for a direction straight up or down. The car then gets no children, getBody answers
    // null and update does nothing.
    const float flat = std::sqrt(s.z * s.z + s.x * s.x);
    // A car needs a direction on the ground to face.
    if (!(length > 0.0f) || !(flat > 0.0f) || !std::isfinite(length)) {
        return;
    }
    const GLKVector3 n = GLKVector3DivideScalar(s, length);
    const float nflat = std::sqrt(n.z * n.z + n.x * n.x);
    // The horizontal unit vector square to the direction: facing (0, 0, 1) it is (1, 0, 0), facing
    // (1, 0, 0) it is (0, 0, -1).
    const GLKVector3 side = GLKVector3Make(n.z / nflat, 0.0f, -n.x / nflat);
    const GLKVector3 &b = _bodySize;
    const GLKVector3 &c = _wheelSize;
    float halfLength, lateral;
    int32_t wheelType;
    GLKVector3 axle;
    // The longer horizontal component of the direction picks the layout.
    if (std::fabs(s.x) > std::fabs(s.z)) {
        halfLength = b.x * 0.5f;
        // From the car's middle line to a wheel's centre: half the body's width plus twice the
        // wheel's size along the axle. A body 2 wide with wheels of 0.25 gives 1.5.
        lateral = 2.0f * c.z + b.z * 0.5f;
        wheelType = 8;
        axle = GLKVector3Make(0.0f, 0.0f, 1.0f);
    } else {
        halfLength = b.z * 0.5f;
        lateral = 2.0f * c.x + b.x * 0.5f;
        wheelType = 7;
        axle = GLKVector3Make(1.0f, 0.0f, 0.0f);
    }
    // Facing +z, the axle +x equals side and this is 1; facing +x, side is -z while the axle is
    // +z, so it is -1.
    _axleSide = GLKVector3DotProduct(axle, side) >= 0.0f ? 1.0f : -1.0f;
    // Puts the wheel centres level with the bottom face of the body.
    const GLKVector3 base = GLKVector3Make(0.0f, -b.y * 0.5f, 0.0f);
    const GLKVector3 along = GLKVector3MultiplyScalar(n, halfLength);
    const GLKVector3 across = GLKVector3MultiplyScalar(side, lateral);
    _wheelOffsets[0] = GLKVector3Add(GLKVector3Add(base, along), across);
    _wheelOffsets[1] = GLKVector3Subtract(GLKVector3Add(base, along), across);
    _wheelOffsets[2] = GLKVector3Add(GLKVector3Subtract(base, along), across);
    _wheelOffsets[3] = GLKVector3Subtract(GLKVector3Subtract(base, along), across);

    const GLKVector3 p = getPosition();
    _body = new BPBlockCarBody(0, p, b, GLKVector3Make(1.0f, 0.0f, 0.0f), -1.0f, GLKVector2Make(1.0f, 1.0f));
    // Pointer and id must be stored together, since getBody needs both to match.
    _bodyId = _body->getObjectId();
    _body->setWireframe(true);
    addChild(_body);

    for (int i = 0; i < 4; i++) {
        const GLKVector3 at = GLKVector3Add(p, _wheelOffsets[i]);
        BPBlockCarBody *wheel = new BPBlockCarBody(wheelType, at, c, kWheelColours[i], -1.0f, GLKVector2Make(1.0f, 1.0f));
        _wheels[i] = wheel;
        _wheelIds[i] = wheel->getObjectId();
        addChild(wheel);

        BPConstraintFrameParam frame;
        BPConstraintLimitParam limit;
        BPConstraint::initFrameParam(frame, 2);
        BPConstraint::initLimitParam(limit, 2);
        setVector(&frame.values[0], GLKVector3Make(0.0f, 0.0f, 0.0f));
        setVector(&frame.values[3], GLKVector3Make(0.0f, 0.0f, 0.0f));
        setVector(&frame.values[8], GLKVector3Make(0.0f, 1.0f, 0.0f));
        setVector(&frame.values[11], axle);
        setVector(&frame.values[14], at);
        BPHinge2Constraint *joint = new BPHinge2Constraint(_body, wheel, frame, limit);
        _joints[i] = joint;
        _jointIds[i] = joint->getObjectId();
        addChild(joint);
    }
    // setSteering negates, so _steering becomes +kSteeringLimit: a new car has its front wheels
    // turned fully until the steering is set again.
    setSteering(-kSteeringLimit);
}

void BPBlockCar::applyJointLimits(int index) {
    BPHinge2Constraint *joint = getJoint(index);
    if (joint == nullptr) {
        return;
    }
    if (index < 2) {
        joint->setSteeringLowerLimit(-kSteeringLimit);
        joint->setSteeringUpperLimit(kSteeringLimit);
    } else {
        // Spin free, steering locked at 0.
        joint->setSteeringLowerLimit(0.0f);
        joint->setSteeringUpperLimit(0.0f);
        // A lower limit above the upper one makes Bullet leave the axis unlimited.
        joint->setAngularLowerLimit(1.0f, 0.0f, 0.0f);
        joint->setAngularUpperLimit(-1.0f, 0.0f, 0.0f);
    }
}

// Handles one child per call and finds its role by comparing it with the live nodes. Children that
// are not part of the car get the base class's handling only.
void BPBlockCar::notifyChildSetUp(GLES2Node *child) {
    BPNodeGroup::notifyChildSetUp(child);
    if (child == nullptr) {
        return;
    }
    if (child == getBody()) {
        _body->forceActivationState(kNeverSleep);
        return;
    }
    for (int i = 0; i < 4; i++) {
        if (child == getWheel(i)) {
            BPBlockCarBody *wheel = _wheels[i];
            wheel->forceActivationState(kNeverSleep);
            // Joining the world writes the object's values over the body's.
            BPObject *object = wheel->getBPObject();
            if (object != nullptr) {
                object->setFriction(0.5f);
                object->setRestitution(0.1f);
            }
            wheel->setFriction(0.5f);
            wheel->setRestitution(0.1f);
            return;
        }
        if (child == getJoint(i)) {
            applyJointLimits(i);
            return;
        }
    }
}

// ---- lookups ----

BPBlockCar::BPBlockCarBody *BPBlockCar::getBody() const { return liveOrNull(_body, _bodyId); }

BPBlockCar::BPBlockCarBody *BPBlockCar::getWheel(int index) const {
    return index >= 0 && index < 4 ? liveOrNull(_wheels[index], _wheelIds[index]) : nullptr;
}

BPHinge2Constraint *BPBlockCar::getJoint(int index) const {
    return index >= 0 && index < 4 ? liveOrNull(_joints[index], _jointIds[index]) : nullptr;
}

// The offset from the car's starting position as built; it does not follow the wheel as it moves.
// Zero for a bad index or a car that was not built.
GLKVector3 BPBlockCar::getWheelOffset(int index) const {
    return index >= 0 && index < 4 ? _wheelOffsets[index] : GLKVector3Make(0.0f, 0.0f, 0.0f);
}

GLKVector3 BPBlockCar::getBodyLinearVelocity() const {
    BPBlockCarBody *body = getBody();
    return body != nullptr ? body->getLinearVelocity() : GLKVector3Make(0.0f, 0.0f, 0.0f);
}

GLKVector3 BPBlockCar::getForwardVector() const {
    BPBlockCarBody *body = getBody();
    return body != nullptr ? GLKQuaternionRotateVector3(body->getRotation(), GLKVector3Make(0.0f, 0.0f, 1.0f))
                           : GLKVector3Make(0.0f, 0.0f, 1.0f);
}

GLKVector3 BPBlockCar::getUpVector() const {
    BPBlockCarBody *body = getBody();
    return body != nullptr ? GLKQuaternionRotateVector3(body->getRotation(), GLKVector3Make(0.0f, 1.0f, 0.0f))
                           : GLKVector3Make(0.0f, 1.0f, 0.0f);
}

// ---- controls ----

void BPBlockCar::setInputState(int32_t state, InputRecord &record) { record.setState(state); }

void BPBlockCar::resetInputs() {
    setInputState(0, _accelerator);
    setInputState(0, _brakeInput);
    setInputState(0, _steeringInput);
    _speed = 0.0f;
    _maxSpeed = 100.0f;
}

void BPBlockCar::resetControls() {
    setDirection(1);
    setSteering(0.0f);
    _engineForce = 0.0f;
    resetInputs();
}

void BPBlockCar::resetNode() {
    _direction = 1;
    _engineForce = 0.0f;
    _brakeForce = 0.0f;
    _maxEngineForce = 1000.0f;
    _maxBrakeForce = 100.0f;
    _steering = 0.0f;
    _steeringClamp = kSteeringLimit;
    // With the body forgotten, update returns at once. Nothing here builds a new one.
    _body = nullptr;
    _bodyId = 0;
    resetInputs();
}

// The pedal records keep their states, so an accelerator still held builds up force again at the
// next update.
void BPBlockCar::stop() {
    setSteering(0.0f);
    _engineForce = 0.0f;
    _brakeForce = 0.0f;
}

float BPBlockCar::getEngineForceRatio() const { return _maxEngineForce != 0.0f ? _engineForce / _maxEngineForce : 0.0f; }

// Measured at the joint, not read back from _steering. The minus undoes the one in setSteering:
// 0.3 is stored as -0.3, the joint turns to -0.3, and this answers 0.3.
float BPBlockCar::getSteering() const {
    BPHinge2Constraint *joint = getJoint(0);
    return joint != nullptr ? -joint->getAngle1() : 0.0f;
}

void BPBlockCar::setSteering(float steering) { _steering = -std::clamp(steering, -_steeringClamp, _steeringClamp); }

void BPBlockCar::setDirection(int32_t direction) {
    if (direction != _direction) {
        _engineForce = 0.0f;
    }
    _direction = direction;
}

// Only records the pedal and lifts the brake; the force itself grows in updateEngineForce.
void BPBlockCar::pressAccelerator() {
    _brakeForce = 0.0f;
    setInputState(1, _accelerator);
}

void BPBlockCar::releaseAccelerator() {
    _engineForce = 0.0f;
    setInputState(0, _accelerator);
}

void BPBlockCar::pressBrake() {
    _engineForce = 0.0f;
    setInputState(1, _brakeInput);
}

// If the car still moves and the accelerator is up, the next updateEngineForce sets a new coasting
// brake.
void BPBlockCar::releaseBrake() {
    _brakeForce = 0.0f;
    setInputState(0, _brakeInput);
}

// ---- per frame ----

void BPBlockCar::applyCarControls() {
    BPHinge2Constraint *rearLeft = getJoint(2);
    BPHinge2Constraint *rearRight = getJoint(3);
    if (rearLeft != nullptr && rearRight != nullptr && _direction != 0) {
        for (BPHinge2Constraint *joint : {rearLeft, rearRight}) {
            btRotationalLimitMotor2 *steeringMotor = joint->getAxis2Motor();
            btRotationalLimitMotor2 *spinMotor = joint->getAxis0Motor();
            if (steeringMotor == nullptr || spinMotor == nullptr) {
                continue;
            }
            // The limits from applyJointLimits already hold the rear steering at 0.
            steeringMotor->m_enableMotor = false;
            // Driven while there is engine force; held still by the brake
            // force; free without either.
            float target = 0.0f;
            float force = 0.0f;
            if (_engineForce != 0.0f) {
                // An engine force of 500 gives a target of -6.28 when _axleSide is 1 and +6.28
                // when it is -1; a negative force swaps the two.
                target = (_engineForce > 0.0f ? kSpinVelocity : -kSpinVelocity) * _axleSide;
                force = std::fabs(_engineForce);
            } else if (_brakeForce > 0.0f) {
                force = _brakeForce;
            }
            // A motor with target 0 and some force resists turning, which is the brake; with no
            // force it is switched off and the wheel rolls freely.
            spinMotor->m_enableMotor = force > 0.0f;
            spinMotor->m_targetVelocity = target;
            spinMotor->m_maxMotorForce = force;
            joint->setMotorMaxLimitForce(force);
        }
    }
    BPHinge2Constraint *frontLeft = getJoint(0);
    BPHinge2Constraint *frontRight = getJoint(1);
    if (frontLeft != nullptr && frontRight != nullptr) {
        for (BPHinge2Constraint *joint : {frontLeft, frontRight}) {
            joint->setSteeringAngle(_steering);
            // The front wheels are not driven, and setSteeringAngle holds their direction, so
            // neither motor is needed.
            for (btRotationalLimitMotor2 *motor : {joint->getAxis2Motor(), joint->getAxis0Motor()}) {
                if (motor != nullptr) {
                    motor->m_enableMotor = false;
                }
            }
        }
    }
}

void BPBlockCar::updateEngineForce(float timeStep) {
    // A pressed brake comes before a pressed accelerator: neither force changes here while it is
    // held.
    if (_brakeInput.state == 1) {
        return;
    }
    if (_accelerator.state == 1) {
        // With a maximum of 1000 and steps of 0.02 s, each step adds 20, so full force takes one
        // second. Direction -1 ramps down to -1000 in the same way.
        _engineForce += (float)_direction * timeStep * _maxEngineForce;
        _engineForce = std::clamp(_engineForce, -_maxEngineForce, _maxEngineForce);
        return;
    }
    const float speed = GLKVector3Length(getBodyLinearVelocity());
    // Coasting: the brake is worked out once, from the speed at that moment, and then kept as the
    // car slows, because it is no longer 0. At 20 m/s it is 2.
    if (speed > 0.0f && _brakeForce == 0.0f) {
        _brakeForce = std::min(0.1f * speed, _maxBrakeForce);
    }
}

void BPBlockCar::updateSpeed() {
    // Metres per second to km/h: 10 becomes 36.
    _speed = getBody() != nullptr ? GLKVector3Length(getBodyLinearVelocity()) * 3.6f : 0.0f;
}

void BPBlockCar::update(GLES2Renderer * /*renderer*/, float timeStep) {
    if (getBody() == nullptr) {
        return;
    }
    // Runs before the ramp, so a force computed in this update reaches the joints in the next one.
    applyCarControls();
    updateEngineForce(timeStep);
    updateSpeed();
}

void BPBlockCar::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) { GLES2Node::drawGL(renderer, parentMatrix); }
