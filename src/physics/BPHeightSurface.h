// A static terrain body: a regular grid of heights over a rectangle in the
// x-z plane, kept as a vertex list and a normal list, drawn through a named
// height mesh and colliding through a triangle-mesh shape. It is made from a
// height list, from a height image (pixel brightness gives the height) or from
// ready vertex and normal lists, and answers heights, normals and inside-area
// tests in local and world terms.
#pragma once

#include "physics/BPRigidBody.h"

#include "core/CGLESTexture.h"
#include "geometry/CGLESHeightProvider.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CGLESHeightMesh;
class CGLESMesh;

class BPHeightSurface : public BPRigidBody {
public:
    // Answers the surface's vertex height; 0 without a surface.
    class HeightProvider : public CGLESHeightProvider {
    public:
        explicit HeightProvider(const BPHeightSurface *surface) : _surface(surface) {}
        float getHeight(float x, float z) const override;

    private:
        const BPHeightSurface *_surface;
    };

    // An empty surface that is not queued for set-up: a subclass fills it and
    // queues it itself.
    BPHeightSurface();
    // From (columns + 1) x (rows + 1) heights, row by row; size is (x extent,
    // height scale), centre is (x, base y).
    BPHeightSurface(int32_t columns, int32_t rows, const std::vector<float> &heights, GLKVector2 size, float sizeZ,
                    GLKVector2 centre, float centreZ, GLKVector2 textureScale);
    // From the brightness of an image inside the rectangle start..end (0..1).
    BPHeightSurface(int32_t columns, int32_t rows, const char *imagePath, GLKVector2 size, float sizeZ,
                    GLKVector2 imageStart, GLKVector2 imageEnd, GLKVector2 centre, float centreZ,
                    GLKVector2 textureScale);
    // From ready lists of (columns + 1) x (rows + 1) points each.
    BPHeightSurface(int32_t columns, int32_t rows, const std::vector<GLKVector3> &vertices,
                    const std::vector<GLKVector3> &normals, GLKVector2 size, float sizeZ, GLKVector2 textureScale);
    ~BPHeightSurface() override;

    const char *getClassName() const override { return "BPHeightSurface"; }

    // ---- node overrides ----
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    void drawWireframe(GLES2Renderer *renderer, GLKMatrix4 matrix) override;
    void drawSelectionBox(GLES2Renderer *renderer, GLKMatrix4 matrix) override;
    bool intersectRay(GLKVector3 *hitPoint, float *distance, GLKVector3 from, GLKVector3 to) override;
    bool getBoundingBox(GLKVector3 *centre, GLKVector3 *size) const override;
    bool getBoundingSphere(GLKVector3 *centre, float *radius) const override;
    void setupOnGLThread() override;
    void setupPhysics() override;

    // ---- queries (defaults without a mesh) ----
    virtual GLKVector3 getHeightPosition(float x, float z) const;
    virtual float getVertexHeight(float x, float z) const;
    virtual bool isInsideArea(float x, float z) const;
    virtual float getMeshVertexHeight(int column, int row) const;
    virtual GLKVector3 getMeshVertexPosition(int column, int row) const;
    virtual GLKVector3 getMeshBoundsMin() const;
    virtual GLKVector3 getMeshBoundsMax() const;
    // The local height at a world point times the node scale (the node's
    // position and rotation are not added back); false outside the area.
    virtual bool getWorldHeight(float *height, GLKVector3 worldPoint) const;
    virtual bool isInsideWorldArea(GLKVector3 worldPoint) const;
    virtual GLKVector3 convertWorldToLocal(GLKVector3 point) const;
    virtual GLKVector3 convertLocalToWorld(GLKVector3 point) const;
    virtual bool reloadHeightImage(const char *imagePath, GLKVector2 imageStart, GLKVector2 imageEnd);
    virtual void restoreVertexBuffer();
    virtual bool subdivideMeshCell(int column, int row, int count, const std::vector<float> *heights);
    // Takes ownership of the mesh when it returns true.
    virtual bool attachMeshCellChild(int column, int row, CGLESMesh *child);
    virtual CGLESHeightMesh *getHeightMesh() const;
    virtual bool resetHeightMesh(const std::vector<GLKVector3> &vertices, const std::vector<GLKVector3> &normals);
    virtual CGLESHeightProvider *getHeightProvider() const;
    virtual void createUniqueName(std::string &out) const;
    virtual CGLESHeightMesh *createHeightMesh();
    virtual void releaseHeightMesh();

    // ---- plain accessors ----
    GLKVector3 getSize() const { return _size; }
    int32_t getColumnCount() const { return _column_count; }
    int32_t getRowCount() const { return _row_count; }
    GLKVector2 getTextureScale() const { return _texture_scale; }
    const std::string &getHeightMeshName() const { return _height_mesh_name; }
    const std::vector<GLKVector3> &getVertices() const { return _vertices; }
    const std::vector<GLKVector3> &getNormals() const { return _normals; }
    // The bounding box's centre (or corner) at height 0; the node position
    // without a box.
    GLKVector3 getOriginPosition() const;
    GLKVector3 getOriginCorner() const;

