/*
 * Collects vertices into named ranges on the CPU, uploads them as OpenGL buffers and draws them
 * whole, by range or in runs. Filling goes through beginRange, addVertex and endRange; generateVBO
 * then works out bounds and tangents, uploads the list and empties it, while
 * generateVBOFromVertexBufferMem builds the GL objects from memory kept on the CPU. Welding shares
 * equal corners behind an element list that keeps the original vertex order, so range offsets stay
 * valid on each drawing path. A draw is first offered to the calling thread's capture, then
 * pending uniforms are uploaded. GL objects are created and deleted only on the GL thread.
 */
#include "core/CGLESVertexBuffer.h"

#include "core/CGLESDrawCapture.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "core/GLES2Capability.h"
#include "core/GLES2MathUtil.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace {

// The GL state's marked changes reach the program before anything is drawn.
void uploadStateBeforeDraw() { GLES2::getInstance()->uploadPendingUniforms(); }

// Every upload of any buffer gets a number of its own.
std::atomic<uint64_t> gLastContents{0};

// Binds a vertex array for a draw, through the engine's record of the bound
// one when there is an engine.
void bindArrayForDraw(GLuint vao) {
    if (GLES2 *gl = GLES2::getInstance()) {
        gl->bindVertexArray(vao);
    } else {
        glBindVertexArray(vao);
    }
}

// Closes what bindArrayForDraw opened. With an engine the array may stay bound afterwards, which
// is why code that touches bindings outside an array draw calls unbindKeptArray first; without one
// the array is unbound at once.
void endArrayDraw() {
    if (GLES2 *gl = GLES2::getInstance()) {
        gl->endVertexArrayDraw();
    } else {
        glBindVertexArray(0);
    }
}

// Before buffers are bound or arrays deleted outside a draw of an array: no
// array the engine kept bound may take the change.
void unbindKeptArray() {
    if (GLES2 *gl = GLES2::getInstance()) gl->unbindVertexArray();
}

// True when an error was pending; the label names the operation.
bool reportGLError(const char *label, const char *file, int line) {
    return GLES2::getInstance()->glGetError(label, 0, file, line) != GL_NO_ERROR;
}

// Numbers the copies made by the copying constructor. It is atomic, so copies made on different
// threads still get different numbers, even when the random part of their names is the same.
std::atomic<long> copyCounter{0};

GLKVector3 positionOf(const CGLESVertexBuffer::Vertex &v) {
    return GLKVector3Make(v.position[0], v.position[1], v.position[2]);
}

void setTangent(CGLESVertexBuffer::Vertex &v, GLKVector3 t) {
    v.tangent[0] = t.x;
    v.tangent[1] = t.y;
    v.tangent[2] = t.z;
}

// A vector of length zero comes back unchanged instead of being divided by zero. The negated test
// also catches a NaN length, which compares false with everything.
GLKVector3 safeNormalize(GLKVector3 v) {
    float len = GLKVector3Length(v);
    if (!(len > 0.0f)) return v;
    return GLKVector3MultiplyScalar(v, 1.0f / len);
}

// Largest scale the upper 3x3 of a model matrix applies along any axis.
float maxAxisScale(const GLKMatrix4 &m) {
    float s = 0.0f;
    for (int c = 0; c < 3; c++) {
        // The matrix is stored by columns, so axis c starts at element c * 4 and the translation
        // in elements 12 to 14 plays no part. A matrix that scales by 1, 2 and 3 gives 3.
        float len =
            std::sqrt(m.m[c * 4] * m.m[c * 4] + m.m[c * 4 + 1] * m.m[c * 4 + 1] + m.m[c * 4 + 2] * m.m[c * 4 + 2]);
        if (len > s) s = len;
    }
    return s;
}

} // namespace

// Starts an empty buffer that is filled through ranges. The format code passed in is ignored,
// since buffers made here have the fixed Vertex layout. A modifiable value of 1 selects dynamic
// buffer usage, keeps createVBO from welding and is required by updateVertexBufferMem.
CGLESVertexBuffer::CGLESVertexBuffer(const std::string &name, int formatCode, bool keepVertexBufferMem,
                                     int modifiable) {
    (void)formatCode;
    initVertexBuffer();
    CGLESVertexBufferManager::EnterLiveVertexBuffer(this);
    _name = name;
    _keepVertexBufferMem = keepVertexBufferMem;
    _modifiable = modifiable;
    _vertexCount = 0;
    _formatCode = FORMAT_CODE;
    _stride = VERTEX_STRIDE;
}

// Copies the vertices src keeps on the CPU, scales their positions and works out new bounds.
// Nothing is uploaded here; generateVBOFromVertexBufferMem does that later. When src has kept no
// memory, the result is an empty buffer that has only its name.
CGLESVertexBuffer::CGLESVertexBuffer(CGLESVertexBuffer *src, int modifiable, float scale) {
    initVertexBuffer();
    CGLESVertexBufferManager::EnterLiveVertexBuffer(this);
    char number[64];
    long counter = copyCounter.fetch_add(1);
    // With a counter of 4 and a random part of 217 the name becomes copy_4_217_ followed by the
    // name of the source.
    std::snprintf(number, sizeof number, "%ld_%ld", counter, static_cast<long>(std::rand() % 1000));
    _name = std::string("copy_") + number + "_";
    CMISC_FAIL_IF_MSG(!CGLESVertexBufferManager::IsLiveVertexBuffer(src), "the vertex buffer to copy is gone");
    _name += src->_name;
    int64_t count = 0;
    uint64_t bytes = 0;
    void *mem = src->getVertexBufferMem(&count, &bytes);
    if (mem == nullptr || count <= 0 || bytes == 0) return;
    _keepVertexBufferMem = true;
    _modifiable = modifiable;
    _vertexCount = count;
    _stride = bytes / static_cast<uint64_t>(count);
    _formatCode = src->_formatCode;
    _ranges = src->_ranges;
    // Nothing else can be read out of a foreign layout.
    CMISC_FAIL_IF_MSG(_formatCode != FORMAT_CODE || _stride != VERTEX_STRIDE,
                      "the vertex buffer to copy has another layout");
    // Allocated with malloc because the destructor and generateVBO release _vertexMem with free.
    auto *block = static_cast<Vertex *>(std::malloc(bytes));
    if (block == nullptr) {
        // With a count of 0 drawableRange refuses the ranges already copied from src, so none of
        // them can point into memory that was not allocated.
        _vertexCount = 0;
        return;
    }
    std::memcpy(block, mem, bytes);
    for (int64_t i = 0; i < count; i++) {
        for (float &p : block[i].position) p *= scale;
        extendBounds(block[i].position);
    }
    computeBoundingRadius(block, count);
    _vertexMem = block;
}

CGLESVertexBuffer::~CGLESVertexBuffer() {
    // Out of the registry before anything is torn down: no other thread finds
    // or reads a buffer whose destruction has started.
    CGLESVertexBufferManager::RemoveDestroyedVertexBuffer(this);
    deleteVBO();
    // The indexed objects are deleted while their names are still recorded;
    // releaseIndexedVertexBufferMem below sets those names to 0 without deleting anything.
    deleteIndexedVBO();
    _ranges.clear();
    std::free(_vertexMem);
    _vertexMem = nullptr;
    releaseIndexedVertexBufferMem();
    _vertexList.clear();
    _vertexList.shrink_to_fit();
}

// ---------------------------------------------------------------- drawing

void CGLESVertexBuffer::draw(int mode) { drawArraysVAO(mode, 0, _vertexCount); }

void CGLESVertexBuffer::drawRangesContaining(const std::string &text) { drawRangesMatching(text, false); }

