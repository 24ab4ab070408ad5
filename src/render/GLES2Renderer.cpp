#include "render/GLES2Renderer.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "core/GLES2Capability.h"
#include "core/GLES2MathUtil.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "geometry/CGLESCone.h"
#include "geometry/CGLESCube.h"
#include "geometry/CGLESPlaneMesh.h"
#include "geometry/CGLESQuad.h"
#include "geometry/CGLESSphere.h"
#include "render/GLES2BlurFilter.h"
#include "render/GLES2CombineTextureFilter.h"
#include "render/GLES2DebugView.h"
#include "render/GLES2DOFFilter.h"
#include "render/GLES2PaintFilter.h"
#include "render/GLES2RendererDOFPass.h"
#include "render/GLES2RendererEmissionPass.h"
#include "render/GLES2RendererFinalPass.h"
#include "render/GLES2RendererForwardRenderingPass.h"
#include "render/GLES2RendererGBufferPass.h"
#include "render/GLES2RendererLightPass.h"
#include "render/GLES2RendererSSAOPass.h"
#include "render/GLES2RendererShadowMapPass.h"
#include "render/GLES2RendererStencilPass.h"
#include "render/GLES2RendererWaterReflectPass.h"
#include "render/GLES2SSAOFilter.h"
#include "render/GLES2ViewManager.h"
#include "scene/GLES2Frustum.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2Object.h"
#include "scene/GLES2World.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

float GLES2Renderer::s_screenScale = 1.0f;
double GLES2Renderer::s_maxAverageFps = 0.0;

void GLES2Renderer::FrameBufferDeleter::operator()(CGLESFrameBuffer *frameBuffer) const {
    if (CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer)) {
        delete frameBuffer;
    }
}

GLES2 *GLES2Renderer::ReadyGLES2() {
    GLES2 *gl = GLES2::getInstance();
    return gl != nullptr && gl->isInitialized() ? gl : nullptr;
}

GLES2Renderer::GLES2Renderer() {
    resetFrameTime();
    resetDrawLayerRange();
    _viewType = 0;
    _followCamera = false;
    _followRate = 0.5f;
    _camera = getDefaultCamera(0);
    _baseCamera = GLES2RendererCameraPosition{_camera.eye, _camera.direction, _camera.up};
    _touchMoveMode = false;
    resetTouchState();
    _editMode = false;
    _materialEmission = false;
    _dragLimit = 200.0f;
    _frustum = std::make_unique<GLES2Frustum>();
    _shadowMode = getDefaultShadowMode();
    _screenshotWidth = 256;
    _screenshotHeight = 256;
    clearScreenshot();
    _qualityScale = 1.0f;
    setDisplayQuality(2);
    _renderFlags = getDefaultRenderFlags();
    if (GLES2 *gl = GLES2::getInstance()) {
        gl->setShadowFrameBuffer(nullptr);
    }
}

GLES2Renderer::~GLES2Renderer() {
    _frustum.reset();
    disposeRendererPass();
    disposeAllFrameBuffers();
    disposeAllRendererFilters();
}

GLES2 *GLES2Renderer::getGLES2() { return GLES2::getInstance(); }

// ---- frame entry points ----

bool GLES2Renderer::setupGL(int width, int height) {
    if (ReadyGLES2() == nullptr) {
        return false;
    }
    updateViewSize(false, width, height);
    setNeedsUpdateViewSize();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);
    prepareFrameBuffers();
    return true;
}

void GLES2Renderer::updateGL(GLES2World *world, int width, int height) {
    GLES2 *gl = ReadyGLES2();
    if (gl == nullptr || !gl->checkGLThread(__FILE__, __LINE__, true)) {
        return;
    }
    updateViewSize(_needsUpdateViewSize, width, height);
    if (_needsUpdateViewSize || _releaseSizedFrameBuffersPending) {
        releaseSizedFrameBuffers();
        _needsUpdateViewSize = false;
        _releaseSizedFrameBuffersPending = false;
    }
    float dt = (float)getFrameDeltaTime();
    GLES2RendererCamera previous = getCamera();
    updateKeyInput(world, _keyState, dt);
    updateCamera(dt);
    ensureDefaultLight(world);
    if (!isEditMode() && _followCamera) {
        followCameraTarget(previous, _camera, dt);
    }
    applyUserRotate(world, dt);
}

void GLES2Renderer::drawGL(GLES2World *world) {
    if (ReadyGLES2() == nullptr) {
        return;
    }
    useDefaultShader(world);
    _drawing = true;
    if (GLES2Node::isPendingSetupListEmpty()) {
        renderWorld(world);
        updateFrameTime();
        updateFPS();
    }
    _drawing = false;
    GLES2ViewManager::getInstance()->drawGL(this);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// ---- view size and quality ----

void GLES2Renderer::updateViewSize(bool force, int width, int height) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) {
        return;
    }
    gl->getGLError();
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (gl->glGetError("GLES2Renderer::updateViewSize() glGetIntegerv GL_VIEWPORT") != GL_NO_ERROR) {
        viewport[0] = viewport[1] = viewport[2] = viewport[3] = 0;
    }
    if ((width == 0 || height == 0) && (_viewportSize.x != 0.0f || _viewportSize.y != 0.0f)) {
        return;
    }
    if (!force && _viewSize.x == (float)width && _viewSize.y == (float)height &&
        _viewportSize.x == (float)viewport[2] && _viewportSize.y == (float)viewport[3]) {
        return;
    }
    if (width != 0 && height != 0) {
        _viewSize = GLKVector2Make((float)width, (float)height);
    }
    _viewportSize = GLKVector2Make((float)viewport[2], (float)viewport[3]);
    GLES2ViewManager::getInstance()->updateViewSize(this, force, width, height);
    if (force) {
        resetCamera();
    }
}

void GLES2Renderer::setNeedsUpdateViewSize() { _needsUpdateViewSize = true; }

void GLES2Renderer::setViewSize(float width, float height) { _viewSize = GLKVector2Make(width, height); }

GLKVector2 GLES2Renderer::getViewSize() const { return _viewSize; }

GLKVector2 GLES2Renderer::getViewportSize() const { return _viewportSize; }

GLKVector2 GLES2Renderer::getRenderSize() const {
    CGLESFrameBuffer *frameBuffer = CGLESFrameBuffer::GetCurrentFrameBuffer();
    if (frameBuffer != nullptr) {
        return GLKVector2Make((float)frameBuffer->getWidth(), (float)frameBuffer->getHeight());
    }
    return _viewSize;
}

float GLES2Renderer::getViewportScale() const {
    bool positive = _viewportSize.x > 0.0f && _viewportSize.y > 0.0f && _viewSize.x > 0.0f && _viewSize.y > 0.0f;
    if (positive && _viewportSize.x != _viewSize.x && _viewportSize.y != _viewSize.y) {
        return _viewportSize.x / _viewSize.x;
    }
    return 1.0f;
}

int GLES2Renderer::getDisplayQuality() const { return _displayQuality; }

void GLES2Renderer::setDisplayQuality(int quality) {
    int old = _displayQuality;
    _displayQuality = quality;
    switch (quality) {
    case -1: _qualityScale = 0.0f; break;
    case 0: _qualityScale = 0.5f; break;
    case 1: _qualityScale = 0.75f; break;
    case 2: _qualityScale = 1.0f; break;
    case 3: _qualityScale = std::clamp(std::max(getViewportScale(), s_screenScale), 1.0f, 2.0f); break;
    default: break;
    }
    if (quality != old) {
        setNeedsUpdateViewSize();
    }
}

float GLES2Renderer::getQualityScale() const { return _qualityScale; }

void GLES2Renderer::setQualityScale(float scale) { _qualityScale = scale; }

void GLES2Renderer::SetScreenScale(float scale) {
    if (scale > 0.0f) {
        s_screenScale = scale;
    }
}

// ---- frame time and frame rate ----

double GLES2Renderer::GetMediaTime() { return CMisc::GetMediaTime(); }

void GLES2Renderer::updateFrameTime() {
    double now = GetMediaTime();
    if (_lastFrameTime != 0.0) {
        double d = now - _lastFrameTime;
        _frameDeltaTime = d > 1.0 ? 0.0 : d;
    }
    _lastFrameTime = now;
}

void GLES2Renderer::resetFrameTime() {
    _lastFrameTime = 0.0;
    _frameDeltaTime = 0.0;
}

double GLES2Renderer::getFrameDeltaTime() {
    if (GetMediaTime() - _lastFrameTime > 1.0) {
        _frameDeltaTime = 0.0;
    }
    return _frameDeltaTime;
}

double GLES2Renderer::getLastFrameTime() const { return _lastFrameTime; }

void GLES2Renderer::updateFPS() {
    double now = GetMediaTime();
    if (_fpsLastTime == 0.0) {
        _fpsLastTime = now;
    } else {
        double elapsed = now - _fpsLastTime;
        if (elapsed > 1.0) {
            // Long pauses stay out of the average.
            if (elapsed < 5.0) {
                _fpsSumFrames += _fpsFrameCount;
                _fpsSumSeconds = (int64_t)((double)_fpsSumSeconds + elapsed);
                if (_fpsSumSeconds >= 11) {
                    _averageFps = (double)(_fpsSumFrames / _fpsSumSeconds);
                    _fpsSumFrames = 0;
                    _fpsSumSeconds = 0;
                    s_maxAverageFps = std::max(s_maxAverageFps, _averageFps);
                }
            }
            _fps = (double)_fpsFrameCount / elapsed;
            _fpsLastTime = now;
            _fpsFrameCount = 0;
        }
    }
    _fpsFrameCount += 1;
}

// ---- render flags ----

int GLES2Renderer::getDefaultRenderFlags() const { return 0; }

int GLES2Renderer::getRenderFlags() {
    _renderFlagMutex.lock();
    int flags = _renderFlags;
    _renderFlagMutex.unlock();
    return flags;
}

bool GLES2Renderer::isRenderFlag(int flag) {
    if (flag < 0 || flag > 31) {
        return false;
    }
    bool allowed = flag < 3 || flag > 8 || isGLVersionAtLeast3();
    _renderFlagMutex.lock();
    bool on = (_renderFlags & (int)(1u << flag)) != 0;
    _renderFlagMutex.unlock();
    return on && allowed;
}

void GLES2Renderer::setRenderFlag(int flag, bool on) {
    if (flag < 0 || flag > 31) {
        return;
    }
    bool allowed = flag < 3 || flag > 8 || isGLVersionAtLeast3();
    _renderFlagMutex.lock();
    if (on && allowed) {
        _renderFlags |= (int)(1u << flag);
    } else {
        _renderFlags &= ~(int)(1u << flag);
    }
    _renderFlagMutex.unlock();
}

void GLES2Renderer::setRenderFlags(int mask) {
    _renderFlagMutex.lock();
    _renderFlags = mask;
    _renderFlagMutex.unlock();
}

// ---- queries ----

bool GLES2Renderer::isDrawing() const { return _drawing; }

bool GLES2Renderer::isDrawingShadowMap() const { return _drawingShadowMap; }

bool GLES2Renderer::isDrawingStencil() const { return _drawingStencil; }

bool GLES2Renderer::isStencilPassEnabled() const { return _stencilPassEnabled; }

bool GLES2Renderer::isGLVersionAtLeast3() { return GLES2Capability::IsGLVersionAtLeast(3.0f); }

bool GLES2Renderer::isDeferredRendering() { return isGLVersionAtLeast3() && !isEditMode() && isRenderFlag(3); }

bool GLES2Renderer::isForwardRendering() { return !isDeferredRendering(); }

void GLES2Renderer::setCameraViewportSize(GLES2World *world, float width, float height) {
    if (world != nullptr) {
        GLES2RendererCamera camera = getCamera();
        camera.viewportWidth = width;
        camera.viewportHeight = height;
        setCamera(camera);
    }
}

void GLES2Renderer::getCameraViewportSize(GLES2World *world, float *width, float *height) {
    if (world != nullptr) {
        GLES2RendererCamera camera = getCamera();
        if (width != nullptr) {
            *width = camera.viewportWidth;
        }
        if (height != nullptr) {
            *height = camera.viewportHeight;
        }
    }
}

void GLES2Renderer::setKeyState(const int32_t *keys) {
    if (keys != nullptr) {
        std::copy(_keyState, _keyState + kKeyCount, _previousKeyState);
        std::copy(keys, keys + kKeyCount, _keyState);
    } else {
        std::fill(_keyState, _keyState + kKeyCount, 0);
    }
}

void GLES2Renderer::getKeyState(int32_t *out) {
    if (out != nullptr) {
        std::copy(_keyState, _keyState + kKeyCount, out);
    }
}

void GLES2Renderer::setBackgroundColor(float red, float green, float blue, float alpha) {
    _backgroundColor[0] = red;
    _backgroundColor[1] = green;
    _backgroundColor[2] = blue;
    _backgroundColor[3] = alpha;
}

void GLES2Renderer::setDrawLayerRange(int first, int last) {
    _drawLayerRange[0] = first;
    _drawLayerRange[1] = last;
}

void GLES2Renderer::resetDrawLayerRange() { setDrawLayerRange(-1, 1); }

void GLES2Renderer::setMaterialEmission(bool on) {
    _materialEmission = on;
    if (GLES2 *gl = ReadyGLES2()) {
        gl->setEnableMaterialEmission(on);
    }
}

bool GLES2Renderer::isMaterialEmission() const { return _materialEmission; }

void GLES2Renderer::ensureDefaultLight(GLES2World *world) {
    if (world != nullptr) {
        world->ensureDefaultLight(true);
    }
}

void GLES2Renderer::useDefaultShader(GLES2World *) {
    GLES2 *gl = ReadyGLES2();
    if (gl != nullptr && gl->getCurrentShader() == nullptr) {
        gl->setCurrentShaderId(GLES2ShaderManager::GetDefaultShaderId());
    }
}

void GLES2Renderer::refreshCamera() { (void)getCamera(); }

// ---- camera ----

float GLES2Renderer::getDefaultFovY(int) { return 65.0f; }

GLKVector2 GLES2Renderer::getDefaultViewportSize(int) { return GLKVector2Make(100.0f, 100.0f); }

float GLES2Renderer::getDefaultNearZ(int) { return 1.0f; }

float GLES2Renderer::getDefaultFarZ(int) { return 1000.0f; }

float GLES2Renderer::getCameraMinHeight(const GLES2RendererCamera &, GLES2World *) { return FLT_MIN; }

int GLES2Renderer::getDefaultViewType() const { return 0; }

GLES2RendererCameraPosition GLES2Renderer::getDefaultCameraPosition(int viewType) {
    GLES2RendererCameraPosition position{GLKVector3Make(0.0f, 1.0f, 5.0f), GLKVector3Make(0.0f, -1.0f, -5.0f),
                                         GLKVector3Make(0.0f, 1.0f, 0.0f)};
    GLES2Node *target = GLES2Node::getCameraTargetNode();
    if (viewType >= 2 && viewType <= 8 && target == nullptr) {
        viewType = 0;
    }
    const GLES2RendererCameraPosition overview{GLKVector3Make(0.0f, 75.0f, 75.0f), GLKVector3Make(0.0f, -75.0f, -75.0f),
                                               GLKVector3Make(0.0f, 1.0f, 0.0f)};
    if (viewType == 0) {
        position = overview;
    } else if (viewType == 1) {
        position = GLES2RendererCameraPosition{GLKVector3Make(0.0f, 5.0f, 0.0f), GLKVector3Make(0.0f, -5.0f, 0.0f),
                                               GLKVector3Make(0.0f, 0.0f, -1.0f)};
    } else if (viewType == 8) {
        position = overview;
        position.eye = GLKVector3Add(position.eye, target->getPosition());
    } else if (viewType >= 2 && viewType <= 7 && _viewType >= 2 && _viewType <= 7) {
        position = target->getCameraLookAt(this);
    }
    return position;
}

