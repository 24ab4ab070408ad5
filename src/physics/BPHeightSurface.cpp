/*
 * Turns a grid of heights, the brightness of an image or ready-made vertices into a surface that
 * can be drawn, collided with and queried. The constructors fill _vertices and _normals and queue
 * the node; set-up on the GL thread builds a registered CGLESHeightMesh from those lists, takes
 * its name as the vertex buffer name and makes the physics object from that buffer. Later calls
 * find the mesh by name, so they give fallback values until set-up has run. Grid sizes count
 * cells: a side of n cells has n + 1 points, stored row by row.
 */
#include "physics/BPHeightSurface.h"

#include "physics/BPObject.h"

#include "core/CFileUtil.h"
#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "core/GLES2MathUtil.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "geometry/CGLESGeometry.h"
#include "geometry/CGLESHeightMesh.h"
#include "geometry/CGLESMesh.h"
#include "render/GLES2Renderer.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <new>

namespace {

constexpr int kImageMaxSize = 256;

// Shared by all surfaces and atomic, so surfaces created on different threads still get different
// numbers.
std::atomic<int64_t> surfaceCounter{0};

// Counts points, not cells: 4 columns by 3 rows give 5 * 4 = 20. Widening to 64 bits before adding
// 1 keeps the largest 32-bit count from overflowing.
size_t gridPointCount(int32_t columns, int32_t rows) {
    return static_cast<size_t>(static_cast<int64_t>(columns) + 1) * static_cast<size_t>(static_cast<int64_t>(rows) + 1);
}

// Maps a grid index to a local position, with the grid centred on centre.x and centreZ. With 4
// columns, size.x 8 and centre.x 0, column 1 lies at -4 + 1/4 * 8 = -2. Indexes outside the grid
// are valid too: column -1 gives -6, which is how border points are placed. Columns and rows must
// not be 0.
GLKVector3 gridPoint(int32_t c, int32_t r, int32_t columns, int32_t rows, float height, GLKVector2 size, float sizeZ,
                     GLKVector2 centre, float centreZ) {
    const float x0 = centre.x - size.x * 0.5f;
    const float z0 = centreZ - sizeZ * 0.5f;
    return GLKVector3Make(x0 + static_cast<float>(c) / static_cast<float>(columns) * size.x, height * size.y + centre.y,
                          z0 + static_cast<float>(r) / static_cast<float>(rows) * sizeZ);
}

} // namespace

// ---- height provider ----

float BPHeightSurface::HeightProvider::getHeight(float x, float z) const {
    return _surface != nullptr ? _surface->getVertexHeight(x, z) : 0.0f;
}

// ---- construction ----

BPHeightSurface::BPHeightSurface()
    : BPRigidBody(2, GLKVector3Make(0.0f, 0.0f, 0.0f), GLKQuaternionIdentity, 1.0f, -1.0f), _height_provider(this) {
    // A surface without a grid has nothing to set up, so it leaves the queue here; the other
    // constructors delegate to this one and queue the node again through initGrid.
    GLES2Node::removeFromPendingSetupList(this);
}

BPHeightSurface::BPHeightSurface(int32_t columns, int32_t rows, const std::vector<float> &heights, GLKVector2 size,
                                 float sizeZ, GLKVector2 centre, float centreZ, GLKVector2 textureScale)
    : BPHeightSurface() {
    initGrid(columns, rows, size, sizeZ, textureScale);
    // The node is already queued at this point. If the sizes are refused, the lists stay empty and
    // set-up makes no mesh. Written as "greater than 0", the tests also refuse sizes that are not
    // numbers.
    if (size.x > 0.0f && sizeZ > 0.0f && isGridSizeUsable(columns, rows)) {
        CMISC_REPORT_IF(heights.size() != gridPointCount(columns, rows), "the height count does not fit the grid");
        fillFromHeights(heights, centre, centreZ);
    }
}

BPHeightSurface::BPHeightSurface(int32_t columns, int32_t rows, const char *imagePath, GLKVector2 size, float sizeZ,
                                 GLKVector2 imageStart, GLKVector2 imageEnd, GLKVector2 centre, float centreZ,
                                 GLKVector2 textureScale)
    : BPHeightSurface() {
    initGrid(columns, rows, size, sizeZ, textureScale);
    if (size.x > 0.0f && sizeZ > 0.0f && isGridSizeUsable(columns, rows)) {
        const bool exists = imagePath != nullptr && CFileUtil::IsExistFile(imagePath);
        CMISC_REPORT_IF(!exists, "no height image at the path");
        std::vector<float> heights;
        // A missing or unreadable image leaves the lists empty, so the surface exists but has no
        // mesh.
        if (exists && sampleImageHeights(columns, rows, imagePath, imageStart, imageEnd, heights)) {
            fillFromHeights(heights, centre, centreZ);
        }
    }
}

BPHeightSurface::BPHeightSurface(int32_t columns, int32_t rows, const std::vector<GLKVector3> &vertices,
                                 const std::vector<GLKVector3> &normals, GLKVector2 size, float sizeZ,
                                 GLKVector2 textureScale)
    : BPHeightSurface() {
    initGrid(columns, rows, size, sizeZ, textureScale);
    if (!isGridSizeUsable(columns, rows)) {
        return;
    }
    // Vertices and normals are taken as given, without scaling or centring, so the two counts are
    // what has to match the grid. Extra or missing points would shift the row-by-row indexing.
    const size_t expected = gridPointCount(columns, rows);
    const bool verticesFit = vertices.size() == expected;
    const bool normalsFit = normals.size() == expected;
    CMISC_REPORT_IF(!verticesFit, "the vertex count does not fit the grid");
    CMISC_REPORT_IF(!normalsFit, "the normal count does not fit the grid");
    // Lists that do not fit the grid leave the surface empty.
    if (verticesFit && normalsFit) {
        createUniqueName(_height_mesh_name);
        _vertices = vertices;
        _normals = normals;
    }
}

