/*
 * Holds a viewing volume and answers whether points, spheres and boxes fall inside it. The
 * projection setters only store numbers and mark the volume stale; setLookAt stores the view and
 * then rebuilds corners and planes from both. Set the projection first and the look-at after it,
 * since the tests never rebuild anything themselves. Between a change and the rebuild, point and
 * box tests answer false. All six plane normals point inwards, which is what the sign checks in
 * the tests rely on.
 */
#include "scene/GLES2Frustum.h"

#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/GLES2MathUtil.h"
#include "render/GLES2Renderer.h"

#include <atomic>
#include <cmath>
#include <cstdio>

namespace {

std::atomic<long> frustumNameCounter{0};

GLKVector3 zeroVector() { return GLKVector3Make(0.0f, 0.0f, 0.0f); }

bool sameVector(GLKVector3 a, GLKVector3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

} // namespace

GLES2Frustum::GLES2Frustum() { GLES2Frustum::initialize(); }

GLES2Frustum::GLES2Frustum(float fovRadians, float aspect, float zNear, float zFar) {
    GLES2Frustum::initialize();
    setPerspective(fovRadians, aspect, zNear, zFar);
}

GLES2Frustum::GLES2Frustum(float left, float right, float bottom, float top, float zNear, float zFar) {
    GLES2Frustum::initialize();
    setOrtho(left, right, bottom, top, zNear, zFar);
}

GLES2Frustum::~GLES2Frustum() { releaseDebugVertexBuffer(); }

// The counter hands out its old value, so names start at GLES2Frustum_0 and differ per call. The
// name is the key of the debug vertex buffer.
void GLES2Frustum::createUniqueName(std::string &out) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "GLES2Frustum_%ld", frustumNameCounter.fetch_add(1));
    out = buffer;
}

void GLES2Frustum::initialize() {
    createUniqueName(_name);
    _viewMatrix = GLKMatrix4Identity;
    _inverseViewMatrix = GLKMatrix4Identity;
    _perspective = true;
    _fov = _aspect = _perspectiveNear = _perspectiveFar = 0.0f;
    _left = _right = _bottom = _top = _orthoNear = _orthoFar = 0.0f;
    _eye = _centre = _up = zeroVector();
    for (GLKVector3 &corner : _corners) {
        corner = zeroVector();
    }
    for (GLKVector3 &corner : _middleCorners) {
        corner = zeroVector();
    }
    for (int i = 0; i < 6; i++) {
        _planePoints[i] = zeroVector();
        _planeNormals[i] = zeroVector();
    }
    _stale = false;
    _valid = false;
}

void GLES2Frustum::releaseDebugVertexBuffer() {
    if (!_name.empty()) {
        CGLESVertexBufferManager::ReleaseVertexBuffer(_name);
    }
}

void GLES2Frustum::setPerspective(float fovRadians, float aspect, float zNear, float zFar) {
    // Equal values leave the planes valid, so setting the same projection every frame costs no
    // rebuild.
    if (_perspective && _fov == fovRadians && _aspect == aspect && _perspectiveNear == zNear &&
        _perspectiveFar == zFar) {
        return;
    }
    _perspective = true;
    _fov = fovRadians;
    _aspect = aspect;
    _perspectiveNear = zNear;
    _perspectiveFar = zFar;
    _valid = false;
    _stale = true;
}

void GLES2Frustum::setOrtho(float left, float right, float bottom, float top, float zNear, float zFar) {
    if (!_perspective && _left == left && _right == right && _bottom == bottom && _top == top && _orthoNear == zNear &&
        _orthoFar == zFar) {
        return;
    }
    _perspective = false;
    _left = left;
    _right = right;
    _bottom = bottom;
    _top = top;
    _orthoNear = zNear;
    _orthoFar = zFar;
    _valid = false;
    _stale = true;
}

void GLES2Frustum::setProjectionFromRenderer(GLES2Renderer *renderer, const GLES2RendererCamera &camera) {
    if (renderer == nullptr) {
        return;
    }
    if (renderer->getViewType() == GLES2ViewType::kTop) {
        setOrthoFromRenderer(renderer, camera);
    } else {
        setPerspectiveFromRenderer(renderer, camera);
    }
}

