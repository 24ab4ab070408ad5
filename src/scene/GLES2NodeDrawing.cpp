// A node's vertex buffer, its local and world bounds, the view test, picking,
// the camera it carries and its drawing.
#include "scene/GLES2Node.h"

#include "geometry/CGLESBoundaryBox.h"
#include "geometry/CGLESBoundarySphere.h"
#include "geometry/CGLESGeometry.h"
#include "core/CGLESTexture.h"
#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "scene/GLES2LightNode.h"
#include "core/GLES2MathUtil.h"
#include "scene/GLES2NodeAttachment.h"
#include "scene/GLES2NodeMaterial.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2World.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

namespace {

// Corner indexes of the 12 box triangles.
const int kBoxTriangleCorners[36] = {4, 5, 6, 4, 6, 7, 2, 1, 0, 3, 2, 0, 5, 1, 2, 5, 2, 6,
                                     6, 2, 3, 6, 3, 7, 7, 3, 0, 7, 0, 4, 4, 0, 1, 4, 1, 5};

// Corners 0 to 3 lie on the low y face and 4 to 7 directly above them in the same order.
// kBoxTriangleCorners relies on this numbering, so the two must change together. Centre (0,0,0)
// with size (2,2,2) gives corner 0 at (-1,-1,-1) and corner 6 at (1,1,1).
void boxCorners(GLKVector3 centre, GLKVector3 size, GLKVector3 *corners) {
    GLKVector3 half = GLKVector3MultiplyScalar(size, 0.5f);
    GLKVector3 lo = GLKVector3Subtract(centre, half);
    GLKVector3 hi = GLKVector3Add(centre, half);
    corners[0] = GLKVector3Make(lo.x, lo.y, lo.z);
    corners[1] = GLKVector3Make(lo.x, lo.y, hi.z);
    corners[2] = GLKVector3Make(hi.x, lo.y, hi.z);
    corners[3] = GLKVector3Make(hi.x, lo.y, lo.z);
    corners[4] = GLKVector3Make(lo.x, hi.y, lo.z);
    corners[5] = GLKVector3Make(lo.x, hi.y, hi.z);
    corners[6] = GLKVector3Make(hi.x, hi.y, hi.z);
    corners[7] = GLKVector3Make(hi.x, hi.y, lo.z);
}

} // namespace

// ---- vertex buffer and local bounds ----

bool GLES2Node::setVertexBufferName(const char *name) {
    // The buffer has to be known to the manager already. A refused name leaves the current one in
    // force.
    if (name == nullptr || CGLESVertexBufferManager::FindVertexBuffer(name) == nullptr) {
        return false;
    }
    _vertexBufferName = name;
    // The cached pointer belongs to the old name. The generation check in resolveVertexBuffer
    // notices destroyed buffers, not a change of name, so the cache has to be dropped here.
    _resolvedVertexBuffer = nullptr;
    return true;
}

// The pointer refers to the member string, so it must not be kept across a change of name.
const char *GLES2Node::getVertexBufferName() const {
    return _vertexBufferName.empty() ? nullptr : _vertexBufferName.c_str();
}

// Looks the name up on every call and checks the result, without using or filling the cache that
// drawing relies on.
CGLESVertexBuffer *GLES2Node::getVertexBuffer() const {
    if (_vertexBufferName.empty()) {
        return nullptr;
    }
    CGLESVertexBuffer *buffer = CGLESVertexBufferManager::FindVertexBuffer(_vertexBufferName);
    return CGLESVertexBufferManager::IsValidVertexBuffer(buffer) ? buffer : nullptr;
}

// The name stays set after the release, so later lookups depend on what the manager then holds
// under it.
void GLES2Node::releaseVertexBuffer() {
    if (!_vertexBufferName.empty()) {
        CGLESVertexBufferManager::ReleaseVertexBuffer(_vertexBufferName);
    }
}