// Must run before fillFromHeights, which reads the counts and sizes stored here. The vertical
// scale goes into _size.y and the depth into _size.z.
void BPHeightSurface::initGrid(int32_t columns, int32_t rows, GLKVector2 size, float sizeZ, GLKVector2 textureScale) {
    GLES2Node::addToPendingSetupList(this);
    _column_count = columns;
    _row_count = rows;
    _size = GLKVector3Make(size.x, size.y, sizeZ);
    _texture_scale = textureScale;
}

// Builds into local lists and moves them in on success, so a failed build leaves the members as
// they were. The centre is not stored apart; it survives in the vertex positions.
void BPHeightSurface::fillFromHeights(const std::vector<float> &heights, GLKVector2 centre, float centreZ) {
    std::vector<GLKVector3> vertices, normals;
    const bool built = buildGridVertices(_column_count, _row_count, heights, vertices, normals,
                                         GLKVector2Make(_size.x, _size.y), _size.z, centre, centreZ);
    CMISC_REPORT_IF(!built, "the grid could not be built from the heights");
    if (built) {
        createUniqueName(_height_mesh_name);
        _vertices = std::move(vertices);
        _normals = std::move(normals);
    }
}

BPHeightSurface::~BPHeightSurface() {
    // The debug buffers are named after the vertex buffer, so they have to go before that name is
    // cleared below. The height mesh follows, found through its own separate name.
    releaseDebugVectors(0);
    releaseDebugVectors(1);
    if (getVertexBufferName() != nullptr) {
        GLES2Node::releaseVertexBuffer();
        assignVertexBufferName(std::string());
    }
    releaseHeightMesh();
    releaseTriangleArrays();
}

// Guards the loops, allocations and 32-bit casts of the grid code. The arithmetic is 64-bit, so
// the products themselves do not wrap for 32-bit counts. A square grid passes up to 18918 cells a
// side: 18918 * 18918 * 6 = 2147344344 indices fit, while 18919 a side would need 2147571366.
bool BPHeightSurface::isGridSizeUsable(int64_t columns, int64_t rows) {
    if (columns <= 0 || rows <= 0) {
        return false;
    }
    // The bordered grid and the triangle indices stay inside 32-bit counts.
    return (columns + 3) * (rows + 3) <= INT32_MAX && columns * rows * 6 <= INT32_MAX;
}

// ---- grid building ----

void BPHeightSurface::buildBorderedGrid(int32_t columns, int32_t rows,
                                        const std::function<GLKVector3(int32_t, int32_t)> &pointAt,
                                        std::vector<GLKVector3> &vertices, std::vector<GLKVector3> &normals) {
    // Asks pointAt for one extra ring of points around the grid, so that edge vertices get normals
    // from neighbours on both sides, as inner ones do. The ring serves the normals and is not
    // copied to the output. For 2 by 2 cells it makes 5 * 5 = 25 points and returns 9. pointAt
    // must accept indexes from -1 to columns + 1 and rows + 1. An unusable grid leaves both lists
    // empty.
    vertices.clear();
    normals.clear();
    if (!isGridSizeUsable(columns, rows)) {
        return;
    }
    const int32_t outerColumns = columns + 2;
    const int32_t outerRows = rows + 2;
    std::vector<GLKVector3> bordered;
    bordered.reserve(gridPointCount(outerColumns, outerRows));
    for (int32_t r = -1; r <= rows + 1; r++) {
        for (int32_t c = -1; c <= columns + 1; c++) {
            bordered.push_back(pointAt(c, r));
        }
    }
    vertices.reserve(gridPointCount(columns, rows));
    normals.reserve(gridPointCount(columns, rows));
    for (int32_t r = 0; r <= rows; r++) {
        for (int32_t c = 0; c <= columns; c++) {
            // The ring shifts indexes by one in both directions, and a bordered row holds
            // outerColumns + 1 points. With 2 columns that is 5, so grid point (0, 0) is read from
            // 1 * 5 + 1 = 6.
            vertices.push_back(bordered[static_cast<size_t>(r + 1) * static_cast<size_t>(outerColumns + 1) +
                                        static_cast<size_t>(c + 1)]);
            normals.push_back(CGLESMesh::calcMeshVertexNormal(bordered, outerColumns, outerRows, c + 1, r + 1));
        }
    }
}

