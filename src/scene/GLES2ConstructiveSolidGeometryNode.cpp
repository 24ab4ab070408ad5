/*
 * Cuts one group of solids out of another by counting faces per pixel in the stencil buffer.
 * drawGLWhenRendererAllows runs the counting passes with colour writes off, then drawGL paints
 * only where the stored value allows it. That value is the only link between the two, so it must
 * be 0 before the first call and stay untouched until the second is done. A 0 lets the first list
 * show its own surface; a 2 marks where the cut opens it.
 */
#include "scene/GLES2ConstructiveSolidGeometryNode.h"

#include "core/CGLESTextureManager.h"
#include "core/GLES2.h"

namespace {

void colourWrites(bool on) {
    GLboolean flag = on ? GL_TRUE : GL_FALSE;
    glColorMask(flag, flag, flag, flag);
}

} // namespace

GLES2ConstructiveSolidGeometryNode::GLES2ConstructiveSolidGeometryNode(uint32_t mode)
    : GLES2Node(0, GLKVector3Make(0.0f, 0.0f, 0.0f), GLKQuaternionIdentity, 1.0f), _mode(mode) {}

GLES2ConstructiveSolidGeometryNode::~GLES2ConstructiveSolidGeometryNode() {
    // The operands are children and go with the node.
    _positiveNodes.clear();
    _negativeNodes.clear();
}

// Refuses every node, because a plain child would belong to neither operand list. The two add
// methods name GLES2Node::addChild explicitly to get past this override.
bool GLES2ConstructiveSolidGeometryNode::addChild(GLES2Node *) { return false; }

void GLES2ConstructiveSolidGeometryNode::addPositiveNode(GLES2Node *node) {
    if (node == nullptr) {
        return;
    }
    // An operand that cannot become a child (it has another parent) would
    // not be owned by this node and could be deleted under it.
    if (GLES2Node::addChild(node)) {
        _positiveNodes.push_back(node);
    }
}

void GLES2ConstructiveSolidGeometryNode::addNegativeNode(GLES2Node *node) {
    if (node == nullptr) {
        return;
    }
    if (GLES2Node::addChild(node)) {
        _negativeNodes.push_back(node);
    }
}

void GLES2ConstructiveSolidGeometryNode::drawNodeList(GLES2Renderer *renderer, const std::vector<GLES2Node *> &list,
                                                      GLKMatrix4 matrix) {
    for (GLES2Node *node : list) {
        if (node != nullptr && GLES2Object::isLiveObject(node)) {
            // The qualified call runs the base class drawing even when an operand overrides
            // drawGL, so a nested node of this class does not run its own stencil passes here.
            node->GLES2Node::drawGL(renderer, matrix);
        }
    }
}

// Any value but GL_FRONT makes counter-clockwise the front winding. For solids wound that way,
// GL_BACK leaves the outer faces to be drawn and GL_FRONT leaves the inner ones.
void GLES2ConstructiveSolidGeometryNode::setCullFace(GLenum face) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl != nullptr) {
        gl->glFrontFace(face == GL_FRONT ? GL_CW : GL_CCW);
    }
}

void GLES2ConstructiveSolidGeometryNode::drawFirstInsideSecond(GLES2Renderer *renderer,
                                                               const std::vector<GLES2Node *> &first,
                                                               const std::vector<GLES2Node *> &second, GLenum face,
                                                               GLenum stencilTest, GLKMatrix4 matrix) {
    // The chosen faces of the first list into the depth buffer.
    glEnable(GL_DEPTH_TEST);
    colourWrites(false);
    setCullFace(face);
    drawNodeList(renderer, first, matrix);

    // Count the second list's front faces minus its back faces in front of
    // that surface: 1 where the first list's surface lies inside the second.
    glDepthMask(GL_FALSE);
    GLES2::getInstance()->glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 0, 0);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    setCullFace(GL_BACK);
    drawNodeList(renderer, second, matrix);
    // Front faces must be added before back faces are taken off, because the stencil stops at 0.
    // With a whole solid in front of the surface the count goes 0, 1, 0; the other order would
    // give 0, 0, 1 and mark the surface as inside.
    glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
    setCullFace(GL_FRONT);
    drawNodeList(renderer, second, matrix);

    glDepthMask(GL_TRUE);
    // The decrement is still set. GL_NOTEQUAL picks counts with bit 0 set and takes a 1 back to 0,
    // wiping the mark; GL_EQUAL picks 0, which cannot go lower, and so leaves a 1 standing.
    glStencilFunc(stencilTest, 0, 1);
    glDisable(GL_DEPTH_TEST);
    setCullFace(face);
    drawNodeList(renderer, first, matrix);
    GLES2::getInstance()->glDisable(GL_STENCIL_TEST);
}

