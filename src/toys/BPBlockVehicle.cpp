/*
 * Runs a drivable car on Bullet's raycast vehicle, from construction through the per-frame step to
 * drawing. The constructor stores settings and one chassis box; set-up on the GL thread then
 * builds the rigid body and hangs the vehicle on it. Pedal and steering calls change input states
 * and stored forces, and update sends those forces to the wheels before ramping them, so a press
 * reaches the wheels one update later. Code that touches the vehicle gets it through
 * getRaycastVehicle, which answers null once the node or its physics object is gone. Body and
 * vehicle must be rebuilt together, because the vehicle keeps a pointer to the body.
 */
#include "toys/BPBlockVehicle.h"

#include "physics/BPObject.h"
#include "physics/BPWorld.h"

#include "core/CMisc.h"
#include "core/GLES2.h"
#include "formats/GLModel.h"
#include "formats/GLModelCache.h"
#include "geometry/CGLESCylinder.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

btVector3 toBt(GLKVector3 v) { return btVector3(v.x, v.y, v.z); }

} // namespace

BPBlockVehicle::BPBlockVehicle(BPWorld *world, GLKVector3 position, GLKQuaternion rotation, GLKVector3 bodySize,
                               GLKVector3 wheelSize, GLKVector3 connectionPoint, float mass)
    : BPCompoundBlock(position, rotation, mass, GLKVector3Make(1.0f, 1.0f, 1.0f)), _world(world) {
    // A virtual call inside a constructor runs this class's version, so an override in a derived
    // class has no effect here.
    initVehicleParameters(position, rotation, bodySize, wheelSize, connectionPoint);
    BPCompoundBlockPart chassis;
    chassis.type = 0;
    // The box is raised by half the wheel diameter above the body's origin: a wheel 0.8 high puts
    // its centre at y = 0.4.
    chassis.position = GLKVector3Make(0.0f, wheelSize.y * 0.5f, 0.0f);
    chassis.rotation = GLKQuaternionIdentity;
    chassis.size = bodySize;
    chassis.colour = GLKVector3Make(1.0f, 1.0f, 1.0f);
    chassis.segments = 16;
    getPartList().push_back(chassis);
}

// The vehicle has to go here, while the chassis body it points to still exists; the base
// destructors run afterwards.
BPBlockVehicle::~BPBlockVehicle() { destroyVehicle(); }

void BPBlockVehicle::initVehicleParameters(GLKVector3 position, GLKQuaternion rotation, GLKVector3 bodySize,
                                           GLKVector3 wheelSize, GLKVector3 connectionPoint) {
    (void)bodySize;
    _engineForce = 0.0f;
    _brakeForce = 0.0f;
    _direction = 1;
    // The pedal ramps add the maximum times the time step, so engine and brake each climb from
    // zero to their limit in one second.
    _maxEngineForce = 1000.0f;
    _maxBrakeForce = 100.0f;
    _steering = 0.0f;
    // Radians, about 45 degrees to either side. At the steering rate set below, going from centre
    // to full lock takes about 1.3 seconds.
    _steeringClamp = 0.7853982f;
    _wheelFriction = 1000.0f;
    _suspensionStiffness = 20.0f;
    _dampingRelaxation = 2.3f;
    _dampingCompression = 4.4f;
    _rollInfluence = 0.1f;
    _rightAxis = 0;
    _upAxis = 1;
    _forwardAxis = 2;
    _wheelDirection = GLKVector3Make(0.0f, -1.0f, 0.0f);
    _wheelAxle = GLKVector3Make(-1.0f, 0.0f, 0.0f);
    _suspensionRestLength = 0.6f;
    _wheelColour = GLKVector3Make(0.2f, 0.2f, 0.2f);
    _wheelSize = wheelSize;
    _connectionPoint = connectionPoint;
    _startPosition = position;
    _startRotation = rotation;
    _steeringRate = 0.59999996f;
    char name[160];
    // The name is made from radius and width, so vehicles with equal wheels find the same
    // geometry. A wheel 0.3 wide and 0.8 high ends in "_0.400000_0.300000".
    std::snprintf(name, sizeof name, "BPBlockVehicle_wheel_cylinder_x_%f_%f", (double)(wheelSize.y * 0.5f),
                  (double)wheelSize.x);
    _wheelGeometryName = name;
    _bodyModelPath.clear();
    _bodyModelOffset = GLKVector3Make(0.0f, 0.0f, 0.0f);
    _bodyModelScale = 1.0f;
    _bodyModel = nullptr;
    _showChassis = false;
    resetInputs();
}

