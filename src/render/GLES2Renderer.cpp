// The renderer's frame: construction, the frame entry points, view size and
// quality, frame time, render flags, drawing the world into its frame buffers,
// the frame-buffer registry, the pass list and the shadow state. Cameras, the
// G-buffer and filters, capture and picking live in the GLES2Renderer*.cpp
// files beside it, and each pass's drawing in its pass's file.
#include "render/GLES2Renderer.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESSaveRestoreFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "core/GLES2Capability.h"
#include "core/GLES2MathUtil.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "render/GLES2RendererDOFPass.h"
#include "render/GLES2RendererEmissionPass.h"
#include "render/GLES2RendererFilter.h"
#include "render/GLES2RendererFinalPass.h"
#include "render/GLES2RendererForwardRenderingPass.h"
#include "render/GLES2RendererGBufferPass.h"
#include "render/GLES2RendererLightPass.h"
#include "render/GLES2RendererSSAOPass.h"
#include "render/GLES2RendererShadowMapPass.h"
#include "render/GLES2RendererStencilPass.h"
#include "render/GLES2RendererWaterReflectPass.h"
#include "render/GLES2ShadowCasterCache.h"
#include "render/GLES2ViewManager.h"
#include "scene/GLES2Frustum.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2World.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

// Shared by all renderers, since it is static. SetScreenScale ignores zero and negative values, so
// the scale stays positive, and setDisplayQuality reads it only for quality 3.
float GLES2Renderer::s_screenScale = 1.0f;
// The highest batch average that updateFPS has worked out in any renderer, as the value is static.
// updateFPS raises it but does not lower it.
double GLES2Renderer::s_maxAverageFps = 0.0;

// The map of frame buffers owns them through this deleter, yet one may already have been deleted
// elsewhere. Asking IsValidFrameBuffer first keeps such a pointer from being deleted twice.
void GLES2Renderer::FrameBufferDeleter::operator()(CGLESFrameBuffer *frameBuffer) const {
    if (CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer)) {
        delete frameBuffer;
    }
}

// Gives the GL state only once it exists and is initialised. Callers treat null as not ready and
// return without touching GL, so settings can be changed before set-up.
GLES2 *GLES2Renderer::ReadyGLES2() {
    GLES2 *gl = GLES2::getInstance();
    return gl != nullptr && gl->isInitialized() ? gl : nullptr;
}

// Starts in the overview with that view's default camera, and keeps its eye, direction and up
// vector as the base camera. GL may not exist yet, so no frame buffer is made here; that waits for
// setupGL. If the GL state does exist, its shadow frame buffer is cleared, so that it does not go
// on pointing at one from an earlier renderer.
GLES2Renderer::GLES2Renderer() {
    resetFrameTime();
    resetDrawLayerRange();
    _viewType = GLES2ViewType::kOverview;
    _followCamera = false;
    _followRate = 0.5f;
    _camera = getDefaultCamera(GLES2ViewType::kOverview);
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

// The order matters. The passes go before the frame buffers, because some of them were built with
// a frame buffer as their target. The caster cache goes after the frame buffers, because
// disposeFrameBuffer and disposeAllFrameBuffers still call release on it.
GLES2Renderer::~GLES2Renderer() {
    _frustum.reset();
    disposeRendererPass();
    disposeAllFrameBuffers();
    _shadowCasterCache.reset();
    disposeAllRendererFilters();
}

GLES2 *GLES2Renderer::getGLES2() { return GLES2::getInstance(); }

// ---- frame entry points ----

bool GLES2Renderer::setupGL(int width, int height) {
    if (ReadyGLES2() == nullptr) {
        return false;
    }
    // The size must be known before prepareFrameBuffers, which derives the display buffer's size
    // from it. The flag set next makes the first updateGL run a forced update as well, and a
    // forced update resets the camera.
    updateViewSize(false, width, height);
    setNeedsUpdateViewSize();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);
    prepareFrameBuffers();
    return true;
}

