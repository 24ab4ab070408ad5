/*
 * Writes rectangles as pairs of triangles. An object keeps only its size and sidedness;
 * setupVertexBuffer turns them into four corners around the origin and leaves the rest to
 * addQuadVertices. addLineQuadVertices widens a segment into four corners and ends in the same
 * function, so winding, normals and texture corners are decided in one place.
 */
#include "geometry/CGLESQuad.h"

#include <cmath>

namespace {
CGLESQuad *standardQuad = nullptr;
}

CGLESQuad::CGLESQuad(bool doubleSided, bool unique, GLKVector2 textureScale)
    : CGLESGeometry(unique, textureScale), _doubleSided(doubleSided), _width(1.0f), _height(1.0f) {
    // The two 1.0 values must match _width and _height above, or the name would describe another
    // size.
    const std::string name = standardName(
        makeName("CGLESGeometry_quad_%f_%f_%d_%f_%f", 1.0, 1.0, doubleSided ? 1 : 0, textureScale.x, textureScale.y));
    finishConstruction(name);
}

CGLESQuad::CGLESQuad(const char *name, bool unique, float width, float height, GLKVector2 textureScale)
    : CGLESGeometry(unique, textureScale), _doubleSided(true), _width(width), _height(height) {
    finishConstruction(name);
}

CGLESQuad::~CGLESQuad() {
    // Keeps the shared pointer from outliving the object it points to.
    if (standardQuad == this) standardQuad = nullptr;
}

CGLESQuad *CGLESQuad::getStandardGeometry() {
    return standardInstance(standardQuad, [] { return new CGLESQuad(true, false, GLKVector2Make(1.0f, 1.0f)); });
}

void CGLESQuad::setupVertexBuffer(CGLESVertexBuffer *buffer) {
    const float w = _width * 0.5f, h = _height * 0.5f;
    fillRange(buffer, "01", GL_TRIANGLES, [&] {
        addQuadVertices(buffer, _doubleSided, GLKVector3Make(-w, h, 0.0f), GLKVector3Make(-w, -h, 0.0f),
                        GLKVector3Make(w, -h, 0.0f), GLKVector3Make(w, h, 0.0f), _textureScale);
    });
}

void CGLESQuad::addQuadVertices(CGLESVertexBuffer *buffer, bool doubleSided, GLKVector3 p0, GLKVector3 p1,
                                GLKVector3 p2, GLKVector3 p3, GLKVector2 textureScale) {
    if (buffer == nullptr) return;
    GLKVector3 n = GLKVector3CrossProduct(GLKVector3Subtract(p1, p0), GLKVector3Subtract(p3, p0));
    const float len = GLKVector3Length(n);
    // A quad without area keeps a zero normal instead of dividing by zero; its vertices are still
    // written.
    if (len > 0.0f) n = GLKVector3MultiplyScalar(n, 1.0f / len);
    const float su = textureScale.x, sv = textureScale.y;
    const GLKVector2 c0 = GLKVector2Make(0.0f, 0.0f), c1 = GLKVector2Make(0.0f, 1.0f / sv),
                     c2 = GLKVector2Make(1.0f / su, 1.0f / sv), c3 = GLKVector2Make(1.0f / su, 0.0f);
    auto emit = [buffer](GLKVector2 tc, GLKVector3 p) {
        buffer->setTexCoord(tc);
        buffer->addVertex(p);
    };
    buffer->setNormal(n);
    emit(c0, p0);
    emit(c1, p1);
    emit(c3, p3);
    emit(c1, p1);
    emit(c2, p2);
    emit(c3, p3);
    if (!doubleSided) return;
    buffer->setNormal(GLKVector3Negate(n));
    emit(c0, p0);
    emit(c3, p3);
    emit(c1, p1);
    emit(c1, p1);
    emit(c3, p3);
    emit(c2, p2);
}

void CGLESQuad::addLineQuadVertices(CGLESVertexBuffer *buffer, bool doubleSided, GLKVector3 a, GLKVector3 b,
                                    float width, GLKVector2 textureScale) {
    if (buffer == nullptr) return;
    const float e = width * 0.5f;
    GLKVector3 p0, p1, p2, p3;
    // The band is widened along z when the segment runs mainly in x, otherwise along x. From (0,
    // 0, 0) to (4, 0, 1) with width 2, the corners are (0, 0, -1), (0, 0, 1), (4, 0, 2) and (4, 0,
    // 0), facing +y. Swapping a and b turns the front to -y, which matters when the band is
    // single-sided.
    if (std::fabs(a.x - b.x) > std::fabs(a.z - b.z)) {
        p0 = GLKVector3Make(a.x, a.y, a.z - e);
        p1 = GLKVector3Make(a.x, a.y, a.z + e);
        p2 = GLKVector3Make(b.x, b.y, b.z + e);
        p3 = GLKVector3Make(b.x, b.y, b.z - e);
    } else {
        p0 = GLKVector3Make(a.x + e, a.y, a.z);
        p1 = GLKVector3Make(a.x - e, a.y, a.z);
        p2 = GLKVector3Make(b.x - e, b.y, b.z);
        p3 = GLKVector3Make(b.x + e, b.y, b.z);
    }
    addQuadVertices(buffer, doubleSided, p0, p1, p2, p3, textureScale);
}
