// Shared pieces of the path pipe tests: straight paths along +x (open or
// looped) and the size of a named range of a buffer that is still being filled.
#pragma once

#include "core/CGLESVertexBuffer.h"
#include "geometry/CGLESLinePath.h"

#include <cstdint>
#include <string>

// A straight path from the origin along +x (normal +y, binormal +z).
inline CGLESLinePath *makeStraightPath(float length, float timeUnit = 1.0f) {
    return new CGLESLinePath(GLKVector3Make(0, 0, 0), GLKVector3Make(length, 0, 0), GLKVector3Make(1, 0, 0),
                             GLKVector3Make(0, 1, 0), GLKVector3Make(0, 0, 1), 0.0f, timeUnit);
}

// The same straight path taken as a closed loop.
class LoopLinePath : public CGLESLinePath {
public:
    LoopLinePath(float length, float timeUnit = 1.0f)
        : CGLESLinePath(GLKVector3Make(0, 0, 0), GLKVector3Make(length, 0, 0), GLKVector3Make(1, 0, 0),
                        GLKVector3Make(0, 1, 0), GLKVector3Make(0, 0, 1), 0.0f, timeUnit) {}
    bool isLoop() const override { return true; }
};

// Vertices in the named range; -1 when there is no such range.
inline int64_t rangeSize(const CGLESVertexBuffer &buffer, const std::string &name) {
    CGLESVertexBuffer::Range range;
    return buffer.getRange(name, &range) ? range.end - range.start : -1;
}

// A buffer that is never registered or uploaded: a place to count vertices.
inline CGLESVertexBuffer *makeScratchBuffer(const char *name) {
    return new CGLESVertexBuffer(name, CGLESVertexBuffer::FORMAT_CODE, false, 0);
}
