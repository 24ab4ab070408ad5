/*
 * Cuts one height image into a grid of height-surface child nodes and draws them under a shared
 * texture set. addHeightSurface fixes the cut, builds each cell's vertices from the rectangle
 * getCellGeometry works out, adds the cell as a child and records it under a name made of its
 * column and row. The bounds gathered afterwards turn a world position into a cell for the height
 * queries. rebuildCellsFromImage goes through the same geometry and the kept image again, so it
 * depends on an earlier cut. The destructor empties the cell map without deleting the cells it
 * points to.
 */
#include "physics/BPTerrainGroup.h"

#include "physics/BPHeightSurface.h"
#include "physics/BPHeightSurfaceGroup.h"

#include "core/CMisc.h"
#include "core/GLES2.h"
#include "geometry/CGLESHeightMesh.h"
#include "geometry/CGLESMesh.h"
#include "scene/GLES2NodeShader.h"
#include "scene/GLES2NodeTexture.h"

#include <cfloat>
#include <cmath>

namespace {

// registerCell and getCell must both build names from this prefix, or registered cells are not
// found.
constexpr const char *kTerrainCellPrefix = "BPTerrainGroup_cell";

} // namespace

// The two zero boundaries are fillers: the constructor reads them only in height-boundary mode.
BPTerrainGroup *BPTerrainGroup::CreateWithTextureMatrix(int32_t cellResolution,
                                                        const std::vector<std::string> &textureNames,
                                                        GLKVector2 position, float positionZ, GLKVector2 cellSize,
                                                        GLKVector2 textureScale, GLKVector2 matrixScale) {
    return new BPTerrainGroup(cellResolution, textureNames, kModeTextureMatrix, GLES2ShaderId::kMultiTextureRGB,
                              position, positionZ, cellSize, textureScale, matrixScale, GLKVector2Make(0.0f, 0.0f),
                              GLKVector2Make(0.0f, 0.0f));
}

// The matrix scale of 1 is a filler: the constructor reads it only in texture-matrix mode, so the
// group's matrix stays the identity.
BPTerrainGroup *BPTerrainGroup::CreateWithHeightBoundary(int32_t cellResolution,
                                                         const std::vector<std::string> &textureNames,
                                                         GLKVector2 position, float positionZ, GLKVector2 cellSize,
                                                         GLKVector2 boundaryLow, GLKVector2 boundaryHigh,
                                                         GLKVector2 textureScale) {
    return new BPTerrainGroup(cellResolution, textureNames, kModeHeightBoundary, GLES2ShaderId::kMultiTextureRGB,
                              position, positionZ, cellSize, textureScale, GLKVector2Make(1.0f, 1.0f), boundaryLow,
                              boundaryHigh);
}

// Creates no cells. The bounds start inverted, minimum above maximum, so that the first measured
// cell replaces both and position lookups find nothing until then. A mode other than the two
// handled here keeps the identity matrix and zero boundaries.
BPTerrainGroup::BPTerrainGroup(int32_t cellResolution, const std::vector<std::string> &textureNames, int32_t mode,
                               GLES2ShaderId shaderId, GLKVector2 position, float positionZ, GLKVector2 cellSize,
                               GLKVector2 textureScale, GLKVector2 matrixScale, GLKVector2 boundaryLow,
                               GLKVector2 boundaryHigh)
    : BPNodeGroup(GLKVector3Make(position.x, position.y, positionZ), GLKQuaternionIdentity, 1.0f), _cell_size(cellSize),
      _cell_resolution(cellResolution), _texture_scale(textureScale), _texture_names(textureNames), _texture_mode(mode),
      _bounds_min(GLKVector3Make(FLT_MAX, FLT_MAX, FLT_MAX)), _bounds_max(GLKVector3Make(-FLT_MAX, -FLT_MAX, -FLT_MAX)),
      _shader_id(shaderId) {
    if (mode == kModeTextureMatrix) {
        // Scales and then shifts, with the shift in elements 12 and 13 of the column-major matrix.
        // For a matrix scale of 2 and a cell size of 100 the factor is 0.02 and the shift -1, so 0
        // maps to -1, 50 to 0 and 100 to 1.
        _texture_matrix.m[0] = matrixScale.x / cellSize.x;
        _texture_matrix.m[5] = matrixScale.y / cellSize.y;
        _texture_matrix.m[12] = -matrixScale.x * 0.5f;
        _texture_matrix.m[13] = -matrixScale.y * 0.5f;
    } else if (mode == kModeHeightBoundary) {
        _height_boundary[0] = boundaryLow.x;
        _height_boundary[1] = boundaryLow.y;
        _height_boundary[2] = boundaryHigh.x;
        _height_boundary[3] = boundaryHigh.y;
    }
    // One composite of the names serves every layer; binding the same names
    // again as the second list would make the same composite twice over.
    setNodeTexture(new GLES2NodeTexture(textureNames, std::vector<std::string>(), mode));
    setShader(new GLES2NodeShader(shaderId));
}