void GLES2Frustum::setPerspectiveFromRenderer(GLES2Renderer *renderer, const GLES2RendererCamera &camera) {
    if (renderer == nullptr) {
        return;
    }
    float fov = renderer->getViewFovY(camera) * (float)M_PI / 180.0f;
    // The shape the camera projects with (a capture of another size draws
    // with it too); the render size only for a camera without one.
    GLKVector2 size = GLKVector2Make(camera.viewportWidth, camera.viewportHeight);
    if (size.x == 0.0f || size.y == 0.0f) {
        size = renderer->getRenderSize();
    }
    float aspect = std::fabs(size.x / size.y);
    setPerspective(fov, aspect, camera.zNear, camera.zFar);
}

void GLES2Frustum::setOrthoFromRenderer(GLES2Renderer *renderer, const GLES2RendererCamera &camera) {
    if (renderer == nullptr) {
        return;
    }
    float zoom = renderer->getCameraZoom();
    // The viewport is divided by the zoom and centred on the view axis: a width of 800 at zoom 2
    // gives 400, so left is -200 and right is 200.
    float w = camera.viewportWidth / zoom;
    float h = camera.viewportHeight / zoom;
    setOrtho(-w / 2.0f, w / 2.0f, -h / 2.0f, h / 2.0f, camera.zNear, camera.zFar);
}

// The centre lies one direction vector from the eye, so the length of that vector becomes the
// look-at distance that updatePlanes works with.
void GLES2Frustum::setLookAtFromCamera(const GLES2RendererCamera &camera) {
    setLookAt(camera.eye, GLKVector3Add(camera.eye, camera.direction), GLKVector3Normalize(camera.up));
}

void GLES2Frustum::setLookAt(GLKVector3 eye, GLKVector3 centre, GLKVector3 up) {
    if (sameVector(eye, _eye) && sameVector(centre, _centre) && sameVector(up, _up)) {
        // Even with the same view the projection may have changed since, and this is where that
        // change reaches the planes.
        updatePlanes();
        return;
    }
    _eye = eye;
    _centre = centre;
    _up = up;
    _valid = false;
    _stale = true;
    _viewMatrix = GLKMatrix4MakeLookAt(eye.x, eye.y, eye.z, centre.x, centre.y, centre.z, up.x, up.y, up.z);
    bool invertible = false;
    _inverseViewMatrix = GLKMatrix4Invert(_viewMatrix, &invertible);
    updatePlanes();
}

void GLES2Frustum::getLookAt(GLKVector3 *eye, GLKVector3 *centre, GLKVector3 *up) const {
    if (eye != nullptr) {
        *eye = _eye;
    }
    if (centre != nullptr) {
        *centre = _centre;
    }
    if (up != nullptr) {
        *up = _up;
    }
}

// Returns the width; either pointer may be null. In perspective the size grows with distance: a 90
// degree angle at distance 10 gives height 20, and aspect 1.5 makes the width 30. An orthographic
// volume ignores the distance.
float GLES2Frustum::getPlaneSizeAtDistance(float *width, float *height, float distance) const {
    float w, h;
    if (_perspective) {
        h = 2.0f * std::tan(_fov / 2.0f) * distance;
        w = h * _aspect;
    } else {
        w = std::fabs(_right - _left);
        h = std::fabs(_bottom - _top);
    }
    if (width != nullptr) {
        *width = w;
    }
    if (height != nullptr) {
        *height = h;
    }
    return w;
}