GLES2RendererCamera GLES2Renderer::getDefaultCamera(int viewType) {
    if (viewType >= 2 && viewType <= 8 && GLES2Node::getCameraTargetNode() == nullptr) {
        viewType = 0;
    }
    GLES2RendererCameraPosition position = getDefaultCameraPosition(viewType);
    GLKVector2 viewport = getDefaultViewportSize(viewType);
    GLES2RendererCamera camera;
    camera.eye = position.eye;
    camera.direction = position.direction;
    camera.up = position.up;
    camera.extra = 0.0f;
    camera.fovY = getDefaultFovY(viewType);
    camera.zNear = getDefaultNearZ(viewType);
    camera.zFar = getDefaultFarZ(viewType);
    camera.viewportWidth = viewport.x;
    camera.viewportHeight = viewport.y;
    return camera;
}

GLES2RendererCamera GLES2Renderer::getCamera() const { return _camera; }

void GLES2Renderer::setCamera(const GLES2RendererCamera &camera) {
    _camera = camera;
    storePickState();
}

GLES2RendererCameraPosition GLES2Renderer::getCameraPosition() const {
    GLES2RendererCamera camera = getCamera();
    return GLES2RendererCameraPosition{camera.eye, camera.direction, camera.up};
}

void GLES2Renderer::setCameraPosition(const GLES2RendererCameraPosition &position) {
    GLES2RendererCamera camera = getCamera();
    camera.eye = position.eye;
    camera.direction = position.direction;
    camera.up = position.up;
    setCamera(camera);
}

GLES2RendererCameraPosition GLES2Renderer::copyCameraPosition() const {
    return GLES2RendererCameraPosition{_camera.eye, _camera.direction, _camera.up};
}

namespace {
// A direction turned by the inverse of a rotation.
GLKVector3 inverseRotateVector(GLKQuaternion rotation, GLKVector3 v) {
    return GLKQuaternionRotateVector3(GLKQuaternionInvert(GLKQuaternionNormalize(rotation)), v);
}

// The world x and z axes turned by the inverse of the rotation, flattened onto
// the ground and made unit length.
void groundAxes(GLKQuaternion rotation, GLKVector3 *x, GLKVector3 *z) {
    GLKVector3 a = inverseRotateVector(rotation, GLKVector3Make(1.0f, 0.0f, 0.0f));
    GLKVector3 b = inverseRotateVector(rotation, GLKVector3Make(0.0f, 0.0f, 1.0f));
    a.y = 0.0f;
    b.y = 0.0f;
    *x = GLKVector3Length(a) > 0.0f ? GLKVector3Normalize(a) : GLKVector3Make(1.0f, 0.0f, 0.0f);
    *z = GLKVector3Length(b) > 0.0f ? GLKVector3Normalize(b) : GLKVector3Make(0.0f, 0.0f, 1.0f);
}

constexpr float kDegrees = (float)M_PI / 180.0f;
// Two computations of one point agree within this distance.
constexpr float kSamePointTolerance = 1e-3f;
} // namespace

GLES2RendererCameraPosition GLES2Renderer::getWorldEyePosition() const {
    PickState state;
    if (GLES2::IsGLThread()) {
        state.camera = _camera;
        state.rotation = _userRotation;
        state.centre = getCameraCentre();
    } else {
        bool locked = _cameraMutex.lock();
        state = _pickState;
        if (locked) {
            _cameraMutex.unlock();
        }
    }
    return WorldEyeOf(state);
}

GLES2RendererCameraPosition GLES2Renderer::WorldEyeOf(const PickState &state) {
    GLES2RendererCameraPosition position{state.camera.eye, state.camera.direction, state.camera.up};
    position.eye = InverseRotate(state, position.eye);
    if (GLKVector3Length(position.direction) > 0.0f) {
        position.direction = inverseRotateVector(state.rotation, GLKVector3Normalize(position.direction));
    }
    position.up = inverseRotateVector(state.rotation, position.up);
    return position;
}

GLKVector3 GLES2Renderer::InverseRotate(const PickState &state, GLKVector3 point) {
    GLKVector3 c = state.centre;
    GLKMatrix4 inverse =
        GLKMatrix4Invert(GLKMatrix4MakeWithQuaternion(GLKQuaternionNormalize(state.rotation)), nullptr);
    GLKMatrix4 m = GLKMatrix4Multiply(GLKMatrix4MakeTranslation(c.x, c.y, c.z), inverse);
    m = GLKMatrix4Multiply(m, GLKMatrix4MakeTranslation(-c.x, -c.y, -c.z));
    return GLKMatrix4MultiplyAndProjectVector3(m, point);
}

void GLES2Renderer::clearCameraOffset() {
    _cameraYawOffset = 0.0f;
    _cameraPitchOffset = 0.0f;
}

void GLES2Renderer::setCameraZoom(float zoom) {
    bool locked = lockCamera();
    _cameraZoom.store(std::clamp(zoom, 0.5f, 4.0f), std::memory_order_relaxed);
    if (locked) {
        unlockCamera();
    }
}

// ---- pending rotation and pan ----

namespace {
// Reads or changes one pending value while the renderer's camera lock is held.
template <class Change> void withCameraLock(GLES2Renderer *renderer, Change &&change) {
    bool locked = renderer->lockCamera();
    change();
    if (locked) {
        renderer->unlockCamera();
    }
}
} // namespace

namespace {
float readPending(GLES2Renderer *renderer, const float &field) {
    float value = 0.0f;
    withCameraLock(renderer, [&] { value = field; });
    return value;
}

void writePending(GLES2Renderer *renderer, float &field, float value, bool add) {
    withCameraLock(renderer, [&] { field = add ? field + value : value; });
}
} // namespace

float GLES2Renderer::getPendingRotateH() { return readPending(this, _pendingRotateH); }

void GLES2Renderer::setPendingRotateH(float degrees) { writePending(this, _pendingRotateH, degrees, false); }

void GLES2Renderer::addUserRotateH(float degrees) { writePending(this, _pendingRotateH, degrees, true); }

float GLES2Renderer::getPendingRotateV() { return readPending(this, _pendingRotateV); }

void GLES2Renderer::setPendingRotateV(float degrees) { writePending(this, _pendingRotateV, degrees, false); }

void GLES2Renderer::addUserRotateV(float degrees) { writePending(this, _pendingRotateV, degrees, true); }

float GLES2Renderer::getPendingPanX() { return readPending(this, _pendingPanX); }

void GLES2Renderer::setPendingPanX(float fraction) { writePending(this, _pendingPanX, fraction, false); }

void GLES2Renderer::addPendingPanX(float fraction) { writePending(this, _pendingPanX, fraction, true); }

float GLES2Renderer::getPendingPanY() { return readPending(this, _pendingPanY); }

void GLES2Renderer::setPendingPanY(float fraction) { writePending(this, _pendingPanY, fraction, false); }

void GLES2Renderer::addPendingPanY(float fraction) { writePending(this, _pendingPanY, fraction, true); }

bool GLES2Renderer::lockCamera() { return _cameraMutex.lock(); }

void GLES2Renderer::unlockCamera() { _cameraMutex.unlock(); }

// ---- projection and view ----

float GLES2Renderer::getViewFovY(const GLES2RendererCamera &camera) const {
    float fov = camera.fovY;
    if (_viewSize.x > 0.0f && _viewSize.y > 0.0f) {
        fov = std::min(camera.fovY, std::max(45.0f, camera.fovY * _viewSize.y / _viewSize.x));
    }
    float zoom = getCameraZoom();
    if (zoom > 0.0f) {
        fov /= zoom;
    }
    return fov;
}

void GLES2Renderer::followCameraTarget(const GLES2RendererCamera &previous, GLES2RendererCamera &current, float dt) {
    if (dt <= 0.0f) {
        return;
    }
    if (_viewType == 0 || _viewType == 8) {
        float t = dt * 10.0f * _followRate;
        current.eye =
            GLKVector3Add(previous.eye, GLKVector3MultiplyScalar(GLKVector3Subtract(current.eye, previous.eye), t));
    }
}

void GLES2Renderer::updateCamera(float dt) {
    if (dt <= 0.0f || _viewType > 8) {
        return;
    }
    GLES2RendererCamera camera = getCamera();
    GLES2RendererCameraPosition before{camera.eye, camera.direction, camera.up};
    GLKVector3 target = GLKVector3Add(camera.eye, camera.direction);
    GLES2Node *targetNode = GLES2Node::getCameraTargetNode();
    GLES2RendererCameraPosition next = before;
    if (_viewType == 0 || _viewType == 1) {
        // The pending pan is taken whole (dropped when one-finger drags rotate).
        float panX = 0.0f;
        float panY = 0.0f;
        withCameraLock(this, [&] {
            panX = _pendingPanX;
            panY = _pendingPanY;
            _pendingPanX = _pendingPanY = 0.0f;
        });
        bool pan = _touchMoveMode && (panX != 0.0f || panY != 0.0f) && _frustum != nullptr;
        GLKVector3 x, z;
        groundAxes(_userRotation, &x, &z);
        if (_viewType == 0) {
            next = getDefaultCameraPosition(0);
            if (pan) {
                float width = 0.0f, height = 0.0f;
                _frustum->getPlaneSizeAtDistance(&width, &height, GLKVector3Length(next.direction));
                GLKVector3 up = GLKVector3Normalize(next.up);
                GLKVector3 right = GLKVector3Normalize(GLKVector3CrossProduct(GLKVector3Normalize(next.direction), up));
                float a = right.x * panX * width + up.x * panY * height;
                float b = right.y * panX * width + up.y * panY * height;
                GLKVector3 offset = GLKVector3Add(
                    target, GLKVector3Subtract(GLKVector3MultiplyScalar(x, a), GLKVector3MultiplyScalar(z, b)));
                offset.y = target.y;
                _cameraPanOffset = offset;
            }
            next.eye = GLKVector3Add(next.eye, _cameraPanOffset);
        } else {
            next.direction = GLKVector3Make(0.0f, -5.0f, 0.0f);
            next.up = GLKVector3Make(0.0f, 0.0f, -1.0f);
            if (pan) {
                float width = 0.0f, height = 0.0f;
                _frustum->getPlaneSizeAtDistance(&width, &height, 5.0f);
                GLKVector3 offset = GLKVector3Add(target, GLKVector3Add(GLKVector3MultiplyScalar(x, -panX * width),
                                                                        GLKVector3MultiplyScalar(z, -panY * height)));
                offset.y = target.y;
                _cameraPanOffset = offset;
            }
            next.eye = GLKVector3Add(_cameraPanOffset, GLKVector3Make(0.0f, 5.0f, 0.0f));
        }
    } else if (_viewType == 8) {
        next = getDefaultCameraPosition(8);
        if (targetNode != nullptr) {
            next.direction = GLKVector3Subtract(targetNode->getPosition(), next.eye);
        } else {
            // The node this view followed is gone: back to the overview for good.
            _viewType = 0;
        }
    } else if (targetNode != nullptr) {
        next = targetNode->getCameraLookAt(this);
    } else {
        _viewType = 0;
        applyCurrentCamera();
        next = getDefaultCameraPosition(0);
    }
    _baseCamera = before;
    camera.eye = next.eye;
    camera.direction = next.direction;
    camera.up = next.up;
    setCamera(camera);
}

bool GLES2Renderer::getProjectionMatrix(const GLES2RendererCamera &camera, GLKMatrix4 &out) {
    if (GLES2::getInstance() == nullptr) {
        return false;
    }
    if (_viewType == 1) {
        float zoom = getCameraZoom();
        float w = camera.viewportWidth / zoom;
        float h = camera.viewportHeight / zoom;
        out = GLKMatrix4MakeOrtho(-w / 2.0f, w / 2.0f, -h / 2.0f, h / 2.0f, camera.zNear, camera.zFar);
    } else {
        float aspect = camera.viewportHeight != 0.0f ? std::fabs(camera.viewportWidth / camera.viewportHeight) : 1.0f;
        out =
            GLKMatrix4MakePerspective(GLKMathDegreesToRadians(getViewFovY(camera)), aspect, camera.zNear, camera.zFar);
    }
    return true;
}

void GLES2Renderer::getViewMatrix(const GLES2RendererCamera &camera, GLKMatrix4 &out) {
    GLKVector3 target = GLKVector3Add(camera.eye, camera.direction);
    GLKMatrix4 lookAt = GLKMatrix4MakeLookAt(camera.eye.x, camera.eye.y, camera.eye.z, target.x, target.y, target.z,
                                             camera.up.x, camera.up.y, camera.up.z);
    out = GLKMatrix4Multiply(lookAt, getUserRotateMatrix());
}

// ---- the user rotation ----

void GLES2Renderer::setUserRotation(GLKQuaternion rotation) {
    _userRotation = rotation;
    storePickState();
}

GLKVector3 GLES2Renderer::getCameraCentre() const {
    if (_viewType >= 3 && _viewType <= 6) {
        return _camera.eye;
    }
    return GLKVector3Add(_camera.eye, _camera.direction);
}

GLKMatrix4 GLES2Renderer::getUserRotationMatrix() const {
    return GLKMatrix4MakeWithQuaternion(GLKQuaternionNormalize(_userRotation));
}

GLKMatrix4 GLES2Renderer::getInverseUserRotation() const { return GLKMatrix4Invert(getUserRotationMatrix(), nullptr); }

GLKMatrix4 GLES2Renderer::getRotationAboutTarget(const GLKMatrix4 &rotation) const {
    GLKVector3 c = getCameraCentre();
    GLKMatrix4 m = GLKMatrix4Multiply(GLKMatrix4MakeTranslation(c.x, c.y, c.z), rotation);
    return GLKMatrix4Multiply(m, GLKMatrix4MakeTranslation(-c.x, -c.y, -c.z));
}

GLKMatrix4 GLES2Renderer::getUserRotateMatrix() const { return getRotationAboutTarget(getUserRotationMatrix()); }

GLKMatrix4 GLES2Renderer::getInverseUserRotateMatrix() const {
    return getRotationAboutTarget(getInverseUserRotation());
}

GLKVector3 GLES2Renderer::transformByInverseUserRotate(GLKVector3 point) {
    return GLKMatrix4MultiplyAndProjectVector3(getInverseUserRotateMatrix(), point);
}

GLKVector3 GLES2Renderer::projectPointByRotation(GLKVector3 centre, GLKQuaternion rotation, GLKVector3 point) {
    PickState state;
    state.centre = centre;
    state.rotation = rotation;
    return InverseRotate(state, point);
}

