#include "render/GLES2Renderer.h"

#include "core/CGLESFrameBuffer.h"
#include "scene/GLES2Frustum.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2Object.h"

#include <algorithm>
#include <cmath>

GLES2Renderer::GLES2Renderer() : _camera(getDefaultCamera()), _viewSize(GLKVector2Make(0.0f, 0.0f)) {
    _frustum = new GLES2Frustum();
}

GLES2Renderer::~GLES2Renderer() {
    delete _frustum;
    _frustum = nullptr;
}

GLES2RendererCamera GLES2Renderer::getDefaultCamera() {
    GLES2RendererCamera camera;
    camera.eye = GLKVector3Make(0.0f, 0.0f, 0.0f);
    camera.direction = GLKVector3Make(0.0f, 0.0f, -1.0f);
    camera.up = GLKVector3Make(0.0f, 1.0f, 0.0f);
    camera.extra = 0.0f;
    camera.fovY = 65.0f;
    camera.zNear = 1.0f;
    camera.zFar = 1000.0f;
    camera.viewportWidth = 100.0f;
    camera.viewportHeight = 100.0f;
    return camera;
}

void GLES2Renderer::setViewType(int32_t viewType) {
    if (viewType > 8) {
        return;
    }
    _viewType = viewType;
}

void GLES2Renderer::setCameraZoom(float zoom) { _cameraZoom = std::clamp(zoom, 0.5f, 4.0f); }

GLES2RendererCamera GLES2Renderer::getCamera() const { return _camera; }

void GLES2Renderer::setCamera(const GLES2RendererCamera &camera) { _camera = camera; }

GLES2RendererCameraPosition GLES2Renderer::getCameraPosition() const {
    GLES2RendererCamera camera = getCamera();
    return GLES2RendererCameraPosition{camera.eye, camera.direction, camera.up};
}

GLES2RendererCameraPosition GLES2Renderer::copyCameraPosition() const {
    return GLES2RendererCameraPosition{_camera.eye, _camera.direction, _camera.up};
}

GLES2RendererCameraPosition GLES2Renderer::getWorldEyePosition() const {
    GLES2Node *target = GLES2Node::getCameraTargetNode();
    if (target != nullptr) {
        return target->getCameraLookAt(this);
    }
    return copyCameraPosition();
}

void GLES2Renderer::setViewSize(float width, float height) { _viewSize = GLKVector2Make(width, height); }

GLKVector2 GLES2Renderer::getRenderSize() const {
    CGLESFrameBuffer *frameBuffer = CGLESFrameBuffer::GetCurrentFrameBuffer();
    if (frameBuffer != nullptr) {
        return GLKVector2Make((float)frameBuffer->getWidth(), (float)frameBuffer->getHeight());
    }
    return _viewSize;
}

float GLES2Renderer::getViewFovY(const GLES2RendererCamera &camera) const {
    float fov = camera.fovY;
    if (_viewSize.x > 0.0f && _viewSize.y > 0.0f) {
        float narrowed = std::max(45.0f, fov * _viewSize.y / _viewSize.x);
        if (narrowed < fov) {
            fov = narrowed;
        }
    }
    if (_cameraZoom > 0.0f) {
        fov /= _cameraZoom;
    }
    return fov;
}

bool GLES2Renderer::isNodeInFrustum(const GLES2Node *node, bool sphere) const {
    if (_frustum == nullptr || !_frustum->isValid() || !GLES2Object::isLiveObject(node)) {
        return false;
    }
    if (sphere) {
        GLKVector3 centre;
        float radius = 0.0f;
        node->getWorldBoundingSphere(&centre, &radius, nullptr);
        return _frustum->isSphereInFrustum(centre, radius);
    }
    GLKVector3 centre, size;
    node->getWorldBounds(&centre, &size, nullptr);
    return _frustum->isBoxInFrustum(centre, size);
}

bool GLES2Renderer::isRenderFlag(int index) {
    if (index < 0 || index > 31) {
        return false;
    }
    return (_renderFlags.load() & (1u << index)) != 0;
}

void GLES2Renderer::setRenderFlag(int index, bool on) {
    if (index < 0 || index > 31) {
        return;
    }
    if (on) {
        _renderFlags.fetch_or(1u << index);
    } else {
        _renderFlags.fetch_and(~(1u << index));
    }
}