void CGLESVertexBuffer::drawRangesExcluding(const std::string &text) { drawRangesMatching(text, true); }

// Serves both public variants: a range is taken when containing the text differs from the exclude
// flag. With ranges body_left, body_right and head and the text body, containing draws the first
// two and excluding draws head. An empty text is found in every name, so containing takes all
// ranges and excluding none. The names are gathered first, so _ranges is not being walked while
// the draws run.
void CGLESVertexBuffer::drawRangesMatching(const std::string &text, bool exclude) {
    std::vector<std::string> names;
    for (const auto &entry : _ranges) {
        bool contains = entry.first.find(text) != std::string::npos;
        if (contains != exclude) names.push_back(entry.first);
    }
    for (const std::string &name : names) drawRange(name);
}

// Differs from draw in that it first checks that the GL objects exist and then follows _indexed to
// the matching array, where draw goes straight to the plain one.
void CGLESVertexBuffer::drawAll(int mode) {
    if (isValidVBO()) drawVertices(mode, 0, _vertexCount);
}

void CGLESVertexBuffer::drawRange(const char *name) {
    if (name == nullptr) return;
    drawRange(std::string(name));
}

// An unknown name, missing GL objects or a range that does not fit the vertex count makes
// getRangeInfo fail, and then nothing is drawn.
void CGLESVertexBuffer::drawRange(const std::string &name) {
    int mode = 0;
    int64_t first = 0, count = 0;
    if (getRangeInfo(name, &mode, &first, &count)) drawVertices(mode, first, count);
}

// The index counts along the iteration order of _ranges, which need not be the order in which the
// ranges were filled.
void CGLESVertexBuffer::drawRangeAt(int index) {
    int mode = 0;
    int64_t first = 0, count = 0;
    if (getRangeInfoAt(index, &mode, &first, &count)) drawVertices(mode, first, count);
}

// One pointer per thread, so a capture set on one thread does not receive the draws of another.
thread_local CGLESDrawCapture *CGLESDrawCapture::_current = nullptr;

// Returns the value after the increment, so the first upload gets 1. Relaxed ordering is enough
// because only the uniqueness of the number matters, not its order against other memory.
uint64_t CGLESVertexBuffer::NextContents() { return gLastContents.fetch_add(1, std::memory_order_relaxed) + 1; }

// Tells the caller whether to go on and issue the draw. Without a capture on this thread the
// answer is true; with one, takeDraw decides. The drawing methods call this before they touch any
// GL state, so a draw that is held back leaves the state as it was. The run arrays are handed over
// as the caller's own pointers and are not copied here.
bool CGLESVertexBuffer::passDraw(CGLESDrawCapture::Call call, int mode, int64_t first, int64_t count,
                                 const GLint *firsts, const GLsizei *counts, GLsizei runs) const {
    CGLESDrawCapture *capture = CGLESDrawCapture::Current();
    if (capture == nullptr) return true;
    CGLESDrawCapture::Draw draw;
    // Identifies the uploaded data: each upload or rewrite takes a new number, so two draws with
    // the same number used the same vertices.
    draw.contents = _contents;
    draw.call = call;
    draw.mode = mode;
    draw.first = first;
    draw.count = count;
    draw.firsts = firsts;
    draw.counts = counts;
    draw.runs = runs;
    return capture->takeDraw(draw);
}

// An indexed buffer draws through its indexed array only, even when the plain one exists as well.
// Both index lists hold one entry per original vertex, so first and count mean the same on either
// path.
void CGLESVertexBuffer::drawVertices(int mode, int64_t first, int64_t count) {
    if (_indexed) {
        drawIndexedVertices(mode, first, count);
    } else if (_vao != 0) {
        drawArraysVAO(mode, first, count);
    }
}

// Draws many runs with a single multi-draw call; run i covers counts[i] vertices from firsts[i].
// The runs are not compared with the vertex count, so the caller has to keep them inside the
// buffer and the starts non-negative.
void CGLESVertexBuffer::drawVertexRuns(int mode, const GLint *firsts, const GLsizei *counts, GLsizei runs) {
    if (runs <= 0 || firsts == nullptr || counts == nullptr) return;
    if (!passDraw(CGLESDrawCapture::Call::kRuns, mode, 0, 0, firsts, counts, runs)) return;
    if (_indexed) {
        // The index list keeps the vertices' order: the runs are runs of it.
        if (_indexedVao == 0) return;
        // Kept between draws: the same runs need no new memory.
        _runOffsets.resize(static_cast<size_t>(runs));
        for (GLsizei i = 0; i < runs; i++) {
            // Element draws take a byte offset into the bound element buffer, passed as a pointer.
            // Indices here are 4 bytes wide, so a run starting at vertex 30 begins at byte 120.
            _runOffsets[static_cast<size_t>(i)] = reinterpret_cast<const void *>(static_cast<uintptr_t>(firsts[i]) * 4);
        }
        uploadStateBeforeDraw();
        bindArrayForDraw(_indexedVao);
        glMultiDrawElements(static_cast<GLenum>(mode), counts, GL_UNSIGNED_INT, _runOffsets.data(), runs);
        endArrayDraw();
        return;
    }
    if (_vao == 0) return;
    if (_ebo != 0) {
        // Welded corners: the element list keeps the vertices' order.
        _runOffsets.resize(static_cast<size_t>(runs));
        for (GLsizei i = 0; i < runs; i++) {
            // The width depends on the type createVBO chose: a run starting at vertex 30 begins at
            // byte 60 with 16-bit elements and at byte 120 with 32-bit ones.
            _runOffsets[static_cast<size_t>(i)] =
                reinterpret_cast<const void *>(static_cast<uintptr_t>(firsts[i]) * _elementSize);
        }
    }
    uploadStateBeforeDraw();
    bindArrayForDraw(_vao);
    if (_ebo != 0) {
        glMultiDrawElements(static_cast<GLenum>(mode), counts, _elementType, _runOffsets.data(), runs);
    } else {
        glMultiDrawArrays(static_cast<GLenum>(mode), firsts, counts, runs);
    }
    endArrayDraw();
}

// An empty draw is dropped before passDraw, so a capture is not told about it either.
void CGLESVertexBuffer::drawArraysVAO(int mode, int64_t first, int64_t count) {
    if (_vao == 0 || count <= 0) return;
    if (!passDraw(CGLESDrawCapture::Call::kArraysVAO, mode, first, count)) return;
    uploadStateBeforeDraw();
    bindArrayForDraw(_vao);
    submit(static_cast<GLenum>(mode), first, count);
    endArrayDraw();
}

// Draws without a vertex array object: the buffers are bound and the attribute pointers set for
// this one draw, and the buffer bindings are cleared again afterwards.
void CGLESVertexBuffer::drawArrays(int mode, int64_t first, int64_t count) {
    if (_vbo == 0 || count <= 0) return;
    if (!passDraw(CGLESDrawCapture::Call::kArrays, mode, first, count)) return;
    uploadStateBeforeDraw();
    // Attribute pointers and the element buffer binding belong to the bound vertex array, so
    // without this step the calls below would overwrite those of an array the engine had kept
    // bound.
    unbindKeptArray();
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    if (_ebo != 0) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _ebo);
    setAttributePointers();
    submit(static_cast<GLenum>(mode), first, count);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (_ebo != 0) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Expects the caller to have bound either the vertex array or the buffers with their pointers. In
