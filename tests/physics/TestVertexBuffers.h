// Small named vertex buffers for the physics drawing tests, built range by
// range and uploaded on the test's GL thread, with kept vertex memory.
#pragma once

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"

#include <string>
#include <vector>

struct TestRange {
    const char *name;
    int mode;
    std::vector<GLKVector3> points;
    GLKVector3 normal = {{0.0f, 0.0f, 1.0f}};
};

inline CGLESVertexBuffer *makeTestBuffer(const std::string &name, const std::vector<TestRange> &ranges,
                                         bool modifiable) {
    CGLESVertexBuffer *buffer =
        CGLESVertexBufferManager::CreateVertexBuffer(name, CGLESVertexBuffer::FORMAT_CODE, true, modifiable ? 1 : 0);
    if (buffer == nullptr) {
        return nullptr;
    }
    for (const TestRange &range : ranges) {
        buffer->beginRange(range.name, range.mode);
        buffer->setNormal(range.normal);
        for (GLKVector3 p : range.points) {
            buffer->addVertex(p);
        }
        buffer->endRange();
    }
    CGLESVertexBufferManager::GenerateVBO(buffer);
    return buffer;
}

inline std::vector<GLKVector3> points(std::initializer_list<GLKVector3> list) { return list; }