// Builds positions and normals from one height per grid point, in row order. Both lists are
// cleared first, so a false result leaves them empty. The height count is checked because the
// lambdas below index the list without a check of their own.
bool BPHeightSurface::buildGridVertices(int32_t columns, int32_t rows, const std::vector<float> &heights,
                                        std::vector<GLKVector3> &vertices, std::vector<GLKVector3> &normals,
                                        GLKVector2 size, float sizeZ, GLKVector2 centre, float centreZ) {
    vertices.clear();
    normals.clear();
    if (!isGridSizeUsable(columns, rows) || heights.size() != gridPointCount(columns, rows)) {
        return false;
    }
    // The border continues the edge's slope, so that the surface goes on
    // past its edges as it was going.
    const auto at = [&](int32_t c, int32_t r) {
        return heights[static_cast<size_t>(r) * static_cast<size_t>(columns + 1) + static_cast<size_t>(c)];
    };
    // Extends a row by one point in a straight line: edge heights 3 and 5 give 2 * 3 - 5 = 1
    // before the first. This needs at least one column, which the size check ensures.
    const auto alongRow = [&](int32_t c, int32_t r) {
        if (c < 0) return 2.0f * at(0, r) - at(1, r);
        if (c > columns) return 2.0f * at(columns, r) - at(columns - 1, r);
        return at(c, r);
    };
    // Extends across rows by the same rule, using rows that are already extended, so the ring's
    // corners are defined too. With rows starting 3, 5 and 4, 6, the points before them are 1 and
    // 2, and the corner is 2 * 1 - 2 = 0.
    const auto continued = [&](int32_t c, int32_t r) {
        if (r < 0) return 2.0f * alongRow(c, 0) - alongRow(c, 1);
        if (r > rows) return 2.0f * alongRow(c, rows) - alongRow(c, rows - 1);
        return alongRow(c, r);
    };
    buildBorderedGrid(
        columns, rows,
        [&](int32_t c, int32_t r) {
            return gridPoint(c, r, columns, rows, continued(c, r), size, sizeZ, centre, centreZ);
        },
        vertices, normals);
    return true;
}

// Reads one height per grid point, row by row, as buildGridVertices expects. imageStart and
// imageEnd are fractions of the image's width and height. An empty area is reported but does not
// stop the sampling.
bool BPHeightSurface::sampleImageHeights(int32_t columns, int32_t rows, const char *imagePath, GLKVector2 imageStart,
                                         GLKVector2 imageEnd, std::vector<float> &heights) {
    CMISC_REPORT_IF(!(imageEnd.x > imageStart.x && imageEnd.y > imageStart.y), "the image area to sample is empty");
    heights.clear();
    if (imagePath == nullptr || !isGridSizeUsable(columns, rows)) {
        return false;
    }
    std::unique_ptr<CGLESTexture::CGLESTextureImage> image(
        CGLESTexture::CGLESTextureImage::NewImageWithFile(imagePath, kImageMaxSize));
    CMISC_FAIL_IF_MSG(image == nullptr, "the height image could not be read", false);
    heights.reserve(gridPointCount(columns, rows));
    for (int32_t row = 0; row <= rows; row++) {
        for (int32_t column = 0; column <= columns; column++) {
            heights.push_back(getImageHeight(image.get(), column, row, columns, rows, imageStart, imageEnd));
        }
    }
    return true;
}

// Takes the nearest pixel below the computed position, without blending, and returns the mean of
// its three colour channels; the fourth is ignored. For an image 256 pixels wide, sampled whole
// with 4 columns, columns 0 to 4 read x = 0, 64, 128, 192 and 256. The last is one past the final
// pixel and depends on the clamping in getColor.
float BPHeightSurface::getImageHeight(const CGLESTexture::CGLESTextureImage *image, int32_t column, int32_t row,
                                      int32_t columns, int32_t rows, GLKVector2 imageStart, GLKVector2 imageEnd) {
    if (image == nullptr || columns <= 0 || rows <= 0) {
        return 0.0f;
    }
    const float width = static_cast<float>(image->getWidth());
    const float height = static_cast<float>(image->getHeight());
    const float x0 = std::trunc(imageStart.x * width);
    const float x1 = std::trunc(imageEnd.x * width);
    const float y0 = std::trunc(imageStart.y * height);
    const float y1 = std::trunc(imageEnd.y * height);
    const float px = std::trunc(x0 + static_cast<float>(column) / static_cast<float>(columns) * (x1 - x0));
    const float py = std::trunc(y0 + static_cast<float>(row) / static_cast<float>(rows) * (y1 - y0));
    // Pixel indexes far outside the image (or not numbers) are clamped by the
    // image; keep the conversion to int defined.
    const auto toPixel = [](float v) {
        // The negated comparison is also true for a value that is not a number, so such a value
        // ends up here and not in the cast. Half the int range leaves room for float rounding at
        // the limit.
        if (!(v > static_cast<float>(INT_MIN / 2))) return INT_MIN / 2;
        if (!(v < static_cast<float>(INT_MAX / 2))) return INT_MAX / 2;
        return static_cast<int>(v);
    };
    const GLKVector4 colour = image->getColor(toPixel(px), toPixel(py));
    return (colour.x + colour.y + colour.z) / 3.0f;
}

GLKVector3 BPHeightSurface::getImageVertex(const CGLESTexture::CGLESTextureImage *image, int32_t column, int32_t row,
                                           int32_t columns, int32_t rows, GLKVector2 size, float sizeZ,
                                           GLKVector2 centre, float centreZ, GLKVector2 imageStart,
                                           GLKVector2 imageEnd) {
    const float h = getImageHeight(image, column, row, columns, rows, imageStart, imageEnd);
    return gridPoint(column, row, columns, rows, h, size, sizeZ, centre, centreZ);
}

