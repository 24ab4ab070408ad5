/*
 * Keeps the records and body pointers of a joint, builds its library constraint through the
 * subclass, and plays timed motor commands on it. Set-up runs in a fixed order: node, library
 * constraint, then motor. After that, update advances the node's clock and moves the head command
 * through start, run, end and hold, with the command lock guarding the queue. Bodies are held as
 * pointer and id pairs and checked for liveness before use, since they can die before the joint.
 * The registry is entered in the constructor and left in the destructor.
 */
#include "physics/BPConstraint.h"

#include "physics/BPObject.h"

#include "core/CLiveRegistry.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "geometry/CGLESSphere.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <mutex>

namespace {

// Times and durations nearer to zero than this count as zero, which is how a command's unset start
// and end are recognised.
constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kPi = 3.14159265358979f;
constexpr float kEighthPi = 0.39269909f;
constexpr float kSpringStiffness = 39.478f;
const char *const kDebugSphereName = "BPConstraint_sphere";

using LiveConstraints = CLiveRegistry<BPConstraint>;

// Writes as many floats as the list holds without a bounds check, so the target must have room for
// them all.
void setFloats(float *target, std::initializer_list<float> values) {
    for (float value : values) {
        *target++ = value;
    }
}

// Identity rotations of frame A and frame B (floats 8-11 and 12-15).
void setIdentityFrames(BPConstraintFrameParam &frame) {
    // A quaternion's w comes last, so setting w alone in a zeroed record gives (0, 0, 0, 1), no
    // rotation.
    frame.values[11] = 1.0f;
    frame.values[15] = 1.0f;
}

btVector3 originOf(const btTransform &transform) { return transform.getOrigin(); }

} // namespace

BPConstraint::BPConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                           const BPConstraintLimitParam &limit)
    : BPNode(0, GLKVector3Make(0.0f, 0.0f, 0.0f), GLKQuaternionIdentity, 1.0f), _bodyA(bodyA), _bodyB(bodyB),
      _frame(frame), _limit(limit) {
    // A missing body is reported but the joint is still constructed; its id stays 0 and its getter
    // returns null.
    CMISC_REPORT_IF(bodyA == nullptr || bodyB == nullptr, "a joint without one of its bodies");
    // The ids are taken while the bodies are known to exist. The getters compare them later, so
    // another object made at a dead body's address is not mistaken for it.
    _bodyAId = bodyA != nullptr ? bodyA->getObjectId() : 0;
    _bodyBId = bodyB != nullptr ? bodyB->getObjectId() : 0;
    registerConstraint(this);
}

BPConstraint::~BPConstraint() {
    // Leaves the registry first, so listConstraints no longer hands out this joint once its
    // members start to go.
    unregisterConstraint(this);
    lockCommands();
    _motorCommands.clear();
    unlockCommands();
}

// ---- records ----

void BPConstraint::initFrameParam(BPConstraintFrameParam &frame, int32_t type) {
    // Cleared first, so slots that a type does not set are zero rather than left over from earlier
    // use.
    frame = BPConstraintFrameParam();
    switch (type) {
    case 1:
    // One unit x axis for each body, in floats 8-10 and 11-13.
    case 2: setFloats(&frame.values[8], {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}); break;
    case 4:
    case 5:
    case 6: setIdentityFrames(frame); break;
    default: break;
    }
}