// a welded buffer first and count address the element list: first 300 with 16-bit elements becomes
// byte 600. In any other buffer the same numbers address the vertices directly.
void CGLESVertexBuffer::submit(GLenum mode, int64_t first, int64_t count) const {
    if (_ebo != 0) {
        glDrawElements(mode, static_cast<GLsizei>(count), _elementType,
                       reinterpret_cast<const void *>(static_cast<uintptr_t>(first) * _elementSize));
    } else {
        glDrawArrays(mode, static_cast<GLint>(first), static_cast<GLsizei>(count));
    }
}

// The index list has one entry for each original vertex, so _vertexCount is also the number of
// indices to draw.
void CGLESVertexBuffer::drawAllElements(int mode) {
    if (isValidVBO()) drawIndexedVertices(mode, 0, _vertexCount);
}

void CGLESVertexBuffer::drawIndexedVertices(int mode, int64_t first, int64_t count) {
    if (_indexedVao != 0) drawElementsVAO(mode, first, count);
}

void CGLESVertexBuffer::drawElementsVAO(int mode, int64_t first, int64_t count) {
    if (_indexedVao == 0 || count <= 0) return;
    if (!passDraw(CGLESDrawCapture::Call::kElementsVAO, mode, first, count)) return;
    uploadStateBeforeDraw();
    bindArrayForDraw(_indexedVao);
    // The indexed path stores its indices as uint32_t whatever the mesh size, hence the fixed type
    // and the factor of 4, unlike the element type that submit looks up.
    glDrawElements(static_cast<GLenum>(mode), static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                   reinterpret_cast<const void *>(static_cast<uintptr_t>(first) * 4));
    endArrayDraw();
}

// The counterpart of drawElementsVAO for drawing from the bare buffers; both indexed buffers have
// to exist, because the vertices can only be reached through the indices.
void CGLESVertexBuffer::drawElements(int mode, int64_t first, int64_t count) {
    if (_indexedVbo == 0 || _indexedEbo == 0 || count <= 0) return;
    if (!passDraw(CGLESDrawCapture::Call::kElements, mode, first, count)) return;
    uploadStateBeforeDraw();
    unbindKeptArray();
    glBindBuffer(GL_ARRAY_BUFFER, _indexedVbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexedEbo);
    setAttributePointers();
    glDrawElements(static_cast<GLenum>(mode), static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                   reinterpret_cast<const void *>(static_cast<uintptr_t>(first) * 4));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void CGLESVertexBuffer::drawWireframe() { drawArraysRangeVAO(0, _vertexCount); }

void CGLESVertexBuffer::drawRangeWireframe(const char *name) {
    if (name == nullptr) return;
    drawRangeWireframe(std::string(name));
}

void CGLESVertexBuffer::drawRangeWireframe(const std::string &name) {
    int mode = 0;
    int64_t first = 0, count = 0;
    if (getRangeInfo(name, &mode, &first, &count)) drawWireframeVertices(first, count);
}

// Wireframes use the plain array even when the buffer is indexed, since that array goes through
// submit, which handles welded and unwelded vertices alike.
void CGLESVertexBuffer::drawWireframeVertices(int64_t first, int64_t count) {
    if (_vao != 0) drawArraysRangeVAO(first, count);
}

// Outlines the vertices three at a time as closed line loops, whatever mode the range was filled
// with. Nine vertices give loops starting at first, first + 3 and first + 6; one or two left over
// at the end are not drawn. Each triangle costs a draw call of its own.
void CGLESVertexBuffer::drawArraysRangeVAO(int64_t first, int64_t count) {
    if (_vao == 0) return;
    // The capture gets one entry for the whole stretch, not one for each triangle, and it is also
    // told of counts too small to give a loop.
    if (!passDraw(CGLESDrawCapture::Call::kArraysRangeVAO, GL_LINE_LOOP, first, count)) return;
    uploadStateBeforeDraw();
    bindArrayForDraw(_vao);
    if (count > 2) {
        for (int64_t i = 0; i < count / 3; i++) submit(GL_LINE_LOOP, first + 3 * i, 3);
    }
    endArrayDraw();
}

// Makes the same outlines as drawArraysRangeVAO, but from the bare buffers, so a kept array has to
// be released before the bindings change.
void CGLESVertexBuffer::drawArraysRange(int64_t first, int64_t count) {
    if (_vbo == 0) return;
    if (!passDraw(CGLESDrawCapture::Call::kArraysRange, GL_LINE_LOOP, first, count)) return;
    uploadStateBeforeDraw();
    unbindKeptArray();
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    if (_ebo != 0) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _ebo);
    setAttributePointers();
    if (count > 2) {
        for (int64_t i = 0; i < count / 3; i++) submit(GL_LINE_LOOP, first + 3 * i, 3);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (_ebo != 0) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Describes the vertex layout to attributes 0 to 3: position at byte 0, normal at 12, texture
// coordinate at 24 and the tangent at 32, right after those eight floats. The offsets are written
// out by hand and have to change together with Vertex. The pointers refer to the array buffer
// bound at the time of the call and are recorded in the bound vertex array, so both must be bound
// beforehand.
void CGLESVertexBuffer::setAttributePointers() {
    const auto stride = static_cast<GLsizei>(_stride);
    for (GLuint i = 0; i < 4; i++) glEnableVertexAttribArray(i);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void *>(0));
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void *>(12));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void *>(24));
    glVertexAttribPointer(3, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void *>(32));
}

// ---------------------------------------------------------------- filling

bool CGLESVertexBuffer::beginRange(const char *name, int mode) {
    if (name == nullptr) return false;
    return beginRange(std::string(name), mode);
}

// Opens a range; addVertex takes vertices only between this call and endRange. Ranges do not nest,
// and a name already in use is refused, so an existing range is neither replaced nor extended.
bool CGLESVertexBuffer::beginRange(const std::string &name, int mode) {
    if (!_openName.empty() || _ranges.count(name) != 0) return false;
    // An empty name would leave the range looking closed.
    if (name.empty()) return false;
    _openMode = mode;
    _openStart = static_cast<int64_t>(_vertexList.size());
    _openEnd = _openStart;
    _openName = name;
    return true;
}

// Stores the range as half-open: six vertices added after the first 36 give start 36 and end 42. A
// range that received no vertices is stored too, but drawableRange later refuses it.
void CGLESVertexBuffer::endRange() {
    if (_openName.empty()) return;
    _openEnd = static_cast<int64_t>(_vertexList.size());
    Range range;
    range.mode = _openMode;
    range.start = _openStart;
    range.end = _openEnd;
    _ranges.emplace(_openName, range);
    // An empty _openName is the mark of a closed range: generateVBO refuses to upload and
    // addVertex accepts vertices only while it is set.
    _openName.clear();
    _openMode = 0;
    _openStart = 0;
    _openEnd = 0;
}

void CGLESVertexBuffer::setNormal(GLKVector3 normal) { setNormal(normal.x, normal.y, normal.z); }

// The normal, like the texture coordinate, stays in _currentVertex and goes into each following
// vertex until it is set again, so it has to be set before the addVertex it is meant for.
void CGLESVertexBuffer::setNormal(float x, float y, float z) {
    _currentVertex.normal[0] = x;
    _currentVertex.normal[1] = y;
    _currentVertex.normal[2] = z;
}

void CGLESVertexBuffer::setTexCoord(GLKVector2 texcoord) { setTexCoord(texcoord.x, texcoord.y); }

void CGLESVertexBuffer::setTexCoord(float u, float v) {
    _currentVertex.texcoord[0] = u;
    _currentVertex.texcoord[1] = v;
}

