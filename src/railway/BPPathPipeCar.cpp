/*
 * Drives a model body along a path pipe: an iterator holds the place on the path, and the car
 * keeps a non-negative speed with a separate direction flag. In each frame, update lets go of a
 * vanished pipe; then, for a kinematic car, updateOnPath moves the iterator, works out the next
 * speed, copies the iterator's place to the body and turns the wheels. A car that is not kinematic
 * is left to BPModelBody::update. Throttle and brake act while the car is not coasting, slope and
 * damping while it is. Wheels are fitted at set-up and drawn apart from the body.
 */
#include "railway/BPPathPipeCar.h"

#include "physics/BPObject.h"
#include "physics/BPPathPipe.h"
#include "physics/BPPathPipeIterator.h"

#include "core/CFileUtil.h"
#include "core/GLES2.h"
#include "core/GLES2MathUtil.h"
#include "geometry/CGLESCylinder.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2World.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

namespace {

float gSpeedDamping = 0.25f;
float gSlopeAcceleration = 29.4f;

constexpr double kTwoPi = 6.283185307179586;

} // namespace

const BPPathPipeCar::WheelParameters &BPPathPipeCar::getDefaultWheelParameters() {
    static const WheelParameters kDefault;
    return kDefault;
}

BPPathPipeCar::BPPathPipeCar(const char *modelPath, int32_t shapeType, const WheelParameters &wheels,
                             GLKVector3 position, GLKVector3 nominalSize, float mass, GLKVector3 forwardAxis)
    : BPModelBody(modelPath, shapeType, position, nominalSize, mass), _forwardAxis(forwardAxis), _wheels(wheels) {
    // The forward axis never changes: it is the node direction the camera
    // follows.
    if (GLKVector3Length(forwardAxis) > 0.0f) {
        setDirection(forwardAxis);
    }
}

BPPathPipeCar::~BPPathPipeCar() = default;

// ---- program-wide values ----

void BPPathPipeCar::setSpeedDamping(float damping) {
    if (damping >= 0.0f && damping <= 1.0f) {
        gSpeedDamping = damping;
    }
}

float BPPathPipeCar::getSpeedDamping() { return gSpeedDamping; }

void BPPathPipeCar::setSlopeAcceleration(float acceleration) { gSlopeAcceleration = acceleration; }

float BPPathPipeCar::getSlopeAcceleration() { return gSlopeAcceleration; }

// ---- driving ----

void BPPathPipeCar::start(float speed) {
    // Zero is refused, since a _targetSpeed of zero means no limit in setSpeed. _speed itself is
    // not raised here: applyThrottle brings the car up step by step.
    if (speed == 0.0f) {
        return;
    }
    setTargetSpeed(speed);
    _running = true;
    _reversed = false;
}

void BPPathPipeCar::stop() {
    setSpeed(0.0f);
    _running = false;
    _braking = false;
}

void BPPathPipeCar::toggleDirection() {
    if (getSignedSpeed() != 0.0f) {
        _reversed = !_reversed;
    }
}

void BPPathPipeCar::setRunning(bool running, bool reversed) {
    _running = running;
    if (!running) {
        // Letting go of the throttle starts coasting unless the brake is on, since applyThrottle
        // does nothing while coasting and the brake would have no effect. The direction asked for
        // is ignored here.
        if (!_braking) {
            setCoasting(true);
        }
        return;
    }
    setCoasting(false);
    // Changing direction under power starts again from zero, so the old speed is not carried over
    // backwards.
    if (reversed != _reversed) {
        setSpeed(0.0f);
    }
    _reversed = reversed;
}

void BPPathPipeCar::setBraking(bool braking) {
    _braking = braking;
    // Releasing the brake starts coasting just when the throttle is off too; with the throttle on,
    // the coasting state is left alone.
    if (!_running && !braking) {
        setCoasting(true);
    } else if (braking) {
        setCoasting(false);
    }
}

float BPPathPipeCar::getSignedSpeed() const {
    float s = _speed;
    // Capped on reading too, so the result keeps to the target even when _speed is above it:
    // _speed 5, target 3 and _reversed give -3.
    if (_targetSpeed != 0.0f) {
        s = std::min(s, _targetSpeed);
    }
    return _reversed ? -s : s;
}

