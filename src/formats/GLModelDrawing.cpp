// A model's vertex buffers, its images and its drawing, and the debug dumps.
#include "formats/GLModel.h"
#include "formats/GLModelInternal.h"

#include "core/CMisc.h"

#include "core/CFileUtil.h"
#include "core/CGLESTexture.h"
#include "core/CGLESTextureManager.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "geometry/CGLESCube.h"
#include "formats/GLModelCache.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace {

using GLModelText::orEmpty;
using GLModelText::stripHash;

} // namespace

// ---------------------------------------------------------------------------
// The vertex buffer

namespace {

// Shared by every model in the program rather than kept per model. setMaxTextureSize is the writer
// here and stores a negative size as 0, so getMaxTextureSize does not return a negative number.
int s_maxTextureSize = 0;

// The texture coordinate of a vertex, read at the list's stride (numbers a
// vertex): a list of one number a vertex gives t = 0; false when the list
// does not reach the vertex.
bool vertexTexCoordAt(const GLModel::FloatList &texcoords, size_t stride, size_t vertex, float *s, float *t) {
    // The division counts whole vertices, so a partial one at the end is not read. With stride 3
    // and 10 numbers there are 3 vertices: vertex 2 reads indices 6 and 7, and vertex 3 gives
    // false. On false, s and t are left untouched, which is why callers go by the result and
    // supply their own default.
    if (stride == 0 || vertex >= texcoords.size() / stride) return false;
    *s = texcoords[stride * vertex];
    *t = stride >= 2 ? texcoords[stride * vertex + 1] : 0.0f;
    return true;
}

} // namespace

void GLModel::setMaxTextureSize(int size) { s_maxTextureSize = size < 0 ? 0 : size; }

int GLModel::getMaxTextureSize() { return s_maxTextureSize; }

// The option the binds hand to texture creation is the size limit above.
void GLModel::SetTextureLoadOption(int option) { setMaxTextureSize(option); }

// The buffer given by setVertexBuffer, or null once it has been destroyed. The manager is asked
// only when its destroyed generation has moved since the last check, so repeated calls during a
// draw cost one comparison. Pointer and live id are checked together, because an address alone
// does not identify a buffer after a destruction.
CGLESVertexBuffer *GLModel::getAssignedVertexBuffer() {
    const uint64_t generation = CGLESVertexBufferManager::GetDestroyedGeneration();
    if (_vertexBuffer != nullptr && _assignedGeneration != generation) {
        if (!CGLESVertexBufferManager::IsLiveVertexBuffer(_vertexBuffer, _vertexBufferLiveId)) {
            _vertexBuffer = nullptr; // destroyed elsewhere
            _vertexBufferLiveId = -1;
        }
        // Recorded for a surviving buffer too, otherwise each later call would ask the manager
        // again.
        _assignedGeneration = generation;
    }
    return _vertexBuffer;
}

// An assigned buffer wins over the one registered under the model's file path. The pointer belongs
// to the manager, so fetch it again through this method instead of keeping it across calls that
// may destroy buffers.
CGLESVertexBuffer *GLModel::getVertexBuffer() {
    if (CGLESVertexBuffer *assigned = getAssignedVertexBuffer()) return assigned;
    // The buffer found under the path stays good while no buffer has been
    // destroyed since: then it is neither gone nor replaced under its name.
    const uint64_t generation = CGLESVertexBufferManager::GetDestroyedGeneration();
    // Only a found buffer is remembered. While the answer is null, the name is looked up again on
    // each call, so a buffer created later under the path is picked up without any generation
    // change.
    if (_resolvedBuffer == nullptr || _resolvedGeneration != generation) {
        _resolvedBuffer = _filePath.empty() ? nullptr : CGLESVertexBufferManager::FindVertexBuffer(_filePath);
        _resolvedGeneration = generation;
    }
    return _resolvedBuffer;
}

bool GLModel::hasValidVertexBuffer() {
    CGLESVertexBuffer *buffer = getVertexBuffer();
    // Found through the generation check above, the buffer is live.
    return buffer != nullptr && buffer->hasVBONames();
}

// Null clears the assignment, and getVertexBuffer then falls back to the buffer under the file
// path. A buffer that fails the test below is ignored and whatever was assigned before stays, so a
// caller who needs to know must ask getAssignedVertexBuffer afterwards.
void GLModel::setVertexBuffer(CGLESVertexBuffer *buffer) {
    if (buffer == nullptr) {
        _vertexBuffer = nullptr;
        _vertexBufferLiveId = -1;
        return;
    }
    int64_t count = 0;
    uint64_t bytes = 0;
    // Accepts only a live buffer that can still be modified, keeps its vertex memory and already
    // holds vertices. Liveness is tested first because the other tests call into the buffer
    // itself.
    if (!CGLESVertexBufferManager::IsLiveVertexBuffer(buffer) || !buffer->isModifiable() ||
        !buffer->isKeepVertexBufferMem() || buffer->getVertexBufferMem(&count, &bytes) == nullptr || count == 0 ||
        bytes == 0)
        return;
    _vertexBuffer = buffer;
    _vertexBufferLiveId = CGLESVertexBufferManager::GetLiveVertexBufferId(buffer);
    _assignedGeneration = CGLESVertexBufferManager::GetDestroyedGeneration();
}

