// The common base of the outlines a track piece draws while it is edited:
// cross-section quads of the piece's box tube (four points per station, in
// order along the path) kept in one modifiable vertex buffer of its own. The
// buffer is built by the first draw, which draws nothing; pointer steps are
// gathered between frames and applied once by the next draw, which rewrites
// the kept vertex positions in place.
#pragma once

#include <string>
#include <vector>

#include "railway/BPRailwayTrack.h"
#include "scene/GLES2Object.h"

class CGLESVertexBuffer;

class BPRailwayTrack::DummyDragTrack : public GLES2Object {
public:
    // Wire outline (GL lines) in line mode, else a solid tube (triangles).
    DummyDragTrack(bool lineMode, GLKVector3 color);
    ~DummyDragTrack() override;

    const char *getClassName() const override { return "DummyDragTrack"; }

    virtual void drawOutline();
    virtual void setupOutlineBuffer();
    // Applies the steps gathered since the last draw (none here).
    virtual void applyPendingDrag() {}
    virtual void updateOutlineVertices();

    const std::string &getVertexBufferName() const { return _vertex_buffer_name; }
    const std::vector<GLKVector3> &getOutline() const { return _outline; }
    size_t getQuadCount() const { return _outline.size() / 4; }
    bool isLineMode() const { return _line_mode; }
    GLKVector3 getColor() const { return _color; }
    bool isBuilt() const { return _built; }
    bool isChanged() const { return _changed; }

protected:
    // The outline's buffer when it can be drawn: built, live and with its GL
    // objects; null otherwise.
    CGLESVertexBuffer *findDrawableBuffer() const;
    // Draws the whole buffer in the colour with lighting off, under the
    // matrices the caller set.
    void drawBuffer(CGLESVertexBuffer *buffer) const;
    // Moves each quad i (all four points) by weight(i) times the offset.
    template <class Weight> void moveQuads(GLKVector3 offset, Weight &&weight) {
        const size_t quads = getQuadCount();
        for (size_t i = 0; i < quads; i++) {
            const GLKVector3 step = GLKVector3MultiplyScalar(offset, weight(i, quads));
            for (size_t k = 0; k < 4; k++) _outline[i * 4 + k] = GLKVector3Add(_outline[i * 4 + k], step);
        }
    }

    std::string _vertex_buffer_name;
    GLKVector3 _color;
    std::vector<GLKVector3> _outline;
    bool _line_mode = true;
    bool _built = false;
    bool _changed = false;

private:
    CGLESVertexBuffer *_buffer = nullptr;
    // The points in the order the buffer holds them, kept between steps.
    std::vector<GLKVector3> _ordered;
};
