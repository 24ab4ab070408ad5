// The renderer's cameras: the default view types and their positions, the
// user's rotation and pan, projection and view matrices, key input, the
// frustum and the copy of the camera that picking reads.
#include "render/GLES2Renderer.h"

#include "core/CMisc.h"
#include "core/GLES2.h"
#include "core/GLES2MathUtil.h"
#include "scene/GLES2Frustum.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2Object.h"
#include "scene/GLES2World.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

// ---- camera ----

float GLES2Renderer::getDefaultFovY(GLES2ViewType) { return 65.0f; }

GLKVector2 GLES2Renderer::getDefaultViewportSize(GLES2ViewType) { return GLKVector2Make(100.0f, 100.0f); }

float GLES2Renderer::getDefaultNearZ(GLES2ViewType) { return 1.0f; }

float GLES2Renderer::getDefaultFarZ(GLES2ViewType) { return 1000.0f; }

float GLES2Renderer::getCameraMinHeight(const GLES2RendererCamera &, GLES2World *) { return FLT_MIN; }

GLES2ViewType GLES2Renderer::getDefaultViewType() const { return GLES2ViewType::kOverview; }

GLES2RendererCameraPosition GLES2Renderer::getDefaultCameraPosition(GLES2ViewType viewType) {
    GLES2RendererCameraPosition position{GLKVector3Make(0.0f, 1.0f, 5.0f), GLKVector3Make(0.0f, -1.0f, -5.0f),
                                         GLKVector3Make(0.0f, 1.0f, 0.0f)};
    GLES2Node *target = GLES2Node::getCameraTargetNode();
    if (viewType >= GLES2ViewType::kFrontChase && viewType <= GLES2ViewType::kOffset && target == nullptr) {
        viewType = GLES2ViewType::kOverview;
    }
    const GLES2RendererCameraPosition overview{GLKVector3Make(0.0f, 75.0f, 75.0f), GLKVector3Make(0.0f, -75.0f, -75.0f),
                                               GLKVector3Make(0.0f, 1.0f, 0.0f)};
    if (viewType == GLES2ViewType::kOverview) {
        position = overview;
    } else if (viewType == GLES2ViewType::kTop) {
        position = GLES2RendererCameraPosition{GLKVector3Make(0.0f, 5.0f, 0.0f), GLKVector3Make(0.0f, -5.0f, 0.0f),
                                               GLKVector3Make(0.0f, 0.0f, -1.0f)};
    } else if (viewType == GLES2ViewType::kOffset) {
        position = overview;
        position.eye = GLKVector3Add(position.eye, target->getPosition());
    } else if (viewType >= GLES2ViewType::kFrontChase && viewType <= GLES2ViewType::kChase &&
               _viewType >= GLES2ViewType::kFrontChase && _viewType <= GLES2ViewType::kChase) {
        position = target->getCameraLookAt(this);
    }
    return position;
}