// Does nothing when any buffer, assigned or found by path, already serves the model, so repeated
// calls do not fill it twice. The order matters: the ranges are filled before GenerateVBO, and the
// new buffer must be reachable through getVertexBuffer by then, because each primitive fetches it
// there to append itself.
void GLModel::setupVertexBuffer() {
    if (getVertexBuffer() != nullptr || _filePath.empty()) return;
    CGLESVertexBuffer *buffer =
        CGLESVertexBufferManager::CreateVertexBuffer(_filePath, CGLESVertexBuffer::FORMAT_CODE, _keepVertexMemory, 0);
    if (buffer == nullptr) return;
    _resolvedBuffer = buffer;
    _resolvedGeneration = CGLESVertexBufferManager::GetDestroyedGeneration();
    fillVertexBuffer(_root.get());
    CGLESVertexBufferManager::GenerateVBO(buffer);
    setupCoarseVertexBuffer();
    resolveBitmaps();
}

namespace {

// Integer coordinates of one cubic grid cell. Corners with equal cells become one merged corner in
// mergeCornersOnGrid.
struct GridCell {
    int64_t x, y, z;
    bool operator==(const GridCell &o) const { return x == o.x && y == o.y && z == o.z; }
};

struct GridCellHash {
    size_t operator()(const GridCell &c) const {
        return static_cast<size_t>(c.x * 73856093LL) ^ static_cast<size_t>(c.y * 19349663LL) ^
               static_cast<size_t>(c.z * 83492791LL);
    }
};

// Three indices into the list of merged corners, not into the original positions. Equality is by
// position, so the indices have to be rotated into a fixed starting order before two triangles can
// be compared.
struct MergedTriangle {
    uint32_t a, b, c;
    bool operator==(const MergedTriangle &o) const { return a == o.a && b == o.b && c == o.c; }
};

struct MergedTriangleHash {
    size_t operator()(const MergedTriangle &t) const {
        return (static_cast<size_t>(t.a) * 1000003u) ^ (static_cast<size_t>(t.b) * 7919u) ^ t.c;
    }
};

// The largest length the upper 3 x 3 of a placement gives a unit along an axis.
float largestAxisScale(const GLModel::Matrixf43 &m) {
    // Each column holds the image of one unit axis, three numbers at a step of four, so its length
    // is the scale along that axis whatever the rotation. Columns (0,2,0), (1,0,0) and (0,0,3)
    // give 3.
    float largest = 0.0f;
    for (int c = 0; c < 3; ++c) {
        const float *column = &m.m[4 * c];
        largest = std::max(largest, std::sqrt(column[0] * column[0] + column[1] * column[1] + column[2] * column[2]));
    }
    return largest;
}

} // namespace

// Simplifies a triangle list by vertex clustering: corners in the same grid cell collapse into
// their average, and triangles that lose a corner or repeat another are dropped. The output is
// unindexed, with 9 position, 9 normal and 6 texture numbers for each kept triangle, which
// setupCoarseVertexBuffer relies on when it reads the lists in step. Returns the number of
// triangles kept, 0 with empty outputs when the cell size is not positive and finite.
size_t GLModel::mergeCornersOnGrid(const FloatList &positions, const FloatList &normals, const FloatList &texcoords,
                                   float cell, FloatList &outPositions, FloatList &outNormals, FloatList &outTexcoords,
                                   size_t texcoordStride) {
    outPositions.clear();
    outNormals.clear();
    outTexcoords.clear();
    // Counts whole triangles only: 20 numbers make 20 / 9 = 2 triangles, so 6 corners, and the
    // last 2 numbers are ignored.
    const size_t corners = positions.size() / 9 * 3;
    if (!(cell > 0.0f) || !std::isfinite(cell) || corners == 0) return 0;
    struct Merged {
        // Summed in double so that many corners in one cell do not wear away the precision of the
        // average. The index of the first corner is kept because normal and texture coordinate are
        // taken from it and not averaged.
        double sum[3] = {0, 0, 0};
        uint32_t count = 0;
        size_t first = 0;
    };
    constexpr uint32_t kNone = UINT32_MAX;
    std::vector<Merged> merged;
    std::vector<uint32_t> mergedOf(corners, kNone);
    std::unordered_map<GridCell, uint32_t, GridCellHash> cells;
    // Keeps the cell numbers well inside the range of int64_t, and below the size at which a
    // double stops holding every whole number, so the casts further down are exact.
    const double limit = 1e15;
    for (size_t i = 0; i < corners; ++i) {
        const double p[3] = {positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]};
        double q[3];
        bool placeable = true;
        for (int k = 0; k < 3; ++k) {
            // floor, not truncation, so that the cells on both sides of zero are equally wide.
            // With a cell of 0.5, 1.2 falls in cell 2 and -0.2 in cell -1; truncation would put
            // -0.2 and 0.2 together in cell 0.
            q[k] = std::floor(p[k] / cell);
            placeable = placeable && std::isfinite(q[k]) && std::fabs(q[k]) < limit;
        }
        if (!placeable) continue; // its triangles are left out
        const GridCell key{static_cast<int64_t>(q[0]), static_cast<int64_t>(q[1]), static_cast<int64_t>(q[2])};
        // emplace leaves an existing entry alone, so the size offered as the index is used only
        // for a new cell, and it then matches the slot that emplace_back creates next.
        auto found = cells.emplace(key, static_cast<uint32_t>(merged.size()));
        if (found.second) {
            merged.emplace_back();
            merged.back().first = i;
        }
        Merged &m = merged[found.first->second];
        for (int k = 0; k < 3; ++k) m.sum[k] += p[k];
        m.count++;
        mergedOf[i] = found.first->second;
    }
    std::unordered_set<MergedTriangle, MergedTriangleHash> seen;
    size_t kept = 0;
    for (size_t t = 0; t + 3 <= corners; t += 3) {
        uint32_t a = mergedOf[t], b = mergedOf[t + 1], c = mergedOf[t + 2];
        // Two corners in one cell leave a line or a point with no area. A corner without a cell
        // takes its whole triangle with it.
        if (a == kNone || b == kNone || c == kNone || a == b || b == c || a == c) continue;
        // The same triangle with the same winding, whatever corner it starts at.
        MergedTriangle key{a, b, c};
        // Rotates the smallest index to the front, which keeps the winding. (5,2,9) and (9,5,2)
        // both become (2,9,5) and count as one triangle, while (2,5,9) faces the other way and
        // stays separate. The three indices differ here, so at most one of the two rotations
        // applies.
        if (b < a && b < c) key = {b, c, a};
        if (c < a && c < b) key = {c, a, b};
        if (!seen.insert(key).second) continue;
        // Written in the triangle's own corner order; the rotated key serves only for the
        // comparison.
        for (uint32_t index : {a, b, c}) {
            const Merged &m = merged[index];
            for (int k = 0; k < 3; ++k) outPositions.push_back(static_cast<float>(m.sum[k] / m.count));
            if (3 * m.first + 3 <= normals.size()) {
                outNormals.insert(outNormals.end(), normals.begin() + 3 * m.first, normals.begin() + 3 * m.first + 3);
            } else {
                outNormals.insert(outNormals.end(), {0.0f, 0.0f, 1.0f});
            }
            float texS = 0.0f, texT = 0.0f;
            if (vertexTexCoordAt(texcoords, texcoordStride, m.first, &texS, &texT)) {
                outTexcoords.insert(outTexcoords.end(), {texS, texT});
            } else {
                outTexcoords.insert(outTexcoords.end(), {1.0f, 1.0f});
            }
        }
        ++kept;
    }
    return kept;
}

