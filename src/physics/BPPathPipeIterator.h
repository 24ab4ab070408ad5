// A cursor at a time on one path pipe: the position, frame and orientation
// there, a cache of the world position and orientation after each change, and
// moves along the pipe by a distance. A move that would pass an end of the
// pipe reports the part beyond it and leaves the cursor where it was, so that
// a subclass can go on along the next pipe.
#pragma once

#include "platform/GLKMath.h"

#include <cstdint>

class BPPathPipe;

class BPPathPipeIterator {
public:
    BPPathPipeIterator();
    // Takes the other's pipe, time, direction and caches (not its user data);
    // a null other gives the default cursor.
    explicit BPPathPipeIterator(const BPPathPipeIterator *other);
    BPPathPipeIterator(const BPPathPipeIterator &other) : BPPathPipeIterator(&other) {}
    // On a live pipe: the cursor at the time, reversed.
    BPPathPipeIterator(BPPathPipe *pipe, float time);
    virtual ~BPPathPipeIterator();

    BPPathPipeIterator &operator=(const BPPathPipeIterator &other) {
        assign(&other);
        return *this;
    }

    // A pipe is set and still live: the very pipe that was set, not another
    // made since at its address.
    virtual bool isValid() const;
    // A pipe was set and has been deleted since.
    bool isPathPipeGone() const;
    virtual void assign(const BPPathPipeIterator *other);
    // The pipe while it is live, else null.
    virtual BPPathPipe *getPathPipe() const;
    virtual float getTime() const { return _time; }
    virtual bool isReverse() const { return _reverse != 0; }
    // The time is clamped to 0..the pipe's end time; false (and a cleared
    // cursor) for a null or dead pipe.
    virtual bool setPathPipe(BPPathPipe *pipe, bool reverse, float time);
    virtual GLKVector3 getWorldPosition() const;
    virtual GLKVector3 getPosition() const;
    virtual GLKVector3 getNormal() const;
    // Reversed cursors turn binormal and tangent half a turn about the normal.
    virtual GLKVector3 getBinormal() const;
    virtual GLKVector3 getTangent() const;
    virtual GLKQuaternion getQuaternion() const;
    // Moves toward the pipe's end for a positive distance. False when the
    // cursor is not valid, the distance is 0 or the end would be passed; then
    // *outDistance (when written) is the part of the move beyond the end.
    virtual bool move(float *outDistance, float distance);
    virtual GLKVector3 getCachedPosition() const { return _cached_position; }
    virtual GLKQuaternion getCachedRotation() const { return _cached_rotation; }
    virtual void *getUserData() const { return _user_data; }
    virtual void setUserData(void *data) { _user_data = data; }

private:
    // The other's pipe while it is live, else none.
    void takePathPipeOf(const BPPathPipeIterator *other);
    void refreshCaches();
    GLKVector3 turnedAboutNormal(GLKVector3 v) const;

    BPPathPipe *_path_pipe = nullptr;
    int64_t _path_pipe_id = 0;
    float _time = 0.0f;
    uint8_t _reverse = 0;
    GLKVector3 _cached_position = {{0.0f, 0.0f, 0.0f}};
    GLKQuaternion _cached_rotation = GLKQuaternionIdentity;
    void *_user_data = nullptr;
};
