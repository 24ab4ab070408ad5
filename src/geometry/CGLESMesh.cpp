/*
 * Keeps a grid of positions and answers heights, normals and cell corners from it, then writes its
 * cells as triangles into a vertex buffer. The constructor accepts or refuses the vertex list and
 * derives the bounds, and height queries use these to find the cell under a point. Cells may own
 * finer meshes, which form a tree through the parent pointers: adding one passes ownership, and
 * the destructor deletes the whole branch. Drawing walks this tree and narrows the texture scale
 * and offset at each step, while height queries read only the mesh they are asked on.
 */
#include "geometry/CGLESMesh.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CMisc.h"
#include "core/GLES2MathUtil.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace {

GLKVector3 zeroVector() { return GLKVector3Make(0.0f, 0.0f, 0.0f); }

GLKVector3 upVector() { return GLKVector3Make(0.0f, 1.0f, 0.0f); }

GLKVector3 lerp(GLKVector3 a, GLKVector3 b, float t) {
    return GLKVector3Add(a, GLKVector3MultiplyScalar(GLKVector3Subtract(b, a), t));
}

float lerpScalar(float a, float b, float t) { return a + (b - a) * t; }

// A grid has one more vertex than cells each way: 2 columns and 3 rows need 3 * 4 = 12. Negative
// counts give 0, which the constructor refuses.
size_t meshVertexCountFor(int cols, int rows) {
    if (cols < 0 || rows < 0) return 0;
    return static_cast<size_t>(cols + 1) * static_cast<size_t>(rows + 1);
}

} // namespace

float CGLESMesh::CGLESMeshHeightProvider::getHeight(float x, float z) const {
    return _mesh != nullptr ? _mesh->getVertexHeight(x, z) : 0.0f;
}

// Passing a parent sets only the depth and the upward link. The parent does not own the mesh until
// addSubMesh succeeds.
CGLESMesh::CGLESMesh(int cols, int rows, const std::vector<GLKVector3> &vertexList,
                     const std::vector<GLKVector3> &normalList, CGLESMesh *parent)
    : _heightProvider(this), _size(zeroVector()), _baseCentre(zeroVector()), _cols(cols), _rows(rows), _parent(parent),
      _boundsMin(zeroVector()), _boundsMax(zeroVector()) {
    recountDepth();
    const size_t expected = meshVertexCountFor(cols, rows);
    const bool fits = expected > 0 && vertexList.size() == expected;
    CMISC_REPORT_IF(!fits, "the vertex count does not fit the columns and rows; the mesh is left empty");
    if (fits) _vertexList = vertexList;
    // The order matters: the bounds need the vertices, the size needs the bounds, and the base
    // centre needs both.
    updateBounds();
    _size = GLKVector3Subtract(_boundsMax, _boundsMin);
    // The middle in x and z but the lowest point in y. Bounds (0, 1, 0) to (10, 3, 20) give size
    // (10, 2, 20) and base centre (5, 1, 10).
    _baseCentre = GLKVector3Make(_boundsMin.x + _size.x * 0.5f, _boundsMin.y, _boundsMin.z + _size.z * 0.5f);
    // A list of another length is dropped, and addMeshVertices then works the normals out itself.
    if (fits && normalList.size() == expected) _normalList = normalList;
}

CGLESMesh::~CGLESMesh() { clearSubMeshes(); }

// ---------------------------------------------------------------- area and heights

void CGLESMesh::getAreaRange(GLKVector2 *min, GLKVector2 *max) const {
    // The second component of these two-dimensional results holds z, not y.
    if (min != nullptr) *min = GLKVector2Make(_baseCentre.x - _size.x * 0.5f, _baseCentre.z - _size.z * 0.5f);
    if (max != nullptr) *max = GLKVector2Make(_baseCentre.x + _size.x * 0.5f, _baseCentre.z + _size.z * 0.5f);
}

bool CGLESMesh::isInsideArea(float x, float z) const {
    GLKVector2 min, max;
    getAreaRange(&min, &max);
    return min.x <= x && x <= max.x && min.y <= z && z <= max.y;
}

GLKVector3 CGLESMesh::getHeightPosition(float x, float z) const { return GLKVector3Make(x, getVertexHeight(x, z), z); }