// Builds a second buffer under getCoarseBufferName with a simplified copy of the triangle lists
// worth simplifying, each under the same range name as in the full buffer. That shared name is how
// a primitive finds its coarse counterpart when drawing. Leaves without a buffer when one exists
// already, when the bounds are unusable or when no list shrinks enough.
void GLModel::setupCoarseVertexBuffer() {
    if (_filePath.empty() || !_root || !_bounds || !_bounds->isValid() || GLES2::getInstance() == nullptr) return;
    const std::string name = getCoarseBufferName();
    if (CGLESVertexBufferManager::FindVertexBuffer(name) != nullptr) return;
    const float extent = _bounds->getMaxExtent();
    if (!(extent > 0.0f) || !std::isfinite(extent)) return;
    // Each placed list with the largest scale any of its placements gives
    // it: the grid is laid in the list's own space.
    std::vector<std::pair<Triangles *, float>> lists;
    // Maps a list to its slot, so a list placed several times is merged once, while the slots keep
    // the order in which the lists were met.
    std::unordered_map<Triangles *, size_t> listIndex;
    auto place = [&lists, &listIndex](Primitive *primitive, const Matrixf43 &top, const Item *) {
        auto *triangles = dynamic_cast<Triangles *>(primitive);
        if (triangles == nullptr) return;
        const float scale = largestAxisScale(top);
        auto found = listIndex.emplace(triangles, lists.size());
        if (found.second) lists.emplace_back(triangles, scale);
        lists[found.first->second].second = std::max(lists[found.first->second].second, scale);
    };
    std::vector<Matrixf43> stack(1);
    ReferenceWalk walk;
    walkPrimitives(_root.get(), stack, walk, place, nullptr);
    struct Coarse {
        Triangles *list;
        FloatList positions, normals, texcoords;
    };
    std::vector<Coarse> coarse;
    for (const auto &[list, scale] : lists) {
        if (!(scale > 0.0f) || !std::isfinite(scale)) continue;
        Coarse made{list, {}, {}, {}};
        const size_t triangles = list->getPositions().size() / 9;
        // Dividing by the scale makes the cell the same size in model space for every list: one
        // placed at scale 2 gets a cell half as wide in its own coordinates. Taking the largest
        // scale means that no placement is simplified more coarsely than extent /
        // kCoarseGridCells.
        const size_t kept = mergeCornersOnGrid(list->getPositions(), list->getNormals(), list->getTexcoords(),
                                               extent / kCoarseGridCells / scale, made.positions, made.normals,
                                               made.texcoords, list->getTexcoordStride());
        // A list that keeps most of its triangles is drawn whole.
        if (triangles == 0 || kept * 4 > triangles * 3) continue;
        coarse.push_back(std::move(made));
    }
    if (coarse.empty()) return;
    CGLESVertexBuffer *buffer =
        CGLESVertexBufferManager::CreateVertexBuffer(name, CGLESVertexBuffer::FORMAT_CODE, _keepVertexMemory, 0);
    if (buffer == nullptr) return;
    for (const Coarse &made : coarse) {
        // A list merged away entirely keeps an empty range: it draws nothing.
        if (!buffer->beginNamedRange(made.list->getRangeName(), GL_TRIANGLES)) continue;
        // Three positions, three normals and two texture numbers are read for each vertex, in the
        // layout mergeCornersOnGrid writes.
        for (size_t i = 0; 3 * i + 3 <= made.positions.size(); ++i) {
            buffer->setNormal(made.normals[3 * i], made.normals[3 * i + 1], made.normals[3 * i + 2]);
            buffer->setTexCoord(made.texcoords[2 * i], made.texcoords[2 * i + 1]);
            buffer->addVertex(made.positions[3 * i], made.positions[3 * i + 1], made.positions[3 * i + 2]);
        }
        buffer->endNamedRange();
    }
    CGLESVertexBufferManager::GenerateVBO(buffer);
}

