// One square cell of a terrain proxy: a height surface made from the
// proxy's resampled grid.
#pragma once

#include "physics/BPHeightSurface.h"

class BPRailwayTerrainProxyCell : public BPHeightSurface {
public:
    BPRailwayTerrainProxyCell(int32_t columns, int32_t rows, const std::vector<GLKVector3> &vertices,
                              const std::vector<GLKVector3> &normals, GLKVector2 size, float sizeZ,
                              GLKVector2 textureScale);

    const char *getClassName() const override { return "BPRailwayTerrainProxyCell"; }

    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    void drawWireframe(GLES2Renderer *renderer, GLKMatrix4 matrix) override;
    GLKVector3 getWorldBoundsCenter() const override { return getOriginPosition(); }
};
