/*
 * Pairs an unbounded collision plane with a finite grid mesh that is looked up by a name built
 * from its grid values. Setup on the GL thread runs the base setup, then finds or creates the
 * mesh, then creates the body if there is none yet. By default surfaces with equal values use one
 * mesh; a surface flagged unique gets a name of its own and deletes its mesh when destroyed.
 */
#include "physics/BPPlaneSurface.h"

#include "physics/BPObject.h"

#include "core/GLES2.h"
#include "geometry/CGLESGeometry.h"
#include "geometry/CGLESPlaneMesh.h"

#include <btBulletDynamicsCommon.h>

#include <cstdio>

BPPlaneSurface::BPPlaneSurface()
    : BPRigidBody(2, GLKVector3Make(0.0f, 0.0f, 0.0f), GLKQuaternionIdentity, 1.0f, -1.0f) {}

BPPlaneSurface::BPPlaneSurface(int32_t columns, int32_t rows, GLKVector3 size, GLKVector3 position,
                               GLKQuaternion rotation, GLKVector2 meshScale)
    : BPRigidBody(2, position, rotation, 1.0f, -1.0f), _size(size), _columns(columns), _rows(rows),
      _meshScale(meshScale) {}

BPPlaneSurface::~BPPlaneSurface() {
    // A shared mesh is left alone, since other surfaces may still draw it under the same name.
    if (_uniqueMesh != 0) {
        releasePlaneMesh();
    }
}

void BPPlaneSurface::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    GLES2 *gl = GLES2::GetGLThreadInstance(false);
    if (gl != nullptr && gl->isShadowDepthShaderCurrent()) {
        return;
    }
    GLES2Node::drawGL(renderer, parentMatrix);
}

void BPPlaneSurface::setupOnGLThread() {
    BPRigidBody::setupOnGLThread();
    setupPlaneMesh();
    setupPhysics();
}

void BPPlaneSurface::setupPhysics() {
    if (getBPObject() != nullptr) {
        return;
    }
    // The shape is the local y = 0 plane; the motion state below places and tilts it, and _size
    // does not bound it.
    btStaticPlaneShape *shape = new btStaticPlaneShape(btVector3(0.0f, 1.0f, 0.0f), 0.0f);
    GLKVector3 p = getPosition();
    GLKQuaternion q = getRotation();
    btDefaultMotionState *motionState =
        new btDefaultMotionState(btTransform(btQuaternion(q.x, q.y, q.z, q.w), btVector3(p.x, p.y, p.z)));
    // Zero mass is what makes the body static in Bullet, so no inertia has to be computed.
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, motionState, shape, btVector3(0.0f, 0.0f, 0.0f));
    setBPObject(new BPObject(this, new btRigidBody(info), shape, false));
}

GLKVector3 BPPlaneSurface::getCornerPosition() const {
    GLKVector3 p = getPosition();
    // Half the size is taken off x and z only: a 10 by 4 surface at (0, 1, 0) gives (-5, 1, -2).
    return GLKVector3Make(p.x - _size.x * 0.5f, p.y, p.z - _size.z * 0.5f);
}

std::string BPPlaneSurface::getPlaneMeshName() const {
    char text[256];
    std::snprintf(text, sizeof text, "CGLESPlaneMesh_%f_%f_%d_%d_%.2f_%.2f_%d", (double)_size.x, (double)_size.z,
                  _columns, _rows, (double)_meshScale.x, (double)_meshScale.y, _uniqueMesh);
    std::string name = text;
    if (_uniqueMesh != 0) {
        std::string unique;
        GLES2Object::makeUniqueName(name.c_str(), unique);
        name = unique;
    }
    return name;
}

CGLESPlaneMesh *BPPlaneSurface::createPlaneMesh(const std::string &name) {
    CGLESGeometry *shared = CGLESGeometry::findNameGeometry(name);
    CGLESPlaneMesh *mesh = dynamic_cast<CGLESPlaneMesh *>(shared);
    // A geometry of another type under this name yields null, so that no second one is registered
    // over it.
    if (mesh != nullptr || shared != nullptr) {
        return mesh;
    }
    // The mesh registers itself under its name.
    return new CGLESPlaneMesh(name.c_str(), _columns, _rows, _size, _meshScale);
}

void BPPlaneSurface::deletePlaneMesh(const std::string &name) {
    CGLESPlaneMesh *mesh = dynamic_cast<CGLESPlaneMesh *>(CGLESGeometry::findNameGeometry(name));
    delete mesh;
}

void BPPlaneSurface::setupPlaneMesh() {
    if (getVertexBufferName() != nullptr) {
        return;
    }
    std::string name = getPlaneMeshName();
    if (createPlaneMesh(name) != nullptr) {
        // The name is stored only once a mesh exists under it.
        setVertexBufferName(name.c_str());
    }
}

void BPPlaneSurface::releasePlaneMesh() {
    const char *name = getVertexBufferName();
    if (name != nullptr) {
        deletePlaneMesh(name);
    }
}

void BPPlaneSurface::rebuildPlaneMesh() {
    releasePlaneMesh();
    setupPlaneMesh();
}
