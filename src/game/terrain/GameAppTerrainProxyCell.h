// One cell of the older terrain's proxy: a railway proxy cell drawn with the
// terrain preset's textures, and only outside edit mode (the terrain itself
// draws while editing).
#pragma once

#include "railway/BPRailwayTerrainProxyCell.h"

class GameAppTerrainProxyCell : public BPRailwayTerrainProxyCell {
public:
    // The cell over its part of the proxy's grid (columns x rows squares),
    // behind the other nodes, with the current terrain preset.
    GameAppTerrainProxyCell(int32_t columns, int32_t rows, const std::vector<GLKVector3> &vertices,
                            const std::vector<GLKVector3> &normals, GLKVector2 size, float sizeZ,
                            GLKVector2 textureScale);
    ~GameAppTerrainProxyCell() override;

    const char *getClassName() const override { return "GameAppTerrainProxyCell"; }
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
};