// Turns the buffer's low and high corners into centre and size: (0,0,0) and (4,2,6) give size
// (4,2,6) and centre (2,1,3). Either output may be null. Without a buffer both are zeroed and the
// result is false.
bool GLES2Node::getBoundingBox(GLKVector3 *centre, GLKVector3 *size) const {
    GLKVector3 zero = GLKVector3Make(0.0f, 0.0f, 0.0f);
    CGLESVertexBuffer *buffer =
        _vertexBufferName.empty() ? nullptr : CGLESVertexBufferManager::FindVertexBuffer(_vertexBufferName);
    if (buffer == nullptr) {
        if (centre != nullptr) {
            *centre = zero;
        }
        if (size != nullptr) {
            *size = zero;
        }
        return false;
    }
    GLKVector3 lo, hi;
    buffer->getBoundingBox(&lo, &hi);
    GLKVector3 s = GLKVector3Subtract(hi, lo);
    if (size != nullptr) {
        *size = s;
    }
    if (centre != nullptr) {
        *centre = GLKVector3Add(lo, GLKVector3MultiplyScalar(s, 0.5f));
    }
    return true;
}

// Unlike getBoundingBox, this leaves the outputs untouched when there is no buffer, so callers
// that ignore the result must preset them.
bool GLES2Node::getBoundingSphere(GLKVector3 *centre, float *radius) const {
    CGLESVertexBuffer *buffer =
        _vertexBufferName.empty() ? nullptr : CGLESVertexBufferManager::FindVertexBuffer(_vertexBufferName);
    if (buffer == nullptr) {
        return false;
    }
    GLKVector3 c;
    float r = 0.0f;
    buffer->getBoundingSphere(&c, &r);
    if (centre != nullptr) {
        *centre = c;
    }
    if (radius != nullptr) {
        *radius = r;
    }
    return true;
}

// The corners are written even when false is returned; all eight then lie at the local origin.
bool GLES2Node::getBoundingBoxCorners(GLKVector3 *corners) const {
    if (corners == nullptr) {
        return false;
    }
    GLKVector3 centre, size;
    bool found = getBoundingBox(&centre, &size);
    boxCorners(centre, size, corners);
    return found;
}

// The array needs room for 36 points, three for each of the 12 triangles.
void GLES2Node::getBoundingBoxTriangles(GLKVector3 *triangles) const {
    if (triangles == nullptr) {
        return;
    }
    GLKVector3 corners[8];
    getBoundingBoxCorners(corners);
    convertBoxCornersToTriangles(corners, triangles);
}

bool GLES2Node::convertBoxCornersToTriangles(const GLKVector3 *corners, GLKVector3 *triangles) const {
    if (corners == nullptr || triangles == nullptr) {
        return false;
    }
    for (int i = 0; i < 36; i++) {
        triangles[i] = corners[kBoxTriangleCorners[i]];
    }
    return true;
}

// ---- world bounds ----