// Brings the size, input and camera up to date; drawGL then draws with the result. A pending
// release of all sized buffers takes precedence over the selective one, and both flags are cleared
// afterwards, so each request is served once.
void GLES2Renderer::updateGL(GLES2World *world, int width, int height) {
    GLES2 *gl = ReadyGLES2();
    if (gl == nullptr || !gl->checkGLThread(__FILE__, __LINE__, true)) {
        return;
    }
    updateViewSize(_needsUpdateViewSize, width, height);
    if (_releaseSizedFrameBuffersPending) {
        releaseSizedFrameBuffers();
    } else if (_needsUpdateViewSize) {
        releaseResizedFrameBuffers();
    }
    if (_needsUpdateViewSize || _releaseSizedFrameBuffersPending) {
        _needsUpdateViewSize = false;
        _releaseSizedFrameBuffersPending = false;
    }
    // drawGL measures this interval after drawing, so the value used here is the one between the
    // two frames before this one. It is 0 after a pause of more than a second, which keeps the
    // camera from jumping.
    float dt = (float)getFrameDeltaTime();
    // Taken before key input and updateCamera can move the camera, because followCameraTarget
    // needs the position before and after the move. In edit mode the camera does not follow.
    GLES2RendererCamera previous = getCamera();
    updateKeyInput(world, _keyState, dt);
    updateCamera(dt);
    ensureDefaultLight(world);
    if (!isEditMode() && _followCamera) {
        followCameraTarget(previous, _camera, dt);
    }
    applyUserRotate(world, dt);
}

