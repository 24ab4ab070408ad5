#include "game/GameAppVTFTerrainNode.h"

#include "game/GameAppTextureNode.h"

GameAppVTFTerrainNode::GameAppVTFTerrainNode()
    : BPPlaneSurface(60, 60, GLKVector3Make(300.0f, 50.0f, 300.0f), GLKVector3Make(0.0f, -10.0f, 0.0f),
                     GLKQuaternionIdentity, GameAppTextureNode::calcPlaneTextureScale(60, GLKVector2Make(300.0f, 300.0f))) {
    _baseLevel = calcBaseLevel(getPosition(), getSize());
    setDrawLayer(-1);
}

GameAppVTFTerrainNode::~GameAppVTFTerrainNode() = default;

void GameAppVTFTerrainNode::drawGL(GLES2Renderer *, GLKMatrix4) {}

bool GameAppVTFTerrainNode::getHeightAt(float *out, float, float) const {
    // Flat at its base level, which lies on y = 0.
    if (out != nullptr) {
        *out = 0.0f;
    }
    return true;
}

void GameAppVTFTerrainNode::clearHeight(bool, bool) {}

float GameAppVTFTerrainNode::calcBaseLevel(GLKVector3 position, GLKVector3 size) {
    return position.y < 0.0f && size.y > 0.0f ? -position.y / size.y : 0.0f;
}

bool GameAppVTFTerrainNode::getTerrainHeightAt(const GameAppVTFTerrainNode *node, float *out, float x, float z) {
    if (out != nullptr) {
        *out = 0.0f;
    }
    return node != nullptr && node->getHeightAt(out, x, z);
}