bool BPHeightSurface::buildGridVerticesFromImageFile(int32_t columns, int32_t rows, const char *imagePath,
                                                     std::vector<GLKVector3> &vertices,
                                                     std::vector<GLKVector3> &normals, GLKVector2 size, float sizeZ,
                                                     GLKVector2 centre, float centreZ, GLKVector2 imageStart,
                                                     GLKVector2 imageEnd) {
    vertices.clear();
    normals.clear();
    if (imagePath == nullptr) {
        return false;
    }
    std::unique_ptr<CGLESTexture::CGLESTextureImage> image(
        CGLESTexture::CGLESTextureImage::NewImageWithFile(imagePath, kImageMaxSize));
    if (image == nullptr) {
        return false;
    }
    return buildGridVerticesFromImage(columns, rows, image.get(), vertices, normals, size, sizeZ, centre, centreZ,
                                      imageStart, imageEnd);
}

// Unlike buildGridVertices, this samples the image for the border ring as well, at column or row
// -1 and one past the last. With the whole of a 256-pixel width and 4 columns, column -1 asks for
// x = -64. Normals at the edge therefore depend on pixels beyond the sampled area where there are
// some.
bool BPHeightSurface::buildGridVerticesFromImage(int32_t columns, int32_t rows,
                                                 const CGLESTexture::CGLESTextureImage *image,
                                                 std::vector<GLKVector3> &vertices, std::vector<GLKVector3> &normals,
                                                 GLKVector2 size, float sizeZ, GLKVector2 centre, float centreZ,
                                                 GLKVector2 imageStart, GLKVector2 imageEnd) {
    vertices.clear();
    normals.clear();
    if (image == nullptr || !isGridSizeUsable(columns, rows)) {
        return false;
    }
    buildBorderedGrid(
        columns, rows,
        [&](int32_t c, int32_t r) {
            return getImageVertex(image, c, r, columns, rows, size, sizeZ, centre, centreZ, imageStart, imageEnd);
        },
        vertices, normals);
    return true;
}

// ---- height mesh ----

void BPHeightSurface::createUniqueName(std::string &out) const {
    // The counter is raised before use, so the first name ends in 1 and a number is not handed out
    // twice.
    char text[64];
    std::snprintf(text, sizeof text, "BPHeightSurface_%ld", static_cast<long>(++surfaceCounter));
    out = text;
}

// Looks the mesh up by name on each call and keeps no pointer to it. A name can exist before its
// mesh does, since the constructors assign one, and a geometry of another type under the name also
// gives null.
CGLESHeightMesh *BPHeightSurface::getHeightMesh() const {
    if (_height_mesh_name.empty()) {
        return nullptr;
    }
    return dynamic_cast<CGLESHeightMesh *>(CGLESGeometry::findNameGeometry(_height_mesh_name));
}

CGLESHeightMesh *BPHeightSurface::createHeightMesh() { return createNamedHeightMesh(_vertices, _normals); }

// Replaces the current mesh and gives the new one a fresh name, so names held from before no
// longer lead to this surface's mesh. With an empty list the old mesh is gone and null is
// returned.
CGLESHeightMesh *BPHeightSurface::createNamedHeightMesh(const std::vector<GLKVector3> &vertices,
                                                        const std::vector<GLKVector3> &normals) {
    releaseHeightMesh();
    createUniqueName(_height_mesh_name);
    if (vertices.empty() || normals.empty()) {
        return nullptr;
    }
    // The mesh registers itself under the name.
    return new CGLESHeightMesh(_height_mesh_name.c_str(), _column_count, _row_count, vertices, normals, _size,
                               _texture_scale, _unique_mesh != 0);
}

// The surface owns its mesh through the registered name, and this is where it is deleted. Pointers
// from getHeightMesh or getInnerMesh must not be used afterwards.
void BPHeightSurface::releaseHeightMesh() {
    CGLESHeightMesh *mesh = getHeightMesh();
    if (mesh != nullptr) {
        delete mesh;
        _height_mesh_name.clear();
    }
}

// Changes the live mesh alone. _vertices and _normals keep their contents, so a later set-up
// builds from those lists again.
bool BPHeightSurface::resetHeightMesh(const std::vector<GLKVector3> &vertices, const std::vector<GLKVector3> &normals) {
    CGLESHeightMesh *mesh = getHeightMesh();
    return mesh != nullptr && mesh->resetMesh(vertices, normals);
}

void BPHeightSurface::restoreVertexBuffer() {
    CGLESHeightMesh *mesh = getHeightMesh();
    if (mesh != nullptr) {
        mesh->restoreVertexBuffer();
    }
}

// Replaces one cell by a finer mesh of count by count cells. Without heights the height mesh is
// asked to make the sub-mesh with an empty list; with heights, exactly (count + 1) * (count + 1)
// values are needed, so a count of 2 takes 9. Counts above 1024 are refused, which also keeps the
// int index arithmetic below in range.
bool BPHeightSurface::subdivideMeshCell(int column, int row, int count, const std::vector<float> *heights) {
    CGLESHeightMesh *heightMesh = getHeightMesh();
    CGLESMesh *mesh = getInnerMesh();
    // A non-null inner mesh implies a non-null heightMesh, so heightMesh needs no test of its own.
    if (mesh == nullptr || count <= 0 || count > 1024) {
        return false;
    }
    if (heights == nullptr) {
        return heightMesh->createSubMesh(column, row, count, std::vector<GLKVector3>());
    }
    GLKVector3 corners[4];
    if (heights->size() != gridPointCount(count, count) || !mesh->getMeshCellVertices(column, row, corners)) {
        return false;
    }
    // The cell's own x-z square, the given heights scaled like the surface.
    std::vector<GLKVector3> positions;
    positions.reserve(heights->size());
    for (int i = 0; i <= count; i++) {
        for (int j = 0; j <= count; j++) {
            const float u = static_cast<float>(j) / static_cast<float>(count);
            const float v = static_cast<float>(i) / static_cast<float>(count);
            // Corner 3 differs from corner 0 along x and corner 1 along z, so j runs along x and i
            // along z. For a count of 2, j = 1 lies halfway, at u = 0.5.
            positions.push_back(GLKVector3Make(corners[0].x + (corners[3].x - corners[0].x) * u,
                                               (*heights)[static_cast<size_t>(i * (count + 1) + j)] * _size.y,
                                               corners[0].z + (corners[1].z - corners[0].z) * v));
        }
    }
    auto *child = new CGLESMesh(count, count, positions, std::vector<GLKVector3>(), mesh);
    // Once accepted, the child belongs to the mesh; a refused one is still ours and has to be
    // deleted.
    if (!heightMesh->addSubMesh(column, row, child)) {
        delete child;
        return false;
    }
    return true;
}