void GLES2Frustum::getViewAxes(GLKVector3 *forward, GLKVector3 *up, GLKVector3 *right) const {
    GLKVector3 f = GLKVector3Normalize(GLKVector3Subtract(_centre, _eye));
    GLKVector3 u = GLKVector3Normalize(_up);
    float dot = GLKVector3DotProduct(f, u);
    // An up vector that leans along the view is made perpendicular with two cross products.
    // Looking along (0, 0, -1) with up (0, 0.8, -0.6), s becomes (1, 0, 0) and up becomes (0, 1,
    // 0). The up vector must not be parallel to the view, as the cross product would then be zero.
    if (dot != 0.0f && std::fabs(dot) > 1.1754944e-37f) {
        GLKVector3 s = GLKVector3Normalize(GLKVector3CrossProduct(f, u));
        u = GLKVector3Normalize(GLKVector3CrossProduct(s, f));
    }
    *forward = f;
    *up = u;
    *right = GLKVector3Normalize(GLKVector3CrossProduct(f, u));
}

// The arguments run forward, right, up, while getViewAxes hands out forward, up, right. From eye
// (0, 0, 10) looking along -z with y up, the arguments 4, 1, 2 give (1, 2, 6).
GLKVector3 GLES2Frustum::getWorldPositionFromView(float forward, float right, float up) const {
    GLKVector3 f, u, r;
    getViewAxes(&f, &u, &r);
    GLKVector3 p = GLKVector3Add(_eye, GLKVector3MultiplyScalar(f, forward));
    p = GLKVector3Add(p, GLKVector3MultiplyScalar(r, right));
    return GLKVector3Add(p, GLKVector3MultiplyScalar(u, up));
}