void GLES2ConstructiveSolidGeometryNode::fixDepth(GLES2Renderer *renderer, const std::vector<GLES2Node *> &list,
                                                  GLKMatrix4 matrix) {
    colourWrites(false);
    glEnable(GL_DEPTH_TEST);
    GLES2::getInstance()->glDisable(GL_STENCIL_TEST);
    // Overwrites the stored depth even where it is nearer. No winding is set here, so the faces
    // drawn are those the previous pass selected.
    glDepthFunc(GL_ALWAYS);
    drawNodeList(renderer, list, matrix);
    glDepthFunc(GL_LESS);
}

void GLES2ConstructiveSolidGeometryNode::markStencil(GLES2Renderer *renderer, const std::vector<GLES2Node *> &list,
                                                     GLenum face, GLenum stencilFunction, GLint reference,
                                                     GLKMatrix4 matrix) {
    colourWrites(false);
    glDisable(GL_DEPTH_TEST);
    GLES2::getInstance()->glEnable(GL_STENCIL_TEST);
    // All bits are compared, which limits a pixel to one step: with reference 1 the first face
    // raises 1 to 2, and a further face there finds 2 and fails.
    glStencilFunc(stencilFunction, reference, 0xFFFFFFFFu);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    setCullFace(face);
    drawNodeList(renderer, list, matrix);
    glDepthFunc(GL_LESS);
}

void GLES2ConstructiveSolidGeometryNode::prepareSubtraction(GLES2Renderer *renderer,
                                                            const std::vector<GLES2Node *> &positive,
                                                            const std::vector<GLES2Node *> &negative,
                                                            GLKMatrix4 matrix) {
    drawFirstInsideSecond(renderer, negative, positive, GL_FRONT, GL_NOTEQUAL, matrix);
    // Puts the inner faces of the positive solids into the depth buffer in place of the negative
    // ones, so that the nearer front faces pass GL_LESS in the next round.
    fixDepth(renderer, positive, matrix);
    drawFirstInsideSecond(renderer, positive, negative, GL_BACK, GL_EQUAL, matrix);
    // The stencil becomes 2 where the front faces of the first list lie inside the second.
    markStencil(renderer, positive, GL_BACK, GL_EQUAL, 1, matrix);
}

void GLES2ConstructiveSolidGeometryNode::prepareIntersection(GLES2Renderer *renderer,
                                                             const std::vector<GLES2Node *> &first,
                                                             const std::vector<GLES2Node *> &second,
                                                             GLKMatrix4 matrix) {
    drawFirstInsideSecond(renderer, first, second, GL_BACK, GL_NOTEQUAL, matrix);
    fixDepth(renderer, second, matrix);
    drawFirstInsideSecond(renderer, second, first, GL_BACK, GL_NOTEQUAL, matrix);
}

void GLES2ConstructiveSolidGeometryNode::beginColourPass(GLES2Renderer *, const std::vector<GLES2Node *> &, GLenum,
                                                         GLKMatrix4) {}

void GLES2ConstructiveSolidGeometryNode::drawGLWhenRendererAllows(GLES2Renderer *renderer, GLKMatrix4 matrix) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (!isVisible() || gl == nullptr) {
        return;
    }
    CGLESTextureManager::UnBindAllTextures();
    // The passes switch the depth test both ways, so its state is remembered. Winding, depth
    // function, stencil test and colour mask go back to fixed values instead.
    bool depthTest = gl->glIsEnabled(GL_DEPTH_TEST);
    if (_mode == 0 || _mode == 1) {
        prepareSubtraction(renderer, _positiveNodes, _negativeNodes, matrix);
    }
    if (depthTest) {
        gl->glEnable(GL_DEPTH_TEST);
    } else {
        gl->glDisable(GL_DEPTH_TEST);
    }
    setCullFace(GL_BACK);
    glDepthFunc(GL_LESS);
    gl->glDisable(GL_STENCIL_TEST);
    gl->updateShaderUniforms();
    colourWrites(true);
}

void GLES2ConstructiveSolidGeometryNode::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    if (!isVisible() || GLES2::GetGLThreadInstance() == nullptr) {
        return;
    }
    GLES2::getInstance()->glEnable(GL_STENCIL_TEST);
    beginColourPass(renderer, _positiveNodes, GL_FRONT, parentMatrix);
    if (_mode == 0 || _mode == 1) {
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        glStencilFunc(GL_EQUAL, 0, 0xFFFFFFFFu);
        setCullFace(GL_BACK);
        drawNodeList(renderer, _positiveNodes, parentMatrix);
    }
    if (_mode == 0) {
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        // A front face inside the second list has left 2 here, so the draw above skipped the pixel
        // and the inner wall of the negative solid fills it. Mode 1 omits this step.
        glStencilFunc(GL_EQUAL, 2, 0xFFFFFFFFu);
        setCullFace(GL_FRONT);
        drawNodeList(renderer, _negativeNodes, parentMatrix);
    }
    setCullFace(GL_BACK);
    GLES2::getInstance()->glDisable(GL_STENCIL_TEST);
}