// Draws one frame into the display buffer, then lets the view manager draw, and leaves frame
// buffer 0 bound. Without a ready GL state it does nothing.
void GLES2Renderer::drawGL(GLES2World *world) {
    GLES2 *gl = ReadyGLES2();
    if (gl == nullptr) {
        return;
    }
    // Every program switch of the frame goes through the engine: the program
    // in use is not asked of GL at each draw. The frame's first program is
    // made current here, whatever the caller left in use.
    CGLESShader::TrustedProgramScope trustedProgram;
    useDefaultShader(world);
    if (GLES2Shader *shader = gl->getCurrentShader()) {
        CGLESShader::UseProgram(shader->getProgram());
    }
    // Likewise the frame-buffer binding and viewport: the caller's are read
    // once here, the passes' own are remembered as they are set.
    CGLESSaveRestoreFrameBuffer::TrustedBindingScope trustedBinding;
    // isDrawing answers true only for the world's own drawing: the flag is down again before the
    // view manager draws. While nodes wait for their set-up, the world, frame time and frame rate
    // are all skipped, but the view manager still draws.
    _drawing = true;
    // A frame waits for the world's own nodes, not for one outside it.
    if (world == nullptr || !world->hasNodesWaitingForSetup()) {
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
    // GL holds an error until it is read. Reading it here keeps an older error from being taken
    // for a failure of the viewport query below, which would set the viewport to zeros.
    gl->getGLError();
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (gl->glGetError("GLES2Renderer::updateViewSize() glGetIntegerv GL_VIEWPORT") != GL_NO_ERROR) {
        viewport[0] = viewport[1] = viewport[2] = viewport[3] = 0;
    }
    // Once a viewport is known, a call with a zero width or height changes nothing. Before that it
    // goes on and records the viewport, while _viewSize keeps its old value because of the test
    // further down.
    if ((width == 0 || height == 0) && (_viewportSize.x != 0.0f || _viewportSize.y != 0.0f)) {
        return;
    }
    // The view size and the GL viewport must both be unchanged for the update to be skipped. With
    // a view of 400 by 300 that stays the same, a viewport going from 400 by 300 to 800 by 600
    // still gets through, as getViewportScale then changes from 1 to 2.
    if (!force && _viewSize.x == (float)width && _viewSize.y == (float)height &&
        _viewportSize.x == (float)viewport[2] && _viewportSize.y == (float)viewport[3]) {
        return;
    }
    if (width != 0 && height != 0) {
        _viewSize = GLKVector2Make((float)width, (float)height);
    }
    _viewportSize = GLKVector2Make((float)viewport[2], (float)viewport[3]);
    GLES2ViewManager::getInstance()->updateViewSize(this, force, width, height);
    fitCameraToViewSize(force);
}

// Only a forced update resets the camera; an ordinary change of size leaves it where the user put
// it. As setNeedsUpdateViewSize leads to a forced update, a change of display quality resets the
// camera too.
void GLES2Renderer::fitCameraToViewSize(bool force) {
    if (force) {
        resetCamera();
    }
}

void GLES2Renderer::setNeedsUpdateViewSize() { _needsUpdateViewSize = true; }

void GLES2Renderer::setViewSize(float width, float height) { _viewSize = GLKVector2Make(width, height); }

GLKVector2 GLES2Renderer::getViewSize() const { return _viewSize; }

GLKVector2 GLES2Renderer::getViewportSize() const { return _viewportSize; }

// The size being drawn to now: that of the current frame buffer, which can differ from the view's
// through the quality scale or a fixed size such as the shadow map's. The view size serves only
// when no frame buffer of ours is current.
GLKVector2 GLES2Renderer::getRenderSize() const {
    CGLESFrameBuffer *frameBuffer = CGLESFrameBuffer::GetCurrentFrameBuffer();
    if (frameBuffer != nullptr) {
        return GLKVector2Make((float)frameBuffer->getWidth(), (float)frameBuffer->getHeight());
    }
    return _viewSize;
}

// Pixels per view unit, taken from the widths alone. A viewport of 1600 by 1200 over a view of 800
// by 600 gives 2. If either size is not positive, or only one axis differs, the result is 1, so
// callers can multiply or divide by it without a check for zero.
float GLES2Renderer::getViewportScale() const {
    bool positive = _viewportSize.x > 0.0f && _viewportSize.y > 0.0f && _viewSize.x > 0.0f && _viewSize.y > 0.0f;
    if (positive && _viewportSize.x != _viewSize.x && _viewportSize.y != _viewSize.y) {
        return _viewportSize.x / _viewSize.x;
    }
    return 1.0f;
}

int GLES2Renderer::getDisplayQuality() const { return _displayQuality; }

// Turns a quality level into the scale applied to the view size when buffers are made. Level -1
// gives 0, which means no display buffer at all. Level 3 takes the larger of the viewport and
// screen scales, kept within 1 and 2: scales of 1.5 and 3 give 2. An unknown level is stored but
// leaves the scale alone.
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
        // Buffers already made keep their old size until the next updateGL, where
        // releaseResizedFrameBuffers drops those that no longer match. setQualityScale does not
        // ask for this.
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

// Called after a frame has been drawn. A last time of 0 means that no frame has been timed yet, so
// the first call only stores the time. A gap of 0.02 s is kept as it is, while one of 3 s counts
// as 0, so that movement does not leap after a pause.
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

// Also checks the age of the last frame, because updateFrameTime does not run while frames are
// skipped. Without this check the interval from before a long wait would be used again on each
// update.
double GLES2Renderer::getFrameDeltaTime() {
    if (GetMediaTime() - _lastFrameTime > 1.0) {
        _frameDeltaTime = 0.0;
    }
    return _frameDeltaTime;
}

double GLES2Renderer::getLastFrameTime() const { return _lastFrameTime; }

// Counts frames until more than a second has passed, then divides. With calls 0.4 s apart, the
// fourth call sees 3 frames in 1.2 s and sets 2.5 frames a second. The count restarts at 0 and the
// current call is then added as the first frame of the next stretch.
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

// Needs both the bit and, for flags 3 to 8, GL 3 or later. setRenderFlags stores a mask unchecked,
// so this test is what holds back a saved mask: with bit 4 set under an older GL, kSSAO still
// reads as off. Numbers outside 0 to 31 read as off, since shifting by them would be undefined.
bool GLES2Renderer::isRenderFlag(GLES2RenderFlag renderFlag) {
    const int flag = static_cast<int>(renderFlag);
    if (flag < 0 || flag > 31) {
        return false;
    }
    bool allowed =
        renderFlag < GLES2RenderFlag::kFirstGL3 || renderFlag > GLES2RenderFlag::kLastGL3 || isGLVersionAtLeast3();
    _renderFlagMutex.lock();
    bool on = (_renderFlags & (int)(1u << flag)) != 0;
    _renderFlagMutex.unlock();
    return on && allowed;
}

// Switching on a flag that needs GL 3 under an older GL clears its bit instead of setting it. Flag
// 7 changes the mask by 128. The change is made under the lock, because it reads and writes the
// whole mask and could otherwise lose another thread's change to a different bit.
void GLES2Renderer::setRenderFlag(GLES2RenderFlag renderFlag, bool on) {
    const int flag = static_cast<int>(renderFlag);
    if (flag < 0 || flag > 31) {
        return;
    }
    bool allowed =
        renderFlag < GLES2RenderFlag::kFirstGL3 || renderFlag > GLES2RenderFlag::kLastGL3 || isGLVersionAtLeast3();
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

// Node drawing can make this call and its partner endShadowCaster in any pass: both do nothing
// unless _shadowCasters is set. Each begin needs its end, so that what is drawn between them is
// counted to the right node.
void GLES2Renderer::beginShadowCaster(const GLES2Node *node) {
    if (_shadowCasters != nullptr) {
        _shadowCasters->beginNode(node);
    }
}

void GLES2Renderer::endShadowCaster() {
    if (_shadowCasters != nullptr) {
        _shadowCasters->endNode();
    }
}

int GLES2Renderer::getKeptShadowCasterCount() const {
    return _shadowCasterCache != nullptr ? _shadowCasterCache->keptNodeCount() : 0;
}

bool GLES2Renderer::isDrawingStencil() const { return _drawingStencil; }

bool GLES2Renderer::isDrawingGBuffer() const { return _drawingGBuffer; }

bool GLES2Renderer::isStencilPassEnabled() const { return _stencilPassEnabled; }

bool GLES2Renderer::isGLVersionAtLeast3() { return GLES2Capability::IsGLVersionAtLeast(3.0f); }

// Edit mode forces forward drawing even with the flag on. The answer can therefore change without
// any change of flags, which is why setupRendererPass takes it as a separate argument.
bool GLES2Renderer::isDeferredRendering() {
    return isGLVersionAtLeast3() && !isEditMode() && isRenderFlag(GLES2RenderFlag::kDeferred);
}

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

// The array must hold kKeyCount entries. The current state is moved to _previousKeyState before it
// is overwritten; in the other order the two would be equal and a newly pressed key could not be
// told from one held down.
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

// The value is kept here even when GL is not ready. Besides the GL state it steers two choices in
// this class: renderWorld passes on the real number of lights instead of 1, and
// isGBufferTextureRead counts the lamps as readers of the G-buffer.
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

// Chooses the default program only when none is current, so a program set earlier stays in use.
// drawGL needs this before it makes the frame's first program current.
void GLES2Renderer::useDefaultShader(GLES2World *) {
    GLES2 *gl = ReadyGLES2();
    if (gl != nullptr && gl->getCurrentShader() == nullptr) {
        gl->setCurrentShaderId(GLES2ShaderManager::GetDefaultShaderId());
    }
}

void GLES2Renderer::refreshCamera() { (void)getCamera(); }

// ---- drawing the world ----

void GLES2Renderer::renderWorld(GLES2World *world) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || world == nullptr) {
        return;
    }
    // This can be null, for instance at quality -1, where the display buffer has no size. Drawing
    // goes on with a null target, so the code below must accept one.
    CGLESFrameBuffer *display = createFrameBuffer(eFBOType_display);
    {
        CGLESSaveRestoreFrameBuffer scope(display);
        // Passed on again for each frame, because getShadowMode also depends on edit mode and the
        // shadow flag, and both can change without a call to setShadowEnabled.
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

// For a forward frame the two deferred flags are switched off while the passes are set up and run,
// then the saved mask is put back. This must come before setupRendererPass, which reads the flags
// for its key, and it matters in edit mode, where the user's flags may still ask for deferred
// shading.
void GLES2Renderer::draw3DWorld(GLES2World *world, CGLESFrameBuffer *frameBuffer, bool deferred) {
    int saved = getRenderFlags();
    if (!deferred) {
        setRenderFlag(GLES2RenderFlag::kDeferred, false);
        setRenderFlag(GLES2RenderFlag::kDeferredLighting, false);
    }
    setupRendererPass(frameBuffer, deferred);
    excuteRendererPass(world);
    setRenderFlags(saved);
}

// The path for GL below 3, which uses no pass list. The shadow map comes first because the world
// samples it. If the default program is not valid, nothing is drawn.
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
                                           const GLES2RendererCamera &camera, uint32_t extraClearMask,
                                           const int *drawBox) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || world == nullptr) {
        return;
    }
    CGLESSaveRestoreFrameBuffer scope(frameBuffer);
    // These masks are set before the clear because glClear obeys them: with depth writes left off
    // by earlier drawing, the old depth values would stay and hide the new picture.
    glDepthFunc(GL_LESS);
    gl->glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl->setStencilWriteMask(0);
    // Must come before the clears. It selects the draw buffers, and a clear reaches only those
    // that are selected.
    setupDrawBuffers(camera, frameBuffer);
    float grey = 0.5f;
    bool edit = isEditMode();
    // Edit mode replaces red, green and blue with a mid grey but keeps the background's alpha.
    // Depth is cleared to 1, the far end, so with GL_LESS the first surface at each pixel passes.
    clearGL(extraClearMask | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, 0, edit ? grey : _backgroundColor[0],
            edit ? grey : _backgroundColor[1], edit ? grey : _backgroundColor[2], _backgroundColor[3], 1.0f);
    clearGeometryAttachments(frameBuffer);
    // Only now is the drawing kept to the box: a clear held to a scissor is
    // done by drawing a rectangle, one fragment for every pixel of the box.
    if (drawBox != nullptr) {
        gl->glEnable(GL_SCISSOR_TEST);
        glScissor(drawBox[0], drawBox[1], drawBox[2], drawBox[3]);
    }
    drawWorldNodes(world);
    if (frameBuffer != nullptr) {
        // Kept with the frame buffer so that whoever reads its textures later can use the matrix
        // and depth range they were drawn with, even after the GL state has moved on to another
        // camera.
        frameBuffer->setProjectionViewMatrix(GLKMatrix4Multiply(gl->getProjectionMatrix(), gl->getViewMatrix()));
        frameBuffer->setDepthRange(camera.zNear, camera.zFar);
    }
}

