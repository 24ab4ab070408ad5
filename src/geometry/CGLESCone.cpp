/*
 * Builds cones and pyramids as plain triangle lists: n side triangles and n base triangles, 6n
 * vertices in all. Both public generators only work out the ring angles, the base radius and the
 * shading, then hand over to emitCone, which places the points and writes them. An instance
 * reaches the same code through setupVertexBuffer, which wraps it in a buffer range. The fields
 * must be set before finishConstruction runs, since the name and the vertices are made from them.
 */
#include "geometry/CGLESCone.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "geometry/CGLESSolidPlacement.h"
#include "core/CGLESVertexBuffer.h"

namespace {

// May still hold the address of a cone that was deleted elsewhere, so it must pass isLiveGeometry
// before it is dereferenced.
CGLESCone *sStandardCone = nullptr;

// Shared body of both cone generators. Base point k lies at angle angles[k]
// (the solid convention: 0 on -z, growing toward -x) and radius baseRadius.
// With smooth normals the cone surface normal of each point's angle is used
// (the apex takes that of P_k); otherwise each side face carries its own.
void emitCone(CGLESVertexBuffer *vb, int n, float baseRadius, float height, const std::vector<float> &angles,
              bool smooth, const CGLESSolidPlacement &place) {
    const float nf = static_cast<float>(n);
    const GLKVector3 apex = place.point(GLKVector3Make(0, height * 0.5f, 0));
    const GLKVector3 centre = place.point(GLKVector3Make(0, -height * 0.5f, 0));
    std::vector<GLKVector3> base(n), normal(n);
    for (int k = 0; k < n; k++) {
        const float s = std::sin(angles[k]), c = std::cos(angles[k]);
        base[k] = place.point(GLKVector3Make(-baseRadius * s, -height * 0.5f, -baseRadius * c));
        // Perpendicular to the slanted edge from base point to apex. With height 2, radius 1 and
        // angle 0 the edge is (0, 2, 1) and the normal (0, 1, -2), whose dot product is 2 - 2 = 0.
        normal[k] = GLKVector3Normalize(place.direction(GLKVector3Make(-height * s, baseRadius, -height * c)));
    }
    // Texture coordinate and normal are buffer state that the next vertex picks up, so both have
    // to be set before addVertex.
    auto emit = [&](const GLKVector3 &p, float u, float v) {
        vb->setTexCoord(u, v);
        vb->addVertex(p.x, p.y, p.z);
    };
    for (int k = 0; k < n; k++) {
        // The point index wraps to close the ring, but u uses the unwrapped k + 1. With n = 4 the
        // last side runs from u = 0.25 to 0; a wrapped index would send it back to 1 and squeeze
        // the whole texture into that side.
        const int k1 = (k + 1) % n;
        const float u0 = 1.0f - static_cast<float>(k) / nf, u1 = 1.0f - static_cast<float>(k + 1) / nf;
        if (smooth) {
            vb->setNormal(normal[k1].x, normal[k1].y, normal[k1].z);
            emit(base[k1], u1, 1);
            vb->setNormal(normal[k].x, normal[k].y, normal[k].z);
            emit(apex, u0, 0);
            emit(base[k], u0, 1);
        } else {
            // The cross product follows the order in which the vertices are emitted (next base
            // point, apex, this base point), so the normal points outward. Swapping two vertices
            // would mean swapping the operands too.
            const GLKVector3 face = GLKVector3Normalize(
                GLKVector3CrossProduct(GLKVector3Subtract(apex, base[k1]), GLKVector3Subtract(base[k], base[k1])));
            vb->setNormal(face.x, face.y, face.z);
            emit(base[k1], u1, 1);
            emit(apex, u0, 0);
            emit(base[k], u0, 1);
        }
    }
    const GLKVector3 down = place.direction(GLKVector3Make(0, -1, 0));
    vb->setNormal(down.x, down.y, down.z);
    for (int k = 0; k < n; k++) {
        const int k1 = (k + 1) % n;
        emit(centre, 0.5f, 0.5f);
        // The next point comes before the current one so that the base faces down, away from the
        // apex.
        emit(base[k1], 0.5f - 0.5f * std::sin(angles[k1]), 0.5f - 0.5f * std::cos(angles[k1]));
        emit(base[k], 0.5f - 0.5f * std::sin(angles[k]), 0.5f - 0.5f * std::cos(angles[k]));
    }
}

} // namespace

