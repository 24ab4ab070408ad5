/*
 * Resamples overlapping source surfaces into one regular grid and cuts that grid into cells that
 * height queries look up by position. setupCells drives the work: it collects the sources, clears
 * the old cells, measures the sources' union box, derives the cell counts, samples one grid over
 * the whole area, then cuts, registers and attaches the cells. Lookups turn a position into a
 * column and row through _bounds_min and _cell_size, then find the cell in _cells by a name made
 * from those two numbers. The bounds, the counts and the map must therefore describe the same cut.
 */
#include "physics/BPHeightSurfaceGroup.h"

#include "physics/BPHeightSurface.h"

#include "core/CMisc.h"
#include "core/GLES2.h"
#include "scene/GLES2World.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace {

// Part of the map key. registerCell and getCell must build names from the same prefix, or lookups
// find nothing.
constexpr const char *kSurfaceCellPrefix = "BPHeightSurfaceGroup_cell";

// The inverted start lets the first real box replace both corners. As group bounds it also makes
// getCellAtPosition reject finite positions until setupCells sets real ones.
GLKVector3 startMin() { return GLKVector3Make(FLT_MAX, FLT_MAX, FLT_MAX); }
GLKVector3 startMax() { return GLKVector3Make(-FLT_MAX, -FLT_MAX, -FLT_MAX); }

// A row of n cells has n + 1 points, so 2 x 3 cells need 3 * 4 = 12. The product is formed in 64
// bits to keep large grids from overflowing.
size_t pointCount(int64_t columns, int64_t rows) { return static_cast<size_t>((columns + 1) * (rows + 1)); }

} // namespace

float BPHeightSurfaceGroup::HeightProvider::getHeight(float x, float z) const {
    return _group != nullptr ? _group->getVertexHeightAt(x, z) : 0.0f;
}

BPHeightSurfaceGroup::BPHeightSurfaceGroup(int32_t cellResolution, GLKVector2 cellSize, float cellSizeZ,
                                           GLKVector2 textureScale)
    : BPNodeGroup(GLKVector3Make(0.0f, 0.0f, 0.0f), GLKQuaternionIdentity, 1.0f), _height_provider(this),
      _cell_size(GLKVector3Make(cellSize.x, cellSize.y, cellSizeZ)), _cell_resolution(cellResolution),
      _texture_scale(textureScale), _bounds_min(startMin()), _bounds_max(startMax()) {}

// The map holds plain pointers, so clearing it deletes no cell.
BPHeightSurfaceGroup::~BPHeightSurfaceGroup() { clearCellMap(); }

// Column 2, row 5 gives "BPHeightSurfaceGroup_cell_2_5" with the cell prefix. Text beyond 95
// characters is cut, so a very long prefix could make different cells share a name.
std::string BPHeightSurfaceGroup::makeCellName(const char *prefix, int32_t column, int32_t row) {
    char text[96];
    std::snprintf(text, sizeof text, "%s_%d_%d", prefix, column, row);
    return text;
}

void BPHeightSurfaceGroup::setupOnGLThread() { BPNodeGroup::setupOnGLThread(); }

// Goes straight to GLES2Node, bypassing any drawing BPNodeGroup adds.
void BPHeightSurfaceGroup::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    GLES2Node::drawGL(renderer, parentMatrix);
}

// The provider is a member of the group, so the pointer must not be used after the group is gone.
CGLESHeightProvider *BPHeightSurfaceGroup::getHeightProvider() const {
    return const_cast<HeightProvider *>(&_height_provider);
}

void BPHeightSurfaceGroup::requestSetup() { GLES2Node::addToPendingSetupList(this); }

void BPHeightSurfaceGroup::getCellCount(int32_t *columns, int32_t *rows) const {
    if (columns != nullptr) *columns = _cell_columns;
    if (rows != nullptr) *rows = _cell_rows;
}

BPHeightSurface *BPHeightSurfaceGroup::getCell(int32_t column, int32_t row) const {
    auto it = _cells.find(makeCellName(kSurfaceCellPrefix, column, row));
    return it != _cells.end() ? it->second : nullptr;
}