    // ---- raw triangle arrays of the height mesh ----
    void buildTriangleArrays();
    void releaseTriangleArrays();
    const GLKVector3 *getTriangleVertices() const { return _triangle_vertices.get(); }
    int32_t getTriangleVertexCount() const { return _triangle_vertex_count; }
    const uint32_t *getTriangleIndices() const { return _triangle_indices.get(); }
    int32_t getTriangleIndexCount() const { return _triangle_index_count; }

    // ---- debug vectors: kind 0 heights, kind 1 normals ----
    bool getDebugVectorName(int kind, std::string &out) const;
    void setupDebugVectors(int kind);
    void drawDebugVectors(int kind, GLKMatrix4 parentMatrix);
    void releaseDebugVectors(int kind);

    // ---- grid building ----
    static bool buildGridVertices(int32_t columns, int32_t rows, const std::vector<float> &heights,
                                  std::vector<GLKVector3> &vertices, std::vector<GLKVector3> &normals, GLKVector2 size,
                                  float sizeZ, GLKVector2 centre, float centreZ);
    static bool sampleImageHeights(int32_t columns, int32_t rows, const char *imagePath, GLKVector2 imageStart,
                                   GLKVector2 imageEnd, std::vector<float> &heights);
    // The mean of red, green and blue (0..1) of the pixel that grid point
    // (column, row) reads; 0 without an image.
    static float getImageHeight(const CGLESTexture::CGLESTextureImage *image, int32_t column, int32_t row,
                                int32_t columns, int32_t rows, GLKVector2 imageStart, GLKVector2 imageEnd);
    static GLKVector3 getImageVertex(const CGLESTexture::CGLESTextureImage *image, int32_t column, int32_t row,
                                     int32_t columns, int32_t rows, GLKVector2 size, float sizeZ, GLKVector2 centre,
                                     float centreZ, GLKVector2 imageStart, GLKVector2 imageEnd);
    static bool buildGridVerticesFromImageFile(int32_t columns, int32_t rows, const char *imagePath,
                                               std::vector<GLKVector3> &vertices, std::vector<GLKVector3> &normals,
                                               GLKVector2 size, float sizeZ, GLKVector2 centre, float centreZ,
                                               GLKVector2 imageStart, GLKVector2 imageEnd);
    static bool buildGridVerticesFromImage(int32_t columns, int32_t rows, const CGLESTexture::CGLESTextureImage *image,
                                           std::vector<GLKVector3> &vertices, std::vector<GLKVector3> &normals,
                                           GLKVector2 size, float sizeZ, GLKVector2 centre, float centreZ,
                                           GLKVector2 imageStart, GLKVector2 imageEnd);
    // The grid of columns x rows cells from a bordered grid of points
    // pointAt(c, r), c in -1 .. columns + 1 and r in -1 .. rows + 1: the
    // inner points, and normals computed on the bordered grid so that edge
    // normals see the surface continue. Both lists are emptied first.
    static void buildBorderedGrid(int32_t columns, int32_t rows,
                                  const std::function<GLKVector3(int32_t, int32_t)> &pointAt,
                                  std::vector<GLKVector3> &vertices, std::vector<GLKVector3> &normals);
    // True when a grid of columns x rows cells is not empty and its points
    // and triangle indices fit 32-bit counts.
    static bool isGridSizeUsable(int64_t columns, int64_t rows);

protected:
    // Releases the old mesh and makes one from the lists under a fresh name;
    // null when either list is empty.
    CGLESHeightMesh *createNamedHeightMesh(const std::vector<GLKVector3> &vertices,
                                           const std::vector<GLKVector3> &normals);
    void setUniqueMesh(bool flag) { _unique_mesh = flag ? 1 : 0; }
    bool isUniqueMesh() const { return _unique_mesh != 0; }

private:
    // Stores the grid values and queues the surface for set-up.
    void initGrid(int32_t columns, int32_t rows, GLKVector2 size, float sizeZ, GLKVector2 textureScale);
    // Stores the grid and the lists when the grid is usable; else leaves the
    // surface empty.
    void fillFromHeights(const std::vector<float> &heights, GLKVector2 centre, float centreZ);
    CGLESVertexBuffer *findDebugVectorBuffer(int kind) const;
    // The grid of the height mesh, or null.
    CGLESMesh *getInnerMesh() const;

    HeightProvider _height_provider;
    std::vector<GLKVector3> _vertices;
    std::vector<GLKVector3> _normals;
    std::string _height_mesh_name;
    GLKVector3 _size = {{0.0f, 0.0f, 0.0f}};
    int32_t _column_count = 0;
    int32_t _row_count = 0;
    GLKVector2 _texture_scale = {{1.0f, 1.0f}};
    uint8_t _unique_mesh = 0;
    std::unique_ptr<GLKVector3[]> _triangle_vertices;
    int32_t _triangle_vertex_count = 0;
    std::unique_ptr<uint32_t[]> _triangle_indices;
    int32_t _triangle_index_count = 0;
};