void BPConstraint::initLimitParam(BPConstraintLimitParam &limit, int32_t type) {
    limit = BPConstraintLimitParam();
    float *v = limit.values;
    switch (type) {
    case 0: v[0] = 100.0f; break;
    case 1:
    case 2: setFloats(v, {-kPi, kPi, 0.9f, 100.0f}); break;
    case 3: setFloats(v, {2.0f * kPi, 2.0f * kPi, 0.0f, 0.9f, 0.3f, 1.0f, 100.0f}); break;
    case 4:
        // Read by newGeneric6Dof as upper linear limits (0, 1, 0) and lower ones (0, -1, 0): the
        // joint can slide one unit either way along y and is locked along x and z.
        setFloats(v, {kSpringStiffness * 100.0f, 0.0f, 1.0f, 0.0f, 0.0f, -1.0f, 0.0f});
        // Fills slots 7-13, the end of the record. The angular limits are a span of 22.5 degrees
        // either way about each axis.
        setFloats(&v[7], {kEighthPi, kEighthPi, kEighthPi, -kEighthPi, -kEighthPi, -kEighthPi, 100.0f});
        break;
    case 5:
        // Linear travel is one unit either way along x. The angular slots stay zero, and equal
        // upper and lower limits lock an axis, so no turning is allowed.
        setFloats(v, {kSpringStiffness, 1.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f});
        v[13] = 100.0f;
        break;
    case 6:
        // Slots 1-6 stay zero, which locks all three linear axes and leaves only the angular span
        // below.
        v[0] = kSpringStiffness;
        setFloats(&v[7], {kEighthPi, kEighthPi, kEighthPi, -kEighthPi, -kEighthPi, -kEighthPi, 100.0f});
        break;
    default: break;
    }
}

// Resets only the fields named here. An existing library constraint, the motor flag and the queued
// commands are left as they are.
void BPConstraint::resetParameters() {
    _targetRotation = GLKQuaternionIdentity;
    _debugSphereRadius = 0.0f;
    _debugSphereColor = GLKVector3Make(1.0f, 1.0f, 1.0f);
    _bodyA = nullptr;
    _bodyB = nullptr;
    _bodyAId = 0;
    _bodyBId = 0;
    _frame = BPConstraintFrameParam();
    setIdentityFrames(_frame);
    initLimitParam(_limit, 6);
}

void BPConstraint::setDebugSphereColor(float red, float green, float blue) {
    _debugSphereColor = GLKVector3Make(red, green, blue);
}

// ---- bodies and the library constraint ----

BPNode *BPConstraint::getBodyA() const {
    // The liveness test uses the pointer together with the id saved at construction, so a body
    // that has died reads as null.
    return _bodyA != nullptr && GLES2Object::isLiveObject(_bodyA, _bodyAId) ? _bodyA : nullptr;
}

BPNode *BPConstraint::getBodyB() const {
    return _bodyB != nullptr && GLES2Object::isLiveObject(_bodyB, _bodyBId) ? _bodyB : nullptr;
}

btRigidBody *BPConstraint::getRigidBody(const BPNode *node) {
    // Liveness is tested before the node is dereferenced, so a stale pointer ends here.
    if (node == nullptr || !GLES2Object::isLiveObject(node)) {
        return nullptr;
    }
    BPObject *object = node->getBPObject();
    // upcast gives null for a collision object that is not a rigid body, such as a ghost object.
    return object != nullptr ? btRigidBody::upcast(object->getCollisionObject()) : nullptr;
}

btTypedConstraint *BPConstraint::getTypedConstraint() const {
    BPObject *object = getBPObject();
    return object != nullptr ? object->getConstraint() : nullptr;
}

void BPConstraint::setTypedConstraint(btTypedConstraint *constraint) {
    if (constraint == nullptr) {
        setBPObject(nullptr);
        return;
    }
    setCollisionEnabled(true);
    setBPObject(new BPObject(this, constraint, true));
}

// Goes through the getters rather than the raw pointers, so a body that died before set-up reaches
// createConstraint as null.
void BPConstraint::createConstraintFromRecords() { createConstraint(getBodyA(), getBodyB(), _frame, _limit); }

void BPConstraint::setupJoint() {
    // The qualified name is needed: a joint class overrides setupOnGLThread to call setupJoint, so
    // a virtual call here would recurse without end.
    BPConstraint::setupOnGLThread();
    createConstraintFromRecords();
    finishSetup();
}

void BPConstraint::finishSetup() {
    // setMotorEnabled may have run when there was no library constraint to switch. This virtual
    // call comes after creation so that a subclass can now pass the motor on. It also replaces any
    // target set earlier.
    if (isMotorEnabled()) {
        setMotorTarget(GLKQuaternionIdentity, 1.0f);
    }
}

btVector3 BPConstraint::vectorFrom(const float *values) { return btVector3(values[0], values[1], values[2]); }

