/*
 * Keeps a cursor on a pipe as a pointer, the pipe's object id, a time and a direction. Queries
 * check that the pipe is still live, fall back to a zero vector or the identity rotation when it
 * is not, and otherwise ask the pipe at the stored time. Setting a pipe and a successful move both
 * end by refreshing the cached world position and rotation, so the caches show the state at the
 * last change rather than the pipe's present pose.
 */
#include "physics/BPPathPipeIterator.h"

#include "physics/BPPathPipe.h"

#include <algorithm>
#include <cmath>

namespace {

// Half a turn: the quaternion (axis, cos(pi/2)).
GLKQuaternion halfTurnAbout(GLKVector3 axis) {
    // The axis goes in unscaled because sin(pi/2) is 1, so it must be a unit vector.
    return GLKQuaternionMake(axis.x, axis.y, axis.z, std::cos(static_cast<float>(M_PI) * 0.5f));
}

} // namespace

BPPathPipeIterator::BPPathPipeIterator() = default;

BPPathPipeIterator::BPPathPipeIterator(const BPPathPipeIterator *other) {
    if (other == nullptr) return;
    takePathPipeOf(other);
    _time = other->getTime();
    _reverse = other->isReverse() ? 1 : 0;
    _cached_position = other->getCachedPosition();
    _cached_rotation = other->getCachedRotation();
}

BPPathPipeIterator::BPPathPipeIterator(BPPathPipe *pipe, float time) {
    if (GLES2Object::isLiveObject(pipe)) {
        setPathPipe(pipe, true, time);
    }
}

BPPathPipeIterator::~BPPathPipeIterator() = default;

bool BPPathPipeIterator::isValid() const {
    return _path_pipe != nullptr && GLES2Object::isLiveObject(_path_pipe, _path_pipe_id);
}

bool BPPathPipeIterator::isPathPipeGone() const {
    return _path_pipe != nullptr && !GLES2Object::isLiveObject(_path_pipe, _path_pipe_id);
}

void BPPathPipeIterator::takePathPipeOf(const BPPathPipeIterator *other) {
    // getPathPipe gives null for a dead pipe, so the id below is read from a live object only.
    _path_pipe = other->getPathPipe();
    _path_pipe_id = _path_pipe != nullptr ? _path_pipe->getObjectId() : 0;
}

void BPPathPipeIterator::assign(const BPPathPipeIterator *other) {
    if (other == nullptr || other == this) return;
    takePathPipeOf(other);
    _time = other->getTime();
    _reverse = other->isReverse() ? 1 : 0;
    _cached_position = other->getCachedPosition();
    _cached_rotation = other->getCachedRotation();
}

BPPathPipe *BPPathPipeIterator::getPathPipe() const { return isValid() ? _path_pipe : nullptr; }

bool BPPathPipeIterator::setPathPipe(BPPathPipe *pipe, bool reverse, float time) {
    if (pipe == nullptr || !GLES2Object::isLiveObject(pipe)) {
        _path_pipe = nullptr;
        _path_pipe_id = 0;
        _time = 0.0f;
        _reverse = 0;
        return false;
    }
    _path_pipe = pipe;
    _path_pipe_id = pipe->getObjectId();
    float t = std::max(0.0f, time);
    const float end = pipe->getEndTime();
    if (t > end) t = end;
    _time = t;
    _reverse = reverse ? 1 : 0;
    // The caches are computed from the time and direction, so this comes after both are stored.
    refreshCaches();
    return true;
}

void BPPathPipeIterator::refreshCaches() {
    _cached_position = getWorldPosition();
    _cached_rotation = getQuaternion();
}

GLKVector3 BPPathPipeIterator::getWorldPosition() const {
    return isValid() ? _path_pipe->getWorldTimePosition(_time) : GLKVector3Make(0.0f, 0.0f, 0.0f);
}

GLKVector3 BPPathPipeIterator::getPosition() const {
    return isValid() ? _path_pipe->getTimePosition(_time) : GLKVector3Make(0.0f, 0.0f, 0.0f);
}

GLKVector3 BPPathPipeIterator::getNormal() const {
    return isValid() ? _path_pipe->getTimeNormal(_time) : GLKVector3Make(0.0f, 0.0f, 0.0f);
}

// Uses the pipe without a check, so callers must test isValid first.
GLKVector3 BPPathPipeIterator::turnedAboutNormal(GLKVector3 v) const {
    if (_reverse == 0) return v;
    return GLKQuaternionRotateVector3(halfTurnAbout(_path_pipe->getTimeNormal(_time)), v);
}

GLKVector3 BPPathPipeIterator::getBinormal() const {
    return isValid() ? turnedAboutNormal(_path_pipe->getTimeBinormal(_time)) : GLKVector3Make(0.0f, 0.0f, 0.0f);
}

GLKVector3 BPPathPipeIterator::getTangent() const {
    return isValid() ? turnedAboutNormal(_path_pipe->getTimeTangent(_time)) : GLKVector3Make(0.0f, 0.0f, 0.0f);
}

GLKQuaternion BPPathPipeIterator::getQuaternion() const {
    if (!isValid()) return GLKQuaternionIdentity;
    GLKQuaternion local = _path_pipe->getTimeQuaternion(_time);
    // Multiplied on the right, the half turn acts in the path's own frame, before the path and
    // pipe rotations.
    if (_reverse != 0) local = GLKQuaternionMultiply(local, halfTurnAbout(GLKVector3Make(0.0f, 1.0f, 0.0f)));
    return GLKQuaternionMultiply(_path_pipe->getRotation(), local);
}

bool BPPathPipeIterator::move(float *outDistance, float distance) {
    if (!isValid()) return false;
    if (outDistance != nullptr) *outDistance = 0.0f;
    if (distance == 0.0f) return false;
    const float length = _path_pipe->getPathLength();
    const float done = _path_pipe->getTimeLength(_time);
    // The sign of the distance picks the end, whatever the reverse flag says. With length 10 and 7
    // done, a move of +2 has 3 left and succeeds, +5 reports 2 beyond the end and -9 reports -2.
    const float left = distance > 0.0f ? length - done : done;
    // Strictly greater: a move landing exactly on the end also returns false, with 0 left over and
    // the cursor unmoved.
    if (left > std::fabs(distance)) {
        _time = _path_pipe->getTimeAfterDistance(_time, distance);
        if (outDistance != nullptr) *outDistance = distance;
        refreshCaches();
        return true;
    }
    if (outDistance != nullptr) *outDistance = distance - (distance > 0.0f ? left : -left);
    return false;
}