bool GLES2Node::transformBoundingBox(GLKVector3 *centre, GLKVector3 *size, GLKMatrix4 matrix,
                                     const GLKMatrix4 *parent) const {
    // The parent goes on the left, so a point passes through the node's own matrix first and the
    // parent's second.
    GLKMatrix4 m = parent != nullptr ? GLKMatrix4Multiply(*parent, matrix) : matrix;
    // A node without bounds leaves them untouched: an empty box at the origin.
    GLKVector3 localCentre = GLKVector3Make(0.0f, 0.0f, 0.0f);
    GLKVector3 localSize = GLKVector3Make(0.0f, 0.0f, 0.0f);
    bool found = getBoundingBox(&localCentre, &localSize);
    GLKVector3 corners[8];
    boxCorners(localCentre, localSize, corners);
    // Starting from inverted extremes lets the first corner set both limits.
    GLKVector3 lo = GLKVector3Make(FLT_MAX, FLT_MAX, FLT_MAX);
    GLKVector3 hi = GLKVector3Make(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (GLKVector3 &corner : corners) {
        // All eight corners are needed because a rotation can make any of them the extreme one. A
        // cube of side 2 turned 45 degrees about y comes out about 2.83 wide in x and z, and still
        // 2 high.
        GLKVector3 p = GLES2MathUtil::TransformPoint(m, corner);
        lo = GLKVector3Minimum(lo, p);
        hi = GLKVector3Maximum(hi, p);
    }
    if (size != nullptr) {
        *size = GLKVector3Subtract(hi, lo);
    }
    if (centre != nullptr) {
        *centre = GLES2MathUtil::TransformPoint(m, localCentre);
    }
    return found;
}

// Takes the whole model matrix, so the box grows and shrinks as the node turns;
// getScaledBoundingBox leaves the rotation out.
bool GLES2Node::getWorldBoundingBox(GLKVector3 *centre, GLKVector3 *size, const GLKMatrix4 *parent) const {
    return transformBoundingBox(centre, size, getModelMatrix(true), parent);
}

bool GLES2Node::getScaledBoundingBox(GLKVector3 *centre, GLKVector3 *size, const GLKMatrix4 *parent) const {
    GLKVector3 p = getPosition();
    float s = getScale();
    // Scale applies first, then the move: with position x 10, scale 2 and a local centre x of 1,
    // the centre lands at 12. Without rotation the size stays the same whichever way the node
    // faces.
    GLKMatrix4 m = GLKMatrix4Multiply(GLKMatrix4MakeTranslation(p.x, p.y, p.z), GLKMatrix4MakeScale(s, s, s));
    return transformBoundingBox(centre, size, m, parent);
}

// The general world bounds are the unrotated ones, which keeps the camera distance in
// getCameraLookAt steady while the node turns.
bool GLES2Node::getWorldBounds(GLKVector3 *centre, GLKVector3 *size, const GLKMatrix4 *parent) const {
    return getScaledBoundingBox(centre, size, parent);
}

GLKVector3 GLES2Node::getWorldBoundsSize(const GLKMatrix4 *parent) const {
    GLKVector3 centre, size;
    getWorldBounds(&centre, &size, parent);
    return size;
}

// Without a buffer this is the node's position, since the local centre is then the origin.
GLKVector3 GLES2Node::getWorldBoundsCenter() const {
    GLKVector3 centre, size;
    getWorldBounds(&centre, &size, nullptr);
    return centre;
}

bool GLES2Node::getWorldBoundingBoxTriangles(GLKVector3 *triangles, const GLKMatrix4 *parent) const {
    if (triangles == nullptr) {
        return false;
    }
    // The array is filled with local points and then transformed in place. Without a buffer all 36
    // points coincide, and the result is still true.
    getBoundingBoxTriangles(triangles);
    GLKMatrix4 m = getModelMatrix(true);
    if (parent != nullptr) {
        m = GLKMatrix4Multiply(*parent, m);
    }
    for (int i = 0; i < 36; i++) {
        triangles[i] = GLES2MathUtil::TransformPoint(m, triangles[i]);
    }
    return true;
}

bool GLES2Node::getWorldBoundingSphere(GLKVector3 *centre, float *radius, const GLKMatrix4 *parent) const {
    // Preset because getBoundingSphere writes nothing without a buffer; the outputs are then the
    // transformed origin and a radius of 0.
    GLKVector3 localCentre = GLKVector3Make(0.0f, 0.0f, 0.0f);
    float localRadius = 0.0f;
    bool found = getBoundingSphere(&localCentre, &localRadius);
    GLKMatrix4 m = getModelMatrix(true);
    if (parent != nullptr) {
        m = GLKMatrix4Multiply(*parent, m);
    }
    if (centre != nullptr) {
        *centre = GLES2MathUtil::TransformPoint(m, localCentre);
    }
    if (radius != nullptr) {
        *radius = localRadius * getScale();
    }
    return found;
}

// ---- view test ----

bool GLES2Node::isInView(const GLES2Renderer *renderer) const {
    if (isFrustumCullingDisabled() && getChildCount(true) == 0) {
        // Drawn wherever the view looks, yet not into a reflection it cannot
        // show in.
        return renderer == nullptr || !renderer->isReflectionCulling() || !GLES2::IsGLThread() ||
               renderer->isNodeReflectionShown(this);
    }
    // A node with children passes without a frustum test. Its children are drawn from its own
    // drawContents, so rejecting it would also drop children that lie in view.
    if (getChildCount(true) > 0) {
        return true;
    }
    return renderer != nullptr && renderer->isNodeInFrustum(this, true);
}

// ---- picking ----

bool GLES2Node::intersectRay(GLKVector3 *hitPoint, float *distance, GLKVector3 from, GLKVector3 to) {
    GLKVector3 ray = GLKVector3Subtract(to, from);
    float length = GLKVector3Length(ray);
    // Phrased as a negated comparison so that a NaN length is refused along with zero, before the
    // division below.
    if (!(length > 0.0f)) {
        return false;
    }
    GLKVector3 dir = GLKVector3MultiplyScalar(ray, 1.0f / length);
    GLKVector3 centre;
    getWorldBoundingSphere(&centre, nullptr, nullptr);
    // The reach handed to the triangle test is twice the distance to the sphere's centre: a start
    // 10 units away gives 20.
    float reach = 2.0f * GLKVector3Distance(centre, from);
    GLKVector3 triangles[36];
    getWorldBoundingBoxTriangles(triangles, nullptr);
    for (int i = 0; i < 36; i += 3) {
        GLKVector3 a = triangles[i];
        GLKVector3 b = triangles[i + 1];
        GLKVector3 c = triangles[i + 2];
        // With the winding of kBoxTriangleCorners this normal points into the box, as long as the
        // matrix does not mirror it. For the top triangle 4, 5, 6 it is (0,-1,0).
        GLKVector3 n = GLKVector3CrossProduct(GLKVector3Normalize(GLKVector3Subtract(a, b)),
                                              GLKVector3Normalize(GLKVector3Subtract(c, b)));
        n = GLKVector3Normalize(n);
        // Keeps the faces turned towards the start of the ray: a ray going down matches the top
        // face's inward normal. A line enters a convex box through one side, so the first hit can
        // be returned without comparing distances. A ray starting inside finds nothing, and
        // collapsed triangles with a zero or NaN normal drop out here.
        if (!(GLKVector3DotProduct(n, dir) > 0.0f)) {
            continue;
        }
        GLKVector3 hit;
        if (GLES2MathUtil::IntersectSegmentTriangle(from, to, a, b, c, &hit, reach)) {
            if (hitPoint != nullptr) {
                *hitPoint = hit;
            }
            if (distance != nullptr) {
                *distance = GLKVector3Distance(from, hit);
            }
            return true;
        }
    }
    return false;
}

// ---- camera ----

GLKVector3 GLES2Node::getCameraDirection(const GLES2Renderer *renderer) const {
    // The result is in the node's own frame; getCameraLookAt applies the node's rotation
    // afterwards.
    GLKVector3 d = GLKVector3Normalize(_direction);
    if (renderer == nullptr) {
        return d;
    }
    float angle;
    switch (renderer->getViewType()) {
    // Angles turn about the y axis, positive to the left: for kCabLeft a direction of (0,0,1)
    // becomes (1,0,0).
    case GLES2ViewType::kCabBack: angle = (float)M_PI; break;
    case GLES2ViewType::kCabRight: angle = (float)(-M_PI / 2.0); break;
    case GLES2ViewType::kCabLeft: angle = (float)(M_PI / 2.0); break;
    default: return d;
    }
    // A rotation quaternion takes the half angle, so a quarter turn uses the sine and cosine of 45
    // degrees.
    GLKQuaternion q = GLKQuaternionMake(0.0f, std::sin(angle / 2.0f), 0.0f, std::cos(angle / 2.0f));
    return GLKVector3Normalize(GLKQuaternionRotateVector3(q, d));
}

GLES2RendererCameraPosition GLES2Node::getCameraLookAt(const GLES2Renderer *renderer) const {
    GLES2RendererCameraPosition pose{};
    GLES2ViewType viewType = renderer != nullptr ? renderer->getViewType() : GLES2ViewType::kOverview;
    // This test and the cab test below compare enumerator values, so they depend on the order in
    // which GLES2ViewType declares its views. Outside the range the renderer's own camera is
    // returned, or a zeroed pose when there is no renderer.
    if (viewType < GLES2ViewType::kFrontChase || viewType > GLES2ViewType::kChase) {
        if (renderer != nullptr) {
            pose = renderer->copyCameraPosition();
        }
        return pose;
    }
    GLKVector3 p = getPosition();
    GLKQuaternion q = getRotation();
    GLKVector3 d = GLKVector3Normalize(_direction);
    GLKVector3 s = getWorldBoundsSize(nullptr);
    // The larger horizontal extent sets the camera's distance. A size of (3,4,20) gives 20, which
    // places the chase cameras 80 units back along the heading.
    float m = std::max(s.z, s.x);
    if (viewType >= GLES2ViewType::kCabFront && viewType <= GLES2ViewType::kCabLeft) {
        // The offset is in the node's frame and is rotated with it, so the eye stays at the same
        // spot in the cab.
        pose.eye = GLKVector3Add(p, GLKQuaternionRotateVector3(q, _cameraOffset));
        // The direction has length m, not 1. The side or rear turn is made in the node's frame
        // before the node's rotation.
        pose.direction = GLKVector3MultiplyScalar(GLKQuaternionRotateVector3(q, getCameraDirection(renderer)), m);
        pose.up = GLKQuaternionRotateVector3(q, GLKVector3Make(0.0f, 1.0f, 0.0f));
    } else if (viewType == GLES2ViewType::kChase) {
        GLKVector3 r = GLKQuaternionRotateVector3(q, d);
        pose.eye = GLKVector3Subtract(GLKVector3Add(p, d), GLKVector3MultiplyScalar(r, 4.0f * m));
        // Aims from the eye back at the node's position; the vector is not normalized.
        pose.direction = GLKVector3Subtract(p, pose.eye);
        pose.up = GLKVector3Normalize(GLKQuaternionRotateVector3(q, GLKVector3Make(0.0f, 1.0f, 0.0f)));
    } else {
        GLKVector3 u = GLKVector3Normalize(GLKQuaternionRotateVector3(q, GLKVector3Make(0.0f, 1.0f, 0.0f)));
        // The cosine of 90 degrees is about 0 and the sine is 1, so the unit vector u with this w
        // is a half turn about the node's up axis. It reverses the heading, which puts the eye
        // ahead of the node, looking back at it.
        GLKQuaternion half = GLKQuaternionMake(u.x, u.y, u.z, std::cos((float)M_PI / 2.0f));
        GLKVector3 r = GLKQuaternionRotateVector3(half, GLKQuaternionRotateVector3(q, d));
        pose.eye = GLKVector3Subtract(GLKVector3Add(p, d), GLKVector3MultiplyScalar(r, 4.0f * m));
        pose.direction = GLKVector3Subtract(p, pose.eye);
        pose.up = u;
    }
    return pose;
}

// ---- drawing ----

void GLES2Node::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    // Every caller reaches this node through a link the walk keeps alive (the
    // world's root and sections, a parent's children), so liveness is not
    // asked again here.
    if (!isVisible()) {
        return;
    }
    // Declared before beginDraw, so it is destroyed after endDraw and spans the whole draw.
    GLES2::DeferredUploads deferred(GLES2::getInstance());
    beginDraw();
    const GLKMatrix4 m = getModelMatrix(true);
    GLKMatrix4 w = GLKMatrix4Multiply(parentMatrix, m);
    // Bounds are drawn before the view test, so they are issued even for a node that the test
    // rejects.
    if (isBoundsDrawingEnabled()) {
        drawBounds(w);
    }
    if (isInView(renderer)) {
        // The contents take the matrix and the view test from here instead
        // of working them out again.
        _drawnModelMatrix = &m;
        drawContents(renderer, false, w);
        // The pointer refers to a local of this call, so it is cleared even if drawContents did
        // not take it.
        _drawnModelMatrix = nullptr;
        drawSelectionBox(renderer, w);
    }
    // Reached whether or not the node was in view, so that each beginDraw is matched.
    endDraw();
}