btTransform BPConstraint::frameFrom(const float *pivot, const float *rotation) {
    btTransform frame;
    frame.setIdentity();
    frame.setOrigin(vectorFrom(pivot));
    // An all-zero quaternion would divide by zero in setRotation. Skipping it loses nothing,
    // because (0, 0, 0, w) means no rotation anyway.
    if (btVector3(rotation[0], rotation[1], rotation[2]).length() > 0.0f) {
        frame.setRotation(btQuaternion(rotation[0], rotation[1], rotation[2], rotation[3]));
    }
    return frame;
}

btGeneric6DofConstraint *BPConstraint::newGeneric6Dof(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                                                      const BPConstraintLimitParam &limit, bool withSprings) {
    btRigidBody *rigidB = getRigidBody(bodyB);
    // Body B is required because both library forms take it by reference; body A may be missing.
    CMISC_FAIL_IF_MSG(rigidB == nullptr, "a six-axis joint needs a rigid second body", nullptr);
    btRigidBody *rigidA = getRigidBody(bodyA);
    const float *f = frame.values;
    // Pivot B is in floats 3-5 and its quaternion in 12-15; body A uses 0-2 and 8-11.
    btTransform frameB = frameFrom(&f[3], &f[12]);
    btGeneric6DofConstraint *constraint = nullptr;
    if (withSprings) {
        // Without a rigid body A the library ties body B to its fixed body, anchored where frame B
        // stands in the world at this moment.
        constraint = rigidA != nullptr
                         ? new btGeneric6DofSpringConstraint(*rigidA, *rigidB, frameFrom(&f[0], &f[8]), frameB, false)
                         : new btGeneric6DofSpringConstraint(*rigidB, frameB, false);
    } else {
        constraint = rigidA != nullptr
                         ? new btGeneric6DofConstraint(*rigidA, *rigidB, frameFrom(&f[0], &f[8]), frameB, false)
                         : new btGeneric6DofConstraint(*rigidB, frameB, false);
    }
    // Slots 0 and 13 are not used here. In the library an axis with equal limits is locked, and
    // one whose lower limit exceeds its upper limit is free.
    const float *l = limit.values;
    constraint->setLinearUpperLimit(vectorFrom(&l[1]));
    constraint->setLinearLowerLimit(vectorFrom(&l[4]));
    constraint->setAngularUpperLimit(vectorFrom(&l[7]));
    constraint->setAngularLowerLimit(vectorFrom(&l[10]));
    return constraint;
}

bool BPConstraint::areBodiesReady() const {
    // The joint, then each body, must be in a world; a body that has died counts as not ready
    // because its getter gives null.
    if (getWorld() == nullptr) {
        return false;
    }
    for (const BPNode *body : {getBodyA(), getBodyB()}) {
        if (body == nullptr || body->getWorld() == nullptr) {
            return false;
        }
        BPObject *object = body->getBPObject();
        if (object == nullptr || object->getCollisionObject() == nullptr) {
            return false;
        }
    }
    return true;
}

void BPConstraint::activateBodies(bool flag) {
    btTypedConstraint *constraint = getTypedConstraint();
    if (constraint == nullptr) {
        return;
    }
    for (btRigidBody *body : {&constraint->getRigidBodyA(), &constraint->getRigidBodyB()}) {
        if (flag) {
            // The forced form also wakes static and kinematic bodies, which activate would
            // otherwise skip.
            body->activate(true);
        } else {
            // Only asks for sleep: the library decides when the body's island may rest, and a body
            // with deactivation disabled keeps its state.
            body->setActivationState(WANTS_DEACTIVATION);
        }
    }
}

void BPConstraint::setBreakingImpulseThreshold(float threshold) {
    btTypedConstraint *constraint = getTypedConstraint();
    if (constraint != nullptr) {
        constraint->setBreakingImpulseThreshold(threshold);
    }
}

// ---- node ----

void BPConstraint::setupOnGLThread() { BPNode::setupOnGLThread(); }