void BPPathPipeCar::setSpeed(float speed) {
    // Direction lives in _reversed, so the speed stops at zero: addSpeed(-2) from 1 gives 0, not
    // -1.
    _speed = std::max(0.0f, speed);
    if (_targetSpeed != 0.0f && _speed > _targetSpeed) {
        _speed = _targetSpeed;
    }
}

void BPPathPipeCar::addSpeed(float delta) { setSpeed(_speed + delta); }

// ---- sizes ----

GLKVector3 BPPathPipeCar::getBoundingSize() const {
    // Zero unless the node has bounds to report. Measured at the origin: the
    // size of a car does not depend on where it stands (a box moved to its
    // place first rounds its size by its height, and a car read back from a
    // layout would then stand one rounding higher or lower every save).
    GLKVector3 centre = GLKVector3Make(0.0f, 0.0f, 0.0f);
    GLKVector3 extent = centre;
    getBoundingBox(&centre, &extent);
    extent = GLKVector3MultiplyScalar(extent, getScale());
    if (isModelZUp()) {
        std::swap(extent.y, extent.z);
    }
    return extent;
}

GLKVector3 BPPathPipeCar::getCarSize() const {
    GLKVector3 size = getBoundingSize();
    // Without bounds the fit size stands in, with the smaller side as the height: a fit of 2 by 6
    // in x and z gives (2, 2, 6).
    if (GLKVector3Length(size) == 0.0f) {
        GLKVector3 n = getFitSize();
        size = GLKVector3Make(n.x, std::min(n.x, n.z), n.z);
    }
    return size;
}

float BPPathPipeCar::getCarWidth() const {
    GLKVector3 n = getFitSize();
    return std::min(n.z, n.x);
}

float BPPathPipeCar::getCarLength() const {
    GLKVector3 b = getBoundingSize();
    return _forwardAxis.z < _forwardAxis.x ? b.x : b.z;
}

GLKVector3 BPPathPipeCar::getCenterOffset() const {
    // From the rail to the body's centre: a full wheel diameter, then half the body's height.
    // Radius 0.5 and height 3 give 1 + 1.5 = 2.5.
    return GLKVector3Make(0.0f, 2.0f * _wheels.radius + 0.5f * getBoundingSize().y, 0.0f);
}

// ---- path ----

BPPathPipeIterator *BPPathPipeCar::getIterator() {
    // Made on first use; if createIterator returns null, the next call asks again. After
    // releaseIterator a fresh one is made, so the old place on the path is lost.
    if (!_iterator) {
        _iterator.reset(createIterator());
        if (_iterator) {
            // The railway's iterator reaches its car through this.
            _iterator->setUserData(this);
        }
    }
    return _iterator.get();
}

BPPathPipeIterator *BPPathPipeCar::createIterator() { return new BPPathPipeIterator(); }

void BPPathPipeCar::releaseIterator() { _iterator.reset(); }

bool BPPathPipeCar::getPathPosition(BPPathPipe **pipe, float *time, bool *reverse) const {
    BPPathPipe *current = _iterator ? _iterator->getPathPipe() : nullptr;
    // *pipe is written even on failure, as null; time and reverse are then left untouched.
    if (pipe != nullptr) {
        *pipe = current;
    }
    if (current == nullptr) {
        return false;
    }
    if (time != nullptr) {
        *time = _iterator->getTime();
    }
    if (reverse != nullptr) {
        *reverse = _iterator->isReverse();
    }
    return true;
}

void BPPathPipeCar::assignIterator(const BPPathPipeIterator *other) {
    BPPathPipeIterator *iterator = getIterator();
    if (iterator != nullptr) {
        iterator->assign(other);
    }
}

bool BPPathPipeCar::placeOnPath(BPPathPipe *pipe, bool reverse, float time) {
    BPPathPipeIterator *iterator = getIterator();
    if (iterator == nullptr) {
        setKinematic(false);
        return false;
    }
    iterator->setPathPipe(pipe, reverse, time);
    // The pipe is read back from the iterator, so the result tells whether the car really got onto
    // a path. If not, setKinematic(false) puts the body at the iterator's cached place.
    bool ok = iterator->getPathPipe() != nullptr;
    setKinematic(ok);
    return ok;
}

