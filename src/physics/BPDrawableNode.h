// A physics node without physics that draws one named vertex buffer with its
// own scale, rotation and colour, range by range. Point and line ranges are
// drawn unlit and cast no shadow.
#pragma once

#include "physics/BPNode.h"

class BPDrawableNode : public BPNode {
public:
    // A null name draws nothing.
    BPDrawableNode(const char *vertexBufferName, GLKVector3 position, GLKVector3 drawScale, GLKQuaternion drawRotation,
                   GLKVector3 color);
    ~BPDrawableNode() override;

    const char *getClassName() const override { return "BPDrawableNode"; }

    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;

    GLKVector3 getDrawScale() const { return _drawScale; }
    void setDrawScale(GLKVector3 scale) { _drawScale = scale; }
    GLKQuaternion getDrawRotation() const { return _drawRotation; }
    void setDrawRotation(GLKQuaternion rotation) { _drawRotation = rotation; }
    GLKVector3 getDrawColor() const { return _color; }
    void setDrawColor(GLKVector3 color) { _color = color; }

private:
    GLKVector3 _drawScale;
    GLKQuaternion _drawRotation;
    GLKVector3 _color;
};
