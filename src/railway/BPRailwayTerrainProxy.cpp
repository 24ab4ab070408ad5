/*
 * Supplies two steps for a height surface group: choosing the surfaces to sample and building the
 * object for one cell. The vertices and normals reach createCell ready made, so no heights are
 * worked out here.
 */
#include "railway/BPRailwayTerrainProxy.h"

#include "railway/BPRailwayTerrain.h"
#include "railway/BPRailwayTerrainProxyCell.h"

#include "scene/GLES2NodeShader.h"

namespace {


} // namespace

BPRailwayTerrainProxy::BPRailwayTerrainProxy(int32_t cellResolution, GLKVector2 cellSize, float cellSizeZ,
                                             GLKVector2 textureScale)
    : BPHeightSurfaceGroup(cellResolution, cellSize, cellSizeZ, textureScale) {}

bool BPRailwayTerrainProxy::collectSourceSurfaces(std::vector<BPHeightSurface *> &out) {
    std::vector<BPRailwayTerrain *> terrains;
    BPRailwayTerrain::getTerrainList(terrains);
    for (BPRailwayTerrain *terrain : terrains) {
        // Entries of the terrain list that are no longer live are skipped; out is appended to,
        // never cleared.
        if (GLES2Object::isLiveObject(terrain)) {
            out.push_back(terrain);
        }
    }
    return true;
}

BPHeightSurface *BPRailwayTerrainProxy::createCell(int32_t column, int32_t row, const std::vector<GLKVector3> &vertices,
                                                   const std::vector<GLKVector3> &normals) {
    const GLKVector3 size = getCellSize();
    const int32_t resolution = getCellResolution();
    // One resolution serves as both column and row count, so the vertices must form a square grid.
    auto *cell = new BPRailwayTerrainProxyCell(resolution, resolution, vertices, normals,
                                               GLKVector2Make(size.x, size.y), size.z, getTextureScale());
    // The bit test also holds for negative indices, where % 2 would give -1: column -3 gives 1, so
    // with row 2 the cell turns blue.
    const bool oddColumn = (column & 1) != 0;
    const bool oddRow = (row & 1) != 0;
    if (!oddColumn && !oddRow) {
        cell->setColor(1.0f, 0.0f, 0.0f, 1.0f);
    } else if (oddColumn && !oddRow) {
        cell->setColor(0.0f, 0.0f, 1.0f, 1.0f);
    } else if (!oddColumn) {
        cell->setColor(0.0f, 1.0f, 0.0f, 1.0f);
    } else {
        cell->setColor(1.0f, 0.0f, 1.0f, 1.0f);
    }
    cell->setShader(new GLES2NodeShader(GLES2ShaderId::kFillColor));
    return cell;
}
