/*
 * One cell of the terrain proxy, which puts on the current terrain preset as it is made and draws
 * outside edit mode.
 */
#include "game/terrain/GameAppTerrainProxyCell.h"

#include "game/terrain/GameAppTerrainNode.h"
#include "render/GLES2Renderer.h"

GameAppTerrainProxyCell::GameAppTerrainProxyCell(int32_t columns, int32_t rows, const std::vector<GLKVector3> &vertices,
                                                 const std::vector<GLKVector3> &normals, GLKVector2 size, float sizeZ,
                                                 GLKVector2 textureScale)
    : BPRailwayTerrainProxyCell(columns, rows, vertices, normals, size, sizeZ, textureScale) {
    setDrawLayer(-1);
    // A cell is no GameAppVTFTerrainNode, so it gets the RGB multi-texture shader.
    GameAppTerrainNode::applyTerrainPresetToSurface(this);
}

GameAppTerrainProxyCell::~GameAppTerrainProxyCell() = default;

void GameAppTerrainProxyCell::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    // The shadow pass is not refused here; the proxy's own drawGL does that.
    if (renderer == nullptr || renderer->isEditMode()) {
        return;
    }
    BPRailwayTerrainProxyCell::drawGL(renderer, parentMatrix);
}
