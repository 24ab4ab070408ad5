/*
 * Binds a frame buffer for the length of a scope, with one static record of the binding and
 * viewport shared by all scopes. The constructor saves the old state through GetBinding, sets the
 * new one and pushes the frame buffer; the destructor pops it and then restores. While a
 * TrustedBindingScope lives, the record answers in place of GL, so a viewport change there should
 * go through SetViewport and a foreign bind must be followed by ForgetBinding.
 */
#include "core/CGLESSaveRestoreFrameBuffer.h"

#include "core/CGLESFrameBuffer.h"
#include "core/GLES2.h"

namespace {

GLES2 *saveRestoreGlState() {
    GLES2 *gl = GLES2::getInstance();
    return (gl != nullptr && gl->isInitialized()) ? gl : nullptr;
}

// What the scopes last bound, on the GL thread.
struct BindingRecord {
    GLint frameBuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    bool known = false;
    int trusted = 0;
};

// The record has no lock, so it must be touched on the GL thread alone.
BindingRecord &bindingRecord() {
    static BindingRecord record;
    return record;
}

void readBinding(BindingRecord &record) {
    glGetIntegerv(GL_VIEWPORT, record.viewport);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &record.frameBuffer);
    record.known = true;
}

void noteBinding(GLint frameBuffer, GLint x, GLint y, GLint width, GLint height) {
    BindingRecord &record = bindingRecord();
    record.frameBuffer = frameBuffer;
    record.viewport[0] = x;
    record.viewport[1] = y;
    record.viewport[2] = width;
    record.viewport[3] = height;
    record.known = true;
}

} // namespace

void CGLESSaveRestoreFrameBuffer::GetBinding(GLint &frameBuffer, GLint viewport[4]) {
    BindingRecord &record = bindingRecord();
    // With no trusted scope open, GL is read again even when known is set, because other code may
    // have bound something since.
    if (record.trusted == 0 || !record.known) {
        readBinding(record);
    }
    frameBuffer = record.frameBuffer;
    for (int i = 0; i < 4; ++i) {
        viewport[i] = record.viewport[i];
    }
}

void CGLESSaveRestoreFrameBuffer::SetViewport(GLint x, GLint y, GLint width, GLint height) {
    glViewport(x, y, width, height);
    BindingRecord &record = bindingRecord();
    // The known flag is left alone: a record that was never read still lacks the frame buffer, so
    // the next GetBinding has to ask GL.
    record.viewport[0] = x;
    record.viewport[1] = y;
    record.viewport[2] = width;
    record.viewport[3] = height;
}

void CGLESSaveRestoreFrameBuffer::ForgetBinding() { bindingRecord().known = false; }

CGLESSaveRestoreFrameBuffer::TrustedBindingScope::TrustedBindingScope() {
    BindingRecord &record = bindingRecord();
    // Scopes may nest: the count goes from 0 to 1 to 2, and only the outermost entry reads GL.
    if (record.trusted++ == 0) {
        readBinding(record);
    }
}

CGLESSaveRestoreFrameBuffer::TrustedBindingScope::~TrustedBindingScope() {
    BindingRecord &record = bindingRecord();
    if (record.trusted > 0 && --record.trusted == 0) {
        // Outside a frame the caller binds what it likes.
        record.known = false;
    }
}

CGLESSaveRestoreFrameBuffer::CGLESSaveRestoreFrameBuffer(CGLESFrameBuffer *frameBuffer) {
    _saved = saveFrameBuffer(frameBuffer);
    CGLESFrameBuffer::PushCurrentFrameBuffer(frameBuffer);
}

CGLESSaveRestoreFrameBuffer::~CGLESSaveRestoreFrameBuffer() {
    CGLESFrameBuffer::PopCurrentFrameBuffer();
    restoreFrameBuffer();
}

// Runs at every pass and filter step: GL is asked for the binding only
// outside a trusted frame, and never for errors (binding a live frame buffer
// of our own and setting a viewport cannot fail).
bool CGLESSaveRestoreFrameBuffer::saveFrameBuffer(CGLESFrameBuffer *frameBuffer) {
    GLES2 *gl = saveRestoreGlState();
    if (gl == nullptr) {
        return false;
    }
    if (frameBuffer == nullptr) {
        return true;
    }
    if (!gl->checkGLThread(__FILE__, __LINE__, false)) {
        return false;
    }
    // Has to come before the viewport and bind calls below, which overwrite the state being saved.
    GetBinding(_savedFrameBuffer, _savedViewport);
    _bindingSaved = true;
    glViewport(0, 0, frameBuffer->getWidth(), frameBuffer->getHeight());
    frameBuffer->bindFrameBuffer();
    // A frame buffer that fails the validity check has no name to record, so the record keeps the
    // previous one.
    noteBinding(CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer) ? static_cast<GLint>(frameBuffer->getFrameBufferName())
                                                                 : _savedFrameBuffer,
                0, 0, frameBuffer->getWidth(), frameBuffer->getHeight());
    return true;
}

bool CGLESSaveRestoreFrameBuffer::restoreFrameBuffer() {
    GLES2 *gl = saveRestoreGlState();
    if (gl == nullptr) {
        return false;
    }
    if (!_bindingSaved || !gl->checkGLThread(__FILE__, __LINE__, false)) {
        return true;
    }
    // The binding that was there before comes back, the default frame
    // buffer (0) included.
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(_savedFrameBuffer));
    if (_savedViewport[2] > 0 && _savedViewport[3] > 0) {
        glViewport(_savedViewport[0], _savedViewport[1], _savedViewport[2], _savedViewport[3]);
        noteBinding(_savedFrameBuffer, _savedViewport[0], _savedViewport[1], _savedViewport[2], _savedViewport[3]);
    } else {
        // The viewport stays as the scope left it.
        BindingRecord &record = bindingRecord();
        // Just the name is updated, so the record's viewport still matches what GL has.
        record.frameBuffer = _savedFrameBuffer;
    }
    return true;
}