// A false result means the child was not attached, so the caller still has to dispose of it.
bool BPHeightSurface::attachMeshCellChild(int column, int row, CGLESMesh *child) {
    CGLESHeightMesh *mesh = getHeightMesh();
    return mesh != nullptr && child != nullptr && mesh->addSubMesh(column, row, child);
}

// The provider is a member that points back to this surface, so the returned pointer is valid for
// the surface's lifetime and must not be deleted. The cast lets a const surface hand it out.
CGLESHeightProvider *BPHeightSurface::getHeightProvider() const {
    return const_cast<HeightProvider *>(&_height_provider);
}

// ---- queries ----

CGLESMesh *BPHeightSurface::getInnerMesh() const {
    CGLESHeightMesh *heightMesh = getHeightMesh();
    return heightMesh != nullptr ? heightMesh->getMesh() : nullptr;
}

// Works in the surface's local coordinates. Before set-up it quietly returns the point at height
// 0; outside the grid it gives the same point but reports a failure, so test isInsideArea first
// where that can happen.
GLKVector3 BPHeightSurface::getHeightPosition(float x, float z) const {
    CGLESMesh *mesh = getInnerMesh();
    if (mesh == nullptr) {
        return GLKVector3Make(x, 0.0f, z);
    }
    if (isInsideArea(x, z)) {
        return mesh->getHeightPosition(x, z);
    }
    CMISC_FAIL_MSG("the point is outside the surface", GLKVector3Make(x, 0.0f, z));
}

float BPHeightSurface::getVertexHeight(float x, float z) const {
    CGLESMesh *mesh = getInnerMesh();
    return mesh != nullptr ? mesh->getVertexHeight(x, z) : 0.0f;
}

// The height mesh's rectangle is centred on its own origin, while the grid of
// a surface built around another centre lies elsewhere; the grid's own x-z
// extent is the area that has heights.
bool BPHeightSurface::isInsideArea(float x, float z) const {
    CGLESMesh *mesh = getInnerMesh();
    return mesh != nullptr && mesh->isInsideArea(x, z);
}

// A result of 0 can be a real height or mean that there is no mesh yet.
float BPHeightSurface::getMeshVertexHeight(int column, int row) const {
    CGLESMesh *mesh = getInnerMesh();
    return mesh != nullptr ? mesh->getMeshVertexHeight(column, row) : 0.0f;
}

GLKVector3 BPHeightSurface::getMeshVertexPosition(int column, int row) const {
    CGLESMesh *mesh = getInnerMesh();
    return mesh != nullptr ? mesh->getMeshVertexPosition(column, row) : GLKVector3Make(0.0f, 0.0f, 0.0f);
}

GLKVector3 BPHeightSurface::getMeshBoundsMin() const {
    CGLESMesh *mesh = getInnerMesh();
    return mesh != nullptr ? mesh->getBoundsMin() : GLKVector3Make(0.0f, 0.0f, 0.0f);
}

GLKVector3 BPHeightSurface::getMeshBoundsMax() const {
    CGLESMesh *mesh = getInnerMesh();
    return mesh != nullptr ? mesh->getBoundsMax() : GLKVector3Make(0.0f, 0.0f, 0.0f);
}

// Undoes convertLocalToWorld: position, then scale, then rotation. Because the scale is one number
// for all axes, dividing before rotating gives the same result as after. With position (10, 0, 0),
// scale 2 and no rotation, world x 14 becomes local x 2. A scale of 0 has no inverse, so the
// division is left out.
GLKVector3 BPHeightSurface::convertWorldToLocal(GLKVector3 point) const {
    const float scale = getScale();
    GLKVector3 p = GLKVector3Subtract(point, getPosition());
    if (scale != 0.0f) {
        p = GLKVector3DivideScalar(p, scale);
    }
    return GLKQuaternionRotateVector3(GLKQuaternionInvert(getRotation()), p);
}

GLKVector3 BPHeightSurface::convertLocalToWorld(GLKVector3 point) const {
    return GLKVector3Add(getPosition(),
                         GLKQuaternionRotateVector3(getRotation(), GLKVector3MultiplyScalar(point, getScale())));
}

bool BPHeightSurface::isInsideWorldArea(GLKVector3 worldPoint) const {
    const GLKVector3 local = convertWorldToLocal(worldPoint);
    return isInsideArea(local.x, local.z);
}