// Appends a copy of _currentVertex with the new position. Outside an open range the call is
// dropped, so no vertex enters the list without belonging to a range. The tangent is filled in
// later by setupVertexTangent.
void CGLESVertexBuffer::addVertex(float x, float y, float z) {
    if (_openName.empty()) return;
    _currentVertex.position[0] = x;
    _currentVertex.position[1] = y;
    _currentVertex.position[2] = z;
    _vertexList.push_back(_currentVertex);
}

void CGLESVertexBuffer::addVertex(GLKVector3 position) { addVertex(position.x, position.y, position.z); }

void CGLESVertexBuffer::setColor(float, float, float, float) {
    // Vertices carry no colour.
}

// ---------------------------------------------------------------- tangents

void CGLESVertexBuffer::setupVertexTangent(void *mem, uint64_t bytes) {
    // Tangents are written straight into the memory handed in, range by range, so this has to run
    // before that memory is uploaded or copied.
    if (mem == nullptr || bytes == 0) return;
    CMISC_REPORT_IF(_formatCode != FORMAT_CODE || _stride != VERTEX_STRIDE, "tangents for vertices of another layout");
    if (_stride != VERTEX_STRIDE) return;
    auto *vertices = static_cast<Vertex *>(mem);
    const auto available = static_cast<int64_t>(bytes / VERTEX_STRIDE);
    const GLKVector3 unitX = GLKVector3Make(1.0f, 0.0f, 0.0f);
    Range range;
    for (int index = 0; getRangeAt(index, &range); index++) {
        // Never read past the memory handed in, whatever the ranges say.
        const int64_t start = range.start < 0 ? 0 : range.start;
        const int64_t end = range.end > available ? available : range.end;
        switch (range.mode) {
        case GL_POINTS:
        case GL_LINES:
        case GL_LINE_STRIP:
            // Points and lines have no surface to take a direction from, so they get the x axis.
            for (int64_t i = start; i < end; i++) setTangent(vertices[i], unitX);
            break;
        case GL_TRIANGLES: {
            if (end - start < 3) break;
            CMISC_REPORT_IF((end - start) % 3 != 0, "a triangle range is not whole triangles");
            // Each triangle in the list has three vertices of its own, so giving all three the
            // same tangent does not disturb a neighbour.
            for (int64_t k = 0; k < (end - start) / 3; k++) {
                Vertex *tri[3] = {&vertices[start + 3 * k], &vertices[start + 3 * k + 1], &vertices[start + 3 * k + 2]};
                GLKVector3 a = positionOf(*tri[0]), b = positionOf(*tri[1]), c = positionOf(*tri[2]);
                GLKVector3 tangent = unitX;
                // When two corners coincide, one edge has no direction, and the triangle keeps the
                // x axis as its tangent.
                if (GLKVector3Distance(c, b) > 0.0f && GLKVector3Distance(a, b) > 0.0f &&
                    GLKVector3Distance(a, c) > 0.0f) {
                    // The edge along which v changes least runs along u.
                    static const int edges[3][2] = {{0, 1}, {1, 2}, {2, 0}};
                    // Remains 2 only if no difference compares below FLT_MAX, as happens with NaN
                    // texture coordinates.
                    int chosen = 2;
                    float best = FLT_MAX;
                    for (int e = 0; e < 3; e++) {
                        // Corners with texture coordinates (0,0), (1,0) and (0,1) give differences
                        // of 0, 1 and 1, so the edge from the first to the second corner is
                        // chosen. On a tie the earlier edge wins, because the comparison is
                        // strict.
                        float dv = std::fabs(tri[edges[e][0]]->texcoord[1] - tri[edges[e][1]]->texcoord[1]);
                        if (dv < best) {
                            best = dv;
                            chosen = e;
                        }
                    }
                    const Vertex *from = tri[edges[chosen][0]];
                    const Vertex *to = tri[edges[chosen][1]];
                    // Turns the edge towards growing u, so the tangent follows the texture and not
                    // the order in which the corners were listed.
                    if (to->texcoord[0] < from->texcoord[0]) std::swap(from, to);
                    GLKVector3 d = GLKVector3Subtract(positionOf(*to), positionOf(*from));
                    CMISC_REPORT_IF(!(GLKVector3Length(d) > 0.0f),
                                    "a degenerate triangle edge; its tangent is along x");
                    tangent = GLKVector3Length(d) > 0.0f ? safeNormalize(d) : unitX;
                }
                for (Vertex *v : tri) setTangent(*v, tangent);
            }
            break;
        }
        // Modes without a case, such as triangle strips and fans, are logged and keep the tangents
        // they already have.
        default:
            CMisc::Print("==Error CGLESVertexBuffer::setupVertexTangent [%d] glestype=%d", index, range.mode);
            CMisc::Print("\n");
            break;
        }
    }
}

// ---------------------------------------------------------------- upload

void CGLESVertexBuffer::createVBO(void *mem, uint64_t bytes) {
    // A recorded vertex array means the upload has been done, so a new one needs deleteVBO first.
    if (mem == nullptr || _vao != 0) return;
    if (!GLES2::IsGLThread()) return;
    // A buffer rewritten in place (updateVertexBufferMem) keeps its vertices
    // as they are; any other is welded, so each shared corner is shaded once.
    const auto count = static_cast<int64_t>(bytes / VERTEX_STRIDE);
    std::vector<Vertex> welded;
    std::vector<uint32_t> indices;
    GLenum elementType = 0;
    if (_modifiable != 1 && _stride == VERTEX_STRIDE && count > 0) {
        weldVertices(static_cast<const Vertex *>(mem), count, &welded, &indices);
        // A type of 0 means a plain upload without elements. It is chosen when welding found no
        // equal corners, so a list would only add memory, and when no usable index type can hold
        // the count. A cube of 36 corners with 24 distinct ones goes up as 24 vertices and 36
        // 16-bit elements.
        elementType = static_cast<int64_t>(welded.size()) < count ? indexTypeFor(static_cast<int64_t>(welded.size()))
                                                                   : 0;
    }
    unbindKeptArray();
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    GLuint vao = 0, vbo = 0, ebo = 0;
    glGenVertexArrays(1, &vao);
    // Bound before the buffers, because the array records the element buffer and the attribute
    // pointers that are set while it is bound.
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    const GLenum usage = _modifiable == 1 ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
    if (elementType == 0) {
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), mem, usage);
        _uploadedVertexCount = count;
    } else {
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(welded.size() * VERTEX_STRIDE), welded.data(), usage);
        glGenBuffers(1, &ebo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
        if (elementType == GL_UNSIGNED_SHORT) {
            // The welder writes 32-bit indices. Narrowing them loses nothing, since this type is
            // chosen only for fewer than 65536 welded vertices.
            const std::vector<uint16_t> shorts(indices.begin(), indices.end());
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(shorts.size() * sizeof(uint16_t)),
                         shorts.data(), usage);
        } else {
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)),
                         indices.data(), usage);
        }
        _uploadedVertexCount = static_cast<int64_t>(welded.size());
    }
    setAttributePointers();
    // The array has to be unbound before the element buffer. In the other order the array would
    // record an element binding of 0, and later draws through it would have no indices.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (ebo != 0) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    _elementType = elementType;
    _contents = NextContents();
    _elementSize = elementType == GL_UNSIGNED_SHORT ? 2u : (elementType == GL_UNSIGNED_INT ? 4u : 0u);
    // The names are recorded last, when the objects are complete and the element type and size are
    // in place, because a non-zero name is what the drawing methods take as ready.
    _ebo = ebo;
    _vao = vao;
    _vbo = vbo;
    reportGLError("CGLESVertexBuffer::createVBO() glBufferData ", __FILE__, __LINE__);
}