void BPConstraint::update(GLES2Renderer * /*renderer*/, float timeStep) {
    // The clock moves before the commands are played, so they are timed by accumulated steps and
    // stand still while update is not called.
    addElapsedTime((double)timeStep);
    processMotorCommands(getElapsedTime());
    GLES2Node::purgeRemovedAttachments();
}

GLKVector3 BPConstraint::getPosition() const {
    btTypedConstraint *constraint = getTypedConstraint();
    if (constraint == nullptr || getWorld() == nullptr) {
        return GLKVector3Make(0.0f, 0.0f, 0.0f);
    }
    // Body B's side of the constraint. A one-body constraint may hold body B's
    // body on the library's A side, the other side being the fixed body.
    btRigidBody *nodeBody = getRigidBody(getBodyB());
    // True only when body B's rigid body is on side A and not also on side B. Without a rigid body
    // for B, side B is used.
    bool sideA =
        nodeBody != nullptr && &constraint->getRigidBodyA() == nodeBody && &constraint->getRigidBodyB() != nodeBody;
    const btRigidBody &body = sideA ? constraint->getRigidBodyA() : constraint->getRigidBodyB();
    btVector3 pivot(0.0f, 0.0f, 0.0f);
    switch (constraint->getConstraintType()) {
    case POINT2POINT_CONSTRAINT_TYPE: {
        auto *c = static_cast<btPoint2PointConstraint *>(constraint);
        pivot = sideA ? c->getPivotInA() : c->getPivotInB();
        break;
    }
    case HINGE_CONSTRAINT_TYPE: {
        auto *c = static_cast<btHingeConstraint *>(constraint);
        pivot = originOf(sideA ? c->getAFrame() : c->getBFrame());
        break;
    }
    case CONETWIST_CONSTRAINT_TYPE: {
        auto *c = static_cast<btConeTwistConstraint *>(constraint);
        pivot = originOf(sideA ? c->getAFrame() : c->getBFrame());
        break;
    }
    case D6_CONSTRAINT_TYPE:
    case D6_SPRING_CONSTRAINT_TYPE: {
        auto *c = static_cast<btGeneric6DofConstraint *>(constraint);
        pivot = originOf(sideA ? c->getFrameOffsetA() : c->getFrameOffsetB());
        break;
    }
    case D6_SPRING_2_CONSTRAINT_TYPE: {
        auto *c = static_cast<btGeneric6DofSpring2Constraint *>(constraint);
        pivot = originOf(sideA ? c->getFrameOffsetA() : c->getFrameOffsetB());
        break;
    }
    default: CMISC_FAIL_MSG("a joint of an unexpected type has no pivot", GLKVector3Make(0.0f, 0.0f, 0.0f));
    }
    // The pivot is in the chosen body's own space, so the body's transform carries it into the
    // world.
    btVector3 p = body.getWorldTransform() * pivot;
    return GLKVector3Make(p.x(), p.y(), p.z());
}

bool BPConstraint::getWorldBoundingSphere(GLKVector3 *centre, float *radius, const GLKMatrix4 *parent) const {
    // A local receives the radius because the caller's pointer may be null. If the node gives 0
    // and the debug radius is 2, the caller gets 2.
    float found = 0.0f;
    bool result = GLES2Node::getWorldBoundingSphere(centre, &found, parent);
    if (found == 0.0f) {
        found = _debugSphereRadius > 0.0f ? _debugSphereRadius : 0.001f;
    }
    if (radius != nullptr) {
        *radius = found;
    }
    return result;
}

// ---- drawing ----

void BPConstraint::drawGL(GLES2Renderer * /*renderer*/, GLKMatrix4 /*parentMatrix*/) {
    // Written as a negation so that a NaN radius is refused along with zero and negative ones.
    if (!(_debugSphereRadius > 0.0f)) {
        return;
    }
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) {
        return;
    }
    // The early returns all come before this call, which keeps beginDraw and endDraw paired.
    beginDraw();
    if (getTypedConstraint() != nullptr) {
        gl->pushMatrix();
        drawDebugSphere();
        gl->popMatrix();
    }
    endDraw();
}