// With _bounds_min.x = -200 and cells 100 wide, x = -50 gives 150 / 100, truncated to column 1.
// The bounds test includes the far edge, but a position exactly there divides to one past the last
// column, so no cell is found. NaN fails the comparisons and also gives null.
BPHeightSurface *BPHeightSurfaceGroup::getCellAtPosition(float x, float z) const {
    if (_cells.empty() || !(_bounds_min.x <= x && x <= _bounds_max.x && _bounds_min.z <= z && z <= _bounds_max.z)) {
        return nullptr;
    }
    const double column = std::trunc((static_cast<double>(x) - _bounds_min.x) / _cell_size.x);
    const double row = std::trunc((static_cast<double>(z) - _bounds_min.z) / _cell_size.z);
    // Checked before the cast because converting an out-of-range double to int32_t is undefined.
    // The infinity or NaN from a zero cell size is stopped here too.
    if (!(column >= 0.0 && column < INT32_MAX && row >= 0.0 && row < INT32_MAX)) {
        return nullptr;
    }
    return getCell(static_cast<int32_t>(column), static_cast<int32_t>(row));
}

// A result of 0 may mean a real height or no cell; call getCellAtPosition to tell them apart.
float BPHeightSurfaceGroup::getVertexHeightAt(float x, float z) const {
    BPHeightSurface *cell = getCellAtPosition(x, z);
    return cell != nullptr ? cell->getVertexHeight(x, z) : 0.0f;
}

// The counts become the highest index plus one, not the number of cells: registering only column 4
// makes the column count 5. On false the cell is not stored and stays the caller's to delete.
bool BPHeightSurfaceGroup::registerCell(int32_t column, int32_t row, BPHeightSurface *cell) {
    if (cell == nullptr) {
        return false;
    }
    const std::string name = makeCellName(kSurfaceCellPrefix, column, row);
    CMISC_FAIL_IF_MSG(_cells.find(name) != _cells.end(), "the group already has this cell", false);
    _cells[name] = cell;
    if (column + 1 > _cell_columns) _cell_columns = column + 1;
    if (row + 1 > _cell_rows) _cell_rows = row + 1;
    return true;
}

void BPHeightSurfaceGroup::clearCellMap() {
    _cells.clear();
    _cell_columns = 0;
    _cell_rows = 0;
}

// The map is emptied before the children are removed, so no entry outlives the child it points to.
void BPHeightSurfaceGroup::clearCells() {
    _bounds_min = startMin();
    _bounds_max = startMax();
    _extent = GLKVector3Make(0.0f, 0.0f, 0.0f);
    clearCellMap();
    removeAllChildren();
}

// Turns boxes into corners and back: centre 10, size 4 spans 8..12 and centre 20, size 10 spans
// 15..25, so the union has centre 16.5 and size 17. Null surfaces and those without a box are
// skipped. Without the any flag, an empty union would subtract the inverted start values and
// overflow.
void BPHeightSurfaceGroup::calcCellsBoundingBox(const std::vector<BPHeightSurface *> &surfaces, GLKVector3 *centre,
                                                GLKVector3 *size) const {
    GLKVector3 lo = startMin();
    GLKVector3 hi = startMax();
    bool any = false;
    for (BPHeightSurface *surface : surfaces) {
        GLKVector3 c, s;
        if (surface == nullptr || !surface->getWorldBoundingBox(&c, &s)) continue;
        lo = GLKVector3Minimum(lo, GLKVector3Subtract(c, GLKVector3MultiplyScalar(s, 0.5f)));
        hi = GLKVector3Maximum(hi, GLKVector3Add(c, GLKVector3MultiplyScalar(s, 0.5f)));
        any = true;
    }
    const GLKVector3 zero = GLKVector3Make(0.0f, 0.0f, 0.0f);
    const GLKVector3 extent = any ? GLKVector3Subtract(hi, lo) : zero;
    if (centre != nullptr) *centre = any ? GLKVector3Add(lo, GLKVector3MultiplyScalar(extent, 0.5f)) : zero;
    if (size != nullptr) *size = extent;
}

// Starting best at 0 sets the floor: heights -3 and 5 give 5, while -3 alone gives 0 and still
// returns true because the point is covered.
bool BPHeightSurfaceGroup::getMaxHeightAt(const std::vector<BPHeightSurface *> &surfaces, float *height, float x,
                                          float z) const {
    float best = 0.0f;
    bool covered = false;
    for (BPHeightSurface *surface : surfaces) {
        float h = 0.0f;
        if (surface != nullptr && surface->getWorldHeight(&h, GLKVector3Make(x, 0.0f, z))) {
            covered = true;
            if (h > best) best = h;
        }
    }
    if (height != nullptr) *height = best;
    return covered;
}