// Finds the cell under the point from the even spacing of the grid, then cuts a vertical line with
// the cell's two triangles. Outside the area, or on an empty mesh, the answer is the lowest height
// of the bounds. Hidden cells and sub meshes make no difference here.
float CGLESMesh::getVertexHeight(float x, float z) const {
    const float result = _boundsMin.y;
    if (!isInsideArea(x, z) || _vertexList.empty()) return result;
    const float m = x - (_baseCentre.x - _size.x * 0.5f);
    const float t = z - (_baseCentre.z - _size.z * 0.5f);
    if (m < 0.0f || t < 0.0f || m > _size.x || t > _size.z) {
        CMisc::Print("Error CGLESMesh::getVertexHeight\n");
        return result;
    }
    // The far edges belong to the last cell; a grid without extent has one.
    int c = _size.x > 0.0f ? static_cast<int>(static_cast<float>(_cols) * m / _size.x) : 0;
    int r = _size.z > 0.0f ? static_cast<int>(static_cast<float>(_rows) * t / _size.z) : 0;
    // With 4 columns over a width of 8, an offset of 5 falls in cell 2, but an offset of 8 would
    // give 4, one past the last cell, and becomes 3.
    if (c >= _cols) c = _cols - 1;
    if (r >= _rows) r = _rows - 1;
    GLKVector3 v[4];
    if (!getMeshCellVertices(c, r, v)) return result;
    // One unit beyond the bounds at both ends, so that the line also crosses the highest and
    // lowest points and has a length on a flat mesh.
    const GLKVector3 top = GLKVector3Make(x, _boundsMax.y + 1.0f, z);
    const GLKVector3 bottom = GLKVector3Make(x, _boundsMin.y - 1.0f, z);
    // v = V00, V01, V11, V10.
    GLKVector3 hit;
    if (GLES2MathUtil::GetSegmentTriangleIntersection(top, bottom, v[0], v[1], v[3], &hit)) return hit.y;
    if (GLES2MathUtil::GetSegmentTriangleIntersection(top, bottom, v[3], v[1], v[2], &hit)) return hit.y;
    CMISC_FAIL_MSG("the vertical line missed both triangles of its cell", result);
}

float CGLESMesh::getMeshVertexHeight(int column, int row) const {
    if (!isValidVertex(column, row)) {
        CMisc::Print("Error CGLESMesh::getMeshVertexHeight\n");
        return 0.0f;
    }
    // With 4 columns a row holds 5 vertices, so column 2 in row 3 is entry 2 + 3 * 5 = 17.
    return _vertexList[static_cast<size_t>(column + row * (_cols + 1))].y;
}

GLKVector3 CGLESMesh::getMeshVertexPosition(int column, int row) const {
    if (!isValidVertex(column, row)) {
        CMisc::Print("Error CGLESMesh::getMeshVertexPosition\n");
        return zeroVector();
    }
    return _vertexList[static_cast<size_t>(column + row * (_cols + 1))];
}

// On failure the output is left untouched, so callers must check the result before using it.
bool CGLESMesh::getMeshCellVertices(int column, int row, GLKVector3 out[4]) const {
    if (out == nullptr || !isValidCell(column, row) || _vertexList.empty()) return false;
    auto at = [&](int c, int r) { return _vertexList[static_cast<size_t>(c + r * (_cols + 1))]; };
    out[0] = at(column, row);
    out[1] = at(column, row + 1);
    out[2] = at(column + 1, row + 1);
    out[3] = at(column + 1, row);
    return true;
}

bool CGLESMesh::getMeshCornerVertices(GLKVector3 out[4]) const {
    if (out == nullptr || _cols <= 0 || _rows <= 0 || _vertexList.size() != meshVertexCountFor(_cols, _rows)) {
        return false;
    }
    auto at = [&](int c, int r) { return _vertexList[static_cast<size_t>(c + r * (_cols + 1))]; };
    out[0] = at(0, 0);
    out[1] = at(0, _rows);
    out[2] = at(_cols, _rows);
    out[3] = at(_cols, 0);
    return true;
}

// The provider only answers height queries, so handing it out keeps the mesh unchanged.
CGLESHeightProvider *CGLESMesh::getHeightProvider() const {
    return const_cast<CGLESMeshHeightProvider *>(&_heightProvider);
}