bool BPPathPipeCar::leaveGonePath() {
    // Returns true when it took the car off its path. Position and rotation are read before
    // setKinematic(false), which overwrites both, and are put back after it.
    if (!_iterator || !_iterator->isPathPipeGone()) {
        return false;
    }
    // Off the path the body would stand at the iterator's last cached place,
    // the rail under it: it stays where the path last put it.
    const GLKVector3 position = getPosition();
    const GLKQuaternion rotation = getRotation();
    _iterator->setPathPipe(nullptr, false, 0.0f);
    setKinematic(false);
    setPosition(position);
    setRotation(rotation);
    // Nor does it keep the speed the path gave its body: it stands there.
    setLinearVelocity(GLKVector3Make(0.0f, 0.0f, 0.0f));
    setAngularVelocity(GLKVector3Make(0.0f, 0.0f, 0.0f));
    return true;
}

void BPPathPipeCar::onTrackEntered(BPPathPipeIterator *, BPRailwayTrack *) {}

float BPPathPipeCar::getTimePerDistance() const {
    BPPathPipe *pipe = _iterator ? _iterator->getPathPipe() : nullptr;
    float unit = pipe != nullptr ? pipe->calcTimeUnit() : 0.0f;
    // A pipe without a positive time unit moves one time unit per distance.
    return unit > 0.0f ? 1.0f / unit : 1.0f;
}

GLKQuaternion BPPathPipeCar::getModelFix() const {
    return isModelZUp() ? BPModelBody::kZUpRotation : GLKQuaternionIdentity;
}

GLKQuaternion BPPathPipeCar::getOrientation(bool applyModelFix) const {
    if (!_iterator) {
        return GLKQuaternionMultiply(getRotation(), getModelFix());
    }
    GLKQuaternion fix = applyModelFix ? getModelFix() : GLKQuaternionIdentity;
    GLKQuaternion align = GLES2MathUtil::GetRotationQuaternion(_forwardAxis, GLKVector3Make(1.0f, 0.0f, 0.0f));
    // Applied from right to left: the model fix stands a z-up model upright, align relates the
    // forward axis to x, and the iterator's quaternion then turns the car to the path.
    return GLKQuaternionMultiply(GLKQuaternionMultiply(_iterator->getQuaternion(), align), fix);
}

GLKVector3 BPPathPipeCar::getWorldForwardAxis() const {
    return GLKQuaternionRotateVector3(getOrientation(true), _forwardAxis);
}

GLKVector3 BPPathPipeCar::getPathPointWithOffset(GLKVector3 offset) const {
    if (!_iterator) {
        return getPosition();
    }
    // The offset is in the path's frame: x along the tangent, y along the normal, z along the
    // binormal. Without an iterator it is ignored.
    GLKVector3 p = _iterator->getWorldPosition();
    p = GLKVector3Add(p, GLKVector3MultiplyScalar(_iterator->getTangent(), offset.x));
    p = GLKVector3Add(p, GLKVector3MultiplyScalar(_iterator->getNormal(), offset.y));
    return GLKVector3Add(p, GLKVector3MultiplyScalar(_iterator->getBinormal(), offset.z));
}

GLKVector3 BPPathPipeCar::getPathTangent() const {
    return _iterator ? _iterator->getTangent() : GLKVector3Make(0.0f, 0.0f, 0.0f);
}

// ---- the frame ----

void BPPathPipeCar::update(GLES2Renderer *renderer, float timeStep) {
    // Runs before the path is read, and ahead of the _held test in updateOnPath, so a held car
    // also lets go of a gone pipe.
    leaveGonePath();
    if (getIterator() != nullptr && isKinematic()) {
        updateOnPath(renderer, timeStep);
    } else {
        BPModelBody::update(renderer, timeStep);
    }
}

void BPPathPipeCar::updateOnPath(GLES2Renderer *renderer, float timeStep) {
    if (_held) {
        return;
    }
    if (!_iterator || !isKinematic()) {
        BPModelBody::update(renderer, timeStep);
        return;
    }
    // The move uses the speed left by the previous step; the speed worked out next counts from the
    // following one. applyPathTransform must come after the move, or the body would trail the
    // iterator by a step. updateWheels turns by the new speed.
    moveAlongPath(timeStep);
    stepSpeed(timeStep);
    afterSpeedUpdate(timeStep);
    applyPathTransform();
    updateWheels(timeStep);
    updateLights();
}