namespace {

// The bits of a corner that decide its welding: position, normal and texture
// coordinate, the vertex's first eight floats.
constexpr size_t kWeldWords = 8;

// Mixes the eight words by xor and multiplication. The final shift folds high bits into the low
// ones, which matter because weldVertices uses only the low bits as its slot. A collision costs
// extra probes but cannot merge different corners, as sameWeldBits has the last word.
uint64_t weldHash(const CGLESVertexBuffer::Vertex &vertex) {
    uint32_t bits[kWeldWords];
    std::memcpy(bits, &vertex, sizeof bits);
    uint64_t h = 1469598103934665603ull;
    for (uint32_t word : bits) {
        h ^= word;
        h *= 1099511628211ull;
    }
    return h ^ (h >> 29);
}

// Compares bits, not float values, so 0.0 and -0.0 count as different corners. The tangent is left
// out of the comparison.
bool sameWeldBits(const CGLESVertexBuffer::Vertex &a, const CGLESVertexBuffer::Vertex &b) {
    return std::memcmp(&a, &b, kWeldWords * sizeof(uint32_t)) == 0;
}

} // namespace

// Builds the list of distinct corners and one index per input vertex, in input order, so positions
// in the index list match positions in the original vertices. Corners A B C C B D give the welded
// list A B C D and the indices 0 1 2 2 1 3. Both outputs are cleared first, so they come back
// empty when there is no input.
void CGLESVertexBuffer::weldVertices(const Vertex *vertices, int64_t count, std::vector<Vertex> *welded,
                                     std::vector<uint32_t> *indices) {
    if (welded == nullptr || indices == nullptr) return;
    welded->clear();
    indices->clear();
    if (vertices == nullptr || count <= 0) return;
    static_assert(offsetof(Vertex, texcoord) + sizeof(Vertex::texcoord) == kWeldWords * sizeof(float),
                  "position, normal and texture coordinate lead the vertex");
    // An open-addressed table of welded positions (plus one; 0 is a free
    // slot), at most half full: three flat blocks for the whole mesh instead
    // of a block per distinct corner.
    size_t slots = 16;
    while (slots < static_cast<size_t>(count) * 2) slots *= 2;
    // The table size is a power of two, so this mask replaces a division. For 36 corners the size
    // doubles from 16 until it reaches at least 72, which gives 128. The free slots this leaves
    // guarantee that the probing below comes to an end.
    const size_t mask = slots - 1;
    std::vector<uint32_t> table(slots, 0);
    welded->reserve(static_cast<size_t>(count));
    indices->reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; i++) {
        const Vertex &vertex = vertices[i];
        // Starts at the slot the hash points to and steps forward, wrapping round at the end of
        // the table, until it meets an equal corner or a free slot.
        size_t slot = static_cast<size_t>(weldHash(vertex)) & mask;
        while (table[slot] != 0 && !sameWeldBits((*welded)[table[slot] - 1], vertex)) slot = (slot + 1) & mask;
        if (table[slot] == 0) {
            // The first corner with these bits is kept whole, including its tangent; later equal
            // corners contribute only an index.
            welded->push_back(vertex);
            table[slot] = static_cast<uint32_t>(welded->size());
        }
        indices->push_back(table[slot] - 1);
    }
}

GLenum CGLESVertexBuffer::indexTypeFor(int64_t weldedCount) {
    // At most 65535 welded vertices means a highest index of 65534, so 65535, which GL can take as
    // the restart mark of 16-bit indices, is not used.
    if (weldedCount < 65536) return GL_UNSIGNED_SHORT;
    if (static_cast<uint64_t>(weldedCount) > std::numeric_limits<uint32_t>::max()) return 0;
    // OpenGL ES before 3.0 draws 32-bit indices only with the extension.
    const char *version = GLES2Capability::GetVersion();
    // Version strings of desktop OpenGL do not begin with OpenGL ES, so the extension is asked for
    // only on ES contexts below 3.0. A result of 0 makes createVBO upload the vertices unwelded.
    if (std::strncmp(version, "OpenGL ES", 9) == 0 && GLES2Capability::GetGLVersion() < 3.0f) {
        const char *extensions = GLES2Capability::GetString(GL_EXTENSIONS);
        if (std::strstr(extensions, "GL_OES_element_index_uint") == nullptr) return 0;
    }
    return GL_UNSIGNED_INT;
}

// Assigns starting values and releases neither memory nor GL objects, so it suits only a buffer
// that owns nothing yet, as at the start of both constructors.
void CGLESVertexBuffer::initVertexBuffer() {
    _name.clear();
    _stride = VERTEX_STRIDE;
    _formatCode = FORMAT_CODE;
    _keepVertexBufferMem = false;
    _indexed = false;
    _modifiable = 0;
    _ranges.clear();
    std::memset(&_currentVertex, 0, sizeof _currentVertex);
    _openMode = 0;
    _openStart = 0;
    _openEnd = 0;
    _openName.clear();
    _vertexList.clear();
    _vertexCount = 0;
    _vertexMem = nullptr;
    _vao = 0;
    _vbo = 0;
    _ebo = 0;
    _elementType = 0;
    _elementSize = 0;
    _uploadedVertexCount = 0;
    _indexedVertexCount = 0;
    _indexCount = 0;
    _indexedVertexMem = nullptr;
    _indexMem = nullptr;
    _indexedVertexBytes = 0;
    _indexBytes = 0;
    _indexedVao = 0;
    _indexedVbo = 0;
    _indexedEbo = 0;
    // The box starts inside out, so the first point given to extendBounds replaces both limits on
    // each axis. A minimum above the maximum therefore means that no vertex has been seen.
    for (int i = 0; i < 3; i++) {
        _boundsMin[i] = FLT_MAX;
        _boundsMax[i] = -FLT_MAX;
    }
    _boundingRadius = 0.0f;
}

bool CGLESVertexBuffer::getRange(const std::string &name, Range *out) const {
    auto it = _ranges.find(name);
    if (it == _ranges.end()) return false;
    if (out != nullptr) *out = it->second;
    return true;
}

bool CGLESVertexBuffer::getRangeAt(int index, Range *out) const { return findRangeAt(index, out); }

bool CGLESVertexBuffer::findRangeAt(int index, Range *out) const {
    if (index < 0 || index >= static_cast<int>(_ranges.size())) return false;
    auto it = _ranges.begin();
    // Steps through the map from its beginning, so the cost grows with the index.
    std::advance(it, index);
    if (out != nullptr) *out = it->second;
    return true;
}

// Six vertices make 3 lines, 5 segments of a line strip, 2 separate triangles, or 4 triangles of a
// strip or fan. The strip formulas need at least 1 vertex for lines and 2 for triangles; below
// that they go negative.
int64_t CGLESVertexBuffer::getPrimitiveCount(int mode, int64_t n) const {
    switch (mode) {
    case GL_POINTS: return n;
    case GL_LINES: return n / 2;
    case GL_LINE_STRIP: return n - 1;
    case GL_TRIANGLES: return n / 3;
    case GL_TRIANGLE_STRIP:
    case GL_TRIANGLE_FAN: return n - 2;
    default: return 0;
    }
}