void GLES2Node::drawShadowCasterGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    // Returning here also leaves out the children, which are drawn through drawGL.
    if (isShadowCastingDisabled()) {
        return;
    }
    drawGL(renderer, parentMatrix);
}

void GLES2Node::drawWireframe(GLES2Renderer *renderer, GLKMatrix4 matrix) {
    if (!isVisible()) {
        return;
    }
    GLES2::DeferredUploads deferred(GLES2::getInstance());
    beginDraw();
    // No model matrix has been handed over on this path, so drawContents makes the view test
    // itself.
    drawContents(renderer, true, matrix);
    endDraw();
}

void GLES2Node::drawGLWhenRendererAllows(GLES2Renderer *renderer, GLKMatrix4 matrix) {
    if (renderer != nullptr && renderer->isNodeDrawAllowed()) {
        drawGL(renderer, matrix);
    }
}

void GLES2Node::drawContents(GLES2Renderer *renderer, bool wireframe, GLKMatrix4 worldMatrix) {
    // Set by drawGL, which has found this node in view; only for its first call.
    const GLKMatrix4 *known = std::exchange(_drawnModelMatrix, nullptr);
    GLES2 *gl = GLES2::getInstance();
    if (gl == nullptr) {
        return;
    }
    // A null pointer means the caller has not tested the view, as with drawWireframe.
    // isAlwaysDrawn lets the node through without the test.
    if (known == nullptr && !isAlwaysDrawn() && !isInView(renderer)) {
        return;
    }
    const GLKMatrix4 m = known != nullptr ? *known : getModelMatrix(true);
    // Children are drawn before this node's own matrix is applied: their
    // positions are in the same frame as this node's position.
    drawChildren(renderer, wireframe, worldMatrix);
    // The push and pop confine the node's matrix to its own buffer, so siblings drawn next start
    // from the same frame.
    gl->pushMatrix();
    gl->multMatrix(m);
    GLES2NodeMaterial *material = getMaterial();
    if (material != nullptr) {
        const GLES2MaterialParameters &record = material->getMaterialRecord();
        gl->glColor4f(record._diffuse[0], record._diffuse[1], record._diffuse[2], 1.0f);
    }
    drawVertexBuffer(wireframe);
    // White is restored so that the next node without a material is not tinted by this one.
    gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    gl->popMatrix();
}

