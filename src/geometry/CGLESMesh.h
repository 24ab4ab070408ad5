// A regular grid of (cols + 1) x (rows + 1) vertex positions. The vertex at
// column c and row r has index c + r * (cols + 1); columns run along +x and
// rows along +z. Cell (c, r) has the corners V00 = V(c, r), V01 = V(c, r + 1),
// V11 = V(c + 1, r + 1), V10 = V(c + 1, r) and is split into the triangles
// (V00, V01, V10) and (V10, V01, V11), for drawing and height queries alike.
// Cells can be hidden (not drawn) or replaced by a finer sub mesh.
#pragma once

#include "geometry/CGLESHeightProvider.h"
#include "platform/GLKMath.h"

#include <map>
#include <string>
#include <vector>

class CGLESVertexBuffer;

class CGLESMesh {
public:
    // Answers height queries from its mesh.
    class CGLESMeshHeightProvider : public CGLESHeightProvider {
    public:
        explicit CGLESMeshHeightProvider(CGLESMesh *mesh) : _mesh(mesh) {}
        float getHeight(float x, float z) const override;

    private:
        CGLESMesh *_mesh;
    };

    // The cell flag value of a hidden cell.
    static constexpr int CELL_HIDDEN = 1000;

    // The vertex list must hold (cols + 1) * (rows + 1) positions; a list of
    // another length is refused and the mesh stays empty. The normal list is
    // kept only when it has one normal per vertex.
    CGLESMesh(int cols, int rows, const std::vector<GLKVector3> &vertexList, const std::vector<GLKVector3> &normalList,
              CGLESMesh *parent);
    virtual ~CGLESMesh();

    CGLESMesh(const CGLESMesh &) = delete;
    CGLESMesh &operator=(const CGLESMesh &) = delete;

    virtual void getAreaRange(GLKVector2 *min, GLKVector2 *max) const;
    virtual bool isInsideArea(float x, float z) const;
    virtual GLKVector3 getHeightPosition(float x, float z) const;
    virtual float getVertexHeight(float x, float z) const;
    virtual float getMeshVertexHeight(int column, int row) const;
    virtual GLKVector3 getMeshVertexPosition(int column, int row) const;
    // V00, V01, V11, V10 of the cell.
    virtual bool getMeshCellVertices(int column, int row, GLKVector3 out[4]) const;
    // V(0, 0), V(0, rows), V(cols, rows), V(cols, 0).
    virtual bool getMeshCornerVertices(GLKVector3 out[4]) const;
    virtual CGLESHeightProvider *getHeightProvider() const;
    // The vertex position, or beyond the grid its regular continuation at height 0.
    virtual GLKVector3 getMeshGridPosition(int column, int row) const;
    virtual bool getMeshCellNormal(int column, int row, int triangle, GLKVector3 *out) const;
    virtual GLKVector3 getMeshVertexNormal(int column, int row) const;
    virtual bool setCellHidden(int column, int row, bool hidden);
    virtual void updateBounds();

    const std::vector<GLKVector3> &getVertexList() const { return _vertexList; }
    const std::vector<GLKVector3> &getNormalList() const { return _normalList; }
    GLKVector3 getBoundsMin() const { return _boundsMin; }
    GLKVector3 getBoundsMax() const { return _boundsMax; }
    int getColumnCount() const { return _cols; }
    int getRowCount() const { return _rows; }
    GLKVector3 getSize() const { return _size; }
    GLKVector3 getBaseCentre() const { return _baseCentre; }
    CGLESMesh *getParent() const { return _parent; }
    int getDepth() const { return _depth; }
    CGLESMesh *getTopMesh() const;
    GLKVector3 getVertexEntry(int column, int row) const;
    GLKVector3 getNormalEntry(int column, int row) const;

    bool setCellFlag(int column, int row, int value);
    int getCellFlag(int column, int row, int defaultValue) const;
    void clearCellFlags();
    CGLESMesh *findSubMesh(int column, int row) const;
    // Takes ownership of the mesh when it returns true. Refused: an invalid
    // or refined cell, a mesh another cell owns, this mesh or one above it.
    bool addSubMesh(int column, int row, CGLESMesh *mesh);
    bool removeSubMesh(int column, int row);
    void clearSubMeshes();
    // Replaces the cell by a (count x count)-cell mesh whose border lies on
    // the cell's edges and whose inner points follow this mesh's heights.
    bool createSubMesh(int column, int row, int count, const std::vector<GLKVector3> &normalList);

    // Appends the visible cells as triangles to the buffer's open range, with
    // texture coordinates (column / cols) / su + ou, (row / rows) / sv + ov.
    void addMeshVertices(CGLESVertexBuffer *buffer, GLKVector2 textureScale, GLKVector2 textureOffset);

    // The mean of the normals of the eight triangles around the vertex.
    static GLKVector3 calcMeshVertexNormal(const std::vector<GLKVector3> &vertexList, int cols, int rows, int column,
                                           int row);

private:
    static GLKVector3 gridPosition(const std::vector<GLKVector3> &vertexList, int cols, int rows, int column, int row);
    static std::string cellKey(int column, int row);
    bool isValidCell(int column, int row) const;
    bool isValidVertex(int column, int row) const;
    bool ownsSubMesh(const CGLESMesh *mesh) const;
    void recountDepth();

    CGLESMeshHeightProvider _heightProvider;
    GLKVector3 _size;
    GLKVector3 _baseCentre;
    int _cols;
    int _rows;
    std::vector<GLKVector3> _vertexList;
    std::vector<GLKVector3> _normalList;
    int _depth = 0;
    CGLESMesh *_parent;
    std::map<std::string, CGLESMesh *> _subMeshes;
    std::map<std::string, int> _cellFlags;
    GLKVector3 _boundsMin;
    GLKVector3 _boundsMax;
};