// The output is zeroed first, so a caller reads 0 for a point outside the area. A null height
// turns the call into a plain inside test.
bool BPHeightSurface::getWorldHeight(float *height, GLKVector3 worldPoint) const {
    if (height != nullptr) {
        *height = 0.0f;
    }
    const GLKVector3 local = convertWorldToLocal(worldPoint);
    const bool inside = isInsideArea(local.x, local.z);
    if (inside && height != nullptr) {
        *height = getVertexHeight(local.x, local.z) * getScale();
    }
    return inside;
}

GLKVector3 BPHeightSurface::getOriginPosition() const {
    GLKVector3 centre, size;
    if (!getBoundingBox(&centre, &size)) {
        return getPosition();
    }
    return GLKVector3Make(centre.x, 0.0f, centre.z);
}

// The corner with the smallest x and z of the vertex buffer's box, set at height 0.
GLKVector3 BPHeightSurface::getOriginCorner() const {
    GLKVector3 centre, size;
    if (!getBoundingBox(&centre, &size)) {
        return getPosition();
    }
    return GLKVector3Make(centre.x - size.x * 0.5f, 0.0f, centre.z - size.z * 0.5f);
}

// Computes everything into local lists first, so each failure returns with the surface unchanged.
bool BPHeightSurface::reloadHeightImage(const char *imagePath, GLKVector2 imageStart, GLKVector2 imageEnd) {
    if (imagePath == nullptr || !CFileUtil::IsExistFile(imagePath)) {
        return false;
    }
    std::vector<float> heights;
    if (!sampleImageHeights(_column_count, _row_count, imagePath, imageStart, imageEnd, heights)) {
        return false;
    }
    // The centre given at construction is folded into the vertices, so its x and z are recovered
    // from the box of the current buffer.
    const GLKVector3 centre = getOriginPosition();
    std::vector<GLKVector3> vertices, normals;
    if (!buildGridVertices(_column_count, _row_count, heights, vertices, normals, GLKVector2Make(_size.x, _size.y),
                           _size.z, GLKVector2Make(centre.x, 0.0f), centre.z)) {
        return false;
    }
    _vertices = std::move(vertices);
    _normals = std::move(normals);
    restoreVertexBuffer();
    // The new lists become a new mesh when set-up runs again, since createHeightMesh deletes the
    // old one and builds from them.
    GLES2Node::addToPendingSetupList(this);
    return true;
}

// ---- set-up ----

void BPHeightSurface::setupOnGLThread() {
    // White replaces the node's colour so that it does not tint the texture.
    if (getNodeTexture() != nullptr) {
        setColor(1.0f, 1.0f, 1.0f, 1.0f);
    }
    // The order matters: the mesh supplies the vertex buffer name, and setupPhysics finds the
    // buffer by that name after the base class has done its set-up.
    CGLESHeightMesh *mesh = createHeightMesh();
    if (mesh != nullptr) {
        setVertexBufferName(mesh->getName());
    }
    BPRigidBody::setupOnGLThread();
    setupPhysics();
}

void BPHeightSurface::setupPhysics() {
    const char *name = getVertexBufferName();
    CGLESVertexBuffer *buffer = name != nullptr ? CGLESVertexBufferManager::FindVertexBuffer(name) : nullptr;
    // Without a vertex buffer there is no shape to collide with, so the surface gets no physics
    // object here.
    if (buffer == nullptr) {
        return;
    }
    BPObject *object = createBPObjectWithVertexBuffer(buffer, 1, 0.0f, 1.0f);
    if (object != nullptr) {
        setBPObject(object);
    }
}

// ---- bounds and ray test ----

bool BPHeightSurface::getBoundingBox(GLKVector3 *centre, GLKVector3 *size) const {
    // Reads the vertex buffer's bounds, in its own coordinates. Either output may be null. Without
    // a buffer both are zeroed and the result is false, which getBoundingSphere relies on when it
    // reads them regardless.
    const GLKVector3 zero = GLKVector3Make(0.0f, 0.0f, 0.0f);
    const char *name = getVertexBufferName();
    CGLESVertexBuffer *buffer = name != nullptr ? CGLESVertexBufferManager::FindVertexBuffer(name) : nullptr;
    if (buffer == nullptr) {
        if (centre != nullptr) *centre = zero;
        if (size != nullptr) *size = zero;
        return false;
    }
    GLKVector3 lo, hi;
    buffer->getBounds(&lo, &hi);
    // The box always reaches down to height 0.
    if (lo.y > 0.0f) {
        lo.y = 0.0f;
    }
    const GLKVector3 s = GLKVector3Subtract(hi, lo);
    if (size != nullptr) *size = s;
    if (centre != nullptr) *centre = GLKVector3Add(lo, GLKVector3MultiplyScalar(s, 0.5f));
    return true;
}

// The radius is half the box's diagonal, so the sphere encloses the box: a size of (2, 3, 6) has
// length 7 and radius 3.5.
bool BPHeightSurface::getBoundingSphere(GLKVector3 *centre, float *radius) const {
    GLKVector3 c, s;
    const bool found = getBoundingBox(&c, &s);
    if (centre != nullptr) *centre = c;
    if (radius != nullptr) *radius = GLKVector3Length(s) * 0.5f;
    return found;
}