// Tells setupDrawBuffers and clearGeometryAttachments whether a texture is worth writing. A pass
// that starts to read one of these roles must be added here, or it will find stale contents. With
// albedo and diffuse both on and no lamps or debug views, albedo is not read. Roles not tested
// here, such as the lit colour, count as read.
bool GLES2Renderer::isGBufferTextureRead(int role) {
    // The lamps of the light pass are drawn only while material emission is on.
    const bool lamps = isRenderFlag(GLES2RenderFlag::kDeferredLighting) && isMaterialEmission();
    if (isRenderFlag(GLES2RenderFlag::kDebugViews)) {
        return true; // the debug views show every texture
    }
    if (role >= GLES2GBufferRole::kPosition && role <= GLES2GBufferRole::kWorldNormal) {
        // Position and normal: ambient occlusion, depth of field and the lamps read them.
        return isRenderFlag(GLES2RenderFlag::kSSAO) || isRenderFlag(GLES2RenderFlag::kDepthOfField) || lamps;
    }
    if (role == GLES2GBufferRole::kAlbedo) {
        // Albedo: the final pass reads it under the lamps' light or in place of the lit colour.
        return isRenderFlag(GLES2RenderFlag::kDeferredAlbedo) &&
               (lamps || !isRenderFlag(GLES2RenderFlag::kDeferredDiffuse));
    }
    return true;
}

