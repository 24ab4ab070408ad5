#include "physics/GLDebugDrawer.h"

#include "physics/BPBulletConversions.h"

#include "core/CMisc.h"
#include "core/GLES2.h"
#include "geometry/CGLESCube.h"
#include "geometry/CGLESSphere.h"
#include "geometry/CGLESTriangleLine.h"
#include "scene/GLES2Object.h"

#include <string>

namespace {

// The standard unit cube as wireframe at a point, the model matrix restored.
void drawCubeAt(GLES2 *gl, const btVector3 &point) {
    CGLESCube *cube = CGLESCube::getStandardGeometry();
    if (cube == nullptr) return;
    gl->pushMatrix();
    gl->translate(point.x(), point.y(), point.z());
    cube->drawWireframe();
    gl->popMatrix();
}

} // namespace

GLDebugDrawer::GLDebugDrawer() = default;

GLDebugDrawer::~GLDebugDrawer() = default;

void GLDebugDrawer::drawLine(const btVector3 &from, const btVector3 &to, const btVector3 &color) {
    drawLine(from, to, color, color);
}

void GLDebugDrawer::drawLine(const btVector3 &from, const btVector3 &to, const btVector3 & /*fromColor*/,
                             const btVector3 & /*toColor*/) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) return;
    drawCubeAt(gl, from);
    drawCubeAt(gl, to);
}

void GLDebugDrawer::drawContactPoint(const btVector3 &point, const btVector3 & /*normal*/, btScalar /*distance*/,
                                     int /*lifeTime*/, const btVector3 &color) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) return;
    gl->glColor4f(color.x(), color.y(), color.z(), 1.0f);
    drawCubeAt(gl, point);
}

void GLDebugDrawer::drawSphere(const btVector3 &position, btScalar radius, const btVector3 &color) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) return;
    static const std::string name = "GLDebugDrawer::drawSphere_5_5";
    CGLESSphere *sphere = dynamic_cast<CGLESSphere *>(CGLESGeometry::findNameGeometry(name));
    if (sphere == nullptr) {
        // Registered under its name by its constructor; the registry keeps it.
        sphere = new CGLESSphere(name, 5, false, 1.0f, 0.0f, GLKVector2Make(1.0f, 1.0f));
    }
    gl->glColor4f(color.x(), color.y(), color.z(), 1.0f);
    gl->pushMatrix();
    gl->translate(position.x(), position.y(), position.z());
    gl->scale(radius, radius, radius);
    gl->glDisable(GL_LIGHTING);
    sphere->drawWireframe();
    gl->glEnable(GL_LIGHTING);
    gl->popMatrix();
}

void GLDebugDrawer::drawTriangle(const btVector3 &a, const btVector3 &b, const btVector3 &c, const btVector3 &color,
                                 btScalar alpha) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) return;
    gl->glColor4f(color.x(), color.y(), color.z(), alpha);
    // A fresh name each time: a buffer of a deleted triangle waits for the
    // next purge, and a new triangle under its name would draw the old points.
    std::string name;
    GLES2Object::makeUniqueName("tmp_triangle", name);
    CGLESTriangleLine triangle(name.c_str(), toGLK(a), toGLK(b), toGLK(c), false);
    triangle.drawWireframe();
}

void GLDebugDrawer::reportErrorWarning(const char *text) { CMisc::Print("%s\n", text != nullptr ? text : ""); }

void GLDebugDrawer::draw3dText(const btVector3 & /*position*/, const char * /*text*/) {}