// The coarse copy serves two cases: a draw that drawScaled has judged small enough on screen, and
// a shadow depth pass, where only the shape counts. isCoarseShapeAllowed can rule out both.
bool GLModel::isCoarseCopyDrawn(GLES2 *gl) const {
    return isCoarseShapeAllowed() && (_coarseForDraw || gl->isShadowDepthShaderCurrent());
}

// True when one grid cell covers less than a pixel, so that merging corners within a cell should
// not show. Without valid bounds it answers false, which keeps the full shape.
bool GLModel::isCoarseGridBelowAPixel(GLES2 *gl) const {
    if (!_bounds || !_bounds->isValid()) return false;
    // A cell at the model's nearest point.
    const Vertexf3 centre = _bounds->getCenter();
    const Vertexf3 size = _bounds->getSize();
    // Half the diagonal of the bounds, the radius of a sphere around the whole box: a size of 2 x
    // 3 x 6 has the diagonal 7 and gives 3.5.
    const float radius = 0.5f * std::sqrt(size.x * size.x + size.y * size.y + size.z * size.z);
    return gl->getPixelsAcross(GLKVector3Make(centre.x, centre.y, centre.z),
                               _bounds->getMaxExtent() / (float)kCoarseGridCells, radius) < 1.0f;
}

// Null while a buffer is assigned, because the coarse copy was made from the model's own lists and
// need not match that buffer.
CGLESVertexBuffer *GLModel::getCoarseVertexBuffer() {
    if (getAssignedVertexBuffer() != nullptr) return nullptr;
    // Looked up again only after a buffer has been destroyed.
    const uint64_t generation = CGLESVertexBufferManager::GetDestroyedGeneration();
    // Unlike getVertexBuffer, this remembers a null answer too. The coarse buffer therefore has to
    // exist before the first lookup, or it stays unseen until some buffer is destroyed.
    // setupVertexBuffer keeps to this by making it right after the full one.
    if (_coarseGeneration != generation) {
        _coarseBuffer = _filePath.empty() ? nullptr : CGLESVertexBufferManager::FindVertexBuffer(getCoarseBufferName());
        _coarseGeneration = generation;
    }
    return _coarseBuffer != nullptr && _coarseBuffer->hasVBONames() ? _coarseBuffer : nullptr;
}

void GLModel::fillVertexBuffer(Item *item) {
    ReferenceWalk walk;
    if (item != nullptr) fillVertexBufferIn(item, walk);
}

// Appends the primitives below the item, depth first. An item with text stands for another item:
// the walk goes on at the one it resolves to and does not look at the item's own children. Every
// successful enter needs its leave, and a null from enter ends the branch.
void GLModel::fillVertexBufferIn(Item *item, ReferenceWalk &walk) {
    if (item->getText() != nullptr) {
        if (const Item *target = walk.enter(this, item)) {
            fillVertexBufferIn(const_cast<Item *>(target), walk);
            walk.leave();
        }
        return;
    }
    if (auto *primitive = dynamic_cast<Primitive *>(item)) {
        primitive->appendToVertexBuffer();
        return;
    }
    for (const auto &child : item->getChildren())
        if (child) fillVertexBufferIn(child.get(), walk);
}

// Writes the list as one named range of the model's buffer. Missing normals become (0,0,1) and
// missing texture coordinates (1,1), the same defaults as in mergeCornersOnGrid, so full and
// coarse shapes agree. Returns false, with nothing appended, when there is no buffer or the range
// cannot be begun.
bool GLModel::Primitive::appendToVertexBuffer() {
    CGLESVertexBuffer *buffer = _owner ? _owner->getVertexBuffer() : nullptr;
    if (buffer == nullptr || GLES2::getInstance() == nullptr) return false;
    if (!buffer->beginNamedRange(getRangeName().c_str(), _triangles ? GL_TRIANGLES : GL_LINES)) return false;
    const size_t count = _positions.size() / 3;
    for (size_t i = 0; i < count; ++i) {
        if (3 * i + 3 <= _normals.size())
            buffer->setNormal(_normals[3 * i], _normals[3 * i + 1], _normals[3 * i + 2]);
        else
            buffer->setNormal(0, 0, 1);
        float texS = 0.0f, texT = 0.0f;
        if (vertexTexCoordAt(_texcoords, _texcoordStride, i, &texS, &texT))
            buffer->setTexCoord(texS, texT);
        else
            buffer->setTexCoord(1, 1);
        buffer->addVertex(_positions[3 * i], _positions[3 * i + 1], _positions[3 * i + 2]);
    }
    buffer->endNamedRange();
    return true;
}