void BPPathPipeCar::stepSpeed(float timeStep) {
    if (timeStep > 0.0f && _iterator) {
        applyThrottle(timeStep);
        updateSpeed(timeStep);
    }
}

void BPPathPipeCar::applyThrottle(float timeStep) {
    if (!(timeStep > 0.0f) || _coasting || !_iterator || !(_acceleration > 0.0f)) {
        return;
    }
    // Throttle and brake may both be on, and the brake is twice as strong. With _acceleration 2, a
    // step of 0.5 and no target, speed 5 goes to 6 and then to 4.
    if (_running) {
        addSpeed(_acceleration * timeStep);
    }
    if (_braking) {
        addSpeed(-2.0f * _acceleration * timeStep);
    }
}

void BPPathPipeCar::updateSpeed(float timeStep) {
    if (!(timeStep > 0.0f) || !_iterator || !_coasting) {
        return;
    }
    // Works on the signed speed so that a slope can turn the car round. With v = 1, a tangent y of
    // 0.5, a step of 0.1 and the default values, 1 - 29.4 * 0.1 * 0.5 = -0.47, damped by 0.975 to
    // about -0.458: the car now rolls in reverse at 0.458.
    float v = getSignedSpeed();
    float ty = _iterator->getTangent().y;
    if (ty != 0.0f) {
        // Uphill along the iterator slows a forward car and pulls it back.
        v -= gSlopeAcceleration * timeStep * ty;
    }
    if (gSpeedDamping != 0.0f) {
        v *= 1.0f - gSpeedDamping * timeStep;
    }
    // Zero counts as forward, so a coasting car that has come to rest loses its reverse flag.
    _reversed = v < 0.0f;
    setSpeed(std::fabs(v));
}

void BPPathPipeCar::moveAlongPath(float timeStep) {
    if (timeStep > 0.0f && _iterator) {
        float rest = 0.0f;
        _iterator->move(&rest, getSignedSpeed() * timeStep);
    }
}

void BPPathPipeCar::applyPathTransform() {
    setPosition(getPathPointWithOffset(getCenterOffset()));
    setRotation(getOrientation(true));
}

// ---- wheels ----

void BPPathPipeCar::setupWheels() {
    if (_wheelPositions.empty()) {
        computeWheelPositions(_wheelPositions);
    }
    setupWheelModel();
}

void BPPathPipeCar::computeWheelPositions(std::vector<GLKVector3> &out) {
    out.clear();
    GLKVector3 b = getBoundingSize();
    GLKVector3 f = b.x > b.z ? GLKVector3Make(1.0f, 0.0f, 0.0f) : GLKVector3Make(0.0f, 0.0f, 1.0f);
    GLKVector3 s = GLKVector3Normalize(GLKVector3CrossProduct(GLKVector3Make(0.0f, 1.0f, 0.0f), f));
    // The four corners are set in from the car's ends and from the gauge. Length 10 and radius 0.5
    // give t = 5 - 0.75 = 4.25; gauge 2 and width 0.25 give u = 1 - 0.25 = 0.75. y stays 0, as
    // drawing adds the height.
    float t = 0.5f * getCarLength() - 1.5f * _wheels.radius;
    float u = 0.5f * _wheels.gauge - _wheels.width;
    GLKVector3 side = GLKVector3MultiplyScalar(s, u);
    GLKVector3 along = GLKVector3MultiplyScalar(f, t);
    out.push_back(GLKVector3Add(side, along));
    out.push_back(GLKVector3Subtract(along, side));
    out.push_back(GLKVector3Subtract(side, along));
    out.push_back(GLKVector3Negate(GLKVector3Add(side, along)));
}

