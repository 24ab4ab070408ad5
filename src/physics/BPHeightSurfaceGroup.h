// A node group that resamples a set of source height surfaces (given by a
// subclass) into a regular grid of square height-surface cells, taking the
// highest source height at every grid point. The cells are the group's
// children, registered by their grid position; heights over the whole area
// are answered by the cell under a position.
#pragma once

#include "physics/BPNodeGroup.h"

#include "geometry/CGLESHeightProvider.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class BPHeightSurface;

class BPHeightSurfaceGroup : public BPNodeGroup {
public:
    // Answers the group's vertex height; 0 without a group.
    class HeightProvider : public CGLESHeightProvider {
    public:
        explicit HeightProvider(const BPHeightSurfaceGroup *group) : _group(group) {}
        float getHeight(float x, float z) const override;

    private:
        const BPHeightSurfaceGroup *_group;
    };

    // cellSize is (x extent, height scale).
    BPHeightSurfaceGroup(int32_t cellResolution, GLKVector2 cellSize, float cellSizeZ, GLKVector2 textureScale);
    ~BPHeightSurfaceGroup() override;

    const char *getClassName() const override { return "BPHeightSurfaceGroup"; }

    // Builds nothing: the cells come from setupCells only.
    void setupOnGLThread() override;
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;

    virtual CGLESHeightProvider *getHeightProvider() const;
    virtual void requestSetup();
    virtual void getCellCount(int32_t *columns, int32_t *rows) const;
    virtual GLKVector3 getCellSize() const { return _cell_size; }
    virtual BPHeightSurface *getCellAtPosition(float x, float z) const;
    virtual BPHeightSurface *getCell(int32_t column, int32_t row) const;
    virtual float getVertexHeightAt(float x, float z) const;
    // On the GL thread: replaces the cells by a new cut of the sources.
    virtual void setupCells();
    // The height surfaces to resample.
    virtual bool collectSourceSurfaces(std::vector<BPHeightSurface *> &out) = 0;
    // The (resolution + 1)^2 points of one cell out of the whole grid; false
    // with an empty list when the cell or the grid does not fit.
    virtual bool getCellHeightData(int32_t column, int32_t row, const std::vector<GLKVector3> &grid,
                                   std::vector<GLKVector3> &out) const;
    virtual BPHeightSurface *createCell(int32_t column, int32_t row, const std::vector<GLKVector3> &vertices,
                                        const std::vector<GLKVector3> &normals);
    virtual void clearCells();
    virtual bool buildGroupGridVertices(int32_t columns, int32_t rows, const std::vector<BPHeightSurface *> &sources,
                                        std::vector<GLKVector3> &vertices, std::vector<GLKVector3> &normals,
                                        GLKVector2 origin, float originZ, float stepX, float stepZ) const;
    // The union of the surfaces' world bounding boxes; zero when none has one.
    virtual void calcCellsBoundingBox(const std::vector<BPHeightSurface *> &surfaces, GLKVector3 *centre,
                                      GLKVector3 *size) const;
    // The highest world height of the surfaces covering (x, z), never below
    // 0; false when none covers it.
    virtual bool getMaxHeightAt(const std::vector<BPHeightSurface *> &surfaces, float *height, float x, float z) const;

    bool getCellWorldBounds(int32_t column, int32_t row, GLKVector3 *centre, GLKVector3 *size) const;
    bool getCellWorldBoundingSphere(int32_t column, int32_t row, GLKVector3 *centre, float *radius) const;
    void getGroupBounds(GLKVector3 *min, GLKVector3 *max) const;
    // Empties the map and the counts; the children stay.
    void clearCellMap();

    int32_t getCellResolution() const { return _cell_resolution; }
    GLKVector2 getTextureScale() const { return _texture_scale; }
    GLKVector3 getExtent() const { return _extent; }

    // The registry name of a cell.
    static std::string makeCellName(const char *prefix, int32_t column, int32_t row);

protected:
    // Enters a non-null cell under its name unless the name is taken.
    bool registerCell(int32_t column, int32_t row, BPHeightSurface *cell);

private:
    HeightProvider _height_provider;
    GLKVector3 _cell_size;
    int32_t _cell_resolution;
    GLKVector2 _texture_scale;
    GLKVector3 _bounds_min;
    GLKVector3 _bounds_max;
    GLKVector3 _extent = {{0.0f, 0.0f, 0.0f}};
    int32_t _cell_columns = 0;
    int32_t _cell_rows = 0;
    std::map<std::string, BPHeightSurface *> _cells;
};
