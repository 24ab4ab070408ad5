// A named list of interleaved vertices, cut into named ranges and uploaded
// into one vertex array object. Generators fill a buffer range by range:
//
//     buffer->beginRange("01", GL_TRIANGLES);
//     buffer->setNormal(0, 0, 1);
//     buffer->setTexCoord(0, 0);
//     buffer->addVertex(x, y, z);
//     ...
//     buffer->endRange();
//
// then hand it to CGLESVertexBufferManager::SetupVertexBuffer (or GenerateVBO)
// on the GL thread.
#pragma once

#include "core/CGLESDrawCapture.h"
#include "platform/GLKMath.h"

#include <epoxy/gl.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CGLESVertexBuffer {
public:
    // One interleaved vertex: 44 bytes, no padding. Attribute locations:
    // 0 position, 1 normal, 2 texture coordinate, 3 tangent.
    struct Vertex {
        float position[3];
        float normal[3];
        float texcoord[2];
        float tangent[3];
    };

    // A named stretch [start, end) of the vertex list drawn with one GL mode.
    struct Range {
        int mode = 0;
        int64_t start = 0;
        int64_t end = 0;
    };

    // The one vertex format: code 274, 44 bytes per vertex.
    static constexpr int FORMAT_CODE = 274;
    static constexpr uint64_t VERTEX_STRIDE = 44;

    CGLESVertexBuffer(const std::string &name, int formatCode, bool keepVertexBufferMem, int modifiable);
    // A copy of a live buffer's kept memory with every position multiplied by
    // scale. It gets a fresh "copy_..." name, is not registered by name and has
    // no GL objects yet (CGLESVertexBufferManager::GenerateVBOFromVertexBufferMem).
    CGLESVertexBuffer(CGLESVertexBuffer *src, int modifiable, float scale);
    virtual ~CGLESVertexBuffer();

    CGLESVertexBuffer(const CGLESVertexBuffer &) = delete;
    CGLESVertexBuffer &operator=(const CGLESVertexBuffer &) = delete;

    // Drawing. All of them do nothing without the GL objects they need.
    virtual void draw(int mode);
    virtual void drawRangesContaining(const std::string &text);
    virtual void drawRangesExcluding(const std::string &text);
    virtual void drawRangesMatching(const std::string &text, bool exclude);
    virtual void drawAll(int mode);
    virtual void drawRange(const char *name);
    virtual void drawRange(const std::string &name);
    virtual void drawRangeAt(int index);
    virtual void drawVertices(int mode, int64_t first, int64_t count);
    // Several runs (first vertex, vertex count) of the buffer in one draw.
    void drawVertexRuns(int mode, const GLint *firsts, const GLsizei *counts, GLsizei runs);
    virtual void drawArraysVAO(int mode, int64_t first, int64_t count);
    virtual void drawArrays(int mode, int64_t first, int64_t count);
    virtual void drawAllElements(int mode);
    virtual void drawIndexedVertices(int mode, int64_t first, int64_t count);
    virtual void drawElementsVAO(int mode, int64_t first, int64_t count);
    virtual void drawElements(int mode, int64_t first, int64_t count);
    virtual void drawWireframe();
    // Every three vertices as one line loop: drawWireframe under its other name.
    void drawTriangleOutlines() { drawWireframe(); }
    virtual void drawRangeWireframe(const char *name);
    virtual void drawRangeWireframe(const std::string &name);
    virtual void drawWireframeVertices(int64_t first, int64_t count);
    virtual void drawArraysRangeVAO(int64_t first, int64_t count);
    virtual void drawArraysRange(int64_t first, int64_t count);

    // Filling.
    virtual bool beginRange(const char *name, int mode);
    virtual bool beginRange(const std::string &name, int mode);
    virtual void endRange();
    // beginRange, endRange and drawRange under their other names.
    bool beginNamedRange(const std::string &name, int mode) { return beginRange(name, mode); }
    void endNamedRange() { endRange(); }
    void drawNamedRange(const std::string &name) { drawRange(name); }
    virtual void setNormal(GLKVector3 normal);
    virtual void setNormal(float x, float y, float z);
    virtual void setTexCoord(GLKVector2 texcoord);
    virtual void setTexCoord(float u, float v);
    virtual void addVertex(float x, float y, float z);
    virtual void addVertex(GLKVector3 position);
    virtual void setColor(float r, float g, float b, float a);
    // Room for this many more vertices, so that a large fill grows the list once.
    void reserveVertices(size_t more) { _vertexList.reserve(_vertexList.size() + more); }

    virtual void setupVertexTangent(void *mem, uint64_t bytes);
    virtual void createVBO(void *mem, uint64_t bytes);
    virtual void initVertexBuffer();
    virtual bool getRange(const std::string &name, Range *out) const;
    virtual bool getRangeAt(int index, Range *out) const;
    virtual int64_t getPrimitiveCount(int mode, int64_t vertexCount) const;
    virtual bool generateVBOFromVertexBufferMem();
    virtual void generateVBO();
    virtual void deleteVBO();
    virtual std::string makeVertexKey(const Vertex &vertex);
    virtual void createIndexedVBO(void *mem, uint64_t bytes);
    virtual bool generateIndexedVBO(const Vertex *vertices, int64_t count, int64_t *weldedCount, int64_t *indexCount,
                                    Vertex **weldedMem, uint32_t **indexMem, uint64_t *weldedBytes,
                                    uint64_t *indexBytes);
    virtual void releaseIndexedVertexBufferMem();
    virtual void deleteIndexedVBO();

    // Exact welding for the drawn form: vertices whose position, normal and
    // texture coordinate are the same bits become one (the tangent is read by
    // no program; the first one's is kept). One index per input vertex, in
    // order, so a range [first, first + count) of the input is the same range
    // of the indices. Fills both lists (cleared first).
    static void weldVertices(const Vertex *vertices, int64_t count, std::vector<Vertex> *welded,
                             std::vector<uint32_t> *indices);
    // The index type for a welded list of that many vertices: 16-bit below
    // 65536, 32-bit otherwise, or 0 when the context cannot draw 32-bit indices
    // (an OpenGL ES 2 without GL_OES_element_index_uint, as its cached strings say).
    static GLenum indexTypeFor(int64_t weldedCount);

    bool isValidVBO() const;
    // The GL names this buffer made are recorded (they are zeroed when it
    // deletes them); GL itself is not asked. Any thread may ask.
    bool hasVBONames() const;
    bool isIndexed() const { return _indexed; }
    bool isKeepVertexBufferMem() const { return _keepVertexBufferMem; }
    bool isModifiable() const { return _modifiable == 1; }
    // The kept vertex memory (writable; call updateVertexBufferMem after a
    // rewrite), or null with both outputs 0.
    void *getVertexBufferMem(int64_t *vertexCount, uint64_t *bytes);
    bool getRangeInfo(const std::string &name, int *mode, int64_t *first, int64_t *count) const;
    bool getRangeInfoAt(int index, int *mode, int64_t *first, int64_t *count) const;
    // The index-th range when it lies inside the buffer; asks nothing of GL,
    // so per-draw code can walk the ranges.
    bool getDrawRange(int index, int *mode, int64_t *first, int64_t *count) const;
    bool updateVertexBufferMem();
    bool getVertexBufferData(int64_t index, Vertex *out) const;
    void getBoundingBox(GLKVector3 *min, GLKVector3 *max) const;
    void getBounds(GLKVector3 *min, GLKVector3 *max) const { getBoundingBox(min, max); }
    void getBoundingSphere(GLKVector3 *centre, float *radius) const;
    // Ray pick against the front faces of the triangle ranges, transformed by
    // the model matrix; the nearest hit to the ray start wins.
    bool intersectRay(const GLKMatrix4 &model, GLKVector3 *hit, float *distance, GLKVector3 rayStart,
                      GLKVector3 rayEnd);
    void d3dCopyVertexBuffer(CGLESVertexBuffer *src, GLKVector3 pivot, GLKVector3 offset, GLKVector3 scale,
                             GLKQuaternion rotation);
    void collectTriangles(std::vector<GLKVector3> *out);

    const std::string &getName() const { return _name; }
    int getFormatCode() const { return _formatCode; }
    uint64_t getStride() const { return _stride; }
    int64_t getVertexCount() const { return _vertexCount; }
    int getRangeCount() const { return static_cast<int>(_ranges.size()); }
    // The vertices filled so far and not yet uploaded.
    const std::vector<Vertex> &getVertexList() const { return _vertexList; }
    GLuint getVertexArrayObject() const { return _vao; }
    GLuint getVertexBufferObject() const { return _vbo; }
    // A buffer no one rewrites is uploaded welded: its vertex array object
    // then holds this element buffer, and draws go through the indices of
    // getElementType (GL_UNSIGNED_SHORT or GL_UNSIGNED_INT). 0 for both when
    // the vertices are drawn as they are.
    GLuint getElementBufferObject() const { return _ebo; }
    GLenum getElementType() const { return _elementType; }
    // The vertices the uploaded vertex buffer holds (the welded count when indexed).
    int64_t getUploadedVertexCount() const { return _uploadedVertexCount; }

    // What the GL buffers hold, as a number that changes with every upload
    // and that no other buffer's upload has had (0 before the first).
    uint64_t getContents() const { return _contents; }