void GLES2Renderer::clearGeometryAttachments(CGLESFrameBuffer *frameBuffer) {
    if (frameBuffer == nullptr || frameBuffer->getTextureCount() < 2 || !isGLVersionAtLeast3() ||
        !isGBufferTextureRead(GLES2GBufferRole::kPosition)) {
        return;
    }
    // A G-buffer's position and normal start empty, so that a pixel without
    // a surface reads as a zero normal.
    static const float kEmpty[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int roles[4] = {0, 0, 0, 0};
    frameBuffer->getGBufferTextureUnits(roles, 4);
    for (int i = 0; i < 4 && i < frameBuffer->getTextureCount(); ++i) {
        if (roles[i] >= GLES2GBufferRole::kPosition && roles[i] <= GLES2GBufferRole::kWorldNormal) {
            // The general clear has just filled these textures with the background colour, which
            // would pass for a position or normal. The index is a draw buffer slot, and it matches
            // the texture because setupDrawBuffers puts attachment i in slot i. For roles 1, 6, 8,
            // 2 the slots cleared are 1 and 2.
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
    // setupShadowUniforms sends the light values too, but returns before doing so when there is no
    // shadow map. Sending them here keeps the lights right in that case.
    gl->updateLightUniforms();
    gl->updateLightCountUniform();
    gl->updateColorMaterialUniforms();
    // Draw buffers belong to frame-buffer objects: without one of ours the
    // bound frame buffer keeps its own (the default one has no attachments).
    if (frameBuffer != nullptr && isGLVersionAtLeast3()) {
        static const GLenum attachments[5] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                                              GL_COLOR_ATTACHMENT3, GL_COLOR_ATTACHMENT4};
        // A frame buffer with one texture, or none, gets one draw buffer; more textures are capped
        // at the five attachments listed above.
        int count = frameBuffer->getTextureCount() > 1 ? std::min(frameBuffer->getTextureCount(), 5) : 1;
        GLenum buffers[5];
        std::copy(attachments, attachments + count, buffers);
        // A G-buffer's textures that nothing reads this frame are not
        // written: most of a G-buffer fragment's cost is its stores.
        if (count > 1) {
            int roles[4] = {0, 0, 0, 0};
            frameBuffer->getGBufferTextureUnits(roles, 4);
            for (int i = 0; i < 4 && i < count; ++i) {
                if (roles[i] != 0 && !isGBufferTextureRead(roles[i])) {
                    // The slot is set to GL_NONE rather than removed, because in OpenGL ES slot i
                    // may name only attachment i or nothing. For roles 1, 6, 8, 2 with albedo and
                    // diffuse on, and no occlusion, depth of field, lamps or debug views, only
                    // slot 3 is written.
                    buffers[i] = GL_NONE;
                }
            }
        }
        glDrawBuffers(count, buffers);
    }
}

// The clear values, depth test and back-face culling are set even when the mask is 0, so a caller
// can use this to set the state without clearing. Front faces are those that run
// counter-clockwise.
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

// Draws with whatever program is current, so the caller must choose one first; the texture is
// bound to unit 0. It is unbound even when the drawing fails, so it does not stay bound if a later
// pass renders into it.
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
    GLES2Shader *program = GLES2ShaderManager::GetShader(GLES2ShaderId::kFillColor);
    GLES2SaveRestoreShader shader(program);
    if (!shader.isValid()) {
        return false;
    }
    // The colour is set after the scope has made the fill program current, and the scope puts the
    // earlier program back on return.
    program->setFillColor(red, green, blue, alpha);
    return drawFrameBufferQuad(target, clearMask, false, 0, nullptr);
}

// ---- frame buffers ----

namespace {

const GLES2RendererAttachment kRGBAttachment = {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, GL_LINEAR, GL_REPEAT};
const GLES2RendererAttachment kRGBAAttachment = {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR, GL_REPEAT};
const GLES2RendererAttachment kDepthAttachment = {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_FLOAT, GL_LINEAR,
                                                  GL_REPEAT};

// getFrameBufferTypeName indexes this with the id minus 1, so the order must follow eFBOType
// without gaps: id 3 finds entry 2, the G-buffer. A new kind needs its name here and a wider range
// check there.
const char *const kFrameBufferTypeNames[] = {
    "eFBOType_display", "eFBOType_shadowmap", "eFBOType_gbuffer", "eFBOType_screenshot", "eFBOType_blur",
    "eFBOType_ssao",    "eFBOType_dof",       "eFBOType_light",   "eFBOType_emission",   "eFBOType_reflect",
};

} // namespace

// Returns null for an id that was not made and for one whose frame buffer is no longer valid. The
// stale entry is removed as well, so the next createFrameBuffer makes a new one.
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

// Returns the existing frame buffer or makes it on first use. An existing one is returned without
// a check of its size, which is releaseResizedFrameBuffers' work. The result is null off the GL
// thread, for a size below 1 or an empty attachment list, and when the new buffer is not valid, so
// callers must test it.
CGLESFrameBuffer *GLES2Renderer::createFrameBuffer(int id) {
    if (GLES2::GetGLThreadInstance() == nullptr) {
        return nullptr;
    }
    // Making a frame buffer changes the GL binding. This scope puts the current one back on every
    // return, so a pass can ask for a buffer in the middle of its drawing.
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
        // The view manager keeps this texture to show the picture. disposeFrameBuffer withdraws it
        // before the texture is deleted.
        GLES2ViewManager::getInstance()->setDisplayTexture(made->getTexture(0));
    }
    return made;
}

