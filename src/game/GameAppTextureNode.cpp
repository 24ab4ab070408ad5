/*
 * Sets up the water and ground planes as fixed configurations of the plane base class and works
 * out the texture scale of a plane mesh. Both draw overrides are empty, so the planes take their
 * place in the scene without drawing.
 */
#include "game/GameAppTextureNode.h"

namespace GameAppTextureNode {

GLKVector2 calcPlaneTextureScale(int32_t cells, GLKVector2 size) {
    float n = (float)cells;
    // With 60 cells across 300 a cell measures 5, so the scale is 0.025 / (5 / 10) = 0.05. Neither
    // extent may be zero.
    return GLKVector2Make(0.025f / ((size.x / n) / 10.0f), 0.025f / ((size.y / n) / 10.0f));
}

GameAppTextureWater::GameAppTextureWater(int32_t columns, int32_t rows, GLKVector3 size, GLKVector2 textureScale)
    : BPPlaneSurface(columns, rows, size, GLKVector3Make(0.0f, -1.0f, 0.0f), GLKQuaternionIdentity, textureScale) {
    setTransparent(true);
    setDrawLayer(-1);
}

GameAppTextureWater::~GameAppTextureWater() = default;

void GameAppTextureWater::drawGL(GLES2Renderer *, GLKMatrix4) {}

void GameAppTextureWater::setDrawSize(float width, float height, float depth) {
    _drawSize = GLKVector3Make(width, height, depth);
}

GameAppTextureGround::GameAppTextureGround(int32_t columns, int32_t rows, GLKVector3 size, GLKVector2 textureScale)
    : BPPlaneSurface(columns, rows, size, GLKVector3Make(0.0f, 0.0f, 0.0f), GLKQuaternionIdentity, textureScale) {
    setDrawLayer(-1);
}

GameAppTextureGround::~GameAppTextureGround() = default;

void GameAppTextureGround::drawGL(GLES2Renderer *, GLKMatrix4) {}

} // namespace GameAppTextureNode