GLKQuaternion GLES2Renderer::computeUserRotation(float yaw, float pitch) const {
    if (_viewType < 2 || _viewType > 7) {
        return GLKQuaternionMultiply(GLKQuaternionMakeWithAngleAndAxis(yaw, 0.0f, 1.0f, 0.0f),
                                     GLKQuaternionMakeWithAngleAndAxis(pitch, 1.0f, 0.0f, 0.0f));
    }
    GLKVector3 up = GLKVector3Make(0.0f, 1.0f, 0.0f);
    GLKVector3 right = GLKVector3Make(1.0f, 0.0f, 0.0f);
    if (_viewType >= 3 && _viewType <= 6) {
        GLKVector3 direction = _camera.direction;
        GLKVector3 cameraRight = GLKVector3CrossProduct(GLKVector3Normalize(direction), _camera.up);
        if (GLKVector3Length(cameraRight) > 0.0f && GLKVector3Length(_camera.up) > 0.0f) {
            up = GLKVector3Normalize(_camera.up);
            right = GLKVector3Normalize(cameraRight);
        }
    } else if (GLES2Node *node = GLES2Node::getCameraTargetNode()) {
        up = node->getYAxis();
        right = node->getXAxis();
        if (_viewType == 2) {
            up = GLKVector3Negate(up);
            right = GLKVector3Negate(right);
        }
    }
    GLKMatrix4 m = GLKMatrix4Multiply(GLKMatrix4MakeRotation(yaw, up.x, up.y, up.z),
                                      GLKMatrix4MakeRotation(pitch, right.x, right.y, right.z));
    return GLKQuaternionNormalize(GLKQuaternionMakeWithMatrix4(m));
}

void GLES2Renderer::addCameraRotation(float yawDegrees, float pitchDegrees) {
    float yaw = yawDegrees * kDegrees;
    float pitch = pitchDegrees * kDegrees;
    _cameraYawOffset += yaw;
    if (_viewType >= 3 && _viewType <= 6) {
        _cameraPitchOffset = std::clamp(_cameraPitchOffset - pitch, -(float)M_PI / 2.0f, (float)M_PI / 2.0f);
    } else if (_viewType == 2 || _viewType == 7) {
        _cameraPitchOffset = std::clamp(_cameraPitchOffset - pitch, -(float)M_PI / 4.0f, (float)M_PI / 4.0f);
    } else {
        _cameraPitchOffset += pitch;
    }
}

void GLES2Renderer::applyUserRotate(GLES2World *world, float) {
    GLKQuaternion q0 = _userRotation;
    float yaw0 = _cameraYawOffset;
    float pitch0 = _cameraPitchOffset;
    float rotateH = 0.0f;
    float rotateV = 0.0f;
    withCameraLock(this, [&] {
        rotateH = _pendingRotateH;
        rotateV = _pendingRotateV;
        _pendingRotateH = _pendingRotateV = 0.0f;
    });
    if (rotateH != 0.0f || rotateV != 0.0f) {
        addCameraRotation(rotateH, rotateV);
    }
    _userRotation = computeUserRotation(_cameraYawOffset, _cameraPitchOffset);
    bool upright = _viewType == 0 || _viewType == 2 || _viewType == 7 || _viewType == 8;
    float smoothing = 0.5f;
    bool gaveUp = false;
    float minHeight = getCameraMinHeight(_camera, world);
    if (minHeight != FLT_MIN && upright) {
        GLKVector3 eye = _camera.eye;
        GLKVector3 centre = getCameraCentre();
        GLKVector3 eyeNow = transformByInverseUserRotate(eye);
        GLKVector3 check = projectPointByRotation(centre, _userRotation, eye);
        if (GLKVector3Distance(eyeNow, check) <= kSamePointTolerance) {
            // One degree further down (a smaller pitch lowers the eye here).
            float pitch = _cameraPitchOffset - kDegrees;
            GLKVector3 trial = projectPointByRotation(centre, computeUserRotation(_cameraYawOffset, pitch), eye);
            if (trial.y < minHeight) {
                float step = trial.y < eyeNow.y ? kDegrees : -kDegrees;
                while (true) {
                    if (std::fabs(pitch - pitch0) >= (float)M_PI / 2.0f) {
                        CMisc::Print("NG! saveUserRotateY=%f, tmp_RotateRadianY=%f\n", pitch0, pitch);
                        CMisc::Print("    start_eye_pos.y=%f, tmp_eye_pos.y=%f\n", eyeNow.y, trial.y);
                        CMisc::Print("    add_radian=%f\n", step);
                        gaveUp = true;
                        break;
                    }
                    pitch += step;
                    GLKQuaternion found = computeUserRotation(_cameraYawOffset, pitch);
                    trial = projectPointByRotation(centre, found, eye);
                    if (trial.y >= minHeight) {
                        _userRotation = found;
                        _cameraPitchOffset = pitch;
                        smoothing = 0.15f;
                        break;
                    }
                }
            }
        }
    }
    if (!gaveUp) {
        _userRotation = GLKQuaternionSlerp(q0, _userRotation, smoothing);
    }
    if (upright) {
        // The turned camera frame must keep its up side up.
        GLKVector3 direction = GLKVector3Normalize(_camera.direction);
        GLKVector3 right = GLKVector3CrossProduct(direction, _camera.up);
        GLKVector3 turnedDirection = inverseRotateVector(_userRotation, direction);
        GLKVector3 turnedRight = inverseRotateVector(_userRotation, right);
        GLKVector3 turnedUp = GLKVector3CrossProduct(turnedRight, turnedDirection);
        if (GLKVector3Length(right) > 0.0f && turnedUp.y <= 0.0f) {
            _userRotation = q0;
            _cameraYawOffset = yaw0;
            _cameraPitchOffset = pitch0;
        }
    }
    storePickState();
}

// ---- reset, keys and view types ----

void GLES2Renderer::resetCamera() {
    clearCameraOffset();
    _userRotation = GLKQuaternionIdentity;
    _cameraPanOffset = GLKVector3Make(0.0f, 0.0f, 0.0f);
    _cameraZoom.store(1.0f, std::memory_order_relaxed);
    setPendingRotateH(0.0f);
    setPendingRotateV(0.0f);
    setPendingPanX(0.0f);
    setPendingPanY(0.0f);
    resetFrameTime();
    GLES2RendererCamera camera = getDefaultCamera(_viewType);
    _baseCamera = GLES2RendererCameraPosition{camera.eye, camera.direction, camera.up};
    setCamera(camera);
    updateCamera((float)getFrameDeltaTime());
}

void GLES2Renderer::applyCurrentCamera() { applyCameraProjection(getCamera()); }

void GLES2Renderer::applyCameraProjection(const GLES2RendererCamera &camera) {
    GLES2 *gl = GLES2::getInstance();
    GLKVector2 size = getRenderSize();
    if (gl == nullptr || size.x == 0.0f || size.y == 0.0f) {
        return;
    }
    _baseCamera = GLES2RendererCameraPosition{camera.eye, camera.direction, camera.up};
    GLKMatrix4 projection;
    if (getProjectionMatrix(camera, projection)) {
        gl->setProjectionMatrix(projection);
    }
    setFrustumFromCamera(camera, true, false);
}

void GLES2Renderer::applyCameraView(const GLES2RendererCamera &camera) {
    GLES2 *gl = GLES2::getInstance();
    if (gl == nullptr) {
        return;
    }
    GLKMatrix4 view;
    getViewMatrix(camera, view);
    gl->setViewMatrix(view);
    gl->setCameraEyePos(camera.eye.x, camera.eye.y, camera.eye.z);
    setFrustumFromCamera(camera, false, true);
}

bool GLES2Renderer::updateKeyInput(GLES2World *world, const int32_t *keys, float dt) {
    if (world == nullptr || keys == nullptr) {
        return false;
    }
    float speed = keys[6] == 1 ? 3.0f : 1.0f;
    if (keys[2] == 1 || keys[3] == 1) {
        float r = dt * 30.0f * speed;
        addUserRotateH(keys[2] == 1 ? -r : r);
    }
    if (keys[0] == 1 || keys[1] == 1 || keys[4] == 1 || keys[5] == 1) {
        float s = dt * 15.0f * speed;
        float turn = keys[1] == 1 ? 180.0f : keys[4] == 1 ? 90.0f : keys[5] == 1 ? -90.0f : 0.0f;
        GLES2RendererCamera camera = getCamera();
        GLKVector3 d = GLKVector3MultiplyScalar(GLKVector3Normalize(camera.direction), s);
        GLKMatrix4 rotation = GLKMatrix4MakeYRotation(GLKMathDegreesToRadians(turn));
        d = GLKMatrix4MultiplyVector3(rotation, d);
        camera.eye.x += d.x;
        camera.eye.z += d.z;
        setCamera(camera);
    }
    return true;
}

void GLES2Renderer::setViewType(int32_t viewType) {
    if (viewType > 8) {
        return;
    }
    if (viewType != _viewType) {
        _viewType = viewType;
        std::fill(_keyState, _keyState + kKeyCount, 0);
        std::fill(_previousKeyState, _previousKeyState + kKeyCount, 0);
        setTouchMoveMode(viewType == 1);
    }
    clearCameraOffset();
    resetCamera();
}

void GLES2Renderer::setFollowCamera(bool on) { _followCamera = on; }

void GLES2Renderer::getViewTypeList(std::vector<int> &out) {
    out.clear();
    if (isEditMode()) {
        out = {0, 1};
        return;
    }
    out.push_back(0);
    if (GLES2Node::getCameraTargetNode() != nullptr) {
        out.insert(out.end(), {3, 7, 2});
    }
}

bool GLES2Renderer::isViewTypeAvailable(int viewType) {
    std::vector<int> list;
    getViewTypeList(list);
    return std::find(list.begin(), list.end(), viewType) != list.end();
}

bool GLES2Renderer::isNodeInFrustum(const GLES2Node *node, bool sphere) const {
    if (_frustum == nullptr || !GLES2Object::isLiveObject(node)) {
        return false;
    }
    // Hit tests from other threads read the frustum while the drawing thread
    // may change it; the drawing thread changes it under the camera lock, and
    // the other threads take the user rotation from the copy made with it.
    bool onGLThread = GLES2::IsGLThread();
    bool locked = !onGLThread && _cameraMutex.lock();
    bool inside = false;
    if (_frustum->isValid()) {
        GLKMatrix4 rotation;
        if (onGLThread) {
            rotation = getUserRotateMatrix();
        } else {
            GLKVector3 c = _pickState.centre;
            rotation = GLKMatrix4Multiply(
                GLKMatrix4MakeTranslation(c.x, c.y, c.z),
                GLKMatrix4Multiply(GLKMatrix4MakeWithQuaternion(GLKQuaternionNormalize(_pickState.rotation)),
                                   GLKMatrix4MakeTranslation(-c.x, -c.y, -c.z)));
        }
        if (sphere) {
            GLKVector3 centre;
            float radius = 0.0f;
            node->getWorldBoundingSphere(&centre, &radius, &rotation);
            inside = _frustum->isSphereInFrustum(centre, radius);
        } else {
            GLKVector3 centre, size;
            node->getWorldBounds(&centre, &size, &rotation);
            inside = _frustum->isBoxInFrustum(centre, size);
        }
    }
    if (locked) {
        _cameraMutex.unlock();
    }
    return inside;
}

void GLES2Renderer::setFrustumFromCamera(const GLES2RendererCamera &camera, bool projection, bool lookAt) {
    bool locked = lockCamera();
    if (projection) {
        _frustum->setProjectionFromRenderer(this, camera);
    }
    if (lookAt) {
        _frustum->setLookAtFromCamera(camera);
    }
    if (locked) {
        unlockCamera();
    }
    storePickState();
}

bool GLES2Renderer::isTouchMoveMode() const { return _touchMoveMode; }

void GLES2Renderer::setTouchMoveMode(bool on) {
    _touchMoveMode = on && (_viewType == 0 || _viewType == 1 || _viewType == 8);
}

// ---- the copy of the camera that picking reads ----

void GLES2Renderer::storePickState() {
    PickState state;
    if (_frustum != nullptr) {
        state.frustumValid = _frustum->isValid();
        state.orthographic = !_frustum->isPerspective();
        state.frustumEye = _frustum->getWorldPositionFromView(0.0f, 0.0f, 0.0f);
        state.forward = GLKVector3Subtract(_frustum->getWorldPositionFromView(1.0f, 0.0f, 0.0f), state.frustumEye);
        state.right = GLKVector3Subtract(_frustum->getWorldPositionFromView(0.0f, 1.0f, 0.0f), state.frustumEye);
        state.up = GLKVector3Subtract(_frustum->getWorldPositionFromView(0.0f, 0.0f, 1.0f), state.frustumEye);
        _frustum->getPlaneSizeAtDistance(&state.planeSize.x, &state.planeSize.y, 100.0f);
    }
    state.centre = getCameraCentre();
    state.rotation = _userRotation;
    state.camera = _camera;
    state.viewType = _viewType;
    bool locked = lockCamera();
    _pickState = state;
    if (locked) {
        unlockCamera();
    }
}

GLES2Renderer::PickState GLES2Renderer::copyPickState() {
    bool locked = lockCamera();
    PickState state = _pickState;
    if (locked) {
        unlockCamera();
    }
    return state;
}

// ---- drawing the world ----

void GLES2Renderer::renderWorld(GLES2World *world) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || world == nullptr) {
        return;
    }
    CGLESFrameBuffer *display = createFrameBuffer(eFBOType_display);
    {
        CGLESSaveRestoreFrameBuffer scope(display);
        gl->setShadowMode(getShadowMode());
        gl->setLightCount(isMaterialEmission() ? GLES2LightNode::getLightCount() : 1);
        if (isGLVersionAtLeast3()) {
            draw3DWorld(world, display, isDeferredRendering());
        } else {
            drawWorldForward(world, display);
        }
        drawCursor(world);
        drawAfterWorld(world, 1.0f);
        drawDebugTextures(world);
        drawScreenshot3D(world);
    }
}

void GLES2Renderer::draw3DWorld(GLES2World *world, CGLESFrameBuffer *frameBuffer, bool deferred) {
    int saved = getRenderFlags();
    if (!deferred) {
        setRenderFlag(3, false);
        setRenderFlag(8, false);
    }
    setupRendererPass(frameBuffer, deferred);
    excuteRendererPass(world);
    setRenderFlags(saved);
}

void GLES2Renderer::drawWorldForward(GLES2World *world, CGLESFrameBuffer *frameBuffer) {
    GLES2SaveRestoreShader shader(GLES2ShaderManager::GetShader(GLES2ShaderManager::GetDefaultShaderId()));
    if (!shader.isValid()) {
        return;
    }
    drawShadowMap(world);
    drawStencil(world, frameBuffer);
    drawWorldToFrameBuffer(world, frameBuffer, getCamera(), 0);
}

void GLES2Renderer::drawWorldToFrameBuffer(GLES2World *world, CGLESFrameBuffer *frameBuffer,
                                           const GLES2RendererCamera &camera, uint32_t extraClearMask) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || world == nullptr) {
        return;
    }
    CGLESSaveRestoreFrameBuffer scope(frameBuffer);
    glDepthFunc(GL_LESS);
    gl->glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0);
    setupDrawBuffers(camera, frameBuffer);
    float grey = 0.5f;
    bool edit = isEditMode();
    clearGL(extraClearMask | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, 0, edit ? grey : _backgroundColor[0],
            edit ? grey : _backgroundColor[1], edit ? grey : _backgroundColor[2], _backgroundColor[3], 1.0f);
    clearGeometryAttachments(frameBuffer);
    drawWorldNodes(world);
    if (frameBuffer != nullptr) {
        frameBuffer->setProjectionViewMatrix(GLKMatrix4Multiply(gl->getProjectionMatrix(), gl->getViewMatrix()));
        frameBuffer->setDepthRange(camera.zNear, camera.zFar);
    }
}