bool BPHeightSurface::intersectRay(GLKVector3 *hitPoint, float *distance, GLKVector3 from, GLKVector3 to) {
    // The base class test comes first because what follows visits the whole grid, two triangles a
    // cell: 100 by 100 cells mean 20000 triangles. Its outputs are not wanted, hence the nulls.
    if (!GLES2Node::intersectRay(nullptr, nullptr, from, to)) {
        return false;
    }
    CGLESMesh *mesh = getInnerMesh();
    const GLKVector3 along = GLKVector3Subtract(to, from);
    // Refuses a segment of zero length, which has no direction to normalise.
    if (mesh == nullptr || !(GLKVector3Length(along) > 0.0f)) {
        return false;
    }
    GLKVector3 centre = getPosition();
    float radius = 0.0f;
    getWorldBoundingSphere(&centre, &radius);
    const GLKVector3 direction = GLKVector3Normalize(along);
    const float reach = 2.0f * GLKVector3Distance(from, centre);
    float best = FLT_MAX;
    GLKVector3 bestPoint = from;
    bool hit = false;
    const auto tryTriangle = [&](GLKVector3 a, GLKVector3 b, GLKVector3 e) {
        // For the corner order used below, this normal points down through a flat cell: with a - b
        // = (0, 0, -1) and e - b = (1, 0, -1) the cross product is (0, -1, 0). A positive dot
        // product therefore means that the ray comes from above; hits from underneath are skipped.
        // A triangle with a zero-length side gives no usable normal and fails the test too.
        const GLKVector3 n = GLKVector3CrossProduct(GLKVector3Normalize(GLKVector3Subtract(a, b)),
                                                    GLKVector3Normalize(GLKVector3Subtract(e, b)));
        if (!(GLKVector3DotProduct(n, direction) > 0.0f)) return;
        GLKVector3 point;
        if (!GLES2MathUtil::IntersectSegmentTriangle(from, to, a, b, e, &point, reach)) return;
        const float d = GLKVector3Distance(point, from);
        // Keeps the nearest hit. At equal distance, as on a shared edge, the triangle tested first
        // stays.
        if (d < best) {
            best = d;
            bestPoint = point;
            hit = true;
        }
    };
    for (int32_t row = 0; row < _row_count; row++) {
        for (int32_t column = 0; column < _column_count; column++) {
            GLKVector3 corners[4];
            if (!mesh->getMeshCellVertices(column, row, corners)) continue;
            for (GLKVector3 &corner : corners) {
                // The ray is in world space and the mesh in local space, so the corners are moved
                // to the ray.
                corner = convertLocalToWorld(corner);
            }
            // Splits the cell along the diagonal from corner 1 to corner 3, as buildTriangleArrays
            // does; the two should stay alike.
            tryTriangle(corners[0], corners[1], corners[3]);
            tryTriangle(corners[1], corners[2], corners[3]);
        }
    }
    // On a miss the caller's outputs are left untouched.
    if (hit) {
        if (hitPoint != nullptr) *hitPoint = bestPoint;
        if (distance != nullptr) *distance = best;
    }
    return hit;
}

// ---- drawing ----

void BPHeightSurface::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    GLES2 *gl = GLES2::GetGLThreadInstance(false);
    // The surface is left out of the shadow depth pass, so it casts no shadow through this path.
    if (gl != nullptr && gl->isShadowDepthShaderCurrent()) {
        return;
    }
    GLES2Node::drawGL(renderer, parentMatrix);
}

void BPHeightSurface::drawWireframe(GLES2Renderer *renderer, GLKMatrix4 matrix) {
    if (isVisible()) {
        drawContents(renderer, true, matrix);
    }
}

void BPHeightSurface::drawSelectionBox(GLES2Renderer *renderer, GLKMatrix4 matrix) {
    if (renderer == nullptr || !isVisible() || !isSelected() || !renderer->isEditMode()) {
        return;
    }
    GLES2Shader *program = GLES2ShaderManager::GetShader(GLES2ShaderId::kFillColor);
    GLES2SaveRestoreShader scope(program);
    if (!scope.isValid()) {
        return;
    }
    pushShader(program);
    // Selection shows as the surface's own wireframe in green, drawn with the same flag as
    // drawWireframe, and not as a box.
    program->setFillColor(0.0f, 1.0f, 0.0f, 1.0f);
    drawContents(renderer, true, matrix);
}

// ---- triangle arrays ----

void BPHeightSurface::releaseTriangleArrays() {
    _triangle_vertices.reset();
    _triangle_indices.reset();
    _triangle_vertex_count = 0;
    _triangle_index_count = 0;
}