BPTerrainGroup::~BPTerrainGroup() {
    _image.reset();
    _image_path.clear();
    _cells.clear();
}

// Sets the shared GL values around the base class's draw, so they hold while this group is drawn
// and do not carry over to nodes drawn later. Without a GL instance for this thread nothing is
// drawn.
void BPTerrainGroup::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) {
        return;
    }
    if (_texture_mode == kModeHeightBoundary) {
        float saved[4];
        // The previous four values are read first and put back after the draw, so a group drawn
        // inside another one in this mode leaves the outer values intact.
        gl->getMultiTextureHeightBoundary(saved);
        gl->setMultiTextureHeightBoundary(_height_boundary[0], _height_boundary[1], _height_boundary[2],
                                          _height_boundary[3]);
        GLES2Node::drawGL(renderer, parentMatrix);
        gl->setMultiTextureHeightBoundary(saved[0], saved[1], saved[2], saved[3]);
    } else if (_texture_mode == kModeTextureMatrix) {
        gl->setTextureRGBPositionMatrix(_texture_matrix);
        GLES2Node::drawGL(renderer, parentMatrix);
        // Unlike the height boundaries, the matrix is reset and not restored, so one set before
        // this draw does not survive it.
        gl->resetTextureRGBPositionMatrix();
    } else {
        GLES2Node::drawGL(renderer, parentMatrix);
    }
}

// Works out a cell's place from the terrain's left and top edges, which already include the
// group's own position. A 250 wide terrain centred on x = 0 has its left edge at -125; with 100
// wide cells, column 1 starts at -25 and has its centre at 25.
BPTerrainGroup::CellGeometry BPTerrainGroup::getCellGeometry(int32_t column, int32_t row) const {
    const GLKVector3 node = getPosition();
    const float left = node.x + _terrain_center.x - _terrain_size.x * 0.5f;
    const float top = node.z + _terrain_center_z - _terrain_depth * 0.5f;
    const float right = left + _terrain_size.x;
    const float bottom = top + _terrain_depth;
    const float cellLeft = left + static_cast<float>(column) * _cell_extent.x;
    const float cellTop = top + static_cast<float>(row) * _cell_extent.z;
    // The cut rounds the cell count down, so cells of the grid fit inside the terrain and this
    // limit matters only for float rounding at the far edge.
    const float w = std::fmin(_cell_extent.x, right - cellLeft);
    const float d = std::fmin(_cell_extent.z, bottom - cellTop);
    CellGeometry g;
    g.centre = GLKVector2Make(cellLeft + w * 0.5f, node.y + _terrain_center.y);
    g.centreZ = cellTop + d * 0.5f;
    // The image rectangle is given as fractions of the whole terrain. With a 400 wide terrain and
    // 100 wide cells, column 1 covers 0.25 to 0.5, and column 2 starts at the same 0.5, so
    // neighbours share their edge in the image.
    g.imageStart = GLKVector2Make((cellLeft - left) / _terrain_size.x, (cellTop - top) / _terrain_depth);
    g.imageEnd = GLKVector2Make((cellLeft + _cell_extent.x - left) / _terrain_size.x,
                                (cellTop + _cell_extent.z - top) / _terrain_depth);
    g.textureScale = _texture_scale;
    // The extent differs from the configured size when one cell spans the whole side. A configured
    // size of 100 stretched to 150 turns a texture scale of 3 into 2.
    if (_cell_size.x != _cell_extent.x) g.textureScale.x *= _cell_size.x / _cell_extent.x;
    if (_cell_size.y != _cell_extent.z) g.textureScale.y *= _cell_size.y / _cell_extent.z;
    return g;
}

