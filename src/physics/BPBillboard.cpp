/*
 * Draws a textured quad that turns about the vertical axis to face the eye. Billboards with the
 * same texture scale share one unit quad found by name, and width and height come from the node's
 * draw scale. drawGL sets the turn just before the base class draws and takes it back afterwards,
 * so bounds and wireframe see the unturned quad.
 */
#include "physics/BPBillboard.h"

#include "core/CGLESTextureManager.h"
#include "core/GLES2.h"
#include "geometry/CGLESQuad.h"
#include "render/GLES2Renderer.h"

#include <cmath>
#include <cstdio>

BPBillboard::BPBillboard(const char *textureName, GLKVector3 position, float width, float height,
                         GLKVector2 textureScale)
    : BPDrawableNode(nullptr, position, GLKVector3Make(width, height, 1.0f), GLKQuaternionIdentity,
                     GLKVector3Make(1.0f, 1.0f, 1.0f)),
      _textureName(textureName != nullptr ? textureName : "") {
    const std::string name = makeQuadName(textureScale);
    // A quad is made only where no shape holds the name yet: another shape's
    // registration would refuse it.
    if (CGLESGeometry::findNameGeometry(name) == nullptr) {
        // The pointer is not kept here; the node refers to the quad by its name alone.
        new CGLESQuad(name.c_str(), false, 1.0f, 1.0f, textureScale);
    }
    assignVertexBufferName(name);
}

BPBillboard::~BPBillboard() = default;

std::string BPBillboard::makeQuadName(GLKVector2 textureScale) {
    char name[256];
    std::snprintf(name, sizeof name, "BPBillboard_%f_%f_%f_%f", 1.0, 1.0, (double)textureScale.x,
                  (double)textureScale.y);
    return name;
}

void BPBillboard::turnTowardEye(GLKVector3 eye) {
    GLKVector3 p = getPosition();
    GLKVector3 d = GLKVector3Make(eye.x - p.x, 0.0f, eye.z - p.z);
    float length = GLKVector3Length(d);
    // An eye straight above or below leaves no horizontal direction, so the present rotation
    // stays.
    if (!(length > 0.0f)) {
        return;
    }
    // acos gives only the size of the angle from +z, and the sign of d.x picks the side: an eye
    // toward +x gives +90 degrees, toward -x gives -90.
    float angle = std::acos(std::fmax(-1.0f, std::fmin(1.0f, d.z / length)));
    if (d.x < 0.0f) {
        angle = -angle;
    }
    setDrawRotation(GLKQuaternionMake(0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f)));
}

void BPBillboard::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    GLES2 *gl = GLES2::getInstance();
    if (gl == nullptr) {
        return;
    }
    if (isBoundsDrawingEnabled()) {
        drawBounds(GLKMatrix4Multiply(parentMatrix, getModelMatrix(true)));
    }
    // Billboards cast no shadow.
    if (!isInView(renderer) || resolveVertexBuffer() == nullptr || gl->isShadowDepthShaderCurrent()) {
        return;
    }
    // GL state outlives this call, so the old lighting setting is remembered here and put back at
    // the end. The returns above come before lighting or texture is changed, so they have nothing
    // to restore.
    const bool lighting = gl->glIsEnabled(GL_LIGHTING);
    if (_lit) {
        gl->glEnable(GL_LIGHTING);
    } else {
        gl->glDisable(GL_LIGHTING);
    }
    if (!_textureName.empty()) {
        CGLESTextureManager::BindNameTexture(_textureName);
    }
    if (renderer != nullptr) {
        turnTowardEye(renderer->getWorldEyePosition().eye);
    }
    BPDrawableNode::drawGL(renderer, parentMatrix);
    setDrawRotation(GLKQuaternionIdentity);
    if (!_textureName.empty()) {
        CGLESTextureManager::UnBindNameTexture(_textureName.c_str());
    }
    if (lighting) {
        gl->glEnable(GL_LIGHTING);
    } else {
        gl->glDisable(GL_LIGHTING);
    }
}

// The node's own wireframe: the quad as it stands, not turned to the camera.
void BPBillboard::drawWireframe(GLES2Renderer *renderer, GLKMatrix4 matrix) {
    GLES2Node::drawWireframe(renderer, matrix);
}

bool BPBillboard::getWorldBounds(GLKVector3 *centre, GLKVector3 *size, const GLKMatrix4 *parent) const {
    // The node's own model matrix already holds its position: the centre is
    // where that matrix takes the origin.
    GLKMatrix4 m = getModelMatrix(true);
    if (parent != nullptr) {
        m = GLKMatrix4Multiply(*parent, m);
    }
    GLKVector4 c = GLKMatrix4MultiplyVector4(m, GLKVector4Make(0.0f, 0.0f, 0.0f, 1.0f));
    if (centre != nullptr) {
        float w = c.w != 0.0f ? c.w : 1.0f;
        *centre = GLKVector3Make(c.x / w, c.y / w, c.z / w);
    }
    if (size != nullptr) {
        *size = getDrawScale();
    }
    return true;
}

bool BPBillboard::getWorldBoundingSphere(GLKVector3 *centre, float *radius, const GLKMatrix4 *parent) const {
    getWorldBounds(centre, nullptr, parent);
    // Half the diagonal of the scaled unit quad reaches its corners at whatever turn: width 3,
    // height 4 and depth 1 give sqrt(26) / 2 = 2.55.
    if (radius != nullptr) {
        *radius = GLKVector3Length(getDrawScale()) * 0.5f;
    }
    return true;
}
