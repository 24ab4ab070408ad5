// The older terrain as drawn outside edit mode: a railway terrain proxy whose
// cells wear the terrain preset. Nothing in the game makes one; the first
// one made while there is none becomes the current proxy.
#pragma once

#include "railway/BPRailwayTerrainProxy.h"

class GameAppTerrainProxy : public BPRailwayTerrainProxy {
public:
    // cellSize is (x extent, height scale).
    GameAppTerrainProxy(int32_t cellResolution, GLKVector2 cellSize, float cellSizeZ, GLKVector2 textureScale);
    ~GameAppTerrainProxy() override;

    const char *getClassName() const override { return "GameAppTerrainProxy"; }
    // Outside edit mode and the shadow pass only, with the texture matrix
    // scaled by the proxy's uniform scale.
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    // A GameAppTerrainProxyCell with the proxy's resolution both ways, its
    // cell size and texture scale, and the current terrain preset.
    BPHeightSurface *createCell(int32_t column, int32_t row, const std::vector<GLKVector3> &vertices,
                                const std::vector<GLKVector3> &normals) override;
    // Cuts the registered terrains into cells again (GL thread).
    virtual void rebuildCells();

    // The current proxy, or null (GL thread).
    static GameAppTerrainProxy *getCurrentProxy();
};