// The one place that decides size and attachments, used both to make buffers and to see whether
// existing ones still fit. Sizes are cut to whole pixels: a view 801 wide at scale 0.75 gives
// 600.75, so 600. An unknown id is reported and gets no attachments, which makes createFrameBuffer
// return null.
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
        // With a scale of 0 the display has neither size nor attachments. createFrameBuffer then
        // makes none, and releaseResizedFrameBuffers sees a mismatch and drops the old one.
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
    // Emission and reflection are drawn at half the width and height, a quarter of the pixels. The
    // half is taken from the size before it was cut to whole pixels: 401.5 gives 200.
    case eFBOType_emission:
    case eFBOType_reflect:
        attachments.push_back(kRGBAttachment);
        *width = (int)(w * 0.5f);
        *height = (int)(h * 0.5f);
        break;
    default: CMISC_REPORT("unknown frame buffer kind"); break;
    }
}

const char *GLES2Renderer::getFrameBufferTypeName(int id) {
    CMISC_FAIL_IF_MSG(id < eFBOType_display || id > eFBOType_reflect, "unknown frame buffer kind", "unknown fbo");
    return kFrameBufferTypeNames[id - 1];
}

void GLES2Renderer::disposeFrameBuffer(int id) {
    // The cache holds the kept part of the shadow map, so it is released along with the map. This
    // comes before the lookup and therefore happens even if the map itself is already gone.
    if (id == eFBOType_shadowmap && _shadowCasterCache != nullptr) {
        _shadowCasterCache->release();
    }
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
    // The ids are gathered first because disposeFrameBuffer erases from the map, which would
    // invalidate the iterator of a loop running over it.
    for (const auto &entry : _frameBuffers) {
        if (entry.second != nullptr) {
            ids.push_back(entry.first);
        }
    }
    for (int id : ids) {
        disposeFrameBuffer(id);
    }
    CMISC_REPORT_IF(!_frameBuffers.empty(), "frame buffers left after disposing of all");
    if (_shadowCasterCache != nullptr) {
        _shadowCasterCache->release();
    }
}