void BPConstraint::drawDebugSphere() {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || getTypedConstraint() == nullptr) {
        return;
    }
    // The shared sphere is looked up by name only when the remembered one is
    // gone; it is remembered with its liveness number, so a new geometry made
    // at its address is not taken for it.
    static CGLESSphere *s_sphere = nullptr;
    static int64_t s_sphereId = -1;
    if (s_sphere == nullptr || !CGLESGeometry::isLiveGeometry(s_sphere, s_sphereId)) {
        s_sphere = nullptr;
        CGLESGeometry *found = CGLESGeometry::findNameGeometry(kDebugSphereName);
        if (found != nullptr) {
            s_sphere = dynamic_cast<CGLESSphere *>(found);
            // On a name clash the pointer stays null, so the next draw looks the name up again.
            CMISC_FAIL_IF_MSG(s_sphere == nullptr, "the debug sphere's name belongs to another kind of mesh");
        } else {
            s_sphere = new CGLESSphere(kDebugSphereName, 4, false, 1.0f, 0.0f, GLKVector2Make(1.0f, 1.0f));
        }
        s_sphereId = CGLESGeometry::getLiveGeometryId(s_sphere);
    }
    GLKVector3 p = getPosition();
    gl->pushMatrix();
    gl->glColor4f(_debugSphereColor.x, _debugSphereColor.y, _debugSphereColor.z, 1.0f);
    // Moved before scaled, so the radius enlarges the sphere without stretching its position. One
    // mesh serves joints of different radii and colours this way.
    gl->translate(p.x, p.y, p.z);
    gl->scale(_debugSphereRadius, _debugSphereRadius, _debugSphereRadius);
    s_sphere->draw();
    gl->popMatrix();
}

// ---- motor ----

void BPConstraint::setMotorEnabled(bool flag) {
    _motorEnabled = flag;
    if (!flag) {
        // A motor switched on again later starts from the identity, not from the last target.
        _targetRotation = GLKQuaternionIdentity;
    }
}

// The base class only records the target; a subclass overrides this to move the library motor.
void BPConstraint::setMotorTarget(GLKQuaternion rotation, float /*parameter*/) { setTargetRotation(rotation); }

// ---- motor commands ----

void BPConstraint::lockCommands() { _commandLock.lock(); }

void BPConstraint::unlockCommands() { _commandLock.unlock(); }

void BPConstraint::addMotorCommand(bool clear, const BPConstraintMotorCommand &command) {
    // Works on a copy with its progress wiped, so a caller can queue the same command repeatedly
    // and each copy plays from its start.
    BPConstraintMotorCommand queued = command;
    queued.startRotation = GLKQuaternionIdentity;
    queued.startTime = 0.0;
    queued.endTime = 0.0;
    lockCommands();
    if (clear) {
        _motorCommands.clear();
    }
    _motorCommands.push_back(queued);
    unlockCommands();
}

// The velocity is left at zero, so a velocity command queued through here stops body B's linear
// motion when its duration is over.
void BPConstraint::addRotationCommand(int32_t kind, bool clear, GLKQuaternion rotation, float duration, float holdTime,
                                      float parameter) {
    BPConstraintMotorCommand command;
    command.kind = kind;
    command.targetRotation = rotation;
    command.targetRotationCopy = rotation;
    command.duration = duration;
    command.holdTime = holdTime;
    command.motorParameter = parameter;
    addMotorCommand(clear, command);
}