GLKVector3 CGLESMesh::getMeshGridPosition(int column, int row) const {
    return gridPosition(_vertexList, _cols, _rows, column, row);
}

// Inside the grid this is the stored vertex. Outside it goes on with the mean spacing at height 0:
// with 4 columns from x = 0 to 8, column -1 lies at x = -2.
GLKVector3 CGLESMesh::gridPosition(const std::vector<GLKVector3> &list, int cols, int rows, int column, int row) {
    if (list.empty()) return zeroVector();
    // Column and row are tested apart from the index, because with 4 columns the pair (-1, 1)
    // would give index 4, a real vertex at the far end of row 0.
    if (column >= 0 && column <= cols && row >= 0 && row <= rows &&
        static_cast<size_t>(column + row * (cols + 1)) < list.size()) {
        return list[static_cast<size_t>(column + row * (cols + 1))];
    }
    // The first and last entries are opposite corners of the grid, so their difference spans all
    // columns and rows.
    const GLKVector3 first = list.front(), last = list.back();
    const float stepX = cols > 0 ? (last.x - first.x) / static_cast<float>(cols) : 0.0f;
    const float stepZ = rows > 0 ? (last.z - first.z) / static_cast<float>(rows) : 0.0f;
    return GLKVector3Make(first.x + static_cast<float>(column) * stepX, 0.0f,
                          first.z + static_cast<float>(row) * stepZ);
}

// ---------------------------------------------------------------- normals

GLKVector3 CGLESMesh::calcMeshVertexNormal(const std::vector<GLKVector3> &list, int cols, int rows, int column,
                                           int row) {
    if (list.empty()) return upVector();
    // Neighbours as column and row steps in circular order. Each one, the next one and the centre
    // form a triangle, and this direction of turning makes the normals of a flat grid point up.
    static const int ring[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};
    const GLKVector3 centre = gridPosition(list, cols, rows, column, row);
    GLKVector3 sum = zeroVector();
    for (int k = 0; k < 8; k++) {
        const GLKVector3 a = gridPosition(list, cols, rows, column + ring[k][0], row + ring[k][1]);
        // The remainder closes the ring: the last neighbour is paired with the first.
        const GLKVector3 b = gridPosition(list, cols, rows, column + ring[(k + 1) % 8][0], row + ring[(k + 1) % 8][1]);
        // A triangle without area still counts, as an upright normal, so the sum has eight parts
        // in every case.
        GLKVector3 n = upVector();
        const GLKVector3 ab = GLKVector3Subtract(b, a), ac = GLKVector3Subtract(centre, a);
        if (GLKVector3Length(ab) > 0.0f && GLKVector3Length(ac) > 0.0f &&
            GLKVector3Length(GLKVector3Subtract(centre, b)) > 0.0f) {
            const GLKVector3 cross = GLKVector3CrossProduct(ab, ac);
            const float len = GLKVector3Length(cross);
            // Three points on one line say nothing about the surface.
            if (len > 0.0f) n = GLKVector3MultiplyScalar(cross, 1.0f / len);
        }
        // Each part has unit length, so large and small triangles weigh the same. Neighbours
        // outside the grid stand at height 0, which influences the normals along the border.
        sum = GLKVector3Add(sum, n);
    }
    sum = GLKVector3MultiplyScalar(sum, 1.0f / 8.0f);
    const float len = GLKVector3Length(sum);
    // Opposed normals can cancel out. The negated test also catches a length that is not a number.
    if (!(len > 0.0f)) return upVector();
    return GLKVector3MultiplyScalar(sum, 1.0f / len);
}