void GLES2Node::drawChildren(GLES2Renderer *renderer, bool wireframe, GLKMatrix4 worldMatrix) {
    if (_children.empty()) {
        return;
    }
    GLES2World *world = getWorld();
    // Children are left out here when the world draws in sorted order or the node belongs to no
    // world.
    if (world == nullptr || world->isSortedDrawEnabled()) {
        return;
    }
    GLKMatrix4 c = GLKMatrix4Multiply(worldMatrix, getModelMatrix(true));
    // Index and size are read afresh on each pass, so no iterator is left dangling if the list
    // changes while a child is drawn.
    for (size_t i = 0; i < _children.size(); i++) {
        GLES2Node *child = _children[i];
        if (child == nullptr) {
            continue;
        }
        if (wireframe) {
            child->drawWireframe(renderer, c);
        } else {
            child->drawGL(renderer, c);
        }
    }
}

void GLES2Node::drawVertexBuffer(bool wireframe) {
    if (_vertexBufferName.empty()) {
        return;
    }
    CGLESVertexBuffer *buffer = resolveVertexBuffer();
    if (buffer != nullptr) {
        drawVertexBufferObject(wireframe, buffer);
    }
}

CGLESVertexBuffer *GLES2Node::resolveVertexBuffer() {
    // The buffer found by name stays good while no buffer has been destroyed
    // since: then it is neither gone nor replaced under its name.
    const uint64_t generation = CGLESVertexBufferManager::GetDestroyedGeneration();
    // A failed lookup leaves the pointer null, so the search is repeated on each draw until a
    // buffer of that name exists. A found one is reused until the generation moves on.
    if (_resolvedVertexBuffer == nullptr || _resolvedGeneration != generation) {
        _resolvedVertexBuffer = CGLESVertexBufferManager::FindVertexBuffer(_vertexBufferName);
        _resolvedGeneration = generation;
    }
    return _resolvedVertexBuffer;
}

