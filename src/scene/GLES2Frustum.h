// View volume of the renderer's camera: six planes (a point and an inward unit
// normal each), recomputed only when the projection or the look-at changes.
#pragma once

#include "platform/GLKMath.h"

#include <string>

class GLES2Renderer;
struct GLES2RendererCamera;

class GLES2Frustum {
public:
    GLES2Frustum();
    GLES2Frustum(float fovRadians, float aspect, float zNear, float zFar);
    GLES2Frustum(float left, float right, float bottom, float top, float zNear, float zFar);
    virtual ~GLES2Frustum();

    // Not copyable, so a frustum is handed on by pointer or reference.
    GLES2Frustum(const GLES2Frustum &) = delete;
    GLES2Frustum &operator=(const GLES2Frustum &) = delete;

    virtual void initialize();

    static void createUniqueName(std::string &out);
    void setPerspective(float fovRadians, float aspect, float zNear, float zFar);
    void setOrtho(float left, float right, float bottom, float top, float zNear, float zFar);
    void setProjectionFromRenderer(GLES2Renderer *renderer, const GLES2RendererCamera &camera);
    void setPerspectiveFromRenderer(GLES2Renderer *renderer, const GLES2RendererCamera &camera);
    void setOrthoFromRenderer(GLES2Renderer *renderer, const GLES2RendererCamera &camera);
    void setLookAtFromCamera(const GLES2RendererCamera &camera);
    void setLookAt(GLKVector3 eye, GLKVector3 centre, GLKVector3 up);
    void updatePlanes();

    bool isValid() const { return _valid; }
    bool isStale() const { return _stale; }
    bool isPerspective() const { return _perspective; }
    void getLookAt(GLKVector3 *eye, GLKVector3 *centre, GLKVector3 *up) const;
    float getPlaneSizeAtDistance(float *width, float *height, float distance) const;
    GLKVector3 getWorldPositionFromView(float forward, float right, float up) const;
    bool isPointInFrustum(GLKVector3 point) const;
    bool isSphereInFrustum(GLKVector3 centre, float radius) const;
    bool isBoxInFrustum(GLKVector3 centre, GLKVector3 size) const;
    bool isAnyPointInFrustum(const GLKVector3 *points, GLKVector3 centre) const;

    // The reference points into the object, so a caller that needs the name for longer than the
    // frustum lives has to copy it.
    const std::string &getName() const { return _name; }
    // The mask keeps the low three bits, so an index from outside 0 to 7 wraps round to one of the
    // eight corners: 9 gives corner 1 and -1 gives corner 7.
    GLKVector3 getCorner(int index) const { return _corners[index & 7]; }
    GLKVector3 getMiddleCorner(int index) const { return _middleCorners[index & 3]; }
    // Wraps by remainder, so 7 gives plane 1. The remainder keeps the sign of the index, hence the
    // index must be 0 or more.
    GLKVector3 getPlanePoint(int index) const { return _planePoints[index % 6]; }
    GLKVector3 getPlaneNormal(int index) const { return _planeNormals[index % 6]; }
    // Both matrices are returned by value: a copy held by a caller keeps its old contents when the
    // frustum changes, and has to be fetched again.
    GLKMatrix4 getViewMatrix() const { return _viewMatrix; }
    GLKMatrix4 getInverseViewMatrix() const { return _inverseViewMatrix; }

private:
    void releaseDebugVertexBuffer();
    // Unit forward (eye to centre), up made perpendicular to it, and right.
    void getViewAxes(GLKVector3 *forward, GLKVector3 *up, GLKVector3 *right) const;

    bool _valid = false;
    bool _stale = false;
    bool _perspective = true;
    float _left = 0, _right = 0, _bottom = 0, _top = 0, _orthoNear = 0, _orthoFar = 0;
    float _fov = 0, _aspect = 0, _perspectiveNear = 0, _perspectiveFar = 0;
    GLKVector3 _eye, _centre, _up;
    GLKVector3 _corners[8];
    GLKVector3 _middleCorners[4];
    // The point and the normal of one plane share an index. As the normals face inward, a position
    // p lies on the inner side of plane i when the dot product of p minus _planePoints[i] with
    // _planeNormals[i] is not negative: point (0, 0, 0), normal (0, 0, 1) and p (0, 0, 5) give 5.
    GLKVector3 _planePoints[6];
    GLKVector3 _planeNormals[6];
    std::string _name;
    GLKMatrix4 _viewMatrix;
    GLKMatrix4 _inverseViewMatrix;
};