void BPPathPipeCar::setupWheelModel() {
    const float r = _wheels.radius;
    const float w = _wheels.width;
    GLModel *model = findCachedModel(_wheels.modelPath, _wheelModel, _wheelModelCheckedAt);
    const GLModel::Box *box = model != nullptr ? model->getBoundingBox() : nullptr;
    if (box != nullptr && box->isValid()) {
        GLModel::Vertexf3 m = box->getSize();
        // The thinner of x and z is taken as the axle and the other as the rolling axis, and the
        // scale fits the model to the wheel's diameter and width. A model of 2 by 2 by 0.4 with
        // radius 0.5 and width 0.1 gets (0.5, 0.5, 0.25). Equal sides match neither branch and
        // leave axis and scale as they were.
        if (m.x > m.z) {
            _wheelRollingAxis = GLKVector3Make(1.0f, 0.0f, 0.0f);
            _wheelScale = GLKVector3Make(2.0f * r / m.x, 2.0f * r / m.y, w / m.z);
        } else if (m.x < m.z) {
            _wheelRollingAxis = GLKVector3Make(0.0f, 0.0f, 1.0f);
            _wheelScale = GLKVector3Make(w / m.x, 2.0f * r / m.y, 2.0f * r / m.z);
        }
    }
    BPObject *object = getBPObject();
    btCollisionShape *shape = object != nullptr ? object->getCollisionShape() : nullptr;
    if (shape == nullptr || !shape->isCompound()) {
        return;
    }
    auto *compound = static_cast<btCompoundShape *>(shape);
    for (int i = 0; i < compound->getNumChildShapes(); i++) {
        if (compound->getChildShape(i) == _underBodyBox) {
            return; // added by an earlier set-up of this body
        }
    }
    GLKVector3 b = getBoundingSize();
    btVector3 half, origin;
    if (!isModelZUp()) {
        // A box one wheel diameter high, centred on the body's underside: with height 3 and radius
        // 0.5 it reaches from -2 to -1.
        half = btVector3(b.x * 0.5f, r, b.z * 0.5f);
        origin = btVector3(0.0f, -b.y * 0.5f, 0.0f);
    } else {
        half = btVector3(b.x * 0.5f, b.y * 0.5f, r);
        origin = btVector3(0.0f, 0.0f, -b.z * 0.5f);
    }
    btTransform place;
    place.setIdentity();
    place.setOrigin(origin);
    _underBodyBox = new btBoxShape(half);
    compound->addChildShape(place, _underBodyBox);
}

void BPPathPipeCar::updateWheels(float timeStep) {
    if (getSignedSpeed() == 0.0f) {
        return;
    }
    advanceWheelAngle(timeStep);
    GLKVector3 a = _wheelRollingAxis;
    // The axle is level and square to the rolling axis: x gives z, and z gives -x. In both cases
    // the minus sign rolls the top of the wheel forwards as the angle grows.
    _wheelRotation = makeAxisAngleQuaternion(-_wheelAngle, GLKVector3Make(-a.z, 0.0f, a.x));
}

void BPPathPipeCar::advanceWheelAngle(float timeStep) {
    double angle = (double)_wheelAngle + (double)getWheelAngleStep(timeStep);
    if (angle > kTwoPi) {
        angle -= kTwoPi;
    }
    _wheelAngle = (float)angle;
}

float BPPathPipeCar::getWheelAngleStep(float timeStep) const {
    float v = getSignedSpeed();
    if (v == 0.0f) {
        return 0.0f;
    }
    return (float)(kTwoPi * (double)_wheels.radius * (double)v * (double)timeStep);
}

GLKQuaternion BPPathPipeCar::makeAxisAngleQuaternion(float angle, GLKVector3 axis) const {
    float s = std::sin(angle * 0.5f);
    return GLKQuaternionMake(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}

// ---- drawing ----

void BPPathPipeCar::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    // The wheels ride under the body: in a pass narrowed to a part of its
    // picture (the water's reflection) a car outside that part draws neither.
    const bool narrowed = renderer != nullptr && renderer->getViewCullPlaneCount() > 0;
    if (isVisible() && (!narrowed || isAlwaysDrawn() || isInView(renderer))) {
        drawBody(renderer, parentMatrix);
        drawWheels(renderer, parentMatrix);
    }
}

void BPPathPipeCar::drawBody(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    BPModelBody::drawGL(renderer, parentMatrix);
}