// ---- inputs ----

void BPBlockVehicle::setInputState(int32_t state, InputRecord &record) { record.setState(state); }

void BPBlockVehicle::resetInputs() {
    setInputState(0, _accelerator);
    setInputState(0, _brake);
    setInputState(0, _steeringInput);
    _speed = 0.0f;
    _maxSpeed = 100.0f;
}

float BPBlockVehicle::getEngineForceRatio() const {
    // The ratio keeps the sign of the force: -500 of 1000 gives -0.5 in reverse. A zero maximum
    // gives 0 instead of a division by zero.
    return _maxEngineForce != 0.0f ? _engineForce / _maxEngineForce : 0.0f;
}

void BPBlockVehicle::setDirection(int32_t direction) {
    if (direction != _direction) {
        // The ramp gives the force the sign of the old direction; keeping it would go on pushing
        // the old way until the ramp had crossed zero.
        _engineForce = 0.0f;
    }
    _direction = direction;
}

void BPBlockVehicle::setSteering(float steering) {
    // std::clamp passes NaN through, because comparisons with NaN are false, and the angle would
    // then stay NaN in the later additions.
    if (std::isnan(steering)) {
        return;
    }
    _steering = std::clamp(steering, -_steeringClamp, _steeringClamp);
}

// State 1 marks the wheel as held, which keeps updateSteeringReturn from pulling it back. A step
// of 0.1 s moves the angle by about 0.06 rad.
void BPBlockVehicle::steer(bool positive, float timeStep) {
    setInputState(1, _steeringInput);
    _steering += (positive ? 1.0f : -1.0f) * timeStep * _steeringRate;
    _steering = std::clamp(_steering, -_steeringClamp, _steeringClamp);
}

// State 2 hands the angle to updateSteeringReturn, which walks it back to centre over the next
// updates.
void BPBlockVehicle::releaseSteering() { setInputState(2, _steeringInput); }

void BPBlockVehicle::pressAccelerator() {
    // This also clears the coasting brake that updateEngineForce sets, which would otherwise work
    // against the engine.
    _brakeForce = 0.0f;
    setInputState(1, _accelerator);
}

// The force drops at once instead of ramping down; the next updateEngineForce then applies the
// coasting brake if the car is moving.
void BPBlockVehicle::releaseAccelerator() {
    _engineForce = 0.0f;
    setInputState(0, _accelerator);
}

// The accelerator state is left alone. If that pedal is still held when the brake is released, the
// engine ramps up again from zero.
void BPBlockVehicle::pressBrake() {
    _engineForce = 0.0f;
    setInputState(1, _brake);
}

void BPBlockVehicle::releaseBrake() {
    _brakeForce = 0.0f;
    setInputState(0, _brake);
}

// ---- body and raycast vehicle ----

btRaycastVehicle *BPBlockVehicle::getRaycastVehicle() const {
    // The id is checked along with the pointer, since a deleted node's address can be reused by
    // another object.
    if (_vehicleNode == nullptr || !GLES2Object::isLiveObject(_vehicleNode, _vehicleNodeId)) {
        return nullptr;
    }
    BPObject *object = _vehicleNode->getBPObject();
    return object != nullptr ? static_cast<btRaycastVehicle *>(object->getVehicle()) : nullptr;
}

GLKVector3 BPBlockVehicle::getLinearVelocity() const { return BPCompoundBlock::getLinearVelocity(); }

GLKVector3 BPBlockVehicle::getForwardVector() const {
    // Local +z is forward, matching the forward axis given to the vehicle. A quarter turn about y
    // makes it point along +x.
    return GLKQuaternionRotateVector3(getRotation(), GLKVector3Make(0.0f, 0.0f, 1.0f));
}

GLKVector3 BPBlockVehicle::getUpVector() const {
    return GLKQuaternionRotateVector3(getRotation(), GLKVector3Make(0.0f, 1.0f, 0.0f));
}

