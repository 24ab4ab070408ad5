#include "core/CGLESSaveRestoreFrameBuffer.h"

#include "core/CGLESFrameBuffer.h"
#include "core/GLES2.h"

namespace {

GLES2 *glState() {
    GLES2 *gl = GLES2::getInstance();
    return (gl != nullptr && gl->isInitialized()) ? gl : nullptr;
}

bool glFailed(GLES2 *gl, const char *label) { return gl->glGetError(label, 0, __FILE__, __LINE__) != GL_NO_ERROR; }

} // namespace

CGLESSaveRestoreFrameBuffer::CGLESSaveRestoreFrameBuffer(CGLESFrameBuffer *frameBuffer) {
    _saved = saveFrameBuffer(frameBuffer);
    CGLESFrameBuffer::PushCurrentFrameBuffer(frameBuffer);
}

CGLESSaveRestoreFrameBuffer::~CGLESSaveRestoreFrameBuffer() {
    CGLESFrameBuffer::PopCurrentFrameBuffer();
    restoreFrameBuffer();
}

bool CGLESSaveRestoreFrameBuffer::saveFrameBuffer(CGLESFrameBuffer *frameBuffer) {
    GLES2 *gl = glState();
    if (gl == nullptr) {
        return false;
    }
    if (frameBuffer == nullptr) {
        return true;
    }
    if (!gl->checkGLThread(__FILE__, __LINE__, false)) {
        return false;
    }
    glGetIntegerv(GL_VIEWPORT, _savedViewport);
    if (gl->glGetError(nullptr, 0, nullptr, 0) != GL_NO_ERROR) {
        _savedViewport[0] = _savedViewport[1] = _savedViewport[2] = _savedViewport[3] = 0;
    }
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_savedFrameBuffer);
    if (!glFailed(gl, "CGLESSaveRestoreFrameBuffer::saveFrameBuffer 1")) {
        _bindingSaved = true;
        glViewport(0, 0, frameBuffer->getWidth(), frameBuffer->getHeight());
        frameBuffer->bindFrameBuffer();
        return !glFailed(gl, "CGLESSaveRestoreFrameBuffer::saveFrameBuffer 2");
    }
    _savedFrameBuffer = 0;
    _savedViewport[0] = _savedViewport[1] = _savedViewport[2] = _savedViewport[3] = 0;
    return false;
}

bool CGLESSaveRestoreFrameBuffer::restoreFrameBuffer() {
    GLES2 *gl = glState();
    if (gl == nullptr) {
        return false;
    }
    if (!_bindingSaved || !gl->checkGLThread(__FILE__, __LINE__, false)) {
        return true;
    }
    // The binding that was there before comes back, the default frame
    // buffer (0) included.
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(_savedFrameBuffer));
    if (gl->glGetError(nullptr, 0, nullptr, 0) != GL_NO_ERROR) {
        _savedFrameBuffer = 0;
    }
    if (_savedViewport[2] > 0 && _savedViewport[3] > 0) {
        glViewport(_savedViewport[0], _savedViewport[1], _savedViewport[2], _savedViewport[3]);
        glFailed(gl, "CGLESSaveRestoreFrameBuffer::restoreFrameBuffer 1");
    }
    return gl->glGetError(nullptr, 0, nullptr, 0) == GL_NO_ERROR;
}
