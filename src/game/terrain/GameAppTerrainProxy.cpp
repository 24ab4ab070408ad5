/*
 * Draws the older terrain as a group of textured cells outside edit mode, while GameAppTerrainNode
 * draws it inside. One proxy at a time is recorded as current in the game's values; the
 * constructor and destructor keep that pointer valid.
 */
#include "game/terrain/GameAppTerrainProxy.h"

#include "core/GLES2.h"
#include "game/terrain/GameAppTerrainNode.h"
#include "game/terrain/GameAppTerrainProxyCell.h"
#include "game/base/GameAppValues.h"
#include "render/GLES2Renderer.h"

GameAppTerrainProxy::GameAppTerrainProxy(int32_t cellResolution, GLKVector2 cellSize, float cellSizeZ,
                                         GLKVector2 textureScale)
    : BPRailwayTerrainProxy(cellResolution, cellSize, cellSizeZ, textureScale) {
    GameAppTerrainProxy *&current = GameAppIF::gameValues().terrainProxy;
    if (current == nullptr) {
        current = this;
    }
    setDrawLayer(-1);
}

GameAppTerrainProxy::~GameAppTerrainProxy() {
    // The pointer is cleared just when it names this proxy, so the end of a second one leaves the
    // first current. A proxy that outlives the current one does not take its place.
    GameAppTerrainProxy *&current = GameAppIF::gameValues().terrainProxy;
    if (current == this) {
        current = nullptr;
    }
}

GameAppTerrainProxy *GameAppTerrainProxy::getCurrentProxy() { return GameAppIF::gameValues().terrainProxy; }

void GameAppTerrainProxy::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (renderer == nullptr || renderer->isEditMode() || renderer->isDrawingShadowMap() || gl == nullptr) {
        return;
    }
    const GLKMatrix4 saved = gl->getTextureMatrix();
    const float s = getScale();
    gl->setTextureMatrix(GLKMatrix4MakeScale(s, s, s));
    // Calls the surface group's drawing directly, past the railway proxy's. The texture matrix is
    // shared GL state, hence the restore after it.
    BPHeightSurfaceGroup::drawGL(renderer, parentMatrix);
    gl->setTextureMatrix(saved);
}

BPHeightSurface *GameAppTerrainProxy::createCell(int32_t, int32_t, const std::vector<GLKVector3> &vertices,
                                                 const std::vector<GLKVector3> &normals) {
    const GLKVector3 size = getCellSize();
    const int32_t resolution = getCellResolution();
    // The place in the grid is not used: cells differ by their vertices and normals alone.
    auto *cell = new GameAppTerrainProxyCell(resolution, resolution, vertices, normals, GLKVector2Make(size.x, size.y),
                                             size.z, getTextureScale());
    GameAppTerrainNode::applyTerrainPresetToSurface(cell);
    return cell;
}

void GameAppTerrainProxy::rebuildCells() { setupCells(); }
