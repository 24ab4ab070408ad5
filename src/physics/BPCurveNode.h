// A physics node without physics that draws a path as an unlit coloured line
// through a shared curve geometry named after the node.
#pragma once

#include "physics/BPNode.h"

#include <string>

class CGLESCurve;
class CGLESGeometryPath;

class BPCurveNode : public BPNode {
public:
    // Without a path the node draws nothing until a curve of its name exists.
    // The path must outlive the curve's fills of its buffer.
    BPCurveNode(CGLESGeometryPath *path, GLKVector3 color);
    // Releases the curve's vertex buffer; the curve stays registered.
    ~BPCurveNode() override;

    const char *getClassName() const override { return "BPCurveNode"; }

    // The curve is drawn where its path lies: no node transform.
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;

    const std::string &getCurveName() const { return _curveName; }
    GLKVector3 getCurveColor() const { return _color; }

    static void makeCurveName(uint64_t value, std::string &out);

private:
    // The curve of the name while it is live; looked up again only while
    // there is none.
    CGLESCurve *findCurve();

    GLKVector3 _color;
    std::string _curveName;
    CGLESCurve *_curve = nullptr;
};