void GLES2Frustum::updatePlanes() {
    if (!_stale) {
        return;
    }
    _stale = false;
    float zNear = _perspective ? _perspectiveNear : _orthoNear;
    float zFar = _perspective ? _perspectiveFar : _orthoFar;
    float nearW, nearH, farW, farH;
    if (_perspective) {
        float distance = GLKVector3Length(GLKVector3Subtract(_centre, _eye));
        // The near rectangle stands at zNear but takes its size at a quarter of the look-at
        // distance, so the side planes also depend on how far away the centre is.
        getPlaneSizeAtDistance(&nearW, &nearH, distance / 4.0f);
    } else {
        getPlaneSizeAtDistance(&nearW, &nearH, zNear);
    }
    getPlaneSizeAtDistance(&farW, &farH, zFar);

    GLKVector3 f, u, r;
    getViewAxes(&f, &u, &r);

    GLKVector3 nc = GLKVector3Add(_eye, GLKVector3MultiplyScalar(f, zNear));
    GLKVector3 fc = GLKVector3Add(_eye, GLKVector3MultiplyScalar(f, zFar));
    auto corner = [&](GLKVector3 c, float w, float h, float sx, float sy) {
        GLKVector3 p = GLKVector3Add(c, GLKVector3MultiplyScalar(r, sx * w / 2.0f));
        return GLKVector3Add(p, GLKVector3MultiplyScalar(u, sy * h / 2.0f));
    };
    // Corners run top left, bottom left, bottom right, top right; the far ones follow at index +
    // 4. The side planes below depend on this order.
    const float sx[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    const float sy[4] = {1.0f, -1.0f, -1.0f, 1.0f};
    for (int i = 0; i < 4; i++) {
        _corners[i] = corner(nc, nearW, nearH, sx[i], sy[i]);
        _corners[i + 4] = corner(fc, farW, farH, sx[i], sy[i]);
    }

    float l = GLKVector3Length(GLKVector3Subtract(_centre, _eye));
    if (l > zFar) {
        // A centre beyond the far plane is replaced by a length halfway through the volume: 1 and
        // 101 give 51.
        l = zNear + (zFar - zNear) / 2.0f;
    }
    for (int i = 0; i < 4; i++) {
        GLKVector3 along = GLKVector3Normalize(GLKVector3Subtract(_corners[i + 4], _corners[i]));
        _middleCorners[i] = GLKVector3Add(_corners[i], GLKVector3MultiplyScalar(along, l));
    }

    for (int i = 0; i < 4; i++) {
        int j = (i + 1) % 4;
        GLKVector3 point = GLKVector3MultiplyScalar(GLKVector3Add(_middleCorners[i], _middleCorners[j]), 0.5f);
        GLKVector3 farMid = GLKVector3MultiplyScalar(GLKVector3Add(_corners[i + 4], _corners[j + 4]), 0.5f);
        GLKVector3 a = GLKVector3Normalize(GLKVector3Subtract(farMid, point));
        GLKVector3 b = GLKVector3Normalize(GLKVector3Subtract(_middleCorners[i], point));
        _planePoints[i] = point;
        // Plane i holds corners i and i + 1, giving left, bottom, right, top. For the left one, a
        // points forward and b up, so a x b points right, into the volume. Reversing the corner
        // order or the product would turn the normals outwards.
        _planeNormals[i] = GLKVector3Normalize(GLKVector3CrossProduct(a, b));
    }
    _planePoints[4] = nc;
    _planeNormals[4] = GLKVector3Normalize(GLKVector3Subtract(fc, nc));
    _planePoints[5] = fc;
    _planeNormals[5] = GLKVector3Normalize(GLKVector3Subtract(nc, fc));

    // Must be set before the check below, because isPointInFrustum answers false while it is
    // unset. A failed check only prints; the planes stay in use.
    _valid = true;
    if (!isPointInFrustum(_centre)) {
        CMisc::Print("==Error Frustum check Lookat Position \n");
    }
    releaseDebugVertexBuffer();
}

bool GLES2Frustum::isPointInFrustum(GLKVector3 point) const {
    if (!_valid) {
        return false;
    }
    for (int i = 0; i < 6; i++) {
        // Written as a negation so that a NaN length is skipped along with a zero one.
        if (!(GLKVector3Length(_planeNormals[i]) > 0.0f)) {
            continue;
        }
        GLKVector3 toPoint = GLKVector3Normalize(GLKVector3Subtract(point, _planePoints[i]));
        // The vector is normalised, so the tolerance is an angle and not a distance: 100 units
        // from the plane point, a point up to 1 unit outside still counts as inside.
        if (GLKVector3DotProduct(toPoint, _planeNormals[i]) < -0.01f) {
            return false;
        }
    }
    return true;
}

bool GLES2Frustum::isSphereInFrustum(GLKVector3 centre, float radius) const {
    // A sphere touching the line from eye to centre is accepted before any plane is looked at.
    if (GLES2MathUtil::IntersectSegmentSphere(_eye, _centre, centre, radius, 10000.0f)) {
        return true;
    }
    for (int i = 0; i < 6; i++) {
        // Rejected only when wholly behind one plane: with radius 5, a distance of -4 passes and
        // -6 does not. Planes are tested one by one, so a sphere just outside an edge may still
        // pass.
        if (GLES2MathUtil::GetDistanceToPlane(centre, _planePoints[i], _planeNormals[i]) < -radius) {
            return false;
        }
    }
    return true;
}

// The size is the full edge length along each world axis: size (2, 4, 6) puts the corners at 1, 2
// and 3 either side of the centre.
bool GLES2Frustum::isBoxInFrustum(GLKVector3 centre, GLKVector3 size) const {
    GLKVector3 h = GLKVector3MultiplyScalar(size, 0.5f);
    const float signs[8][3] = {{-1, -1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, -1, -1},
                               {-1, 1, -1},  {-1, 1, 1},  {1, 1, 1},  {1, 1, -1}};
    GLKVector3 points[8];
    for (int i = 0; i < 8; i++) {
        points[i] =
            GLKVector3Make(centre.x + signs[i][0] * h.x, centre.y + signs[i][1] * h.y, centre.z + signs[i][2] * h.z);
    }
    return isAnyPointInFrustum(points, centre);
}

// The array must hold eight points. The centre goes first as the cheapest way to a yes, and the
// answer rests on these nine points alone.
bool GLES2Frustum::isAnyPointInFrustum(const GLKVector3 *points, GLKVector3 centre) const {
    if (points == nullptr) {
        return false;
    }
    if (isPointInFrustum(centre)) {
        return true;
    }
    for (int i = 0; i < 8; i++) {
        if (isPointInFrustum(points[i])) {
            return true;
        }
    }
    return false;
}
