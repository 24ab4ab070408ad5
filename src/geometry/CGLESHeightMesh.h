// A drawable grid: a shared geometry that owns one CGLESMesh and writes it
// into its vertex buffer (range "height_mesh"). The grid is centred on the
// offset in x and z; size y scales the heights.
#pragma once

#include "geometry/CGLESGeometry.h"
#include "geometry/CGLESMesh.h"

#include <vector>

class CGLESHeightMesh : public CGLESGeometry {
public:
    // 10 x 10 cells over (10, 10, 10), no heights, named "CGLESHeightMesh_...".
    CGLESHeightMesh(bool unique, GLKVector2 textureScale);
    // A grid from positions ((cols + 1) * (rows + 1) of them) and optional normals.
    CGLESHeightMesh(const char *name, int cols, int rows, const std::vector<GLKVector3> &vertexList,
                    const std::vector<GLKVector3> &normalList, GLKVector3 size, GLKVector2 textureScale, bool unique);
    // A grid from heights ((cols + 1) * (rows + 1) of them, row by row; null
    // for a flat grid). Heights of another count leave the mesh without a grid.
    CGLESHeightMesh(const char *name, int cols, int rows, const std::vector<float> *heights, bool unique,
                    GLKVector3 size, GLKVector3 offset, GLKVector2 textureScale);
    ~CGLESHeightMesh() override;

    void setupVertexBuffer(CGLESVertexBuffer *buffer) override;

    virtual void getAreaRange(GLKVector2 *min, GLKVector2 *max) const;
    virtual bool isInsideArea(float x, float z) const;
    virtual bool createSubMesh(int column, int row, int count, const std::vector<GLKVector3> &normalList);
    // Takes ownership of the mesh when it returns true.
    virtual bool addSubMesh(int column, int row, CGLESMesh *mesh);
    virtual void buildMesh();

    // Null when the grid could not be built.
    CGLESMesh *getMesh() const { return _mesh; }
    int getColumnCount() const { return _cols; }
    int getRowCount() const { return _rows; }
    GLKVector3 getSize() const { return _size; }
    GLKVector3 getOffset() const { return _offset; }
    // Replaces the grid; the buffer shows it once a new one has been filled
    // under the name (restoreVertexBuffer after the old buffer has gone).
    bool resetMesh(const std::vector<GLKVector3> &vertexList, const std::vector<GLKVector3> &normalList);

protected:
    // Stores the parameters only; the caller builds the mesh and the buffer.
    CGLESHeightMesh(int cols, int rows, GLKVector3 size, GLKVector3 offset, bool unique, GLKVector2 textureScale);

    GLKVector3 _size;
    GLKVector3 _offset;
    int _cols;
    int _rows;
    CGLESMesh *_mesh = nullptr;
    std::vector<float> _heights;
};