void BPBlockVehicle::resetBody() {
    btRigidBody *body = getRigidBody();
    if (body == nullptr) {
        return;
    }
    // Zeroed before the wheels are refreshed, so the next applyVehicleControls sends them straight
    // ahead.
    _steering = 0.0f;
    btTransform identity;
    identity.setIdentity();
    body->setCenterOfMassTransform(identity);
    body->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
    body->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
    btRaycastVehicle *vehicle = getRaycastVehicle();
    if (vehicle != nullptr) {
        vehicle->resetSuspension();
        for (int i = 0; i < vehicle->getNumWheels(); i++) {
            vehicle->updateWheelTransform(i, true);
        }
    }
    resetInputs();
}

void BPBlockVehicle::destroyVehicle() {
    if (_vehicleNode != nullptr && GLES2Object::isLiveObject(_vehicleNode, _vehicleNodeId)) {
        // The physics object leaves the dynamics world and deletes the vehicle.
        _vehicleNode->setBPObject(nullptr);
    }
    // The raycaster goes last because the vehicle holds a plain pointer to it. The child node
    // stays and is reused by createVehicle.
    _raycaster.reset();
}

void BPBlockVehicle::createVehicle() {
    btRigidBody *body = getRigidBody();
    BPWorld *world = _world != nullptr && GLES2World::isLiveWorld(_world) ? _world : nullptr;
    btDiscreteDynamicsWorld *dynamicsWorld = world != nullptr ? world->getDynamicsWorld() : nullptr;
    // Tested before anything is torn down, so a call without a body or a live world leaves an
    // existing vehicle as it was.
    if (body == nullptr || dynamicsWorld == nullptr) {
        return;
    }
    destroyVehicle();
    resetBody();
    // setupCompoundBody builds the body unrotated and resetBody moves it to the origin, so the
    // start pose has to be applied after both.
    const GLKQuaternion q = _startRotation;
    btTransform start(btQuaternion(q.x, q.y, q.z, q.w), toBt(_startPosition));
    body->setWorldTransform(start);
    // Bullet computes the motion state's pose from the interpolation transform. Setting the world
    // transform alone would leave the chassis shown at the origin.
    body->setInterpolationWorldTransform(start);
    if (body->getMotionState() != nullptr) {
        body->getMotionState()->setWorldTransform(start);
    }
    // The wheel loop below replaces the stiffness, damping and friction taken from here; the
    // travel and force limits stay in effect.
    btRaycastVehicle::btVehicleTuning tuning;
    tuning.m_suspensionStiffness = _tuning.suspensionStiffness;
    tuning.m_suspensionCompression = _tuning.suspensionCompression;
    tuning.m_suspensionDamping = _tuning.suspensionDamping;
    tuning.m_maxSuspensionTravelCm = _tuning.maxSuspensionTravelCm;
    tuning.m_frictionSlip = _tuning.frictionSlip;
    tuning.m_maxSuspensionForce = _tuning.maxSuspensionForce;
    _raycaster = std::make_unique<btDefaultVehicleRaycaster>(dynamicsWorld);
    btRaycastVehicle *vehicle = new btRaycastVehicle(tuning, body, _raycaster.get());
    // Setting an engine force does not wake a sleeping body in Bullet, so a parked car that fell
    // asleep would ignore the accelerator.
    forceActivationState(DISABLE_DEACTIVATION);
    vehicle->setCoordinateSystem(_rightAxis, _upAxis, _forwardAxis);
    const GLKVector3 c = _connectionPoint;
    // The order matters: 0 and 1 are the front pair at +z, 2 and 3 the rear pair, and
    // applyVehicleControls relies on these indices. With a connection point of (0.9, 0.2, 1.5),
    // wheel 3 hangs at (-0.9, 0.2, -1.5).
    const GLKVector3 points[4] = {GLKVector3Make(c.x, c.y, c.z), GLKVector3Make(-c.x, c.y, c.z),
                                  GLKVector3Make(c.x, c.y, -c.z), GLKVector3Make(-c.x, c.y, -c.z)};
    for (int i = 0; i < 4; i++) {
        vehicle->addWheel(toBt(points[i]), toBt(_wheelDirection), toBt(_wheelAxle), _suspensionRestLength,
                          _wheelSize.y * 0.5f, tuning, i < 2);
    }
    // The suspension fields are copied into the wheels here, so changing them through the setters
    // shows up at the next createVehicle.
    for (int i = 0; i < vehicle->getNumWheels(); i++) {
        btWheelInfo &wheel = vehicle->getWheelInfo(i);
        wheel.m_suspensionStiffness = _suspensionStiffness;
        wheel.m_wheelsDampingRelaxation = _dampingRelaxation;
        wheel.m_wheelsDampingCompression = _dampingCompression;
        wheel.m_frictionSlip = _wheelFriction;
        wheel.m_rollInfluence = _rollInfluence;
    }
    // The vehicle joins the world as an action through a child node's physics
    // object, queued like every other object; that object owns it.
    if (_vehicleNode == nullptr || !GLES2Object::isLiveObject(_vehicleNode, _vehicleNodeId)) {
        _vehicleNode = new BPNode();
        _vehicleNodeId = _vehicleNode->getObjectId();
        addChild(_vehicleNode);
    }
    _vehicleNode->setBPObject(new BPObject(_vehicleNode, vehicle, true));
}