bool GLES2Node::isResolvedVertexBuffer(const CGLESVertexBuffer *buffer) const {
    // The pointer is compared but not followed, so asking about a buffer that is already gone is
    // harmless.
    return buffer != nullptr && buffer == _resolvedVertexBuffer &&
           _resolvedGeneration == CGLESVertexBufferManager::GetDestroyedGeneration();
}

void GLES2Node::drawNamedVertexBuffer(bool wireframe, const char *name) {
    if (name == nullptr || name[0] == '\0') {
        return;
    }
    // Looked up on each call; the cache is reserved for the node's own buffer name.
    CGLESVertexBuffer *buffer = CGLESVertexBufferManager::FindVertexBuffer(name);
    if (buffer != nullptr) {
        drawVertexBufferObject(wireframe, buffer);
    }
}

bool GLES2Node::drawVertexBufferObject(bool wireframe, CGLESVertexBuffer *buffer) {
    if (buffer == nullptr) {
        return false;
    }
    // The node's own buffer, found by name and still live, is known by the GL
    // names it recorded; any other buffer is checked in full.
    const bool valid =
        isResolvedVertexBuffer(buffer) ? buffer->hasVBONames() : CGLESVertexBufferManager::IsValidVertexBuffer(buffer);
    // A stale or unknown pointer stops here, before anything is called on it for drawing.
    if (!valid) {
        return false;
    }
    GLES2 *gl = GLES2::getInstance();
    if (wireframe) {
        glLineWidth(1.0f);
        // Lines are drawn in the plain current colour. Lighting is switched on afterwards whatever
        // its state was before.
        gl->glDisable(GL_LIGHTING);
        buffer->drawWireframe();
        gl->glEnable(GL_LIGHTING);
    } else {
        buffer->draw(GL_TRIANGLES);
    }
    return true;
}