// Works only while the group has no children. The terrain's place and size and the cell extent
// must be stored before the loop, because getCellGeometry reads them from the fields.
bool BPTerrainGroup::addHeightSurface(const char *imagePath, GLKVector2 centre, float centreZ, GLKVector2 size,
                                      float sizeZ) {
    const double start = CMisc::GetMediaTime();
    // Every return goes through this, so the elapsed time is traced for failures as well.
    const auto finish = [start](bool result) {
        CMisc::Trace("==BPTerrainGroup::addHeightSurface clock time=%f\n", CMisc::GetMediaTime() - start);
        return result;
    };
    if (imagePath == nullptr) {
        return finish(false);
    }
    _image_path = imagePath;
    _terrain_center = centre;
    _terrain_center_z = centreZ;
    _terrain_size = size;
    _terrain_depth = sizeZ;
    _image.reset();
    // Loaded at its own size (a power of two at most the image's).
    _image.reset(CGLESTexture::CGLESTextureImage::NewImageWithFile(imagePath, 0));
    // The size tests are written as negated comparisons so that NaN is refused along with zero and
    // negative values. The cell sizes are divisors below.
    if (_image == nullptr || !getChildren().empty() || !(size.x > 0.0f && sizeZ > 0.0f) ||
        !(_cell_size.x > 0.0f && _cell_size.y > 0.0f) ||
        !BPHeightSurface::isGridSizeUsable(_cell_resolution, _cell_resolution)) {
        return finish(false);
    }
    const double columnsCut = std::trunc(static_cast<double>(size.x) / _cell_size.x);
    const double rowsCut = std::trunc(static_cast<double>(sizeZ) / _cell_size.y);
    // Tested while still a double: converting an infinite or huge value to int32_t would be
    // undefined. At most 4095 cells are allowed along a side.
    if (!(columnsCut < 4096.0 && rowsCut < 4096.0)) {
        return finish(false);
    }
    // Whole cells only, but at least one: with a cell size of 100, a side of 250 gives 2, and a
    // side of 50 gives 0, which is raised to 1.
    const int32_t columns = columnsCut < 1.0 ? 1 : static_cast<int32_t>(columnsCut);
    const int32_t rows = rowsCut < 1.0 ? 1 : static_cast<int32_t>(rowsCut);
    CMisc::Trace("==BPTerrainGroup::addHeightSurface() cell count: col=%d, row=%d\n", columns, rows);
    // A side with a single cell takes the full length, so 150 with a cell size of 100 becomes one
    // cell of 150. With two or more, each keeps the configured size.
    _cell_extent = GLKVector3Make(columns >= 2 ? _cell_size.x : size.x, size.y, rows >= 2 ? _cell_size.y : sizeZ);
    _grid_columns = columns;
    _grid_rows = rows;
    std::vector<GLKVector3> vertices, normals;
    // Here i is the row, along z, and j the column, along x, so the helpers are called with (j,
    // i).
    for (int32_t i = 0; i < rows; i++) {
        for (int32_t j = 0; j < columns; j++) {
            const CellGeometry g = getCellGeometry(j, i);
            if (!BPHeightSurface::buildGridVerticesFromImage(_cell_resolution, _cell_resolution, _image.get(), vertices,
                                                             normals, GLKVector2Make(_cell_extent.x, size.y),
                                                             _cell_extent.z, g.centre, g.centreZ, g.imageStart,
                                                             g.imageEnd)) {
                // A cell whose grid cannot be built is left out and the others go on; getCell then
                // answers null for its place.
                continue;
            }
            auto *cell = new BPHeightSurface(_cell_resolution, _cell_resolution, vertices, normals,
                                             GLKVector2Make(_cell_extent.x, size.y), _cell_extent.z, g.textureScale);
            cell->setObjectType(getObjectType());
            cell->setColor(1.0f, 1.0f, 1.0f, 1.0f);
            addChild(cell);
            registerCell(j, i, cell);
        }
    }
    calcTerrainBounds();
    return finish(true);
}

