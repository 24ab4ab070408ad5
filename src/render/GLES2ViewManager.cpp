#include "render/GLES2ViewManager.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "core/GLES2.h"
#include "render/GLES2Renderer.h"

GLES2ViewManager *GLES2ViewManager::getInstance() {
    static GLES2ViewManager *instance = new GLES2ViewManager();
    return instance;
}

void GLES2ViewManager::setDisplayTexture(CGLESTexture *texture) {
    if (texture != nullptr) {
        _displayTexture = texture;
    }
}

void GLES2ViewManager::forgetDisplayTexture(const CGLESTexture *texture) {
    if (texture != nullptr && texture == _displayTexture) {
        _displayTexture = nullptr;
    }
}

void GLES2ViewManager::updateViewSize(GLES2Renderer *renderer, bool force, int width, int height) {
    if (renderer == nullptr || width <= 0 || height <= 0) {
        return;
    }
    if (!force && _screenWidth == (float)width && _screenHeight == (float)height) {
        return;
    }
    _screenWidth = (float)width;
    _screenHeight = (float)height;
}

void GLES2ViewManager::UpdateViewSizeByRenderer(GLES2Renderer *renderer) {
    if (renderer != nullptr) {
        GLKVector2 size = renderer->getViewSize();
        getInstance()->updateViewSize(renderer, true, (int)size.x, (int)size.y);
    }
}

void GLES2ViewManager::drawGL(GLES2Renderer *renderer) {
    if (renderer == nullptr || !CGLESTexture::IsValidTexture(_displayTexture)) {
        return;
    }
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) {
        return;
    }
    GLKVector2 viewport = renderer->getViewportSize();
    if (viewport.x <= 0.0f || viewport.y <= 0.0f) {
        return;
    }
    GLint saved[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, saved);
    glViewport(0, 0, (GLsizei)viewport.x, (GLsizei)viewport.y);
    float scale = renderer->getViewportScale();
    if (_displayTexture->bindTexture(0)) {
        gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        CGLESFrameBuffer::DrawRect((int)viewport.x, (int)viewport.y, 0.0f, 0.0f, _screenWidth * scale,
                                   _screenHeight * scale, false, false);
        _displayTexture->unBindTexture();
    }
    if (saved[2] > 0 && saved[3] > 0) {
        glViewport(saved[0], saved[1], saved[2], saved[3]);
    }
}