// Drops these buffers whatever their present size; each is made again when next asked for. The
// shadow map is left out, as its 2048 by 2048 size does not depend on the view.
void GLES2Renderer::releaseSizedFrameBuffers() {
    for (int id : {eFBOType_gbuffer, eFBOType_ssao, eFBOType_dof, eFBOType_light, eFBOType_emission, eFBOType_reflect,
                   eFBOType_display}) {
        disposeFrameBuffer(id);
    }
}

void GLES2Renderer::releaseResizedFrameBuffers() {
    // A set-up without a new size (every layout opened) keeps the buffers:
    // making them again clears megabytes of texture memory for nothing.
    std::vector<GLES2RendererAttachment> attachments;
    for (int id : {eFBOType_gbuffer, eFBOType_ssao, eFBOType_dof, eFBOType_light, eFBOType_emission, eFBOType_reflect,
                   eFBOType_display}) {
        CGLESFrameBuffer *made = findFrameBuffer(id);
        if (made == nullptr) {
            continue;
        }
        int width = 0, height = 0;
        bool stencil = false;
        getFrameBufferParam(id, &width, &height, attachments, &stencil);
        // Texture count and stencil are compared as well as size, because the attachments can
        // change while the view does not. After a change from scale 1 to 0.5, a buffer of 800 by
        // 600 is measured against 400 by 300 and dropped.
        if (made->getWidth() != width || made->getHeight() != height ||
            made->getTextureCount() != (int)attachments.size() || made->isWithStencil() != stencil) {
            disposeFrameBuffer(id);
        }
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

// ---- the pass list ----

void GLES2Renderer::setupRendererPass(CGLESFrameBuffer *target, bool deferred) {
    // What chooses the passes; while it stays the same the last frame's list
    // serves again, so that a frame makes no pass objects.
    const int key = (deferred ? 1 : 0) | (isRenderFlag(GLES2RenderFlag::kShadows) ? 2 : 0) |
                    (isRenderFlag(GLES2RenderFlag::kWaterReflection) ? 4 : 0) | (isStencilPassEnabled() ? 8 : 0) |
                    (isRenderFlag(GLES2RenderFlag::kDeferredLighting) ? 16 : 0) |
                    (isRenderFlag(GLES2RenderFlag::kSSAO) ? 32 : 0) |
                    (isRenderFlag(GLES2RenderFlag::kDepthOfField) ? 64 : 0);
    // Each pass has its own bit, so deferred shading with shadows and ambient occlusion gives 1 +
    // 2 + 32 = 35. Every condition that chooses a pass below needs a bit in the key, or its change
    // would go unnoticed. The target is compared too, because several passes are built with it and
    // would otherwise draw into an old one.
    if (!_passList.empty() && key == _passListKey && target == _passListTarget) {
        return;
    }
    // Must come before the key and target are stored, since it resets both.
    disposeRendererPass();
    _passListKey = key;
    _passListTarget = target;
    bool shadows = isRenderFlag(GLES2RenderFlag::kShadows);
    // The passes run in the order they are added, so the shadow map comes ahead of the drawing
    // that samples it.
    if (shadows) {
        _passList.push_back(std::make_unique<GLES2RendererShadowMapPass>(this));
    } else if (_shadowCasterCache != nullptr) {
        // The shadows' kept part goes with them.
        _shadowCasterCache->release();
    }
    if (isRenderFlag(GLES2RenderFlag::kWaterReflection)) {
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
    // The G-buffer is filled before the light, occlusion and final passes that work from it. Depth
    // of field comes last, because it works on the finished picture in the same target.
    _passList.push_back(std::make_unique<GLES2RendererGBufferPass>(this));
    if (isRenderFlag(GLES2RenderFlag::kDeferredLighting)) {
        _passList.push_back(std::make_unique<GLES2RendererEmissionPass>(this));
        _passList.push_back(std::make_unique<GLES2RendererLightPass>(this));
    } else {
        // Buffers of passes that are switched off are freed here. This happens when the list is
        // rebuilt, not in each frame, because an unchanged key returns early.
        disposeFrameBuffer(eFBOType_emission);
        disposeFrameBuffer(eFBOType_light);
    }
    if (isRenderFlag(GLES2RenderFlag::kSSAO)) {
        _passList.push_back(std::make_unique<GLES2RendererSSAOPass>(this));
    } else {
        disposeFrameBuffer(eFBOType_ssao);
    }
    _passList.push_back(std::make_unique<GLES2RendererFinalPass>(this, target));
    if (isRenderFlag(GLES2RenderFlag::kDepthOfField)) {
        _passList.push_back(std::make_unique<GLES2RendererDOFPass>(this, target));
    } else {
        disposeFrameBuffer(eFBOType_dof);
    }
}

void GLES2Renderer::disposeRendererPass() {
    _passList.clear();
    // No real key is negative, so -1 cannot match and the next setupRendererPass builds the list
    // anew.
    _passListKey = -1;
    _passListTarget = nullptr;
}

void GLES2Renderer::excuteRendererPass(GLES2World *world) {
    // Textures left bound from the last frame could be the very ones a pass now renders into, and
    // sampling a texture while drawing to it gives undefined results in GL.
    unbindAllFrameBufferTextures();
    {
        CGLESSaveRestoreFrameBuffer saved(CGLESFrameBuffer::GetCurrentFrameBuffer());
        for (const std::unique_ptr<GLES2RendererPass> &pass : _passList) {
            // A pass that fails is reported by name and the rest still run, so one fault costs its
            // own effect and not the whole frame.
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

bool GLES2Renderer::isShadowEnabled() const { return _shadowMode != GLES2ShadowMode::kOff; }

void GLES2Renderer::setShadowEnabled(bool on) {
    _shadowMode = on ? getDefaultShadowMode() : GLES2ShadowMode::kOff;
    if (GLES2 *gl = ReadyGLES2()) {
        gl->setShadowMode(_shadowMode);
    }
}

int GLES2Renderer::getShadowMode() {
    return isRenderFlag(GLES2RenderFlag::kShadows) && !isEditMode() ? _shadowMode : GLES2ShadowMode::kOff;
}

int GLES2Renderer::getDefaultShadowMode() const { return GLES2ShadowMode::kDefault; }

void GLES2Renderer::releaseShadowMap() { disposeFrameBuffer(eFBOType_shadowmap); }

// Puts the shadow map's depth texture on the unit that the current mode samples. It returns false
// and leaves the units alone when shadows are off or there is no map.
bool GLES2Renderer::bindShadowTexture() {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    CGLESFrameBuffer *shadowMap = findFrameBuffer(eFBOType_shadowmap);
    if (gl == nullptr || shadowMap == nullptr || shadowMap->getTexture(0) == nullptr) {
        return false;
    }
    int mode = getShadowMode();
    int unit = -1;
    if (mode == GLES2ShadowMode::kSecondUnit) {
        unit = gl->getShadowTextureExtUnit();
    } else if (mode == GLES2ShadowMode::kFirstUnit || mode == GLES2ShadowMode::kDefault) {
        unit = gl->getShadowTextureUnit();
    } else {
        return false;
    }
    // The shadow units lie above the units the texture manager hands out.
    glActiveTexture(GL_TEXTURE0 + (GLenum)unit);
    glBindTexture(GL_TEXTURE_2D, shadowMap->getTexture(0)->getTextureName());
    // Unit 0 is made active again, because later texture calls act on the active unit and would
    // otherwise replace the shadow map's binding.
    glActiveTexture(GL_TEXTURE0);
    return true;
}

// Needs a shadow map to exist but not shadows to be on: the result of bindShadowTexture is
// ignored, so the uniforms are still refreshed when the mode is off. The map is handed to the GL
// state before the shadow uniforms are sent, so that they are not sent with an earlier map in
// place.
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