void BPPathPipeCar::drawWheels(GLES2Renderer *, GLKMatrix4) {
    // Zero unless the node has bounds to report.
    GLKVector3 minimum = GLKVector3Make(0.0f, 0.0f, 0.0f);
    GLKVector3 extent = minimum;
    getScaledBoundingBox(&minimum, &extent, nullptr);
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (_wheelPositions.empty() || !(GLKVector3Length(extent) > 0.0f) || gl == nullptr) {
        return;
    }
    gl->pushMatrix();
    if (!_iterator) {
        gl->popMatrix();
        return;
    }
    const float r = _wheels.radius;
    GLKVector3 origin = getPathPointWithOffset(GLKVector3Make(0.0f, r, 0.0f));
    GLKQuaternion rotation;
    if (_iterator->getPathPipe() != nullptr) {
        // No model fix here: the wheel positions are laid out with y up, whatever the body model's
        // own up axis.
        rotation = getOrientation(false);
    } else {
        rotation = GLKQuaternionMultiply(getRotation(), getModelFix());
        origin = GLKVector3Add(
            origin, GLKQuaternionRotateVector3(rotation, GLKVector3Make(0.0f, getCenterOffset().y - r, 0.0f)));
    }
    gl->multMatrix(GLKMatrix4Multiply(GLKMatrix4MakeTranslation(origin.x, origin.y, origin.z),
                                      GLKMatrix4MakeWithQuaternion(GLKQuaternionNormalize(rotation))));
    drawWheelModels();
    gl->popMatrix();
}

void BPPathPipeCar::drawWheelModels() {
    GLModel *model = findCachedModel(_wheels.modelPath, _wheelModel, _wheelModelCheckedAt);
    if (model == nullptr) {
        return;
    }
    GLKMatrix4 spin = GLKMatrix4MakeWithQuaternion(GLKQuaternionNormalize(_wheelRotation));
    for (const GLKVector3 &point : _wheelPositions) {
        drawWheelModel(model, spin, _wheels.radius, point, _wheelScale);
    }
}

void BPPathPipeCar::drawWheelModel(GLModel *model, const GLKMatrix4 &spin, float radius, GLKVector3 point,
                                   GLKVector3 scale) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || model == nullptr) {
        return;
    }
    // The matrix already stands _wheels.radius above the rail, so just the difference is added: a
    // radius of 0.75 where _wheels.radius is 0.5 raises the centre by 0.25, and the rim still
    // meets the rail.
    const GLKVector3 at = GLKVector3Make(point.x, point.y + radius - _wheels.radius, point.z);
    if (gl->isReducedDetail() && isWheelTooSmallToShow(gl, at, radius)) {
        return;
    }
    gl->pushMatrix();
    GLKVector3 c = GLKVector3Make(0.0f, 0.0f, 0.0f);
    const GLModel::Box *box = model->getBoundingBox();
    if (box != nullptr && box->isValid()) {
        GLModel::Vertexf3 centre = box->getCenter();
        c = GLKVector3Make(centre.x, centre.y, centre.z);
    }
    gl->translate(at.x, at.y, at.z);
    const GLKVector3 f = _forwardAxis;
    const GLKVector3 a = _wheelRollingAxis;
    // The scale is held in the wheel model's axes but takes effect after the model's turn, so x
    // and z swap when the model rolls along a different axis from the car's.
    if (GLKVector3DotProduct(f, a) > 0.5f) {
        gl->scale(scale.x, scale.y, scale.z);
    } else {
        gl->scale(scale.z, scale.y, scale.x);
    }
    if ((f.x > f.z && a.z > a.x) || (f.z > f.x && a.x > a.z)) {
        gl->rotate(90.0f, 0.0f, 1.0f, 0.0f);
    }
    // Vertices take these steps in reverse: centred on the axle, spun, turned, scaled, moved.
    // Without the centring, a model whose box does not lie around its origin would swing about the
    // axle instead of turning on it.
    gl->multMatrix(spin);
    if (!gl->isShadowDepthShaderCurrent() || !drawShadowWheel(model)) {
        gl->translate(-c.x, -c.y, -c.z);
        model->drawModel(nullptr, false);
    }
    gl->popMatrix();
}

bool BPPathPipeCar::isWheelTooSmallToShow(const GLES2 *gl, GLKVector3 centre, float radius) const {
    return gl->getPixelsAcross(centre, 2.0f * radius, radius) < kSmallestShownWheel;
}

