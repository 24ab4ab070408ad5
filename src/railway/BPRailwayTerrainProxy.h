// A height surface group over every terrain of the layout: it resamples all
// registered railway terrains into square cells, taking the highest ground at
// each grid point, and draws the cells in a checkerboard of colours.
#pragma once

#include "physics/BPHeightSurfaceGroup.h"

class BPRailwayTerrainProxy : public BPHeightSurfaceGroup {
public:
    // cellSize is (x extent, height scale).
    BPRailwayTerrainProxy(int32_t cellResolution, GLKVector2 cellSize, float cellSizeZ, GLKVector2 textureScale);

    const char *getClassName() const override { return "BPRailwayTerrainProxy"; }

    // Appends every live registered terrain; always true.
    bool collectSourceSurfaces(std::vector<BPHeightSurface *> &out) override;
    // A proxy cell coloured by the parity of its column and row: red (both
    // even), blue (column odd), green (row odd), magenta (both odd).
    BPHeightSurface *createCell(int32_t column, int32_t row, const std::vector<GLKVector3> &vertices,
                                const std::vector<GLKVector3> &normals) override;
};