// Flattens all placed triangles of the model into a single range of a new buffer, with their
// placements worked into the vertices. A buffer already registered under the name is returned as
// it is and not rebuilt, even if the model has changed since.
CGLESVertexBuffer *GLModel::collectGeometryVertices(const char *name) {
    if (name == nullptr || *name == '\0') return nullptr;
    if (CGLESVertexBuffer *existing = CGLESVertexBufferManager::FindVertexBuffer(name)) return existing;
    CGLESVertexBuffer *out =
        CGLESVertexBufferManager::CreateVertexBuffer(name, CGLESVertexBuffer::FORMAT_CODE, _keepVertexMemory, 0);
    if (out == nullptr) return nullptr;
    if (out->beginNamedRange("marker_00", GL_TRIANGLES)) {
        CGLESVertexBuffer *source = getVertexBuffer();
        // Every instance with the matrix along its own path.
        auto append = [source, out](Primitive *primitive, const Matrixf43 &m, const Item *) {
            if (dynamic_cast<Triangles *>(primitive) == nullptr) return;
            CGLESVertexBuffer::Range range;
            // The end is exclusive, so equal ends mean an empty range with nothing to copy.
            if (!source->getRange(primitive->getRangeName(), &range) || range.end <= range.start) return;
            for (int64_t i = range.start; i < range.end; ++i) {
                CGLESVertexBuffer::Vertex v;
                if (!source->getVertexBufferData(i, &v)) continue;
                const float *p = v.position, *n = v.normal;
                Vertexf3 placed = m.transformPoint(p[0], p[1], p[2]);
                // Moves the tip of the normal as a point and subtracts the moved vertex, which
                // cancels the translation. With a shift of (10,0,0), the vertex (1,2,3) and normal
                // (0,0,1) give (11,2,4) - (11,2,3) = (0,0,1). Normalizing then removes the length
                // a scale adds.
                Vertexf3 normal = m.transformPoint(p[0] + n[0], p[1] + n[1], p[2] + n[2]).subtract(placed);
                normal.normalize();
                out->setNormal(normal.x, normal.y, normal.z);
                out->setTexCoord(v.texcoord[0], v.texcoord[1]);
                out->addVertex(placed.x, placed.y, placed.z);
            }
        };
        if (source != nullptr && _root) {
            std::vector<Matrixf43> stack(1);
            ReferenceWalk walk;
            walkPrimitives(_root.get(), stack, walk, append, nullptr);
        }
        out->endNamedRange();
    }
    CGLESVertexBufferManager::SetupVertexBuffer(name);
    return out;
}

// ---------------------------------------------------------------------------
// Images

void GLModel::resolveBitmaps() {
    const std::string modelFile = CFileUtil::LastPathComponent(_filePath.c_str());
    for (const auto &[id, path] : _imagePaths) {
        // Ids that have a bitmap are skipped, so the pointers primitives hold stay valid. An image
        // whose file is absent gets no entry and is tried again on the next call.
        if (_bitmaps.count(id) != 0 || !CFileUtil::IsExistFile(path.c_str())) continue;
        // Prefixed with the model's file name so that equally named images of differently named
        // models stay apart: house.dae with images/wall.png gives "house.dae_wall.png".
        std::string textureName = modelFile + "_" + CFileUtil::LastPathComponent(path.c_str());
        _bitmaps[id] = std::make_unique<Bitmap>(path.c_str(), textureName.c_str());
        // Tells every primitive that its cached bitmap pointers are out of date; applyEffect
        // compares this number before using them.
        ++_bitmapGeneration;
    }
}

void GLModel::collectBitmapPaths(std::vector<std::string> &paths) const {
    paths.clear();
    for (const auto &[id, bitmap] : _bitmaps)
        if (bitmap && !bitmap->getPath().empty()) paths.push_back(bitmap->getPath());
}

GLModel::Bitmap *GLModel::findBitmap(const char *imageId) const {
    if (imageId == nullptr) return nullptr;
    auto it = _bitmaps.find(imageId);
    return it == _bitmaps.end() ? nullptr : it->second.get();
}

// Gives -1 for a null bitmap or with textures switched off, else the result of the bind.
// applyEffect reads -1 as "no texture bound".
int GLModel::bindBitmap(Bitmap *bitmap, int unit) {
    return bitmap != nullptr && _texturesEnabled ? bitmap->bindTexture(unit) : -1;
}

int GLModel::bindImage(const char *imageId, int unit) {
    Bitmap *bitmap = findBitmap(imageId);
    if (bitmap == nullptr) {
        unbindImages();
        return -1;
    }
    return bindBitmap(bitmap, unit);
}

void GLModel::unbindImages() {
    if (!_texturesEnabled) return;
    for (const auto &[id, bitmap] : _bitmaps)
        if (bitmap) bitmap->unbindTexture();
    if (GLES2 *gl = GLES2::GetGLThreadInstance()) gl->setTextureUnitParam(-1);
}

// ---------------------------------------------------------------------------
// Drawing

GLModel::Effect *GLModel::findEffect(const char *materialSymbol) const {
    if (materialSymbol == nullptr || *materialSymbol == '\0' || _currentMaterialBindings == nullptr) return nullptr;
    auto bound = _currentMaterialBindings->find(materialSymbol);
    if (bound == _currentMaterialBindings->end()) return nullptr;
    auto *material = dynamic_cast<Material *>(findItem(bound->second.c_str()));
    if (material == nullptr || material->getEffect() == nullptr) return nullptr;
    return dynamic_cast<Effect *>(findItem(material->getEffect()->getText()));
}