void BPBlockVehicle::setupOnGLThread() {
    // The old vehicle holds the old chassis body, which the set-up replaces.
    destroyVehicle();
    setupCompoundBody();
    createVehicle();
    // This skips BPCompoundBlock's version on purpose of order: that one would build a second
    // compound body and leave the vehicle on the replaced one.
    BPRigidBody::setupOnGLThread();
}

// ---- per frame ----

void BPBlockVehicle::applyVehicleControls() {
    btRaycastVehicle *vehicle = getRaycastVehicle();
    if (vehicle == nullptr) {
        return;
    }
    if (_direction != 0) {
        // Rear-wheel drive: engine and brake act on wheels 2 and 3, steering on 0 and 1.
        for (int wheel = 2; wheel < 4; wheel++) {
            vehicle->applyEngineForce(_engineForce, wheel);
            vehicle->setBrake(_brakeForce, wheel);
        }
    }
    vehicle->setSteeringValue(_steering, 0);
    vehicle->setSteeringValue(_steering, 1);
}

void BPBlockVehicle::updateSteeringReturn(float timeStep) {
    if (_steeringInput.state != 2 || _steering == 0.0f) {
        return;
    }
    _steering += timeStep * _steeringRate * (_steering >= 0.0f ? -1.0f : 1.0f);
    // The snap window is 0.006 rad to either side of zero. At 1/60 s a step is 0.01 rad, less than
    // the window's full width, so the angle lands inside it: 0.009 goes to -0.001 and becomes 0.
    if (std::fabs(_steering) < _steeringRate * 0.01f) {
        _steering = 0.0f;
        setInputState(0, _steeringInput);
    }
}

void BPBlockVehicle::updateBrakeForce(float timeStep) {
    if (_brake.state == 1) {
        // Grows from the current force, so braking out of a coast continues from the coasting
        // value. A step of 0.25 s adds 25, up to 100.
        _brakeForce = std::min(_maxBrakeForce, _brakeForce + timeStep * _maxBrakeForce);
    }
}

// The brake has priority over the accelerator, and coasting applies when neither is held.
void BPBlockVehicle::updateEngineForce(float timeStep) {
    if (_brake.state == 1) {
        return;
    }
    if (_accelerator.state == 1) {
        // The direction gives the sign: half a second in reverse from rest gives -500.
        _engineForce += (float)_direction * (timeStep * _maxEngineForce);
        _engineForce = std::clamp(_engineForce, -_maxEngineForce, _maxEngineForce);
        return;
    }
    const float speed = GLKVector3Length(getLinearVelocity());
    // The coasting brake is taken from the speed once, while the brake force is zero, and then
    // holds until a pedal clears it. At 20 m/s it is 2.
    if (speed > 0.0f && _brakeForce == 0.0f) {
        _brakeForce = std::min(0.1f * speed, _maxBrakeForce);
    }
}

// Metres per second to km/h: 10 gives 36. It is a length, so reversing also reads as positive.
void BPBlockVehicle::updateSpeed() { _speed = GLKVector3Length(getLinearVelocity()) * 3.6f; }

void BPBlockVehicle::update(GLES2Renderer * /*renderer*/, float timeStep) {
    if (getRaycastVehicle() == nullptr) {
        return;
    }
    applyVehicleControls();
    updateSteeringReturn(timeStep);
    updateBrakeForce(timeStep);
    updateEngineForce(timeStep);
    updateSpeed();
}

// ---- drawing ----