// Makes sure the GL objects exist, from the filled list or from the kept memory, and reports
// whether the buffer is ready. Calling it again on a valid buffer costs only the check.
bool CGLESVertexBuffer::generateVBOFromVertexBufferMem() {
    if (isValidVBO()) return true;
    // A list filled while no thread held GL (a model loaded by an edit between
    // frames) has never been uploaded: it goes up now, as the first upload.
    if (_vertexMem == nullptr && !_vertexList.empty()) {
        generateVBO();
        return isValidVBO();
    }
    if (_vertexMem == nullptr) return false;
    const uint64_t bytes = static_cast<uint64_t>(_vertexCount) * _stride;
    if (_vertexCount <= 0 || bytes == 0) return false;
    if (!GLES2::IsGLThread()) return false;
    // Names whose GL objects are gone (a lost context) are made again.
    if (hasVBONames() && !isValidVBO()) {
        // createVBO does nothing while an array name is recorded, so the stale names have to be
        // cleared before the upload below.
        deleteVBO();
        deleteIndexedVBO();
    }
    setupVertexTangent(_vertexMem, bytes);
    createVBO(_vertexMem, bytes);
    if (_indexed) createIndexedVBO(_vertexMem, bytes);
    return isValidVBO();
}

// Uploads the filled list once. It does nothing while valid objects exist, while a range is still
// open or when the list is empty. Afterwards the ranges remain as offsets into the uploaded
// vertices.
void CGLESVertexBuffer::generateVBO() {
    if (isValidVBO() || !_openName.empty() || _vertexList.empty()) return;
    // Without GL the filled list stays for a later upload on the GL thread.
    if (!GLES2::IsGLThread()) return;
    const auto count = static_cast<int64_t>(_vertexList.size());
    const uint64_t bytes = static_cast<uint64_t>(count) * VERTEX_STRIDE;
    // The list itself goes up; a copy is made only to be kept.
    Vertex *vertices = _vertexList.data();
    Vertex *kept = nullptr;
    if (_keepVertexBufferMem) {
        kept = static_cast<Vertex *>(std::malloc(bytes));
        // Memory is reserved before anything changes, so on failure the list is still complete and
        // the call can be repeated.
        if (kept == nullptr) return;
    }
    _vertexCount = count;
    for (int64_t i = 0; i < count; i++) extendBounds(vertices[i].position);
    // Needs a second pass over the vertices, because the radius is measured from the centre of the
    // box, which is known only when the box is complete.
    computeBoundingRadius(vertices, count);
    setupVertexTangent(vertices, bytes);
    createVBO(vertices, bytes);
    if (_indexed) createIndexedVBO(vertices, bytes);
    if (kept != nullptr) {
        // Copied after setupVertexTangent has run, so the kept vertices include their tangents.
        std::memcpy(kept, vertices, bytes);
        std::free(_vertexMem);
        _vertexMem = kept;
    }
    _vertexList.clear();
    _vertexList.shrink_to_fit();
}

void CGLESVertexBuffer::deleteVBO() {
    // The names are cleared before the objects go, so a reader never sees a
    // deleted name as recorded.
    const GLuint vbo = _vbo.exchange(0);
    // The exchange hands each name to one caller only, so two calls running at the same time
    // cannot delete the same object twice.
    const GLuint ebo = _ebo.exchange(0);
    const GLuint vao = _vao.exchange(0);
    _elementType = 0;
    _elementSize = 0;
    _uploadedVertexCount = 0;
    if ((vbo != 0 || ebo != 0 || vao != 0) && GLES2::IsGLThread()) {
        unbindKeptArray();
        if (vbo != 0) glDeleteBuffers(1, &vbo);
        if (ebo != 0) glDeleteBuffers(1, &ebo);
        if (vao != 0) glDeleteVertexArrays(1, &vao);
    }
}

// Prints six decimals, so values that differ only beyond them weld together: 0.1234561 and
// 0.1234564 both become 0.123456. This is looser than the bit comparison in weldVertices. The
// buffer is large enough for any finite input: eight times -FLT_MAX takes 47 characters each and,
// with seven separators, 383 in all.
std::string CGLESVertexBuffer::makeVertexKey(const Vertex &v) {
    char key[512];
    std::snprintf(key, sizeof key, "%f_%f_%f_%f_%f_%f_%f_%f", v.position[0], v.position[1], v.position[2], v.normal[0],
                  v.normal[1], v.normal[2], v.texcoord[0], v.texcoord[1]);
    return key;
}

void CGLESVertexBuffer::createIndexedVBO(void *mem, uint64_t bytes) {
    if (!_indexed || mem == nullptr || bytes == 0) return;
    // generateIndexedVBO refuses output pointers that already hold memory, so the blocks of an
    // earlier run have to go first.
    releaseIndexedVertexBufferMem();
    if (!generateIndexedVBO(static_cast<const Vertex *>(mem), static_cast<int64_t>(bytes / VERTEX_STRIDE),
                            &_indexedVertexCount, &_indexCount, &_indexedVertexMem, &_indexMem, &_indexedVertexBytes,
                            &_indexBytes)) {
        return;
    }
    if (!GLES2::IsGLThread()) return;
    if (_indexedVertexMem == nullptr || _indexMem == nullptr || _indexedVao != 0) return;
    const GLenum usage = _modifiable == 1 ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
    GLuint vao = 0, vbo = 0, ebo = 0;
    unbindKeptArray();
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glGenBuffers(1, &ebo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(_indexedVertexBytes), _indexedVertexMem, usage);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(_indexBytes), _indexMem, usage);
    setAttributePointers();
    _contents = NextContents();
    // As in createVBO, the array is unbound before the element buffer, which keeps the element
    // binding recorded in it.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // Recorded once the objects are whole.
    _indexedVbo = vbo;
    _indexedEbo = ebo;
    _indexedVao = vao;
}

// Welds by text key into two malloc blocks that the caller then owns;
// releaseIndexedVertexBufferMem frees them. Both block pointers must be null on entry and stay
// null on failure. The index count equals the vertex count, with entry i standing for original
// vertex i.
bool CGLESVertexBuffer::generateIndexedVBO(const Vertex *vertices, int64_t count, int64_t *weldedCount,
                                           int64_t *indexCount, Vertex **weldedMem, uint32_t **indexMem,
                                           uint64_t *weldedBytes, uint64_t *indexBytes) {
    if (weldedCount == nullptr || indexCount == nullptr || weldedMem == nullptr || indexMem == nullptr ||
        weldedBytes == nullptr || indexBytes == nullptr) {
        return false;
    }
    if (*weldedMem != nullptr || *indexMem != nullptr) return false;
    *weldedCount = 0;
    *indexCount = 0;
    *weldedBytes = 0;
    *indexBytes = 0;
    if (vertices == nullptr || count <= 0) return false;
    // Indices are 32-bit.
    if (static_cast<uint64_t>(count) > std::numeric_limits<uint32_t>::max()) return false;

    std::unordered_map<std::string, uint32_t> seen;
    std::vector<Vertex> welded;
    std::vector<uint32_t> indices;
    indices.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; i++) {
        // emplace leaves an existing entry untouched and returns it, so second is true only for a
        // new key. The size of welded before the push is the index the new vertex is about to get.
        auto inserted = seen.emplace(makeVertexKey(vertices[i]), static_cast<uint32_t>(welded.size()));
        if (inserted.second) welded.push_back(vertices[i]);
        indices.push_back(inserted.first->second);
    }
    const uint64_t vBytes = welded.size() * VERTEX_STRIDE;
    const uint64_t iBytes = indices.size() * sizeof(uint32_t);
    auto *vMem = static_cast<Vertex *>(std::malloc(vBytes));
    auto *iMem = static_cast<uint32_t *>(std::malloc(iBytes));
    // Freeing a null pointer does nothing, so both can be freed here, whichever allocation failed.
    if (vMem == nullptr || iMem == nullptr) {
        std::free(vMem);
        std::free(iMem);
        return false;
    }
    std::memcpy(vMem, welded.data(), vBytes);
    std::memcpy(iMem, indices.data(), iBytes);
    *weldedCount = static_cast<int64_t>(welded.size());
    *indexCount = count;
    *weldedMem = vMem;
    *indexMem = iMem;
    *weldedBytes = vBytes;
    *indexBytes = iBytes;
    // The share of vertices left after welding, cut to a whole number: 24 out of 36 prints as 66.
    const int percent = static_cast<int>(static_cast<float>(welded.size()) / static_cast<float>(count) * 100.0f);
    CMisc::Print("==CGLESVertexBuffer::generateIndexedVBO indices[%d], vertexList[%d] [%d%%]", static_cast<int>(count),
                 static_cast<int>(welded.size()), percent);
    CMisc::Print("\n");
    return true;
}