// Copies the inner mesh into flat vertex and index arrays. It starts by dropping the old arrays,
// so an early return leaves null pointers and zero counts, not stale data.
void BPHeightSurface::buildTriangleArrays() {
    releaseTriangleArrays();
    CGLESMesh *mesh = getInnerMesh();
    if (mesh == nullptr || mesh->getVertexList().empty() || !isGridSizeUsable(_column_count, _row_count)) {
        return;
    }
    const std::vector<GLKVector3> &list = mesh->getVertexList();
    const size_t vertexCount = gridPointCount(_column_count, _row_count);
    const size_t indexCount = static_cast<size_t>(_column_count) * static_cast<size_t>(_row_count) * 6;
    // The indices below are computed from the grid counts, so a list of another length would make
    // them point at wrong or absent vertices.
    if (list.size() != vertexCount) {
        return;
    }
    _triangle_vertices.reset(new (std::nothrow) GLKVector3[vertexCount]);
    _triangle_indices.reset(new (std::nothrow) uint32_t[indexCount]);
    // The allocations return null instead of throwing; if either fails, both are dropped so that
    // the arrays exist together or not at all.
    if (_triangle_vertices == nullptr || _triangle_indices == nullptr) {
        releaseTriangleArrays();
        return;
    }
    std::copy(list.begin(), list.end(), _triangle_vertices.get());
    size_t n = 0;
    const uint32_t stride = static_cast<uint32_t>(_column_count) + 1;
    for (uint32_t j = 1; j <= static_cast<uint32_t>(_row_count); j++) {
        for (uint32_t k = 0; k < static_cast<uint32_t>(_column_count); k++) {
            // Here a and b are the cell's first corners in two neighbouring rows. With 2 columns
            // the stride is 3, and the first cell gives triangles (0, 3, 1) and (1, 3, 4).
            const uint32_t a = k + (j - 1) * stride;
            const uint32_t b = k + j * stride;
            const uint32_t six[6] = {a, b, a + 1, a + 1, b, b + 1};
            std::copy(six, six + 6, _triangle_indices.get() + n);
            n += 6;
        }
    }
    // The counts are set last, once the arrays are filled. The casts fit because isGridSizeUsable
    // bounds both numbers.
    _triangle_vertex_count = static_cast<int32_t>(vertexCount);
    _triangle_index_count = static_cast<int32_t>(indexCount);
}

// ---- debug vectors ----

bool BPHeightSurface::getDebugVectorName(int kind, std::string &out) const {
    // Kind 0 is the height lines and kind 1 the normals; other kinds, or a surface without a
    // vertex buffer name, give false and leave out unchanged. The name follows the vertex
    // buffer's, so it changes when that does.
    const std::string &name = getVertexBufferNameString();
    if (name.empty() || (kind != 0 && kind != 1)) {
        return false;
    }
    out = name + (kind == 0 ? "_debug_height_vec" : "_debug_normal_vec");
    return true;
}

CGLESVertexBuffer *BPHeightSurface::findDebugVectorBuffer(int kind) const {
    std::string name;
    return getDebugVectorName(kind, name) ? CGLESVertexBufferManager::FindVertexBuffer(name) : nullptr;
}

// Builds the line buffer once; when one of that name exists, nothing is done, so it keeps the
// shape the mesh had at that time. releaseDebugVectors has to run before it can be rebuilt.
void BPHeightSurface::setupDebugVectors(int kind) {
    std::string name;
    if (!getDebugVectorName(kind, name) || CGLESVertexBufferManager::FindVertexBuffer(name) != nullptr) {
        return;
    }
    CGLESMesh *mesh = getInnerMesh();
    if (mesh == nullptr) {
        return;
    }
    CGLESVertexBuffer *buffer =
        CGLESVertexBufferManager::CreateVertexBuffer(name, CGLESVertexBuffer::FORMAT_CODE, false, false);
    if (buffer == nullptr) {
        return;
    }
    if (buffer->beginNamedRange("debug_line", GL_LINES)) {
        const std::vector<GLKVector3> &points = mesh->getVertexList();
        const std::vector<GLKVector3> &normals = mesh->getNormalList();
        const size_t expected = gridPointCount(_column_count, _row_count);
        if (points.size() == expected && normals.size() == expected) {
            for (size_t i = 0; i < expected; i++) {
                const GLKVector3 p = points[i];
                buffer->addVertex(p);
                // Kind 1 draws from the vertex to the vertex plus its normal, kind 0 straight down
                // or up to height 0. A vertex (1, 2, 3) with normal (0, 1, 0) gives a line to (1,
                // 3, 3) or to (1, 0, 3).
                buffer->addVertex(kind == 1 ? GLKVector3Add(p, normals[i]) : GLKVector3Make(p.x, 0.0f, p.z));
            }
        }
        buffer->endNamedRange();
    }
    CGLESVertexBufferManager::SetupVertexBuffer(name);
}

void BPHeightSurface::drawDebugVectors(int kind, GLKMatrix4 parentMatrix) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || gl->isShadowDepthShaderCurrent()) {
        return;
    }
    CGLESVertexBuffer *buffer = findDebugVectorBuffer(kind);
    // The buffer is made on the first draw that needs it, then looked up again, because set-up can
    // fail and leave none.
    if (buffer == nullptr) {
        setupDebugVectors(kind);
        buffer = findDebugVectorBuffer(kind);
    }
    if (buffer == nullptr || !buffer->hasVBONames()) {
        return;
    }
    gl->pushMatrix();
    gl->multMatrix(GLKMatrix4Multiply(parentMatrix, getModelMatrix(true)));
    // The lighting state is remembered so that the caller gets it back; the line width is instead
    // set to 1, GL's default.
    const bool lighting = gl->glIsEnabled(GL_LIGHTING);
    gl->glDisable(GL_LIGHTING);
    glLineWidth(4.0f);
    gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    buffer->drawRange("debug_line");
    glLineWidth(1.0f);
    if (lighting) {
        gl->glEnable(GL_LIGHTING);
    }
    gl->popMatrix();
}

// Does nothing for a buffer that was not made. It needs the vertex buffer name, so call it before
// that name is cleared or replaced.
void BPHeightSurface::releaseDebugVectors(int kind) {
    std::string name;
    if (getDebugVectorName(kind, name) && CGLESVertexBufferManager::FindVertexBuffer(name) != nullptr) {
        CGLESVertexBufferManager::ReleaseVertexBuffer(name);
    }
}