bool BPPathPipeCar::drawShadowWheel(const GLModel *model) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    const GLModel::Box *box = model != nullptr ? model->getBoundingBox() : nullptr;
    if (gl == nullptr || box == nullptr || !box->isValid()) {
        return false;
    }
    const GLModel::Vertexf3 extent = box->getSize();
    const float size[3] = {extent.x, extent.y, extent.z};
    int axle = 0;
    for (int i = 1; i < 3; i++) {
        // The thinnest side is the axle; on a tie the earlier one stays. The other two are found
        // by wrapping round: axle 2 takes sides 0 and 1.
        axle = size[i] < size[axle] ? i : axle;
    }
    const float diameter = std::max(size[(axle + 1) % 3], size[(axle + 2) % 3]);
    if (!(diameter > 0.0f) || !(size[axle] >= 0.0f)) {
        return false;
    }
    // The cached pointer is looked up again when the count of destroyed geometries has changed, as
    // the cylinder may be among them. Finding it by name lets cars share one.
    const uint64_t destroyed = CGLESGeometry::getDestroyedCount();
    if (destroyed != _shadowWheelCheckedAt) {
        // Sixteen sides stay within a fiftieth of the radius of the round rim.
        static const char *const kName = "BPPathPipeCar_shadowWheel";
        _shadowWheel = dynamic_cast<CGLESCylinder *>(CGLESGeometry::findNameGeometry(kName));
        if (_shadowWheel == nullptr) {
            _shadowWheel = new CGLESCylinder(kName, 16, false, 2, false, 1.0f, 2.0f, 1.0f, GLKVector2Make(1, 1), false);
        }
        _shadowWheelCheckedAt = destroyed;
    }
    if (_shadowWheel == nullptr || _shadowWheel->getVertexBuffer() == nullptr) {
        return false;
    }
    // The disc's axle runs along z: turned onto the model's thinnest side.
    gl->pushMatrix();
    if (axle == 0) {
        gl->rotate(90.0f, 0.0f, 1.0f, 0.0f);
    } else if (axle == 1) {
        gl->rotate(90.0f, 1.0f, 0.0f, 0.0f);
    }
    // Halves, because the disc has radius 1 and length 2: a diameter of 1 and a thickness of 0.4
    // give 0.5, 0.5 and 0.2.
    gl->scale(diameter * 0.5f, diameter * 0.5f, size[axle] * 0.5f);
    _shadowWheel->draw();
    gl->popMatrix();
    return true;
}

// ---- set-up and kinematic mode ----

void BPPathPipeCar::setupOnGLThread() {
    const std::string &path = getModelPath();
    bool readable = !path.empty() && CFileUtil::IsExistFile(path.c_str());
    if (readable) {
        BPModelBody::setupOnGLThread();
        // A file that exists but does not read as a model leaves the car
        // without a body: it goes as a missing file does.
        readable = getModel() != nullptr;
    }
    if (!readable) {
        if (GLES2World *world = getWorld()) {
            world->removeNode(this);
        }
        return;
    }
    // Needs the base set-up done first, since it reads the model's bounds and adds to the body's
    // collision shape.
    setupWheels();
    // Saved here because setKinematic(false) overwrites both from the iterator. The rotation is
    // put back on or off the path, the position just off it.
    GLKQuaternion rotation = getRotation();
    const GLKVector3 position = getPosition();
    BPPathPipeIterator *iterator = getIterator();
    const bool onPath = iterator != nullptr && iterator->getPathPipe() != nullptr;
    setKinematic(onPath);
    setRotation(rotation);
    // Off a path the car stays where it was put: a fresh iterator's cached
    // place is the origin.
    if (!onPath) {
        setPosition(position.x, position.y, position.z);
    }
}

void BPPathPipeCar::setKinematic(bool on) {
    BPModelBody::setKinematic(on);
    // Leaving the path puts the body at the iterator's cached place, even if it was not kinematic
    // before. Callers that want it elsewhere must set position and rotation after this call.
    if (!on && _iterator) {
        setPosition(_iterator->getCachedPosition());
        setRotation(_iterator->getCachedRotation());
    }
}