void GLModel::drawScaled(Item *item, bool keepCurrentMaterial, float scale) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || !_root || !hasValidVertexBuffer()) return;
    gl->glFrontFace(GL_CCW);
    if (!keepCurrentMaterial) unbindImages();
    gl->glColor4f(1, 1, 1, 1);
    if (_wireframe) gl->glDisable(GL_LIGHTING);
    gl->pushMatrix();
    gl->scale(scale, scale, scale);
    // Decided once for the whole walk, so all lists of one draw use the same level of detail.
    // Triangles::draw reads the flag through isCoarseCopyDrawn, and it is cleared after the walk
    // so that it does not affect a later direct drawItem.
    _coarseForDraw = gl->isReducedDetail() && isCoarseGridBelowAPixel(gl);
    // While the root is not marked as having content, no child is skipped for lacking the mark.
    // Geometry::drawAll sets the mark as it draws, and once it is on the root, branches without it
    // are passed over.
    drawItem(_root.get(), item, keepCurrentMaterial, _root->hasContent());
    _coarseForDraw = false;
    gl->popMatrix();
    unbindImages();
    if (_texturesEnabled) {
        gl->glDisable(GL_BLEND);
        gl->glDisable(0x1702);
    }
    gl->glFrontFace(GL_CCW);
}

// The fit is worked out inside the push and pop, so any change it makes to the matrix lasts for
// this draw only. Returns the scale used, or 1 without a GL instance.
float GLModel::drawFitted(Item *item, bool keepCurrentMaterial, float x, float y, float z) {
    GLES2 *gl = GLES2::getInstance();
    if (gl == nullptr) return 1.0f;
    gl->pushMatrix();
    float scale = getFitScale(false, x, y, z);
    drawScaled(item, keepCurrentMaterial, scale);
    gl->popMatrix();
    return scale;
}

// Entry point of the walk. The reference walk is a member shared by the recursion, so it is reset
// here once and must not be reset inside drawItemIn.
void GLModel::drawItem(Item *item, Item *target, bool keepCurrentMaterial, bool onlyContent) {
    if (item == nullptr || GLES2::GetGLThreadInstance() == nullptr || !hasValidVertexBuffer()) return;
    _drawWalk.reset();
    drawItemIn(item, target, keepCurrentMaterial, onlyContent);
}

void GLModel::drawItemIn(Item *item, Item *target, bool keepCurrentMaterial, bool onlyContent) {
    const bool bound = !item->getMaterialBindings().empty();
    // Set before a reference is followed, since the triangles reached through it look up their
    // material symbols in these bindings.
    if (bound) _currentMaterialBindings = &item->getMaterialBindings();
    if (item->getText() != nullptr) {
        if (const Item *registered = _drawWalk.enter(this, item)) {
            drawItemIn(const_cast<Item *>(registered), target, keepCurrentMaterial, onlyContent);
            _drawWalk.leave();
        }
    } else if (auto *transform = dynamic_cast<Transform *>(item)) {
        // Acts on the current matrix and is not undone here, so it also applies to the siblings
        // that follow. The order of the children is therefore significant, and the parent saves
        // and restores the matrix around them.
        transform->apply();
    } else if (auto *geometry = dynamic_cast<Geometry *>(item)) {
        // A null target draws every geometry met. Otherwise only the wanted geometry is drawn, or
        // the one triangle list asked for when this geometry is its parent; the walk still visits
        // the rest, because the transforms on the way are needed.
        if (target == nullptr || target == geometry)
            geometry->drawAll(keepCurrentMaterial);
        else if (auto *triangles = dynamic_cast<Triangles *>(target); triangles && triangles->getParent() == geometry)
            geometry->drawTriangles(triangles, keepCurrentMaterial);
    } else if (dynamic_cast<Primitive *>(item) == nullptr) {
        bool pushed = false;
        // Looks ahead for a transform among the direct children, so items without one do not use
        // up a level of the matrix stack.
        for (const auto &child : item->getChildren())
            if (dynamic_cast<Transform *>(child.get()) != nullptr) pushed = true;
        GLES2 *gl = GLES2::getInstance();
        if (pushed) gl->pushMatrix();
        for (const auto &child : item->getChildren()) {
            if (!child || (onlyContent && !child->hasContent())) continue;
            drawItemIn(child.get(), target, keepCurrentMaterial, onlyContent);
        }
        if (pushed) gl->popMatrix();
    }
    if (bound) _currentMaterialBindings = nullptr;
}

void GLModel::Geometry::drawAll(bool keepCurrentMaterial) {
    for (const auto &child : _children)
        if (auto *triangles = dynamic_cast<Triangles *>(child.get()))
            triangles->draw(_color.empty() ? nullptr : &_color, keepCurrentMaterial);
    if (!hasContent()) setContentFlag(true);
}

void GLModel::Geometry::drawTriangles(Triangles *triangles, bool keepCurrentMaterial) {
    if (triangles != nullptr) triangles->draw(_color.empty() ? nullptr : &_color, keepCurrentMaterial);
}

// Once found, the effect is kept and returned without another lookup. A miss is remembered only
// for the bindings and registry generation it was made with, so the search is repeated when either
// changes and not on every draw.
GLModel::Effect *GLModel::Primitive::findEffectOnce() {
    if (_effect != nullptr || _owner == nullptr || _materialSymbol.empty()) return _effect;
    if (_effectMissBindings == _owner->_currentMaterialBindings && _effectMissGeneration == _owner->_registryGeneration)
        return nullptr;
    _effect = _owner->findEffect(_materialSymbol.c_str());
    _effectMissBindings = _owner->_currentMaterialBindings;
    _effectMissGeneration = _owner->_registryGeneration;
    return _effect;
}

