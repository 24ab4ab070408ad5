// A node group that cuts one height image into square height-surface cells
// and draws them with one shared texture set: either through a texture
// position matrix (mode 3) or blended by height between boundaries (mode 4).
#pragma once

#include "physics/BPNodeGroup.h"

#include "core/CGLESTexture.h"
#include "core/GLES2ShaderId.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class BPHeightSurface;

class BPTerrainGroup : public BPNodeGroup {
public:
    static constexpr int32_t kModeTextureMatrix = 3;
    static constexpr int32_t kModeHeightBoundary = 4;

    // A group in mode 3; the matrix maps a cell's texture coordinates by
    // (sx / cell x, sz / cell z), moved by half the scale.
    static BPTerrainGroup *CreateWithTextureMatrix(int32_t cellResolution, const std::vector<std::string> &textureNames,
                                                   GLKVector2 position, float positionZ, GLKVector2 cellSize,
                                                   GLKVector2 textureScale, GLKVector2 matrixScale);
    // A group in mode 4 with the four height-boundary values.
    static BPTerrainGroup *CreateWithHeightBoundary(int32_t cellResolution,
                                                    const std::vector<std::string> &textureNames, GLKVector2 position,
                                                    float positionZ, GLKVector2 cellSize, GLKVector2 boundaryLow,
                                                    GLKVector2 boundaryHigh, GLKVector2 textureScale);

    BPTerrainGroup(int32_t cellResolution, const std::vector<std::string> &textureNames, int32_t mode,
                   GLES2ShaderId shaderId, GLKVector2 position, float positionZ, GLKVector2 cellSize,
                   GLKVector2 textureScale, GLKVector2 matrixScale, GLKVector2 boundaryLow, GLKVector2 boundaryHigh);
    ~BPTerrainGroup() override;

    const char *getClassName() const override { return "BPTerrainGroup"; }

    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;

    virtual void groupHook() {}
    // Cuts the image into cells once; centre is (x, base y), size is
    // (x extent, height scale).
    virtual bool addHeightSurface(const char *imagePath, GLKVector2 centre, float centreZ, GLKVector2 size,
                                  float sizeZ);
    virtual void getCellCount(int32_t *columns, int32_t *rows) const;
    virtual GLKVector2 getCellSize() const { return _cell_size; }
    virtual BPHeightSurface *getCellAtPosition(float x, float z) const;
    virtual BPHeightSurface *getCell(int32_t column, int32_t row) const;
    virtual float getVertexHeightAt(float x, float z) const;

    bool getCellWorldBounds(int32_t column, int32_t row, GLKVector3 *centre, GLKVector3 *size) const;
    bool getCellWorldBoundingSphere(int32_t column, int32_t row, GLKVector3 *centre, float *radius) const;
    void getGroupBounds(GLKVector3 *min, GLKVector3 *max) const;
    // Rebuilds every existing cell's lists from the loaded image.
    void rebuildCellsFromImage();
    void clearCellSubMeshes();
    void getTerrainBounds(GLKVector3 *centre, GLKVector3 *min, GLKVector3 *max) const;

    int32_t getTextureMode() const { return _texture_mode; }
    GLES2ShaderId getShaderId() const { return _shader_id; }
    GLKMatrix4 getTextureMatrix() const { return _texture_matrix; }
    const float *getHeightBoundary() const { return _height_boundary; }
    GLKVector2 getTextureScale() const { return _texture_scale; }
    const std::vector<std::string> &getTextureNames() const { return _texture_names; }
    const std::string &getImagePath() const { return _image_path; }
    // The cut of the last addHeightSurface: (cell x, height scale, cell z).
    GLKVector3 getCellExtent() const { return _cell_extent; }
    void getGridCount(int32_t *columns, int32_t *rows) const;

private:
    // Position, size and image rectangle of cell (column, row) of the cut.
    struct CellGeometry {
        GLKVector2 centre;
        float centreZ;
        GLKVector2 imageStart;
        GLKVector2 imageEnd;
        GLKVector2 textureScale;
    };
    CellGeometry getCellGeometry(int32_t column, int32_t row) const;
    void registerCell(int32_t column, int32_t row, BPHeightSurface *cell);
    void calcTerrainBounds();

    GLKVector2 _cell_size;
    int32_t _cell_resolution;
    GLKVector2 _texture_scale;
    std::vector<std::string> _texture_names;
    int32_t _texture_mode;
    GLKMatrix4 _texture_matrix = GLKMatrix4Identity;
    float _height_boundary[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::string _image_path;
    std::unique_ptr<CGLESTexture::CGLESTextureImage> _image;
    GLKVector2 _terrain_size = {{0.0f, 0.0f}};
    float _terrain_depth = 0.0f;
    GLKVector2 _terrain_center = {{0.0f, 0.0f}};
    float _terrain_center_z = 0.0f;
    std::map<std::string, BPHeightSurface *> _cells;
    int32_t _cell_columns = 0;
    int32_t _cell_rows = 0;
    GLKVector3 _bounds_min;
    GLKVector3 _bounds_max;
    GLKVector3 _cell_extent = {{0.0f, 0.0f, 0.0f}};
    int32_t _grid_columns = 0;
    int32_t _grid_rows = 0;
    GLES2ShaderId _shader_id;
};
