// A drawable node that shows a textured unit quad scaled to a width and a
// height, turned about the vertical axis toward the camera whenever it is
// drawn. Billboards with equal texture scales share one quad.
#pragma once

#include "physics/BPDrawableNode.h"

#include <string>

class BPBillboard : public BPDrawableNode {
public:
    // A null texture name draws the quad untextured.
    BPBillboard(const char *textureName, GLKVector3 position, float width, float height, GLKVector2 textureScale);
    ~BPBillboard() override;

    const char *getClassName() const override { return "BPBillboard"; }

    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    void drawWireframe(GLES2Renderer *renderer, GLKMatrix4 matrix) override;
    // Centred on the node, sized by the draw scale.
    bool getWorldBounds(GLKVector3 *centre, GLKVector3 *size, const GLKMatrix4 *parent = nullptr) const override;
    bool getWorldBoundingSphere(GLKVector3 *centre, float *radius, const GLKMatrix4 *parent = nullptr) const override;

    void setLit(bool flag) { _lit = flag; }
    bool isLit() const { return _lit; }
    using GLES2Object::getTextureName;
    const std::string &getTextureName() const { return _textureName; }

    // The draw rotation about +Y that turns the quad's face toward the eye;
    // unchanged when the eye is straight above or below the node.
    void turnTowardEye(GLKVector3 eye);

    // The name of the shared quad for a texture scale.
    static std::string makeQuadName(GLKVector2 textureScale);

private:
    std::string _textureName;
    bool _lit = true;
};