void GLES2Renderer::clearGeometryAttachments(CGLESFrameBuffer *frameBuffer) {
    if (frameBuffer == nullptr || frameBuffer->getTextureCount() < 2 || !isGLVersionAtLeast3()) {
        return;
    }
    // A G-buffer's position and normal start empty, so that a pixel without
    // a surface reads as a zero normal.
    static const float kEmpty[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int roles[4] = {0, 0, 0, 0};
    frameBuffer->getGBufferTextureUnits(roles, 4);
    for (int i = 0; i < 4 && i < frameBuffer->getTextureCount(); ++i) {
        if (roles[i] >= 5 && roles[i] <= 8) {
            glClearBufferfv(GL_COLOR, i, kEmpty);
        }
    }
}

void GLES2Renderer::drawWorldNodes(GLES2World *world) {
    if (world != nullptr) {
        world->draw(this, _drawLayerRange[0], _drawLayerRange[1], GLKMatrix4Identity);
    }
    drawEditMarkers(world);
}

void GLES2Renderer::setupDrawBuffers(const GLES2RendererCamera &camera, CGLESFrameBuffer *frameBuffer) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) {
        return;
    }
    gl->loadIdentity(GLES2::MatrixView);
    gl->loadIdentity(GLES2::MatrixModel);
    applyCameraProjection(camera);
    applyCameraView(camera);
    setupShadowUniforms();
    gl->updateLightUniforms();
    gl->updateLightCountUniform();
    gl->updateColorMaterialUniforms();
    // Draw buffers belong to frame-buffer objects: without one of ours the
    // bound frame buffer keeps its own (the default one has no attachments).
    if (frameBuffer != nullptr && isGLVersionAtLeast3()) {
        static const GLenum attachments[5] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                                              GL_COLOR_ATTACHMENT3, GL_COLOR_ATTACHMENT4};
        int count = frameBuffer->getTextureCount() > 1 ? std::min(frameBuffer->getTextureCount(), 5) : 1;
        glDrawBuffers(count, attachments);
    }
}

void GLES2Renderer::clearGL(uint32_t mask, int stencil, float red, float green, float blue, float alpha, float depth) {
    GLES2 *gl = ReadyGLES2();
    if (gl == nullptr) {
        return;
    }
    glClearStencil(stencil);
    glClearDepth(depth);
    glClearColor(red, green, blue, alpha);
    gl->glEnable(GL_DEPTH_TEST);
    gl->glEnable(GL_CULL_FACE);
    gl->glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    if (mask != 0) {
        glClear(mask);
    }
}

void GLES2Renderer::drawAfterWorld(GLES2World *, float) {}

// ---- full-view drawing ----

bool GLES2Renderer::drawFrameBufferQuad(CGLESFrameBuffer *target, uint32_t clearMask, bool reversed,
                                        int drawBufferCount, const uint32_t *drawBuffers) {
    return CGLESFrameBuffer::DrawFullScreenRect(target, clearMask, reversed, drawBufferCount, drawBuffers, true);
}

bool GLES2Renderer::drawTextureImage(CGLESTexture *texture, CGLESFrameBuffer *target, uint32_t clearMask, bool reversed,
                                     int drawBufferCount, const uint32_t *drawBuffers) {
    if (!CGLESTexture::IsValidTexture(texture) || !texture->bindTexture(0)) {
        return false;
    }
    bool drawn = drawFrameBufferQuad(target, clearMask, reversed, drawBufferCount, drawBuffers);
    texture->unBindTexture();
    return drawn;
}

bool GLES2Renderer::drawFrameBufferImage(CGLESFrameBuffer *source, CGLESFrameBuffer *target, uint32_t clearMask,
                                         bool reversed, int drawBufferCount, const uint32_t *drawBuffers) {
    if (!CGLESFrameBuffer::IsValidFrameBuffer(source)) {
        return false;
    }
    return drawTextureImage(source->getTexture(0), target, clearMask, reversed, drawBufferCount, drawBuffers);
}

bool GLES2Renderer::drawFillColor(CGLESFrameBuffer *target, uint32_t clearMask, float red, float green, float blue,
                                  float alpha) {
    GLES2Shader *program = GLES2ShaderManager::GetShader(503);
    GLES2SaveRestoreShader shader(program);
    if (!shader.isValid()) {
        return false;
    }
    program->setFillColor(red, green, blue, alpha);
    return drawFrameBufferQuad(target, clearMask, false, 0, nullptr);
}

// ---- frame buffers ----

namespace {

// Uniforms set every frame, their locations looked up once per program.
CGLESUniformName kUniformGbufferPositionTextureUnit("u_gbuffer_position_texture_unit");
CGLESUniformName kUniformGbufferNormalTextureUnit("u_gbuffer_normal_texture_unit");
CGLESUniformName kUniformGbufferAlbedoTextureUnit("u_gbuffer_albedo_texture_unit");
CGLESUniformName kUniformGbufferDepthTextureUnit("u_gbuffer_depth_texture_unit");
CGLESUniformName kUniformGbufferDiffuseTextureUnit("u_gbuffer_diffuse_texture_unit");
CGLESUniformName kUniformGbufferEnabled("u_gbuffer_enabled");
CGLESUniformName kUniformGbufferAlbedoMaterialcolor("u_gbuffer_albedo_materialcolor");
CGLESUniformName kUniformGbufferAlbedoDiffuse("u_gbuffer_albedo_diffuse");
CGLESUniformName kUniformGbufferAlbedoShadow("u_gbuffer_albedo_shadow");
CGLESUniformName kUniformGbufferDeferredLighting("u_gbuffer_deferred_lighting");

const GLES2RendererAttachment kRGBAttachment = {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, GL_LINEAR, GL_REPEAT};
const GLES2RendererAttachment kRGBAAttachment = {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR, GL_REPEAT};
const GLES2RendererAttachment kDepthAttachment = {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_FLOAT, GL_LINEAR,
                                                  GL_REPEAT};

const char *const kFrameBufferTypeNames[] = {
    "eFBOType_display", "eFBOType_shadowmap", "eFBOType_gbuffer", "eFBOType_screenshot", "eFBOType_blur",
    "eFBOType_ssao",    "eFBOType_dof",       "eFBOType_light",   "eFBOType_emission",   "eFBOType_reflect",
};

} // namespace

CGLESFrameBuffer *GLES2Renderer::findFrameBuffer(int id) {
    auto it = _frameBuffers.find(id);
    if (it == _frameBuffers.end()) {
        return nullptr;
    }
    if (!CGLESFrameBuffer::IsValidFrameBuffer(it->second.get())) {
        // Deleted elsewhere: forget it without deleting it again.
        (void)it->second.release();
        _frameBuffers.erase(it);
        return nullptr;
    }
    return it->second.get();
}

CGLESFrameBuffer *GLES2Renderer::createFrameBuffer(int id) {
    if (GLES2::GetGLThreadInstance() == nullptr) {
        return nullptr;
    }
    CGLESSaveRestoreFrameBuffer saved(CGLESFrameBuffer::GetCurrentFrameBuffer());
    if (CGLESFrameBuffer *found = findFrameBuffer(id)) {
        return found;
    }
    int width = 0;
    int height = 0;
    bool stencil = false;
    std::vector<GLES2RendererAttachment> attachments;
    getFrameBufferParam(id, &width, &height, attachments, &stencil);
    if (width < 1 || height < 1 || attachments.empty()) {
        return nullptr;
    }
    std::vector<CGLESTextureParams> params;
    for (const GLES2RendererAttachment &a : attachments) {
        params.push_back({a.internalFormat, a.format, a.type, a.filter, a.wrap});
    }
    FrameBufferPtr frameBuffer(new CGLESFrameBuffer(width, height, params, stencil));
    if (!CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer.get())) {
        // An incomplete frame buffer is never handed out as if it worked.
        return nullptr;
    }
    CGLESFrameBuffer *made = frameBuffer.get();
    _frameBuffers[id] = std::move(frameBuffer);
    if (id == eFBOType_display && made->getTexture(0) != nullptr) {
        GLES2ViewManager::getInstance()->setDisplayTexture(made->getTexture(0));
    }
    return made;
}

void GLES2Renderer::getFrameBufferParam(int id, int *width, int *height,
                                        std::vector<GLES2RendererAttachment> &attachments, bool *stencil) {
    *width = 0;
    *height = 0;
    attachments.clear();
    *stencil = false;
    float w = 0.0f;
    float h = 0.0f;
    if (_qualityScale > 0.0f) {
        w = _viewSize.x * _qualityScale;
        h = _viewSize.y * _qualityScale;
    }
    *width = (int)w;
    *height = (int)h;
    switch (id) {
    case eFBOType_display:
        if (_qualityScale <= 0.0f) {
            return;
        }
        attachments.push_back(kRGBAttachment);
        *stencil = true;
        break;
    case eFBOType_shadowmap:
        *width = 2048;
        *height = 2048;
        attachments.push_back(kDepthAttachment);
        break;
    case eFBOType_gbuffer:
        getGBufferAttachments(attachments);
        *stencil = true;
        break;
    case eFBOType_screenshot:
        *width = _screenshotWidth;
        *height = _screenshotHeight;
        attachments.push_back(kRGBAAttachment);
        *stencil = true;
        break;
    case eFBOType_blur:
    case eFBOType_ssao:
    case eFBOType_dof:
    case eFBOType_light: attachments.push_back(kRGBAttachment); break;
    case eFBOType_emission:
    case eFBOType_reflect:
        attachments.push_back(kRGBAttachment);
        *width = (int)(w * 0.5f);
        *height = (int)(h * 0.5f);
        break;
    default: CMisc::Assert(false, __FILE__, __LINE__); break;
    }
}

const char *GLES2Renderer::getFrameBufferTypeName(int id) {
    CMISC_FAIL_IF(id < eFBOType_display || id > eFBOType_reflect, "unknown fbo");
    return kFrameBufferTypeNames[id - 1];
}

void GLES2Renderer::disposeFrameBuffer(int id) {
    CGLESFrameBuffer *frameBuffer = findFrameBuffer(id);
    if (frameBuffer == nullptr) {
        return;
    }
    if (id == eFBOType_display) {
        GLES2ViewManager::getInstance()->forgetDisplayTexture(frameBuffer->getTexture(0));
    }
    _frameBuffers.erase(id);
}

void GLES2Renderer::disposeAllFrameBuffers() {
    std::vector<int> ids;
    for (const auto &entry : _frameBuffers) {
        if (entry.second != nullptr) {
            ids.push_back(entry.first);
        }
    }
    for (int id : ids) {
        disposeFrameBuffer(id);
    }
    CMisc::Assert(_frameBuffers.empty(), __FILE__, __LINE__);
}

void GLES2Renderer::releaseSizedFrameBuffers() {
    for (int id : {eFBOType_gbuffer, eFBOType_ssao, eFBOType_dof, eFBOType_light, eFBOType_emission, eFBOType_reflect,
                   eFBOType_display}) {
        disposeFrameBuffer(id);
    }
}

void GLES2Renderer::prepareFrameBuffers() {
    if (_qualityScale > 0.0f && findFrameBuffer(eFBOType_display) == nullptr) {
        createFrameBuffer(eFBOType_display);
    }
    if (findFrameBuffer(eFBOType_shadowmap) == nullptr) {
        createFrameBuffer(eFBOType_shadowmap);
    }
}

void GLES2Renderer::unbindAllFrameBufferTextures() {
    for (auto &entry : _frameBuffers) {
        if (CGLESFrameBuffer::IsValidFrameBuffer(entry.second.get())) {
            entry.second->unbindTextures();
        }
    }
}

void GLES2Renderer::getGBufferAttachments(std::vector<GLES2RendererAttachment> &out) {
    out.clear();
    out.push_back({GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, GL_LINEAR, GL_REPEAT});
    out.push_back({GL_RGB16F, GL_RGB, GL_FLOAT, GL_NEAREST, GL_REPEAT});
    out.push_back({GL_RGB16F, GL_RGB, GL_FLOAT, GL_NEAREST, GL_REPEAT});
    out.push_back({GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR, GL_REPEAT});
}

int GLES2Renderer::getGBufferTextureRoles(int *roles) {
    static const int kRoles[4] = {1, 6, 8, 2};
    std::copy(kRoles, kRoles + 4, roles);
    return 4;
}

bool GLES2Renderer::bindGBufferTexture(CGLESFrameBuffer *frameBuffer, GLES2Shader *shader) {
    if (!CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer)) {
        return false;
    }
    int count = frameBuffer->getTextureCount();
    CMisc::Assert(count < 5, __FILE__, __LINE__);
    int roles[4] = {0, 0, 0, 0};
    frameBuffer->getGBufferTextureUnits(roles, 4);
    int position = -1;
    int normal = -1;
    int albedo = -1;
    int depth = -1;
    int diffuse = -1;
    bool ok = true;
    for (int i = 0; i < count && i < 4; ++i) {
        CGLESTexture *texture = frameBuffer->getTexture(i);
        if (texture == nullptr) {
            continue;
        }
        int *unit = nullptr;
        switch (roles[i]) {
        case 5:
        case 6: unit = &position; break;
        case 7:
        case 8: unit = &normal; break;
        case 1: unit = &albedo; break;
        case 10: unit = &depth; break;
        case 2: unit = &diffuse; break;
        default: continue;
        }
        if (texture->bindTexture(*unit)) {
            *unit = texture->getBindTextureUnit();
        } else {
            ok = false;
        }
    }
    if (!ok) {
        CMisc::Print("==Error GLES2Renderer::bindGBufferTexture(\n");
        return false;
    }
    if (shader != nullptr) {
        shader->setUniform1i(kUniformGbufferPositionTextureUnit, position);
        shader->setUniform1i(kUniformGbufferNormalTextureUnit, normal);
        shader->setUniform1i(kUniformGbufferAlbedoTextureUnit, albedo);
        shader->setUniform1i(kUniformGbufferDepthTextureUnit, depth);
        shader->setUniform1i(kUniformGbufferDiffuseTextureUnit, depth);
    }
    return true;
}

void GLES2Renderer::unbindGBufferTexture(CGLESFrameBuffer *frameBuffer, GLES2Shader *shader) {
    if (CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer)) {
        frameBuffer->unbindTextures();
    }
    if (shader != nullptr) {
        for (CGLESUniformName *name :
             {&kUniformGbufferPositionTextureUnit, &kUniformGbufferNormalTextureUnit, &kUniformGbufferAlbedoTextureUnit,
              &kUniformGbufferDepthTextureUnit, &kUniformGbufferDiffuseTextureUnit}) {
            shader->setUniform1i(*name, -1);
        }
    }
}

void GLES2Renderer::setupGBufferUniforms(GLES2Shader *shader) {
    if (shader == nullptr) {
        return;
    }
    shader->setUniform1i(kUniformGbufferEnabled, isRenderFlag(3) ? 1 : 0);
    shader->setUniform1i(kUniformGbufferAlbedoMaterialcolor, isRenderFlag(6) ? 1 : 0);
    shader->setUniform1i(kUniformGbufferAlbedoDiffuse, isRenderFlag(5) ? 1 : 0);
    shader->setUniform1i(kUniformGbufferAlbedoShadow, isRenderFlag(0) ? 1 : 0);
    shader->setUniform1i(kUniformGbufferDeferredLighting, isRenderFlag(8) ? 1 : 0);
}

void GLES2Renderer::setupFrameBufferSizeUniform(CGLESFrameBuffer *frameBuffer, GLES2Shader *shader) {
    if (shader == nullptr) {
        return;
    }
    GLKVector2 size = frameBuffer != nullptr
                          ? GLKVector2Make((float)frameBuffer->getWidth(), (float)frameBuffer->getHeight())
                          : getRenderSize();
    CMisc::Assert(size.x > 0.0f && size.y > 0.0f, __FILE__, __LINE__);
    shader->setFrameBufferSize(size.x, size.y);
}