bool BPHeightSurfaceGroup::buildGroupGridVertices(int32_t columns, int32_t rows,
                                                  const std::vector<BPHeightSurface *> &sources,
                                                  std::vector<GLKVector3> &vertices, std::vector<GLKVector3> &normals,
                                                  GLKVector2 origin, float originZ, float stepX, float stepZ) const {
    vertices.clear();
    normals.clear();
    if (sources.empty() || !BPHeightSurface::isGridSizeUsable(columns, rows)) {
        return false;
    }
    const GLKVector3 node = getPosition();
    // The callback also runs for points one step outside the grid, so the sources are sampled
    // there for the edge normals. Uncovered points get height 0. Each point asks every source, so
    // the cost grows with points times sources.
    BPHeightSurface::buildBorderedGrid(
        columns, rows,
        [&](int32_t c, int32_t r) {
            const float x = origin.x + static_cast<float>(c) * stepX;
            const float z = originZ + static_cast<float>(r) * stepZ;
            float h = 0.0f;
            getMaxHeightAt(sources, &h, x, z);
            CMISC_REPORT_IF(std::isnan(h), "a grid height came out NaN");
            // The sources are sampled at the unshifted x and z; the group's position is added only
            // to the resulting point.
            return GLKVector3Add(GLKVector3Make(x, h, z), node);
        },
        vertices, normals);
    return true;
}

// Serves vertices and normals alike. Neighbouring cells both copy their shared border: at
// resolution 4, cell column 0 takes grid columns 0..4 and column 1 takes 4..8, so edges and their
// normals match. With 3 cell columns a grid row has 13 points, and cell (1, 1) starts at index 4 *
// 13 + 4 = 56.
bool BPHeightSurfaceGroup::getCellHeightData(int32_t column, int32_t row, const std::vector<GLKVector3> &grid,
                                             std::vector<GLKVector3> &out) const {
    out.clear();
    const int64_t resolution = _cell_resolution;
    const int64_t gridColumns = resolution * _cell_columns;
    const bool cellFits = column >= 0 && column < _cell_columns && row >= 0 && row < _cell_rows && resolution > 0;
    // Depends on _cell_columns and _cell_rows already holding the new counts. An exact size match
    // keeps the index computed in the loops within the grid.
    const bool gridFits = grid.size() == pointCount(gridColumns, resolution * _cell_rows);
    CMISC_FAIL_IF_MSG(!cellFits, "the cell is outside the group", false);
    CMISC_FAIL_IF_MSG(!gridFits, "the grid does not fit the group's cells", false);
    out.reserve(pointCount(resolution, resolution));
    for (int64_t r = row * resolution; r <= row * resolution + resolution; r++) {
        for (int64_t c = column * resolution; c <= column * resolution + resolution; c++) {
            out.push_back(grid[static_cast<size_t>(r * (gridColumns + 1) + c)]);
        }
    }
    CMISC_REPORT_IF(out.size() != pointCount(resolution, resolution), "the cut cell has the wrong point count");
    return true;
}

// The caller owns the returned cell until it is added as a child. An override may use the column
// and row, and may return null to leave a gap.
BPHeightSurface *BPHeightSurfaceGroup::createCell(int32_t, int32_t, const std::vector<GLKVector3> &vertices,
                                                  const std::vector<GLKVector3> &normals) {
    return new BPHeightSurface(_cell_resolution, _cell_resolution, vertices, normals,
                               GLKVector2Make(_cell_size.x, _cell_size.y), _cell_size.z, _texture_scale);
}

