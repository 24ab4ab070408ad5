// The ground and water planes of the game world, and the texture scale of a
// plane mesh. Until their textures exist the planes draw nothing.
#pragma once

#include "physics/BPPlaneSurface.h"

#include <cstdint>

namespace GameAppTextureNode {

// The texture scale of a plane of n cells across a size (width, depth):
// 0.25 n / width and 0.25 n / depth.
GLKVector2 calcPlaneTextureScale(int32_t cells, GLKVector2 size);

class GameAppTextureWater : public BPPlaneSurface {
public:
    // A transparent plane at (0, -1, 0) in draw layer -1.
    GameAppTextureWater(int32_t columns, int32_t rows, GLKVector3 size, GLKVector2 textureScale);
    ~GameAppTextureWater() override;

    const char *getClassName() const override { return "GameAppTextureWater"; }
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;

    // Null while no texture was set.
    virtual const char *getTextureFileName() const { return nullptr; }
    virtual void setDrawSize(float width, float height, float depth);
    GLKVector3 getDrawSize() const { return _drawSize; }

private:
    GLKVector3 _drawSize = {{0.0f, 0.0f, 0.0f}};
};

class GameAppTextureGround : public BPPlaneSurface {
public:
    // A plane at the origin in draw layer -1.
    GameAppTextureGround(int32_t columns, int32_t rows, GLKVector3 size, GLKVector2 textureScale);
    ~GameAppTextureGround() override;

    const char *getClassName() const override { return "GameAppTextureGround"; }
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
};

} // namespace GameAppTextureNode