bool GLES2Renderer::storeCameraMatrices(CGLESFrameBuffer *frameBuffer) {
    GLES2 *gl = ReadyGLES2();
    if (gl == nullptr || !CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer)) {
        return false;
    }
    GLKMatrix4 projection = gl->getProjectionMatrix();
    GLKMatrix4 view = gl->getViewMatrix();
    frameBuffer->setProjectionMatrix(projection);
    frameBuffer->setViewMatrix(view);
    frameBuffer->setProjectionViewMatrix(GLKMatrix4Multiply(projection, view));
    frameBuffer->setDepthRange(gl->getZNear(), gl->getZFar());
    return true;
}

// ---- filters ----

GLES2RendererFilter *GLES2Renderer::findRendererFilter(int kind) {
    auto it = _rendererFilters.find(kind);
    return it != _rendererFilters.end() ? it->second.get() : nullptr;
}

GLES2RendererFilter *GLES2Renderer::getRendererFilter(int kind) {
    if (GLES2RendererFilter *found = findRendererFilter(kind)) {
        return found;
    }
    std::unique_ptr<GLES2RendererFilter> filter;
    switch (kind) {
    case 1: filter = std::make_unique<GLES2BlurFilter>(); break;
    case 2: filter = std::make_unique<GLES2SSAOFilter>(); break;
    case 3: filter = std::make_unique<GLES2DOFFilter>(); break;
    case 4: filter = std::make_unique<GLES2PaintFilter>(); break;
    case 5: filter = std::make_unique<GLES2CombineTextureFilter>(); break;
    default: return nullptr;
    }
    GLES2RendererFilter *made = filter.get();
    _rendererFilters[kind] = std::move(filter);
    return made;
}

void GLES2Renderer::disposeRendererFilter(int kind) { _rendererFilters.erase(kind); }

void GLES2Renderer::disposeAllRendererFilters() { _rendererFilters.clear(); }

// ---- the pass list ----

void GLES2Renderer::setupRendererPass(CGLESFrameBuffer *target, bool deferred) {
    disposeRendererPass();
    if (!_passList.empty()) {
        return;
    }
    bool shadows = isRenderFlag(0);
    if (shadows) {
        _passList.push_back(std::make_unique<GLES2RendererShadowMapPass>(this));
    }
    if (isRenderFlag(10)) {
        _passList.push_back(std::make_unique<GLES2RendererWaterReflectPass>(this));
    }
    if (!deferred) {
        if (isStencilPassEnabled()) {
            _passList.push_back(std::make_unique<GLES2RendererStencilPass>(this, target));
        }
        _passList.push_back(std::make_unique<GLES2RendererForwardRenderingPass>(this, target));
        return;
    }
    if (isStencilPassEnabled()) {
        _passList.push_back(std::make_unique<GLES2RendererStencilPass>(this));
    }
    _passList.push_back(std::make_unique<GLES2RendererGBufferPass>(this));
    if (isRenderFlag(8)) {
        _passList.push_back(std::make_unique<GLES2RendererEmissionPass>(this));
        _passList.push_back(std::make_unique<GLES2RendererLightPass>(this));
    } else {
        disposeFrameBuffer(eFBOType_emission);
        disposeFrameBuffer(eFBOType_light);
    }
    if (isRenderFlag(4)) {
        _passList.push_back(std::make_unique<GLES2RendererSSAOPass>(this));
    } else {
        disposeFrameBuffer(eFBOType_ssao);
    }
    _passList.push_back(std::make_unique<GLES2RendererFinalPass>(this, target));
    if (isRenderFlag(7)) {
        _passList.push_back(std::make_unique<GLES2RendererDOFPass>(this, target));
    } else {
        disposeFrameBuffer(eFBOType_dof);
    }
}

void GLES2Renderer::disposeRendererPass() { _passList.clear(); }

void GLES2Renderer::excuteRendererPass(GLES2World *world) {
    unbindAllFrameBufferTextures();
    {
        CGLESSaveRestoreFrameBuffer saved(CGLESFrameBuffer::GetCurrentFrameBuffer());
        for (const std::unique_ptr<GLES2RendererPass> &pass : _passList) {
            if (!pass->render(this, world)) {
                CMisc::Print("==Error excuteRendererPass[%s]\n", pass->getClassName());
            }
        }
    }
    drawCursor(world);
    drawAfterWorld(world, 1.0f);
}

void GLES2Renderer::getPassClassNames(std::vector<const char *> &out) const {
    out.clear();
    for (const std::unique_ptr<GLES2RendererPass> &pass : _passList) {
        out.push_back(pass->getClassName());
    }
}

// ---- shadows ----

bool GLES2Renderer::isShadowEnabled() const { return _shadowMode != 0; }

void GLES2Renderer::setShadowEnabled(bool on) {
    _shadowMode = on ? getDefaultShadowMode() : 0;
    if (GLES2 *gl = ReadyGLES2()) {
        gl->setShadowMode(_shadowMode);
    }
}

int GLES2Renderer::getShadowMode() { return isRenderFlag(0) && !isEditMode() ? _shadowMode : 0; }

int GLES2Renderer::getDefaultShadowMode() const { return 3; }

void GLES2Renderer::releaseShadowMap() { disposeFrameBuffer(eFBOType_shadowmap); }

bool GLES2Renderer::bindShadowTexture() {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    CGLESFrameBuffer *shadowMap = findFrameBuffer(eFBOType_shadowmap);
    if (gl == nullptr || shadowMap == nullptr || shadowMap->getTexture(0) == nullptr) {
        return false;
    }
    int mode = getShadowMode();
    int unit = -1;
    if (mode == 1) {
        unit = gl->getShadowTextureExtUnit();
    } else if (mode == 2 || mode == 3) {
        unit = gl->getShadowTextureUnit();
    } else {
        return false;
    }
    // The shadow units lie above the units the texture manager hands out.
    glActiveTexture(GL_TEXTURE0 + (GLenum)unit);
    glBindTexture(GL_TEXTURE_2D, shadowMap->getTexture(0)->getTextureName());
    glActiveTexture(GL_TEXTURE0);
    return true;
}

bool GLES2Renderer::setupShadowUniforms() {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    CGLESFrameBuffer *shadowMap = findFrameBuffer(eFBOType_shadowmap);
    if (gl == nullptr || shadowMap == nullptr) {
        return false;
    }
    bindShadowTexture();
    gl->setShadowFrameBuffer(shadowMap);
    gl->updateLightUniforms();
    gl->updateLightCountUniform();
    gl->updateShadowUniforms();
    if (GLES2Shader *shader = gl->getCurrentShader()) {
        shader->setZFar(getCamera().zFar);
    }
    return true;
}

void GLES2Renderer::drawShadowMap(GLES2World *world) {
    if (isRenderFlag(0) && isShadowEnabled()) {
        drawShadowMapPass(world, createFrameBuffer(eFBOType_shadowmap));
    }
}

void GLES2Renderer::drawShadowMapPass(GLES2World *world, CGLESFrameBuffer *frameBuffer) {
    if (!isRenderFlag(0) || !isShadowEnabled()) {
        return;
    }
    _drawingShadowMap = true;
    if (world != nullptr && getShadowMode() != 0) {
        GLES2RendererCamera saved = getCamera();
        GLES2Node *root = world->getRootNode();
        GLES2LightNode *light = root != nullptr ? root->getLight(0) : nullptr;
        if (light != nullptr) {
            float half = world->getWorldSize() * 0.5f;
            GLKVector3 lightPosition = light->getWorldPosition();
            GLES2RendererCameraPosition overview = getDefaultCameraPosition(0);
            GLKVector3 target = GLKVector3Add(overview.eye, overview.direction);
            GLES2RendererCamera shadowCamera = saved;
            shadowCamera.eye = lightPosition;
            shadowCamera.direction = GLKVector3Subtract(target, lightPosition);
            shadowCamera.up = GLKVector3Make(0.0f, 1.0f, 0.0f);
            shadowCamera.fovY = 60.0f;
            shadowCamera.viewportWidth = half;
            shadowCamera.viewportHeight = half;
            // Casters are the nodes in this frame's view, also on the first frame.
            setFrustumFromCamera(saved, true, true);
            drawShadowDepth(world, shadowCamera, true, frameBuffer);
            setCamera(saved);
        } else if (CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer) && GLES2::GetGLThreadInstance() != nullptr) {
            // No light casts: an empty map, so that nothing reads as shadowed.
            CGLESSaveRestoreFrameBuffer scope(frameBuffer);
            glDepthMask(GL_TRUE);
            glClearDepth(1.0);
            glClear(GL_DEPTH_BUFFER_BIT);
        }
    }
    _drawingShadowMap = false;
}

void GLES2Renderer::drawShadowDepth(GLES2World *world, GLES2RendererCamera camera, bool orthographic,
                                    CGLESFrameBuffer *frameBuffer) {
    if (!isRenderFlag(0) || !isShadowEnabled() || isEditMode()) {
        return;
    }
    GLES2Shader *program = GLES2ShaderManager::GetShader(4);
    GLES2SaveRestoreShader shader(program);
    if (!shader.isValid() || world == nullptr || !CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer)) {
        return;
    }
    CGLESSaveRestoreFrameBuffer scope(frameBuffer);
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) {
        return;
    }
    gl->updateLightUniforms();
    gl->updateLightCountUniform();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearStencil(0);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl->glEnable(GL_DEPTH_TEST);
    gl->glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    gl->loadIdentity(GLES2::MatrixModel);
    gl->loadIdentity(GLES2::MatrixView);
    gl->loadIdentity(GLES2::MatrixProjection);
    float m = std::max(camera.viewportWidth, camera.viewportHeight);
    camera.zFar = 4.0f * m;
    if (orthographic) {
        gl->ortho(-m, m, -m, m, camera.zNear, camera.zFar);
    } else {
        gl->perspective(camera.fovY, 1.0f, camera.zNear, camera.zFar);
    }
    program->setZFar(camera.zFar);
    GLKVector3 centre = GLKVector3Add(camera.eye, camera.direction);
    gl->lookAt(camera.eye.x, camera.eye.y, camera.eye.z, centre.x, centre.y, centre.z, camera.up.x, camera.up.y,
               camera.up.z);
    storeCameraMatrices(frameBuffer);
    drawWorldNodes(world);
    glCullFace(GL_BACK);
}

// ---- stencil ----

void GLES2Renderer::drawStencil(GLES2World *world, CGLESFrameBuffer *frameBuffer) {
    drawStencilPass(world, frameBuffer);
}

void GLES2Renderer::drawStencilPass(GLES2World *world, CGLESFrameBuffer *frameBuffer) {
    if (!isStencilPassEnabled()) {
        return;
    }
    _drawingStencil = true;
    if (GLES2::GetGLThreadInstance() != nullptr) {
        CGLESSaveRestoreFrameBuffer scope(frameBuffer);
        GLES2SaveRestoreShader shader(GLES2ShaderManager::GetShader(503));
        if (shader.isValid() && world != nullptr) {
            setupDrawBuffers(getCamera(), nullptr);
            glStencilMask(0xFF);
            clearGL(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, 0, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
            world->drawStencil(this, 0, 0, GLKMatrix4Identity);
        }
    }
    _drawingStencil = false;
}

// ---- deferred passes ----

void GLES2Renderer::drawGBufferPass(GLES2World *world, CGLESFrameBuffer *frameBuffer, const int *roles) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (!isGLVersionAtLeast3() || gl == nullptr || frameBuffer == nullptr || roles == nullptr) {
        return;
    }
    GLES2Shader *program = GLES2ShaderManager::GetShader(401);
    if (program == nullptr) {
        return;
    }
    // With deferred lighting the lights beyond the main one come from the
    // light pass, so the G-buffer's lit colour takes the main light only.
    int lightCount = gl->getLightCount();
    bool mainLightOnly = isRenderFlag(8) && lightCount > 1;
    if (mainLightOnly) {
        gl->setLightCount(1);
    }
    gl->updateLightUniforms();
    gl->updateLightCountUniform();
    gl->useShader(program);
    gl->setGBufferTextureUnits(roles[0], roles[1], roles[2], roles[3]);
    setupGBufferUniforms(program);
    // Known before the clear, so that position and normal start empty.
    frameBuffer->setGBufferTextureUnits(roles, 4);
    drawWorldToFrameBuffer(world, frameBuffer, getCamera(), 0);
    frameBuffer->setGBufferTextureUnits(roles, 4);
    storeCameraMatrices(frameBuffer);
    if (mainLightOnly) {
        gl->setLightCount(lightCount);
    }
}

void GLES2Renderer::drawLightPass(CGLESFrameBuffer *gbuffer, CGLESFrameBuffer *light) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (!isGLVersionAtLeast3() || gl == nullptr || gbuffer == nullptr || light == nullptr) {
        return;
    }
    GLES2Shader *program = GLES2ShaderManager::GetShader(402);
    GLES2SaveRestoreShader shader(program);
    if (!shader.isValid()) {
        return;
    }
    CGLESSaveRestoreFrameBuffer scope(light);
    setupFrameBufferSizeUniform(light, program);
    setupGBufferMatrices(gbuffer, program);
    bindGBufferTexture(gbuffer, program);
    setupDrawBuffers(getCamera(), light);
    gl->glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl->glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glBlendEquation(GL_FUNC_ADD);
    if (isMaterialEmission()) {
        GLES2LightNode::applyLightsToShader(this, program);
    }
    gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);
    gl->glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    gl->glEnable(GL_DEPTH_TEST);
    unbindGBufferTexture(gbuffer, program);
}

bool GLES2Renderer::drawSSAOPass(CGLESFrameBuffer *gbuffer, CGLESFrameBuffer *ssao) {
    if (!isGLVersionAtLeast3() || gbuffer == nullptr || ssao == nullptr) {
        return false;
    }
    auto *filter = dynamic_cast<GLES2SSAOFilter *>(getRendererFilter(2));
    if (filter == nullptr || gbuffer->getWidth() <= 0) {
        return false;
    }
    float r = (float)ssao->getWidth() / (float)gbuffer->getWidth();
    return filter->applySSAO(this, gbuffer, ssao, 5.0f, 0.5f, r < 1.0f ? 4.0f * r : 0.0f);
}

bool GLES2Renderer::drawDOFPass(CGLESFrameBuffer *source, CGLESFrameBuffer *gbuffer, CGLESFrameBuffer *dof) {
    if (!isGLVersionAtLeast3() || source == nullptr || gbuffer == nullptr) {
        return false;
    }
    CGLESTexture *colour = source->getTextureByRole(1);
    if (colour == nullptr) {
        colour = source->getTexture(0);
    }
    CGLESTexture *position = gbuffer->getTextureByRole(5);
    if (position == nullptr) {
        position = gbuffer->getTextureByRole(6);
    }
    if (colour == nullptr || position == nullptr) {
        return false;
    }
    CGLESFrameBuffer *blur = createFrameBuffer(eFBOType_blur);
    auto *filter = dynamic_cast<GLES2DOFFilter *>(getRendererFilter(3));
    if (blur == nullptr || filter == nullptr) {
        return false;
    }
    float p0 = GLES2DOFFilter::GetDofParam(0);
    float p1 = GLES2DOFFilter::GetDofParam(1);
    float p2 = GLES2DOFFilter::GetDofParam(2);
    float amount = p2 * 3.5f + 0.5f;
    filter->blurTexture(this, colour, blur, GL_COLOR_ATTACHMENT0, amount);
    filter->blurFrameBuffer(this, blur, blur, amount * 1.2f);
    // The eye and the target as the user's rotation shows them; the default
    // parameter focuses the target.
    GLES2RendererCameraPosition world = getWorldEyePosition();
    GLKVector3 eye = world.eye;
    GLKVector3 target =
        GLKVector3Add(world.eye, GLKVector3MultiplyScalar(world.direction, GLKVector3Length(getCamera().direction)));
    GLKVector3 focus = GLKVector3Add(eye, GLKVector3MultiplyScalar(GLKVector3Subtract(target, eye), p0 + 0.5f));
    if (GLES2Shader *program = GLES2ShaderManager::GetShader(507)) {
        setupGBufferMatrices(gbuffer, program);
    }
    return filter->composeDepthOfField(this, position, colour, blur->getTexture(0), dof, eye.v, focus.v, -100.0f,
                                       100.0f, (p1 + 0.1f) * -20.0f, (p1 + 0.1f) * 20.0f);
}