// The first cell registered for a place stays; a later one is ignored. The counts grow to the
// highest registered index plus one, so they stay below the grid's when the last columns or rows
// were left out.
void BPTerrainGroup::registerCell(int32_t column, int32_t row, BPHeightSurface *cell) {
    const std::string name = BPHeightSurfaceGroup::makeCellName(kTerrainCellPrefix, column, row);
    if (cell == nullptr || _cells.find(name) != _cells.end()) {
        return;
    }
    _cells[name] = cell;
    if (column + 1 > _cell_columns) _cell_columns = column + 1;
    if (row + 1 > _cell_rows) _cell_rows = row + 1;
}

// Starts again from inverted extremes and widens them cell by cell, so heights that have dropped
// also shrink the box. With no cells the bounds stay inverted.
void BPTerrainGroup::calcTerrainBounds() {
    _bounds_min = GLKVector3Make(FLT_MAX, FLT_MAX, FLT_MAX);
    _bounds_max = GLKVector3Make(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (int32_t row = 0; row < _grid_rows; row++) {
        for (int32_t column = 0; column < _grid_columns; column++) {
            GLKVector3 centre, size;
            if (getCellWorldBounds(column, row, &centre, &size)) {
                const GLKVector3 half = GLKVector3MultiplyScalar(size, 0.5f);
                _bounds_min = GLKVector3Minimum(_bounds_min, GLKVector3Subtract(centre, half));
                _bounds_max = GLKVector3Maximum(_bounds_max, GLKVector3Add(centre, half));
                continue;
            }
            // A cell not set up yet has no buffer to measure: its grid
            // covers the same area, so the cut is found before the set-up.
            BPHeightSurface *cell = getCell(column, row);
            if (cell == nullptr) continue;
            for (const GLKVector3 &p : cell->getVertices()) {
                // The low side is taken down to at least y = 0: heights from 5 to 20 give a box
                // from 0 to 20, while a vertex at -3 lowers it to -3.
                _bounds_min = GLKVector3Minimum(_bounds_min, GLKVector3Make(p.x, std::fmin(p.y, 0.0f), p.z));
                _bounds_max = GLKVector3Maximum(_bounds_max, p);
            }
        }
    }
}

// Counts up to the last registered cell, whereas getGridCount gives the planned cut. Either
// pointer may be null.
void BPTerrainGroup::getCellCount(int32_t *columns, int32_t *rows) const {
    if (columns != nullptr) *columns = _cell_columns;
    if (rows != nullptr) *rows = _cell_rows;
}

void BPTerrainGroup::getGridCount(int32_t *columns, int32_t *rows) const {
    if (columns != nullptr) *columns = _grid_columns;
    if (rows != nullptr) *rows = _grid_rows;
}

// Needs no range check: an index outside the grid makes a name that was never registered and gives
// null.
BPHeightSurface *BPTerrainGroup::getCell(int32_t column, int32_t row) const {
    auto it = _cells.find(BPHeightSurfaceGroup::makeCellName(kTerrainCellPrefix, column, row));
    return it != _cells.end() ? it->second : nullptr;
}

// The cells of the cut are _cell_extent wide: the configured size, or the
// whole terrain when it is shorter than two cells.
BPHeightSurface *BPTerrainGroup::getCellAtPosition(float x, float z) const {
    // Inverted bounds and NaN coordinates fail these comparisons too, so both end in null.
    if (_grid_columns <= 0 || _grid_rows <= 0 ||
        !(_bounds_min.x <= x && x <= _bounds_max.x && _bounds_min.z <= z && z <= _bounds_max.z)) {
        return nullptr;
    }
    const double column = std::trunc((static_cast<double>(x) - _bounds_min.x) / _cell_extent.x);
    const double row = std::trunc((static_cast<double>(z) - _bounds_min.z) / _cell_extent.z);
    // The bounds test lets the far edge through, but the division there reaches the cell count.
    // With two 100 wide cells starting at -100, x = 50 gives column 1, while x = 100 gives 2 and
    // is refused.
    if (!(column >= 0.0 && column < _grid_columns && row >= 0.0 && row < _grid_rows)) {
        return nullptr;
    }
    return getCell(static_cast<int32_t>(column), static_cast<int32_t>(row));
}

// Outside the cells the answer is 0, which looks the same as a real height of 0; getCellAtPosition
// tells the two apart.
float BPTerrainGroup::getVertexHeightAt(float x, float z) const {
    BPHeightSurface *cell = getCellAtPosition(x, z);
    return cell != nullptr ? cell->getVertexHeight(x, z) : 0.0f;
}

// For a place without a cell this returns false and leaves both outputs as they were.
bool BPTerrainGroup::getCellWorldBounds(int32_t column, int32_t row, GLKVector3 *centre, GLKVector3 *size) const {
    BPHeightSurface *cell = _cells.empty() ? nullptr : getCell(column, row);
    return cell != nullptr && cell->getWorldBounds(centre, size);
}

bool BPTerrainGroup::getCellWorldBoundingSphere(int32_t column, int32_t row, GLKVector3 *centre, float *radius) const {
    BPHeightSurface *cell = _cells.empty() ? nullptr : getCell(column, row);
    return cell != nullptr && cell->getWorldBoundingSphere(centre, radius);
}

// Gives the box measured from the cells. Before any cell is measured the minimum is FLT_MAX and
// the maximum -FLT_MAX, so check the order before using them.
void BPTerrainGroup::getGroupBounds(GLKVector3 *min, GLKVector3 *max) const {
    if (min != nullptr) *min = _bounds_min;
    if (max != nullptr) *max = _bounds_max;
}

// Keeps the cells and the cut and replaces only their vertices and normals. The geometry is worked
// out afresh, so it follows the group's current position. Without a loaded image nothing changes.
void BPTerrainGroup::rebuildCellsFromImage() {
    if (_image == nullptr) {
        return;
    }
    std::vector<GLKVector3> vertices, normals;
    for (int32_t row = 0; row < _cell_rows; row++) {
        for (int32_t column = 0; column < _cell_columns; column++) {
            BPHeightSurface *cell = getCell(column, row);
            if (cell == nullptr) continue;
            const CellGeometry g = getCellGeometry(column, row);
            if (BPHeightSurface::buildGridVerticesFromImage(
                    cell->getColumnCount(), cell->getRowCount(), _image.get(), vertices, normals,
                    GLKVector2Make(_cell_extent.x, _terrain_size.y), _cell_extent.z, g.centre, g.centreZ, g.imageStart,
                    g.imageEnd)) {
                cell->resetHeightMesh(vertices, normals);
            }
        }
    }
    // New vertices can change the extremes, and position lookups measure from the minimum corner,
    // so the bounds must be gathered again.
    calcTerrainBounds();
}

void BPTerrainGroup::clearCellSubMeshes() {
    for (auto &entry : _cells) {
        CGLESHeightMesh *mesh = entry.second->getHeightMesh();
        // A cell without a height mesh, or whose height mesh has no mesh, is passed over.
        if (mesh != nullptr && mesh->getMesh() != nullptr) {
            mesh->getMesh()->clearSubMeshes();
        }
    }
}

// Answers from the requested centre and size, not from the cells. A 250 wide terrain centred on x
// = 0 reports -125 to 125, although two 100 wide cells end at 75. Minimum and maximum share the
// base height, because the half size has no y part.
void BPTerrainGroup::getTerrainBounds(GLKVector3 *centre, GLKVector3 *min, GLKVector3 *max) const {
    const GLKVector3 c =
        GLKVector3Add(getPosition(), GLKVector3Make(_terrain_center.x, _terrain_center.y, _terrain_center_z));
    const GLKVector3 half = GLKVector3Make(_terrain_size.x * 0.5f, 0.0f, _terrain_depth * 0.5f);
    if (centre != nullptr) *centre = c;
    if (min != nullptr) *min = GLKVector3Subtract(c, half);
    if (max != nullptr) *max = GLKVector3Add(c, half);
}