// Triangle 0 is (V00, V01, V10); another value selects (V10, V01, V11). When the cell cannot be
// read or an edge has no length, the output stays the up vector, while a triangle without area
// gives the zero vector.
bool CGLESMesh::getMeshCellNormal(int column, int row, int triangle, GLKVector3 *out) const {
    if (out != nullptr) *out = upVector();
    GLKVector3 v[4];
    if (out == nullptr || _vertexList.empty() || !getMeshCellVertices(column, row, v)) return false;
    // v = V00, V01, V11, V10.
    const GLKVector3 a = triangle == 0 ? v[0] : v[3];
    // Both triangles share the diagonal from V01 to V10, and V01 is the second corner in each.
    const GLKVector3 b = v[1];
    const GLKVector3 c = triangle == 0 ? v[3] : v[2];
    const GLKVector3 ab = GLKVector3Subtract(b, a), ac = GLKVector3Subtract(c, a);
    CMISC_FAIL_IF_MSG(!(GLKVector3Length(ab) > 0.0f) || !(GLKVector3Length(ac) > 0.0f) ||
                          !(GLKVector3Length(GLKVector3Subtract(c, b)) > 0.0f),
                      "a cell triangle has an edge of no length", false);
    const GLKVector3 cross = GLKVector3CrossProduct(ab, ac);
    const float len = GLKVector3Length(cross);
    if (!(len > 0.0f)) {
        *out = zeroVector();
        CMISC_FAIL_MSG("a cell triangle has no area", false);
    }
    *out = GLKVector3MultiplyScalar(cross, 1.0f / len);
    return true;
}

// Worked out from the positions on each call; the stored normal list is not consulted.
GLKVector3 CGLESMesh::getMeshVertexNormal(int column, int row) const {
    return calcMeshVertexNormal(_vertexList, _cols, _rows, column, row);
}

// ---------------------------------------------------------------- cells

bool CGLESMesh::setCellHidden(int column, int row, bool hidden) {
    // A cell with a sub mesh is refused and keeps its flag.
    if (findSubMesh(column, row) != nullptr) return false;
    // A cell has a single flag value, so hiding or showing it replaces whatever was set before.
    setCellFlag(column, row, hidden ? CELL_HIDDEN : 0);
    return true;
}

void CGLESMesh::updateBounds() {
    _boundsMin = zeroVector();
    _boundsMax = zeroVector();
    // An empty mesh keeps zero bounds instead of the extreme starting values below.
    if (_vertexList.empty() || _vertexList.size() != meshVertexCountFor(_cols, _rows)) return;
    // Starting from the opposite extremes lets the first vertex set both limits.
    _boundsMin = GLKVector3Make(FLT_MAX, FLT_MAX, FLT_MAX);
    _boundsMax = GLKVector3Make(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const GLKVector3 &p : _vertexList) {
        for (int i = 0; i < 3; i++) {
            if (p.v[i] < _boundsMin.v[i]) _boundsMin.v[i] = p.v[i];
            if (p.v[i] > _boundsMax.v[i]) _boundsMax.v[i] = p.v[i];
        }
    }
}

CGLESMesh *CGLESMesh::getTopMesh() const {
    CGLESMesh *mesh = const_cast<CGLESMesh *>(this);
    while (mesh->_parent != nullptr) mesh = mesh->_parent;
    return mesh;
}

GLKVector3 CGLESMesh::getVertexEntry(int column, int row) const {
    // Entry (0, 0) of a sub mesh stands for the cell's V00 corner, and the search goes on
    // downwards until a mesh has no sub mesh there.
    if (CGLESMesh *sub = findSubMesh(column, row)) return sub->getVertexEntry(0, 0);
    if (!isValidVertex(column, row)) return zeroVector();
    return _vertexList[static_cast<size_t>(column + row * (_cols + 1))];
}

GLKVector3 CGLESMesh::getNormalEntry(int column, int row) const {
    if (CGLESMesh *sub = findSubMesh(column, row)) return sub->getNormalEntry(0, 0);
    const size_t index = static_cast<size_t>(column + row * (_cols + 1));
    // The index is only trusted after the column and row tests, since a negative value turns into
    // a huge one when made unsigned.
    if (column < 0 || column > _cols || row < 0 || row > _rows || index >= _normalList.size()) return zeroVector();
    return _normalList[index];
}

bool CGLESMesh::setCellFlag(int column, int row, int value) {
    if (!isValidCell(column, row)) return false;
    _cellFlags[cellKey(column, row)] = value;
    return true;
}

// The default is returned both for a cell without a flag and for one outside the grid.
int CGLESMesh::getCellFlag(int column, int row, int defaultValue) const {
    if (!isValidCell(column, row)) return defaultValue;
    auto it = _cellFlags.find(cellKey(column, row));
    return it == _cellFlags.end() ? defaultValue : it->second;
}

