/*
 * Turns heights or ready-made positions into one owned CGLESMesh and writes that into the vertex
 * buffer. The public constructors store the parameters through the protected one, then make the
 * mesh, and call finishConstruction last, because setupVertexBuffer writes nothing while there is
 * no mesh. The area queries use only the size and offset, not the mesh's vertices.
 */
#include "geometry/CGLESHeightMesh.h"

#include "core/CMisc.h"

namespace {

// Vertices outnumber cells by one each way, so 10 x 10 cells need 121. Negative counts return 0
// before the conversion to an unsigned type could make them huge.
size_t vertexCountFor(int cols, int rows) {
    if (cols < 0 || rows < 0) return 0;
    return static_cast<size_t>(cols + 1) * static_cast<size_t>(rows + 1);
}

} // namespace

CGLESHeightMesh::CGLESHeightMesh(int cols, int rows, GLKVector3 size, GLKVector3 offset, bool unique,
                                 GLKVector2 textureScale)
    : CGLESGeometry(unique, textureScale), _size(size), _offset(offset), _cols(cols), _rows(rows) {}

CGLESHeightMesh::CGLESHeightMesh(bool unique, GLKVector2 textureScale)
    : CGLESHeightMesh(10, 10, GLKVector3Make(10.0f, 10.0f, 10.0f), GLKVector3Make(0.0f, 0.0f, 0.0f), unique,
                      textureScale) {
    buildMesh();
    finishConstruction(standardName(
        makeName("CGLESHeightMesh_%f_%f_%d_%d_%f_%f", 10.0, 10.0, 10, 10, textureScale.x, textureScale.y)));
}

CGLESHeightMesh::CGLESHeightMesh(const char *name, int cols, int rows, const std::vector<GLKVector3> &vertexList,
                                 const std::vector<GLKVector3> &normalList, GLKVector3 size, GLKVector2 textureScale,
                                 bool unique)
    : CGLESHeightMesh(cols, rows, size, GLKVector3Make(0.0f, 0.0f, 0.0f), unique, textureScale) {
    // A list of the wrong length leaves the mesh null, and the geometry is still finished under
    // its name.
    resetMesh(vertexList, normalList);
    finishConstruction(name);
}

CGLESHeightMesh::CGLESHeightMesh(const char *name, int cols, int rows, const std::vector<float> *heights, bool unique,
                                 GLKVector3 size, GLKVector3 offset, GLKVector2 textureScale)
    : CGLESHeightMesh(cols, rows, size, offset, unique, textureScale) {
    if (heights != nullptr) {
        CMISC_REPORT_IF(heights->size() != vertexCountFor(cols, rows),
                        "the height count does not fit the columns and rows");
        _heights = *heights;
    }
    buildMesh();
    finishConstruction(name);
}

CGLESHeightMesh::~CGLESHeightMesh() {
    delete _mesh;
    _mesh = nullptr;
    _heights.clear();
}

void CGLESHeightMesh::setupVertexBuffer(CGLESVertexBuffer *buffer) {
    if (_mesh == nullptr) return;
    fillRange(buffer, "height_mesh", GL_TRIANGLES,
              [&] { _mesh->addMeshVertices(buffer, _textureScale, GLKVector2Make(0.0f, 0.0f)); });
}

// The y of each result holds a z coordinate. Size 10 around offset 0 gives -5 to 5; either pointer
// may be null to skip that corner.
void CGLESHeightMesh::getAreaRange(GLKVector2 *min, GLKVector2 *max) const {
    if (min != nullptr) *min = GLKVector2Make(_offset.x - _size.x * 0.5f, _offset.z - _size.z * 0.5f);
    if (max != nullptr) *max = GLKVector2Make(_offset.x + _size.x * 0.5f, _offset.z + _size.z * 0.5f);
}

// Points exactly on the border count as inside.
bool CGLESHeightMesh::isInsideArea(float x, float z) const {
    GLKVector2 min, max;
    getAreaRange(&min, &max);
    return min.x <= x && x <= max.x && min.y <= z && z <= max.y;
}

bool CGLESHeightMesh::createSubMesh(int column, int row, int count, const std::vector<GLKVector3> &normalList) {
    return _mesh != nullptr && _mesh->createSubMesh(column, row, count, normalList);
}

// An occupied cell is refused before the mesh is handed on, so the caller still owns it then.
bool CGLESHeightMesh::addSubMesh(int column, int row, CGLESMesh *mesh) {
    if (_mesh == nullptr || _mesh->findSubMesh(column, row) != nullptr) return false;
    return _mesh->addSubMesh(column, row, mesh);
}

// Does nothing once a mesh exists; resetMesh is the way to replace one. Empty heights mean a flat
// grid at the offset's y.
void CGLESHeightMesh::buildMesh() {
    if (_mesh != nullptr) return;
    if (!_heights.empty() && _heights.size() != vertexCountFor(_cols, _rows)) return;
    // A grid needs at least one cell each way.
    if (_cols < 1 || _rows < 1) return;
    std::vector<GLKVector3> positions;
    positions.reserve(vertexCountFor(_cols, _rows));
    for (int i = 0; i <= _rows; i++) {
        for (int j = 0; j <= _cols; j++) {
            // Heights lie row by row with cols + 1 to a row: for 10 columns, column 3 of row 2 is
            // entry 3 + 2 * 11 = 25.
            const float h = _heights.empty() ? 0.0f : _heights[static_cast<size_t>(j + i * (_cols + 1))] * _size.y;
            positions.push_back(GLKVector3Make(
                static_cast<float>(j) * _size.x / static_cast<float>(_cols) - _size.x * 0.5f + _offset.x, h + _offset.y,
                static_cast<float>(i) * _size.z / static_cast<float>(_rows) - _size.z * 0.5f + _offset.z));
        }
    }
    _mesh = new CGLESMesh(_cols, _rows, positions, std::vector<GLKVector3>(), nullptr);
}

// The count is checked before the old mesh is deleted, so a refused list leaves the current grid
// in place. After a successful call, pointers from an earlier getMesh are no longer valid. Size,
// offset and heights stay unchanged.
bool CGLESHeightMesh::resetMesh(const std::vector<GLKVector3> &vertexList, const std::vector<GLKVector3> &normalList) {
    if (_cols < 1 || _rows < 1 || vertexList.size() != vertexCountFor(_cols, _rows)) return false;
    delete _mesh;
    _mesh = new CGLESMesh(_cols, _rows, vertexList, normalList, nullptr);
    return true;
}