bool GLES2Renderer::copyFrameBuffer(CGLESFrameBuffer *from, CGLESFrameBuffer *to) {
    if (from == nullptr || from == to) {
        return false;
    }
    GLES2SaveRestoreShader shader(GLES2ShaderManager::GetShader(0));
    if (!shader.isValid()) {
        return false;
    }
    drawFrameBufferImage(from, to, 0, true, 0, nullptr);
    return true;
}

bool GLES2Renderer::applyDOFFilter(CGLESFrameBuffer *frameBuffer, bool twice) {
    if (!isGLVersionAtLeast3() || frameBuffer == nullptr) {
        return false;
    }
    auto *filter = dynamic_cast<GLES2DOFFilter *>(getRendererFilter(3));
    if (filter == nullptr) {
        return false;
    }
    bool ok = filter->blurFrameBuffer(this, frameBuffer, frameBuffer, 0.2f);
    if (twice) {
        ok = filter->blurFrameBuffer(this, frameBuffer, frameBuffer, 0.6f);
    }
    return ok;
}

void GLES2Renderer::setupGBufferMatrices(CGLESFrameBuffer *gbuffer, GLES2Shader *shader) {
    if (shader == nullptr || !CGLESFrameBuffer::IsValidFrameBuffer(gbuffer)) {
        return;
    }
    float zFar = 0.0f;
    float zNear = 0.0f;
    gbuffer->getDepthRange(&zFar, &zNear);
    GLKMatrix4 view, projection, projectionView;
    gbuffer->getViewMatrix(view);
    gbuffer->getProjectionMatrix(projection);
    gbuffer->getProjectionViewMatrix(projectionView);
    shader->setGBufferZNearZFar(zNear, zFar);
    shader->setGBufferViewMatrix(view);
    shader->setGBufferProjectionMatrix(projection);
    shader->setGBufferProjectionViewMatrix(projectionView);
    shader->setGBufferTransposeInvertViewMatrix(GLKMatrix4Transpose(GLKMatrix4Invert(view, nullptr)));
}

// ---- screenshots ----

void GLES2Renderer::requestScreenshot(int width, int height) {
    if (width < 1 || height < 1) {
        return;
    }
    clearScreenshot();
    _screenshotRequested = true;
    _screenshotEditMode = isEditMode();
    _screenshotWidth = width;
    _screenshotHeight = height;
    if (_screenshotEditMode) {
        setEditMode(false);
    }
    CGLESFrameBuffer *capture = findFrameBuffer(eFBOType_screenshot);
    if (capture != nullptr && (capture->getWidth() != width || capture->getHeight() != height)) {
        disposeFrameBuffer(eFBOType_screenshot);
    }
}

void GLES2Renderer::clearScreenshot() {
    _screenshotTime = 0.0;
    _screenshotRequested = false;
    _screenshotEditMode = false;
    _screenshotBytesPerPixel = 4;
    _screenshotPixels.clear();
}

bool GLES2Renderer::getScreenshot(int *width, int *height, int *bytesPerPixel, const uint8_t **data, size_t *size,
                                  double *time, bool *editMode) {
    if (_screenshotTime == 0.0 || _screenshotPixels.empty()) {
        return false;
    }
    if (width != nullptr) {
        *width = _screenshotWidth;
    }
    if (height != nullptr) {
        *height = _screenshotHeight;
    }
    if (bytesPerPixel != nullptr) {
        *bytesPerPixel = _screenshotBytesPerPixel;
    }
    if (data != nullptr) {
        *data = reinterpret_cast<const uint8_t *>(_screenshotPixels.data());
    }
    if (size != nullptr) {
        *size = _screenshotPixels.size();
    }
    if (time != nullptr) {
        *time = _screenshotTime;
    }
    if (editMode != nullptr) {
        *editMode = _screenshotEditMode;
    }
    return true;
}

void GLES2Renderer::drawScreenshot3D(GLES2World *world) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (!_screenshotRequested || gl == nullptr) {
        return;
    }
    // Without the default program the request waits for the next frame.
    GLES2SaveRestoreShader shader(GLES2ShaderManager::GetShader(GLES2ShaderManager::GetDefaultShaderId()));
    if (!shader.isValid()) {
        return;
    }
    _screenshotRequested = false;
    CGLESFrameBuffer *capture = createFrameBuffer(eFBOType_screenshot);
    if (capture != nullptr) {
        {
            CGLESSaveRestoreFrameBuffer scope(capture);
            float zoom = _cameraZoom;
            _cameraZoom = 1.0f;
            draw3DWorld(world, capture, false);
            gl->glGetError("GLES2Renderer::draw3DWorld world ");
            _cameraZoom = zoom;
        }
        _screenshotTime = GetMediaTime();
        CMisc::Assert(_screenshotTime != 0.0, __FILE__, __LINE__);
        int width = 0;
        int height = 0;
        int bytesPerPixel = 0;
        std::string pixels;
        if (capture->readFrameBuffer(&width, &height, &bytesPerPixel, pixels)) {
            _screenshotBytesPerPixel = bytesPerPixel;
            _screenshotPixels = std::move(pixels);
        } else {
            CMisc::Print("==GLES2Renderer::drawScreenshot3D readFrameBufferPixels() Error\n");
        }
    }
    // The capture's frame buffers go at the next update; the user's rotation,
    // pan and zoom stay as they are.
    _releaseSizedFrameBuffersPending = true;
}

// ---- debug views ----

void GLES2Renderer::drawDebugTextures(GLES2World *) {
    if (isRenderFlag(2)) {
        drawDebugOverlay(0.5f);
        drawDebugTextureGrid();
    }
}

void GLES2Renderer::drawDebugOverlay(float) {}

void GLES2Renderer::drawDebugTextureGrid() {
    GLES2 *gl = ReadyGLES2();
    if (!isRenderFlag(2) || gl == nullptr || gl->isShadowDepthShaderCurrent()) {
        return;
    }
    const float size = 200.0f;
    const float alpha = 1.0f;
    float x = 0.0f;
    CGLESFrameBuffer *shadowMap = findFrameBuffer(eFBOType_shadowmap);
    bool shadowView = isRenderFlag(0) && shadowMap != nullptr && CGLESTexture::IsValidTexture(shadowMap->getTexture(0));
    if (shadowView) {
        addDebugTextureView(0.0f, 60.0f, size, size, alpha, shadowMap->getTexture(0), 9000);
        x = size;
    }
    addDebugViews(x, 60.0f, size, size, alpha, findFrameBuffer(eFBOType_gbuffer), 9010);

    CGLESFrameBuffer *light = findFrameBuffer(eFBOType_light);
    addDebugViews(0.0f, 260.0f, size, size, alpha, light, 9060);
    addDebugViews(light != nullptr ? size : 0.0f, 260.0f, size, size, alpha, findFrameBuffer(eFBOType_emission), 9070);

    x = 0.0f;
    if (auto *ssao = dynamic_cast<GLES2SSAOFilter *>(findRendererFilter(2))) {
        for (CGLESTexture *texture : {ssao->getKernelTexture(), ssao->getNoiseTexture()}) {
            if (CGLESTexture::IsValidTexture(texture)) {
                addDebugTextureView(x, 460.0f, size, size, alpha, texture,
                                    texture == ssao->getKernelTexture() ? 9030 : 9031);
                x += size;
            }
        }
    }
    for (const auto &[id, tag] : {std::pair<int, int>{eFBOType_ssao, 9020}, {eFBOType_reflect, 9080}}) {
        if (CGLESFrameBuffer *frameBuffer = findFrameBuffer(id)) {
            addDebugViews(x, 460.0f, size, size, alpha, frameBuffer, tag);
            x += size;
        }
    }
    CGLESFrameBuffer *blur = findFrameBuffer(eFBOType_blur);
    addDebugViews(0.0f, 660.0f, size, size, alpha, blur, 9040);
    if (blur != nullptr) {
        addDebugViews(size, 660.0f, size, size, alpha, findFrameBuffer(eFBOType_screenshot), 9090);
    } else {
        addDebugViews(x, 460.0f, size, size, alpha, findFrameBuffer(eFBOType_screenshot), 9090);
    }
}

void GLES2Renderer::addDebugViews(float x, float y, float width, float height, float alpha,
                                  CGLESFrameBuffer *frameBuffer, int tag) {
    if (!CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer)) {
        return;
    }
    for (int i = 0; i < frameBuffer->getTextureCount(); ++i) {
        addDebugView(x + (float)i * width, y, width, height, alpha, frameBuffer, i, tag + i);
    }
}

void GLES2Renderer::addDebugView(float x, float y, float width, float height, float alpha,
                                 CGLESFrameBuffer *frameBuffer, int textureIndex, int tag) {
    if (!CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer)) {
        return;
    }
    if (GLES2DebugView *view = GLES2DebugView::FindDebugView(tag)) {
        if (view->getFrameBuffer() != frameBuffer) {
            view->setFrameBuffer(frameBuffer);
        }
        return;
    }
    GLKVector2 size = GLKVector2Make(width, height);
    queueDebugView(new GLES2DebugView(tag, frameBuffer, textureIndex, &size, 0, 0, _viewSize, GLKVector2Make(x, y),
                                      GLKVector2Make(0.0f, 0.0f)),
                   alpha);
}

void GLES2Renderer::addDebugTextureView(float x, float y, float width, float height, float alpha, CGLESTexture *texture,
                                        int tag) {
    if (!CGLESTexture::IsValidTexture(texture)) {
        return;
    }
    if (GLES2DebugView *view = GLES2DebugView::FindDebugView(tag)) {
        if (view->getTexture() != texture) {
            view->setTexture(texture);
        }
        return;
    }
    GLKVector2 size = GLKVector2Make(width, height);
    queueDebugView(
        new GLES2DebugView(tag, texture, &size, 0, 0, _viewSize, GLKVector2Make(x, y), GLKVector2Make(0.0f, 0.0f)),
        alpha);
}

void GLES2Renderer::queueDebugView(GLES2DebugView *view, float alpha) {
    view->setScale(1.0f);
    view->setColor(GLKVector4Make(1.0f, 1.0f, 1.0f, alpha));
    GLKVector4 margin = view->getMargin();
    view->setMargin(margin.x, margin.y, 0.0f, 0.0f);
    GLES2ViewManager::getInstance()->addAddViewQueue(view);
}

// ---- editing aids ----

namespace {

const char *const kAxisBufferName = "GLES2Renderer::renderDebugAxis";
const char *const kBaseBufferName = "GLES2Renderer::drawBase";
// Parts are kept in name order: "base_frame", "x_axis", "y_axis", "z_axis".
enum { kXAxisRange = 0, kYAxisRange = 1, kZAxisRange = 2, kBaseFrameRange = 0 };

// The three axis parts "x_axis", "y_axis" and "z_axis" from the origin, as lines.
void addAxisRanges(CGLESVertexBuffer *buffer, float length) {
    const char *names[3] = {"x_axis", "y_axis", "z_axis"};
    for (int i = 0; i < 3; ++i) {
        if (buffer->beginRange(names[i], GL_LINES)) {
            GLKVector3 end = GLKVector3Make(i == 0 ? length : 0.0f, i == 1 ? length : 0.0f, i == 2 ? length : 0.0f);
            buffer->addVertex(0.0f, 0.0f, 0.0f);
            buffer->addVertex(end);
            buffer->endRange();
        }
    }
}

// The live buffer the slot holds, else none (the slot is cleared).
CGLESVertexBuffer *liveBuffer(CGLESVertexBuffer *&slot) {
    if (slot != nullptr && !CGLESVertexBufferManager::IsValidVertexBuffer(slot)) {
        slot = nullptr;
    }
    return slot;
}

} // namespace

CGLESVertexBuffer *GLES2Renderer::prepareAidBuffer(CGLESVertexBuffer *&slot, const char *name, float axisLength,
                                                   float gridSize, int divisions, GLKVector3 centre) {
    if (liveBuffer(slot) != nullptr) {
        return slot;
    }
    if (CGLESVertexBuffer *found = CGLESVertexBufferManager::FindVertexBuffer(name)) {
        slot = found;
        return slot;
    }
    // Made now, drawn from the next call on.
    CGLESVertexBuffer *buffer =
        CGLESVertexBufferManager::CreateVertexBuffer(name, CGLESVertexBuffer::FORMAT_CODE, false, 0);
    if (buffer == nullptr) {
        return nullptr;
    }
    addAxisRanges(buffer, axisLength);
    if (gridSize > 0.0f && buffer->beginRange("base_frame", GL_LINES)) {
        float half = gridSize * 0.5f;
        for (int i = 0; divisions > 0 && i <= divisions; ++i) {
            float t = -half + gridSize * (float)i / (float)divisions;
            buffer->addVertex(centre.x - half, centre.y, centre.z + t);
            buffer->addVertex(centre.x + half, centre.y, centre.z + t);
            buffer->addVertex(centre.x + t, centre.y, centre.z - half);
            buffer->addVertex(centre.x + t, centre.y, centre.z + half);
        }
        buffer->endRange();
    }
    CGLESVertexBufferManager::SetupVertexBuffer(name);
    return nullptr;
}

void GLES2Renderer::drawAxis(GLKVector3 position, float size, GLES2World *, bool withCones) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) {
        return;
    }
    CGLESVertexBuffer *buffer = prepareAidBuffer(_axisBuffer, kAxisBufferName, 1.0f, 0.0f, 0, position);
    if (buffer == nullptr || !buffer->isValidVBO()) {
        return;
    }
    static const GLKVector4 kColours[3] = {
        {{1.0f, 0.0f, 0.0f, 1.0f}}, {{0.0f, 1.0f, 0.0f, 1.0f}}, {{0.0f, 0.0f, 1.0f, 1.0f}}};
    gl->glDisable(GL_LIGHTING);
    gl->pushMatrix();
    gl->translate(position.x, position.y, position.z);
    gl->scale(size, size, size);
    for (int i = kXAxisRange; i <= kZAxisRange; ++i) {
        gl->glColor4f(kColours[i].r, kColours[i].g, kColours[i].b, kColours[i].a);
        buffer->drawRangeAt(i);
    }
    gl->popMatrix();
    CGLESCone *cone = withCones ? CGLESCone::getStandardGeometry() : nullptr;
    if (cone != nullptr) {
        // The cone points up its y axis: turned onto x (-90 degrees about z) and z (90 about x).
        static const float kTurns[3][4] = {
            {-90.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {90.0f, 1.0f, 0.0f, 0.0f}};
        for (int i = 0; i < 3; ++i) {
            gl->pushMatrix();
            gl->translate(position.x + (i == 0 ? size : 0.0f), position.y + (i == 1 ? size : 0.0f),
                          position.z + (i == 2 ? size : 0.0f));
            gl->rotate(kTurns[i][0], kTurns[i][1], kTurns[i][2], kTurns[i][3]);
            gl->scale(1.0f, 3.0f, 1.0f);
            gl->glColor4f(kColours[i].r, kColours[i].g, kColours[i].b, kColours[i].a);
            cone->draw();
            gl->popMatrix();
        }
    }
    gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    gl->glEnable(GL_LIGHTING);
}