// Hidden cells become visible again too, because hiding is stored as a flag.
void CGLESMesh::clearCellFlags() { _cellFlags.clear(); }

CGLESMesh *CGLESMesh::findSubMesh(int column, int row) const {
    auto it = _subMeshes.find(cellKey(column, row));
    return it == _subMeshes.end() ? nullptr : it->second;
}

// A mesh that already names this one as its parent but is in no cell yet is accepted, which is how
// createSubMesh hands over its new mesh.
bool CGLESMesh::addSubMesh(int column, int row, CGLESMesh *mesh) {
    if (!isValidCell(column, row) || mesh == nullptr || findSubMesh(column, row) != nullptr) return false;
    // A mesh that another cell already owns would be deleted twice, and this
    // mesh or one above it would make the chain a loop.
    if (mesh->_parent != nullptr && mesh->_parent->ownsSubMesh(mesh)) return false;
    for (const CGLESMesh *p = this; p != nullptr; p = p->_parent) {
        if (p == mesh) return false;
    }
    _subMeshes[cellKey(column, row)] = mesh;
    mesh->_parent = this;
    // Needs the new parent link, and also corrects the depths of the sub meshes below.
    mesh->recountDepth();
    return true;
}

// Deletes the sub mesh, so pointers to it become invalid. The cell is then drawn from this mesh
// again, unless it is hidden.
bool CGLESMesh::removeSubMesh(int column, int row) {
    auto it = _subMeshes.find(cellKey(column, row));
    if (it == _subMeshes.end()) return false;
    delete it->second;
    _subMeshes.erase(it);
    return true;
}

// Searches by pointer, since a mesh does not record which cell it fills.
bool CGLESMesh::ownsSubMesh(const CGLESMesh *mesh) const {
    for (const auto &entry : _subMeshes) {
        if (entry.second == mesh) return true;
    }
    return false;
}

void CGLESMesh::clearSubMeshes() {
    for (auto &entry : _subMeshes) delete entry.second;
    _subMeshes.clear();
}