private:
    static uint64_t NextContents();
    // False when the thread's draw capture holds the draw back.
    bool passDraw(CGLESDrawCapture::Call call, int mode, int64_t first, int64_t count, const GLint *firsts = nullptr,
                  const GLsizei *counts = nullptr, GLsizei runs = 0) const;
    void extendBounds(const float *position);
    void computeBoundingRadius(const Vertex *vertices, int64_t count);
    void setAttributePointers();
    // Draws count vertices from first through the element buffer when there
    // is one, else as arrays; the vertex array or buffers are bound.
    void submit(GLenum mode, int64_t first, int64_t count) const;
    bool findRangeAt(int index, Range *out) const;
    bool drawableRange(const Range &range, int *mode, int64_t *first, int64_t *count) const;

    std::string _name;
    uint64_t _stride = VERTEX_STRIDE;
    int _formatCode = FORMAT_CODE;
    bool _keepVertexBufferMem = false;
    bool _indexed = false;
    int _modifiable = 0;
    std::map<std::string, Range> _ranges;
    Vertex _currentVertex{};
    int _openMode = 0;
    int64_t _openStart = 0;
    int64_t _openEnd = 0;
    std::string _openName;
    std::vector<Vertex> _vertexList;
    // The index offsets of drawVertexRuns, kept for the next draw.
    std::vector<const void *> _runOffsets;
    int64_t _vertexCount = 0;
    Vertex *_vertexMem = nullptr;
    // The GL names are atomic: other threads ask hasVBONames (through
    // CGLESVertexBufferManager::IsValidVertexBuffer) while the drawing thread
    // makes and deletes the objects.
    std::atomic<GLuint> _vao{0};
    std::atomic<GLuint> _vbo{0};
    std::atomic<GLuint> _ebo{0};
    GLenum _elementType = 0;
    uint32_t _elementSize = 0;
    int64_t _uploadedVertexCount = 0;
    int64_t _indexedVertexCount = 0;
    int64_t _indexCount = 0;
    Vertex *_indexedVertexMem = nullptr;
    uint32_t *_indexMem = nullptr;
    uint64_t _indexedVertexBytes = 0;
    uint64_t _indexBytes = 0;
    std::atomic<GLuint> _indexedVao{0};
    std::atomic<GLuint> _indexedVbo{0};
    std::atomic<GLuint> _indexedEbo{0};
    float _boundsMin[3];
    float _boundsMax[3];
    float _boundingRadius = 0.0f;
    uint64_t _contents = 0;
};

static_assert(sizeof(CGLESVertexBuffer::Vertex) == CGLESVertexBuffer::VERTEX_STRIDE, "vertex layout is 44 bytes");