// Needs a non-null _effect; both draw methods check that first. Values the effect does not give
// are not sent, so the state already set stays in force for them.
void GLModel::Primitive::applyEffect(GLES2 *gl, bool withTextures) {
    gl->glEnable(GL_COLOR_MATERIAL);
    gl->glEnable(0x0B53);
    float values[4] = {0, 0, 0, 1};
    if (_effect->getDiffuse(values)) gl->glColor4f(values[0], values[1], values[2], values[3]);
    if (withTextures) {
        // The lookups by image id are done again only when the model has gained a bitmap or the
        // primitive has another effect. Whether an id was given is stored apart from the bitmap,
        // because an id without a bitmap is treated differently from no id at all.
        if (_bitmapGeneration != _owner->_bitmapGeneration || _bitmapEffect != _effect) {
            const char *diffuse = _effect->getDiffuseImage();
            const char *bump = _effect->getBumpImage();
            _hasDiffuseImage = diffuse != nullptr;
            _hasBumpImage = bump != nullptr;
            _diffuseBitmap = _owner->findBitmap(diffuse);
            _bumpBitmap = _owner->findBitmap(bump);
            _bitmapEffect = _effect;
            _bitmapGeneration = _owner->_bitmapGeneration;
        }
        // As bindImage with the image ids: an id without a bitmap unbinds
        // every model texture.
        auto bind = [this](Bitmap *bitmap, int unit) {
            if (bitmap != nullptr) return _owner->bindBitmap(bitmap, unit);
            _owner->unbindImages();
            return -1;
        };
        if (!_hasDiffuseImage) {
            _owner->unbindImages();
        } else if (bind(_diffuseBitmap, 0) != -1) {
            gl->setTextureUnitParam(_hasBumpImage ? bind(_bumpBitmap, -1) : -1);
        }
    }
    static const struct {
        bool (Effect::*get)(float *) const;
        GLenum name;
    } kParameters[] = {{&Effect::getAmbient, GL_AMBIENT},
                       {&Effect::getSpecular, GL_SPECULAR},
                       {&Effect::getShininess, GL_SHININESS},
                       {&Effect::getEmission, GL_EMISSION}};
    for (const auto &parameter : kParameters) {
        float v[4] = {0, 0, 0, 1};
        if ((_effect->*parameter.get)(v)) gl->glMaterialfv(GL_FRONT, parameter.name, v);
    }
}

bool GLModel::Primitive::findRange(int *mode, int64_t *first, int64_t *count) {
    CGLESVertexBuffer *buffer = _owner ? _owner->getVertexBuffer() : nullptr;
    if (buffer == nullptr) return false;
    const uint64_t generation = CGLESVertexBufferManager::GetDestroyedGeneration();
    // Pointer and generation together identify the buffer, since a new one could reuse the address
    // of a destroyed one. A missing range is remembered as well, so ranges have to be complete
    // before the first draw.
    if (buffer != _rangeBuffer || generation != _rangeGeneration) {
        _rangeBuffer = buffer;
        _rangeGeneration = generation;
        _rangeFound = buffer->getRangeInfo(getRangeName(), &_rangeMode, &_rangeFirst, &_rangeCount);
    }
    *mode = _rangeMode;
    *first = _rangeFirst;
    *count = _rangeCount;
    return _rangeFound;
}

void GLModel::Primitive::drawRange() {
    int mode = 0;
    int64_t first = 0, count = 0;
    if (findRange(&mode, &first, &count)) _owner->getVertexBuffer()->drawVertices(mode, first, count);
}

// True means the coarse copy has taken care of the list, even if that meant drawing nothing
// because every triangle merged away. False means there is no coarse range for it, and the caller
// must draw the full one.
bool GLModel::Primitive::drawCoarseRange() {
    CGLESVertexBuffer *buffer = _owner ? _owner->getCoarseVertexBuffer() : nullptr;
    if (buffer == nullptr) return false;
    const uint64_t generation = CGLESVertexBufferManager::GetDestroyedGeneration();
    if (buffer != _coarseBuffer || generation != _coarseGeneration) {
        _coarseBuffer = buffer;
        _coarseGeneration = generation;
        CGLESVertexBuffer::Range range;
        _coarseFound = buffer->getRange(getRangeName(), &range);
        _coarseCount = 0;
        if (_coarseFound && !buffer->getRangeInfo(getRangeName(), &_coarseMode, &_coarseFirst, &_coarseCount))
            _coarseCount = 0; // an empty range: the list merged away
    }
    if (!_coarseFound) return false;
    if (_coarseCount > 0) buffer->drawVertices(_coarseMode, _coarseFirst, _coarseCount);
    return true;
}

void GLModel::Primitive::drawRangeWireframe() {
    int mode = 0;
    int64_t first = 0, count = 0;
    if (findRange(&mode, &first, &count)) _owner->getVertexBuffer()->drawWireframeVertices(first, count);
}