// Frees the CPU blocks, and resets the pointers so that generateIndexedVBO can fill them again.
// The GL names are only forgotten, so objects that still exist have to go through deleteIndexedVBO
// before this.
void CGLESVertexBuffer::releaseIndexedVertexBufferMem() {
    std::free(_indexedVertexMem);
    std::free(_indexMem);
    _indexedVertexMem = nullptr;
    _indexMem = nullptr;
    _indexedVertexCount = 0;
    _indexCount = 0;
    _indexedVertexBytes = 0;
    _indexBytes = 0;
    _indexedVao = 0;
    _indexedVbo = 0;
    _indexedEbo = 0;
}

// Works like deleteVBO for the indexed objects. The welded vertices and indices in CPU memory stay
// until releaseIndexedVertexBufferMem.
void CGLESVertexBuffer::deleteIndexedVBO() {
    const GLuint vbo = _indexedVbo.exchange(0);
    const GLuint ebo = _indexedEbo.exchange(0);
    const GLuint vao = _indexedVao.exchange(0);
    if ((vbo != 0 || ebo != 0 || vao != 0) && GLES2::IsGLThread()) {
        unbindKeptArray();
        if (vbo != 0) glDeleteBuffers(1, &vbo);
        if (ebo != 0) glDeleteBuffers(1, &ebo);
        if (vao != 0) glDeleteVertexArrays(1, &vao);
    }
}

// ---------------------------------------------------------------- queries

bool CGLESVertexBuffer::hasVBONames() const {
    // The vertex array alone is enough, and so are the bare buffers, which drawElements and
    // drawArrays bind themselves.
    if (_indexed) return _indexedVao != 0 || (_indexedVbo != 0 && _indexedEbo != 0);
    return _vao != 0 || _vbo != 0;
}

bool CGLESVertexBuffer::isValidVBO() const {
    // Off the GL thread only the recorded names can be looked at.
    if (!GLES2::IsGLThread()) return hasVBONames();
    if (_indexed) {
        // GL is asked whether the recorded name still stands for an object, which a non-zero
        // number alone does not show after a lost context. A generated array counts as one only
        // after it has been bound, which the creating methods do.
        if (_indexedVao != 0 && glIsVertexArray(_indexedVao)) return true;
        return _indexedVbo != 0 && _indexedEbo != 0 && glIsBuffer(_indexedVbo) && glIsBuffer(_indexedEbo);
    }
    if (_vao != 0 && glIsVertexArray(_vao)) return true;
    return _vbo != 0 && glIsBuffer(_vbo);
}

// The block returned still belongs to the buffer and must not be freed by the caller. A buffer
// that keeps no CPU copy gives null, with both outputs set to 0.
void *CGLESVertexBuffer::getVertexBufferMem(int64_t *vertexCount, uint64_t *bytes) {
    if (_vertexMem == nullptr) {
        if (vertexCount != nullptr) *vertexCount = 0;
        if (bytes != nullptr) *bytes = 0;
        return nullptr;
    }
    if (vertexCount != nullptr) *vertexCount = _vertexCount;
    if (bytes != nullptr) *bytes = static_cast<uint64_t>(_vertexCount) * _stride;
    return _vertexMem;
}

bool CGLESVertexBuffer::getRangeInfo(const std::string &name, int *mode, int64_t *first, int64_t *count) const {
    Range range;
    return isValidVBO() && getRange(name, &range) && drawableRange(range, mode, first, count);
}

bool CGLESVertexBuffer::getRangeInfoAt(int index, int *mode, int64_t *first, int64_t *count) const {
    Range range;
    return isValidVBO() && getRangeAt(index, &range) && drawableRange(range, mode, first, count);
}

// Unlike getRangeInfoAt it does not ask for GL objects, so it also answers when none exist. The
// range still has to fit _vertexCount, which is 0 until generateVBO has run or a copy has been
// made.
bool CGLESVertexBuffer::getDrawRange(int index, int *mode, int64_t *first, int64_t *count) const {
    Range range;
    return findRangeAt(index, &range) && drawableRange(range, mode, first, count);
}

// Accepts only a non-empty range that lies wholly inside the vertices. With 42 vertices the range
// from 36 to 42 gives first 36 and count 6, while one from 36 to 48 is refused and not shortened.
// The outputs are written only on success.
bool CGLESVertexBuffer::drawableRange(const Range &range, int *mode, int64_t *first, int64_t *count) const {
    if (!(range.start >= 0 && range.start < range.end && range.end <= _vertexCount)) return false;
    if (mode != nullptr) *mode = range.mode;
    if (first != nullptr) *first = range.start;
    if (count != nullptr) *count = range.end - range.start;
    return true;
}

// Writes the kept vertices over the uploaded ones after a caller has changed them through
// getVertexBufferMem. Buffers with modifiable 1 are never welded, so the GL buffer has the same
// size and order as _vertexMem and can be overwritten from byte 0.
bool CGLESVertexBuffer::updateVertexBufferMem() {
    if (!GLES2::IsGLThread()) return false;
    const uint64_t bytes = static_cast<uint64_t>(_vertexCount) * _stride;
    if (_modifiable != 1 || _vbo == 0 || _vertexMem == nullptr || _vertexCount <= 0 || bytes == 0) return false;
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    if (reportGLError("CGLESVertexBuffer::updateVertexBufferMem() glBindBuffer ", __FILE__, __LINE__)) return false;
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), _vertexMem);
    // The data behind the same GL name has changed, so the number that identifies it for captures
    // has to change as well.
    _contents = NextContents();
    return !reportGLError("CGLESVertexBuffer::updateVertexBufferMem()", __FILE__, __LINE__);
}

bool CGLESVertexBuffer::getVertexBufferData(int64_t index, Vertex *out) const {
    if (_vertexMem == nullptr) {
        CMisc::Print("Error: CGLESVertexBuffer::getVertexBufferData no srcVertexBufferMem\n");
        return false;
    }
    // Indexing _vertexMem as Vertex finds the right bytes only if the stride is that of Vertex.
    // With a count of 0 the two sides are equal, and the index check below refuses the request.
    if (static_cast<uint64_t>(_vertexCount) * VERTEX_STRIDE != static_cast<uint64_t>(_vertexCount) * _stride) {
        CMisc::Print("Error: CGLESVertexBuffer::getVertexBufferData unmatch size srcVertexBufferMem\n");
        return false;
    }
    if (index < 0 || index >= _vertexCount || out == nullptr) return false;
    *out = _vertexMem[index];
    return true;
}

void CGLESVertexBuffer::getBoundingBox(GLKVector3 *min, GLKVector3 *max) const {
    if (min != nullptr) *min = GLKVector3Make(_boundsMin[0], _boundsMin[1], _boundsMin[2]);
    if (max != nullptr) *max = GLKVector3Make(_boundsMax[0], _boundsMax[1], _boundsMax[2]);
}

