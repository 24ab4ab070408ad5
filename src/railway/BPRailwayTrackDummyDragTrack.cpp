/*
 * Draws a plain coloured preview of a track outline, as lines or as filled triangles, from a named
 * vertex buffer held by the buffer manager. The first drawOutline call only builds the buffer;
 * later calls apply a pending drag and then draw. updateOutlineVertices rewrites the positions in
 * place when the outline has changed, which relies on producing the points in the same order and
 * number as the set-up did. The buffer pointer is checked with the manager before use, since the
 * manager can drop the buffer.
 */
#include "railway/BPRailwayTrackDummyDragTrack.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "railway/BPRailwayTrackTube.h"

BPRailwayTrack::DummyDragTrack::DummyDragTrack(bool lineMode, GLKVector3 color) : _color(color), _line_mode(lineMode) {
    GLES2Object::makeUniqueName("DummyDragTrack_", _vertex_buffer_name);
}

BPRailwayTrack::DummyDragTrack::~DummyDragTrack() {
    if (!_vertex_buffer_name.empty()) {
        CGLESVertexBufferManager::ReleaseVertexBuffer(_vertex_buffer_name);
        _vertex_buffer_name.clear();
    }
    // The buffer belongs to the manager and was released by name, so the pointer is merely
    // forgotten.
    _buffer = nullptr;
}

void BPRailwayTrack::DummyDragTrack::setupOutlineBuffer() {
    if (_vertex_buffer_name.empty() || CGLESVertexBufferManager::FindVertexBuffer(_vertex_buffer_name) != nullptr) {
        return;
    }
    CGLESVertexBuffer *buffer =
        CGLESVertexBufferManager::CreateVertexBuffer(_vertex_buffer_name, CGLESVertexBuffer::FORMAT_CODE, true, 1);
    if (buffer == nullptr) return;
    if (_line_mode) {
        if (buffer->beginNamedRange("dummy", GL_LINES)) {
            BPRailwayTrackTube::addOutlineEdgeVertices(buffer, _outline);
            buffer->endNamedRange();
        }
    } else {
        std::vector<GLKVector3> triangles;
        // Without quads the triangle list stays empty, but the named range is still opened and
        // closed.
        if (BPRailwayTrackTube::getQuadCount(_outline) != 0)
            BPRailwayTrackTube::makeBoxTubeTriangles(_outline, triangles);
        if (buffer->beginNamedRange("dummy", GL_TRIANGLES)) {
            BPRailwayTrackTube::addTriangleVertices(buffer, triangles);
            buffer->endNamedRange();
        }
    }
    CGLESVertexBufferManager::SetupVertexBuffer(_vertex_buffer_name);
    _buffer = buffer;
}

CGLESVertexBuffer *BPRailwayTrack::DummyDragTrack::findDrawableBuffer() const {
    // The liveness test comes before the validity test, so a stale pointer is sorted out first.
    if (_vertex_buffer_name.empty() || !CGLESVertexBufferManager::IsLiveVertexBuffer(_buffer)) return nullptr;
    return CGLESVertexBufferManager::IsValidVertexBuffer(_buffer) ? _buffer : nullptr;
}

void BPRailwayTrack::DummyDragTrack::drawOutline() {
    if (!_built) {
        // Set before the attempt, so a failed set-up is not repeated every frame; later calls then
        // find no buffer and draw nothing.
        _built = true;
        setupOutlineBuffer();
        return;
    }
    CGLESVertexBuffer *buffer = findDrawableBuffer();
    if (buffer == nullptr) return;
    // Runs before the draw so that this frame already shows the dragged shape, and is not reached
    // while there is no drawable buffer.
    applyPendingDrag();
    drawBuffer(buffer);
}

void BPRailwayTrack::DummyDragTrack::drawBuffer(CGLESVertexBuffer *buffer) const {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || buffer == nullptr) return;
    // With lighting on, the fixed pipeline would not take the plain colour as it stands. Lighting
    // is switched on and the colour set to white afterwards, whatever they were before.
    gl->glDisable(GL_LIGHTING);
    gl->glColor4f(_color.x, _color.y, _color.z, 1.0f);
    glLineWidth(1.0f);
    // The mode must match the one the named range was built with in setupOutlineBuffer.
    buffer->draw(_line_mode ? GL_LINES : GL_TRIANGLES);
    glLineWidth(1.0f);
    gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    gl->glEnable(GL_LIGHTING);
}

void BPRailwayTrack::DummyDragTrack::updateOutlineVertices() {
    if (_vertex_buffer_name.empty() || !CGLESVertexBufferManager::IsLiveVertexBuffer(_buffer) ||
        !_buffer->isKeepVertexBufferMem()) {
        return;
    }
    // Without a valid VBO this call only generates one from the memory copy; positions are written
    // by a call that finds it valid.
    if (!_buffer->isValidVBO()) {
        CGLESVertexBufferManager::GenerateVBOFromVertexBufferMem(_buffer);
        return;
    }
    // Four points make a quad and a tube needs two, so 8 or 12 points pass while 4 or 10 do not.
    CMISC_FAIL_IF_MSG(_outline.size() % 4 != 0 || _outline.size() < 8, "an outline of fewer than two whole quads");
    // The points in the order the set-up wrote them.
    _ordered.clear();
    if (_line_mode) {
        BPRailwayTrackTube::collectOutlineEdgePoints(_outline, _ordered);
    } else {
        BPRailwayTrackTube::makeBoxTubeTriangles(_outline, _ordered);
    }
    int64_t count = 0;
    auto *vertices = static_cast<CGLESVertexBuffer::Vertex *>(_buffer->getVertexBufferMem(&count, nullptr));
    // Only an outline of the quad count the buffer was built with is written.
    if (vertices == nullptr || count < 0 || static_cast<uint64_t>(count) != _ordered.size()) return;
    for (size_t i = 0; i < _ordered.size(); i++) {
        // Only positions change; the other vertex fields keep what the set-up gave them.
        for (int k = 0; k < 3; k++) vertices[i].position[k] = _ordered[i].v[k];
    }
    _buffer->updateVertexBufferMem();
}