void GLES2Renderer::drawOriginAxis(GLES2World *world) {
    drawAxis(GLKVector3Make(0.0f, 0.0f, 0.0f), 10.0f, world, false);
}

void GLES2Renderer::drawTargetAxis(GLES2World *world) {
    GLKVector3 target = GLKVector3Add(_camera.eye, _camera.direction);
    drawAxis(GLKVector3Add(target, GLKVector3Make(0.0f, 1.0f, 0.0f)), 5.0f, world, false);
}

void GLES2Renderer::drawDragAxis(GLES2World *world) {
    if (_dragging) {
        drawAxis(_dragPoint, 10.0f, world, true);
        drawAxis(_dragPoint, 100.0f, world, false);
    }
}

void GLES2Renderer::drawEditMarkers(GLES2World *world) {
    if (!isEditMode()) {
        return;
    }
    drawTargetAxis(world);
    if (getSelectedNode() != nullptr) {
        drawDragAxis(world);
    }
}

void GLES2Renderer::drawDragGuides(GLES2World *) {
    if (!_dragging) {
        return;
    }
    GLKVector3 centre = GLKVector3Add(_dragPoint, GLKVector3Make(0.0f, -15.0f, 0.0f));
    // Turned after the camera's horizontal viewing direction.
    float heading = std::atan2(_camera.direction.x, _camera.direction.z);
    GLKQuaternion turn = GLKQuaternionMakeWithAngleAndAxis(heading, 0.0f, 1.0f, 0.0f);
    GLKQuaternion further = GLKQuaternionMakeWithAngleAndAxis(heading + (float)M_PI / 4.0f, 0.0f, 1.0f, 0.0f);
    drawQuadMarker(centre, GLKVector4Make(1.0f, 1.0f, 1.0f, 1.0f), 30.0f, GLKQuaternionIdentity, false, true);
    drawQuadMarker(centre, GLKVector4Make(1.0f, 0.0f, 1.0f, 1.0f), 36.0f, turn, true, true);
    drawQuadMarker(centre, GLKVector4Make(1.0f, 1.0f, 1.0f, 1.0f), 30.0f, further, true, true);
}

void GLES2Renderer::drawLightMarker(GLES2World *world) {
    GLES2Node *root = world != nullptr ? world->getRootNode() : nullptr;
    GLES2LightNode *light = root != nullptr ? root->getLight(0) : nullptr;
    if (light != nullptr) {
        drawPinMarker(light->getWorldPosition(), GLKVector4Make(1.0f, 1.0f, 1.0f, 1.0f), 2.0f, world, true);
    }
}

void GLES2Renderer::drawPinMarker(GLKVector3 position, GLKVector4 colour, float size, GLES2World *,
                                  bool keepDepthTest) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) {
        return;
    }
    bool depthTest = gl->glIsEnabled(GL_DEPTH_TEST);
    if (!keepDepthTest) {
        gl->glDisable(GL_DEPTH_TEST);
    }
    gl->glDisable(GL_LIGHTING);
    gl->glColor4f(colour.r, colour.g, colour.b, 1.0f);
    const float offsets[2] = {size * 0.5f, size * 1.5f};
    const float scales[2] = {size, size * 0.5f};
    CGLESGeometry *shapes[2] = {CGLESCube::getStandardGeometry(), CGLESSphere::getStandardGeometry()};
    for (int i = 0; i < 2; ++i) {
        if (shapes[i] == nullptr) {
            continue;
        }
        gl->pushMatrix();
        gl->translate(position.x, position.y + offsets[i], position.z);
        gl->scale(scales[i], scales[i], scales[i]);
        shapes[i]->draw();
        gl->popMatrix();
    }
    gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    gl->glEnable(GL_LIGHTING);
    if (depthTest) {
        gl->glEnable(GL_DEPTH_TEST);
    }
}

void GLES2Renderer::drawQuadMarker(GLKVector3 position, GLKVector4 colour, float size, GLKQuaternion rotation,
                                   bool outline, bool keepDepthTest) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    CGLESQuad *quad = CGLESQuad::getStandardGeometry();
    if (gl == nullptr || quad == nullptr) {
        return;
    }
    bool depthTest = gl->glIsEnabled(GL_DEPTH_TEST);
    if (!keepDepthTest) {
        gl->glDisable(GL_DEPTH_TEST);
    }
    gl->glDisable(GL_LIGHTING);
    if (!outline) {
        gl->glEnable(GL_BLEND);
    }
    gl->glColor4f(colour.r, colour.g, colour.b, outline ? 1.0f : 0.1f);
    gl->pushMatrix();
    gl->translate(position.x, position.y + size * 0.5f, position.z);
    gl->multMatrix(GLKMatrix4MakeWithQuaternion(GLKQuaternionNormalize(rotation)));
    gl->scale(size, size, size);
    if (outline) {
        quad->drawWireframe();
    } else {
        quad->draw();
    }
    gl->popMatrix();
    if (!outline) {
        gl->glDisable(GL_BLEND);
    }
    gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    gl->glEnable(GL_LIGHTING);
    if (depthTest) {
        gl->glEnable(GL_DEPTH_TEST);
    }
}

void GLES2Renderer::drawBasePlane(float size, int divisions, GLKVector3 centre, bool frameOnly) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) {
        return;
    }
    CGLESVertexBuffer *buffer = prepareAidBuffer(_baseBuffer, kBaseBufferName, 0.5f, size, divisions, centre);
    if (buffer == nullptr || !buffer->isValidVBO()) {
        return;
    }
    if (!frameOnly) {
        if (_basePlaneMesh == nullptr || !CGLESGeometry::isLiveGeometry(_basePlaneMesh) || _basePlaneMeshSize != size ||
            _basePlaneMeshDivisions != divisions) {
            char name[96];
            snprintf(name, sizeof name, "base_planeMesh_%f_%d", size, divisions);
            _basePlaneMesh = CGLESGeometry::findNameGeometry(name);
            if (_basePlaneMesh == nullptr && divisions > 0) {
                _basePlaneMesh = new CGLESPlaneMesh(name, divisions, divisions, GLKVector3Make(size, 1.0f, size),
                                                    GLKVector2Make(1.0f, 1.0f));
            }
            _basePlaneMeshSize = size;
            _basePlaneMeshDivisions = divisions;
        }
        if (_basePlaneMesh != nullptr) {
            _basePlaneMesh->draw();
        }
    }
    bool lighting = gl->glIsEnabled(GL_LIGHTING);
    gl->glDisable(GL_LIGHTING);
    glLineWidth(1.0f);
    buffer->drawRangeAt(kBaseFrameRange);
    if (lighting) {
        gl->glEnable(GL_LIGHTING);
    }
}

void GLES2Renderer::drawBasePlaneAtCamera(GLES2World *world) {
    if (world != nullptr) {
        drawBasePlane(_camera.zFar - _camera.zNear, 10, GLKVector3Make(0.0f, 0.0f, 0.0f), false);
    }
}

void GLES2Renderer::drawCursor(GLES2World *world) {
    GLES2 *gl = GLES2::GetGLThreadInstance(false);
    if (gl == nullptr || !gl->isInitialized()) {
        return;
    }
    if ((_viewType == 0 || _viewType == 1) && !_dragging && _cameraTouchMoved) {
        gl->glDisable(GL_LIGHTING);
        CGLESTexture::UnBindTextureUnit(0);
        drawTargetAxis(world);
        gl->glEnable(GL_LIGHTING);
    }
}

// ---- touches, picking, selection and dragging ----

namespace {
bool isOneFinger(const std::vector<GLKVector2> &points, bool multiTouchGestures) {
    return points.size() == 1 || (!multiTouchGestures && !points.empty());
}

// The plane n . X = d through a point, as (n, d).
GLKVector4 planeThrough(GLKVector3 point, GLKVector3 normal) {
    return GLKVector4Make(normal.x, normal.y, normal.z, GLKVector3DotProduct(normal, point));
}

GLKVector3 planeNormal(GLKVector4 plane) { return GLKVector3Make(plane.x, plane.y, plane.z); }
} // namespace

bool GLES2Renderer::touchesBegan(GLKVector2 viewSize, const std::vector<GLKVector2> &points, GLES2World *world,
                                 GLES2Node **outNode) {
    // A press needs a point to start from.
    if (points.empty()) {
        return false;
    }
    _cameraTouchMoved = false;
    resetTouchState();
    _pinching = false;
    _dragging = false;
    if (_touchDown) {
        return false;
    }
    _touchDown = true;
    _touchStartPoint = _touchPreviousPoint = _touchCurrentPoint = points[0];
    const GLKVector3 zero = GLKVector3Make(0.0f, 0.0f, 0.0f);
    _clickGroundPoint = _dragStartPoint = _dragPreviousPoint = _dragPoint = zero;
    beginTouchState();
    bool result = false;
    if (isOneFinger(points, _multiTouchGestures)) {
        if (_viewType == 0 || _viewType == 1 || _viewType == 2 || _viewType == 7) {
            GLES2Node *hit = nullptr;
            GLKVector3 point = zero;
            if (pickNodeAt(viewSize, points[0], world, &hit, &point)) {
                _clickGroundPoint = _dragStartPoint = _dragPreviousPoint = _dragPoint = point;
            }
            if (isEditMode()) {
                result = setSelectedNode(hit);
                if (hit != nullptr && !_dragging) {
                    hit->dragBegin(this, _dragPreviousPoint);
                    _dragging = true;
                    beginNodeDrag(hit);
                }
            }
            if (outNode != nullptr) {
                *outNode = getSelectedNode();
            }
        }
        applyTouchMovement(viewSize, _touchPreviousPoint, _touchCurrentPoint);
    } else if (isEditMode()) {
        GLES2Node *selected = getSelectedNode();
        GLES2Node *hit = nullptr;
        GLKVector3 point = zero;
        if (selected != nullptr && pickNodeAt(viewSize, points[0], world, &hit, &point)) {
            _clickGroundPoint = _dragStartPoint = _dragPreviousPoint = _dragPoint = point;
            selected->dragBegin(this, _dragPreviousPoint);
            beginNodeDrag(selected);
        }
    }
    return result;
}

bool GLES2Renderer::touchesMoved(GLKVector2 viewSize, const std::vector<GLKVector2> &points, GLES2World *,
                                 GLES2Node **outNode) {
    if (points.empty() || !(GLKVector2Distance(points[0], _touchPreviousPoint) > 0.0f)) {
        return false;
    }
    if (isOneFinger(points, _multiTouchGestures)) {
        if (_pinching) {
            return false;
        }
        _touchCurrentPoint = points[0];
        float moved = GLKVector2Distance(_touchCurrentPoint, _touchStartPoint);
        if (moved > 10.0f) {
            _touchDown = false; // no longer a click
        }
        moveTouchState();
        GLES2Node *selected = getSelectedNode();
        if (selected == nullptr || !isEditMode()) {
            applyTouchMovement(viewSize, _touchPreviousPoint, _touchCurrentPoint);
            _cameraTouchMoved = true;
        } else {
            if (moved > 1.0f && !_dragging) {
                selected->dragBegin(this, _dragPreviousPoint);
                _dragging = true;
                beginNodeDrag(selected);
            }
            if (_dragging) {
                updateDrag(viewSize, _touchPreviousPoint, _touchCurrentPoint, _dragPreviousPoint, &_dragPoint);
            }
            if (outNode != nullptr) {
                *outNode = selected;
            }
        }
        _touchPreviousPoint = _touchCurrentPoint;
        _dragPreviousPoint = _dragPoint;
        return true;
    }
    _touchCurrentPoint = _touchPreviousPoint = points[0];
    _pinching = true;
    float distance = getTouchDistance(viewSize, points);
    if (distance <= 0.0f) {
        return true;
    }
    if (_lastPinchDistance == 0.0f) {
        _lastPinchDistance = distance;
        return true;
    }
    float shorter = std::min(viewSize.x, viewSize.y);
    GLES2Node *selected = getSelectedNode();
    if (selected == nullptr) {
        float f = (distance - _lastPinchDistance) / shorter;
        if (std::fabs(f) > 0.01f) {
            setCameraZoom(getCameraZoom() + f);
        }
    } else if (isEditMode()) {
        float f = (distance - _lastPinchDistance) / (shorter * 0.2f);
        if (f != 0.0f) {
            selected->scaleBy(f);
        }
    }
    _lastPinchDistance = distance;
    return true;
}

bool GLES2Renderer::touchesEnded(GLKVector2 viewSize, const std::vector<GLKVector2> &points, GLES2World *,
                                 GLES2Node **outNode) {
    GLES2Node *selected = getSelectedNode();
    if (isOneFinger(points, _multiTouchGestures) && !_pinching) {
        if (selected == nullptr) {
            _touchCurrentPoint = points[0];
            if (!_touchDown) {
                applyTouchMovement(viewSize, _touchPreviousPoint, _touchCurrentPoint);
            }
            _touchPreviousPoint = _touchCurrentPoint;
        } else if (isEditMode()) {
            if (_dragging) {
                selected->dragEnd(this, _dragPoint);
                updateNodeDrag();
            }
            selected->clickEnd(this, _clickGroundPoint);
        }
    } else if (points.size() >= 2 && selected != nullptr && isEditMode()) {
        selected->dragEnd(this, _dragPoint);
        updateNodeDrag();
    }
    // The node's own handlers may have dropped the selection.
    selected = getSelectedNode();
    if (outNode != nullptr && selected != nullptr) {
        *outNode = selected;
    }
    _touchDown = false;
    _cameraTouchMoved = false;
    _dragging = false;
    _lastPinchDistance = 0.0f;
    resetTouchState();
    return selected != nullptr;
}

void GLES2Renderer::applyTouchMovement(GLKVector2 viewSize, GLKVector2 previous, GLKVector2 current) {
    if (!_touchMoveMode) {
        if (previous.x == current.x && previous.y == current.y) {
            return;
        }
        float larger = std::max(viewSize.x, viewSize.y);
        if (!(larger > 0.0f)) {
            return;
        }
        float dx = current.x - previous.x;
        float dy = current.y - previous.y;
        if (dx != 0.0f) {
            addUserRotateH(dx * 180.0f / larger);
        }
        if (dy != 0.0f) {
            addUserRotateV(dy * 180.0f / larger);
        }
        return;
    }
    if (viewSize.x > 0.0f && viewSize.y > 0.0f) {
        addPendingPanX((current.x - previous.x) / viewSize.x);
        addPendingPanY((current.y - previous.y) / viewSize.y);
    }
}

float GLES2Renderer::getTouchDistance(GLKVector2, const std::vector<GLKVector2> &points) {
    return points.size() < 2 ? 0.0f : GLKVector2Distance(points[0], points[1]);
}

void GLES2Renderer::setDragLimit(float limit) { _dragLimit = limit; }

// ---- rays and planes ----