void BPConstraint::addAxisAngleCommand(int32_t kind, bool clear, GLKVector3 axis, float angle, float duration,
                                       float holdTime, float parameter) {
    // A quaternion holds half the angle, and the axis must have unit length. A turn of pi about y
    // gives s = 1 and the rotation (0, 1, 0, 0).
    float s = std::sin(angle * 0.5f);
    GLKQuaternion rotation = GLKQuaternionMake(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
    addRotationCommand(kind, clear, rotation, duration, holdTime, parameter);
}

void BPConstraint::clearMotorCommands() {
    lockCommands();
    _motorCommands.clear();
    unlockCommands();
}

bool BPConstraint::hasMotorCommands() const { return getMotorCommandCount() != 0; }

size_t BPConstraint::getMotorCommandCount() const {
    std::lock_guard<CPthreadMutex> guard(_commandLock);
    return _motorCommands.size();
}

// Each call takes the head command through at most one phase. With steps of 0.5, a duration of 1
// and no hold, a rotation started at 0.5 is halfway at 1.0, ends at 1.5 and is removed at 2.0; the
// next one starts at 2.5. The lock is held while the motor setters run, so their overrides must
// not change the queue.
void BPConstraint::processMotorCommands(double now) {
    lockCommands();
    if (_motorCommands.empty()) {
        unlockCommands();
        return;
    }
    // A reference, not a copy, so the times written below stay with the queued command between
    // calls.
    BPConstraintMotorCommand &command = _motorCommands.front();
    if (std::fabs(command.startTime) < kEpsilon) {
        command.startTime = now;
        // Taken when the command starts rather than when it is queued, so a rotation sets out from
        // wherever the commands before it left the target.
        command.startRotation = getTargetRotation();
        if (command.kind == kRotateCommand) {
            setMotorEnabled(true);
        } else if (command.kind == kMotorOffCommand && isMotorEnabled()) {
            setMotorEnabled(false);
        }
    } else if (std::fabs(command.endTime) < kEpsilon) {
        double t = now - command.startTime;
        // A zero or negative duration fails this test, so such a command ends on the first call
        // after its start.
        if ((double)command.duration > t) {
            if (command.kind == kRotateCommand && std::fabs(command.duration) > kEpsilon) {
                // With a start at 1.0 and a duration of 2, a call at 1.5 gives 0.5 / 2 = 0.25 of
                // the way.
                float fraction = std::min((float)(t / (double)command.duration), 1.0f);
                setMotorTarget(GLKQuaternionSlerp(command.startRotation, command.targetRotation, fraction),
                               command.motorParameter);
            }
        } else {
            // A finished command stays at the head from here on, and its hold time is counted from
            // this moment.
            command.endTime = now;
            if (command.kind == kVelocityCommand) {
                // Body B's own body: the far side of a one-body constraint is
                // the library's shared fixed body.
                btRigidBody *body = getRigidBody(getBodyB());
                if (body != nullptr && getTypedConstraint() != nullptr) {
                    body->setLinearVelocity(btVector3(command.velocity[0], command.velocity[1], command.velocity[2]));
                    // A sleeping body is not moved by the library, so it is woken for the new
                    // velocity to take effect.
                    body->activate(true);
                }
            } else if (command.kind == kRotateCommand) {
                // The blended steps stop short of the end, so the exact target is sent once here.
                setMotorTarget(command.targetRotation, command.motorParameter);
            }
        }
    } else if (!(std::fabs(command.holdTime) > kEpsilon) || now - command.endTime > (double)command.holdTime) {
        // Removal ends the life of the command reference, so nothing may use it after this.
        _motorCommands.erase(_motorCommands.begin());
    }
    unlockCommands();
}

// ---- registry ----

bool BPConstraint::isLiveConstraint(const BPNode *node) {
    return node != nullptr && LiveConstraints::shared().contains(node);
}

bool BPConstraint::listConstraints(std::vector<BPConstraint *> &out, const BPNode *node) {
    // Earlier contents of the list are dropped even when nothing is found.
    out.clear();
    // The reader only compares the two body pointers, plain fields.
    LiveConstraints::shared().forEach([&](BPConstraint *constraint, int64_t) {
        // Compares the stored pointers without a liveness test, so a joint is still listed for a
        // body whose id is no longer live. A node that is both bodies gets the joint once.
        if (node == nullptr || constraint->_bodyA == node || constraint->_bodyB == node) {
            out.push_back(constraint);
        }
    });
    return !out.empty();
}

void BPConstraint::registerConstraint(BPConstraint *constraint) {
    if (constraint != nullptr) {
        // Entered under the node's object id as well as its address.
        LiveConstraints::shared().enter(constraint, constraint->getObjectId());
    }
}

void BPConstraint::unregisterConstraint(BPConstraint *constraint) { LiveConstraints::shared().remove(constraint); }