// Leaves finishConstruction to the subclass, which can first change the fields that name and
// vertices depend on.
CGLESCone::CGLESCone(bool unique, GLKVector2 textureScale) : CGLESGeometry(unique, textureScale) {}

CGLESCone::CGLESCone(bool unique, int type, GLKVector2 textureScale) : CGLESGeometry(unique, textureScale) {
    // Stored in eight bits, so the type should stay within 0 to 255: 256 would become 0 and give a
    // round cone.
    _type = static_cast<uint8_t>(type);
    finishConstruction(makeStandardName());
}

CGLESCone::CGLESCone(const std::string &name, int divisions, bool unique, int type, float radius, float height,
                     GLKVector2 textureScale)
    : CGLESGeometry(unique, textureScale) {
    _height = height;
    _radius = radius;
    _divisions = divisions;
    _type = static_cast<uint8_t>(type);
    finishConstruction(name);
}

CGLESCone::~CGLESCone() = default;

std::string CGLESCone::makeStandardName() {
    return standardName(makeName("CGLESCone_%f_%d_%f_%f_%f_%d", _radius, _divisions, _height, _textureScale.x,
                                 _textureScale.y, static_cast<int>(_type)));
}

void CGLESCone::setupVertexBuffer(CGLESVertexBuffer *vertexBuffer) {
    if (!vertexBuffer) return;
    // Returning here without endRange is right, as no range was opened.
    if (!vertexBuffer->beginRange("01", 4)) return;
    // The generator expects a diameter, hence twice the radius. It reads only x and y of the size.
    addConeVertices(vertexBuffer, _divisions, _type, GLKVector3Make(2.0f * _radius, _height, _height),
                    GLKVector3Make(0, 0, 0), GLKQuaternionIdentity);
    vertexBuffer->endRange();
}

CGLESCone *CGLESCone::getStandardGeometry() {
    // The order matters: the liveness test comes first because getVertexBuffer may only be called
    // on a cone that still exists. A live cone without a buffer is deleted and replaced, so
    // callers should fetch the pointer again rather than keep it.
    if (sStandardCone && !CGLESGeometry::isLiveGeometry(sStandardCone)) sStandardCone = nullptr;
    if (sStandardCone) {
        if (sStandardCone->getVertexBuffer()) return sStandardCone;
        delete sStandardCone;
        sStandardCone = nullptr;
    }
    sStandardCone = new CGLESCone("CGLESCone::CGLESCone_standard", 32, false, 0, 1.0f, 1.0f, GLKVector2Make(1, 1));
    return sStandardCone;
}

void CGLESCone::addConeVertices(CGLESVertexBuffer *vb, int divisions, int type, GLKVector3 size, GLKVector3 position,
                                GLKQuaternion rotation) {
    if (!vb || divisions <= 0) return;
    const int n = divisions;
    const float pi = static_cast<float>(M_PI);
    const float r = size.x * 0.5f;
    std::vector<float> angles(n);
    for (int k = 0; k < n; k++) {
        angles[k] = 2.0f * pi * static_cast<float>(k) / static_cast<float>(n);
        // Half a segment of turn puts flat sides, not corners, toward the axes. With 4 divisions
        // and size.x = 2 the corners lie at 45 degrees and radius 1.414, so x and z are ±1 and the
        // base is a square of edge 2.
        if (type != 0) angles[k] += pi / static_cast<float>(n);
    }
    emitCone(vb, n, type != 0 ? r * 1.41421354f : r, size.y, angles, type == 0,
             CGLESSolidPlacement(position, rotation));
}

void CGLESCone::addAngleConeVertices(CGLESVertexBuffer *vb, int divisions, bool flat, float angle, GLKVector3 length,
                                     GLKVector3 position, GLKQuaternion rotation, GLKVector2 /*unused*/) {
    if (!vb || divisions <= 0) return;
    const int n = divisions;
    const float pi = static_cast<float>(M_PI);
    const float L = length.x;
    std::vector<float> angles(n);
    // The ring starts a quarter turn on, at -x. Angles run past a full turn, which sine and cosine
    // absorb.
    for (int k = 0; k < n; k++) angles[k] = pi * 0.5f + 2.0f * pi * static_cast<float>(k) / static_cast<float>(n);
    // For length 10 and an angle of 30 degrees the base radius is 10 * 0.5 = 5. No range is opened
    // here, so the caller has to have one open.
    emitCone(vb, n, L * std::sin(angle), L, angles, !flat, CGLESSolidPlacement(position, rotation));
}