bool CGLESMesh::createSubMesh(int column, int row, int count, const std::vector<GLKVector3> &normalList) {
    // Checked before the points are built, so an existing sub mesh is kept rather than replaced.
    if (findSubMesh(column, row) != nullptr) return false;
    GLKVector3 v[4];
    CMISC_FAIL_IF_MSG(!getMeshCellVertices(column, row, v), "no cell to make a sub mesh in", false);
    if (count < 1) return false;
    const GLKVector3 v00 = v[0], v01 = v[1], v11 = v[2], v10 = v[3];
    std::vector<GLKVector3> positions;
    positions.reserve(meshVertexCountFor(count, count));
    // The outer loop runs along z and the inner one along x, so the points arrive in the row by
    // row order that the vertex index expects.
    for (int i = 0; i <= count; i++) {
        const float a = static_cast<float>(i) / static_cast<float>(count);
        for (int j = 0; j <= count; j++) {
            const float b = static_cast<float>(j) / static_cast<float>(count);
            GLKVector3 p;
            // Border points lie on the straight edges of the cell, which keeps them level with the
            // neighbouring triangles. Only the inner points ask for a height.
            if (j == 0) {
                p = lerp(v00, v01, a); // includes the corners V00 and V01
            } else if (j == count) {
                p = lerp(v10, v11, a);
            } else if (i == 0) {
                p = lerp(v00, v10, b);
            } else if (i == count) {
                p = lerp(v01, v11, b);
            } else {
                // Blends the four corners, then takes the height at that spot. For a cell from (0,
                // 0) to (4, 4) in x and z with count 4, i = 1 and j = 2 give a = 0.25 and b = 0.5,
                // so x = 2 and z = 1.
                const float x = lerpScalar(lerpScalar(v00.x, v01.x, a), lerpScalar(v10.x, v11.x, a), b);
                const float z = lerpScalar(lerpScalar(v00.z, v10.z, b), lerpScalar(v01.z, v11.z, b), a);
                p = GLKVector3Make(x, getVertexHeight(x, z), z);
            }
            positions.push_back(p);
        }
    }
    auto *mesh = new CGLESMesh(count, count, positions, normalList, this);
    if (!addSubMesh(column, row, mesh)) {
        // A refused mesh was not taken over, so it is still this method's to delete.
        delete mesh;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- filling

void CGLESMesh::addMeshVertices(CGLESVertexBuffer *buffer, GLKVector2 scale, GLKVector2 offset) {
    if (buffer == nullptr || _vertexList.empty() || _rows < 1 || _cols < 1) return;
    // A grid point is shared by up to six corners: a normal the mesh was not
    // given is worked out once a point.
    std::vector<GLKVector3> worked;
    if (_normalList.empty()) {
        worked.reserve(_vertexList.size());
        for (int r = 0; r <= _rows; r++) {
            for (int c = 0; c <= _cols; c++) worked.push_back(getMeshVertexNormal(c, r));
        }
    }
    const std::vector<GLKVector3> &normals = _normalList.empty() ? worked : _normalList;
    // Six vertices for each cell, so 10 by 10 cells reserve 600. Only the top mesh does this; sub
    // meshes append to the same buffer.
    if (_parent == nullptr) buffer->reserveVertices(static_cast<size_t>(_cols) * static_cast<size_t>(_rows) * 6);
    const auto cols = static_cast<float>(_cols), rows = static_cast<float>(_rows);
    auto emit = [&](int c, int r) {
        const size_t index = static_cast<size_t>(c + r * (_cols + 1));
        buffer->setNormal(normals[index]);
        // Normal and texture coordinate are set before addVertex, which completes the vertex.
        buffer->setTexCoord(GLKVector2Make(static_cast<float>(c) / cols / scale.x + offset.x,
                                           static_cast<float>(r) / rows / scale.y + offset.y));
        buffer->addVertex(_vertexList[index]);
    };
    for (int r = 0; r < _rows; r++) {
        for (int c = 0; c < _cols; c++) {
            // Tested before the sub mesh, so a hidden cell leaves out its sub mesh as well.
            if (getCellFlag(c, r, 0) == CELL_HIDDEN) continue;
            if (CGLESMesh *sub = findSubMesh(c, r)) {
                // Makes the sub mesh's full texture span cover just this cell. With 4 columns,
                // scale 1 and offset 0, cell 1 passes scale 4 and offset 0.25, so the far edge
                // gets 1 / 4 + 0.25 = 0.5, the same as column 2 here.
                sub->addMeshVertices(buffer, GLKVector2Make(scale.x * cols, scale.y * rows),
                                     GLKVector2Make(static_cast<float>(c) / cols / scale.x + offset.x,
                                                    static_cast<float>(r) / rows / scale.y + offset.y));
                continue;
            }
            // This split must stay the same as in getVertexHeight, or heights would differ from
            // the drawn surface in cells that are not flat.
            emit(c, r);         // V00
            emit(c, r + 1);     // V01
            emit(c + 1, r);     // V10
            emit(c + 1, r);     // V10
            emit(c, r + 1);     // V01
            emit(c + 1, r + 1); // V11
        }
    }
}

// ---------------------------------------------------------------- helpers

std::string CGLESMesh::cellKey(int column, int row) {
    // The separator keeps pairs apart: (1, 23) and (12, 3) become 1_23 and 12_3. Two 32-bit
    // numbers, their signs and the end mark fit in the array.
    char key[32];
    std::snprintf(key, sizeof key, "%d_%d", column, row);
    return key;
}

bool CGLESMesh::isValidCell(int column, int row) const {
    return column >= 0 && column < _cols && row >= 0 && row < _rows;
}

// The size test matters for a mesh whose vertex list was refused: it keeps its column and row
// counts but has no vertices.
bool CGLESMesh::isValidVertex(int column, int row) const {
    return column >= 0 && column <= _cols && row >= 0 && row <= _rows &&
           static_cast<size_t>(column + row * (_cols + 1)) < _vertexList.size();
}

// Counts the links up to the top mesh, which has depth 0, then has each sub mesh do the same, so a
// moved branch is corrected down to its last mesh.
void CGLESMesh::recountDepth() {
    _depth = 0;
    for (CGLESMesh *p = _parent; p != nullptr; p = p->_parent) _depth++;
    for (auto &entry : _subMeshes) entry.second->recountDepth();
}