GLES2RendererCamera GLES2Renderer::getDefaultCamera(GLES2ViewType viewType) {
    if (viewType >= GLES2ViewType::kFrontChase && viewType <= GLES2ViewType::kOffset &&
        GLES2Node::getCameraTargetNode() == nullptr) {
        viewType = GLES2ViewType::kOverview;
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
// Below this length the level right-hand side of a view looking nearly
// straight up or down is too short to turn about.
constexpr float kLevelAxisFloor = 1e-3f;

// How far the tilt goes up or down in a view type: a quarter turn each way in
// the views fixed to a node, an eighth in the chase and front views, and no
// end in the others.
float pitchLimitOf(GLES2ViewType viewType) {
    if (viewType >= GLES2ViewType::kCabFront && viewType <= GLES2ViewType::kCabLeft) {
        return (float)M_PI / 2.0f;
    }
    if (viewType == GLES2ViewType::kFrontChase || viewType == GLES2ViewType::kChase) {
        return (float)M_PI / 4.0f;
    }
    return FLT_MAX;
}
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
    _cameraPitchLift = 0.0f;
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
    if (_viewType == GLES2ViewType::kOverview || _viewType == GLES2ViewType::kOffset) {
        float t = dt * 10.0f * _followRate;
        current.eye =
            GLKVector3Add(previous.eye, GLKVector3MultiplyScalar(GLKVector3Subtract(current.eye, previous.eye), t));
    }
}

void GLES2Renderer::updateCamera(float dt) {
    if (dt <= 0.0f || _viewType > GLES2ViewType::kOffset) {
        return;
    }
    GLES2RendererCamera camera = getCamera();
    GLES2RendererCameraPosition before{camera.eye, camera.direction, camera.up};
    GLKVector3 target = GLKVector3Add(camera.eye, camera.direction);
    GLES2Node *targetNode = GLES2Node::getCameraTargetNode();
    GLES2RendererCameraPosition next = before;
    if (_viewType == GLES2ViewType::kOverview || _viewType == GLES2ViewType::kTop) {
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
        if (_viewType == GLES2ViewType::kOverview) {
            next = getDefaultCameraPosition(GLES2ViewType::kOverview);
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
    } else if (_viewType == GLES2ViewType::kOffset) {
        next = getDefaultCameraPosition(GLES2ViewType::kOffset);
        if (targetNode != nullptr) {
            next.direction = GLKVector3Subtract(targetNode->getPosition(), next.eye);
        } else {
            // The node this view followed is gone: back to the overview for good.
            _viewType = GLES2ViewType::kOverview;
        }
    } else if (targetNode != nullptr) {
        next = targetNode->getCameraLookAt(this);
    } else {
        _viewType = GLES2ViewType::kOverview;
        applyCurrentCamera();
        next = getDefaultCameraPosition(GLES2ViewType::kOverview);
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
    if (_viewType == GLES2ViewType::kTop) {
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
    if (_viewType >= GLES2ViewType::kCabFront && _viewType <= GLES2ViewType::kCabLeft) {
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
    if (_viewType < GLES2ViewType::kFrontChase || _viewType > GLES2ViewType::kChase) {
        // The overviews turn about the vertical and tilt about the camera's
        // own level right-hand side: the tilt comes first on the camera, and
        // the turn after it keeps that side level. Tilting about the world's
        // x axis after a turn rolled the horizon (a quarter turn made the
        // tilt a pure roll). Looking straight down (the top view) the look
        // gives no level side: the picture's own right-hand side, level
        // there too, serves.
        const GLKVector3 direction = _camera.direction;
        GLKVector3 level = GLKVector3CrossProduct(direction, GLKVector3Make(0.0f, 1.0f, 0.0f));
        if (!(GLKVector3Length(level) > kLevelAxisFloor * GLKVector3Length(direction))) {
            level = GLKVector3CrossProduct(direction, _camera.up);
        }
        level = GLKVector3Length(level) > 0.0f ? GLKVector3Normalize(level) : GLKVector3Make(1.0f, 0.0f, 0.0f);
        return GLKQuaternionNormalize(
            GLKQuaternionMultiply(GLKQuaternionMakeWithAngleAndAxis(pitch, level.x, level.y, level.z),
                                  GLKQuaternionMakeWithAngleAndAxis(yaw, 0.0f, 1.0f, 0.0f)));
    }
    // The cameras that follow a node tilt about the picture's right-hand
    // side first and turn sideways after it, so a diagonal drag does not roll
    // the horizon. The cab and side views turn about the camera's own up.
    // The chase and front views turn about the vertical and tilt about the
    // level right-hand side while the picture's own right-hand side is level
    // (the node's own axes lean with the track and roll on its curves); as
    // the picture's right-hand side leaves the level, in a twist, or the level
    // one runs out, looking straight up or down in a loop, the tilt goes over
    // to the picture's own right-hand side, which turns over with the car
    // instead of flipping in one frame.
    const GLKVector3 direction = GLKVector3Normalize(_camera.direction);
    const GLKVector3 cameraUp =
        GLKVector3Length(_camera.up) > 0.0f ? GLKVector3Normalize(_camera.up) : GLKVector3Make(0.0f, 1.0f, 0.0f);
    GLKVector3 right = GLKVector3CrossProduct(direction, cameraUp);
    right = GLKVector3Length(right) > kLevelAxisFloor ? GLKVector3Normalize(right) : GLKVector3Make(1.0f, 0.0f, 0.0f);
    GLKVector3 up = cameraUp;
    if (_viewType == GLES2ViewType::kFrontChase || _viewType == GLES2ViewType::kChase) {
        up = GLKVector3Make(0.0f, _viewType == GLES2ViewType::kFrontChase ? -1.0f : 1.0f, 0.0f);
        GLKVector3 level = GLKVector3CrossProduct(direction, GLKVector3Make(0.0f, 1.0f, 0.0f));
        const float levelLength = GLKVector3Length(level);
        if (levelLength > kLevelAxisFloor) {
            level = GLKVector3Normalize(level);
            // The weight of the level side is the square of its agreement
            // with the picture's own, and nothing where they stand square,
            // which is where the level side's sign changes; times the square
            // of its length, as looking steeply up or down the level side
            // swings round with a small turn of the look, and the tilt about
            // it rolled the picture faster than the car.
            const float agree = GLKVector3DotProduct(level, right);
            const float weight = agree * agree * levelLength * levelLength;
            level = GLKVector3MultiplyScalar(level, agree < 0.0f ? -weight : weight);
            right = GLKVector3Normalize(GLKVector3Add(GLKVector3MultiplyScalar(right, 1.0f - weight), level));
        }
    }
    GLKMatrix4 m = GLKMatrix4Multiply(GLKMatrix4MakeRotation(pitch, right.x, right.y, right.z),
                                      GLKMatrix4MakeRotation(yaw, up.x, up.y, up.z));
    return GLKQuaternionNormalize(GLKQuaternionMakeWithMatrix4(m));
}

void GLES2Renderer::addCameraRotation(float yawDegrees, float pitchDegrees) {
    float yaw = yawDegrees * kDegrees;
    float pitch = pitchDegrees * kDegrees;
    _cameraYawOffset += yaw;
    const float limit = pitchLimitOf(_viewType);
    if (limit < FLT_MAX) {
        _cameraPitchOffset = std::clamp(_cameraPitchOffset - pitch, -limit, limit);
    } else {
        _cameraPitchOffset += pitch;
    }
}

void GLES2Renderer::applyUserRotate(GLES2World *world, float) {
    GLKQuaternion q0 = _userRotation;
    float yaw0 = _cameraYawOffset;
    float pitch0 = _cameraPitchOffset;
    const float lift0 = _cameraPitchLift;
    const float shownYaw0 = _shownYawOffset;
    const float shownPitch0 = _shownPitchOffset;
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
    bool upright = _viewType == GLES2ViewType::kOverview || _viewType == GLES2ViewType::kFrontChase ||
                   _viewType == GLES2ViewType::kChase || _viewType == GLES2ViewType::kOffset;
    float smoothing = 0.5f;
    bool gaveUp = false;
    float minHeight = getCameraMinHeight(_camera, world);
    if (minHeight != FLT_MIN && upright) {
        GLKVector3 eye = _camera.eye;
        GLKVector3 centre = getCameraCentre();
        GLKVector3 eyeNow = transformByInverseUserRotate(eye);
        GLKVector3 check = projectPointByRotation(centre, _userRotation, eye);
        if (GLKVector3Distance(eyeNow, check) <= kSamePointTolerance) {
            // The tilt the eye is lifted by keeps within the one a drag is
            // held to: stored beyond it, it grew from frame to frame while
            // the eye stayed low (on a steep climb the eye behind the car
            // sinks under the ground), turning the picture over, and each
            // frame's tilt axis leaning with the car rolled it about.
            // At the limit the eye stays as high as the tilt takes it.
            const float limit = pitchLimitOf(_viewType);
            // One degree further down (a smaller pitch lowers the eye here).
            float pitch = _cameraPitchOffset - kDegrees;
            GLKVector3 trial = projectPointByRotation(centre, computeUserRotation(_cameraYawOffset, pitch), eye);
            if (trial.y >= minHeight && _cameraPitchLift != 0.0f) {
                // Past the hill the lift goes back a degree a frame while the
                // eye stays high enough without it: kept, the eye stood high
                // over the track long after the ground had fallen away.
                const float back = std::clamp(_cameraPitchLift, -kDegrees, kDegrees);
                const float lower = std::clamp(_cameraPitchOffset - back, -limit, limit);
                const GLKQuaternion found = computeUserRotation(_cameraYawOffset, lower);
                if (projectPointByRotation(centre, found, eye).y >= minHeight) {
                    _userRotation = found;
                    _cameraPitchOffset = lower;
                    _cameraPitchLift -= back;
                }
            }
            if (trial.y < minHeight) {
                float step = trial.y < eyeNow.y ? kDegrees : -kDegrees;
                pitch = std::clamp(pitch, -limit, limit);
                while (true) {
                    if (std::fabs(pitch - pitch0) >= (float)M_PI / 2.0f) {
                        CMisc::Trace("NG! saveUserRotateY=%f, tmp_RotateRadianY=%f\n", pitch0, pitch);
                        CMisc::Trace("    start_eye_pos.y=%f, tmp_eye_pos.y=%f\n", eyeNow.y, trial.y);
                        CMisc::Trace("    add_radian=%f\n", step);
                        gaveUp = true;
                        break;
                    }
                    const float next = std::clamp(pitch + step, -limit, limit);
                    const bool atLimit = next == pitch;
                    pitch = next;
                    GLKQuaternion found = computeUserRotation(_cameraYawOffset, pitch);
                    trial = projectPointByRotation(centre, found, eye);
                    if (trial.y >= minHeight || atLimit) {
                        _userRotation = found;
                        _cameraPitchLift += pitch - _cameraPitchOffset;
                        _cameraPitchOffset = pitch;
                        smoothing = 0.15f;
                        break;
                    }
                }
            }
        }
    }
    // The angles ease and the rotation is built again from them: a blend of
    // two rotations is no turn and tilt of the kind above and rolled the
    // horizon on its way, and the cameras that follow a node turn with it
    // between frames, so last frame's rotation was built about last frame's
    // axes.
    if (gaveUp) {
        _shownYawOffset = _cameraYawOffset;
        _shownPitchOffset = _cameraPitchOffset;
    } else {
        _shownYawOffset += (_cameraYawOffset - _shownYawOffset) * smoothing;
        _shownPitchOffset += (_cameraPitchOffset - _shownPitchOffset) * smoothing;
        _userRotation = computeUserRotation(_shownYawOffset, _shownPitchOffset);
    }
    if (upright) {
        // The turned camera frame must keep its up side up.
        GLKVector3 direction = GLKVector3Normalize(_camera.direction);
        GLKVector3 right = GLKVector3CrossProduct(direction, _camera.up);
        GLKVector3 turnedDirection = inverseRotateVector(_userRotation, direction);
        GLKVector3 turnedRight = inverseRotateVector(_userRotation, right);
        GLKVector3 turnedUp = GLKVector3CrossProduct(turnedRight, turnedDirection);
        // The chase and front cameras turn over with the car in a loop or a
        // twist: there the up side is the camera's own, and a turn that kept
        // the world's up refused every frame while the car was upside down,
        // froze the picture and let it jump round when the car came upright.
        float upSide = turnedUp.y;
        if (_viewType == GLES2ViewType::kFrontChase || _viewType == GLES2ViewType::kChase) {
            upSide = GLKVector3DotProduct(turnedUp, GLKVector3CrossProduct(right, direction));
        }
        if (GLKVector3Length(right) > 0.0f && upSide <= 0.0f) {
            _userRotation = q0;
            _cameraYawOffset = yaw0;
            _cameraPitchOffset = pitch0;
            _cameraPitchLift = lift0;
            _shownYawOffset = shownYaw0;
            _shownPitchOffset = shownPitch0;
        }
    }
    storePickState();
}

// ---- reset, keys and view types ----

void GLES2Renderer::resetCamera() {
    clearCameraOffset();
    _userRotation = GLKQuaternionIdentity;
    _shownYawOffset = 0.0f;
    _shownPitchOffset = 0.0f;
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

void GLES2Renderer::setViewType(GLES2ViewType viewType) {
    if (viewType > GLES2ViewType::kOffset) {
        return;
    }
    if (viewType != _viewType) {
        _viewType = viewType;
        std::fill(_keyState, _keyState + kKeyCount, 0);
        std::fill(_previousKeyState, _previousKeyState + kKeyCount, 0);
        setTouchMoveMode(viewType == GLES2ViewType::kTop);
    }
    clearCameraOffset();
    resetCamera();
}

void GLES2Renderer::setFollowCamera(bool on) { _followCamera = on; }

void GLES2Renderer::getViewTypeList(std::vector<GLES2ViewType> &out) {
    out.clear();
    if (isEditMode()) {
        out = {GLES2ViewType::kOverview, GLES2ViewType::kTop};
        return;
    }
    out.push_back(GLES2ViewType::kOverview);
    if (GLES2Node::getCameraTargetNode() != nullptr) {
        out.insert(out.end(), {GLES2ViewType::kCabFront, GLES2ViewType::kChase, GLES2ViewType::kFrontChase});
    }
}

bool GLES2Renderer::isViewTypeAvailable(GLES2ViewType viewType) {
    std::vector<GLES2ViewType> list;
    getViewTypeList(list);
    return std::find(list.begin(), list.end(), viewType) != list.end();
}

bool GLES2Renderer::isNodeInFrustum(const GLES2Node *node, bool sphere) const {
    if (_frustum == nullptr || !GLES2Object::isLiveObject(node)) {
        return false;
    }
    // A pass's own planes are the drawing thread's alone.
    const bool onGLThread = GLES2::IsGLThread();
    if (onGLThread && _viewCullPlanesOnly) {
        // The pass draws from its own eye: the world bounds against its planes.
        GLKVector3 centre;
        float radius = 0.0f;
        node->getWorldBoundingSphere(&centre, &radius, nullptr);
        return isSphereInsidePlanes(_viewCullPlanes, _viewCullPlaneCount, centre, radius);
    }
    // Hit tests from other threads read the frustum while the drawing thread
    // may change it; the drawing thread changes it under the camera lock, and
    // the other threads take the user rotation from the copy made with it.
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
        GLKVector3 centre;
        float radius = 0.0f;
        if (sphere) {
            node->getWorldBoundingSphere(&centre, &radius, &rotation);
            inside = _frustum->isSphereInFrustum(centre, radius);
        } else {
            GLKVector3 size;
            node->getWorldBounds(&centre, &size, &rotation);
            inside = _frustum->isBoxInFrustum(centre, size);
            radius = 0.5f * GLKVector3Length(size);
        }
        // A pass's own planes: only the drawing thread draws under them.
        if (inside && onGLThread) {
            inside = isSphereInsidePlanes(_viewCullPlanes, _viewCullPlaneCount, centre, radius);
        }
        if (inside && onGLThread && _reflectionCulling) {
            inside = isNodeReflectionShown(node);
        }
    }
    if (locked) {
        _cameraMutex.unlock();
    }
    return inside;
}

void GLES2Renderer::setViewCullPlanes(const GLKVector4 *planes, int count, bool only) {
    _viewCullPlaneCount = 0;
    for (int i = 0; planes != nullptr && i < count && i < kMaxViewCullPlanes; i++) {
        _viewCullPlanes[_viewCullPlaneCount++] = planes[i];
    }
    _viewCullPlanesOnly = only;
}

bool GLES2Renderer::isSphereInsidePlanes(const GLKVector4 *planes, int count, GLKVector3 centre, float radius) {
    for (int i = 0; i < count; i++) {
        const GLKVector4 &plane = planes[i];
        if (plane.x * centre.x + plane.y * centre.y + plane.z * centre.z + plane.w < -radius) {
            return false;
        }
    }
    return true;
}

int GLES2Renderer::makeShadowCasterPlanes(const GLKMatrix4 &viewProjectionView, const GLKMatrix4 &lightProjectionView,
                                          GLKVector3 towardLight, GLKVector4 *planes) {
    // Rows of a projection-view matrix give its volume's planes: w + x >= 0
    // (the face at x = -1), w - x >= 0 (x = +1), and so on for y and z.
    auto volumePlanes = [](const GLKMatrix4 &matrix, GLKVector4 *out) {
        const float *m = matrix.m;
        const GLKVector4 rowW = GLKVector4Make(m[3], m[7], m[11], m[15]);
        for (int axis = 0; axis < 3; axis++) {
            const GLKVector4 row = GLKVector4Make(m[axis], m[axis + 4], m[axis + 8], m[axis + 12]);
            out[axis * 2] = GLKVector4Add(rowW, row);
            out[axis * 2 + 1] = GLKVector4Subtract(rowW, row);
        }
    };
    auto normalise = [](GLKVector4 plane, GLKVector4 *out) {
        const float length = std::sqrt(plane.x * plane.x + plane.y * plane.y + plane.z * plane.z);
        if (!(length > 0.0f) || !std::isfinite(length)) {
            return false;
        }
        *out = GLKVector4DivideScalar(plane, length);
        return true;
    };
    GLKVector4 faces[6];
    int count = 0;
    volumePlanes(lightProjectionView, faces);
    for (const GLKVector4 &plane : faces) {
        count += normalise(plane, &planes[count]) ? 1 : 0;
    }
    const float length = GLKVector3Length(towardLight);
    bool invertible = false;
    const GLKMatrix4 inverse = GLKMatrix4Invert(viewProjectionView, &invertible);
    if (!(length > 0.0f) || !std::isfinite(length) || !invertible) {
        return count;
    }
    const GLKVector3 toward = GLKVector3DivideScalar(towardLight, length);
    // The view moved towards the light stays on the inner side of each face
    // whose normal does not point away from the light. Where such a face meets
    // one that does, the plane through their edge along the light closes the
    // swept volume on that side.
    volumePlanes(viewProjectionView, faces);
    bool facing[6] = {false, false, false, false, false, false};
    for (int face = 0; face < 6; face++) {
        GLKVector4 unit;
        if (normalise(faces[face], &unit) && unit.x * toward.x + unit.y * toward.y + unit.z * toward.z >= 0.0f) {
            facing[face] = true;
            planes[count++] = unit;
        }
    }
    // Corner i of the view lies at x, y, z = -1 or +1 by its bits 0, 1 and 2.
    GLKVector3 corners[8];
    GLKVector3 centre = GLKVector3Make(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 8; i++) {
        const GLKVector4 p = GLKMatrix4MultiplyVector4(
            inverse, GLKVector4Make((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f, 1.0f));
        if (!(std::fabs(p.w) > 0.0f)) {
            return count;
        }
        corners[i] = GLKVector3Make(p.x / p.w, p.y / p.w, p.z / p.w);
        centre = GLKVector3Add(centre, GLKVector3MultiplyScalar(corners[i], 0.125f));
    }
    for (int a = 0; a < 3; a++) {
        for (int b = a + 1; b < 3; b++) {
            const int free = 3 - a - b;
            for (int sides = 0; sides < 4; sides++) {
                const int sideA = sides & 1, sideB = (sides >> 1) & 1;
                if (facing[a * 2 + sideA] == facing[b * 2 + sideB] || count >= kMaxViewCullPlanes) {
                    continue;
                }
                const int base = (sideA << a) | (sideB << b);
                const GLKVector3 from = corners[base], to = corners[base | (1 << free)];
                const GLKVector3 normal = GLKVector3CrossProduct(GLKVector3Subtract(to, from), toward);
                GLKVector4 unit;
                if (!normalise(GLKVector4Make(normal.x, normal.y, normal.z, -GLKVector3DotProduct(normal, from)),
                               &unit)) {
                    continue;
                }
                if (unit.x * centre.x + unit.y * centre.y + unit.z * centre.z + unit.w < 0.0f) {
                    unit = GLKVector4Negate(unit);
                }
                planes[count++] = unit;
            }
        }
    }
    return count;
}

void GLES2Renderer::makeScreenRectPlanes(const GLKMatrix4 &projectionView, GLKVector4 rect, GLKVector4 *planes) {
    // A point's clip coordinates are the rows of the matrix times the point;
    // x0 <= (x / w + 1) / 2 reads x - (2 x0 - 1) w >= 0, and so on.
    const float *m = projectionView.m;
    const GLKVector4 rowX = GLKVector4Make(m[0], m[4], m[8], m[12]);
    const GLKVector4 rowY = GLKVector4Make(m[1], m[5], m[9], m[13]);
    const GLKVector4 rowW = GLKVector4Make(m[3], m[7], m[11], m[15]);
    const float low[2] = {2.0f * rect.x - 1.0f, 2.0f * rect.y - 1.0f};
    const float high[2] = {2.0f * rect.z - 1.0f, 2.0f * rect.w - 1.0f};
    for (int axis = 0; axis < 2; axis++) {
        const GLKVector4 row = axis == 0 ? rowX : rowY;
        GLKVector4 pair[2] = {GLKVector4Subtract(row, GLKVector4MultiplyScalar(rowW, low[axis])),
                              GLKVector4Subtract(GLKVector4MultiplyScalar(rowW, high[axis]), row)};
        for (int side = 0; side < 2; side++) {
            GLKVector4 plane = pair[side];
            const float length = std::sqrt(plane.x * plane.x + plane.y * plane.y + plane.z * plane.z);
            planes[axis * 2 + side] = length > 0.0f ? GLKVector4DivideScalar(plane, length) : plane;
        }
    }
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
    _touchMoveMode = on && (_viewType == GLES2ViewType::kOverview || _viewType == GLES2ViewType::kTop ||
                            _viewType == GLES2ViewType::kOffset);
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