bool GLES2Renderer::PickRay(const PickState &state, GLKVector2 viewSize, GLKVector2 point, GLKVector3 *outNear,
                            GLKVector3 *outFar) {
    if (!state.frustumValid || !(viewSize.x > 0.0f) || !(viewSize.y > 0.0f)) {
        return false;
    }
    float width = state.planeSize.x;
    float height = state.planeSize.y;
    float x = width * point.x / viewSize.x - width / 2.0f;
    float y = height * point.y / viewSize.y - height / 2.0f;
    GLKVector3 side = GLKVector3Add(GLKVector3MultiplyScalar(state.right, x), GLKVector3MultiplyScalar(state.up, -y));
    GLKVector3 far =
        GLKVector3Add(GLKVector3Add(state.frustumEye, GLKVector3MultiplyScalar(state.forward, 100.0f)), side);
    GLKVector3 near = state.frustumEye;
    if (state.viewType == 1) {
        near = GLKVector3Add(GLKVector3Add(state.frustumEye, GLKVector3MultiplyScalar(state.forward, -100.0f)), side);
    }
    if (outNear != nullptr) {
        *outNear = near;
    }
    if (outFar != nullptr) {
        *outFar = far;
    }
    return true;
}

GLKVector4 GLES2Renderer::PickDragPlane(const PickState &state, GLKVector3 point, int kind) {
    GLKVector3 d = WorldEyeOf(state).direction;
    switch (kind) {
    case 1: return planeThrough(point, GLKVector3Make(0.0f, 1.0f, 0.0f));
    case 2: {
        GLKVector3 n = GLKVector3Make(-d.x, 0.0f, -d.z);
        return planeThrough(point, GLKVector3Length(n) > 0.0f ? GLKVector3Normalize(n) : n);
    }
    case 3: return planeThrough(point, GLKVector3Negate(d));
    case 4: break;
    default: CMisc::Assert(false, __FILE__, __LINE__); break;
    }
    return GLKVector4Make(0.0f, 0.0f, 0.0f, 0.0f);
}

bool GLES2Renderer::IntersectPickRayPlane(const PickState &state, GLKVector2 viewSize, GLKVector2 point,
                                          GLKVector4 plane, GLKVector3 *outPoint) {
    GLKVector3 near, far;
    if (!(GLKVector3Length(planeNormal(plane)) > 0.0f) || !PickRay(state, viewSize, point, &near, &far)) {
        return false;
    }
    near = InverseRotate(state, near);
    far = InverseRotate(state, far);
    GLES2MathUtil::Plane p(plane.x, plane.y, plane.z, plane.w);
    float reach = std::max(state.camera.zFar, 1000.0f);
    return GLES2MathUtil::IntersectSegmentPlane(near, far, p, outPoint, reach);
}

bool GLES2Renderer::getTouchRay(GLKVector2 viewSize, GLKVector2 point, GLKVector3 *outNear, GLKVector3 *outFar) {
    return PickRay(copyPickState(), viewSize, point, outNear, outFar);
}

bool GLES2Renderer::intersectTouchRayPlane(GLKVector2 viewSize, GLKVector2 point, GLKVector4 plane,
                                           GLKVector3 *outPoint) {
    return IntersectPickRayPlane(copyPickState(), viewSize, point, plane, outPoint);
}

GLKVector4 GLES2Renderer::makeDragPlane(GLKVector3 point, int kind) {
    return PickDragPlane(copyPickState(), point, kind == 0 ? getTouchStateOf() : kind);
}

// ---- hit test and selection ----

bool GLES2Renderer::hitTestTouches(GLKVector2 viewSize, const std::vector<GLKVector2> &points, GLES2World *world,
                                   GLES2Node **outNode, GLKVector3 *outPoint) {
    return points.size() == 1 && hitTest(viewSize, points[0], world, outNode, outPoint);
}

bool GLES2Renderer::hitTest(GLKVector2 viewSize, GLKVector2 point, GLES2World *world, GLES2Node **outNode,
                            GLKVector3 *outPoint) {
    // One copy of camera, rotation and frustum for the whole test: it may run
    // on another thread while the drawing thread moves the camera.
    PickState state = copyPickState();
    if (!state.frustumValid) {
        return false;
    }
    if (outNode != nullptr) {
        *outNode = nullptr;
    }
    GLKVector3 start, end;
    if (!PickRay(state, viewSize, point, &start, &end) || world == nullptr) {
        return false;
    }
    start = InverseRotate(state, start);
    end = InverseRotate(state, end);
    GLES2Node *found = nullptr;
    GLKVector3 foundPoint = GLKVector3Make(0.0f, 0.0f, 0.0f);
    world->threadBeginCritical();
    std::vector<GLES2Node *> nodes;
    collectVisibleNodes(world, nodes);
    GLES2Node *first = GLES2Node::getFirstSelectedNode();
    float best = FLT_MAX;
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        GLES2Node *node = *it;
        if (!GLES2Object::isLiveObject(node) || !canSelectNode(node)) {
            continue;
        }
        GLKVector3 hit = node->getPosition();
        if (!intersectNodeRay(node, start, end, &hit, false)) {
            continue;
        }
        GLKVector3 p;
        if (!IntersectPickRayPlane(state, viewSize, point, PickDragPlane(state, hit, 3), &p)) {
            continue;
        }
        float distance = GLKVector3Distance(start, p);
        if (node == first || distance < best) {
            found = node;
            foundPoint = p;
            best = distance;
        }
        if (node == first) {
            break;
        }
    }
    world->threadEndCritical();
    if (found == nullptr) {
        return false;
    }
    if (outNode != nullptr) {
        *outNode = found;
    }
    if (outPoint != nullptr) {
        *outPoint = foundPoint;
    }
    return true;
}

bool GLES2Renderer::pickNodeAt(GLKVector2 viewSize, GLKVector2 point, GLES2World *world, GLES2Node **outNode,
                               GLKVector3 *outPoint) {
    GLES2Node *node = nullptr;
    GLKVector3 hit;
    if (!hitTest(viewSize, point, world, &node, &hit)) {
        return false;
    }
    if (outNode != nullptr) {
        *outNode = node;
    }
    if (outPoint != nullptr) {
        *outPoint = hit;
    }
    node->clickBegin(this, hit);
    return true;
}

bool GLES2Renderer::canSelectNode(GLES2Node *node) { return node != nullptr && node->isSelectable(); }

bool GLES2Renderer::canEditNode(GLES2Node *node) { return isEditMode() && canSelectNode(node); }

void GLES2Renderer::collectVisibleNodes(GLES2World *world, std::vector<GLES2Node *> &out) {
    if (world != nullptr) {
        world->collectVisibleNodes(this, out);
    }
}

bool GLES2Renderer::intersectNodeRay(GLES2Node *node, GLKVector3 start, GLKVector3 end, GLKVector3 *outHit, bool) {
    if (node == nullptr) {
        return false;
    }
    float distance = 0.0f;
    return node->intersectRay(outHit, &distance, start, end);
}

bool GLES2Renderer::intersectNodeFromEye(GLES2Node *node, GLKVector3 end, GLKVector3 *outHit, bool flag) {
    return intersectNodeRay(node, getCamera().eye, end, outHit, flag);
}

GLES2Node *GLES2Renderer::getSelectedNode() {
    if (_selectedNode != nullptr &&
        (!GLES2Object::isLiveObject(_selectedNode, _selectedNodeId) || !_selectedNode->isSelected())) {
        _selectedNode = nullptr;
    }
    return _selectedNode;
}

bool GLES2Renderer::setSelectedNode(GLES2Node *node) {
    if (!isEditMode()) {
        return false;
    }
    GLES2Node *current =
        _selectedNode != nullptr && GLES2Object::isLiveObject(_selectedNode, _selectedNodeId) ? _selectedNode : nullptr;
    if (node != nullptr && GLES2Object::isLiveObject(node)) {
        bool changed = current != node;
        if (current != nullptr && current != node) {
            current->deselect();
        }
        _selectedNode = node;
        _selectedNodeId = node->getObjectId();
        node->select();
        return changed;
    }
    if (current != nullptr && current != node) {
        current->deselect();
    }
    _selectedNode = nullptr;
    return false;
}

GLES2Node *GLES2Renderer::getDraggingNode() { return _dragging ? getSelectedNode() : nullptr; }

void GLES2Renderer::beginNodeDrag(GLES2Node *node) {
    if (node == nullptr || !GLES2Object::isLiveObject(node)) {
        _draggedNode = nullptr;
        return;
    }
    _draggedNode = node;
    _draggedNodeId = node->getObjectId();
    _dragStartPosition = node->getPosition();
    _dragStartRotation = node->getRotation();
    _dragStartScale = node->getScale();
}

bool GLES2Renderer::updateNodeDrag() {
    GLES2Node *selected = getSelectedNode();
    if (selected == nullptr || _draggedNode == nullptr || selected != _draggedNode ||
        !GLES2Object::isLiveObject(_draggedNode, _draggedNodeId)) {
        return false;
    }
    GLKVector3 p = selected->getPosition();
    GLKQuaternion q = selected->getRotation();
    bool samePosition = p.x == _dragStartPosition.x && p.y == _dragStartPosition.y && p.z == _dragStartPosition.z;
    bool sameRotation = q.x == _dragStartRotation.x && q.y == _dragStartRotation.y && q.z == _dragStartRotation.z &&
                        q.w == _dragStartRotation.w;
    return !(samePosition && sameRotation && selected->getScale() == _dragStartScale);
}

bool GLES2Renderer::getDragPosition(GLKVector3 *out) {
    if (!_touchDown && !_cameraTouchMoved && getSelectedNode() == nullptr) {
        return false;
    }
    if (out != nullptr) {
        *out = _dragPoint;
    }
    return true;
}

bool GLES2Renderer::getTouchPoint(GLKVector2 *out) {
    if (!_touchDown && !_cameraTouchMoved) {
        return false;
    }
    if (out != nullptr) {
        *out = _touchCurrentPoint;
    }
    return true;
}

// ---- touch state ----

void GLES2Renderer::resetTouchState() {
    _touchStateStartPoint = GLKVector2Make(0.0f, 0.0f);
    _touchStateStartGround = _touchStateLatestGround = GLKVector3Make(0.0f, 0.0f, 0.0f);
    _touchState = 0;
    _touchStateTime = 0.0;
}

void GLES2Renderer::beginTouchState() {
    resetTouchState();
    _touchStateStartPoint = _touchCurrentPoint;
    _touchStateStartGround = _touchStateLatestGround = _dragPoint;
}

void GLES2Renderer::moveTouchState() {
    double now = GetMediaTime();
    if (_touchStateTime > 0.0 && now - _touchStateTime > 1.0) {
        beginTouchState(); // a pause starts the decision again
    }
    if (_touchStateTime != 0.0 || GLKVector2Distance(_touchCurrentPoint, _touchStateStartPoint) > 4.0f) {
        _touchStateTime = now;
    }
}

namespace {
bool samePoint(GLKVector3 a, GLKVector3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
} // namespace

void GLES2Renderer::decideTouchState(GLKVector2 viewSize, GLKVector2 previous, GLKVector2 current, GLKVector3 through) {
    if (_touchState != 0 || !samePoint(_touchStateLatestGround, _touchStateStartGround) ||
        samePoint(_dragPoint, _touchStateStartGround)) {
        return;
    }
    _touchStateLatestGround = _dragPoint;
    PickState state = copyPickState();
    GLKVector4 facing = PickDragPlane(state, through, 3);
    GLKVector3 a, b;
    if (!IntersectPickRayPlane(state, viewSize, previous, facing, &a) ||
        !IntersectPickRayPlane(state, viewSize, current, facing, &b)) {
        return;
    }
    GLKVector3 u = GLKVector3Subtract(b, a);
    if (!(GLKVector3Length(u) > 0.0f)) {
        return;
    }
    u = GLKVector3Normalize(u);
    _touchState = std::fabs(u.y) >= 0.5f ? 2 : 1;
}

int GLES2Renderer::getTouchState() { return _touchState; }

int GLES2Renderer::getTouchStateOf() { return getTouchState(); }

// ---- dragging ----

bool GLES2Renderer::updateDrag(GLKVector2 viewSize, GLKVector2 previous, GLKVector2 current, GLKVector3 from,
                               GLKVector3 *outPoint) {
    GLES2Node *selected = getSelectedNode();
    if (selected == nullptr) {
        return false;
    }
    decideTouchState(viewSize, previous, current, from);
    switch (selected->getDragMode(this)) {
    case 1:
    case 4: return dragNodeOnGroundPlane(viewSize, previous, current, from, selected, outPoint);
    case 2: return dragNodeOnVerticalPlane(viewSize, previous, current, from, selected, outPoint);
    default: return false;
    }
}

namespace {
// Moves the node from `from` to where the pointer meets the drag plane of the kind.
bool dragNodeOnPlane(GLES2Renderer *renderer, GLKVector2 viewSize, GLKVector2 current, GLKVector3 base, GLKVector3 from,
                     GLES2Node *node, int kind, GLKVector3 *outPoint) {
    GLKVector3 p;
    if (node == nullptr || !node->isSelected() ||
        !renderer->computeDragPoint(viewSize, current, base, node, kind, &p)) {
        return false;
    }
    node->dragMove(renderer, from, p);
    if (outPoint != nullptr) {
        *outPoint = p;
    }
    return true;
}
} // namespace

bool GLES2Renderer::dragNodeOnVerticalPlane(GLKVector2 viewSize, GLKVector2, GLKVector2 current, GLKVector3 from,
                                            GLES2Node *node, GLKVector3 *outPoint) {
    return dragNodeOnPlane(this, viewSize, current, _dragPoint, from, node, 2, outPoint);
}

bool GLES2Renderer::dragNodeOnGroundPlane(GLKVector2 viewSize, GLKVector2, GLKVector2 current, GLKVector3 from,
                                          GLES2Node *node, GLKVector3 *outPoint) {
    return dragNodeOnPlane(this, viewSize, current, _dragStartPoint, from, node, 1, outPoint);
}

bool GLES2Renderer::computeDragPoint(GLKVector2 viewSize, GLKVector2 point, GLKVector3 base, GLES2Node *node, int kind,
                                     GLKVector3 *outPoint) {
    if (node == nullptr || !node->isSelected()) {
        return false;
    }
    if (kind != 1 && kind != 2 && kind != 3) {
        CMisc::Assert(false, __FILE__, __LINE__);
        return false;
    }
    PickState state = copyPickState();
    GLKVector4 plane = PickDragPlane(state, base, kind);
    GLKVector4 facing = PickDragPlane(state, base, 3);
    GLKVector3 a, b;
    if (!IntersectPickRayPlane(state, viewSize, point, plane, &a) ||
        !IntersectPickRayPlane(state, viewSize, point, facing, &b)) {
        return false;
    }
    if (kind == 2) {
        a.x = b.x = base.x;
        a.z = b.z = base.z;
    } else if (kind == 1) {
        a.y = b.y = base.y;
    }
    if (GLKVector3Length(a) >= _dragLimit || GLKVector3Length(b) >= _dragLimit) {
        return false;
    }
    // Seen nearly edge-on, the plane alone places the point badly: take the
    // middle of it and the plane facing the camera.
    float c = std::fabs(GLKVector3DotProduct(planeNormal(plane), planeNormal(facing)));
    GLKVector3 result = a;
    if (kind == 2) {
        result = GLKVector3Make(base.x, c < 0.2f ? (a.y + b.y) / 2.0f : a.y, base.z);
    } else if (kind == 1) {
        result = c < 0.2f ? GLKVector3Make((a.x + b.x) / 2.0f, base.y, (a.z + b.z) / 2.0f)
                          : GLKVector3Make(a.x, base.y, a.z);
    }
    if (outPoint != nullptr) {
        *outPoint = result;
    }
    return true;
}