// The geometry's colour is set first, and a diffuse colour of the effect then replaces it. With
// keepCurrentMaterial neither is applied, but the effect is still looked up because it decides
// whether both sides are drawn.
void GLModel::Triangles::draw(const FloatList *color, bool keepCurrentMaterial) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || _owner == nullptr) return;
    const bool wireframe = _owner->isWireframe();
    // Remembered because setting up the material may switch blending on; if it was off before, it
    // is switched off again so that it does not leak into the next list.
    const bool blendWasOn = gl->glIsEnabled(GL_BLEND);
    findEffectOnce();
    if (!keepCurrentMaterial) {
        if (color != nullptr && color->size() == 4) gl->glColor4f((*color)[0], (*color)[1], (*color)[2], (*color)[3]);
        if (!wireframe && _effect != nullptr) applyEffect(gl, true);
    }
    const bool doubleSided = _effect != nullptr && _effect->isDoubleSided();
    gl->updateShadowUniforms();
    const GLenum front = gl->getFrontFace();
    // The shadow map takes only the shape: the coarse copy where there is one.
    const bool coarse = _owner->isCoarseCopyDrawn(gl);
    auto drawShape = [this, coarse] {
        // The full range is the fallback for a list that has no coarse range, so such a list does
        // not vanish from a coarse draw.
        if (!coarse || !drawCoarseRange()) drawRange();
    };
    if (wireframe) {
        drawRangeWireframe();
    } else {
        drawShape();
        // The second pass swaps which winding counts as the front, so faces culled in the first
        // pass are drawn in this one. The saved front face is put back afterwards, since the next
        // list starts from it.
        if (doubleSided && !gl->isCullFaceFront()) {
            gl->glFrontFace(front == GL_CCW ? GL_CW : GL_CCW);
            drawShape();
            gl->glFrontFace(front);
        }
    }
    if (!blendWasOn && gl->glIsEnabled(GL_BLEND)) gl->glDisable(GL_BLEND);
    gl->initDefaultMaterial();
}

// Here a given colour takes the place of the effect, unlike in Triangles::draw, where the effect
// comes on top. Textures are not applied to lines, and there is no coarse copy or second side.
void GLModel::Lines::draw(const FloatList *color) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || _owner == nullptr) return;
    const bool wireframe = _owner->isWireframe();
    const bool blendWasOn = gl->glIsEnabled(GL_BLEND);
    const bool lightingWasOn = gl->glIsEnabled(GL_LIGHTING);
    findEffectOnce();
    if (color != nullptr && color->size() == 4)
        gl->glColor4f((*color)[0], (*color)[1], (*color)[2], (*color)[3]);
    else if (!wireframe && _effect != nullptr)
        applyEffect(gl, false);
    gl->updateShadowUniforms();
    // Lighting goes off only after the effect has been applied and comes back only if it was on
    // before, so unlit callers stay unlit.
    gl->glDisable(GL_LIGHTING);
    if (wireframe)
        drawRangeWireframe();
    else
        drawRange();
    if (lightingWasOn) gl->glEnable(GL_LIGHTING);
    if (!blendWasOn && gl->glIsEnabled(GL_BLEND)) gl->glDisable(GL_BLEND);
    gl->restoreDefaultMaterial();
    gl->updateColorMaterialUniforms();
}

void GLModel::drawBoundingBox() {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || !_bounds || !_bounds->isValid()) return;
    gl->glDisable(GL_LIGHTING);
    gl->glColor4f(1, 1, 1, 1);
    _bounds->draw();
    gl->glEnable(GL_LIGHTING);
}

// ---------------------------------------------------------------------------
// Debug dumps

void GLModel::debugItemLog() const {
    ReferenceWalk walk;
    if (_root) debugItemLogIn(_root.get(), 1, walk);
}

// Logs an item, then the item its text refers to, then its own children, each one level deeper. An
// item referred to from several places is printed at each of them.
void GLModel::debugItemLogIn(const Item *item, int depth, ReferenceWalk &walk) const {
    CMisc::Print("==debugItemLog : %d %s, id=%s, name=%s\n", depth, item->getClassName(), item->getId().c_str(),
                 item->getName().c_str());
    if (item->getText() != nullptr) {
        if (const Item *target = walk.enter(this, item)) {
            debugItemLogIn(target, depth + 1, walk);
            walk.leave();
        }
    }
    for (const auto &child : item->getChildren())
        if (child) debugItemLogIn(child.get(), depth + 1, walk);
}

void GLModel::debugItemLine(const GLModel *model, const char *prefix, int depth, const Item *item) {
    if (item == nullptr) return;
    // Logs only nodes, transforms, triangle lists and geometries; other kinds are passed over
    // without output.
    if (dynamic_cast<const Node *>(item) == nullptr && dynamic_cast<const Transform *>(item) == nullptr &&
        dynamic_cast<const Triangles *>(item) == nullptr && dynamic_cast<const Geometry *>(item) == nullptr)
        return;
    std::string file = model ? CFileUtil::LastPathComponent(model->_filePath.c_str()) : "";
    // One '+' for each level, so depth 3 gives "+++". A negative depth gives none; cast to size_t
    // unchecked, it would ask for an enormous string.
    std::string marks(depth > 0 ? static_cast<size_t>(depth) : 0, '+');
    CMisc::Print("==[%s] %s%s:%s ,id=%s, name=%s, alias=%s\n", file.c_str(), orEmpty(prefix), marks.c_str(),
                 item->getClassName(), item->getId().c_str(), item->getName().c_str(), orEmpty(item->getText()));
}

void GLModel::debugFloatArray(const FloatList &list, const char *label) {
    CMisc::Print("==debugFloatArray : %s start---------\n", orEmpty(label));
    for (float v : list) CMisc::Print("==debugFloatArray : %s [%f]\n", orEmpty(label), v);
    CMisc::Print("==debugFloatArray : %s end  ---------\n", orEmpty(label));
}
