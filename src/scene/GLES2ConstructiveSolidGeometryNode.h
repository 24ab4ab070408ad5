// Draws the difference of two groups of closed solids with the stencil and
// depth buffers instead of building new meshes. The first (positive) list is
// drawn where it lies outside the second (negative) list; in mode 0 the inner
// faces of the second list close the cut. Faces are chosen by switching the
// front-face winding while back-face culling stays on. The operands are the
// node's children.
#pragma once

#include "scene/GLES2Node.h"

#include <epoxy/gl.h>

#include <vector>

class GLES2ConstructiveSolidGeometryNode : public GLES2Node {
public:
    // 0: first minus second with the cut closed; 1: the same cut left open;
    // 2 and above: nothing is drawn.
    explicit GLES2ConstructiveSolidGeometryNode(uint32_t mode);
    ~GLES2ConstructiveSolidGeometryNode() override;

    const char *getClassName() const override { return "GLES2ConstructiveSolidGeometryNode"; }
    // Operands enter only through addPositiveNode and addNegativeNode.
    bool addChild(GLES2Node *node) override;
    // Colour pass.
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    // Stencil preparation (colour writes off).
    void drawGLWhenRendererAllows(GLES2Renderer *renderer, GLKMatrix4 matrix) override;

    virtual void addPositiveNode(GLES2Node *node);
    virtual void addNegativeNode(GLES2Node *node);
    virtual void drawNodeList(GLES2Renderer *renderer, const std::vector<GLES2Node *> &list, GLKMatrix4 matrix);
    virtual void prepareSubtraction(GLES2Renderer *renderer, const std::vector<GLES2Node *> &positive,
                                    const std::vector<GLES2Node *> &negative, GLKMatrix4 matrix);
    virtual void prepareIntersection(GLES2Renderer *renderer, const std::vector<GLES2Node *> &first,
                                     const std::vector<GLES2Node *> &second, GLKMatrix4 matrix);
    virtual void setCullFace(GLenum face);
    virtual void drawFirstInsideSecond(GLES2Renderer *renderer, const std::vector<GLES2Node *> &first,
                                       const std::vector<GLES2Node *> &second, GLenum face, GLenum stencilTest,
                                       GLKMatrix4 matrix);
    virtual void fixDepth(GLES2Renderer *renderer, const std::vector<GLES2Node *> &list, GLKMatrix4 matrix);
    virtual void markStencil(GLES2Renderer *renderer, const std::vector<GLES2Node *> &list, GLenum face,
                             GLenum stencilFunction, GLint reference, GLKMatrix4 matrix);
    virtual void beginColourPass(GLES2Renderer *renderer, const std::vector<GLES2Node *> &list, GLenum face,
                                 GLKMatrix4 matrix);

    uint32_t getMode() const { return _mode; }
    const std::vector<GLES2Node *> &getPositiveNodes() const { return _positiveNodes; }
    const std::vector<GLES2Node *> &getNegativeNodes() const { return _negativeNodes; }

private:
    uint32_t _mode;
    std::vector<GLES2Node *> _positiveNodes;
    std::vector<GLES2Node *> _negativeNodes;
};