void BPHeightSurfaceGroup::setupCells() {
    GLES2 *gl = GLES2::getInstance();
    if (gl == nullptr || !gl->isInitialized() || !gl->checkGLThread(__FILE__, __LINE__, true)) {
        return;
    }
    std::vector<BPHeightSurface *> sources;
    // Collected before clearCells, so a failure here keeps the old cells. The early returns
    // further down leave the group empty.
    if (!collectSourceSurfaces(sources)) {
        return;
    }
    clearCells();
    if (!(_cell_size.x > 0.0f && _cell_size.z > 0.0f && _cell_resolution > 0)) {
        return;
    }
    GLKVector3 centre, size;
    calcCellsBoundingBox(sources, &centre, &size);
    // Adds a margin of 50 units in total per axis. The test below rejects a zero height span,
    // which is what flat sources or sources without boxes give.
    float sx = size.x + 50.0f;
    float sz = size.z + 50.0f;
    if (!(sx > 0.0f && sz > 0.0f && size.y > 0.0f)) {
        return;
    }
    sx += _cell_size.x * 0.5f;
    sz += _cell_size.z * 0.5f;
    // The result is a 2D vector, so corner.y holds a z coordinate.
    const GLKVector2 corner =
        GLES2World::convertPositionToNodeSectionOrigin(centre.x - sx * 0.5f, centre.z - sz * 0.5f);
    // A cell extent below 1 has no whole units to divide by: no cells.
    const double unitX = std::trunc(static_cast<double>(_cell_size.x));
    const double unitZ = std::trunc(static_cast<double>(_cell_size.z));
    if (!(unitX >= 1.0 && unitZ >= 1.0)) {
        return;
    }
    // Rounds up to whole cells: with cells 100 wide, sx = 300 gives trunc(399) / 100, so 3
    // columns, and 301 gives 4. A fraction of a unit is dropped, so 300.5 still gives 3.
    const double columns = std::floor(std::trunc(static_cast<double>(sx) + (_cell_size.x - 1.0)) / unitX);
    const double rows = std::floor(std::trunc(static_cast<double>(sz) + (_cell_size.z - 1.0)) / unitZ);
    const double gridColumns = columns * _cell_resolution;
    const double gridRows = rows * _cell_resolution;
    // Tested as doubles first, so the int32_t casts and the count times resolution products below
    // cannot overflow.
    if (!(gridColumns < INT32_MAX && gridRows < INT32_MAX) ||
        !BPHeightSurface::isGridSizeUsable(static_cast<int64_t>(gridColumns), static_cast<int64_t>(gridRows))) {
        return;
    }
    const int32_t cellColumns = static_cast<int32_t>(columns);
    const int32_t cellRows = static_cast<int32_t>(rows);
    // Uses whole cells rather than the sources' size, so the bounds end on a cell edge; only the
    // height span comes from the sources.
    _extent = GLKVector3Make(static_cast<float>(cellColumns) * _cell_size.x, size.y,
                             static_cast<float>(cellRows) * _cell_size.z);
    _bounds_min = GLKVector3Make(corner.x, centre.y - size.y * 0.5f, corner.y);
    _bounds_max = GLKVector3Add(_bounds_min, _extent);

    std::vector<GLKVector3> vertices, normals;
    const bool built = buildGroupGridVertices(cellColumns * _cell_resolution, cellRows * _cell_resolution, sources,
                                              vertices, normals, GLKVector2Make(_bounds_min.x, _bounds_min.y),
                                              _bounds_min.z, _cell_size.x / static_cast<float>(_cell_resolution),
                                              _cell_size.z / static_cast<float>(_cell_resolution));
    CMISC_FAIL_IF_MSG(!built, "the group's grid could not be built");
    CMISC_REPORT_IF(vertices.size() != normals.size(), "the grid has not one normal per vertex");
    CMISC_REPORT_IF(vertices.size() != pointCount(static_cast<int64_t>(_cell_resolution) * cellColumns,
                                                  static_cast<int64_t>(_cell_resolution) * cellRows),
                    "the grid has the wrong point count");
    // The counts the cut is read with; registration raises them again.
    _cell_columns = cellColumns;
    _cell_rows = cellRows;
    std::vector<GLKVector3> cellVertices, cellNormals;
    for (int32_t row = 0; row < cellRows; row++) {
        for (int32_t column = 0; column < cellColumns; column++) {
            if (!getCellHeightData(column, row, vertices, cellVertices) ||
                !getCellHeightData(column, row, normals, cellNormals)) {
                continue;
            }
            BPHeightSurface *cell = createCell(column, row, cellVertices, cellNormals);
            if (cell != nullptr && registerCell(column, row, cell)) {
                // The cell joins the children only once registered. A refused cell has no other
                // holder and is deleted.
                addChild(cell);
            } else {
                delete cell;
            }
        }
    }
}

// Without such a cell it returns false and leaves both outputs unwritten.
bool BPHeightSurfaceGroup::getCellWorldBounds(int32_t column, int32_t row, GLKVector3 *centre, GLKVector3 *size) const {
    BPHeightSurface *cell = _cells.empty() ? nullptr : getCell(column, row);
    return cell != nullptr && cell->getWorldBounds(centre, size);
}

bool BPHeightSurfaceGroup::getCellWorldBoundingSphere(int32_t column, int32_t row, GLKVector3 *centre,
                                                      float *radius) const {
    BPHeightSurface *cell = _cells.empty() ? nullptr : getCell(column, row);
    return cell != nullptr && cell->getWorldBoundingSphere(centre, radius);
}

// Before a successful setupCells the minimum is above the maximum, so check the order before
// computing a size.
void BPHeightSurfaceGroup::getGroupBounds(GLKVector3 *min, GLKVector3 *max) const {
    if (min != nullptr) *min = _bounds_min;
    if (max != nullptr) *max = _bounds_max;
}