void BPBlockVehicle::setBodyModel(const char *path, GLKVector3 offset, GLKVector3 size) {
    // Cleared first, so an early return below leaves an empty path, which getBodyModel reads as no
    // model.
    _bodyModelPath.clear();
    _bodyModel = nullptr;
    _bodyModelOffset = offset;
    _bodyModelSize = size;
    _bodyModelScale = 1.0f;
    if (path == nullptr || path[0] == '\0') {
        return;
    }
    GLModel *model = GLModelCache::getModel(path);
    if (model == nullptr) {
        return;
    }
    const float scale = model->getFitScale(false, size.x, size.y, size.z);
    // A size the model cannot be fitted to leaves the chassis on screen.
    if (!std::isfinite(scale) || !(scale > 0.0f)) {
        return;
    }
    _bodyModelPath = path;
    _bodyModelScale = scale;
    _bodyModel = model;
    _bodyModelCheckedAt = GLModelCache::getRemovalCount();
}

GLModel *BPBlockVehicle::getBodyModel() {
    if (_bodyModelPath.empty()) {
        return nullptr;
    }
    const uint64_t removals = GLModelCache::getRemovalCount();
    // The cached pointer is used while the cache's removal count is unchanged; after a removal it
    // may dangle, so the model is looked up again by path. A failed lookup keeps the path and is
    // retried on the next call.
    if (_bodyModel == nullptr || removals != _bodyModelCheckedAt) {
        _bodyModel = GLModelCache::getModel(_bodyModelPath.c_str());
        _bodyModelCheckedAt = GLModelCache::getRemovalCount();
    }
    return _bodyModel;
}

CGLESGeometry *BPBlockVehicle::getWheelGeometry() {
    // Other vehicles can share this cylinder and it may be gone, so the pointer is tested before
    // reuse, then the name is searched before a new one is made.
    if (_wheelGeometry != nullptr && CGLESGeometry::isLiveGeometry(_wheelGeometry)) {
        return _wheelGeometry;
    }
    _wheelGeometry = CGLESGeometry::findNameGeometry(_wheelGeometryName);
    if (_wheelGeometry == nullptr) {
        // Axis 1: the cylinder lies along x, the wheel's axle.
        _wheelGeometry = new CGLESCylinder(_wheelGeometryName, 32, false, 1, false, _wheelSize.y * 0.5f,
                                           _wheelSize.x, 1.0f, GLKVector2Make(1.0f, 1.0f), false);
    }
    return _wheelGeometry;
}

void BPBlockVehicle::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    GLES2 *gl = GLES2::getInstance();
    if (gl == nullptr || !isInView(renderer)) {
        return;
    }
    GLModel *model = getBodyModel();
    if (_showChassis || model == nullptr) {
        drawWireframe(renderer, parentMatrix);
    }
    if (model != nullptr) {
        gl->pushMatrix();
        gl->multMatrix(getModelMatrix(true));
        // Transforms apply to the vertices in reverse order: scale, turn, then offset. The offset
        // is therefore in chassis units, not scaled with the model.
        gl->translate(_bodyModelOffset.x, _bodyModelOffset.y, _bodyModelOffset.z);
        if (model->isUpAxisZ()) {
            // Turns the model's +z up axis onto +y.
            gl->rotate(-90.0f, 1.0f, 0.0f, 0.0f);
        }
        gl->scale(_bodyModelScale, _bodyModelScale, _bodyModelScale);
        model->drawScaled(model->getRootItem(), false, 1.0f);
        gl->popMatrix();
    }
    btRaycastVehicle *vehicle = getRaycastVehicle();
    CGLESGeometry *wheel = getWheelGeometry();
    if (vehicle != nullptr && wheel != nullptr) {
        gl->glColor4f(_wheelColour.x, _wheelColour.y, _wheelColour.z, 1.0f);
        if (wheel->getVertexBuffer() == nullptr) {
            wheel->restoreVertexBuffer();
        }
        for (int i = 0; i < vehicle->getNumWheels(); i++) {
            gl->pushMatrix();
            // With true, Bullet places the wheel from the chassis motion state instead of the raw
            // body transform, so wheels and drawn chassis stay together between physics steps.
            vehicle->updateWheelTransform(i, true);
            vehicle->getWheelInfo(i).m_worldTransform.getOpenGLMatrix(_wheelMatrix.data());
            gl->multMatrix(GLKMatrix4MakeWithArray(_wheelMatrix.data()));
            wheel->draw();
            gl->popMatrix();
        }
    }
    // Back to white, so the wheel colour does not tint whatever is drawn next.
    gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}