void GLES2Node::drawBounds(GLKMatrix4 matrix) {
    drawBoundingSphere(matrix);
    drawBoundingBox(matrix);
}

// The matrix is ignored here and in drawBoundingSphere: the volume is placed by the GL matrix
// stack and the node's own model matrix.
void GLES2Node::drawBoundingBox(GLKMatrix4 /*matrix*/) { drawBoundingVolume(true); }

void GLES2Node::drawBoundingSphere(GLKMatrix4 /*matrix*/) { drawBoundingVolume(false); }

void GLES2Node::drawBoundingVolume(bool box) {
    if (!isVisible()) {
        return;
    }
    GLES2 *gl = GLES2::getInstance();
    if (gl == nullptr) {
        return;
    }
    gl->pushMatrix();
    // The stack must hold the parent's frame at this point. That is why drawSelectionBox can
    // follow drawContents, which has popped the node's matrix by then.
    gl->multMatrix(getModelMatrix(true));
    if (box) {
        drawBoundingBoxGeometry();
    } else {
        drawBoundingSphereGeometry();
    }
    gl->popMatrix();
}

void GLES2Node::drawBoundingBoxGeometry() {
    GLKVector3 centre, size;
    if (getBoundingBox(&centre, &size)) {
        // The standard box is scaled by the full size, not by half of it, while the standard
        // sphere below is scaled by its radius.
        drawWireGeometry(CGLESBoundaryBox::getStandardGeometry(), centre, size, 0.0f, 1.0f, 0.0f, 1.0f);
    }
}

void GLES2Node::drawBoundingSphereGeometry() {
    GLKVector3 centre;
    float radius = 0.0f;
    if (getBoundingSphere(&centre, &radius)) {
        drawWireGeometry(CGLESBoundarySphere::getStandardGeometry(), centre, GLKVector3Make(radius, radius, radius),
                         0.0f, 1.0f, 0.0f, 1.0f);
    }
}

void GLES2Node::drawWireGeometry(CGLESGeometry *geometry, GLKVector3 translation, GLKVector3 scale, float r, float g,
                                 float b, float lineWidth) {
    GLES2 *gl = GLES2::getInstance();
    // Nothing is drawn while front faces are being culled.
    if (geometry == nullptr || gl == nullptr || gl->isCullFaceFront()) {
        return;
    }
    gl->pushMatrix();
    GLfloat savedWidth = 1.0f;
    // The line width is read back from GL because it is set directly and has to be restored after
    // the draw.
    glGetFloatv(GL_LINE_WIDTH, &savedWidth);
    gl->glEnable(GL_DEPTH_TEST);
    glLineWidth(lineWidth);
    gl->glDisable(GL_LIGHTING);
    gl->glColor4f(r, g, b, 1.0f);
    // Translate comes before scale in the calls, so points are scaled first and the offset is not.
    // With centre x 1 and size 4, a point at 0.5 lands at 3.
    gl->translate(translation.x, translation.y, translation.z);
    gl->scale(scale.x, scale.y, scale.z);
    geometry->draw();
    // Lighting and the depth test are left enabled rather than returned to their earlier state.
    gl->glEnable(GL_LIGHTING);
    glLineWidth(savedWidth);
    gl->glEnable(GL_DEPTH_TEST);
    gl->popMatrix();
}

void GLES2Node::drawSelectionBox(GLES2Renderer *renderer, GLKMatrix4 matrix) {
    // Called from drawGL after the view test has passed, so a selected node out of view gets no
    // box.
    if (renderer != nullptr && isSelected() && renderer->isEditMode()) {
        drawBoundingBox(matrix);
    }
}
