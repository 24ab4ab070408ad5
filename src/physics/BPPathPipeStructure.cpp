/*
 * Builds a vertex buffer under a name unique to the structure by walking pairs of pipe times and
 * letting the subclass add triangles for each pair. The pipe is not owned: it is checked for being
 * live before use, and the update turns its death into the structure's own removal. The time pairs
 * are worked out once and then reused.
 */
#include "physics/BPPathPipeStructure.h"

#include "physics/BPPathPipe.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "scene/GLES2World.h"

#include <string>

BPPathPipeStructure::BPPathPipeStructure(BPPathPipe *pipe) : _path_pipe(pipe) {
    std::string name;
    GLES2Object::makeUniqueName("BPPathPipeStructure", name);
    assignVertexBufferName(name);
}

BPPathPipeStructure::~BPPathPipeStructure() {
    if (getVertexBufferName() != nullptr) {
        releaseVertexBuffer();
        assignVertexBufferName(std::string());
    }
}

BPPathPipe *BPPathPipeStructure::getPathPipe() {
    if (_path_pipe != nullptr && !GLES2Object::isLiveObject(_path_pipe)) _path_pipe = nullptr;
    return _path_pipe;
}

void BPPathPipeStructure::getStructureTimes(std::vector<float> &out) {
    out.clear();
    if (_structure_times) {
        out = *_structure_times;
        return;
    }
    BPPathPipe *pipe = getPathPipe();
    // With no live pipe the list stays empty and nothing is stored, so a later call works the
    // times out afresh.
    if (pipe == nullptr) return;
    out = {0.0f, pipe->getEndTime()};
    _structure_times = std::make_unique<std::vector<float>>(out);
    CMISC_REPORT_IF(_structure_times->size() % 2 != 0, "structure times are start and end pairs");
}

void BPPathPipeStructure::buildStructureGeometry() {
    BPPathPipe *pipe = getPathPipe();
    if (pipe == nullptr) return;
    std::vector<float> times;
    getStructureTimes(times);
    const char *name = getVertexBufferName();
    // An existing buffer of this name is kept as it is; a repeated call then only refreshes the
    // end time and length below.
    if (!times.empty() && name != nullptr && CGLESVertexBufferManager::FindVertexBuffer(name) == nullptr) {
        CGLESVertexBuffer *buffer =
            CGLESVertexBufferManager::CreateVertexBuffer(name, CGLESVertexBuffer::FORMAT_CODE, false, false);
        if (buffer != nullptr && buffer->beginNamedRange("pathpipe_structure", GL_TRIANGLES)) {
            // An unpaired last time is skipped: 0, 4, 6, 9 gives the intervals 0 to 4 and 6 to 9.
            for (size_t i = 0; i + 1 < times.size(); i += 2) {
                addStructureVertices(buffer, times[i], times[i + 1]);
            }
            buffer->endNamedRange();
            CGLESVertexBufferManager::SetupVertexBuffer(name);
        }
    }
    _pipe_end_time = pipe->getEndTime();
    _pipe_length = pipe->getPathLength();
}

void BPPathPipeStructure::setupOnGLThread() { buildStructureGeometry(); }

void BPPathPipeStructure::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    GLES2Node::drawGL(renderer, parentMatrix);
}

void BPPathPipeStructure::update(GLES2Renderer *renderer, float timeStep) {
    BPRigidBody::update(renderer, timeStep);
    // The member is read directly because getPathPipe would clear a dead pointer and hide the loss
    // from this check.
    if (_path_pipe == nullptr || GLES2Object::isLiveObject(_path_pipe)) return;
    _path_pipe = nullptr;
    GLES2World *world = getWorld();
    if (world != nullptr) {
        world->removeNode(this);
    } else {
        // Valid only for a structure made with new.
        delete this;
    }
}
