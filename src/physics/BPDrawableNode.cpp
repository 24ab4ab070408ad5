/*
 * Draws one vertex buffer in a flat colour under the node's own placement. The constructor stores
 * the buffer name and the parts of the transform; drawGL asks for the buffer at each draw, stacks
 * parent matrix, position, rotation and scale, then walks the buffer's ranges and picks lit or
 * unlit drawing by primitive mode.
 */
#include "physics/BPDrawableNode.h"

#include "core/CGLESVertexBuffer.h"
#include "core/GLES2.h"

#include <string>

BPDrawableNode::BPDrawableNode(const char *vertexBufferName, GLKVector3 position, GLKVector3 drawScale,
                               GLKQuaternion drawRotation, GLKVector3 color)
    : _drawScale(drawScale), _drawRotation(drawRotation), _color(color) {
    GLES2Node::setPosition(position);
    assignVertexBufferName(vertexBufferName != nullptr ? std::string(vertexBufferName) : std::string());
}

BPDrawableNode::~BPDrawableNode() = default;

void BPDrawableNode::drawGL(GLES2Renderer * /*renderer*/, GLKMatrix4 parentMatrix) {
    GLES2 *gl = GLES2::getInstance();
    if (!isVisible() || gl == nullptr) {
        // Leaving before beginDraw keeps it paired with the endDraw at the bottom.
        return;
    }
    GLES2::DeferredUploads deferred(gl);
    if (isBoundsDrawingEnabled()) {
        drawBounds(GLKMatrix4Multiply(parentMatrix, getModelMatrix(true)));
    }
    beginDraw();
    CGLESVertexBuffer *buffer = getVertexBufferName() != nullptr ? resolveVertexBuffer() : nullptr;
    if (buffer != nullptr) {
        const bool shadowPass = gl->isShadowDepthShaderCurrent();
        gl->glColor4f(_color.x, _color.y, _color.z, 1.0f);
        gl->pushMatrix();
        gl->multMatrix(parentMatrix);
        GLKVector3 p = getPosition();
        gl->translate(p.x, p.y, p.z);
        // Normalising first keeps a quaternion whose length has drifted from 1 from distorting the
        // shape.
        gl->multMatrix(GLKMatrix4MakeWithQuaternion(GLKQuaternionNormalize(_drawRotation)));
        gl->scale(_drawScale.x, _drawScale.y, _drawScale.z);
        int mode = 0;
        int64_t first = 0, count = 0;
        for (int i = 0; buffer->getDrawRange(i, &mode, &first, &count); i++) {
            if (mode == GL_LINE_LOOP || mode > GL_LINE_STRIP) {
                buffer->drawVertices(mode, first, count);
            } else if (!shadowPass) {
                // Points and lines have no surface to light.
                gl->glDisable(GL_LIGHTING);
                buffer->drawVertices(mode, first, count);
                // Lighting comes back on inside the loop because the next range of the same buffer
                // may hold triangles.
                gl->glEnable(GL_LIGHTING);
            }
        }
        gl->popMatrix();
    }
    endDraw();
}