// The centre is the middle of the bounding box: limits of -1 and 3 on an axis give 1. The radius
// reaches the farthest vertex and not the corner of the box. Both are in model space.
void CGLESVertexBuffer::getBoundingSphere(GLKVector3 *centre, float *radius) const {
    if (centre != nullptr) {
        *centre = GLKVector3Make(_boundsMin[0] + (_boundsMax[0] - _boundsMin[0]) * 0.5f,
                                 _boundsMin[1] + (_boundsMax[1] - _boundsMin[1]) * 0.5f,
                                 _boundsMin[2] + (_boundsMax[2] - _boundsMin[2]) * 0.5f);
    }
    if (radius != nullptr) *radius = _boundingRadius;
}

// Finds the hit nearest to rayStart. A test against the transformed bounding sphere comes first
// and spares the walk over the triangles when the segment misses it. The triangles are read from
// CPU memory, so a buffer that did not keep its vertices reports no hit. The outputs are written
// only when something was hit.
bool CGLESVertexBuffer::intersectRay(const GLKMatrix4 &model, GLKVector3 *hit, float *distance, GLKVector3 rayStart,
                                     GLKVector3 rayEnd) {
    if (!isValidVBO()) return false;
    GLKVector3 centre;
    float radius = 0.0f;
    getBoundingSphere(&centre, &radius);
    const GLKVector3 c = GLES2MathUtil::TransformPoint(model, centre);
    const float reach = 2.0f * GLKVector3Distance(c, rayStart);
    // The sphere follows the node's scale, so a scaled-up node is not missed.
    const float scaledRadius = radius * maxAxisScale(model);
    if (!GLES2MathUtil::IntersectSegmentSphere(rayStart, rayEnd, c, scaledRadius, reach)) return false;
    if (_vertexMem == nullptr) return false;
    const GLKVector3 d = safeNormalize(GLKVector3Subtract(rayEnd, rayStart));
    bool found = false;
    float nearest = 0.0f;
    GLKVector3 nearestPoint = GLKVector3Make(0.0f, 0.0f, 0.0f);
    for (const auto &entry : _ranges) {
        const Range &range = entry.second;
        if (range.mode != GL_TRIANGLES) continue;
        const int64_t start = range.start < 0 ? 0 : range.start;
        const int64_t end = range.end > _vertexCount ? _vertexCount : range.end;
        // The bound on i + 2 leaves out an incomplete triangle at the end of the range.
        for (int64_t i = start; i + 2 < end; i += 3) {
            GLKVector3 p0 = GLES2MathUtil::TransformPoint(model, positionOf(_vertexMem[i]));
            GLKVector3 p1 = GLES2MathUtil::TransformPoint(model, positionOf(_vertexMem[i + 1]));
            GLKVector3 p2 = GLES2MathUtil::TransformPoint(model, positionOf(_vertexMem[i + 2]));
            GLKVector3 n = GLKVector3CrossProduct(safeNormalize(GLKVector3Subtract(p0, p1)),
                                                  safeNormalize(GLKVector3Subtract(p2, p1)));
            // Keeps only triangles whose counterclockwise side faces the start of the ray. Corners
            // (0,0,0), (1,0,0) and (0,1,0) give n = (0,0,-1), so a ray travelling towards -z is
            // tested and one towards +z is skipped. A triangle without area gives a zero n and is
            // skipped too.
            if (!(GLKVector3DotProduct(n, d) > 0.0f)) continue;
            GLKVector3 point;
            if (!GLES2MathUtil::IntersectSegmentTriangle(rayStart, rayEnd, p0, p1, p2, &point, reach)) continue;
            const float dist = GLKVector3Distance(rayStart, point);
            if (!found || dist < nearest) {
                found = true;
                nearest = dist;
                nearestPoint = point;
            }
        }
    }
    if (!found) return false;
    if (hit != nullptr) *hit = nearestPoint;
    if (distance != nullptr) *distance = nearest;
    return true;
}

// Appends the transformed vertices of src to the range currently open in this buffer; with no open
// range addVertex drops them. The ranges of src are not carried over, so its vertices simply
// follow one another, and src must have kept its CPU memory.
void CGLESVertexBuffer::d3dCopyVertexBuffer(CGLESVertexBuffer *src, GLKVector3 pivot, GLKVector3 offset,
                                            GLKVector3 scale, GLKQuaternion q) {
    if (src == nullptr) return;
    if (src->_vertexMem == nullptr) {
        CMisc::Print("Error: CGLESVertexBuffer::d3dCopyVertexBuffer no srcVertexBufferMem\n");
        return;
    }
    if (static_cast<uint64_t>(src->_vertexCount) * VERTEX_STRIDE !=
        static_cast<uint64_t>(src->_vertexCount) * src->_stride) {
        CMisc::Print("Error: CGLESVertexBuffer::d3dCopyVertexBuffer unmatch size srcVertexBufferMem\n");
        return;
    }
    for (int64_t i = 0; i < src->_vertexCount; i++) {
        const Vertex &v = src->_vertexMem[i];
        setNormal(safeNormalize(GLKQuaternionRotateVector3(q, GLKVector3Make(v.normal[0], v.normal[1], v.normal[2]))));
        setTexCoord(v.texcoord[0], v.texcoord[1]);
        // Scale and rotation act about the pivot, and the offset comes last. The point (3,0,0)
        // with pivot (1,0,0), scale 2, a quarter turn about z and offset (0,0,5) goes through
        // (2,0,0), (4,0,0) and (0,4,0) to (1,4,5).
        GLKVector3 p = GLKVector3Subtract(positionOf(v), pivot);
        p = GLKVector3Make(p.x * scale.x, p.y * scale.y, p.z * scale.z);
        p = GLKVector3Add(GLKVector3Add(GLKQuaternionRotateVector3(q, p), pivot), offset);
        addVertex(p);
    }
}

// Appends three model-space positions per triangle without clearing the list, so several buffers
// can be gathered into one. Ranges of other modes are passed over, and nothing is added when no
// CPU memory was kept.
void CGLESVertexBuffer::collectTriangles(std::vector<GLKVector3> *out) {
    if (out == nullptr || _vertexMem == nullptr) return;
    for (const auto &entry : _ranges) {
        const Range &range = entry.second;
        if (range.mode != GL_TRIANGLES) continue;
        const int64_t start = range.start < 0 ? 0 : range.start;
        const int64_t end = range.end > _vertexCount ? _vertexCount : range.end;
        for (int64_t i = start; i + 2 < end; i += 3) {
            for (int k = 0; k < 3; k++) out->push_back(positionOf(_vertexMem[i + k]));
        }
    }
}

// ---------------------------------------------------------------- helpers

void CGLESVertexBuffer::extendBounds(const float *p) {
    // Both limits are tested for each point, not one or the other, because the first point has to
    // replace the minimum and the maximum together.
    for (int i = 0; i < 3; i++) {
        if (p[i] < _boundsMin[i]) _boundsMin[i] = p[i];
        if (p[i] > _boundsMax[i]) _boundsMax[i] = p[i];
    }
}

// Expects the bounding box to be complete, since the centre is taken from it. The radius only
// grows from its present value, which is 0 in a new buffer.
void CGLESVertexBuffer::computeBoundingRadius(const Vertex *vertices, int64_t count) {
    GLKVector3 centre;
    getBoundingSphere(&centre, nullptr);
    for (int64_t i = 0; i < count; i++) {
        float d = GLKVector3Distance(centre, positionOf(vertices[i]));
        if (d > _boundingRadius) _boundingRadius = d;
    }
}
